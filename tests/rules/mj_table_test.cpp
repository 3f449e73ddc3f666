// The mahjong level and the product's rules for the wall, the deal, draws, replacements and
// claims: wall break and indicator, next faces, deal positions, flowers, tail draws, claim
// priorities, several winners, the joker lock, robbing an added kong, claim windows, and the
// win-type tests of the mahjong level.
#include <gtest/gtest.h>

#include <algorithm>

#include "rules/claims.h"
#include "rules/hu.h"
#include "rules/wait_forms.h"
#include "tests/rules/table_support.h"

using namespace table_test;

namespace {

TEST(MJWall, BreakAndIndicator) {
    const struct {
        int32_t d1, d2, banker, product, mahjong;
    } cases[] = {
        {3, 4, 2, 108, 116},  // 7 % 4 = 3: side (2 + 2) % 4 = 0, m = 3
        {2, 2, 2, 72, 0},     // 4 % 4 = 0: side 3
        {2, 3, 2, 38, 0},     // 5 % 4 = 1: side 2 (the banker)
        {1, 1, 2, 2, 0},      // 2 % 4 = 2: side 1
    };
    for (const auto& c : cases) {
        TestTable t;
        t.dice_[0] = c.d1;
        t.dice_[1] = c.d2;
        t.banker_ = c.banker;
        EXPECT_EQ(t.GetWallBreak(), c.product) << c.d1 << c.d2;
        if (c.mahjong) {
            EXPECT_EQ(t.CMJTable::GetWallBreak(), c.mahjong);
        }
        t.wallStart_ = c.product;
        const int32_t s = c.d1 + c.d2;
        EXPECT_EQ(t.GetIndicatorPos(), (c.product - 2 * s + 136) % 136);
        EXPECT_EQ(t.EndMarker(), t.GetIndicatorPos());
    }
}

TEST(MJWall, WithoutJokers) {
    TestTable t(kGameRule & ~0x1u);
    auto random = std::make_shared<ScriptedRandom>();
    random->dice = {{3, 4}};
    random->below = {2};
    t.SetRandomSource(random);
    ASSERT_EQ(t.CheckStart(nullptr, ScoreStake()), 1);
    EXPECT_EQ(t.IndicatorPos(), -1);
    EXPECT_EQ(t.JokerTile(), -1);
    std::vector<uint8_t> record(HAND_START_RECORD_SIZE);
    t.FillHandStart(record.data(), static_cast<int32_t>(record.size()), 0, 0);
    HAND_START_RECORD r{};
    ASSERT_EQ(ReadHandStartRecord(record.data(), record.size(), &r, nullptr), 1);
    EXPECT_EQ(r.header.nIndicatorPos, -1);
    EXPECT_EQ(r.header.nIndicatorTile, -1);
    EXPECT_EQ(r.header.nJoker1, -1);
}

TEST(MJWall, NextFace) {
    const std::pair<int32_t, int32_t> cases[] = {{8, 9},     {35, 0},    {71, 36},
                                                 {107, 72},  {113, 114}, {114, 112},
                                                 {111, 108}, {132, 108}, {135, 112}};
    TestTable t;
    for (const auto& [id, next] : cases)
        EXPECT_EQ(t.GetNextFace(id), next) << id;
}

TEST(MJWall, DealPositions) {
    for (uint32_t rule : {kGameRule, kGameRule | 0x10u}) {
        TestTable t(rule);
        auto random = std::make_shared<ScriptedRandom>();
        random->dice = {{6, 6}};  // 12 % 4 = 0: side (b + 1) % 4
        random->below = {0};      // banker 0: side 1, break 2 * 6 = 12
        t.SetRandomSource(random);
        ASSERT_EQ(t.CheckStart(nullptr, ScoreStake()), 1);
        const int32_t hand = (rule & 0x10) ? 16 : 13;
        EXPECT_EQ(t.WallStart(), 12);
        EXPECT_EQ(t.HeadDrawn(), hand * 4 + 1);
        EXPECT_EQ(t.DrawPos(), (12 + hand * 4 + 1) % 136);
        int32_t dealt = 0;
        for (int32_t c = 0; c < 4; ++c) {
            dealt += t.HandCount(c);
            EXPECT_EQ(t.HandCount(c), c == 0 ? hand + 1 : hand) << c;
        }
        EXPECT_EQ(dealt, 4 * hand + 1);
    }
}

TEST(MJWall, HeadDrawStepsOverOneTakenCard) {
    TestTable t;
    t.DealHands({{}, {}, {}, {}}, 2, kWhite, 10);
    t.GiveTileAt(10, 3);  // the card at the draw position is gone already
    EXPECT_EQ(t.DrawTile(1), 11);
    EXPECT_EQ(t.OwnerOf(11), 1);
    EXPECT_EQ(t.DrawPos(), 12);
    t.GiveTileAt(12, 3);
    t.GiveTileAt(13, 3);  // two in a row: no tile
    EXPECT_EQ(t.DrawTile(1), -1);
    // The head stops at the end marker.
    TestTable end;
    end.DealHands({{}, {}, {}, {}}, 2, 20, 20);
    EXPECT_EQ(end.DrawTile(0), -1);
}

TEST(MJWall, FlowersAreReplacedBeforeTheFirstDraw) {
    // The banker is dealt flower 136; its first replacement is flower 137, the second a tile.
    TestTable t;
    WallBuilder wall(108, 2, 94);
    std::vector<std::vector<int32_t>> hands(4);
    int32_t next = 0;
    for (int32_t c = 0; c < 4; ++c) {
        for (int32_t k = 0; k < (c == 2 ? 14 : 13); ++k)
            hands[c].push_back(next++);
    }
    hands[2][5] = 136;
    wall.Hands(hands);
    wall.Tails({137, 100});
    wall.Indicator(kWhite);
    std::vector<int32_t> ids = wall.Build();
    // Keep 136 ids: two flowers stand in for two of the unused tiles.
    ids.erase(std::remove_if(ids.begin(), ids.end(), [](int32_t id) { return id >= 138; }),
              ids.end());
    ASSERT_EQ(ids.size(), 136u);
    auto random = std::make_shared<ScriptedRandom>();
    random->dice = {{3, 4}};
    random->below = {2};
    random->walls = {ids};
    t.SetRandomSource(random);
    ASSERT_EQ(t.CheckStart(nullptr, ScoreStake()), 1);
    EXPECT_EQ(t.Flowers(2), (std::vector<int32_t>{136, 137}));
    EXPECT_EQ(t.HandCount(2), 14);
    EXPECT_EQ(t.TailDrawn(), 2);
    EXPECT_EQ(t.OwnerOf(100), 2);
    EXPECT_EQ(t.StatusOf(136), kCardFlower);
    EXPECT_EQ(t.KongDraw(), 0);  // a flower is no kong at the product level
    std::vector<uint8_t> record(HAND_START_RECORD_SIZE);
    t.FillHandStart(record.data(), static_cast<int32_t>(record.size()), 2, 0);
    HAND_START_RECORD r{};
    ASSERT_EQ(ReadHandStartRecord(record.data(), record.size(), &r, nullptr), 1);
    EXPECT_EQ(r.nFlowerCount[2], 2);
    EXPECT_EQ(r.nFlowers[2][1], 137);
    EXPECT_EQ(r.nFlowers[2][2], -1);
}

TEST(MJWall, TailReplacementWrapsAndChangesNothingWhenGone) {
    TestTable t;
    t.DealHands({{}, {}, {}, {}}, 2, 60);
    t.wallStart_ = 1;  // the first tail position is 1 - 2 + 136 = 135
    t.GiveTileAt(135, 3);
    EXPECT_EQ(t.GetReplacementTile(0), 0);  // 135 + 1 wraps to 0
    EXPECT_EQ(t.TailDrawn(), 1);
    TestTable gone;
    gone.DealHands({{}, {}, {}, {}}, 2, 60);
    gone.wallStart_ = 1;
    gone.GiveTileAt(135, 3);
    gone.GiveTileAt(0, 3);
    const std::vector<CARD_RECORD> before = gone.Cards();
    EXPECT_EQ(gone.GetReplacementTile(0), -1);
    EXPECT_EQ(gone.TailDrawn(), 0);
    EXPECT_EQ(gone.HandCount(0), 0);
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(gone.Cards()[i].nStatus, before[i].nStatus) << i;
        EXPECT_EQ(gone.Cards()[i].nOwner, before[i].nOwner) << i;
    }
}

