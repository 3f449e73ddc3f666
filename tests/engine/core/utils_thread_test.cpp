// The engine's day-log lines and the base library's share one file; written from two threads
// they must stay whole.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "base/log.h"
#include "engine/core/utils.h"
#include "tests/engine/test_files.h"

namespace {

TEST(EngineLogThreads, EngineAndBaseLinesStayWhole) {
    SetLogClock([] { return engine_test::LocalMoment(2013, 2, 2, 10, 20, 30); });
    LogInit("Game", kLogToFile | kLogCrLf);
    std::string file = GetModuleDir() + "Game20130202.log";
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
    const std::regex engine_line("2013/02/02     10:20:30      engine [0-9]+ e{300}");
    const std::regex base_line("2013/02/02  10:20:30  base [0-9]+ e{300}");
    int engine_count = 0;
    int base_count = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << "unterminated line at " << start;
        std::string line = text.substr(start, end - start);
        if (std::regex_match(line, engine_line)) {
            ++engine_count;
        } else if (std::regex_match(line, base_line)) {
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
