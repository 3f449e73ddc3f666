// The table base (chairs, start check, settlement, levels, helpers) and the card level (deck,
// deal, card moves, bidding, the recorded deal of "test.ini").
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "rules/card_table.h"
#include "rules/game_table.h"
#include "rules/record_io.h"
#include "rules/table_record_writers.h"
#include "tests/rules/table_support.h"

using namespace table_test;
using namespace table_layout;

namespace {

// A base table with four seated users, on a manual clock.
class BaseTable : public CGameTable {
public:
    // The clock is a member of this class, so it exists only once the base constructor has
    // returned; that is why the tick source is set in the body and not passed up.
    explicit BaseTable(uint32_t rule = 0, int32_t chairs = 4)
        : CGameTable(7, 0, 1, chairs, rule, 0, 3) {
        SetTickSource(clock.Source());
    }
    // User ids are 100 plus the chair, so a test can tell from an id where the user sits. The user
    // is added first because seating refers to it by id. The loop follows ChairCount(), so it also
    // fits tables of two or three chairs.
    void SeatAll(int32_t score = 1000, int32_t silver = 0) {
        for (int32_t c = 0; c < ChairCount(); ++c) {
            AddUser(NewUser(100 + c, score, silver));
            SeatUser(c, 100 + c);
        }
    }
    // Tests move `now` by hand, which makes measured turn times exact instead of dependent on the
    // speed of the host.
    ManualClock clock;
    using CGameTable::baseSilver_;
    using CGameTable::silverMode_;
    using CGameTable::stake_;
};

// The level depends on value divided by unit: 100 at unit 10 is ten units and gives level 1, just
// as 10 at unit 1 does. Zero, negative values and anything under ten units stay at level 0. 86640
// and INT32_MAX both give 19, so the level stops there.
TEST(TableHelpers, LevelOf) {
    const struct {
        int32_t value, unit, level;
    } cases[] = {{0, 1, 0},      {-5, 1, 0},   {9, 1, 0},          {10, 1, 1},
                 {86640, 1, 19}, {100, 10, 1}, {INT32_MAX, 1, 19}, {29, 1, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(LevelOf(c.value, c.unit), c.level) << c.value << "/" << c.unit;
    }
}

// Holdings of 450 and 900 give 4 when the room value scales by 1, so room value 15 doubles them to
// 8.
TEST(TableHelpers, SilverMultiplier) {
    const int32_t low[] = {50, 350};
    const int32_t high[] = {450, 900};
    const int32_t rich[] = {INT32_MAX, INT32_MAX};
    EXPECT_EQ(SilverMultiplier(low, 0, 2), 1);
    EXPECT_EQ(SilverMultiplier(high, 15, 2), 8);
    EXPECT_EQ(SilverMultiplier(high, -1, 2), 4);                 // room value -1 scales by 1
    EXPECT_EQ(SilverMultiplier(rich, INT32_MAX, 2), INT32_MAX);  // capped, no overflow
}

// Order does not matter to SameValueSet, but repeats do: {1, 1} is not {1, 2}. The other helpers
// treat -1 as an empty slot, so two of them are no duplicate, and searching for -1 finds nothing
// even in an array that holds it.
TEST(TableHelpers, ValueSets) {
    const int32_t a[] = {1, 2, -1};
    const int32_t b[] = {2, 1, -1};
    const int32_t c[] = {1, 1};
    const int32_t d[] = {1, 2};
    EXPECT_EQ(SameValueSet(a, 3, b, 3), 1);
    EXPECT_EQ(SameValueSet(c, 2, d, 2), 0);
    EXPECT_EQ(SameValueSet(a, 3, d, 2), 0);
    const int32_t dup[] = {4, -1, 4};
    const int32_t minus[] = {-1, -1, 3};
    EXPECT_EQ(HasNoDuplicates(dup, 3), 0);
    EXPECT_EQ(HasNoDuplicates(minus, 3), 1);
    EXPECT_EQ(ContainsValue(a, 3, -1), 0);
    EXPECT_EQ(ContainsAll(d, 2, a, 3), 1);
}

TEST(TableHelpers, RandomRanges) {
    std::set<int32_t> seen;
    // Six hundred draws make a missing value practically impossible: the chance that one of six
    // faces stays unseen is about 6 * (5/6)^600, far below 10^-40. The test can therefore demand
    // the full set without becoming flaky.
    for (int i = 0; i < 600; ++i) {
        const int32_t v = RandomInRange(1, 6);
        ASSERT_GE(v, 1);
        ASSERT_LE(v, 6);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 6u);
    EXPECT_EQ(RandomInRange(3, 3), 3);
    // A bound of zero or less leaves nothing to draw from, and the helper answers 0 instead of
    // failing.
    EXPECT_EQ(RandomBelow(0), 0);
    EXPECT_EQ(RandomBelow(-4), 0);
    std::vector<int32_t> order;
    RandomPermutation(&order, 136, 0);
    // Sorting a copy proves the permutation: if slot i holds i for each of the 136 slots, no id is
    // missing and none is repeated.
    std::vector<int32_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (int32_t i = 0; i < 136; ++i)
        ASSERT_EQ(sorted[static_cast<size_t>(i)], i);
}

TEST(TableHelpers, NamesFitTheirSlot) {
    LevelNameMap names;
    names[1] = std::string(32, 'a');
    names[2] = "ab\xb5\xda\xd2\xbb\xbc\xb6\xb8\xdf\xca\xd6\xb4\xf3\xca\xa6\xb0\xa1";  // GBK
    names[3] = "short";
    char slot[16];
    // Sixteen bytes hold fifteen characters, because the last byte is kept for the terminating
    // NUL.
    EXPECT_EQ(LookupName(&names, 1, slot, sizeof(slot)), 1);
    EXPECT_EQ(std::string(slot), std::string(15, 'a'));
    // 2 + 2 * 6 bytes fit, the seventh double-byte character would cut at byte 15.
    EXPECT_EQ(LookupName(&names, 2, slot, sizeof(slot)), 1);
    EXPECT_EQ(strlen(slot), 14u);
    // An unknown level and a null map both report 0, so a caller without names needs no special
    // path.
    EXPECT_EQ(LookupName(&names, 9, slot, sizeof(slot)), 0);
    EXPECT_EQ(LookupName(nullptr, 3, slot, sizeof(slot)), 0);
}

// Chair 2 stays empty and is reported through the out parameter. The hand number, status, start
// tick and start count must all be as before, or a refused start would count as a hand played.
TEST(GameTable, StartCheckWithAnEmptyChairChangesNothing) {
    BaseTable t;
    for (int32_t c : {0, 1, 3}) {
        t.AddUser(NewUser(100 + c));
        t.SeatUser(c, 100 + c);
    }
    int32_t chair = -1;
    EXPECT_EQ(t.CheckStart(&chair, ScoreStake()), kStartEmptyChair);
    EXPECT_EQ(chair, 2);
    EXPECT_EQ(t.HandNumber(), 0);
    EXPECT_EQ(t.Status(), 0);
    EXPECT_EQ(t.HandStartTick(), 0u);
    EXPECT_EQ(t.SeatedUser(0)->nStartCount, 0);
}

// Each case moves one limit away from ScoreStake, so only the check under test can refuse. Users
// have a score of 1000, which is under a minimum of 2000 and over a maximum of 10. A limit of 0
// starts or hands already refuses users who have played nothing.
TEST(GameTable, StartCheckFailures) {
    const struct {
        const char* name;
        STAKE_PARAMS params;
        int32_t code;
    } cases[] = {
        {"score low",
         [] {
             auto p = ScoreStake();
             p.nMinScore = 2000;
             return p;
         }(),
         kStartScoreLow},
        {"score high",
         [] {
             auto p = ScoreStake();
             p.nMaxScore = 10;
             return p;
         }(),
         kStartScoreHigh},
        {"starts",
         [] {
             auto p = ScoreStake();
             p.nMostStarts = 0;
             return p;
         }(),
         kStartTooManyStarts},
        {"hands",
         [] {
             auto p = ScoreStake();
             p.nMostHands = 0;
             return p;
         }(),
         kStartTooManyHands},
    };
    for (const auto& c : cases) {
        BaseTable t;
        t.SeatAll();
        int32_t chair = -1;
        EXPECT_EQ(t.CheckStart(&chair, c.params), c.code) << c.name;
        // Bit 0x1 of the status marks a running hand, so it must stay clear after a refusal.
        EXPECT_EQ(t.Status() & 0x1, 0) << c.name;
    }
    // Silver mode: every chair's option word has bit 0x4.
    BaseTable t;
    // Holding 50 silver covers the requested base of 10 but not the minimum of 100, so the refusal
    // can come only from the minimum. All four chairs fail it, and the first one is reported.
    t.SeatAll(1000, 50);
    for (int32_t c = 0; c < 4; ++c)
        t.SetChairOptions(c, 0x4);
    STAKE_PARAMS p = ScoreStake();
    p.nBaseSilverRequest = 10;
    p.nMinSilver = 100;
    int32_t chair = -1;
    EXPECT_EQ(t.CheckStart(&chair, p), kStartSilverLow);
    EXPECT_EQ(chair, 0);
}

TEST(GameTable, StartRunsTheHand) {
    BaseTable t;
    t.SeatAll();
    auto random = std::make_shared<ScriptedRandom>();
    // The two throws are stored one after the other: Die(0) and Die(1) are 5 and 6, Die(2) and
    // Die(3) are 2 and 3.
    random->dice = {{5, 6}, {2, 3}};
    // The scripted draw of 3 picks the banker, who also gets the first turn.
    random->below = {3};
    t.SetRandomSource(random);
    int32_t chair = -1;
    ASSERT_EQ(t.CheckStart(&chair, ScoreStake()), 1);
    EXPECT_EQ(t.Status() & 0x1, 1);
    EXPECT_EQ(t.Banker(), 3);
    EXPECT_EQ(t.GetTurnChair(), 3);
    EXPECT_EQ(t.Die(0), 5);
    EXPECT_EQ(t.Die(3), 3);
    EXPECT_EQ(t.RoundWord(), 1);
    EXPECT_EQ(strlen(t.HandId()), 30u);
    EXPECT_EQ(t.BaseScore(), 1);
    // By default each chair is a side of its own, so everybody else is an opponent.
    for (int32_t c = 0; c < 4; ++c)
        EXPECT_EQ(t.Side(c), c);
    // The start record of this level.
    std::vector<uint8_t> record(kBaseStartSize, 0xee);
    // The start record carries the time the current turn has already lasted, so moving the clock
    // by 250 must show up as 250 in it.
    t.clock.now += 250;
    t.FillStartRecord(record.data(), kBaseStartSize, 0, 0);
    EXPECT_EQ(table_record::Get32(&record[kStChairCount]), 4);
    EXPECT_EQ(table_record::Get32(&record[kStBanker]), 3);
    EXPECT_EQ(table_record::Get32(&record[kStTurnChair]), 3);
    EXPECT_EQ(table_record::Get32(&record[kStTurnMeasured]), 250);
    // Offsets count bytes and each die takes four, so this is the second die.
    EXPECT_EQ(table_record::Get32(&record[kStDice + 4]), 6);
    // The buffer was filled with 0xee, so a zero here shows that the filler clears this byte
    // instead of leaving what the caller had in it.
    EXPECT_EQ(record[436], 0);
    // A short buffer gets only what fits.
    std::vector<uint8_t> shortRecord(10, 0xee);
    t.FillStartRecord(shortRecord.data(), 10, 0, 0);
    EXPECT_EQ(shortRecord[9], 0);
}

TEST(GameTable, FeesOnWinnings) {
    // Mode 6, fee unit 1: the factor for 10000 < w <= 100000 is w / 20000 + 1, rounded up even
    // at whole multiples of 20000; at most 5 per 100 won.
    const struct {
        int32_t won, fee;
    } cases[] = {{100, 0},     {250, 2},      {10000, 100},  {10001, 100},   {20000, 400},
                 {30000, 600}, {40000, 1200}, {60000, 2400}, {100000, 5000}, {200000, 10000}};
    // 30000 has factor 30000 / 20000 + 1 = 2, so it pays 2 per 100, which is 600. 100000 would
    // have factor 6, but the limit of 5 makes it 5000. At 250 the fraction of 2.5 is dropped, and
    // 100 won costs nothing.
    for (const auto& c : cases) {
        BaseTable t;
        t.stake_.nSettleMode = 6;
        t.stake_.nFeeUnit = 1;
        int32_t deltas[4] = {c.won, -c.won, 0, 0};
        int32_t fees[4] = {};
        EXPECT_EQ(t.Settle(deltas, fees), c.fee) << c.won;
        EXPECT_EQ(fees[0], c.fee) << c.won;
        // The fee is taken out of the winner's delta in place; the loser's delta keeps its value,
        // so the fee leaves the table.
        EXPECT_EQ(deltas[0], c.won - c.fee) << c.won;
        EXPECT_EQ(deltas[1], -c.won);
    }
}

TEST(GameTable, FixedFee) {
    BaseTable t;
    t.SeatAll(1000, 0);
    t.SeatedUser(2)->nSilver = 3;  // can pay only 3 of its fee
    t.stake_.nSettleMode = 1;
    t.stake_.nFixedFee = 10;
    // The deltas sum to 0 before fees. Chairs 1 and 3 get 100 silver each, so after losing 20 and
    // 18 they can still pay the full fee of 10.
    int32_t deltas[4] = {40, -20, -2, -18};
    t.SeatedUser(1)->nSilver = 100;
    t.SeatedUser(3)->nSilver = 100;
    int32_t fees[4] = {};
    const int32_t total = t.Settle(deltas, fees);
    // Chair 2 pays 1 (its delta plus silver); its missing 9 come from the winner.
    EXPECT_EQ(fees[2], 1);
    EXPECT_EQ(fees[0], 10 + 9);
    EXPECT_EQ(deltas[0], 40 - 19);
    // Shifting the missing 9 to the winner keeps the total at 40, which is four full fees.
    EXPECT_EQ(total, 19 + 10 + 1 + 10);
    EXPECT_EQ(t.CheckSettlement(deltas, fees, total), 1);
    // A settlement that would create silver is cancelled.
    int32_t bad[4] = {50, -10, 0, 0};
    int32_t badFees[4] = {1, 1, 1, 1};
    // The deltas sum to +40 while the fee total is 0, so silver would appear from nowhere. The
    // check returns 0 and clears both arrays in place, which leaves the caller nothing to pay out.
    EXPECT_EQ(t.CheckSettlement(bad, badFees, 0), 0);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(bad[i] | badFees[i], 0);
}

TEST(GameTable, LossCaps) {
    // Both rule words must give the same result at a table of two, where the single winner bears
    // the whole excess.
    for (uint32_t rule : {0u, 0x4000000u}) {
        BaseTable t(rule, 2);
        const int32_t holdings[2] = {100, 500};
        // The loser holds 100, so a loss of 400 is cut to 100 and the winner's gain shrinks by the
        // same 300.
        int32_t deltas[2] = {-400, 400};
        EXPECT_EQ(t.CapLosses(holdings, deltas), 0);
        EXPECT_EQ(deltas[0], -100) << rule;
        EXPECT_EQ(deltas[1], 100) << rule;
    }
    // The excess is taken from the winners in proportion, rounded up, never below 0.
    BaseTable t(0, 3);
    const int32_t holdings[3] = {50, 1000, 1000};
    int32_t deltas[3] = {-200, 100, 100};
    // The loser can pay 50 of 200, an excess of 150 against winnings of 200. Each winner of 100
    // gives up 100 * 150 / 200 = 75 and keeps 25, so the deltas sum to 0 again.
    t.CapLosses(holdings, deltas);
    EXPECT_EQ(deltas[0], -50);
    EXPECT_EQ(deltas[1], 25);
    EXPECT_EQ(deltas[2], 25);
    // A loser without winners keeps only its cap.
    int32_t lone[3] = {-200, 0, 0};
    // With no winnings there is nothing to share the excess over, so the proportion must be
    // skipped rather than divided by zero.
    t.CapLosses(holdings, lone);
    EXPECT_EQ(lone[0], -50);
}

TEST(GameTable, SplitAndLossLimit) {
    BaseTable t;
    t.SeatAll(1000, 30);
    // SplitAmount works by sides, so they must be set up first; no hand is started here that would
    // do it.
    t.InitSides();
    // Three opponents share 10: the first opponent after the chair takes the remainder.
    EXPECT_EQ(t.SplitAmount(1, 0, 10), 3);
    // 10 / 3 is 3 with 1 left over, so the shares are 4, 3 and 3 and add up to 10 again.
    EXPECT_EQ(t.SplitAmount(3, 0, 10), 4);  // NextChair(0) = 3
    EXPECT_EQ(t.SplitAmount(0, 0, 10), 0);
    // No opposing side: nothing to share, no division by zero.
    for (int32_t c = 0; c < 4; ++c)
        t.SetSide(c, 5);
    EXPECT_EQ(t.SplitAmount(1, 0, 10), 0);
    t.baseSilver_ = 10;
    t.stake_.nLossCap = 25;
    t.stake_.nFeePercent = 10;
    int32_t fee = 0;
    // Five units at a base of 10 would be a loss of 50, which the cap cuts to 25. The fee is 10
    // percent of the capped amount, 2.5, with the fraction dropped.
    EXPECT_EQ(t.LossLimit(1, -5, &fee), -25);  // the cap per hand
    EXPECT_EQ(fee, 2);
    // Three units won come to 30, which is above 25: the cap holds for losses only.
    EXPECT_EQ(t.LossLimit(1, 3, &fee), 30);
}

TEST(GameTable, TurnClockAndTimeouts) {
    BaseTable t;
    t.SeatAll();
    t.SetTurnChair(1);
    t.clock.now += 1500;
    // Passing the turn on books the elapsed time to the chair that had it, here chair 1.
    t.SetTurnChair(2);
    EXPECT_EQ(t.TurnTime(1), 1500);
    t.SetTurnChair(2);  // no change, no stamp
    // The turn has now lasted one millisecond more than 20 seconds, so a limit of 20 has run out
    // and a limit of 21 has not. Had the repeated SetTurnChair stamped the clock again, a stalling
    // player could gain time that way.
    t.clock.now += 20001;
    EXPECT_EQ(t.CheckTurnTimeout(0, 20), 2);
    EXPECT_EQ(t.CheckTurnTimeout(2, 20), 2);
    EXPECT_EQ(t.CheckTurnTimeout(0, 21), 0);
    // Ticks wrap: 100 ms measured across 2^32 are 100 ms.
    t.clock.now = 0xffffffc0u;
    t.SetTurnChair(3);
    // The first stamp lies 64 ticks before the wrap and this one 36 after it. Unsigned subtraction
    // gives 64 + 36 = 100, where a signed or wider difference would go wrong.
    t.clock.now = 0x24;
    t.SetTurnChair(0);
    EXPECT_EQ(t.TurnTime(3), 100);
}

TEST(GameTable, RemovingUsersLeavesNoDanglingSeat) {
    BaseTable t;
    t.SeatAll();
    t.AddUser([] {
        auto u = NewUser(300);
        u->bLookOn = 1;
        return u;
    }());
    EXPECT_EQ(t.AddLooker(1, 300), 1);
    EXPECT_EQ(t.IsLooker(300), 1);
    t.RemoveUserAtChair(101, 3);  // seated at chair 1: the seat is emptied too
    EXPECT_EQ(t.SeatedUser(1), nullptr);
    std::unique_ptr<CTableUser> kept;
    // Passing a pointer hands ownership of the user to the caller, so the object outlives its
    // removal from the table. The result is the chair the user had, or -1 for an unknown id.
    EXPECT_EQ(t.RemovePlayer(102, 0, &kept), 2);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->nUserId, 102);
    EXPECT_EQ(t.RemovePlayer(999, 1), -1);
    t.RemoveUserEverywhere(300, 1);
    EXPECT_EQ(t.LookerCount(1), 0u);
    // Five users were added and 101, 102 and 300 are gone, which leaves 100 and 103.
    EXPECT_EQ(t.UserCount(), 2u);
}

TEST(GameTable, ResultLevelsAndNames) {
    BaseTable t;
    t.SeatAll(25);
    // The chair pointer is optional: a caller that does not care which chair failed passes null.
    ASSERT_EQ(t.CheckStart(nullptr, ScoreStake()), 1);
    std::vector<uint8_t> result(kBaseResultSize, 0);
    LevelNameMap names{{1, "one"}, {2, "two"}};
    // This word is the chair's fixed score. It turns 25 points into 30, enough for level 2, while
    // the other chairs stay at 25 and level 1.
    t.SetChairWordB(0, 5);
    ASSERT_EQ(t.FinishHand(result.data(), 0, 0, 0, &names), 1);
    // Fixed score is written; the base level has no settlement of its own.
    EXPECT_EQ(table_record::Get32(&result[kResFixedScore]), 5);
    EXPECT_EQ(table_record::Get32(&result[kResScoreDelta]), 5);
    EXPECT_EQ(table_record::Get32(&result[kResLevel]), 2);  // 30 points
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&result[kResLevelName])), "two");
    // Names lie in slots of 16 bytes, one for each chair, so this is chair 1.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&result[kResLevelName + 16])), "one");
    EXPECT_EQ(t.SeatedUser(0)->nScore, 30);
    int32_t summary[kSummaryInts];
    int32_t records[4 * kPlayerRecordInts] = {};
    ASSERT_EQ(t.BuildHandSummary(result.data(), 0, 0, 77, summary, records), 1);
    // The summary opens with the chair count and the first constructor argument, 7. In a player
    // record, word 0 is the user id and word 4 repeats the 77 passed in.
    EXPECT_EQ(summary[0], 4);
    EXPECT_EQ(summary[1], 7);
    EXPECT_EQ(records[kPlayerRecordInts * 0 + 0], 100);
    EXPECT_EQ(records[kPlayerRecordInts * 0 + 4], 77);
    EXPECT_EQ(records[kPlayerRecordInts * 0 + 13], 1);  // won
    EXPECT_EQ(records[kPlayerRecordInts * 1 + 15], 1);  // even
}

