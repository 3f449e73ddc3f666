// The engine's day-log lines and the base library's share one file; written from two threads
// they must stay whole.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>

#include "base/log.h"
#include "engine/core/engine_log.h"
#include "tests/engine/test_files.h"

namespace {

TEST(EngineLogThreads, EngineAndBaseLinesStayWhole) {
    // Worked out once: the clock is read on both threads.
    const std::time_t moment = engine_test::LocalMoment(2013, 2, 2, 10, 20, 30);
    SetLogClock([moment] { return moment; });
    LogInit("Game", kLogToFile | kLogCrLf);
    std::string file = engine_test::ModuleDir() + "Game20130202.log";
    std::remove(file.c_str());
    constexpr int kLines = 400;
    const std::string payload(300, 'e');
    std::thread engine([&] {
        for (int i = 0; i < kLines; ++i) {
            WriteLog("engine %d %s", i, payload.c_str());
        }
    });
    std::thread base([&] {
        for (int i = 0; i < kLines; ++i) {
            LogPrintf("base %d %s", i, payload.c_str());
        }
    });
    engine.join();
    base.join();
    SetLogClock(nullptr);

    std::string text = engine_test::ReadFile(file);
    std::remove(file.c_str());
    // A whole line is its writer's stamp, its word, a number and the full payload.
    auto whole = [&](const std::string& line, const std::string& head) {
        if (line.compare(0, head.size(), head) != 0 || line.size() < head.size() + 302) {
            return false;
        }
        size_t digits = line.size() - head.size() - 301;
        return line.find_first_not_of("0123456789", head.size()) == head.size() + digits &&
               line.compare(head.size() + digits, 301, " " + payload) == 0;
    };
    int engine_count = 0;
    int base_count = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << "unterminated line at " << start;
        std::string line = text.substr(start, end - start);
        if (whole(line, "2013/02/02     10:20:30      engine ")) {
            ++engine_count;
        } else if (whole(line, "2013/02/02  10:20:30  base ")) {
            ++base_count;
        } else {
            FAIL() << "broken line: " << line;
        }
        start = end + 2;
    }
    EXPECT_EQ(engine_count, kLines);
    EXPECT_EQ(base_count, kLines);
}

}  // namespace
