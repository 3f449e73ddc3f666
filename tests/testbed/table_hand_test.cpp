// A whole scripted hand of the product rules through the referee: the deal, offers and
// claims with their waits, draws and replacements, a refused request, a self-drawn win and
// its result record; then a second hand that runs the wall out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "referee_support.h"
#include "rules/table_records.h"

using namespace referee_test;

namespace {

// Chair 0 wins the first hand by self-draw, so it is also the banker expected for the second hand.
constexpr int32_t kWinner = 0;

// The deal decides which offers the script meets later. The second argument tells the copies of
// one tile apart, so no id may repeat between these hands, the heads and the tails. The four
// easts, for example, are split as copies 0 to 2 in chair 2 and copy 3 in chair 1, which gives
// chair 2 its kong.
const std::vector<std::vector<int32_t>> kHands = {
    // 0: concealed 1-6 characters, 7-9 dots, 2-5 bamboo; wins on the second bamboo 5.
    {M(1, 0), M(2, 0), M(3, 0), M(4, 0), M(5, 0), M(6, 0), P(7, 0), P(8, 0), P(9, 0), S(2, 0),
     S(3, 0), S(4, 0), S(5, 0)},
    // 1: chows dots 4-6 on the banker's dots 5; discards the east; offered 7-9 characters.
    {P(4, 0), P(6, 0), M(7, 0), M(9, 0), H(1, 3), S(6, 0), S(7, 0), S(8, 0), H(2, 1), H(3, 1),
     H(6, 1), S(9, 0), P(1, 1)},
    // 2 (banker, 14): dots 5 to discard, three easts, characters 8 to discard later.
    {P(5, 0), H(1, 0), H(1, 1), H(1, 2), M(8, 0), S(1, 1), S(1, 2), P(2, 1), P(3, 1), H(2, 2),
     H(3, 2), M(1, 1), M(2, 1), S(6, 1)},
    // 3: two dots 5 and two characters 8 (pung offers), three reds for a concealed kong.
    {P(5, 1), P(5, 3), P(6, 1), P(7, 1), M(8, 1), M(8, 2), H(5, 0), H(5, 1), H(5, 2), H(2, 0),
     H(3, 0), S(1, 0), P(1, 0)},
};
// Head draws go to chairs 1, 0, 3, 2, 1 and 0 in that order. All four H(4) copies are here, none
// is in the deal, and each is thrown as soon as it is drawn, so no chair gathers a pair to claim
// with and the next draw follows at once. The third tile completes chair 3's reds and the last one
// is chair 0's winning tile.
const std::vector<int32_t> kHeads = {H(4, 1), H(4, 0), H(5, 3), H(4, 3), H(4, 2), S(5, 1)};
// Replacements for the two kongs, first chair 2's and then chair 3's.
const std::vector<int32_t> kTails = {H(6, 2), H(6, 0)};
constexpr int32_t kIndicatorTile = 114;  // a white dragon: the white dragons are the jokers

std::vector<int32_t> FirstWall() {
    // The arguments are the wall start, the banker and the indicator position. The checks after
    // StartHand expect the same three values, so change them together.
    WallBuilder wall(108, 2, 94);
    wall.Hands(kHands);
    wall.Heads(kHeads);
    wall.Tails(kTails);
    wall.Indicator(kIndicatorTile);
    return wall.Build();
}

// Ten records in playing order: for both hands, four start records by chair and then the result.
struct HandRecords {
    std::vector<std::vector<uint8_t>> records;  // every record the hands produced
};

// Holds one referee with scripted randomness, a manual clock and its own folder, so that a new
// instance replays the same hands from the beginning. Requests made between two At calls happen at
// the time set by the earlier one.
class HandScript {
public:
    HandScript() : random(std::make_shared<ScriptedRandom>()) {
        random->dice = {{3, 4}, {3, 4}, {3, 4}, {3, 4}};
        random->below = {2};            // the banker of the first hand
        random->walls = {FirstWall()};  // the second hand's wall is 0..135 in order
        RefereeSeams seams{random, clock.Source(), folder.Path()};
        referee = std::make_unique<TableReferee>(seams);
        for (int32_t c = 0; c < 4; ++c)
            EXPECT_EQ(referee->SeatUser(c, User(100 + c)), 1);
        EXPECT_EQ(referee->AddLooker(0, User(200)), 1);
    }