// ---- Card level ----

class PlainCards : public CCardTable {
public:
    explicit PlainCards(uint32_t rule = 0, int32_t cards = 136)
        : CCardTable(7, 0, 1, 4, rule, 0, 3, cards, 4, 32, 0, 38, 10, 38, nullptr, 20, 0x7fffffff,
                     2, 400, 0, 100) {
        SetTickSource(clock.Source());
        // Seating everybody here lets a test call CheckStart straight away.
        for (int32_t c = 0; c < 4; ++c) {
            AddUser(NewUser(100 + c));
            SeatUser(c, 100 + c);
        }
        // The deal reads and writes "test.ini" in this folder, so it must be set before a hand
        // starts. Each table has a temporary folder of its own, which keeps one test's record from
        // being replayed in another.
        SetConfigFolder(folder.Path());
    }
    ManualClock clock;
    TempFolder folder;
    using CCardTable::cards_;
};

TEST(CardTable, BaseKindsAndDeal) {
    PlainCards t;
    EXPECT_EQ(t.IndexOf(0), 1);
    EXPECT_EQ(t.IndexOf(8), 9);
    EXPECT_EQ(t.IndexOf(9), 10);
    EXPECT_EQ(t.CardsPerChair(), 34);
    ASSERT_EQ(t.CheckStart(nullptr, ScoreStake()), 1);
    int32_t total = 0;
    // The temporary vector lives until the end of the full expression, so its storage is still
    // valid while GetHandTiles writes into it.
    for (int32_t c = 0; c < 4; ++c)
        total += t.GetHandTiles(c, std::vector<int32_t>(64).data(), 64);
    EXPECT_EQ(total, 136);  // the whole deck
    // Id 500 lies outside the deck. Each lookup answers with its own "nothing" value instead of
    // indexing past the cards.
    EXPECT_EQ(t.StatusOf(500), kCardStatusAbsent);
    EXPECT_EQ(t.OwnerOf(500), -1);
    EXPECT_EQ(t.FindCard(500), -1);
    EXPECT_EQ(t.JokerTile(), t.CardAt(68));
}

