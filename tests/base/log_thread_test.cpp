// The day log under concurrent writers: threads of this process, the unlocked writer that the
// engine's own log uses, and a second process, all appending to one day file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/helpers.h"
#include "base/log.h"

namespace {

constexpr std::time_t kNoon = 1359720000;  // 2013-02-01 12:00:00 UTC
// Lines per writer. It is also the upper bound ParseLine sets for a line number, which keeps the
// index into the marks in range.
constexpr int kLines = 300;

// Sets up one log file whose name is known in advance. The fixed clock keeps all lines in a single
// day file with the same stamp, and the process id in the prefix keeps parallel runs apart.
class LogThreadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        SetLogClock([] { return kNoon; });
        prefix_ = std::string("LogThreadTest_") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                  std::to_string(getpid()) + "_";
        GetModuleDir(&folder_);
        file_ = folder_ + prefix_ + "20130201.log";
        LogInit(prefix_.c_str(), 0xA001D);
    }
    void TearDown() override {
        SetLogClock({});
        std::filesystem::remove(file_);
    }
    // Splits the file at "\r\n". A tail without a line end is kept and marked, so that a cut last
    // line fails the later checks instead of passing as whole.
    std::vector<std::string> Lines() const {
        std::ifstream in(file_, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        std::string text = all.str();
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find("\r\n", start);
            if (end == std::string::npos) {
                lines.push_back(text.substr(start) + "<no line end>");
                break;
            }
            lines.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        return lines;
    }

    std::string prefix_;
    std::string folder_;
    std::string file_;
};

// Long lines of one repeated letter per writer make any torn or mixed write visible.
std::string Body(char letter, int i) {
    return std::string(200 + (i * 37) % 3000, letter);
}

void WriteLocked(char letter) {
    for (int i = 0; i < kLines; ++i) {
        LogPrintf("%c %d %s", letter, i, Body(letter, i).c_str());
    }
}

// Bypasses the log and appends complete lines directly, so it must add the line end itself. The
// "ENGINE " tag stands where the log would put its stamp. A failed assertion ends only this
// function, and the lines then missing are found by the count in the test.
void WriteUnlocked(const std::string& file, char letter) {
    for (int i = 0; i < kLines; ++i) {
        std::string line = "ENGINE " + std::string(1, letter) + " " + std::to_string(i) + " " +
                           Body(letter, i) + "\r\n";
        ASSERT_TRUE(AppendLineToFile(file, line));
    }
}

// Reads "<stamp>L i body" or "ENGINE L i body"; true when the body is the one writer L wrote
// as its line i.
bool ParseLine(const std::string& line, char* letter, int* i) {
    // Takes the line apart from the front. For "ENGINE E 7 EEE..." the tag goes first, then E is
    // the letter, 7 the number, and the rest must be exactly 200 + 7 * 37 = 459 times E.
    std::string_view rest(line);
    const std::string_view stamp = "2013/02/01  12:00:00  ";
    const std::string_view engine = "ENGINE ";
    if (rest.substr(0, stamp.size()) == stamp) {
        rest.remove_prefix(stamp.size());
    } else if (rest.substr(0, engine.size()) == engine) {
        rest.remove_prefix(engine.size());
    } else {
        return false;
    }
    // The shortest form is a letter, a blank, one digit and a blank, which is 4 characters.
    if (rest.size() < 4 || rest[1] != ' ') {
        return false;
    }
    *letter = rest[0];
    rest.remove_prefix(2);
    size_t blank = rest.find(' ');
    // At most 4 digits are taken, so the number cannot exceed 9999 and the sum below cannot
    // overflow.
    if (blank == 0 || blank == std::string_view::npos || blank > 4) {
        return false;
    }
    *i = 0;
    for (char digit : rest.substr(0, blank)) {
        if (digit < '0' || digit > '9') {
            return false;
        }
        *i = *i * 10 + (digit - '0');
    }
    // The range is checked first, because callers use the number as an index. Comparing the whole
    // body catches missing, additional and foreign letters alike.
    return *i < kLines && rest.substr(blank + 1) == Body(*letter, *i);
}

