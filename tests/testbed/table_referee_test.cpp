// Requests the referee must refuse without changing anything, and the other waits it runs:
// robbing an added kong, and the turn clock.
#include <gtest/gtest.h>

#include <cstring>

#include "referee_support.h"
#include "rules/claims.h"

using namespace referee_test;
using table_test::TestTable;

namespace {

// Both members are held by value, so a later request to the referee cannot change a snapshot
// already taken.
struct Snapshot {
    std::vector<uint8_t> state;
    std::vector<CARD_RECORD> cards;
};

Snapshot Take(TableReferee& referee) {
    return {referee.TableState(0), referee.Table().Cards()};
}

// The sizes are compared before memcmp, which would otherwise read past the shorter card list. The
// cards are compared as raw bytes, so a change in any field counts.
bool Same(const Snapshot& a, const Snapshot& b) {
    return a.state == b.state && a.cards.size() == b.cards.size() &&
           memcmp(a.cards.data(), b.cards.data(), a.cards.size() * sizeof(CARD_RECORD)) == 0;
}

// The name only labels a failed check. The request receives the referee as an argument, so one
// list can be written apart from the table it runs on.
struct Case {
    const char* name;
    std::function<RefereeReply(TableReferee&)> request;
};

// The cases run one after another on the same table. That works because a refusal leaves no trace;
// a request that got through would also upset the cases after it.
void ExpectAllRefused(TableReferee& referee, const std::vector<Case>& cases) {
    referee.TakeEvents();
    for (const Case& c : cases) {
        const Snapshot before = Take(referee);
        const RefereeReply reply = c.request(referee);
        EXPECT_EQ(reply.answer, RefereeAnswer::kRefused) << c.name;
        EXPECT_NE(reply.code, 0) << c.name;
        EXPECT_TRUE(Same(before, Take(referee))) << c.name;
        EXPECT_TRUE(referee.TakeEvents().empty()) << c.name;
        // A refused claim must not be kept as a waiting one either, or it could take effect later.
        EXPECT_EQ(referee.WaitingCount(), 0u) << c.name;
    }
}

// A round of discards: 2 bamboo 9, 1 dots 2, 0 north, 3 north, 2 dots 8, 1 characters 5. The
// claim phase of the characters 5 is open and chair 0 (next after 1) may chow it with 4-6.
std::unique_ptr<TestTable> ClaimPhaseTable() {
    // Chair 3 keeps pairs of dots 2 and dots 8 and a characters 6-7, so its pungs and its chow
    // would fit the tiles they name. What rules them out is the age of the discard, its giver or
    // the seat. Throw is called straight on the table, so nobody takes up the earlier discards.
    auto t = std::make_unique<TestTable>();
    t->DealHands({{M(4), M(6), P(1), P(3), H(4), M(9)},
                  {P(2), M(5), H(5)},
                  {S(9), P(8), H(6)},
                  {P(2, 1), P(2, 2), P(8, 1), P(8, 2), M(6, 1), M(7, 1), H(4, 1)}},
                 2);
    EXPECT_EQ(t->Throw(2, S(9)), 1);
    EXPECT_EQ(t->Throw(1, P(2)), 1);
    EXPECT_EQ(t->Throw(0, H(4)), 1);
    EXPECT_EQ(t->Throw(3, H(4, 1)), 1);
    EXPECT_EQ(t->Throw(2, P(8)), 1);
    EXPECT_EQ(t->Throw(1, M(5)), 1);
    return t;
}

TEST(RefereeRefuses, ClaimsOnAnOpenDiscard) {
    TableReferee referee(ClaimPhaseTable());
    CMainTable& table = referee.Table();
    // The turn has already passed to chair 0 although its claim is still open. A discard by chair
    // 0 is therefore refused because of the phase, not because of the turn.
    ASSERT_EQ(table.GetTurnChair(), 0);
    ASSERT_EQ(table.ClaimOffer(0), MJ_CHI | kOfferPass);
    const CLAIM_REQUEST chow = Req(0, 1, M(5), {M(4), M(6)});
    uint8_t bytes[40];
    // The sound chow in its 40-byte form. It serves three times: cut to 39 bytes, after the hand
    // is decided, and at the end, where it must succeed.
    ASSERT_EQ(WriteClaimRequest(chow, bytes, sizeof(bytes)), 40u);
    const std::vector<Case> cases = {
        {"an older discard",
         [](TableReferee& r) {
             return r.Claim(RefereeAction::kPeng, Req(3, 1, P(2), {P(2, 1), P(2, 2)}));
         }},
        {"from a chair that did not discard last",
         [](TableReferee& r) {
             return r.Claim(RefereeAction::kPeng, Req(3, 2, P(8), {P(8, 1), P(8, 2)}));
         }},
        {"a chow from a chair that is not next",
         [](TableReferee& r) {
             return r.Claim(RefereeAction::kChi, Req(3, 1, M(5), {M(6, 1), M(7, 1)}));
         }},
        {"a repeated id",
         [](TableReferee& r) {
             return r.Claim(RefereeAction::kChi, Req(0, 1, M(5), {M(4), M(4)}));
         }},
        {"a tile not held",
         [](TableReferee& r) {
             // Chair 0 holds characters 6, but this copy is chair 3's, so tiles must be matched by
             // id and not just by kind.
             return r.Claim(RefereeAction::kChi, Req(0, 1, M(5), {M(4), M(6, 1)}));
         }},
        {"the claimed tile as a hand tile",
         [](TableReferee& r) {
             return r.Claim(RefereeAction::kChi, Req(0, 1, M(5), {M(4), M(5)}));
         }},
        {"kong kind 3",
         [](TableReferee& r) {
             return r.Claim(RefereeAction::kGang, Req(0, 1, M(5), {M(4), M(6), M(9)}, 3));
         }},
        {"a discard out of turn", [](TableReferee& r) { return r.Discard(3, M(6, 1)); }},
        {"a discard in the claim phase", [](TableReferee& r) { return r.Discard(0, M(4)); }},
        {"chair -1",
         [](TableReferee& r) {
             return r.Claim(RefereeAction::kChi, Req(-1, 1, M(5), {M(4), M(6)}));
         }},
        {"chair 4",
         [](TableReferee& r) {
             return r.Claim(RefereeAction::kChi, Req(4, 1, M(5), {M(4), M(6)}));
         }},
        {"chair 1000",
         [](TableReferee& r) { return r.Claim(RefereeAction::kPass, Req(1000, 1, M(5))); }},
        {"from chair 7",
         [](TableReferee& r) {
             return r.Claim(RefereeAction::kChi, Req(0, 7, M(5), {M(4), M(6)}));
         }},
        {"a 39-byte request",
         [&](TableReferee& r) { return r.ClaimBytes(RefereeAction::kChi, bytes, 39); }},
        {"a draw while a chair may still claim", [](TableReferee& r) { return r.Draw(1); }},
    };
    ExpectAllRefused(referee, cases);
    // Once the hand is decided every request is refused.
    table.SetStatusBits(kStatusDecided);
    ExpectAllRefused(
        referee, {{"a chow after 0x1000000",
                   [&](TableReferee& r) { return r.ClaimBytes(RefereeAction::kChi, bytes, 40); }},
                  {"a pass after 0x1000000", [](TableReferee& r) {
                       return r.Claim(RefereeAction::kPass, Req(0, 1, M(5)));
                   }}});
    table.ClearStatusBits(kStatusDecided);
    // The sound request itself goes through.
    EXPECT_EQ(referee.ClaimBytes(RefereeAction::kChi, bytes, 40).answer, RefereeAnswer::kAccepted);
    // The chow is made at once, as no other hand has a pair of characters 5 whose pung would come
    // first. Its success also shows that the refusals above were not caused by the position
    // itself.
    EXPECT_EQ(table.Chows(0).size(), 1u);
}

TEST(RefereeRefuses, OwnTurnRequests) {
    // Chair 1 punges dots 5 from the banker and holds an all-pung hand: a self-drawn win right
    // after its own pung is refused although the hand wins.
    auto t = std::make_unique<TestTable>();
    // The referee takes over the table below, so this pointer is for looking only and is valid as
    // long as the referee lives.
    TestTable* raw = t.get();
    t->DealHands({{H(7)},
                  {P(5, 1), P(5, 2), H(1), H(1, 1), H(1, 2), H(2), H(2, 1), H(2, 2), H(3), H(3, 1),
                   H(3, 2), H(4), H(4, 1)},
                  {P(5)},
                  {}},
                 2);
    ASSERT_EQ(t->Throw(2, P(5)), 1);
    TableReferee referee(std::move(t));
    ASSERT_EQ(referee.Claim(RefereeAction::kPeng, Req(1, 2, P(5), {P(5, 1), P(5, 2)})).answer,
              RefereeAnswer::kAccepted);
    HU_DETAILS details{};
    // The pung leaves 11 tiles in hand, three wind pungs and a pair of H(4), which wins together
    // with the meld. Checking this first makes sure that the refusal comes from the fresh pung and
    // not from a hand that does not win.
    ASSERT_EQ(raw->CanHuOnTile(1, H(4, 1), &details, 2), MJ_HU);
    ExpectAllRefused(
        referee,
        {{"a self-drawn win right after the chair's own pung",
          [](TableReferee& r) { return r.Claim(RefereeAction::kHu, WinReq(1, 1, H(4, 1), 2)); }},
         {"a discard of a tile not held", [](TableReferee& r) { return r.Discard(1, P(5, 3)); }},
         {"a discard out of turn", [](TableReferee& r) { return r.Discard(0, H(7)); }},
         {"a pass with nothing to answer",
          [](TableReferee& r) { return r.Claim(RefereeAction::kPass, Req(1, 1, -1)); }}});
    // A plain discard is what the chair may still do after its pung.
    EXPECT_EQ(referee.Discard(1, H(4, 1)).answer, RefereeAnswer::kAccepted);
}

TEST(RefereeRefuses, AddedKongOfAnotherKind) {
    // Chair 1 holds pungs of dots 5 and of characters 9 and the fourth characters 9.
    auto t = std::make_unique<TestTable>();
    t->DealHands({{M(9, 3), H(7)},
                  {P(5, 1), P(5, 2), M(9), M(9, 1), M(9, 2), H(1), H(2), H(3)},
                  {P(5), H(5)},
                  {H(6)}},
                 2);
    ASSERT_EQ(t->Throw(2, P(5)), 1);
    t->OnPeng(Req(1, 2, P(5), {P(5, 1), P(5, 2)}));
    // Chair 0 plays after chair 1, so this throw lets it discard the characters 9 that chair 1
    // needs for its second pung. Two exposed pungs are needed so that the wrong one can be named.
    ASSERT_EQ(t->Throw(1, H(1)), 1);
    ASSERT_EQ(t->Throw(0, M(9, 3)), 1);
    t->OnPeng(Req(1, 0, M(9, 3), {M(9), M(9, 1)}));
    ASSERT_EQ(t->GetTurnChair(), 1);
    TableReferee referee(std::move(t));
    ExpectAllRefused(
        referee, {{"an added tile of another kind than its pung",
                   [](TableReferee& r) {
                       // The dots pung is real and the characters 9 is held, so each half of the
                       // request is true and only the pairing is wrong.
                       return r.Claim(RefereeAction::kGang,
                                      Req(1, 1, M(9, 2), {P(5), P(5, 1), P(5, 2)}, kKongFromHand));
                   }},
                  {"a concealed kong of tiles not held", [](TableReferee& r) {
                       return r.Claim(RefereeAction::kGang,
                                      Req(1, 1, S(1, 3), {S(1), S(1, 1), S(1, 2)}, kKongFromHand));
                   }}});
    // The same tile with its own pung is accepted, even right after the chair's latest pung. The
    // other hands hold one tile each and cannot rob it, so there is no wait.
    EXPECT_EQ(referee
                  .Claim(RefereeAction::kGang,
                         Req(1, 1, M(9, 2), {M(9), M(9, 1), M(9, 3)}, kKongFromHand))
                  .answer,
              RefereeAnswer::kAccepted);
    EXPECT_EQ(referee.Table().AddedKongs(1).size(), 1u);
}

TEST(Referee, RobbingWindowOfAnAddedKong) {
    // Chair 1 adds the fourth bamboo 2 to its pung; chair 0 could win on it by robbing. The
    // kong waits until chair 0 passes.
    auto t = std::make_unique<TestTable>();
    TestTable* raw = t.get();
    t->DealHands({{M(1), M(2), M(3), M(4), M(5), M(6), P(7), P(8), P(9), S(3), S(4), S(5), S(5, 1)},
                  {S(2), S(2, 1), S(2, 2), H(1)},
                  {S(2, 3), H(2)},
                  {H(3)}},
                 2);
    ASSERT_EQ(t->Throw(2, S(2, 3)), 1);
    TableReferee referee(std::move(t));
    // Bamboo 2 would complete chair 0's hand as 2-3-4 with the pair of 5s, yet the pung of the
    // discard does not wait for chair 0. Only the added kong below opens a window for it.
    ASSERT_EQ(referee.Claim(RefereeAction::kPeng, Req(1, 2, S(2, 3), {S(2), S(2, 1)})).answer,
              RefereeAnswer::kAccepted);
    // Clears the events of the pung, so the offers found next belong to the kong.
    referee.TakeEvents();
    const CLAIM_REQUEST kong = Req(1, 1, S(2, 2), {S(2), S(2, 1), S(2, 3)}, kKongFromHand);
    EXPECT_EQ(referee.Claim(RefereeAction::kGang, kong).answer, RefereeAnswer::kWaiting);
    auto events = referee.TakeEvents();
    const RefereeEvent* offers = Find(events, RefereeEventKind::kOffers);
    ASSERT_NE(offers, nullptr);
    EXPECT_EQ(offers->offers[0], MJ_HU | kOfferPass);
    EXPECT_EQ(referee.Discard(1, H(1)).answer, RefereeAnswer::kRefused);  // the kong is open
    // A tick after a short time must leave the kong waiting: only an answer or the end of the
    // window may settle it.
    raw->clock.now += 100;
    referee.Tick();
    EXPECT_EQ(referee.WaitingCount(), 1u);
    EXPECT_EQ(referee.Claim(RefereeAction::kPass, Req(0, 1, S(2, 2))).answer,
              RefereeAnswer::kAccepted);
    // The pass lets the held kong go on without a new request from chair 1, and its replacement
    // tile is drawn in the same step.
    events = referee.TakeEvents();
    const RefereeEvent* meld = Find(events, RefereeEventKind::kMeld);
    ASSERT_NE(meld, nullptr);
    EXPECT_EQ(meld->kongKind, kKongAdded);
    EXPECT_NE(Find(events, RefereeEventKind::kReplacement), nullptr);
    EXPECT_EQ(raw->PayAllChair(), -1);
}

TEST(Referee, OverdueTurnDiscardsTheFirstTile) {
    auto t = std::make_unique<TestTable>();
    TestTable* raw = t.get();
    t->DealHands({{}, {}, {H(5), H(6)}, {}}, 2);
    TableReferee referee(std::move(t));
    // The limit itself is not yet overdue: nothing happens at exactly 22000 ms, and one
    // millisecond more makes the referee discard for the chair.
    raw->clock.now += 22000;
    referee.Tick();
    EXPECT_TRUE(referee.TakeEvents().empty());
    raw->clock.now += 1;
    referee.Tick();
    const auto events = referee.TakeEvents();
    const RefereeEvent* discarded = Find(events, RefereeEventKind::kDiscarded);
    ASSERT_NE(discarded, nullptr);
    EXPECT_EQ(discarded->chair, 2);
    EXPECT_EQ(discarded->tile, H(5));
}

}  // namespace
