// The product rules: fans and win values, the decomposition search, the settlement, the
// server ini, the records the product writes, the claim request and the tile callbacks the
// client's table leaves behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/helpers.h"
#include "base/log.h"
#include "rules/claim_request.h"
#include "rules/hu.h"
#include "rules/record_io.h"
#include "rules/table_record_writers.h"
#include "tests/rules/table_support.h"

using namespace table_test;
using namespace table_layout;

namespace {

// Four pungs and a pair with no joker among them. It holds fourteen tiles because a self-drawn
// winning tile must already be in the hand; H(4, 1) is passed as that tile.
const std::vector<int32_t> kAllPungs = {M(1),    M(1, 1), M(1, 2), P(2),    P(2, 1),
                                        P(2, 2), S(3),    S(3, 1), S(3, 2), H(2),
                                        H(2, 1), H(2, 2), H(4),    H(4, 1)};

// Copies the whole fan array, so a comparison also covers the fans expected to be zero.
std::vector<int32_t> FanValues(const HU_DETAILS& d) {
    return std::vector<int32_t>(std::begin(d.nFan), std::end(d.nFan));
}

// Builds a full array from the few fans that score, so any extra fan makes the comparison fail.
// The size must match the length of nFan, because vectors of unequal length are never equal.
std::vector<int32_t> Fans(std::initializer_list<std::pair<int32_t, int32_t>> scored) {
    std::vector<int32_t> fans(32, 0);
    for (const auto& [fan, value] : scored)
        fans[static_cast<size_t>(fan)] = value;
    return fans;
}

TEST(MainTable, ClientTableLeavesTheProductCallbacks) {
    auto* table = new CMainTable(-1, -1, 1, 4, 0xa0002209, 0, 3, 136, 4, 32, 0, 38, 10, 38, nullptr,
                                 20, 0x7fffffff, 2, 400, 0, 100, 10, 100, 0x1010b086, 0x611000,
                                 CMainTable::GetTileSuit, CMainTable::GetTileFace, MJ_IsFlower,
                                 MJ_IsHonour, MJ_IsJoker, MJ_SubstituteDefault);
    // The callbacks are read after the table is gone: the library holds them, and they have to
    // outlast the table that set them.
    delete table;
    const MJ_TILE_CALLBACKS& cb = MJ_GetTileCallbacks();
    EXPECT_EQ(cb.suit, static_cast<MJ_SuitFn>(CMainTable::GetTileSuit));
    EXPECT_EQ(cb.face, static_cast<MJ_SuitFn>(CMainTable::GetTileFace));
    EXPECT_EQ(cb.isFlower, &MJ_IsFlower);
    EXPECT_EQ(cb.isHonour, &MJ_IsHonour);
    EXPECT_EQ(cb.isJoker, &MJ_IsJoker);
    EXPECT_EQ(cb.substitute, &MJ_SubstituteDefault);
    // Tile 135 is the last of the 136 ids and maps to suit 3, face 7. An id beyond the tiles, such
    // as 200, has suit -1.
    EXPECT_EQ(CMainTable::GetTileSuit(135, 0), 3);
    EXPECT_EQ(CMainTable::GetTileFace(135, 0), 7);
    EXPECT_EQ(CMainTable::GetTileSuit(200, 0), -1);
}

// ---- Fans ----

TEST(MainFans, ConcealedAllPungsWithoutJokers) {
    TestTable t;
    t.DealHands({kAllPungs, {}, {}, {}}, 0);
    HU_DETAILS out{};
    EXPECT_EQ(t.CalcHu(0, H(4, 1), &out, 2), 64);
    // A positive fan adds points and a negative one multiplies: 2 x 4 x 4 x 2 = 64, which is
    // exactly the cap.
    EXPECT_EQ(FanValues(out),
              Fans({{kFanBase, 2}, {kFanConcealed, -4}, {kFanAllPungs, -4}, {kFanNoJoker, -2}}));
    EXPECT_TRUE(out.nHuFlags & 0x2);
    // One more doubling fan (the last tile) still evaluates to 64.
    t.drawPos_ = t.IndicatorPos();
    HU_DETAILS last{};
    // The product is now 128, so the cap hides the new fan from the value; only the fan array
    // shows that it scored.
    EXPECT_EQ(t.CalcHu(0, H(4, 1), &last, 2), 64);
    EXPECT_EQ(last.nFan[kFanLastTile], -2);
    EXPECT_EQ(t.SumFan(last.nFan, 32), 64);
    // Discarded jokers: fan 9 is -(2^3) for three of them.
    t.drawPos_ = 0;
    t.jokersDiscarded_[0] = 3;
    HU_DETAILS out3{};
    EXPECT_EQ(t.CalcHu(0, H(4, 1), &out3, 2), 64);
    EXPECT_EQ(out3.nFan[kFanJokersOut], -8);
}

TEST(MainFans, JokerPung) {
    // Chair 0 pungs a discarded joker (jokers count as themselves): fan 13 scores, and the
    // fans that need the jokers (8, 9, 12) do not; the joker pung leaves the hand concealed.
    TestTable t;
    t.DealHands({{H(7, 1), H(7, 2), M(1), M(1, 1), M(1, 2), P(2), P(2, 1), P(2, 2), S(3), S(3, 1),
                  S(3, 2), H(4), H(4, 1)},
                 {H(7, 3)},
                 {},
                 {}},
                1);
    // The claim follows the order of play: the throw makes the tile claimable, IsValidPeng checks
    // the request, and OnPeng then applies it.
    ASSERT_EQ(t.Throw(1, H(7, 3)), 1);
    ASSERT_EQ(t.IsValidPeng(Req(0, 1, H(7, 3), {H(7, 1), H(7, 2)})), 1);
    t.OnPeng(Req(0, 1, H(7, 3), {H(7, 1), H(7, 2)}));
    EXPECT_EQ(t.JokerPung(0), 1);
    // The counter reads 2 after a pung of three jokers.
    EXPECT_EQ(t.JokersDiscarded(0), 2);
    HU_DETAILS out{};
    EXPECT_EQ(t.CalcHu(0, H(4, 1), &out, 2), 64);
    // 2 x 16 x 4 x 4 = 512, which the cap brings down to 64.
    EXPECT_EQ(FanValues(out),
              Fans({{kFanBase, 2}, {kFanJokerPung, -16}, {kFanConcealed, -4}, {kFanAllPungs, -4}}));
}

TEST(MainFans, PlainHandsNeedTheMinimum) {
    // An open hand (a chow) whose joker stands in a chow scores only the base points: no win.
    TestTable t;
    t.DealHands(
        {{M(4), M(6), M(1), M(2), H(7, 1), P(1), P(2), P(3), S(4), S(5), S(6), H(1), H(1, 1)},
         {M(5)},
         {},
         {}},
        1);
    ASSERT_EQ(t.Throw(1, M(5)), 1);
    t.OnChi(Req(0, 1, M(5), {M(4), M(6)}));
    int32_t counts[64];
    std::copy(t.Counts(0), t.Counts(0) + 64, counts);
    // The chair already holds H(1, 1), while MJ_CanHu adds the tile it is given. Without this step
    // the tile would be counted twice. The change is made on a copy so that the table keeps its
    // hand.
    --counts[MJ_GetIndex(H(1, 1), kGameRule)];
    ASSERT_EQ(MJ_CanHu(counts, H(1, 1), t.Joker1(), -1, kGameRule, kGameMask, nullptr, 2),
              MJ_HU);  // the shape is complete
    HU_DETAILS out{};
    // The shape is complete, but the base 2 stands alone and falls short of the 8 needed. The form
    // test applies that minimum as well, so it returns 0 too.
    EXPECT_EQ(t.CanHuForm(0, H(1, 1), &out, 2), 0);
    EXPECT_EQ(t.CalcHu(0, H(1, 1), &out, 2), 0);
    // A concealed hand with a joker standing in a chow: 2 x 4 = 8, just enough.
    const std::vector<int32_t> wild = {M(1), M(2), H(7, 1), M(4), M(5), M(6), P(7),
                                       P(8), P(9), S(2),    S(3), S(4), S(5), S(5, 1)};
    TestTable j;
    j.DealHands({wild, {}, {}, {}}, 0);
    HU_DETAILS jo{};
    EXPECT_EQ(j.CanHuForm(0, S(5, 1), &jo, 2), MJ_HU);
    EXPECT_EQ(j.CalcHu(0, S(5, 1), &jo, 2), 8);
    EXPECT_EQ(FanValues(jo), Fans({{kFanBase, 2}, {kFanConcealed, -4}}));
    // The same hand with the real tile: 16.
    std::vector<int32_t> real = wild;
    // Putting the real tile in the joker's place keeps the same chow and brings in the fan for a
    // hand without jokers, which doubles 8 to 16.
    real[2] = M(3);
    TestTable r;
    r.DealHands({real, {}, {}, {}}, 0);
    HU_DETAILS ro{};
    EXPECT_EQ(r.CalcHu(0, S(5, 1), &ro, 2), 16);
}

TEST(MainFans, ValueIsCapped) {
    // Concealed all pungs of one suit: 2 x 8 x 4 x 4 x 2 = 512, evaluated as 64.
    const std::vector<int32_t> hand = {M(1),    M(1, 1), M(1, 2), M(2),    M(2, 1),
                                       M(2, 2), M(3),    M(3, 1), M(3, 2), M(4),
                                       M(4, 1), M(4, 2), M(5),    M(5, 1)};
    TestTable t;
    t.DealHands({hand, {}, {}, {}}, 0);
    HU_DETAILS out{};
    EXPECT_EQ(t.CalcHu(0, M(5, 1), &out, 2), 64);
    EXPECT_EQ(out.nFan[kFanOneSuit], -8);
    EXPECT_EQ(t.SumFan(out.nFan, 32), 64);
    // 2 x 8 x 16 = 256 is cut to 64.
    const int32_t uncapped[3] = {2, -8, -16};
    EXPECT_EQ(t.SumFan(uncapped, 3), 64);
    // Points are summed before multiplying: (2 + 3) x 2 = 10.
    const int32_t points[3] = {2, 3, -2};
    EXPECT_EQ(t.SumFan(points, 3), 10);
}

// Scores a split 64 when it holds a chow, else 8.
class ChowsScoreMore : public TestTable {
public:
    // Judges a split by its units alone and ignores seat and mode, so the test knows the value of
    // each split beforehand. Both values are enough to win, which lets the result show whether the
    // search stopped early or went on to compare.
    int32_t CalcFan(int32_t, int32_t, HU_DETAILS* record, int32_t) override {
        for (int32_t u = 0; u < record->nUnits; ++u) {
            if (record->unit[u].nType == HU_UNIT_CHOW)
                return 64;
        }
        return 8;
    }
};

TEST(MainSearch, TheFirstSplitThatReachesTheTargetWins) {
    // 111 222 333 characters: the pung split comes first and reaches 8, so the chow split,
    // which would score 64, is never looked at.
    ChowsScoreMore t;
    t.DealHands({{M(1), M(1, 1), M(1, 2), M(2), M(2, 1), M(2, 2), M(3), M(3, 1), M(3, 2), P(5),
                  P(5, 1), P(5, 2), H(1), H(1, 1)},
                 {},
                 {},
                 {}},
                0);
    HU_DETAILS out{};
    // A result of 64 would mean that the search went past the first sufficient split to look for a
    // better one.
    EXPECT_EQ(t.CalcHu(0, H(1, 1), &out, 2), 8);
    for (int32_t u = 0; u < out.nUnits; ++u)
        EXPECT_NE(out.unit[u].nType, HU_UNIT_CHOW);
}

TEST(MainSearch, RobbedTileThatOnlyPairsAJoker) {
    const std::vector<int32_t> hand = {M(1), M(2), M(3), M(4), M(5), M(6),   P(7),
                                       P(8), P(9), S(2), S(3), S(4), H(7, 1)};
    TestTable t;
    t.DealHands({hand, {}, {}, {}}, 0);
    HU_DETAILS out{};
    // The four chows are complete and the joker is the only partner for H(1). When the tile comes
    // from a robbed kong, both the valued test and the form test refuse that pair.
    EXPECT_EQ(t.CalcHu(0, H(1), &out, 4), 0);
    EXPECT_EQ(t.CanHuForm(0, H(1), &out, 4), 0);
    // Drawn by the chair itself the same tile wins: the joker pairs it, concealed, 8.
    std::vector<int32_t> drawn = hand;
    // For a self-drawn win the tile has to be in the hand as well as in the call; for a discard or
    // a robbed kong it is only passed.
    drawn.push_back(H(1));
    TestTable self;
    self.DealHands({drawn, {}, {}, {}}, 0);
    EXPECT_EQ(self.CalcHu(0, H(1), &out, 2), 8);
}

TEST(MainSearch, JokerLockLeavesOnlySelfDrawnWins) {
    const std::vector<int32_t> waiting = {P(1), P(2), P(3), P(4), P(5), P(6),   M(7),
                                          M(8), M(9), S(6), S(7), S(8), S(5, 1)};
    for (const bool lock : {true, false}) {
        // Bit 0x200 refuses discard wins, so it is cleared in both variants. Otherwise the
        // unlocked table would return 0 as well and the lock would make no visible difference.
        TestTable t(lock ? ((kGameRule & ~0x200u) | 0x20000) : (kGameRule & ~0x200u));
        t.DealHands({waiting, {H(7, 1)}, {}, {}}, 1);
        ASSERT_EQ(t.Throw(1, H(7, 1)), 1);
        HU_DETAILS out{};
        // The thrown joker brings the lock into force. Without it the single S(5, 1) is paired for
        // 2 x 4 x 2 = 16.
        EXPECT_EQ(t.CalcHu(0, S(5, 3), &out, 1), lock ? 0 : 16);
        // The tile moves into the hand before the self-drawn test, which wins with or without the
        // lock.
        t.GiveTileAt(S(5, 3), 0);
        EXPECT_EQ(t.CalcHu(0, S(5, 3), &out, 2), 16);
    }
}

// ---- Settlement ----

TEST(MainSettle, WinnerCollectsAndPayAll) {
    // The fans give 2 x 4 x 2 = 16 from each of three losers, 48 in all. In the second case chair
    // 2 pays the whole 48, the others pay nothing, and its user id is reported.
    const struct {
        int32_t payAllChair;
        int32_t units[4];
        int32_t payUser;
    } cases[] = {{-1, {48, -16, -16, -16}, -1}, {2, {48, 0, -48, 0}, 102}};
    for (const auto& c : cases) {
        TestTable t;
        t.DealHands({{}, {}, {}, {}}, 3);
        // The end of the hand is set up directly in the table's fields, so the settlement is
        // tested without playing or evaluating a hand.
        t.winner_ = 0;
        t.endType_ = 0x2000000;
        t.huDetails_[0].nFan[kFanBase] = 2;
        t.huDetails_[0].nFan[kFanConcealed] = -4;
        t.huDetails_[0].nFan[kFanNoJoker] = -2;
        t.payAll_ = c.payAllChair >= 0 ? 1 : 0;
        t.payAllChair_ = c.payAllChair;
        std::vector<uint8_t> result(static_cast<size_t>(t.GetHandResultSize()), 0);
        int32_t units[4] = {};
        t.Settle(result.data(), 0, 0, units);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(units[i], c.units[i]) << i;
        EXPECT_EQ(table_record::Get32(&result[kResPayAllUser]), c.payUser);
    }
}

class HugeFans : public TestTable {
public:
    // The real sum is capped at 64 and could not unbalance the settlement. Three payments of 2^30
    // come to 3221225472, more than the 2147483647 an int32_t can hold.
    int32_t SumFan(const int32_t*, int32_t) override { return 1 << 30; }
};

TEST(MainSettle, UnitsThatDoNotSumToZeroAreCancelled) {
    // The process id in the name keeps test processes running at the same time from sharing one
    // log file.
    const std::string prefix = "pelo_table_total_" + std::to_string(getpid()) + "_";
    LogInit(prefix.c_str(), kLogCrLf | kLogToFile);
    // A fixed clock keeps the date in the log's file name the same from the write to the lookup
    // below, even across midnight.
    SetLogClock([] { return static_cast<std::time_t>(1700000000); });
    HugeFans t;
    t.DealHands({{}, {}, {}, {}}, 3);
    t.winner_ = 0;
    t.endType_ = 0x2000000;
    int32_t units[4] = {};
    std::vector<uint8_t> result(static_cast<size_t>(t.GetHandResultSize()), 0);
    t.Settle(result.data(), 0, 0, units);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(units[i], 0) << i;
    std::string folder;
    GetModuleDir(&folder);
    // The name is rebuilt from the log's own local time, so it matches in any time zone.
    const std::tm now = LogLocalTime();
    char date[32];
    snprintf(date, sizeof(date), "%04d%02d%02d.log", now.tm_year + 1900, now.tm_mon + 1,
             now.tm_mday);
    const std::string path = folder + prefix + date;
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("total error，total is"), std::string::npos) << path;
    // Both the file and the fixed clock would outlast this test, so they are removed for the tests
    // that follow.
    std::remove(path.c_str());
    SetLogClock(nullptr);
}

