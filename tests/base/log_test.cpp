/*
 * Checks the day log by writing lines through the public calls and comparing the resulting files
 * byte for byte. The fixture fixes the clock and the zone, so the file name and the stamp of a
 * line can be written down as literals. The tests call LogInit first, as prefix and flags stay set
 * from one call to the next. The last test runs in a child process, because it needs a real
 * program exit.
 */
#include "base/log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/helpers.h"

namespace {

// 2013-02-01 09:05:07 UTC and the two seconds around the following midnight.
constexpr std::time_t kMorning = 1359709507;
constexpr std::time_t kBeforeMidnight = 1359763199;  // 2013-02-01 23:59:59
constexpr std::time_t kAfterMidnight = 1359763200;   // 2013-02-02 00:00:00

// Each test logs under a prefix of its own and removes its files, so parallel runs of the
// suite never share a file. The clock is fixed and the zone is UTC, so names and stamps are
// known.
class LogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        // Makes the C library take over the changed TZ value.
        tzset();
        prefix_ = std::string("LogTest_") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                  std::to_string(getpid()) + "_";
        // Log files are placed in the folder of the running program, so File has to build its
        // paths from there.
        GetModuleDir(&folder_);
        SetClock(kMorning);
    }
    void TearDown() override {
        SetLogClock({});
        // Both days are tried for every test; removing a file that does not exist is no error.
        for (const char* day : {"20130201", "20130202"}) {
            std::filesystem::remove(File(day));
        }
    }
    void SetClock(std::time_t t) {
        // The time is captured by value, because the function is called long after SetClock has
        // returned.
        SetLogClock([t] { return t; });
    }
    std::string File(const std::string& day) const { return folder_ + prefix_ + day + ".log"; }
    // A file that is missing gives an empty string, so a test then fails on the comparison instead
    // of stopping here.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    std::string prefix_;
    std::string folder_;
};

// Reading between the two calls shows that a line is in the file as soon as its call returns, and
// that the second is appended to it.
TEST_F(LogTest, LineFormatAndFileName) {
    LogInit(prefix_.c_str(), 0xA001D);
    LogPrintf("packet length error! len = %ld", 4001L);
    EXPECT_EQ(Read(File("20130201")), "2013/02/01  09:05:07  packet length error! len = 4001\r\n");
    LogWrite("second");
    EXPECT_EQ(Read(File("20130201")),
              "2013/02/01  09:05:07  packet length error! len = 4001\r\n"
              "2013/02/01  09:05:07  second\r\n");
}

// The day is taken when a line is written, not at LogInit: the log is set up in the morning, and
// one second across midnight changes the file.
TEST_F(LogTest, LinesAroundMidnightGoToTwoFiles) {
    LogInit(prefix_.c_str(), 0xA001D);
    SetClock(kBeforeMidnight);
    LogPrintf("last of the day");
    SetClock(kAfterMidnight);
    LogPrintf("first of the day");
    EXPECT_EQ(Read(File("20130201")), "2013/02/01  23:59:59  last of the day\r\n");
    EXPECT_EQ(Read(File("20130202")), "2013/02/02  00:00:00  first of the day\r\n");
}

// The line end and the file output are separate flags. Without kLogToFile the line is dropped, and
// without kLogCrLf two lines run together. A null prefix or zero flags leave the earlier setting
// alone, so the last LogInit changes nothing.
TEST_F(LogTest, FlagsSelectLineEndAndFile) {
    LogInit(prefix_.c_str(), kLogCrLf);
    LogPrintf("dropped");
    EXPECT_FALSE(std::filesystem::exists(File("20130201")));

    LogInit(nullptr, kLogToFile);  // no line end, prefix kept
    LogPrintf("bare");
    LogInit(nullptr, 0);  // zero keeps the flags
    LogPrintf("line");
    EXPECT_EQ(Read(File("20130201")), "2013/02/01  09:05:07  bare2013/02/01  09:05:07  line");
}

TEST_F(LogTest, PercentSignsAreWrittenUnchanged) {
    LogInit(prefix_.c_str(), 0xA001D);
    // Holds conversions that would read arguments nobody passed if this text were ever used as the
    // format.
    const char* outside = "100% %s %d %n %%";
    LogPrintf("%s", outside);
    LogWrite(outside);
    LogPrintf("%d%%", 50);
    EXPECT_EQ(Read(File("20130201")),
              "2013/02/01  09:05:07  100% %s %d %n %%\r\n"
              "2013/02/01  09:05:07  100% %s %d %n %%\r\n"
              "2013/02/01  09:05:07  50%\r\n");
}