// ---- Claims ----

TEST(MJClaims, PriorityByKindAndSeat) {
    TestTable t;
    for (int32_t from = 0; from < 4; ++from) {
        for (int32_t a = 0; a < 4; ++a) {
            for (int32_t b = 0; b < 4; ++b) {
                if (a == from || b == from)
                    continue;
                // A kong beats a pung, a pung a chow, whatever the seats.
                EXPECT_GT(t.ClaimPriority(a, from, MJ_GANG), t.ClaimPriority(b, from, MJ_PENG));
                EXPECT_GT(t.ClaimPriority(a, from, MJ_PENG), t.ClaimPriority(b, from, MJ_CHI));
                EXPECT_GT(t.ClaimPriority(a, from, MJ_HU), t.ClaimPriority(b, from, MJ_GANG));
            }
        }
        EXPECT_EQ(t.ClaimPriority(t.NextChair(from), from, MJ_HU), 399);
        EXPECT_EQ(t.ClaimPriority((from + 2) % 4, from, MJ_HU), 398);
        EXPECT_EQ(t.ClaimPriority(t.PrevChair(from), from, MJ_HU), 397);
        EXPECT_EQ(t.ClaimPriority(t.NextChair(from), from, MJ_PENG | MJ_GANG), 299);
        EXPECT_EQ(t.ClaimPriority(t.NextChair(from), from, kOfferPass), 0);
    }
    TestTable several(kGameRule | 0x40000);
    EXPECT_EQ(several.ClaimPriority(1, 2, MJ_HU), 400);
    EXPECT_EQ(several.ClaimPriority(3, 2, MJ_HU), 400);
}