TEST(MainSettle, ServerIniGivesTheDiscardLimit) {
    // The key is the table number. Table 8 has no key and gets 20, the same as with no file; it
    // does not fall back to the -1 entry, which serves table -1.
    const struct {
        int32_t table;
        const char* ini;
        int32_t seconds;
    } cases[] = {{-1, "[ThrowWait]\r\n-1=15\r\n7=33\r\n", 15},
                 {7, "[ThrowWait]\r\n-1=15\r\n7=33\r\n", 33},
                 {8, "[ThrowWait]\r\n-1=15\r\n7=33\r\n", 20},
                 {-1, nullptr, 20}};
    for (const auto& c : cases) {
        // Declared before the table, so the folder is destroyed after it.
        TempFolder folder;
        if (c.ini)
            folder.Write("PeloSvr.ini", c.ini);
        TestTable t(kGameRule, kGameMask, c.table);
        // The folder is set before CheckStart, and the limit is read only once the start has
        // succeeded.
        t.SetConfigFolder(folder.Path());
        ASSERT_EQ(t.CheckStart(nullptr, ScoreStake()), 1);
        EXPECT_EQ(t.DiscardSeconds(), c.seconds) << c.table;
    }
}

// ---- Records ----

TEST(MainRecords, ResultMeldsMergeKongsIntoTheirPungs) {
    TestTable t;
    t.DealHands({{}, {S(2), S(2, 1), S(2, 2), H(1)}, {S(2, 3)}, {}}, 2);
    ASSERT_EQ(t.Throw(2, S(2, 3)), 1);
    t.OnPeng(Req(1, 2, S(2, 3), {S(2), S(2, 1)}));
    // For an added kong the chair names itself as the source: the fourth tile comes from its own
    // hand and joins the pung claimed from chair 2.
    const CLAIM_REQUEST kong = Req(1, 1, S(2, 2), {S(2), S(2, 1), S(2, 3)}, kKongFromHand);
    ASSERT_EQ(t.IsValidPnGang(kong), 1);
    t.OnPnGang(kong);
    EXPECT_EQ(t.Pungs(1).size(), 1u);  // the pung stays in the model's list
    // Five melds for chair 0: three pungs and two chows; the last chow finds no slot.
    t.pungs_[0] = {MJ_MELD{{0, 9, 18, -1}, 3, 0, 0}, MJ_MELD{{1, 10, 19, -1}, 3, 0, 0},
                   MJ_MELD{{2, 11, 20, -1}, 3, 0, 0}};
    t.chows_[0] = {MJ_MELD{{39, 40, 41, -1}, 3, 0, 0}, MJ_MELD{{75, 76, 77, -1}, 3, 0, 0}};
    // Copies of an honour lie seven ids apart (108, 115, 122), so the kong starting at 109 is of
    // another kind and must not merge into this pung.
    t.pungs_[3] = {MJ_MELD{{108, 115, 122, -1}, 2, 0, 0}};
    t.concealedKongs_[3] = {MJ_MELD{{109, 116, 123, 130}, 3, 0, 0}};
    std::vector<uint8_t> bytes(static_cast<size_t>(t.GetHandResultSize()), 0);
    t.FillHandResult(bytes.data(), 0, 0);
    auto r = std::make_unique<HAND_RESULT>();
    std::string reason;
    // The bytes are read back through the record reader, so writer and reader are held to the same
    // layout.
    ASSERT_EQ(ReadHandResultRecord(bytes.data(), bytes.size(), r.get(), &reason), 1) << reason;
    const auto& melds = r->record.product.Melds;
    EXPECT_EQ(melds[1][0].nTile[3], S(2, 2));  // one kong, in the pung's slot
    EXPECT_EQ(melds[1][1].nTile[0], -1);
    EXPECT_EQ(melds[0][3].nTile[0], 39);  // the first chow takes the last slot
    EXPECT_EQ(melds[0][0].nTile[0], 0);
    EXPECT_EQ(melds[3][0].nTile[0], 108);
    EXPECT_EQ(melds[3][1].nTile[0], 109);  // a kong of another kind takes the next slot
    EXPECT_EQ(melds[3][1].nConcealed, 1);
    // One concealed kong is stored as 4 in this field, while one added kong is stored as 1 in its
    // own.
    EXPECT_EQ(r->entries[3].nConcealedKongs4, 4);
    EXPECT_EQ(r->entries[1].nAddedKongs, 1);
    // The fan names: 14 names and 31 separators, then zeros.
    const char* names = reinterpret_cast<const char*>(&bytes[kResFanNames]);
    // With 31 separators the names themselves take 84 bytes. The length is bounded by the field
    // size, so a missing terminator cannot lead the read beyond the field.
    EXPECT_EQ(strnlen(names, kFanNamesSize), 115u);
    EXPECT_EQ(r->record.product.nEntries, 4);
}