// The limit counts the message only. Stamp and line end are added outside it, so a full line has
// 22 + 4095 + 2 = 4119 bytes. Text of exactly 4095 stays whole, while the longer one loses its
// "TAIL".
TEST_F(LogTest, LongMessagesAreCutAt4095Characters) {
    LogInit(prefix_.c_str(), 0xA001D);
    std::string exact(4095, 'e');
    std::string longer = std::string(4095, 'l') + "TAIL";
    LogPrintf("%s", exact.c_str());
    LogPrintf("%s", longer.c_str());
    LogWrite(longer.c_str());
    const std::string stamp = "2013/02/01  09:05:07  ";
    EXPECT_EQ(Read(File("20130201")), stamp + exact + "\r\n" + stamp + std::string(4095, 'l') +
                                          "\r\n" + stamp + std::string(4095, 'l') + "\r\n");
}

TEST_F(LogTest, LongPrefixIsCutAt259Characters) {
    // The prefix may hold folders; "./" steps keep the cut name inside the program folder.
    std::string tag = "LogCut_" + std::to_string(getpid()) + "_";
    // Pads the tag to 19 characters whatever the length of the process id: 120 steps of two
    // characters make 240, and 240 + 19 = 259. A five-digit id gives 13 characters and six
    // underscores.
    while (tag.size() < 19) {
        tag += '_';
    }
    std::string steps;
    for (int i = 0; i < 120; ++i) {
        steps += "./";
    }
    std::string prefix = steps + tag;
    ASSERT_EQ(prefix.size(), 259u);
    LogInit((prefix + "CUT").c_str(), 0xA001D);
    LogWrite("short name");
    std::string file = folder_ + tag + "20130201.log";
    EXPECT_EQ(Read(file), "2013/02/01  09:05:07  short name\r\n");
    // This name does not use prefix_, so TearDown would not find the file.
    std::filesystem::remove(file);
}

// A missing folder is not created. LogPrintf has no result to report the loss, whereas
// AppendLineToFile returns false, also for an empty path.
TEST_F(LogTest, UnopenableFileLosesTheLineQuietly) {
    LogInit((prefix_ + "no_such_folder/").c_str(), 0xA001D);
    LogPrintf("lost");
    EXPECT_FALSE(std::filesystem::exists(folder_ + prefix_ + "no_such_folder"));
    EXPECT_FALSE(AppendLineToFile(folder_ + prefix_ + "no_such_folder/x.log", "x"));
    EXPECT_FALSE(AppendLineToFile("", "x"));
}

TEST_F(LogTest, LocalTimeFollowsTheClock) {
    std::tm t = LogLocalTime();
    EXPECT_EQ(t.tm_year + 1900, 2013);
    EXPECT_EQ(t.tm_mon + 1, 2);
    EXPECT_EQ(t.tm_mday, 1);
    EXPECT_EQ(t.tm_hour, 9);
    EXPECT_EQ(t.tm_min, 5);
    EXPECT_EQ(t.tm_sec, 7);
    SetLogClock({});
    std::time_t before = std::time(nullptr);
    std::tm now = LogLocalTime();
    std::time_t after = std::time(nullptr);
    // timegm reads the fields as UTC, which fits the zone set in SetUp. Taking the time before and
    // after allows for a second that ticks over in between.
    std::time_t seen = timegm(&now);
    EXPECT_GE(seen, before);
    EXPECT_LE(seen, after);
}

// A static object's destructor runs after LogTerm at exit; its line must still be written.
struct LogsAtExit {
    ~LogsAtExit() { LogPrintf("from a static destructor"); }
};

TEST_F(LogTest, LineAfterLogTermFromStaticDestructorIsWritten) {
    LogInit(prefix_.c_str(), 0xA001D);
    // The child exits for real so that its static destructors run, while the parent waits and then
    // reads the file it left.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A local static is created when control reaches it, so it exists only in the child and
        // the parent writes no line of its own at exit.
        static LogsAtExit at_exit;
        LogPrintf("before term");
        LogTerm();
        LogPrintf("after term");
        // std::exit does not unwind the stack, so the child skips TearDown and the file stays for
        // the parent.
        std::exit(0);  // runs static destructors
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Read(File("20130201")),
              "2013/02/01  09:05:07  before term\r\n"
              "2013/02/01  09:05:07  after term\r\n"
              "2013/02/01  09:05:07  from a static destructor\r\n");
}

}  // namespace