// Chairs 1 and 0 both win on the bamboo 5 that chair 3 discards.
void DealTwoWinners(TestTable& t) {
    t.DealHands({{P(1), P(2), P(3), P(4), P(5), P(6), M(7), M(8), M(9), S(6), S(7), S(8), S(5, 1)},
                 {M(1), M(2), M(3), M(4), M(5), M(6), P(7), P(8), P(9), S(2), S(3), S(4), S(5, 0)},
                 {H(1), H(2), H(3), H(4)},
                 {S(5, 2), H(1, 1)}},
                3);
    ASSERT_EQ(t.Throw(3, S(5, 2)), 1);
}

TEST(MJClaims, SeveralWinnersOnOneDiscard) {
    {
        TestTable t(kGameRule & ~0x200u);  // wins on a discard allowed
        DealTwoWinners(t);
        CLAIM_REQUEST r = WinReq(0, 3, S(5, 2), 1);
        EXPECT_EQ(t.ValidateHu(&r), 1);
        EXPECT_EQ(t.OnHu(r), 1);
        // Next in turn after 3 is 2, then 1: chair 1 keeps its win, chair 0 loses it.
        EXPECT_EQ(t.WinValue(1), 16);
        EXPECT_EQ(t.WinValue(0), 0);
        EXPECT_EQ(t.Winner(), 1);
        EXPECT_EQ(t.GivingChair(), 3);
        t.SetEndType();
        EXPECT_EQ(t.EndType(), 0x1000000);
    }
    {
        TestTable t((kGameRule & ~0x200u) | 0x40000);
        DealTwoWinners(t);
        EXPECT_EQ(t.OnHu(WinReq(1, 3, S(5, 2), 1)), 2);
        EXPECT_EQ(t.WinValue(0), 16);
        EXPECT_EQ(t.WinValue(1), 16);
        EXPECT_EQ(t.WinnerCount(), 2);
        EXPECT_EQ(t.Winner(), 0);
        t.SetEndType();
        EXPECT_EQ(t.EndType(), 0x1000000 | 0x10000000);
    }
    {
        TestTable t;  // this game: no win on a discard
        DealTwoWinners(t);
        CLAIM_REQUEST r = WinReq(0, 3, S(5, 2), 1);
        EXPECT_EQ(t.ValidateHu(&r), 0);
        EXPECT_EQ(t.ClaimOffer(0), 0);
    }
}