TEST(MainRecords, HistoryStopsAtHundredHands) {
    // Hand 99 fills the last of the hundred history entries; hand 100 has none, so entry 99 stays
    // 0 while the totals still change.
    for (const int32_t hand : {99, 100}) {
        TestTable t;
        t.DealHands({{}, {}, {}, {}}, 3);
        t.handNumber_ = hand;
        t.baseScore_ = 1;
        t.baseSilver_ = 2;
        t.winner_ = 1;
        t.winValue_[1] = 16;
        t.endType_ = 0x2000000;
        t.huDetails_[1].nFan[kFanBase] = 2;
        t.huDetails_[1].nFan[kFanConcealed] = -4;
        t.huDetails_[1].nFan[kFanNoJoker] = -2;
        std::vector<uint8_t> bytes(static_cast<size_t>(t.GetHandResultSize()), 0);
        t.FillHandResult(bytes.data(), 0, 0);
        // A value of 16 from three losers at base score 1 gives 48. Base silver 2 doubles that to
        // 96 for the winner and costs each loser 32.
        EXPECT_EQ(t.LastScore(1), 48);
        EXPECT_EQ(t.TotalScore(1), 48);
        EXPECT_EQ(t.LastSilver(1), 96);
        EXPECT_EQ(t.TotalSilver(0), -32);
        EXPECT_EQ(t.ScoreHistory(1, 99), hand == 99 ? 96 : 0) << hand;
        // The score record carries the counters.
        std::vector<uint8_t> score(kScoreRecordSize, 0xee);
        t.FillScoreRecord(score.data(), kScoreRecordSize);
        EXPECT_EQ(table_record::Get32(&score[0]), 0);
        EXPECT_EQ(table_record::Get32(&score[kScTotalScore + 4]), 48);
        // Each chair has 100 entries of four bytes, so chair 1 begins 400 bytes in and its entry
        // 99 lies at 796.
        EXPECT_EQ(table_record::Get32(&score[kScHistory + 400 + 4 * 99]), hand == 99 ? 96 : 0);
    }
}

