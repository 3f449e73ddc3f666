// Records cut short, chairs outside the table and counts beyond the records: every one gives
// a log line and reaches no target; nothing is read or written outside a record or a table
// (each record sits in a heap block of exactly its size, so ASan sees any stray read).
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/log.h"
#include "platform/sys/folders.h"
#include "platform/ui/screen.h"
#include "rules/record_io.h"
#include "tests/client/app/notify_test_util.h"

namespace {

using namespace notify_test;
using table_record::Put32;

class NotifyBoundsTest : public NotifyTest {
protected:
    void SetUp() override {
        NotifyTest::SetUp();
        prefix_ = "NotifyBounds_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_";
        LogInit(prefix_.c_str(), kLogCrLf | kLogToFile);
        const std::tm now = LogLocalTime();
        char day[16];
        std::snprintf(day, sizeof(day), "%04d%02d%02d", now.tm_year + 1900, now.tm_mon + 1,
                      now.tm_mday);
        log_path_ = platform::ProgramFolder() + prefix_ + day + ".log";
    }
    void TearDown() override {
        LogInit("Game", 0);
        std::filesystem::remove(log_path_);
        NotifyTest::TearDown();
    }
    // Lines of the day log that hold `text`, counted since the last call.
    int LogLines(const std::string& text) {
        std::ifstream in(log_path_, std::ios::binary);
        std::string line;
        int count = 0;
        int number = 0;
        while (std::getline(in, line)) {
            if (++number > read_lines_ && line.find(text) != std::string::npos) {
                ++count;
            }
        }
        read_lines_ = number;
        return count;
    }

    std::string prefix_;
    std::string log_path_;
    int read_lines_ = 0;
};

TEST_F(NotifyBoundsTest, EveryIdCutAtEveryLengthBelowItsFields) {
    ui_test::Watchdog watchdog(100);
    for (uint32_t id : rec::NotificationIds()) {
        testbed::Bytes bytes;
        ASSERT_TRUE(rec::FixtureNotification(id, &bytes));
        const size_t need = NotifyMinLength(id);
        ASSERT_LE(need, bytes.size()) << id;
        for (size_t size = 0; size < need; ++size) {
            Send(id, bytes, size);
            ASSERT_EQ(TakeCalls(), std::vector<std::string>{}) << id << " cut to " << size;
        }
        if (need > 0) {
            // One line per cut, each naming the id and the length.
            EXPECT_EQ(LogLines("notify " + std::to_string(id) + ": "), static_cast<int>(need))
                << id;
            std::ostringstream last;
            last << "notify " << id << ": " << need - 1 << " bytes, its fields need " << need;
            Send(id, bytes, need - 1);
            EXPECT_EQ(LogLines(last.str()), 1) << id;
        } else if (id != 229405 && id != 211300) {
            // The table game's entries read their own fields: they get every length.
            for (size_t size = 0; size < bytes.size(); ++size) {
                Send(id, bytes, size);
                std::vector<std::string> calls = TakeCalls();
                ASSERT_FALSE(calls.empty()) << id;
                const std::string tail = " " + std::to_string(size);
                EXPECT_EQ(calls.back().substr(calls.back().size() - tail.size()), tail) << id;
            }
        }
        EXPECT_TRUE(TakeBoxes().empty()) << id;
        TakeCalls();
    }
    // Nothing of the table changed.
    EXPECT_EQ(app_->Tables().chairs[1].user_id, rec::kUser0 + 1);
    EXPECT_EQ(app_->data.GetHandNo(), 0);
}

TEST_F(NotifyBoundsTest, ChairsOutsideTheTable) {
    struct Case {
        uint32_t id;
        size_t chair_at;
    } cases[] = {{201160, 12}, {211000, 4}, {211010, 4}, {211011, 16}};
    const int32_t chairs[] = {-1, 4, 8, INT_MAX, INT_MIN};
    for (const Case& c : cases) {
        testbed::Bytes bytes;
        ASSERT_TRUE(rec::FixtureNotification(c.id, &bytes));
        for (int32_t chair : chairs) {
            testbed::Bytes bad = bytes;
            Put32(bad.data() + c.chair_at, chair);
            Send(c.id, bad);
            EXPECT_EQ(TakeCalls(), std::vector<std::string>{}) << c.id << " chair " << chair;
            EXPECT_EQ(LogLines("notify " + std::to_string(c.id) + ": chair " +
                               std::to_string(chair) + " is not a seat"),
                      1)
                << c.id << " chair " << chair;
        }
    }
    EXPECT_TRUE(TakeBoxes().empty());
    // A three-player table has no chair 3.
    app_->data.SetPlayerCount(3);
    Send(201160, rec::PlayerReady(rec::kUser0 + 3, 3));
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{});
    Send(201160, rec::PlayerReady(rec::kUser0 + 2, 2));
    EXPECT_EQ(TakeCalls().size(), 3u);
    for (const PLAYER_INFO& player : app_->Tables().chairs) {
        EXPECT_TRUE(player.user_id == 0 ||
                    (player.user_id >= rec::kUser0 && player.user_id <= rec::kUser0 + 3));
    }
}

