// Referees on their own threads: each plays whole hands with the default chance (one shared
// generator) while the others build tables (which rewrite the process-wide tile callbacks).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "referee_support.h"

using namespace referee_test;

namespace {

// Plays hands to their end with every chair passing and discarding its last tile; returns
// how many hands ended.
int PlayHands(int hands) {
    ManualClock clock;
    TempFolder folder;
    RefereeSeams seams;
    seams.tick = clock.Source();
    seams.folder = folder.Path();
    TableReferee referee(seams);
    for (int32_t c = 0; c < 4; ++c)
        referee.SeatUser(c, User(100 + c));
    int ended = 0;
    for (int h = 0; h < hands; ++h) {
        if (referee.StartHand(ScoreStake()) != 1)
            return ended;
        CMainTable& table = referee.Table();
        for (int guard = 0; guard < 1000 && referee.HandOpen(); ++guard) {
            clock.now += 10;
            referee.Tick();
            const int32_t turn = table.GetTurnChair();
            if (table.Status() & kStatusOwnTurn) {
                int32_t hand[32];
                const int32_t n = table.GetHandTiles(turn, hand, 32);
                if (n > 0)
                    referee.Discard(turn, hand[n - 1]);
            } else if (table.Status() & kStatusClaimPhase) {
                for (int32_t c = 0; c < 4; ++c) {
                    if (!table.ClaimAnswered(c))
                        referee.Claim(RefereeAction::kPass, Req(c, -1, -1));
                }
            }
            referee.TakeEvents();
        }
        if (!referee.HandOpen() && !referee.LastResult().empty())
            ++ended;
    }
    return ended;
}

TEST(RefereeThreads, IndependentTablesOnTheirOwnThreads) {
    constexpr int kThreads = 4;
    constexpr int kHands = 3;
    std::atomic<int> ended{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] { ended += PlayHands(kHands); });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(ended.load(), kThreads * kHands);
}

}  // namespace