TEST(MJClaims, ChowOnlyFromTheNextChair) {
    TestTable t;
    t.DealHands({{M(3), M(4)}, {M(3, 1), M(4, 1)}, {M(5)}, {}}, 2);
    ASSERT_EQ(t.Throw(2, M(5)), 1);
    EXPECT_EQ(t.GetTurnChair(), 1);
    EXPECT_EQ(t.IsValidChi(Req(0, 2, M(5), {M(3), M(4)})), 0);
    EXPECT_EQ(t.IsValidChi(Req(1, 2, M(5), {M(3, 1), M(4, 1)})), 1);
    EXPECT_EQ(t.ClaimOffer(1), MJ_CHI | kOfferPass);
    EXPECT_EQ(t.ClaimOffer(0), 0);
}

TEST(MJClaims, JokerLockBlocksMelds) {
    // With rule 0x20000 a chair that discarded a joker blocks pungs, chows and exposed kongs of
    // everybody until it discards a plain tile.
    for (const bool lock : {true, false}) {
        TestTable t(lock ? (kGameRule | 0x20000) : kGameRule);
        t.DealHands(
            {{M(5), H(1)}, {H(7, 1), P(1), P(2)}, {M(5, 1), M(5, 2), M(5, 3)}, {M(3), M(4)}}, 1);
        ASSERT_EQ(t.Throw(1, H(7, 1)), 1);  // a white dragon: a joker
        EXPECT_EQ(t.JokerLockChair(), lock ? 1 : -1);
        EXPECT_EQ(t.JokersDiscarded(1), 1);
        ASSERT_EQ(t.Throw(0, M(5)), 1);  // another chair's discard is locked too
        const int32_t open = lock ? 0 : 1;
        EXPECT_EQ(t.IsValidPeng(Req(2, 0, M(5), {M(5, 1), M(5, 2)})), open);
        EXPECT_EQ(t.IsValidMnGang(Req(2, 0, M(5), {M(5, 1), M(5, 2), M(5, 3)}, kKongOnDiscard)),
                  open);
        EXPECT_EQ(t.IsValidChi(Req(3, 0, M(5), {M(3), M(4)})), open);
        EXPECT_EQ(t.ClaimOffer(2) != 0, !lock);
        // The lock ends with the lock chair's next plain discard.
        ASSERT_EQ(t.Throw(1, P(1)), 1);
        EXPECT_EQ(t.JokerLockChair(), -1);
        EXPECT_EQ(t.CanPengIndex(2, M(5)), MJ_PENG);
    }
}

// Chair 1 punged the bamboo 2 and holds the fourth; chair 0 could win on it by robbing.
void DealRobbableKong(TestTable& t) {
    t.DealHands({{M(1), M(2), M(3), M(4), M(5), M(6), P(7), P(8), P(9), S(3), S(4), S(5), S(5, 1)},
                 {S(2, 0), S(2, 1), S(2, 2), H(1)},
                 {S(2, 3), H(2)},
                 {H(3)}},
                2);
    ASSERT_EQ(t.Throw(2, S(2, 3)), 1);
    ASSERT_EQ(t.IsValidPeng(Req(1, 2, S(2, 3), {S(2, 0), S(2, 1)})), 1);
    t.OnPeng(Req(1, 2, S(2, 3), {S(2, 0), S(2, 1)}));
}

