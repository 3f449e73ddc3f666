#include "platform/sys/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/temp_folder.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary, closed at the end of its statement, so the script is no longer open
// for writing when it is run; Linux refuses to execute a file that is. The mode is set afterwards
// because new files are created without execute permission.
void WriteScript(const std::string& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
}

// Counts sleeps, not clock time, so the real wait can be longer than timeout_ms. At the default it
// gives up when waited reaches 5005, after 1001 sleeps.
bool WaitForFile(const std::string& path, int timeout_ms = 5000) {
    for (int waited = 0; !fs::exists(path); waited += 5) {
        if (waited > timeout_ms) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Zombie children of this process, read from /proc.
int CountZombieChildren() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string line;
        // Many entries in /proc are not processes, and a process can end between the listing and
        // the read; both are skipped.
        if (!std::getline(in, line)) {
            continue;
        }
        // The command name sits in parentheses and may itself hold blanks or ')', so the last one
        // is taken. In "12 (a) b) Z 7" the text two bytes past it is "Z 7": state Z, parent 7.
        size_t close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream rest(line.substr(close + 2));
        char state;
        int ppid;
        if (rest >> state >> ppid && state == 'Z' && ppid == getpid()) {
            ++count;
        }
    }
    return count;
}

class Process : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp fills in the name in place.
        char pattern[] = "/tmp/pelo-process-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // Has no final slash, so users add one before a file name.
    std::string dir_;
};

// Each argument arrives as it was given: nothing is split, expanded or run by a shell.
TEST_F(Process, ArgumentsArriveVerbatim) {
    const std::vector<std::string> odd = {
        "a b", "$(touch pwned)", "`touch pwned2`", "'\"", "", "*", "; touch pwned3", "|", "\\n\t"};
    ProcessStart start;
    start.program = "/bin/sh";
    // The last "sh" becomes $0, so the odd arguments start at $1 and "$@" covers them all. The
    // relative name out lands in the working folder set below.
    start.args = {"-c", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > out", "sh"};
    start.args.insert(start.args.end(), odd.begin(), odd.end());
    start.working_folder = dir_;
    int pid = StartProcess(start);
    ASSERT_GT(pid, 0);
    int code = -1;
    ASSERT_TRUE(WaitProcess(pid, 10000, &code));
    EXPECT_EQ(code, 0);
    std::string expected;
    for (const std::string& arg : odd) {
        expected += "[" + arg + "]\n";
    }
    EXPECT_EQ(ReadFile(dir_ + "/out"), expected);
    // Had a shell run the arguments, touch would have made these files in the working folder.
    for (const char* name : {"pwned", "pwned2", "pwned3"}) {
        EXPECT_FALSE(fs::exists(dir_ + "/" + name)) << name;
    }
}

TEST_F(Process, ExitCodesWaitsAndSignals) {
    int pid = StartProcess({"/bin/sh", {"-c", "exit 7"}, {}, {}, "", ""});
    int code = -1;
    ASSERT_TRUE(WaitProcess(pid, 10000, &code));
    EXPECT_EQ(code, 7);
    EXPECT_FALSE(WaitProcess(pid, 0, &code));  // reaped already

    pid = StartProcess({"sleep", {"10"}, {}, {}, "", ""});  // found in $PATH
    ASSERT_GT(pid, 0);
    auto start = std::chrono::steady_clock::now();
    // A timeout leaves the child running and unreaped, so the pid can still be signalled and
    // waited for below.
    EXPECT_FALSE(WaitProcess(pid, 50, &code));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_TRUE(SignalProcess(pid, SIGKILL));
    ASSERT_TRUE(WaitProcess(pid, 10000, &code));
    // Death by signal is reported as 128 plus its number, here 128 + 9 = 137.
    EXPECT_EQ(code, 128 + SIGKILL);
    // kill() takes pid 0 as the caller's whole process group, so passing it on would kill this
    // test.
    EXPECT_FALSE(SignalProcess(0, SIGKILL));
}

// The child's environment and output, and starts that cannot happen.
TEST_F(Process, EnvironmentOutputAndRefusals) {
    setenv("PELO_PROCESS_B", "kept out", 1);
    ProcessStart start;
    start.program = "/bin/sh";
    // "${NAME-unset}" prints "unset" only if the variable does not exist; an empty one would print
    // nothing. The printf has no line end, so the error text follows directly, showing that both
    // streams go to one file in order.
    start.args = {"-c",
                  "printf '%s|%s' \"$PELO_PROCESS_A\" \"${PELO_PROCESS_B-unset}\"; "
                  "echo oops >&2"};
    start.set_environment = {{"PELO_PROCESS_A", "a=b c"}};
    start.unset_environment = {"PELO_PROCESS_B"};
    start.output_file = dir_ + "/output";
    int pid = StartProcess(start);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitProcess(pid, 10000, nullptr));
    EXPECT_EQ(ReadFile(start.output_file), "a=b c|unsetoops\n");
    EXPECT_STREQ(std::getenv("PELO_PROCESS_B"), "kept out");  // ours untouched

    WriteScript(dir_ + "/plain", "exit 0\n");
    // Takes away the execute permission WriteScript gave; without any execute bit even root cannot
    // run the file.
    chmod((dir_ + "/plain").c_str(), 0644);
    // A program that cannot be run is reported to the caller as 0, not as the pid of a child that
    // fails later.
    EXPECT_EQ(StartProcess({dir_ + "/missing", {}, {}, {}, "", ""}), 0);
    EXPECT_EQ(StartProcess({dir_ + "/plain", {}, {}, {}, "", ""}), 0);
    EXPECT_EQ(StartProcess({"pelo-no-such-program", {}, {}, {}, "", ""}), 0);
    EXPECT_EQ(StartProcess({"/bin/true", {}, {}, {}, dir_ + "/none/output", ""}), 0);
    EXPECT_EQ(StartProcess({"", {}, {}, {}, "", ""}), 0);
    EXPECT_FALSE(StartDetachedProcess({dir_ + "/missing", {}, {}, {}, "", ""}));
}