TEST(CardTable, KindsBeyondTheCountArrayAreNotCounted) {
    PlainCards t(0, 100);  // ids up to 99: kinds up to 100
    ASSERT_EQ(t.CheckStart(nullptr, ScoreStake()), 1);
    int32_t counted = 0;
    // The 37 ids from 63 up have kinds 64 to 100, which the count array has no slot for; they must
    // be left out, not written past its end.
    for (int32_t c = 0; c < 4; ++c)
        counted += t.HandCount(c);
    EXPECT_EQ(counted, 63);  // ids 0..62 have kinds 1..63
}

TEST(CardTable, MovesOfCards) {
    PlainCards t;
    ASSERT_EQ(t.CheckStart(nullptr, ScoreStake()), 1);
    // A card of a kind the count array holds (the base level's kind is id + 1).
    int32_t id = -1;
    // The deal is random, so the test looks for a suitable card in chair 1's hand instead of
    // assuming an id; the last match is used.
    for (const CARD_RECORD& card : t.cards_) {
        if (card.nOwner == 1 && card.nId < 63)
            id = card.nId;
    }
    ASSERT_GE(id, 0);
    const int32_t before = t.HandCount(1);
    EXPECT_EQ(t.MoveCard(id, 1), 0);  // already that chair's
    EXPECT_EQ(t.MoveCard(id, 2), 1);
    EXPECT_EQ(t.HandCount(1), before - 1);
    EXPECT_EQ(t.OwnerOf(id), 2);
    int32_t ids[64];
    // Card lists end at -1 or hold it in unused slots, so the array is filled with it before the
    // single id goes in.
    FillMinusOne(ids, 64);
    ids[0] = id;
    t.RemoveCards(2, ids);
    EXPECT_EQ(t.StatusOf(id), -1);
    EXPECT_EQ(t.MoveCard(id, 3), 0);  // not in a hand
    EXPECT_EQ(t.HoldsAll64(2, ids), 0);
    // Ids are unique, so holding a card once cannot satisfy a list that names it twice. A check
    // that looked up each entry on its own would wrongly accept it.
    const int32_t held[3] = {t.FirstCardOf(0), t.FirstCardOf(0), -1};
    EXPECT_EQ(t.HoldsAll(0, held, 3), 0);  // the same id twice
}