TEST(MainRecords, StateAndStartRecords) {
    TestTable t;
    t.DealHands({{M(1), M(2)}, {M(3)}, {M(4), M(5), M(6)}, {}}, 2);
    ASSERT_EQ(t.Throw(2, M(4)), 1);
    std::vector<uint8_t> bytes(kTableStateSize, 0xee);
    t.FillTableState(bytes.data(), kTableStateSize, 0, 1);  // a looker's: no hand
    auto state = std::make_unique<TABLE_STATE_RECORD>();
    std::string reason;
    ASSERT_EQ(ReadTableStateRecord(bytes.data(), bytes.size(), state.get(), &reason), 1) << reason;
    for (int32_t v : state->nOwnHand)
        EXPECT_EQ(v, -1);
    EXPECT_EQ(state->nHandCount[0], 2);
    // Chair 2 was dealt three tiles and threw one; the thrown tile now appears among its discards.
    EXPECT_EQ(state->nHandCount[2], 2);
    EXPECT_EQ(state->melds.nDiscardCount[2], 1);
    EXPECT_EQ(state->melds.nDiscards[2][0], M(4));
    EXPECT_EQ(state->melds.nDiscards[2][1], -1);
    EXPECT_EQ(state->melds.pungs[0][0].nFromChair, -1);
    EXPECT_EQ(state->header.nStatus & kStatusClaimPhase, kStatusClaimPhase);
    // The same buffer is filled again, now for the player in chair 0, so the hand that was hidden
    // from the looker must replace the -1 entries.
    t.FillTableState(bytes.data(), kTableStateSize, 0, 0);
    ASSERT_EQ(ReadTableStateRecord(bytes.data(), bytes.size(), state.get(), &reason), 1);
    EXPECT_EQ(state->nOwnHand[0], M(1));
    // Chair 0 holds two tiles, so its third entry is the empty mark -1.
    EXPECT_EQ(state->nOwnHand[2], -1);
    // The mahjong start record.
    std::vector<uint8_t> start(kMjStartSize, 0xee);
    t.FillStartRecord(start.data(), kMjStartSize, 0, 0);
    EXPECT_EQ(table_record::Get32(&start[kStMjWords]), 10);
    EXPECT_EQ(table_record::Get32(&start[kStMjWords + 4]), 100);
    EXPECT_EQ(static_cast<uint32_t>(table_record::Get32(&start[kStMjWords + 8])), kGameMask);
    // Each chair's discards take 144 bytes, so 144 * 2 reaches the first discard of chair 2.
    EXPECT_EQ(table_record::Get32(&start[kStMeldBlock + kMbDiscards + 144 * 2]), M(4));
    EXPECT_EQ(table_record::Get32(&start[kStMeldBlock + kMbPungs]), -1);
    // The buffer was filled with 0xee, so a zero in the last byte shows that the writer covered
    // the record to its end.
    EXPECT_EQ(start[kMjStartSize - 1], 0);
    EXPECT_EQ(t.GetStartRecordSize(), kMjStartSize);
    // A fixed part of 2104 bytes is followed by 172 for each of the four chairs, 2792 in all.
    EXPECT_EQ(t.GetHandResultSize(), 2104 + 4 * 172);
}