TEST_F(Process, ProgramPathIsThisTest) {
    std::string path = ProgramPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], '/');
    EXPECT_EQ(fs::path(path).filename(), "platform_sys_process_tests");
}

TEST(WebAddress, OnlyWebSchemesWithoutControlCharacters) {
    struct Case {
        const char* address;
        bool openable;
    };
    // The scheme is matched in any case and something must follow "://". A blank inside the
    // address is accepted, but one before the scheme is not, and 0x7F counts as a control
    // character.
    const Case cases[] = {
        {"http://example.com/", true},  {"https://example.com/a?b=c&d=e f", true},
        {"HTTPS://EXAMPLE.COM", true},  {"http://", false},
        {"https:/example.com", false},  {"file:///etc/passwd", false},
        {"javascript:alert(1)", false}, {"ftp://example.com", false},
        {"-http://example.com", false}, {" http://example.com", false},
        {"http://a\nb", false},         {"http://a\tb", false},
        {"http://a\x7f", false},        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsOpenableWebAddress(c.address), c.openable) << c.address;
    }
}

// The opener gets the address as its one argument and is reaped without anyone waiting.
TEST_F(Process, WebAddressGoesToTheOpenerAlone) {
    const std::string record = dir_ + "/opened";
    // Written under another name and then moved, so the record appears complete and WaitForFile
    // cannot catch it half-written. printf repeats its format, giving the argument count and then
    // each argument, each followed by '|'.
    WriteScript(dir_ + "/xdg-open", "printf '%s|' \"$#\" \"$@\" > " + record + ".new && mv " +
                                        record + ".new " + record + "\n");
    // The script's folder comes first so that its xdg-open is found before an installed one, while
    // mv is still found further on.
    setenv("PATH", (dir_ + ":" + std::getenv("PATH")).c_str(), 1);
    EXPECT_FALSE(OpenWebAddress("file:///etc/passwd"));
    EXPECT_FALSE(OpenWebAddress("http://a\nb"));
    // A shell would split this at the blank, cut it at '&' and run the part in parentheses.
    const std::string address = "https://example.com/p?q=1&r=$(id) x";
    ASSERT_TRUE(OpenWebAddress(address));
    ASSERT_TRUE(WaitForFile(record));
    EXPECT_EQ(ReadFile(record), "1|" + address + "|");
    int zombies = 0;
    // The record is written before the opener exits, so reaping may lag behind it; allow up to 400
    // rounds of 5 ms, about two seconds.
    for (int i = 0; i < 400 && (zombies = CountZombieChildren()) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(zombies, 0);
}

// TMPDIR is used only when it is absolute and exists, and the result ends in one slash whether or
// not the variable did.
TEST_F(Process, TempFolderFollowsTmpdir) {
    setenv("TMPDIR", dir_.c_str(), 1);
    EXPECT_EQ(TempFolder(), dir_ + "/");
    setenv("TMPDIR", (dir_ + "/").c_str(), 1);
    EXPECT_EQ(TempFolder(), dir_ + "/");
    setenv("TMPDIR", (dir_ + "/missing").c_str(), 1);
    EXPECT_EQ(TempFolder(), "/tmp/");
    setenv("TMPDIR", "relative", 1);
    EXPECT_EQ(TempFolder(), "/tmp/");
    unsetenv("TMPDIR");
    EXPECT_EQ(TempFolder(), "/tmp/");
}

}  // namespace