TEST(CardTable, TurnOverdue) {
    PlainCards t;
    t.SetTurnChair(1);
    // Exactly 22000 ms is still in time and 22001 is late, so the comparison is strict.
    t.clock.now += 22000;
    EXPECT_EQ(t.IsTurnOverdue(0), 0);
    t.clock.now += 1;
    EXPECT_EQ(t.IsTurnOverdue(0), 1);
}

TEST(CardTable, AdvanceStopsAfterOneRound) {
    PlainCards t;  // no cards dealt
    t.SetTurnChair(2);
    // No chair has cards, so the search has to end when it comes back to where it began; otherwise
    // it would loop for good.
    EXPECT_EQ(t.AdvanceToChairWithCards(), 2);
}

TEST(CardTable, Bidding) {
    {
        PlainCards t(0x100000);
        t.SetTurnChair(0);
        int32_t done = 0;
        // A bid is chair, pass flag and amount. Under this rule bit a bid at the top, 400, closes
        // the bidding at once, without waiting for the other three chairs.
        const int32_t top[3] = {1, 0, 400};
        EXPECT_EQ(t.Bid(top, &done), 1);
        EXPECT_EQ(done, 1);
        EXPECT_EQ(t.Stake2(), 400);
        EXPECT_EQ(t.Banker(), 1);
    }
    {
        PlainCards t(0x100000);
        int32_t done = 0;
        for (int32_t c = 0; c < 4; ++c) {
            const int32_t pass[3] = {c, 1, 0};
            EXPECT_EQ(t.Bid(pass, &done), 1);
            // Four passes are needed to close. With no bid made, the stake falls back to the 100
            // given to the constructor.
            EXPECT_EQ(done, c == 3 ? 1 : 0);
        }
        EXPECT_EQ(t.Stake2(), 100);
    }
    {
        PlainCards t(0x100000);
        int32_t done = 0;
        // Chair 1 raises 150 to 300, chair 2 passes and chair 3 bids 300 as well. The fourth entry
        // closes the round, and the tie goes to chair 3.
        const int32_t bids[4][3] = {{0, 0, 150}, {1, 0, 300}, {2, 1, 0}, {3, 0, 300}};
        for (const auto& b : bids)
            t.Bid(b, &done);
        EXPECT_EQ(done, 1);
        EXPECT_EQ(t.Stake2(), 300);
        EXPECT_EQ(t.Banker(), 3);  // later bids win ties
    }
    {
        PlainCards t(0x200000);  // low bids: a bid at the bottom wins at once
        int32_t done = 0;
        const int32_t bottom[3] = {2, 0, 0};
        t.Bid(bottom, &done);
        EXPECT_EQ(done, 1);
        EXPECT_EQ(t.Banker(), 2);
    }
    {
        PlainCards t;  // without the closing rule the bids go on, but not past 32
        int32_t done = 0;
        const int32_t bid[3] = {0, 0, 10};
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(t.Bid(bid, &done), 1);
        // The list of bids is full after 32, so the next one is refused and the count stays.
        EXPECT_EQ(t.Bid(bid, &done), 0);
        EXPECT_EQ(t.BidCount(), 32);
    }
}