TEST(MJClaims, AddedKongWaitsForARobber) {
    TestTable t;
    DealRobbableKong(t);
    const CLAIM_REQUEST kong = Req(1, 1, S(2, 2), {S(2, 0), S(2, 1), S(2, 3)}, kKongFromHand);
    ASSERT_EQ(t.IsValidKongRequest(kong), 1);
    ASSERT_EQ(t.IsValidPnGang(kong), 1);
    t.OnKongAnnounced(kong);
    int32_t robbers[8] = {};
    EXPECT_EQ(t.CollectRobKongWinners(kong, robbers), 1);
    EXPECT_EQ(robbers[4 + 0], MJ_HU);
    EXPECT_EQ(t.ClaimAnswered(0), 0);
    const uint32_t announced = t.clock.now;
    t.clock.now = announced + 8999;
    EXPECT_EQ(t.WaitForPnGang(kong), 1);
    EXPECT_EQ(t.PayAll(), 1);
    EXPECT_EQ(t.PayAllChair(), 1);  // the chair the kong tile came from: its own
    EXPECT_EQ(t.ClaimPriorityOf(1), t.ClaimPriority(1, 1, MJ_GANG));
    t.clock.now = announced + 9000;
    EXPECT_EQ(t.WaitForPnGang(kong), 0);
    EXPECT_EQ(t.ClaimPriorityOf(1), 0);
    t.OnPnGang(kong);
    EXPECT_GE(t.GetReplacementTile(1), 0);
    EXPECT_EQ(t.PayAll(), 0);
    EXPECT_EQ(t.PayAllChair(), -1);
}

TEST(MJClaims, RobbingTheAddedKongWins) {
    TestTable t;
    DealRobbableKong(t);
    const CLAIM_REQUEST kong = Req(1, 1, S(2, 2), {S(2, 0), S(2, 1), S(2, 3)}, kKongFromHand);
    t.OnKongAnnounced(kong);
    int32_t robbers[8] = {};
    t.CollectRobKongWinners(kong, robbers);
    t.clock.now += 10;
    EXPECT_EQ(t.WaitForPnGang(kong), 1);
    CLAIM_REQUEST rob = WinReq(0, 1, S(2, 2), 4, 2);
    ASSERT_EQ(t.ValidateHu(&rob), 1);
    ASSERT_EQ(t.OnHu(rob), 1);
    EXPECT_EQ(t.Winner(), 0);
    EXPECT_EQ(t.GivingChair(), 1);
    EXPECT_EQ(t.WinValue(0), 16);
    t.SetStatusBits(kStatusDecided);
    t.SetEndType();
    EXPECT_EQ(t.EndType(), 0x4000000);
    // The konger pays for everybody.
    std::vector<uint8_t> result(static_cast<size_t>(t.GetHandResultSize()), 0);
    t.FinishHand(result.data(), 0, 0, 0, nullptr);
    HAND_RESULT r{};
    ASSERT_EQ(ReadHandResultRecord(result.data(), result.size(), &r, nullptr), 1);
    const int32_t expected[4] = {48, -48, 0, 0};
    for (int32_t c = 0; c < 4; ++c)
        EXPECT_EQ(r.record.base.nSettleUnits[c], expected[c]) << c;
    EXPECT_EQ(r.record.mahjong.nPayAllUser, 101);
}

TEST(MJClaims, WindowsAndWaitsAcrossTheTickWrap) {
    for (uint32_t start : {1000000u, 0xffffffffu - 3000u, 0xffffffffu - 9000u}) {
        TestTable t;
        t.clock.now = start;
        t.DealHands({{M(3), M(4)}, {M(6), M(7)}, {M(5)}, {M(5, 1), M(5, 2)}}, 2);
        ASSERT_EQ(t.Throw(2, M(5)), 1);
        const CLAIM_REQUEST chow = Req(1, 2, M(5), {M(6), M(7)});
        ASSERT_EQ(t.IsValidChi(chow), 1);
        t.clock.now = start + 8999;
        EXPECT_EQ(t.WaitForChi(chow), 1) << start;  // chair 3 may still pung
        EXPECT_EQ(t.IsClaimWindowOver(1), 0) << start;
        t.clock.now = start + 9000;
        EXPECT_EQ(t.WaitForChi(chow), 0) << start;
        t.clock.now = start + 9499;
        EXPECT_EQ(t.IsClaimWindowOver(1), 0) << start;
        t.clock.now = start + 9500;
        EXPECT_EQ(t.IsClaimWindowOver(1), 1) << start;
    }
}