// Waits at most `seconds` for the child; kills it when it hangs.
bool WaitChild(pid_t child, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        // WNOHANG returns 0 at once while the child is still running, which leaves this loop in
        // charge of the time limit.
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            // A child that was ended by a signal counts as failed, just like one with a non-zero
            // exit code.
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(child, SIGKILL);
    // Collects the killed child, so that it does not remain as a zombie.
    waitpid(child, &status, 0);
    return false;
}

TEST_F(LogThreadTest, ThreadsAndAnotherProcessWriteOnlyWholeLines) {
    // The second process starts before any thread, so the fork copies a quiet state.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // prefix_ was built before the fork and holds the parent's process id, so the child writes
        // to the same file.
        WriteLocked('P');
        // _exit skips destructors and the rest of the test, so the child cannot run TearDown and
        // delete the shared file.
        _exit(0);
    }
    std::vector<std::thread> threads;
    for (char letter : {'A', 'B', 'C'}) {
        threads.emplace_back(WriteLocked, letter);
    }
    threads.emplace_back(WriteUnlocked, file_, 'E');
    for (std::thread& t : threads) {
        t.join();
    }
    // The file is read only after all writers have ended; otherwise a line in progress would look
    // torn.
    ASSERT_TRUE(WaitChild(child, 30));

    std::map<char, std::vector<bool>> seen;
    for (const std::string& line : Lines()) {
        char letter = 0;
        int i = -1;
        ASSERT_TRUE(ParseLine(line, &letter, &i))
            << "torn line: " << line.substr(0, 80) << "... (" << line.size() << " bytes)";
        std::vector<bool>& marks = seen[letter];
        // Creates 300 unset marks for a writer's first line and changes nothing for its later
        // ones.
        marks.resize(kLines);
        ASSERT_FALSE(marks[static_cast<size_t>(i)]) << "twice: " << letter << " " << i;
        marks[static_cast<size_t>(i)] = true;
    }
    for (char letter : {'A', 'B', 'C', 'E', 'P'}) {
        SCOPED_TRACE(letter);
        // A writer with no line at all gets an empty list from the map here, so its size of 0
        // fails the test.
        ASSERT_EQ(seen[letter].size(), static_cast<size_t>(kLines));
        for (bool mark : seen[letter]) {
            EXPECT_TRUE(mark);
        }
    }
}

// LogTerm is called while another thread is writing, and neither its lines nor one logged
// afterwards may be lost, repeated or put out of order.
TEST_F(LogThreadTest, ThreadLoggingAcrossLogTermLosesNothing) {
    std::atomic<int> written{0};
    std::thread worker([&] {
        for (int i = 0; i < kLines; ++i) {
            LogPrintf("W %d %s", i, Body('W', i).c_str());
            // Stored only after the line was logged, so the main thread never counts a line that
            // is still being written.
            written.store(i + 1);
        }
    });
    // Terminate the log while the worker is in the middle of its lines.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits for 100 of the 300 lines, so that LogTerm tends to fall between the worker's writes.
    // The deadline keeps a stuck worker from holding this loop forever.
    while (written.load() < kLines / 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    LogTerm();
    LogPrintf("after term");
    worker.join();

    std::vector<std::string> lines = Lines();
    // The worker's 300 lines and the one from this thread make 301.
    ASSERT_EQ(lines.size(), static_cast<size_t>(kLines) + 1);
    int next = 0;
    bool after_term = false;
    for (const std::string& line : lines) {
        // This line may stand anywhere among the worker's lines, so it is taken out before the
        // order is checked.
        if (line == "2013/02/01  12:00:00  after term") {
            after_term = true;
            continue;
        }
        // A single thread wrote these lines, so their numbers must rise by one without a gap.
        EXPECT_EQ(line, "2013/02/01  12:00:00  W " + std::to_string(next) + " " + Body('W', next));
        ++next;
    }
    EXPECT_TRUE(after_term);
    EXPECT_EQ(next, kLines);
}

}  // namespace