TEST(CardTable, RecordedDeal) {
    // Made = 0: the shuffle is recorded.
    {
        PlainCards t;
        auto random = std::make_shared<ScriptedRandom>();
        std::vector<int32_t> wall(136);
        // A descending wall cannot be mistaken for a deck left in id order, in the file or on the
        // table.
        for (int32_t i = 0; i < 136; ++i)
            wall[static_cast<size_t>(i)] = 135 - i;
        random->walls = {wall};
        t.SetRandomSource(random);
        ASSERT_EQ(t.CheckStart(nullptr, ScoreStake()), 1);
        const std::string ini = t.folder.Read("test.ini");
        EXPECT_NE(ini.find("Total=135|134|133|"), std::string::npos) << ini;
        EXPECT_EQ(t.CardAt(0), 135);
    }
    // Made = 1 with a sound record: the record replays.
    std::string good = "[Card]\r\nMade=1\r\nTotal=";
    // 7 and 136 have no common factor, so i * 7 % 136 hits each id once and the record is sound.
    // Position 135 gets 945 % 136 = 129.
    for (int32_t i = 0; i < 136; ++i)
        good += std::to_string((i * 7) % 136) + "|";
    good += "\r\n";
    {
        PlainCards t;
        // The record has to be in place before CheckStart, which reads it while dealing.
        t.folder.Write("test.ini", good);
        ASSERT_EQ(t.CheckStart(nullptr, ScoreStake()), 1);
        EXPECT_EQ(t.CardAt(1), 7);
        EXPECT_EQ(t.CardAt(135), (135 * 7) % 136);
        int32_t value = 5;
        EXPECT_EQ(t.TestValue("Extra", &value), 0);  // replayed keys read, default 0
    }
    // Unsound records are logged and the shuffle stands.
    const std::string bad[] = {
        "[Card]\r\nMade=1\r\nTotal=1|2|3|\r\n",  // too few
        "[Card]\r\nMade=1\r\n" + std::string("Total=") +
            [] {  // a repeated id
                std::string s;
                // Id 4 appears twice and 5 is missing, but there are still 136 entries in range,
                // so only a check for repeats can catch it.
                for (int i = 0; i < 136; ++i)
                    s += std::to_string(i == 5 ? 4 : i) + "|";
                return s;
            }() +
            "\r\n",
        "[Card]\r\nMade=1\r\n" + std::string("Total=") +
            [] {  // out of range
                std::string s;
                // 136 is one past the highest id, the nearest value that must be refused.
                for (int i = 0; i < 136; ++i)
                    s += std::to_string(i == 9 ? 136 : i) + "|";
                return s;
            }() +
            "\r\n",
        "[Card]\r\nMade=1\r\n" + std::string("Total=") +
            [] {  // not a number
                std::string s;
                for (int i = 0; i < 136; ++i)
                    s += (i == 3 ? std::string("x") : std::to_string(i)) + "|";
                return s;
            }() +
            "\r\n",
    };
    for (const std::string& text : bad) {
        PlainCards t;
        t.folder.Write("test.ini", text);
        auto random = std::make_shared<ScriptedRandom>();
        std::vector<int32_t> wall(136);
        // This wall has 1 first and 0 last. Three of the bad records begin with 0 and the short
        // one begins with 1, so both ends are needed to show that the shuffle was kept.
        for (int32_t i = 0; i < 136; ++i)
            wall[static_cast<size_t>(i)] = (i + 1) % 136;
        random->walls = {wall};
        t.SetRandomSource(random);
        ASSERT_EQ(t.CheckStart(nullptr, ScoreStake()), 1);
        EXPECT_EQ(t.CardAt(0), 1) << text.substr(0, 40);
        EXPECT_EQ(t.CardAt(135), 0);
    }
    // TestValue records a value when nothing is replayed.
    PlainCards t;
    int32_t value = 42;
    // The folder is empty, so nothing is replayed: the caller's own value comes back and is
    // written under its key.
    EXPECT_EQ(t.TestValue("Extra", &value), 42);
    EXPECT_NE(t.folder.Read("test.ini").find("Extra=42"), std::string::npos);
}