TEST(MJClaims, PassesAndTheWindow) {
    TestTable t;
    t.DealHands({{M(3), M(4)}, {M(6), M(7)}, {M(5)}, {M(5, 1), M(5, 2)}}, 2);
    ASSERT_EQ(t.Throw(2, M(5)), 1);
    EXPECT_EQ(t.ClaimAnswered(0), 1);  // nothing to claim
    EXPECT_EQ(t.IsClaimWindowOver(1), 0);
    EXPECT_EQ(t.OnPass(3), 0);
    EXPECT_EQ(t.OnPass(3), 0);             // answered already
    EXPECT_EQ(t.IsClaimWindowOver(1), 1);  // only the turn chair's own chow is left
    EXPECT_EQ(t.OnPass(1), 1);             // everybody has answered
}

// ---- Win types of the mahjong level ----

// A mahjong-level table whose scoring gives every form the same score, or favours one.
class ScoredMJ : public TestMJ {
public:
    explicit ScoredMJ(uint32_t favoured)
        : TestMJ(kGameRule, kGameMask | 0x10), favoured_(favoured) {}
    int32_t CalcHuFan(int32_t, int32_t, HU_DETAILS* record, int32_t) override {
        return (static_cast<uint32_t>(record->nHuFlags) & favoured_) ? 9 : 5;
    }

private:
    uint32_t favoured_;
};

TEST(MJWinTypes, EqualScoresKeepTheEarlierForm) {
    // 1122334455667 characters and a 7: a pair wait (form 2) and seven pairs (form 7).
    const std::vector<int32_t> hand = {M(1), M(1, 1), M(2), M(2, 1), M(3), M(3, 1), M(4), M(4, 1),
                                       M(5), M(5, 1), M(6), M(6, 1), M(7), M(7, 1)};
    for (uint32_t favoured : {0u, 0x10u}) {
        ScoredMJ t(favoured);
        t.DealHands({hand, {}, {}, {}}, 0);
        HU_DETAILS out{};
        EXPECT_EQ(t.CalcHu(0, M(7, 1), &out, 2), favoured ? 9 : 5);
        if (favoured) {
            EXPECT_TRUE(out.nHuFlags & 0x10);  // the seven pairs scored higher
        } else {
            EXPECT_TRUE(out.nHuForm & 0x10);  // the pair wait came first
            EXPECT_FALSE(out.nHuFlags & 0x10);
        }
    }
    // The mahjong level's own scoring answers 0: no hand wins there alone.
    TestMJ plain;
    plain.DealHands({hand, {}, {}, {}}, 0);
    HU_DETAILS out{};
    EXPECT_EQ(plain.CalcHu(0, M(7, 1), &out, 2), 0);
}