// ---- The claim request ----

TEST(ClaimRequest, BoundedReader) {
    const CLAIM_REQUEST sent = Req(2, 1, 77, {75, 76, 78}, kKongOnDiscard);
    uint8_t bytes[41] = {};
    // One byte too few writes no record and returns 0. A larger buffer is accepted, and the return
    // value is then the record's size, not the buffer's.
    EXPECT_EQ(WriteClaimRequest(sent, bytes, 39), 0u);
    ASSERT_EQ(WriteClaimRequest(sent, bytes, sizeof(bytes)), CLAIM_REQUEST_SIZE);
    EXPECT_EQ(table_record::Get32(bytes + 36), kKongOnDiscard);
    CLAIM_REQUEST got{};
    std::string reason;
    // The 41st byte is surplus and is ignored; longer input is no error.
    ASSERT_EQ(ReadClaimRequest(bytes, 41, &got, &reason), 1);
    EXPECT_EQ(memcmp(&got, &sent, sizeof(got)), 0);
    // Short input must leave the output as it was, which the preset chair 9 reveals, and must give
    // a reason.
    for (size_t size : {size_t{0}, size_t{1}, size_t{39}}) {
        CLAIM_REQUEST untouched{};
        untouched.nChair = 9;
        EXPECT_EQ(ReadClaimRequest(bytes, size, &untouched, &reason), 0) << size;
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(untouched.nChair, 9);
    }
    // A null source is refused whatever size is claimed, and the reason may be null when the
    // caller does not want it.
    EXPECT_EQ(ReadClaimRequest(nullptr, 40, &got, nullptr), 0);
}

}  // namespace