TEST(CardTable, StartRecordLayout) {
    PlainCards t;
    ASSERT_EQ(t.CheckStart(nullptr, ScoreStake()), 1);
    std::vector<uint8_t> record(kCardStartSize, 0xee);
    const int32_t banker = t.Banker();
    // The record is filled for a player who is not the banker, so that both own and hidden fields
    // can be checked.
    const int32_t other = (banker + 1) % 4;
    t.FillStartRecord(record.data(), kCardStartSize, other, 0);
    EXPECT_EQ(table_record::Get32(&record[kStCardParams]), 136);
    EXPECT_EQ(table_record::Get32(&record[kStDiscardSeconds]), 20);
    EXPECT_EQ(table_record::Get32(&record[kStReserve]), -1);  // not the banker
    int32_t hand[64];
    t.GetHandTiles(other, hand, 64);
    // Each hand takes 64 words, or 256 bytes. The receiver sees its own tiles, while another
    // chair's slots read -1, so the record does not give away what opponents hold.
    EXPECT_EQ(table_record::Get32(&record[kStHands + 256 * other]), hand[0]);
    EXPECT_EQ(table_record::Get32(&record[kStHands + 256 * banker]), -1);
    EXPECT_EQ(table_record::Get32(&record[kStStake2]), 100);
    EXPECT_EQ(table_record::Get32(&record[kStIndicatorPos]), 68);
    // With the last argument set, even the receiving chair's own hand is hidden.
    t.FillStartRecord(record.data(), kCardStartSize, other, 1);
    EXPECT_EQ(table_record::Get32(&record[kStHands + 256 * other]), -1);
    EXPECT_EQ(record[5763], 0);
}

}  // namespace