TEST(MJWinTypes, MeldMasks) {
    {
        TestTable t;  // a pung and a concealed kong of 2-5-8 tiles: mask 2
        t.DealHands({{M(2), M(2, 1), P(5), P(5, 1), P(5, 2), P(5, 3)}, {}, {M(2, 2)}, {}}, 2);
        EXPECT_EQ(t.GetFormCode(0), 0);
        ASSERT_EQ(t.Throw(2, M(2, 2)), 1);
        t.OnPeng(Req(0, 2, M(2, 2), {M(2), M(2, 1)}));
        t.OnAnGang(Req(0, 0, P(5, 3), {P(5), P(5, 1), P(5, 2)}, kKongFromHand));
        EXPECT_EQ(t.AllMelds258(0), 1);
        EXPECT_EQ(t.GetFormCode(0), 2);
    }
    {
        TestTable t;  // an honour pung and a suited chow: 0x10000000
        t.DealHands({{H(1), H(1, 1), M(3), M(4)}, {}, {H(1, 2)}, {}}, 2);
        ASSERT_EQ(t.Throw(2, H(1, 2)), 1);
        t.OnPeng(Req(0, 2, H(1, 2), {H(1), H(1, 1)}));
        EXPECT_EQ(t.GetFormCode(0), 1);  // honours only so far
        t.DealHands({{H(1), H(1, 1), M(3), M(4)}, {M(5)}, {H(1, 2)}, {}}, 2);
        ASSERT_EQ(t.Throw(2, H(1, 2)), 1);
        t.OnPeng(Req(0, 2, H(1, 2), {H(1), H(1, 1)}));
        ASSERT_EQ(t.Throw(1, M(5)), 1);
        t.OnChi(Req(0, 1, M(5), {M(3), M(4)}));
        EXPECT_EQ(t.GetFormCode(0), 0x10000000);
    }
}

TEST(MJWinTypes, OnlyTheGameMaskBitsAreSet) {
    // This game's mask lets the mahjong level mark all pungs, one suit, all honours, after a
    // kong and concealed; heavenly, banker, no-joker and the rest stay clear.
    const uint32_t allowed = 0x1000 | 0x2000 | 0x8000 | 0x100000 | 0x10000000 | 0x2 | 0x80;
    const std::vector<std::vector<int32_t>> hands = {
        {M(1), M(1, 1), M(1, 2), M(2), M(2, 1), M(2, 2), M(3), M(3, 1), M(3, 2), M(4), M(4, 1),
         M(4, 2), M(5), M(5, 1)},
        {H(1), H(1, 1), H(1, 2), H(2), H(2, 1), H(2, 2), H(3), H(3, 1), H(3, 2), H(5), H(5, 1),
         H(5, 2), H(6), H(6, 1)},
        {M(1), M(2), M(3), P(4), P(5), P(6), S(7), S(8), S(9), H(1), H(1, 1), H(1, 2), M(9),
         M(9, 1)},
    };
    for (const auto& hand : hands) {
        TestMJ t;
        t.DealHands({hand, {}, {}, {}}, 0);
        t.kongDraw_ = 1;
        int32_t counts[64];
        std::copy(t.Counts(0), t.Counts(0) + 64, counts);
        --counts[MJ_GetIndex(hand.back(), kGameRule)];
        HU_DETAILS record{};
        ASSERT_EQ(MJ_CanHuAnyForm(counts, hand.back(), t.Joker1(), -1, kGameRule, kGameMask,
                                  &record, 0x2, 0),
                  MJ_HU);
        record.nHuFlags |= 0x2;
        EXPECT_EQ(t.CalcHuFan(0, hand.back(), &record, 2), 0);
        EXPECT_EQ(static_cast<uint32_t>(record.nHuFlags) & ~allowed, 0u)
            << std::hex << record.nHuFlags;
        EXPECT_TRUE(record.nHuFlags & 0x10000000);  // concealed
    }
    // The first hand is all pungs of one suit.
    TestMJ t;
    t.DealHands({hands[0], {}, {}, {}}, 0);
    HU_DETAILS record{};
    int32_t counts[64];
    std::copy(t.Counts(0), t.Counts(0) + 64, counts);
    --counts[MJ_GetIndex(M(5, 1), kGameRule)];
    ASSERT_EQ(MJ_HuPairWait(counts, M(5, 1), t.Joker1(), -1, kGameRule, kGameMask, &record, 2),
              MJ_HU);
    t.CalcHuFan(0, M(5, 1), &record, 2);
    EXPECT_TRUE(record.nHuFlags & 0x1000);
    EXPECT_TRUE(record.nHuFlags & 0x2000);
}

}  // namespace