TEST_F(NotifyBoundsTest, HugeCountsAreCutToTheRecord) {
    const int32_t counts[] = {INT_MAX, INT_MIN, -1, 9, 1000};
    for (int32_t count : counts) {
        SCOPED_TRACE(count);
        for (int chair = 0; chair < 4; ++chair) {
            Seat(rec::FixturePlayer(chair));  // the table players below refill the chairs
        }
        // Scores: one entry present, whatever the count says.
        testbed::Bytes scores = rec::Scores({{rec::kUser0, 7, 8, 9, ""}});
        Put32(scores.data(), count);
        std::memset(scores.data() + 40, 'x', 16);  // a level text without its NUL
        Send(211030, scores);
        EXPECT_EQ(TakeCalls(), std::vector<std::string>{"player.UpdateScores 56"});
        const PLAYER_INFO& player = app_->Tables().chairs[0];
        if (count > 0) {
            EXPECT_EQ(player.score, 7);
            // Sixteen bytes of text in the record, at most fifteen kept.
            EXPECT_EQ(FieldText(player.level_name), std::string(15, 'x'));
        }

        // Time periods: at most eight, and no more than the record holds.
        testbed::Bytes periods = rec::TimeWindowClosed({{900, 1000}});
        Put32(periods.data() + 8, count);
        Send(211137, periods);
        Send(211137, periods, 70);
        std::vector<Box> boxes = TakeBoxes();
        ASSERT_EQ(boxes.size(), 2u);
        const int full = count > 0 ? 8 : 0;
        const int cut = count > 0 ? 2 : 0;
        EXPECT_EQ(boxes[0].extra_height + boxes[1].extra_height,
                  platform::DpiScaleY(full * 12) + platform::DpiScaleY(cut * 12));

        // Table players: the hand start cannot be found past more than eight players.
        testbed::Bytes table =
            rec::TablePlayers(rec::kTable, {rec::FixturePlayer(0)}, rec::FixtureHandStart(3, 0));
        Put32(table.data() + 8, count);
        Send(211028, table);
        std::vector<std::string> calls = TakeCalls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "game.OnHandStart"), 0);
    }
    EXPECT_EQ(app_->data.GetHandNo(), 0);
    // With its count the same record brings its hand start.
    Send(211028,
         rec::TablePlayers(rec::kTable, {rec::FixturePlayer(0)}, rec::FixtureHandStart(3, 0)));
    EXPECT_EQ(app_->data.GetHandNo(), 3);
    TakeCalls();
    // A hand start or result that the store refuses reaches nobody.
    HAND_START_RECORD start = rec::FixtureHandStart(4, 0);
    start.header.nBanker = 8;
    Send(211040, rec::HandStart(start));
    testbed::Bytes result = rec::HandResult(rec::FixtureHandResult(4, {1}));
    Put32(result.data() + 680, INT_MAX);
    Send(211080, result);
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{});
    EXPECT_EQ(app_->data.GetHandNo(), 3);
}

TEST_F(NotifyBoundsTest, TextsEndInsideTheirRecord) {
    // No NUL anywhere: the texts end with the record.
    testbed::Bytes text(40, 'a');
    Send(211138, text);
    Send(211410, text);
    testbed::Bytes reason(20, 'b');
    Put32(reason.data(), rec::kUser0 + 1);
    Send(400006, reason);
    testbed::Bytes ranking(300, 'c');
    Send(211400, ranking);
    std::vector<Box> boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    std::vector<std::string> texts = {boxes[0].text, boxes[1].text};
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{std::string(8, 'a'), std::string(32, 'a')}));
    std::vector<std::string> calls = TakeCalls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "popup.ShowQuitAsk 1002 bbbb");
    EXPECT_EQ(app_->GetRankingAddress(), std::string(255, 'c'));
}

}  // namespace