    void At(uint32_t ms) {
        // The clock has to move before the tick, because deadlines are acted on in Tick. Script
        // times are milliseconds after base.
        clock.now = base + ms;
        referee->Tick();
    }
    std::vector<RefereeEvent> Events() { return referee->TakeEvents(); }
    void Expect(RefereeReply reply, RefereeAnswer answer) {
        EXPECT_EQ(reply.answer, answer) << "code " << reply.code;
    }
    void Discard(int32_t chair, int32_t tile) {
        Expect(referee->Discard(chair, tile), RefereeAnswer::kAccepted);
    }
    // The next head draw that the table hands out at once.
    void ExpectDrawn(const std::vector<RefereeEvent>& events, int32_t chair, int32_t tile,
                     int32_t position) {
        const RefereeEvent* drawn = Find(events, RefereeEventKind::kDrawn);
        // A failed ASSERT leaves only this helper; the script that called it carries on.
        ASSERT_NE(drawn, nullptr);
        EXPECT_EQ(drawn->chair, chair);
        EXPECT_EQ(drawn->tile, tile);
        EXPECT_EQ(drawn->position, position);
    }

    // Members are destroyed in reverse order, so the referee, declared last, goes first while the
    // clock and folder it was given still exist. Keep it last.
    ManualClock clock;
    uint32_t base = 1000000;
    TempFolder folder;
    std::shared_ptr<ScriptedRandom> random;
    std::unique_ptr<TableReferee> referee;
};

// Negative slots are empty and are skipped. A multiset makes the comparison independent of slot
// order but still notices an id that appears twice.
std::multiset<int32_t> OwnHand(const HAND_START_RECORD& r) {
    std::multiset<int32_t> out;
    for (int32_t t : r.nOwnHand) {
        if (t >= 0)
            out.insert(t);
    }
    return out;
}

// Because this function returns a value, gtest's ASSERT macros, which do a plain return, cannot be
// used in it. Pointers are therefore checked with EXPECT and guarded with an if, and the caller
// asks HasFailure afterwards.
HandRecords PlayBothHands() {
    HandRecords run;
    HandScript s;
    CMainTable& table = s.referee->Table();
    int32_t fail = -1;
    EXPECT_EQ(s.referee->StartHand(ScoreStake(), &fail), 1);

    // ---- The start ----
    EXPECT_EQ(table.WallStart(), 108);
    EXPECT_EQ(table.IndicatorPos(), 94);
    // Four hands of 13 and the banker's extra tile make 53. From 108 that reaches 161, which wraps
    // around the 136 tiles to position 25, the place of the first head draw.
    EXPECT_EQ(table.HeadDrawn(), 53);
    EXPECT_EQ(table.DrawPos(), (108 + 53) % 136);
    EXPECT_EQ(table.Banker(), 2);
    EXPECT_EQ(table.HandCount(2), 14);
    for (int32_t c = 0; c < 4; ++c) {
        const std::vector<uint8_t> bytes = s.referee->HandStartRecord(c);
        EXPECT_EQ(bytes.size(), HAND_START_RECORD_SIZE);
        HAND_START_RECORD r{};
        std::string reason;
        EXPECT_EQ(ReadHandStartRecord(bytes.data(), bytes.size(), &r, &reason), 1) << reason;
        EXPECT_EQ(OwnHand(r), std::multiset<int32_t>(kHands[c].begin(), kHands[c].end()));
        EXPECT_EQ(r.nHandCount[c], c == 2 ? 14 : 13);
        const TABLE_HEADER& h = r.header;
        EXPECT_EQ(h.nDice[0], 3);
        EXPECT_EQ(h.nDice[1], 4);
        EXPECT_EQ(h.nDice[2], 0);
        EXPECT_EQ(h.nDice[3], 0);
        EXPECT_EQ(h.nDiscardSeconds, 20);  // no "PeloSvr.ini"
        EXPECT_EQ(h.nCardParamA, 0x7fffffff);
        EXPECT_EQ(h.nCardParamB, 2);
        EXPECT_EQ(h.nChowAllowed, 1);
        EXPECT_EQ(h.nRuleBit29, 1);
        EXPECT_EQ(h.nRuleBit30, 0);
        EXPECT_EQ(h.nRuleBit31, 1);
        EXPECT_EQ(h.nClaimSeconds, 10);
        EXPECT_EQ(h.nGraceSeconds, 2);
        EXPECT_EQ(h.nJoker1, kIndicatorTile);
        EXPECT_EQ(h.nIndicatorTile, kIndicatorTile);
        EXPECT_EQ(h.nWallStart, 108);
        EXPECT_EQ(h.nDrawPos, 25);
        EXPECT_EQ(h.nBanker, 2);
        EXPECT_EQ(h.nTurnChair, 2);
        EXPECT_EQ(r.nIndicatorPos2, 94);
        run.records.push_back(bytes);
    }
    {
        HAND_START_RECORD looker{};
        // Chair -1 asks for the looker's record, which gives the hand counts but no tiles.
        const std::vector<uint8_t> bytes = s.referee->HandStartRecord(-1);
        EXPECT_EQ(ReadHandStartRecord(bytes.data(), bytes.size(), &looker, nullptr), 1);
        EXPECT_TRUE(OwnHand(looker).empty());
        EXPECT_EQ(looker.nHandCount[2], 14);
    }
    s.Events();

    // ---- The banker's dots 5: a chow waits for the higher pung offer until W ----
    s.At(100);
    // The turn goes 2, 1, 0, 3, so chair 1 is next and may chow with its dots 4 and 6, while chair
    // 3 may pung with its pair although it is not next. The turn chair already reads 1 while the
    // offers are open.
    s.Discard(2, P(5, 0));
    auto events = s.Events();
    const RefereeEvent* offers = Find(events, RefereeEventKind::kOffers);
    EXPECT_NE(offers, nullptr);
    if (offers) {
        EXPECT_EQ(offers->offers[1], MJ_CHI | kOfferPass);   // next chair, mask 15
        EXPECT_EQ(offers->offers[3], MJ_PENG | kOfferPass);  // mask 11: its 6-7 do not count
        EXPECT_EQ(offers->offers[0], 0);
        EXPECT_EQ(offers->offers[2], 0);
        EXPECT_EQ(offers->turnChair, 1);
    }
    s.At(200);
    // The chow is held because chair 3 has not yet answered its pung offer. The wait is counted
    // from the discard at 100 ms, not from this claim at 200 ms: there is no meld at 9099 and
    // there is one at 9100.
    s.Expect(s.referee->Claim(RefereeAction::kChi, Req(1, 2, P(5, 0), {P(4, 0), P(6, 0)})),
             RefereeAnswer::kWaiting);
    s.At(100 + 8999);
    EXPECT_FALSE(Has(s.Events(), RefereeEventKind::kMeld));
    s.At(100 + 9000);
    events = s.Events();
    const RefereeEvent* chow = Find(events, RefereeEventKind::kMeld);
    EXPECT_NE(chow, nullptr);
    if (chow) {
        EXPECT_EQ(chow->meldKind, MJ_CHI);
        EXPECT_EQ(chow->chair, 1);
        // The claimed tile stands in slot 2 instead of being sorted in between the 4 and the 6.
        EXPECT_EQ(chow->meld.nTile[2], P(5, 0));
        EXPECT_EQ(chow->turnChair, 1);
    }

    // ---- A request out of turn is refused and changes nothing ----
    {
        // Chair 0 does hold this characters 1, so only the turn speaks against the discard. Both
        // values are copies taken beforehand, which the request cannot alter.
        const std::vector<uint8_t> before = s.referee->TableState(1);
        const std::vector<CARD_RECORD> cards = table.Cards();
        EXPECT_EQ(s.referee->Discard(0, M(1, 0)).answer, RefereeAnswer::kRefused);
        EXPECT_EQ(s.referee->TableState(1), before);
        EXPECT_TRUE(std::equal(cards.begin(), cards.end(), table.Cards().begin(),
                               [](const CARD_RECORD& a, const CARD_RECORD& b) {
                                   return memcmp(&a, &b, sizeof(a)) == 0;
                               }));
    }

    // ---- The east: the banker's exposed kong and its tail replacement ----
    s.At(9200);
    s.Discard(1, H(1, 3));
    events = s.Events();
    offers = Find(events, RefereeEventKind::kOffers);
    EXPECT_NE(offers, nullptr);
    if (offers) {
        // Three easts in hand allow a pung as well as a kong. No other hand has an east left, so
        // the kong below is accepted without a wait.
        EXPECT_EQ(offers->offers[2], MJ_PENG | MJ_GANG | kOfferPass);
    }
    s.At(9300);
    s.Expect(s.referee->Claim(RefereeAction::kGang,
                              Req(2, 1, H(1, 3), {H(1, 0), H(1, 1), H(1, 2)}, kKongOnDiscard)),
             RefereeAnswer::kAccepted);
    events = s.Events();
    const RefereeEvent* kong = Find(events, RefereeEventKind::kMeld);
    EXPECT_NE(kong, nullptr);
    if (kong) {
        EXPECT_EQ(kong->kongKind, kKongExposed);
    }
    const RefereeEvent* replacement = Find(events, RefereeEventKind::kReplacement);
    EXPECT_NE(replacement, nullptr);
    if (replacement) {
        EXPECT_EQ(replacement->tile, kTails[0]);
    }

    // ---- Characters 8: a pass, then the window ends at 9500 ms ----
    s.Discard(2, M(8, 0));
    events = s.Events();
    offers = Find(events, RefereeEventKind::kOffers);
    EXPECT_NE(offers, nullptr);
    if (offers) {
        EXPECT_EQ(offers->offers[1], MJ_CHI | kOfferPass);
        EXPECT_EQ(offers->offers[3], MJ_PENG | kOfferPass);
    }
    s.At(9400);
    // Chair 3's pass does not close the phase, as chair 1 has not answered its chow offer. With no
    // claim held the window lasts 9500 ms, against 9000 for the waiting chow earlier: no draw at
    // 18799 ms, a draw at 18800.
    s.Expect(s.referee->Claim(RefereeAction::kPass, Req(3, 2, M(8, 0))), RefereeAnswer::kAccepted);
    s.At(9300 + 9499);
    EXPECT_FALSE(Has(s.Events(), RefereeEventKind::kDrawn));
    s.At(9300 + 9500);
    // The kong's replacement came from the tail, so the head still stands at 25, where the deal
    // left it.
    s.ExpectDrawn(s.Events(), 1, kHeads[0], 25);

    // ---- Head draws, and a concealed kong with its tail replacement ----
    s.At(18900);
    s.Discard(1, kHeads[0]);
    s.ExpectDrawn(s.Events(), 0, kHeads[1], 26);
    s.Discard(0, kHeads[1]);
    s.ExpectDrawn(s.Events(), 3, kHeads[2], 27);
    // For a kong on its own turn the chair names itself as the giver, and the red it has just
    // drawn is the tile of the request.
    s.Expect(s.referee->Claim(RefereeAction::kGang,
                              Req(3, 3, H(5, 3), {H(5, 0), H(5, 1), H(5, 2)}, kKongFromHand)),
             RefereeAnswer::kAccepted);
    events = s.Events();
    kong = Find(events, RefereeEventKind::kMeld);
    EXPECT_NE(kong, nullptr);
    if (kong) {
        EXPECT_EQ(kong->kongKind, kKongConcealed);
    }
    replacement = Find(events, RefereeEventKind::kReplacement);
    EXPECT_NE(replacement, nullptr);
    if (replacement) {
        EXPECT_EQ(replacement->tile, kTails[1]);
    }
    // Chairs 1 and 2 hold one H(6) each by now, chair 2 from its own replacement, so nobody has a
    // pair to pung this with.
    s.Discard(3, kTails[1]);
    s.ExpectDrawn(s.Events(), 2, kHeads[3], 28);
    s.Discard(2, kHeads[3]);
    s.ExpectDrawn(s.Events(), 1, kHeads[4], 29);
    s.Discard(1, kHeads[4]);
    s.ExpectDrawn(s.Events(), 0, kHeads[5], 30);

    // ---- The self-drawn win ----
    s.Expect(s.referee->Claim(RefereeAction::kHu, WinReq(kWinner, kWinner, kHeads[5], 2)),
             RefereeAnswer::kAccepted);
    events = s.Events();
    const RefereeEvent* ended = Find(events, RefereeEventKind::kHandEnded);
    EXPECT_NE(ended, nullptr);
    std::vector<uint8_t> bytes = s.referee->LastResult();
    // The record is a fixed part followed by one entry for each chair.
    EXPECT_EQ(bytes.size(), HAND_RESULT_RECORD_SIZE + 4 * RESULT_ENTRY_SIZE);
    auto result = std::make_unique<HAND_RESULT>();
    std::string reason;
    EXPECT_EQ(ReadHandResultRecord(bytes.data(), bytes.size(), result.get(), &reason), 1) << reason;
    const HAND_RESULT_RECORD& rr = result->record;
    EXPECT_EQ(rr.base.nEndType, 0x2000000);
    EXPECT_EQ(rr.mahjong.nGivingChair, -1);
    EXPECT_EQ(rr.mahjong.nWinner, kWinner);
    EXPECT_EQ(rr.mahjong.nWinnerCount, 1);
    for (int32_t c = 0; c < 4; ++c) {
        // Each loser pays the win value of 16, so the winner gets 3 x 16 = 48 and the four amounts
        // add up to zero.
        const int32_t expected = c == kWinner ? 48 : -16;
        EXPECT_EQ(rr.base.nSettleUnits[c], expected) << c;
        EXPECT_EQ(rr.base.nScoreDelta[c], expected) << c;
    }
    EXPECT_EQ(rr.product.nEntries, 4);
    for (int32_t i = 4; i < 8; ++i)
        EXPECT_EQ(rr.base.nSide[i], -1);
    const RESULT_ENTRY& win = result->entries[kWinner];
    // All 32 slots are checked, so a fan scored by mistake fails here even if the total happened
    // to be right.
    for (int32_t f = 0; f < 32; ++f) {
        const bool scored = f == kFanBase || f == kFanConcealed || f == kFanNoJoker;
        EXPECT_EQ(win.nFan[f], scored ? FAN_VALUES[f] : 0) << "fan " << f;
    }
    EXPECT_EQ(win.nMultiplier, 16);
    EXPECT_TRUE(win.nHuFlags & 0x2);
    EXPECT_EQ(rr.mahjong.nWinValue[kWinner], 16);
    // One concealed kong makes this field 4, whereas one exposed kong makes nExposedKongs 1.
    EXPECT_EQ(result->entries[3].nConcealedKongs4, 4);
    EXPECT_EQ(rr.product.Melds[3][0].nConcealed, 1);
    EXPECT_EQ(rr.product.Melds[3][0].nTile[3], H(5, 3));
    EXPECT_EQ(result->entries[2].nExposedKongs, 1);
    EXPECT_EQ(rr.mahjong.nNextBanker, kWinner);
    // The banker has moved from chair 2 to the winner, and the 48 is already in the user's score,
    // before another hand is started.
    EXPECT_EQ(table.Banker(), kWinner);
    EXPECT_EQ(table.SeatedUser(kWinner)->nScore, 1048);
    run.records.push_back(bytes);

    // ---- A second hand runs the wall out ----
    const int32_t runBefore = table.BankerRun();
    EXPECT_EQ(s.referee->StartHand(ScoreStake(), &fail), 1);
    EXPECT_EQ(table.Banker(), kWinner);
    for (int32_t c = 0; c < 4; ++c)
        run.records.push_back(s.referee->HandStartRecord(c));
    s.Events();
    // Starts after the 18900 ms reached in the first hand, so the clock keeps going forward. At 10
    // ms a round, the 1000 rounds end by 40000 ms, and the guard turns a hand that gets stuck into
    // a failure instead of an endless loop.
    uint32_t t = 30000;
    for (int guard = 0; guard < 1000 && s.referee->HandOpen(); ++guard) {
        s.At(t += 10);
        const int32_t turn = table.GetTurnChair();
        // The loop throws or passes and claims nothing, not even a winning hand, so the hand can
        // only end by using up the wall.
        if (table.Status() & kStatusOwnTurn) {
            // Throw the tile the chair holds last in card order.
            int32_t hand[32];
            const int32_t n = table.GetHandTiles(turn, hand, 32);
            EXPECT_GT(n, 0);
            if (n <= 0)
                break;
            s.Discard(turn, hand[n - 1]);
        } else if (table.Status() & kStatusClaimPhase) {
            for (int32_t c = 0; c < 4; ++c) {
                if (!table.ClaimAnswered(c)) {
                    // Passing for each chair that has not answered spares the script the claim
                    // timeout. The pass carries -1 as giver and as tile.
                    s.referee->Claim(RefereeAction::kPass, Req(c, -1, -1));
                }
            }
        }
        s.Events();
    }
    EXPECT_FALSE(s.referee->HandOpen());
    bytes = s.referee->LastResult();
    EXPECT_EQ(ReadHandResultRecord(bytes.data(), bytes.size(), result.get(), &reason), 1) << reason;
    EXPECT_EQ(result->record.base.nEndType, 0x2);
    EXPECT_EQ(result->record.mahjong.nWinner, -1);
    EXPECT_EQ(result->record.mahjong.nWinnerCount, 0);
    for (int32_t c = 0; c < 4; ++c) {
        EXPECT_EQ(result->record.base.nSettleUnits[c], 0);
        EXPECT_EQ(result->record.mahjong.nWon[c], 0);
        EXPECT_EQ(result->entries[c].nHuFlags, 0);
    }
    EXPECT_EQ(result->record.base.nBankerStays, 1);
    EXPECT_EQ(result->record.mahjong.nNextBanker, kWinner);
    EXPECT_EQ(table.Banker(), kWinner);
    // A hand without a winner keeps the banker and adds one to the run.
    EXPECT_EQ(table.BankerRun(), runBefore + 1);
    run.records.push_back(bytes);
    return run;
}

TEST(TableHand, ScriptedHandThenWallRunsOut) {
    const HandRecords first = PlayBothHands();
    // After a failure the records may be incomplete, and a second run would only repeat the same
    // messages.
    if (HasFailure())
        return;
    // A second run gives the same records, apart from the random hand id.
    const HandRecords second = PlayBothHands();
    ASSERT_EQ(first.records.size(), second.records.size());
    for (size_t i = 0; i < first.records.size(); ++i) {
        // Working copies, since the id bytes are blanked below and the originals are const.
        std::vector<uint8_t> a = first.records[i];
        std::vector<uint8_t> b = second.records[i];
        ASSERT_EQ(a.size(), b.size());
        // The size tells start records from results. The first 32 bytes of a start record must
        // differ between the runs and are then zeroed, so that the rest can be compared; a result
        // is compared whole.
        const bool hasHeader = a.size() == HAND_START_RECORD_SIZE;
        if (hasHeader) {
            EXPECT_NE(memcmp(a.data(), b.data(), 32), 0) << "hand ids are random";
            memset(a.data(), 0, 32);
            memset(b.data(), 0, 32);
        }
        EXPECT_EQ(a, b) << "record " << i;
    }
}

}  // namespace
