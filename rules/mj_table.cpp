/*
 * Runs the shared mahjong rules of a table: it lays out and deals the wall, moves the hand through
 * draw, discard and claim phases, checks and applies claims, and finds winners. A discard fills
 * claimOffer_ with what each chair may do; the IsValid and WaitFor checks then guard the On
 * methods, which change card statuses, meld lists and hand counts together. Wins go through
 * ValidateHu and then OnHu, which evaluates the candidate chairs with CalcHu and stores the
 * outcome in winValue_, huDetails_ and winner_. SetEndType, Settle and the banker methods read
 * that stored outcome, so they belong after OnHu. Many steps are virtual, so a derived table can
 * replace single rules while the order of the steps stays here.
 */
#include "rules/mj_table.h"

#include <algorithm>
#include <cstring>

#include "base/log.h"
#include "rules/claims.h"
#include "rules/game_table.h"
#include "rules/record_io.h"
#include "rules/table_record_writers.h"
#include "rules/wait_forms.h"

using namespace table_layout;

namespace {

// Melds of three pass -1 as the fourth tile, and MeldTiles relies on that to skip the empty slot
// when it gathers tiles.
MJ_MELD MakeMeld(int32_t t0, int32_t t1, int32_t t2, int32_t t3, int32_t from) {
    MJ_MELD m{};
    m.nTile[0] = t0;
    m.nTile[1] = t1;
    m.nTile[2] = t2;
    m.nTile[3] = t3;
    m.nFromChair = from;
    return m;
}

// These four unit types stand for a hand read as one special form rather than as sets and a pair,
// so suit counts over units do not apply to them and HuJokersHome needs a separate path.
bool IsSpecialUnit(int32_t type) {
    return type == HU_UNIT_NOT_CONNECTED || type == HU_UNIT_SEVEN_HONOURS ||
           type == HU_UNIT_ALL_HONOURS || type == HU_UNIT_ALL_258;
}

bool HasSpecialUnit(const HU_DETAILS* record) {
    const int32_t n = std::clamp(record->nUnits, 0, HU_MAX_UNITS);
    for (int32_t u = 0; u < n; ++u) {
        if (IsSpecialUnit(record->unit[u].nType))
            return true;
    }
    return false;
}

// Translates the caller's win mode into the flag the rule functions take. The numbers are shared
// by CanHuOnTile, CanHuForm and CalcHu: 1 is a win on a discard, 2 self-drawn, 4 robbing a kong.
// An unknown mode gives no flag instead of failing.
uint32_t ModeBit(int32_t mode) {
    switch (mode) {
        case 1:
            return MJ_HU_ON_DISCARD;
        case 2:
            return MJ_HU_SELF_DRAWN;
        case 4:
            return MJ_HU_ROB_KONG;
        default:
            return 0;
    }
}

}  // namespace

CMJTable::CMJTable(int32_t tableNumber, int32_t roomValue, int32_t levelUnit, int32_t chairCount,
                   uint32_t ruleWord, int32_t extraWord, int32_t requestLimit, int32_t cardCount,
                   int32_t copiesPerKind, int32_t cardWordC, int32_t reserveCount,
                   int32_t kindCount, int32_t suitUnit, int32_t secondKindCount,
                   const int32_t* cardTableWords, int32_t discardSeconds, int32_t cardWordA,
                   int32_t cardWordB, int32_t topBid, int32_t bottomBid, int32_t defaultStake,
                   int32_t claimSeconds, int32_t extraParam, uint32_t huFormMask,
                   uint32_t huFormMask2, MJ_SuitFn suit, MJ_SuitFn face, MJ_KindFn isFlower,
                   MJ_KindFn isHonour, MJ_KindFn isJoker, MJ_SubstituteFn substitute)
    : CCardTable(tableNumber, roomValue, levelUnit, chairCount, ruleWord, extraWord, requestLimit,
                 cardCount, copiesPerKind, cardWordC, reserveCount, kindCount, suitUnit,
                 secondKindCount, cardTableWords, discardSeconds, cardWordA, cardWordB, topBid,
                 bottomBid, defaultStake),
      claimSeconds_(claimSeconds),
      extraParam_(extraParam),
      huFormMask_(huFormMask),
      huFormMask2_(huFormMask2) {
    // Every per-chair list of a mahjong table has four slots.
    if (chairCount_ > kMjChairs) {
        // The clamp comes before Reset and before any claim loop, because loops up to chairCount_
        // index arrays of kMjChairs entries. A request for 6 chairs is logged and continues with
        // 4.
        LogPrintf("table %d: a mahjong table seats at most 4, not %d", tableNumber, chairCount_);
        chairCount_ = kMjChairs;
    }
    // The call is qualified because virtual dispatch does not reach a derived class during
    // construction. A derived table has to clear its own members itself.
    CMJTable::Reset(1);
    MJ_TILE_CALLBACKS callbacks{};
    callbacks.isFlower = isFlower;
    callbacks.isHonour = isHonour;
    callbacks.isJoker = isJoker;
    callbacks.substitute = substitute;
    callbacks.suit = suit;
    callbacks.face = face;
    // The callbacks are set without naming a table, and the destructor does not take them back.
    // The table constructed last therefore decides how tiles are read through MJ_GetTileCallbacks.
    MJ_SetTileCallbacks(callbacks);
}

CMJTable::~CMJTable() {
    CMJTable::Reset(1);
}

// Clears the state of one hand. With full non-zero it also forgets what lasts from hand to hand at
// this level: the banker's run, which restarts at 1, and chairFlagged_. Pass zero between hands to
// keep both.
void CMJTable::Reset(int32_t full) {
    CCardTable::Reset(full);
    if (full) {
        chairFlagged_ = 0;
        bankerRun_ = 1;
    }
    joker2_ = -1;
    headDrawn_ = tailDrawn_ = drawPos_ = 0;
    std::fill(std::begin(claimOffer_), std::end(claimOffer_), 0);
    robTile_ = robChair_ = robFrom_ = -1;
    std::fill(std::begin(jokersDiscarded_), std::end(jokersDiscarded_), 0);
    jokerLockChair_ = -1;
    jokerLockCount_ = 0;
    kongDraw_ = 0;
    robTime_ = 0;
    for (int32_t i = 0; i < kMjChairs; ++i) {
        pungs_[i].clear();
        chows_[i].clear();
        exposedKongs_[i].clear();
        concealedKongs_[i].clear();
        addedKongs_[i].clear();
        discards_[i].clear();
        flowers_[i].clear();
    }
    memset(pungFrom_, 0, sizeof(pungFrom_));
    memset(chowFrom_, 0, sizeof(chowFrom_));
    memset(kongFrom_, 0, sizeof(kongFrom_));
    std::fill(std::begin(draws_), std::end(draws_), 0);
    std::fill(std::begin(winValue_), std::end(winValue_), 0);
    memset(huDetails_, 0, sizeof(huDetails_));
    givingChair_ = winner_ = winTile_ = -1;
    winnerCount_ = 0;
    lastDiscarder_ = -1;
    // Only the three after-meld bits are dropped here; the other status bits are left as
    // CCardTable::Reset set them.
    status_ &= ~(kStatusAfterChow | kStatusAfterPung | kStatusAfterKong);
}

// Old cards and hand counts go first, so that BuildCards starts from an empty wall and no tile of
// the previous hand stays counted for a chair.
void CMJTable::LayOutWall(const std::vector<int32_t>& ids) {
    cards_.clear();
    memset(counts_, 0, sizeof(counts_));
    BuildCards(ids);
}

// The pointer leads into cards_, so it must not be kept across LayOutWall, which empties that
// vector. An id that is not in the wall gives null, and the request checks test for it.
CARD_RECORD* CMJTable::Card(int32_t id) {
    const int32_t p = FindCard(id);
    return p < 0 ? nullptr : &cards_[static_cast<size_t>(p)];
}

// chairFlagged_ is refreshed only when the base check answers 1; any other result leaves the
// earlier value standing.
int32_t CMJTable::CheckStart(int32_t* chair, const STAKE_PARAMS& params) {
    const int32_t result = CCardTable::CheckStart(chair, params);
    if (result == 1)
        chairFlagged_ = AnyHasBits(chairWordP_, chairCount_, 0x1);
    return result;
}

int32_t CMJTable::GetStartRecordSize() {
    return kMjStartSize;
}
int32_t CMJTable::GetHandResultSize() {
    return kMjResultSize;
}

// The banker stays only by winning: bit 0x2 of endType_, a hand without a winner, or a banker
// whose winValue_ is not positive all give 0. With several winners it is enough that the banker is
// one of them.
int32_t CMJTable::BankerStays(const uint8_t*, int32_t, int32_t) {
    if (endType_ & 0x2)
        return 0;
    if (winner_ < 0 || !MjChair(banker_))
        return 0;
    return winValue_[banker_] > 0 ? 1 : 0;
}

// Turns the settled units of the result record into score and silver. The product is formed in 64
// bits and clamped, so large stakes stop at the int32 limits instead of wrapping: -24 units at a
// base of 100 give -2400. With a silver base of 0 the silver array is not written, so the caller
// must have set it beforehand.
int32_t CMJTable::ComputeDeltas(uint8_t* result, int32_t, int32_t* scoreDeltas,
                                int32_t* silverDeltas) {
    if (!result)
        return 0;
    for (int32_t i = 0; i < chairCount_; ++i) {
        const int64_t units = table_record::Get32(result + kResSettleUnits + 4 * i);
        scoreDeltas[i] =
            static_cast<int32_t>(std::clamp<int64_t>(units * baseScore_, INT32_MIN, INT32_MAX));
        if (baseSilver_ != 0) {
            silverDeltas[i] = static_cast<int32_t>(
                std::clamp<int64_t>(units * baseSilver_, INT32_MIN, INT32_MAX));
        }
    }
    return 1;
}

// Counts back two tiles for each pip from the wall start. The double modulo keeps the position in
// range when that goes below zero: start 10 and dice 3 and 4 give 10 - 14 = -4, which becomes 132
// in a wall of 136. Without rule bit 0x1 there is no indicator and the answer is -1.
int32_t CMJTable::GetIndicatorPos() {
    if (!(ruleWord_ & 0x1))
        return -1;
    const int32_t s = dice_[0] + dice_[1];
    const int32_t t = cardCount_;
    return ((wallStart_ - 2 * s) % t + t) % t;
}

// Needs indicatorPos_ set and the wall laid out. With rule bit 0x2 the joker is the face after the
// indicator, otherwise the indicator's own tile; an indicator with id 35 gives 0 in the first case
// and 35 in the second.
int32_t CMJTable::GetJokerTile() {
    if (!(ruleWord_ & 0x1) || indicatorPos_ < 0)
        return -1;
    const int32_t id = CardAt(indicatorPos_);
    if ((ruleWord_ & 0x2) && id >= 0)
        return GetNextFace(id);
    return id;
}

// ---- Deal and wall ----

int32_t CMJTable::SetDealPositions() {
    // The one extra tile is the first drawer's, matching DealTiles. Four chairs with 13 tiles give
    // 53 drawn, so with the wall start at 100 the next draw is at (53 + 100) % 136 = 17.
    headDrawn_ = GetHandSize() * chairCount_ + 1;
    drawPos_ = (headDrawn_ + wallStart_) % cardCount_;
    return 1;
}

// The second pair of dice is rolled only under rule bit 0x10000000 and is zeroed otherwise, so
// values from an earlier hand cannot linger.
void CMJTable::RollDice() {
    Random().Dice(&dice_[0], &dice_[1], 0);
    if (ruleWord_ & 0x10000000) {
        Random().Dice(&dice_[2], &dice_[3], 1);
    } else {
        dice_[2] = dice_[3] = 0;
    }
}

// The first hand picks a banker at random; later hands use the one already stored.
int32_t CMJTable::GetBanker() {
    return handNumber_ == 1 ? Random().Below(chairCount_) : banker_;
}

// The run must be updated while banker_ still holds the old banker, because UpdateBankerRun
// compares the two. The new banker is only returned here; storing it is up to the caller.
int32_t CMJTable::AdvanceBanker(uint8_t* result, int32_t) {
    UpdateBankerRun(result);
    return result ? table_record::Get32(result + kResNextBanker) : banker_;
}

void CMJTable::OnHandStarted() {
    SetStatusBits(kStatusRunning | kStatusOwnTurn);
}

// The pay-all rule applies only to a hand with a winner, under rule bit 0x80000 and without bit
// 0x2 in endType_. FindPayAllChair then rewrites units in place, so they must already hold the
// ordinary settlement.
int32_t CMJTable::Settle(uint8_t* result, int32_t, int32_t, int32_t* units) {
    if (!(endType_ & 0x2) && winner_ >= 0 && (ruleWord_ & 0x80000)) {
        FindPayAllChair(result, units);
    }
    return 0;
}

int32_t CMJTable::NegateUnits(int32_t) {
    return -8;
}

// Builds a discard of the first card FirstCardOf finds for the chair on turn. The tile list is
// filled with -1 first, so that only slot 0 names a tile.
int32_t CMJTable::MakeDefaultDiscard(MJ_ACTION* action) {
    if (!action)
        return 0;
    FillMinusOne(action->nTiles, 64);
    action->nCount = 1;
    action->nAction = 1;
    action->nTiles[0] = FirstCardOf(turnChair_);
    return 1;
}

// Picks a side of the wall from the dice, counted from the banker, then moves two tiles in for
// each pip. For 136 tiles, 4 chairs, banker 2 and a dice sum of 7, this is 34 * (2 + 4 - 3) + 14 =
// 116. Banker 3 with a sum of 8 gives 34 * 7 + 16 = 254, which wraps to 118.
int32_t CMJTable::GetWallBreak() {
    const int32_t s = dice_[0] + dice_[1];
    const int32_t t = cardCount_;
    const int32_t n = chairCount_;
    const int64_t v = static_cast<int64_t>(t / n) * (banker_ + n - s % n) + 2 * s;
    return static_cast<int32_t>((v % t + t) % t);
}

int32_t CMJTable::GetBankerChair() {
    return banker_;
}
int32_t CMJTable::GetHandSize() {
    return (ruleWord_ & 0x10) ? 16 : 13;
}

// Deals from wallStart_ in blocks of four, beginning with firstDrawer_. For 13-tile hands, three
// passes give 12; the first drawer then takes two for 14 and the others one for 13. For 16-tile
// hands, four passes give 16 and the first drawer gets one more. SetDealPositions counts on
// exactly these totals.
void CMJTable::DealTiles() {
    int32_t p = wallStart_;
    const int32_t t = cardCount_;
    auto give = [&](int32_t chair, int32_t n) {
        for (int32_t k = 0; k < n; ++k)
            GiveCard(p++ % t, chair);
    };
    const int32_t passes = GetHandSize() == 16 ? 4 : 3;
    for (int32_t pass = 0; pass < passes; ++pass) {
        int32_t chair = firstDrawer_;
        for (int32_t i = 0; i < chairCount_; ++i) {
            give(chair, 4);
            chair = NextChair(chair);
        }
    }
    if (GetHandSize() == 16) {
        give(firstDrawer_, 1);
        return;
    }
    give(firstDrawer_, 2);
    int32_t chair = NextChair(firstDrawer_);
    for (int32_t i = 1; i < chairCount_; ++i) {
        give(chair, 1);
        chair = NextChair(chair);
    }
}

// A discard needs a running, undecided hand, the chair's own turn and the tile in its hand.
// MjChair guards the four-slot lists here, while ValidIndex guards against the chairs of this
// table.
bool CMJTable::DiscardAllowed(int32_t chair, int32_t tile) {
    return MjChair(chair) && ValidIndex(chair) && chair == turnChair_ &&
           (status_ & kStatusRunning) && (status_ & kStatusOwnTurn) &&
           !(status_ & kStatusDecided) && IsInHandOf(chair, tile);
}

void CMJTable::BookDiscard(int32_t chair, int32_t tile) {
    // Discarding ends both the bonus of a kong replacement and any open chance to rob a kong, so
    // neither can affect a win on this tile.
    kongDraw_ = 0;
    ResetRobGang();
    int32_t ids[64];
    FillMinusOne(ids, 64);
    ids[0] = tile;
    RemoveCards(chair, ids);
    discards_[chair].push_back(tile);
    // PeerRequestSound accepts a claim only when lastDiscarder_ names the claimed chair and the
    // tile is last in its list, so both have to be written here before claims are looked at.
    lastDiscarder_ = chair;
    if (IsJokerTile(tile)) {
        OnJokerDiscarded(chair);
    } else {
        OnPlainDiscarded(chair);
    }
}

// Books the tile first and works out the offers afterwards, since the offers must reflect the
// table after the discard. Returns 0 with nothing changed when the discard is not allowed.
int32_t CMJTable::Discard(int32_t chair, int32_t tile) {
    if (!DiscardAllowed(chair, tile))
        return 0;
    BookDiscard(chair, tile);
    HU_DETAILS scratch{};
    for (int32_t i = 0; i < chairCount_; ++i) {
        // The next chair in turn gets mask 15 and the others 11; the masks differ only in bit 4,
        // as a chow is open to the next chair alone. The loop overwrites every chair's old offer,
        // so no separate clearing is needed.
        claimOffer_[i] = GetClaimOptions(i, tile, &scratch, i == NextChair(chair) ? 15 : 11);
    }
    // This needs a second pass because MayClaimNow looks at the offers of all chairs. Adding the
    // pass bit does not disturb the remaining checks: it goes only to a chair whose offer was
    // already non-zero.
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (MayClaimNow(i, chair))
            claimOffer_[i] |= kOfferPass;
    }
    return 1;
}

int32_t CMJTable::IsJokerTile(int32_t id) {
    return MJ_IsJokerTile(id, jokerTile_, joker2_, ruleWord_);
}
int32_t CMJTable::GetTileSuit(int32_t id) {
    return MJ_GetTileCallbacks().suit(id, ruleWord_);
}
int32_t CMJTable::GetTileFace(int32_t id) {
    return MJ_GetTileCallbacks().face(id, ruleWord_);
}

// Ends the own turn and opens the window for claims. The after-meld bits are dropped too, so that
// a later self-drawn win is not refused by CanZimoNow for a meld made before this discard.
void CMJTable::OpenClaimPhase() {
    SetStatus(
        (status_ & ~(kStatusAfterChow | kStatusAfterPung | kStatusAfterKong | kStatusOwnTurn)) |
        kStatusClaimPhase);
}

void CMJTable::NextTurn() {
    SetTurnChair(NextChair(turnChair_ < 0 ? 0 : turnChair_));
}

// The limit is the discard time plus two seconds of grace, and it must be exceeded, not just
// reached: 20 seconds means more than 22000 ticks.
int32_t CMJTable::IsDiscardTimedOut() {
    return static_cast<int64_t>(Since(turnStartTick_)) >
                   static_cast<int64_t>(discardSeconds_) * 1000 + 2000
               ? 1
               : 0;
}

// Gives nothing once the hand is decided. The caller's buffer must hold kCardKinds entries.
int32_t CMJTable::CopyHandCounts(int32_t chair, int32_t* out) {
    if ((status_ & kStatusDecided) || !ValidIndex(chair) || !out)
        return 0;
    std::copy(counts_[chair], counts_[chair] + kCardKinds, out);
    return 1;
}

int32_t CMJTable::GetNextBanker(const uint8_t*) {
    if (endType_ & 0x2)
        return banker_;
    if (winner_ < 0)
        return 0;
    if (MjChair(banker_) && winValue_[banker_] > 0)
        return banker_;
    return NextChair(banker_);
}

// The run counts consecutive hands of one banker. If the next banker is the present one, a run of
// 2 becomes 3; any change restarts it at 1. Without a result record the banker counts as
// unchanged.
int32_t CMJTable::UpdateBankerRun(const uint8_t* result) {
    const int32_t next = result ? table_record::Get32(result + kResNextBanker) : banker_;
    bankerRun_ = (next == banker_) ? bankerRun_ + 1 : 1;
    return bankerRun_;
}

// Within a run of faces the next face is the next id; the listed ids are the ends of runs and wrap
// to the start. Wrapping goes to the first block, not to the same copy: 124 gives 125, but 125
// gives 108. The result therefore names a face and should not be used as a particular card.
int32_t CMJTable::GetNextFace(int32_t id) {
    switch (id) {
        case 35:
            return 0;
        case 71:
            return 36;
        case 107:
            return 72;
        case 111:
        case 118:
        case 125:
        case 132:
            return 108;
        case 114:
        case 121:
        case 128:
        case 135:
            return 112;
        default:
            return id + 1;
    }
}

int32_t CMJTable::TotalJokers(const int32_t* counts) {
    int32_t second = 0;
    const int32_t first = MJ_CountJokers(counts, jokerTile_, joker2_, ruleWord_, &second);
    return first + second;
}

int32_t CMJTable::CountHandJokers(int32_t chair) {
    return ValidIndex(chair) ? TotalJokers(counts_[chair]) : 0;
}

int32_t CMJTable::IsFlowerTile(int32_t id) {
    return MJ_IsFlowerTile(id, jokerTile_, joker2_, ruleWord_) ? 1 : 0;
}

// ---- Phases and turns ----

void CMJTable::DrawPhase() {
    SetStatus(
        (status_ & ~(kStatusAfterChow | kStatusAfterPung | kStatusAfterKong | kStatusClaimPhase)) |
        kStatusOwnTurn);
}

void CMJTable::KeepTurn() {
    SetTurnChair(turnChair_);
}

// The after-pung bit records that the chair got the turn by claiming, not by drawing. CanZimoNow
// reads it, and the chow bit set in ChiPhase, to refuse a self-drawn win at that moment.
void CMJTable::PengPhase() {
    SetStatus((status_ & ~kStatusClaimPhase) | kStatusAfterPung | kStatusOwnTurn);
}

void CMJTable::SetTurn(int32_t chair) {
    SetTurnChair(chair);
}

void CMJTable::ChiPhase() {
    SetStatus((status_ & ~kStatusClaimPhase) | kStatusAfterChow | kStatusOwnTurn);
}

// A kong that can be robbed opens the claim phase; otherwise the same chair goes on with its own
// turn. IsKongRobbable answers 0 at this level, so the second branch is taken unless a derived
// table overrides it. KongTurn asks the same question and must get the same answer, or phase and
// turn chair would disagree.
void CMJTable::KongPhase(int32_t chair) {
    int32_t s = status_ & ~(kStatusAfterChow | kStatusAfterPung);
    if (IsKongRobbable(chair)) {
        s = (s & ~kStatusOwnTurn) | kStatusClaimPhase;
    } else {
        s = (s & ~kStatusClaimPhase) | kStatusAfterKong | kStatusOwnTurn;
    }
    SetStatus(s);
}

void CMJTable::KongTurn(int32_t chair) {
    if (IsKongRobbable(chair)) {
        SetTurnChair(NextChair(chair));
    } else {
        SetTurn(chair);
    }
}

int32_t CMJTable::IsKongRobbable(int32_t) {
    return 0;
}

// A claim times out two seconds after its limit. It is the last of three thresholds: with 10
// seconds, the kong waits stop at 9000, IsClaimWindowOver answers 1 from 9500, and this check only
// above 12000. The clocks also differ: this one runs from the start of the turn.
int32_t CMJTable::IsClaimTimedOut(int32_t* elapsed) {
    const uint32_t e = Since(turnStartTick_);
    if (elapsed)
        *elapsed = static_cast<int32_t>(e);
    return static_cast<int64_t>(e) > static_cast<int64_t>(claimSeconds_) * 1000 + 2000 ? 1 : 0;
}

// Tells whether the chair may go ahead without waiting for claims. Half a second before the limit
// it may in any case; earlier, only if no chair other than itself and the one before it still has
// an offer. A decided hand always gives 0.
int32_t CMJTable::IsClaimWindowOver(int32_t chair) {
    if (status_ & kStatusDecided)
        return 0;
    if (static_cast<int64_t>(Since(lastRemovalTick_)) >=
        static_cast<int64_t>(claimSeconds_) * 1000 - 500) {
        return 1;
    }
    const int32_t before = PrevChair(chair);
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (i != chair && i != before && claimOffer_[i] != 0)
            return 0;
    }
    return 1;
}

// Draws from the head of the wall and returns the position of the tile, not its id, or -1 when
// nothing could be drawn. GetReplacementTile returns an id instead, so the two results cannot be
// swapped. The kong bonus, rob state and old offers are cleared even when the wall turns out to be
// empty.
int32_t CMJTable::DrawTile(int32_t chair) {
    if (!MjChair(chair) || !ValidIndex(chair))
        return -1;
    kongDraw_ = 0;
    ResetRobGang();
    ClearClaimOffers();
    if (IsWallEmpty())
        return -1;
    // At the indicator only the draw is counted: the card is not given and drawPos_ does not move.
    // SkipDrawPos is the step that marks that tile as used and moves past it.
    if (drawPos_ == indicatorPos_) {
        ++draws_[chair];
        return indicatorPos_;
    }
    // A tile that is no longer in the wall is stepped over once. If the next one is gone too, the
    // draw fails with -1.
    if (StatusOf(CardAt(drawPos_)) != 0)
        drawPos_ = (drawPos_ + 1) % cardCount_;
    const int32_t id = CardAt(drawPos_);
    if (id < 0 || cards_[static_cast<size_t>(drawPos_)].nStatus != 0)
        return -1;
    GiveCard(drawPos_, chair);
    ++headDrawn_;
    const int32_t position = drawPos_;
    drawPos_ = (drawPos_ + 1) % cardCount_;
    ++draws_[chair];
    return position;
}

void CMJTable::SkipDrawPos() {
    if (ValidPosition(drawPos_))
        cards_[static_cast<size_t>(drawPos_)].nStatus = -1;
    ++headDrawn_;
    drawPos_ = (drawPos_ + 1) % cardCount_;
}

// A chair may act at once only if nobody else, apart from the discarder, still has an offer. An
// offer that contains a chow also requires the chair to sit right after the discarder. Example:
// after a discard by chair 0, with offers at chairs 1 and 3, neither may act until the other has
// passed.
int32_t CMJTable::MayClaimNow(int32_t chair, int32_t from) {
    if (!ValidIndex(chair) || !ValidIndex(from) || chair == from || claimOffer_[chair] == 0) {
        return 0;
    }
    if ((claimOffer_[chair] & MJ_CHI) && chair != NextChair(from))
        return 0;
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (i != chair && i != from && claimOffer_[i] != 0)
            return 0;
    }
    return 1;
}

int32_t CMJTable::IsHandOpen() {
    return ((status_ & kStatusRunning) && !(status_ & kStatusDecided)) ? 1 : 0;
}

// ---- Request checks ----

bool CMJTable::PeerRequestSound(const CLAIM_REQUEST& r, int32_t handTiles, bool fromDiscard,
                                bool handHeld) {
    if (!ValidIndex(r.nChair) || !ValidIndex(r.nFrom))
        return false;
    for (int32_t i = 0; i < handTiles; ++i) {
        const int32_t h = r.nHand[i];
        if (h < 0 || h == r.nTile)
            return false;
        for (int32_t k = 0; k < i; ++k) {
            if (r.nHand[k] == h)
                return false;
        }
        if (handHeld && !IsInHandOf(r.nChair, h))
            return false;
    }
    if (fromDiscard) {
        const std::vector<int32_t>& list = discards_[r.nFrom];
        if (list.empty() || list.back() != r.nTile || lastDiscarder_ != r.nFrom)
            return false;
    }
    return true;
}

// Checks a kong that is about to be announced, before OnKongAnnounced opens the chance to rob it.
// The status of the card separates the two cases: -1 for a tile lying as a discard, 1 for a tile
// still in the hand. The second case covers only a tile added to an existing pung.
int32_t CMJTable::IsValidKongRequest(const CLAIM_REQUEST& r) {
    if (!IsHandOpen() || !ValidIndex(r.nChair) || !ValidIndex(r.nFrom))
        return 0;
    if (r.nKind == kKongOnDiscard) {
        if (!(status_ & kStatusClaimPhase) || !PeerRequestSound(r, 3, true, true))
            return 0;
        const CARD_RECORD* card = Card(r.nTile);
        return (card && card->nOwner == r.nFrom && card->nStatus == -1) ? 1 : 0;
    }
    if (r.nKind == kKongFromHand) {
        if (!(status_ & kStatusOwnTurn) || !PeerRequestSound(r, 3, false, false))
            return 0;
        if (!FindPung(r.nChair, r.nHand, 3))
            return 0;
        const CARD_RECORD* card = Card(r.nTile);
        return (card && card->nOwner == r.nFrom && card->nStatus == 1) ? 1 : 0;
    }
    return 0;  // no other kind of kong
}

// Works from the cheap checks to the exact ones. PeerRequestSound has to come first, because it
// validates the chair numbers the later lines use. CanPengIndex looks only at counts; MJ_PengTiles
// then tests the two tiles actually named.
int32_t CMJTable::IsValidPeng(const CLAIM_REQUEST& r) {
    if (!IsHandOpen() || !(status_ & kStatusClaimPhase))
        return 0;
    if (!PeerRequestSound(r, 2, true, true) || r.nChair == r.nFrom)
        return 0;
    const CARD_RECORD* card = Card(r.nTile);
    if (!card || card->nOwner != r.nFrom || card->nStatus != -1)
        return 0;
    if (JokerLockActive() || !CanPengIndex(r.nChair, r.nTile))
        return 0;
    int32_t out[2];
    return MJ_PengTiles(r.nHand, 2, r.nTile, jokerTile_, joker2_, ruleWord_, out) == MJ_PENG ? 1
                                                                                             : 0;
}

// The claiming chair must be both the one after the discarder and the present turn chair, so the
// turn has to have moved on to it before a chow can be accepted. The last test uses a bit mask
// rather than equality, since the result may carry more than the chow bit.
int32_t CMJTable::IsValidChi(const CLAIM_REQUEST& r) {
    if (!IsHandOpen() || !(status_ & kStatusClaimPhase))
        return 0;
    if (!PeerRequestSound(r, 2, true, true) || r.nChair == r.nFrom)
        return 0;
    if (r.nChair != turnChair_ || r.nChair != NextChair(r.nFrom))
        return 0;
    const CARD_RECORD* card = Card(r.nTile);
    if (!card || card->nOwner != r.nFrom || card->nStatus != -1)
        return 0;
    if (JokerLockActive() || !CanChiIndex(r.nChair, r.nTile))
        return 0;
    int32_t out[2];
    return (MJ_ChiTiles(r.nHand, 2, r.nTile, jokerTile_, joker2_, ruleWord_, out) & MJ_CHI) ? 1 : 0;
}

// The mode numbers given to CanGang are its own and differ from the win modes: 1 is a kong on a
// discard, 2 an added kong, 4 a concealed one.
int32_t CMJTable::IsValidMnGang(const CLAIM_REQUEST& r) {
    if (!IsHandOpen() || !(status_ & kStatusClaimPhase) || r.nKind != kKongOnDiscard)
        return 0;
    if (!PeerRequestSound(r, 3, true, true) || r.nChair == r.nFrom)
        return 0;
    const CARD_RECORD* card = Card(r.nTile);
    if (!card || card->nOwner != r.nFrom || card->nStatus != -1)
        return 0;
    if (JokerLockActive() || !CanGang(r.nChair, r.nTile, 1))
        return 0;
    int32_t out[3];
    return MJ_MnGangTiles(r.nHand, 3, r.nTile, jokerTile_, joker2_, ruleWord_, out) == MJ_GANG ? 1
                                                                                               : 0;
}

// All four tiles come from the hand, so nChair and nFrom must be the same and the fourth tile is
// checked for ownership separately. The four go to the rule function together, with -1 in place of
// an outside tile. The joker lock is not consulted, as no discard is claimed.
int32_t CMJTable::IsValidAnGang(const CLAIM_REQUEST& r) {
    if (!IsHandOpen() || !(status_ & kStatusOwnTurn) || r.nKind != kKongFromHand)
        return 0;
    if (r.nChair != turnChair_ || r.nChair != r.nFrom)
        return 0;
    if (!PeerRequestSound(r, 3, false, true) || !IsInHandOf(r.nChair, r.nTile))
        return 0;
    if (!CanGang(r.nChair, r.nTile, 4))
        return 0;
    const int32_t four[4] = {r.nHand[0], r.nHand[1], r.nHand[2], r.nTile};
    int32_t out[4];
    return MJ_AnGangTiles(four, 4, -1, jokerTile_, joker2_, ruleWord_, out) == MJ_GANG ? 1 : 0;
}

int32_t CMJTable::IsValidPnGang(const CLAIM_REQUEST& r) {
    if (!IsHandOpen() || !(status_ & kStatusOwnTurn) || r.nKind != kKongFromHand)
        return 0;
    if (r.nChair != turnChair_ || r.nChair != r.nFrom)
        return 0;
    if (!PeerRequestSound(r, 3, false, false) || !FindPung(r.nChair, r.nHand, 3))
        return 0;
    if (!IsInHandOf(r.nChair, r.nTile))
        return 0;
    // The added tile must be of its pung's kind, not merely of some pung's.
    if (!IsSameTile(r.nTile, r.nHand[0]))
        return 0;
    return CanGang(r.nChair, r.nTile, 2) ? 1 : 0;
}

int32_t CMJTable::IsValidHua(const CLAIM_REQUEST& r) {
    if (!IsHandOpen() || !(status_ & kStatusOwnTurn) || !ValidIndex(r.nChair))
        return 0;
    if (r.nChair != turnChair_ || !IsInHandOf(r.nChair, r.FlowerTile()))
        return 0;
    return CanHua(r.nChair, r.FlowerTile()) ? 1 : 0;
}

// ---- Waits ----

int32_t CMJTable::WaitForPeng(const CLAIM_REQUEST& r) {
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (i != r.nChair && i != r.nFrom && (claimOffer_[i] & MJ_HU))
            return 1;
    }
    return 0;
}

int32_t CMJTable::WaitForChi(const CLAIM_REQUEST& r) {
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (i != r.nChair && i != r.nFrom && (claimOffer_[i] & (MJ_PENG | MJ_GANG | MJ_HU))) {
            return 1;
        }
    }
    return 0;
}

// Asks the win test itself instead of claimOffer_, because robbing a kong uses mode 4 while the
// offers were computed with mode 1. The waiting stops one second before the claim limit, whatever
// the others could still win.
int32_t CMJTable::WaitForMnGang(const CLAIM_REQUEST& r) {
    const int64_t w = static_cast<int64_t>(claimSeconds_) * 1000 - 1000;
    if (static_cast<int64_t>(Since(lastRemovalTick_)) >= w)
        return 0;
    HU_DETAILS scratch{};
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (i == r.nChair || i == r.nFrom)
            continue;
        if (CanHuOnTile(i, r.nTile, &scratch, 4) == MJ_HU)
            return 1;
    }
    return 0;
}

// Same wait as for a kong on a discard, but timed from robTime_, the moment OnKongAnnounced ran,
// since an added kong does not follow a discard.
int32_t CMJTable::WaitForPnGang(const CLAIM_REQUEST& r) {
    const int64_t w = static_cast<int64_t>(claimSeconds_) * 1000 - 1000;
    if (static_cast<int64_t>(Since(robTime_)) >= w)
        return 0;
    HU_DETAILS scratch{};
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (i == r.nChair || i == r.nFrom)
            continue;
        if (CanHuOnTile(i, r.nTile, &scratch, 4) == MJ_HU)
            return 1;
    }
    return 0;
}

// ---- Win checks ----

int32_t CMJTable::CanHuOnDiscard(int32_t chair, int32_t from, int32_t tile) {
    if (!(status_ & kStatusClaimPhase) || chair == from)
        return 0;
    const CARD_RECORD* card = Card(tile);
    if (!card || card->nOwner != from || card->nStatus != -1)
        return 0;
    HU_DETAILS scratch{};
    return CanHuOnTile(chair, tile, &scratch, 1) == MJ_HU ? 1 : 0;
}

int32_t CMJTable::CanZimoNow(int32_t chair, int32_t from, int32_t tile) {
    if (chair != turnChair_ || !(status_ & kStatusOwnTurn))
        return 0;
    if (status_ & (kStatusAfterChow | kStatusAfterPung))
        return 0;  // not right after a meld
    if (!IsInHandOf(chair, tile) || chair != from)
        return 0;
    HU_DETAILS scratch{};
    return CanHuOnTile(chair, tile, &scratch, 2) == MJ_HU ? 1 : 0;
}

// Holds only between the announcement of the kong and its completion: the tile must match the one
// recorded by OnKongAnnounced and still be a discard. Rule bit 0x1000 switches this kind on, and
// the chair making the kong cannot rob itself.
int32_t CMJTable::CanRobDiscardKong(int32_t chair, int32_t from, int32_t tile) {
    if (!(ruleWord_ & 0x1000) || !(status_ & kStatusClaimPhase))
        return 0;
    const CARD_RECORD* card = Card(tile);
    if (!card || card->nOwner != from || card->nStatus != -1)
        return 0;
    if (!(status_ & kStatusRobDiscardKong) || tile != robTile_ || from != robFrom_ ||
        chair == robChair_) {
        return 0;
    }
    HU_DETAILS scratch{};
    return CanHuOnTile(chair, tile, &scratch, 4) == MJ_HU ? 1 : 0;
}

// Here the robbed tile is still in the hand of the kong maker, hence status 1 and the own turn.
// Rule bit 0x2000 switches it on, independently of the bit for kongs on discards.
int32_t CMJTable::CanRobAddedKong(int32_t chair, int32_t from, int32_t tile) {
    if (!(ruleWord_ & 0x2000) || !(status_ & kStatusOwnTurn))
        return 0;
    const CARD_RECORD* card = Card(tile);
    if (!card || card->nOwner != from || card->nStatus != 1)
        return 0;
    if (!(status_ & kStatusRobAddedKong) || tile != robTile_ || from != robFrom_ ||
        chair == robChair_) {
        return 0;
    }
    HU_DETAILS scratch{};
    return CanHuOnTile(chair, tile, &scratch, 4) == MJ_HU ? 1 : 0;
}

// Sends the request to the check for its kind of win; an unknown mode or rob kind is refused. It
// only answers whether the win is allowed; OnHu evaluates the hands and records the result.
int32_t CMJTable::ValidateHu(CLAIM_REQUEST* r) {
    if (!r || !IsHandOpen() || !ValidIndex(r->nChair) || !ValidIndex(r->nFrom))
        return 0;
    switch (r->WinMode()) {
        case kWinRobKong:
            if (r->RobKind() == 1)
                return CanRobDiscardKong(r->nChair, r->nFrom, r->nTile);
            if (r->RobKind() == 2)
                return CanRobAddedKong(r->nChair, r->nFrom, r->nTile);
            return 0;
        case kWinOnDiscard:
            if (!PeerRequestSound(*r, 0, true, false))
                return 0;
            return CanHuOnDiscard(r->nChair, r->nFrom, r->nTile);
        case kWinSelfDrawn:
            return CanZimoNow(r->nChair, r->nFrom, r->nTile);
        default:
            return 0;
    }
}

// Returns 1 when this pass removed the last open offer, so the caller knows nobody is left to wait
// for. If chairs 1 and 3 have offers, a pass by 1 gives 0 and the following pass by 3 gives 1.
int32_t CMJTable::OnPass(int32_t chair) {
    if (!ValidIndex(chair))
        return 0;
    claimOffer_[chair] = 0;
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (claimOffer_[i] != 0)
            return 0;
    }
    return 1;
}

// Opens the chance to rob before the kong is applied. For a kong on a discard the giver and the
// maker are different chairs; for one from the hand both are the maker. CheckMultiHu later reads
// robChair_ as the giver, so this must come before a robbing win.
void CMJTable::OnKongAnnounced(const CLAIM_REQUEST& r) {
    if (r.nKind == kKongOnDiscard) {
        SetStatusBits(kStatusRobDiscardKong);
        robTile_ = r.nTile;
        robFrom_ = r.nFrom;
        robChair_ = r.nChair;
    } else if (r.nKind == kKongFromHand) {
        SetStatusBits(kStatusRobAddedKong);
        robTile_ = r.nTile;
        robFrom_ = robChair_ = r.nChair;
    } else {
        return;
    }
    robTime_ = Now();
}

// ---- Applying claims ----

void CMJTable::TakeDiscard(int32_t from, int32_t chair, int32_t tile) {
    std::vector<int32_t>& list = discards_[from];
    const int32_t at = FindInList(list, tile);
    if (at >= 0)
        list.erase(list.begin() + at);
    SetCardOwner(tile, chair);
    lastDiscarder_ = -1;
}

// Applies a checked pung; it validates nothing itself, so IsValidPeng must have passed. Only the
// two tiles from the hand leave the counts, since the claimed tile was not among them. pungFrom_
// records who fed whom, which FindPayAllChair needs. The hook runs last and sees the finished
// phase and turn.
int32_t CMJTable::OnPeng(const CLAIM_REQUEST& r) {
    const int32_t chair = r.nChair;
    SetCardStatus(r.nHand[0], kCardPungOwn);
    SetCardStatus(r.nHand[1], kCardPungOwn);
    SetCardStatus(r.nTile, kCardPungClaimed);
    pungs_[chair].push_back(MakeMeld(r.nHand[0], r.nHand[1], r.nTile, -1, r.nFrom));
    kongDraw_ = 0;
    ResetRobGang();
    ClearClaimOffers();
    TakeDiscard(r.nFrom, chair, r.nTile);
    DecCountOfCard(chair, r.nHand[0]);
    DecCountOfCard(chair, r.nHand[1]);
    ++pungFrom_[r.nFrom][chair];
    PengPhase();
    SetTurn(chair);
    AfterPeng(r);
    return 1;
}

int32_t CMJTable::OnChi(const CLAIM_REQUEST& r) {
    const int32_t chair = r.nChair;
    SetCardStatus(r.nHand[0], kCardChowOwn);
    SetCardStatus(r.nHand[1], kCardChowOwn);
    SetCardStatus(r.nTile, kCardChowClaimed);
    chows_[chair].push_back(MakeMeld(r.nHand[0], r.nHand[1], r.nTile, -1, r.nFrom));
    kongDraw_ = 0;
    ResetRobGang();
    ClearClaimOffers();
    TakeDiscard(r.nFrom, chair, r.nTile);
    DecCountOfCard(chair, r.nHand[0]);
    DecCountOfCard(chair, r.nHand[1]);
    ++chowFrom_[r.nFrom][chair];
    ChiPhase();
    SetTurn(chair);
    AfterChi(r);
    return 1;
}

int32_t CMJTable::OnMnGang(const CLAIM_REQUEST& r) {
    const int32_t chair = r.nChair;
    for (int32_t i = 0; i < 3; ++i)
        SetCardStatus(r.nHand[i], kCardKongOwn);
    SetCardStatus(r.nTile, kCardKongClaimed);
    exposedKongs_[chair].push_back(MakeMeld(r.nHand[0], r.nHand[1], r.nHand[2], r.nTile, r.nFrom));
    // Counting the kong here is what later lets HuAfterKong recognise a win on the replacement
    // tile. GetReplacementTile leaves the counter alone, while an ordinary draw or a discard
    // clears it.
    ++kongDraw_;
    ResetRobGang();
    ClearClaimOffers();
    TakeDiscard(r.nFrom, chair, r.nTile);
    for (int32_t i = 0; i < 3; ++i)
        DecCountOfCard(chair, r.nHand[i]);
    ++kongFrom_[r.nFrom][chair];
    KongPhase(chair);
    KongTurn(chair);
    AfterMnGang(r);
    return 1;
}

// All four tiles leave the hand counts, unlike a kong on a discard, where three do. From 14 tiles
// this leaves 10, and the replacement makes 11. No feeding chair is recorded, and the maker is
// stored as the meld's source.
int32_t CMJTable::OnAnGang(const CLAIM_REQUEST& r) {
    const int32_t chair = r.nChair;
    for (int32_t i = 0; i < 3; ++i)
        SetCardStatus(r.nHand[i], kCardKongOwn);
    SetCardStatus(r.nTile, kCardKongOwn);
    concealedKongs_[chair].push_back(MakeMeld(r.nHand[0], r.nHand[1], r.nHand[2], r.nTile, chair));
    ++kongDraw_;
    ResetRobGang();
    for (int32_t i = 0; i < 3; ++i)
        DecCountOfCard(chair, r.nHand[i]);
    DecCountOfCard(chair, r.nTile);
    KongPhase(chair);
    KongTurn(chair);
    AfterAnGang(r);
    return 1;
}

int32_t CMJTable::OnPnGang(const CLAIM_REQUEST& r) {
    const int32_t chair = r.nChair;
    // The request alone provides a fallback; the stored pung is preferred because the tile order
    // may differ.
    MJ_MELD pung = MakeMeld(r.nHand[0], r.nHand[1], r.nHand[2], -1, chair);
    for (const MJ_MELD& m : pungs_[chair]) {
        if (SameValueSet(m.nTile, 3, r.nHand, 3)) {
            pung = m;
            break;
        }
    }
    // Each tile keeps the distinction between own and claimed when the pung becomes a kong, so the
    // origin of the claimed tile can still be told from its status. Only the added tile leaves the
    // hand counts; the pung's own tiles left them in OnPeng.
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t status = StatusOf(pung.nTile[i]);
        if (status == kCardPungOwn)
            SetCardStatus(pung.nTile[i], kCardKongOwn);
        if (status == kCardPungClaimed)
            SetCardStatus(pung.nTile[i], kCardKongClaimed);
    }
    SetCardStatus(r.nTile, kCardKongOwn);
    addedKongs_[chair].push_back(
        MakeMeld(pung.nTile[0], pung.nTile[1], pung.nTile[2], r.nTile, chair));
    ++kongDraw_;
    ResetRobGang();
    DecCountOfCard(chair, r.nTile);
    KongPhase(chair);
    KongTurn(chair);
    AfterPnGang(r);
    return 1;
}

// A flower is handled like a kong: it raises kongDraw_ and enters the after-kong phase, so a win
// on its replacement counts in HuAfterKong, which also includes flowers_ in its test.
int32_t CMJTable::OnHua(const CLAIM_REQUEST& r) {
    ++kongDraw_;
    const int32_t chair = r.nChair;
    const int32_t tile = r.FlowerTile();
    ResetRobGang();
    SetCardStatus(tile, kCardFlower);
    flowers_[chair].push_back(tile);
    DecCountOfCard(chair, tile);
    KongPhase(chair);
    KongTurn(chair);
    AfterHua(r);
    return 1;
}

// Takes a tile from the tail of the wall and returns its id, or -1 when none is available.
// MJ_GetWallTail works on tailDrawn_ directly, so its old value is kept and put back on failure;
// otherwise IsWallEmpty would count a tile nobody received. On success kongDraw_ stays as it was,
// which keeps the kong bonus alive.
int32_t CMJTable::GetReplacementTile(int32_t chair) {
    if (!MjChair(chair) || !ValidIndex(chair) || IsWallEmpty())
        return -1;
    const int32_t saved = tailDrawn_;
    int32_t skipped = 0;
    int32_t e = MJ_GetWallTail(wallStart_, indicatorPos_, cardCount_, &tailDrawn_, &skipped);
    if (StatusOf(CardAt(e)) != 0) {
        e = (e + 1) % cardCount_;
        if (!ValidPosition(e) || cards_[static_cast<size_t>(e)].nStatus != 0) {
            tailDrawn_ = saved;  // nothing taken
            return -1;
        }
    } else if (skipped && ValidPosition(indicatorPos_)) {
        cards_[static_cast<size_t>(indicatorPos_)].nStatus = -1;
        cards_[static_cast<size_t>(indicatorPos_)].nOwner = chair;
    }
    if (!ValidPosition(e)) {
        tailDrawn_ = saved;
        return -1;
    }
    GiveCard(e, chair);
    ++draws_[chair];
    return CardAt(e);
}

int32_t CMJTable::FindFlowerInHand(int32_t chair) {
    for (const CARD_RECORD& card : cards_) {
        if (card.nOwner == chair && card.nStatus == 1 && IsFlowerTile(card.nId))
            return card.nId;
    }
    return -1;
}

// The replacement is taken before the flower is booked. The flower is booked even if the wall
// gives nothing, so the caller has to check the result for -1.
int32_t CMJTable::DeclareFlower(int32_t chair, int32_t tile) {
    const int32_t replacement = GetReplacementTile(chair);
    CLAIM_REQUEST r = MakeClaimRequest(chair, tile, -1);
    OnHua(r);
    return replacement;
}

void CMJTable::AfterPeng(const CLAIM_REQUEST&) {}
void CMJTable::AfterChi(const CLAIM_REQUEST&) {}
void CMJTable::AfterMnGang(const CLAIM_REQUEST&) {}
void CMJTable::AfterAnGang(const CLAIM_REQUEST&) {}
void CMJTable::AfterPnGang(const CLAIM_REQUEST&) {}
void CMJTable::AfterHua(const CLAIM_REQUEST&) {}

// ---- Win claims ----

int32_t CMJTable::OnHu(const CLAIM_REQUEST& r) {
    std::fill(std::begin(winValue_), std::end(winValue_), 0);
    HU_DETAILS saved[kMjChairs];
    memcpy(saved, huDetails_, sizeof(saved));
    int32_t count = 0;
    if (ValidIndex(r.nChair)) {
        switch (r.WinMode()) {
            case kWinRobKong:
                if (r.RobKind() == 1 || r.RobKind() == 2) {
                    count = CheckMultiHu(r.nChair, r.nFrom, r.nTile);
                }
                break;
            case kWinOnDiscard:
                count = CheckMultiHuOnDiscard(r.nChair, r.nFrom, r.nTile);
                break;
            case kWinSelfDrawn:
                count = CheckSelfDrawnHu(r.nChair, r.nFrom, r.nTile);
                break;
            default:
                break;
        }
    }
    if (count > 0) {
        ResetRobGang();
        ClearClaimOffers();
        return count;
    }
    memcpy(huDetails_, saved, sizeof(saved));
    return 0;
}

// Every chair except the discarder is evaluated, not just the one that claimed. The claimer may
// therefore lose the win to a chair that comes earlier in turn order.
int32_t CMJTable::CheckMultiHuOnDiscard(int32_t, int32_t from, int32_t tile) {
    if (!ValidIndex(from))
        return 0;
    int32_t count = 0;
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (i == from)
            continue;
        winValue_[i] = EvaluateHu(i, tile, &huDetails_[i], 1);
        if (winValue_[i] > 0)
            ++count;
    }
    return SettleWinners(from, from, tile, count);
}

// The kong maker is skipped along with the source of the tile and is recorded as the giver. For a
// robbed kong on a discard, the maker and not the discarder is thus named in givingChair_.
int32_t CMJTable::CheckMultiHu(int32_t, int32_t from, int32_t tile) {
    if (!ValidIndex(from))
        return 0;
    int32_t count = 0;
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (i == from || i == robChair_)
            continue;
        winValue_[i] = EvaluateHu(i, tile, &huDetails_[i], 4);
        if (winValue_[i] > 0)
            ++count;
    }
    return SettleWinners(from, robChair_, tile, count);
}

// Of several winners only the first in turn order after `from` keeps its value, unless the
// table lets them all win; then the win is recorded as given by `giver`.
int32_t CMJTable::SettleWinners(int32_t from, int32_t giver, int32_t tile, int32_t count) {
    // Example: `from` is 1 and chairs 0 and 3 both win. The walk visits 2, 3, 0, so chair 3 keeps
    // its value and chair 0 is set to 0. With rule bit 0x40000 both keep theirs.
    if (count > 1 && !(ruleWord_ & 0x40000)) {
        int32_t keep = -1;
        for (int32_t c = NextChair(from); c != from; c = NextChair(c)) {
            if (winValue_[c] > 0) {
                keep = c;
                break;
            }
        }
        for (int32_t i = 0; i < chairCount_; ++i) {
            if (i != keep)
                winValue_[i] = 0;
        }
        count = 1;
    }
    if (count > 0) {
        givingChair_ = giver;
        winTile_ = tile;
        winnerCount_ = count;
        // With several winners, winner_ is the lowest chair number and not the first in turn
        // order. Code that needs all of them has to go through winValue_.
        for (int32_t i = 0; i < chairCount_; ++i) {
            if (winValue_[i] > 0) {
                winner_ = i;
                break;
            }
        }
    }
    return count;
}

// No giver is recorded, so givingChair_ keeps the -1 from Reset in a self-drawn win.
int32_t CMJTable::CheckSelfDrawnHu(int32_t chair, int32_t, int32_t tile) {
    if (!ValidIndex(chair))
        return 0;
    winValue_[chair] = EvaluateHu(chair, tile, &huDetails_[chair], 2);
    if (winValue_[chair] <= 0)
        return 0;
    winner_ = chair;
    winnerCount_ = 1;
    winTile_ = tile;
    return 1;
}

// Under rule bit 0x20000 the first chair to throw a joker takes the lock, and its further jokers
// raise the count. A joker from another chair does not take the lock over. While it is active,
// pungs, chows and kongs on a discard are refused.
void CMJTable::OnJokerDiscarded(int32_t chair) {
    ++jokersDiscarded_[chair];
    if (!(ruleWord_ & 0x20000))
        return;
    if (jokerLockChair_ == -1) {
        jokerLockChair_ = chair;
        jokerLockCount_ = 1;
    } else if (jokerLockChair_ == chair) {
        ++jokerLockCount_;
    }
}

// The lock ends only when its holder throws an ordinary tile. Two jokers in a row from chair 2
// give a count of 2; its next plain discard resets the holder to -1 and the count to 0.
void CMJTable::OnPlainDiscarded(int32_t chair) {
    if ((ruleWord_ & 0x20000) && jokerLockChair_ == chair) {
        jokerLockChair_ = -1;
        jokerLockCount_ = 0;
    }
}

int32_t CMJTable::IsAtWallEnd() {
    return IsWallEmpty();
}
// Tiles leave from both ends, so the sum is compared: 120 from the head and 16 from the tail empty
// a wall of 136.
int32_t CMJTable::IsWallEmpty() {
    return tailDrawn_ + headDrawn_ >= cardCount_ ? 1 : 0;
}

// ---- Claim tests on a chair ----

int32_t CMJTable::GetClaimOptions(int32_t chair, int32_t tile, HU_DETAILS* scratch, int32_t mask) {
    if (!ValidIndex(chair))
        return 0;
    int32_t result = 0;
    if (mask & MJ_PENG)
        result |= CanPengIndex(chair, tile);
    if (mask & MJ_GANG)
        result |= CanGang(chair, tile, 1);
    if ((mask & MJ_CHI) && !(ruleWord_ & 0x100))
        result |= CanChiIndex(chair, tile);
    if ((mask & MJ_HU) && !(ruleWord_ & 0x200))
        result |= CanHuOnTile(chair, tile, scratch, 1);
    return result;
}

int32_t CMJTable::CanPengIndex(int32_t chair, int32_t tile) {
    if (!ValidIndex(chair))
        return 0;
    return MJ_CanPeng(counts_[chair], tile, jokerTile_, joker2_, ruleWord_);
}

int32_t CMJTable::CanGang(int32_t chair, int32_t tile, int32_t mode) {
    if (!ValidIndex(chair))
        return 0;
    switch (mode) {
        case 1:
            return MJ_CanMnGang(counts_[chair], tile, jokerTile_, joker2_, ruleWord_);
        case 4: {
            int32_t index = 0;
            return MJ_CanAnGang(counts_[chair], tile, jokerTile_, joker2_, ruleWord_, &index);
        }
        case 2:
            return CanAddKong(chair, tile);
        default:
            return 0;
    }
}

// Comparing the first tile is enough, since all three tiles of a pung are of one kind.
int32_t CMJTable::CanAddKong(int32_t chair, int32_t tile) {
    if (!MjChair(chair) || tile < 0)
        return 0;
    for (const MJ_MELD& m : pungs_[chair]) {
        if (IsSameTile(m.nTile[0], tile))
            return MJ_GANG;
    }
    return 0;
}

int32_t CMJTable::CanChiIndex(int32_t chair, int32_t tile) {
    if (!ValidIndex(chair))
        return 0;
    return MJ_CanChi(counts_[chair], tile, jokerTile_, joker2_, ruleWord_);
}

int32_t CMJTable::CanHua(int32_t chair, int32_t tile) {
    if (!ValidIndex(chair))
        return 0;
    return MJ_CanHua(counts_[chair], tile, jokerTile_, joker2_, ruleWord_);
}

int32_t CMJTable::CanSelfDrawnWin(int32_t chair, int32_t tile) {
    if (tile == -1)
        return 0;
    HU_DETAILS scratch{};
    return CanHuOnTile(chair, tile, &scratch, 2);
}

// The rule functions take the hand and the winning tile separately. A self-drawn tile is already
// in counts_, so it is taken out once: 14 tiles become 13. For the other modes the tile belongs to
// someone else and the counts stay as they are. Index 0 is not used for a tile here.
void CMJTable::HandCopy(int32_t chair, int32_t tile, int32_t mode, int32_t* out) const {
    std::copy(counts_[chair], counts_[chair] + kCardKinds, out);
    if (mode == 2 && tile >= 0 && tile < MJ_TILE_ID_COUNT) {
        const int32_t index = MJ_GetIndex(tile, ruleWord_);
        if (index > 0 && index < kCardKinds && out[index] > 0)
            --out[index];
    }
}

int32_t CMJTable::CanHuOnTile(int32_t chair, int32_t tile, HU_DETAILS* out, int32_t mode) {
    if (!ValidIndex(chair))
        return 0;
    int32_t counts[kCardKinds];
    HandCopy(chair, tile, mode, counts);
    return MJ_CanHu(counts, tile, jokerTile_, joker2_, ruleWord_, huFormMask_, out, ModeBit(mode));
}

// Unlike CanHuOnTile, this also passes the code of the exposed melds, so that forms which depend
// on the whole hand can take the melds into account.
int32_t CMJTable::CanHuForm(int32_t chair, int32_t tile, HU_DETAILS* out, int32_t mode) {
    if (!ValidIndex(chair))
        return 0;
    int32_t counts[kCardKinds];
    HandCopy(chair, tile, mode, counts);
    return MJ_CanHuAnyForm(counts, tile, jokerTile_, joker2_, ruleWord_, huFormMask_, out,
                           ModeBit(mode), static_cast<uint32_t>(GetFormCode(chair)));
}

// Tries the hand under each wait and special form separately and keeps the reading with the
// highest score, because one hand can often be split in several ways worth different amounts. It
// returns 0 when nothing scores; the record then holds only the mode flag.
int32_t CMJTable::CalcHu(int32_t chair, int32_t tile, HU_DETAILS* out, int32_t mode) {
    if (!ValidIndex(chair) || !out)
        return 0;
    int32_t counts[kCardKinds];
    HandCopy(chair, tile, mode, counts);
    const uint32_t meldMask = static_cast<uint32_t>(GetFormCode(chair));
    // A fresh evaluation: nothing of an earlier one may leak into this one's fans.
    *out = HU_DETAILS{};
    out->nHuFlags |= static_cast<int32_t>(ModeBit(mode));
    using Form = int32_t (*)(const int32_t*, int32_t, int32_t, int32_t, MJ_RULE_FLAGS, HU_FORM_MASK,
                             HU_DETAILS*, uint32_t);
    static const Form kForms[] = {
        MJ_HuJokerPairWait,  MJ_HuPairWait,         MJ_HuPungWait,
        MJ_HuClosedWait,     MJ_HuEdgeWait,         MJ_HuTwoSidedWait,
        MJ_HuSevenPairsOnly, MJ_HuNotConnectedOnly, MJ_HuSevenHonoursOnly};
    HU_DETAILS best{};
    int32_t bestScore = 0;
    auto consider = [&](int32_t won, HU_DETAILS& candidate) {
        if (won != MJ_HU)
            return;
        MJ_MergeHuDetails(&candidate, out);
        // The score comes from the virtual CalcHuFan. The comparison is strict, so of equal scores
        // the form listed first is kept.
        const int32_t score = CalcHuFan(chair, tile, &candidate, mode);
        if (score > bestScore) {
            bestScore = score;
            best = candidate;
        }
    };
    for (Form form : kForms) {
        HU_DETAILS candidate{};
        consider(form(counts, tile, jokerTile_, joker2_, ruleWord_, huFormMask_, &candidate,
                      ModeBit(mode)),
                 candidate);
    }
    {
        HU_DETAILS candidate{};
        // The two forms below are called outside the table because they also need meldMask:
        // whether they hold depends on the melds as well as on the hand.
        consider(MJ_HuAllHonoursOnly(counts, tile, jokerTile_, joker2_, ruleWord_, huFormMask_,
                                     &candidate, ModeBit(mode), meldMask),
                 candidate);
    }
    {
        HU_DETAILS candidate{};
        consider(MJ_HuAll258Only(counts, tile, jokerTile_, joker2_, ruleWord_, huFormMask_,
                                 &candidate, ModeBit(mode), meldMask),
                 candidate);
    }
    if (bestScore > 0)
        *out = best;
    return bestScore;
}

int32_t CMJTable::EvaluateHu(int32_t chair, int32_t tile, HU_DETAILS* out, int32_t mode) {
    return CalcHu(chair, tile, out, mode);
}

// Runs the win-type tests that huFormMask_ enables; each table bit equals the bit its test marks
// in nHuFlags. The member pointers dispatch virtually, so an overridden test is the one that runs.
// This version only marks the record and returns 0, so CalcHu finds no scoring hand unless an
// override supplies a value.
int32_t CMJTable::CalcHuFan(int32_t chair, int32_t tile, HU_DETAILS* record, int32_t mode) {
    using Test = int32_t (CMJTable::*)(int32_t, int32_t, HU_DETAILS*, int32_t);
    static const struct {
        uint32_t bit;
        Test test;
    } kTests[] = {
        {0x100, &CMJTable::HuHeavenly},        {0x200, &CMJTable::HuEarthly},
        {0x800, &CMJTable::HuBanker},          {0x1000, &CMJTable::HuAllPungs},
        {0x2000, &CMJTable::HuOneSuit},        {0x4000, &CMJTable::HuMixedSuit},
        {0x8000, &CMJTable::HuAllHonours},     {0x10000, &CMJTable::HuNoJoker},
        {0x20000, &CMJTable::HuJokersHome},    {0x40000, &CMJTable::HuThreeJokers},
        {0x80000, &CMJTable::HuFourJokers},    {0x100000, &CMJTable::HuAfterKong},
        {0x200000, &CMJTable::HuLastTileWait}, {0x400000, &CMJTable::HuLastTile},
        {0x10000000, &CMJTable::HuConcealed},  {0x20000000, &CMJTable::HuAllClaimed},
    };
    for (const auto& t : kTests) {
        if (huFormMask_ & t.bit)
            (this->*t.test)(chair, tile, record, mode);
    }
    // The joker lock test needs both low bits of huFormMask2_ and also bit 0x1 of the record's own
    // form word.
    if ((huFormMask2_ & 0x3) == 0x3 &&
        (huFormMask2_ & 0x1) == (static_cast<uint32_t>(record->nHuForm) & 0x1)) {
        HuJokerLock(chair, tile, record, mode);
    }
    return 0;
}

// Derives the end type from winValue_ and the winner's flags. Winners of one hand were all
// evaluated with the same mode, so reading the flags of the last one is enough. Without a winner
// the type stays 0.
void CMJTable::SetEndType() {
    endType_ = 0;
    int32_t last = -1;
    int32_t winners = 0;
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (winValue_[i] > 0) {
            last = i;
            ++winners;
        }
    }
    if (last < 0)
        return;
    const int32_t word = huDetails_[last].nHuFlags;
    if (word & 0x1)
        endType_ |= 0x1000000;
    if (word & 0x2)
        endType_ |= 0x2000000;
    if (word & 0x4)
        endType_ |= 0x4000000;
    if (winners > 1)
        endType_ |= 0x10000000;
}

int32_t CMJTable::GetHuRefusalCode(int32_t chair) {
    return (MjChair(chair) && winValue_[chair] == -1000) ? kHuRefusedMarked : kRefused;
}

// Looks for the first chair after the winner that has exchanged at least three melds with it, in
// either direction, counting pungs, chows and kongs on discards together. A kong added to a pung
// is not counted again. Returns -1 with units untouched if there is no such chair.
int32_t CMJTable::FindPayAllChair(uint8_t* result, int32_t* units) {
    const int32_t w = winner_;
    if (!MjChair(w) || !units)
        return -1;
    int32_t payer = -1;
    for (int32_t c = NextChair(w); c != w; c = NextChair(c)) {
        const int32_t fed = pungFrom_[c][w] + chowFrom_[c][w] + kongFrom_[c][w];
        const int32_t fedBy = pungFrom_[w][c] + chowFrom_[w][c] + kongFrom_[w][c];
        if (fed >= 3 || fedBy >= 3) {
            payer = c;
            break;
        }
    }
    if (payer < 0)
        return -1;
    // The payer takes over the sum of all losses while the winner's entry stays. With the winner
    // at 24 and three others at -8, the payer ends at -24 and the remaining two at 0.
    int32_t negative = 0;
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (units[i] < 0)
            negative += units[i];
    }
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (i != w)
            units[i] = 0;
    }
    units[payer] = negative;
    if (result) {
        table_record::Put32(result + kResPayAllUser, seat_[payer] ? seat_[payer]->nUserId : -1);
    }
    return payer;
}

int32_t CMJTable::ResetRobGang() {
    ClearStatusBits(kStatusRobDiscardKong | kStatusRobAddedKong | kStatusRobOther);
    robTime_ = 0;
    robTile_ = robChair_ = robFrom_ = -1;
    return 0;
}

void CMJTable::ClearClaimOffers() {
    std::fill(std::begin(claimOffer_), std::end(claimOffer_), 0);
}

// `out` must hold eight values: the request in the first four, then one entry per chair, zero or
// MJ_HU. The return value is the number of chairs that could rob the tile.
int32_t CMJTable::CollectRobKongWinners(const CLAIM_REQUEST& r, int32_t* out) {
    if (!out)
        return 0;
    out[0] = r.nChair;
    out[1] = r.nFrom;
    out[2] = r.nTile;
    out[3] = r.nKind;
    std::fill(out + 4, out + 8, 0);
    int32_t count = 0;
    HU_DETAILS scratch{};
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (i == r.nChair || i == r.nFrom)
            continue;
        if (CanHuForm(i, r.nTile, &scratch, 4) == MJ_HU) {
            out[4 + i] = MJ_HU;
            ++count;
        }
    }
    return count;
}

// ---- Meld-list searches ----

int32_t CMJTable::FindPung(int32_t chair, const int32_t* tiles, int32_t n) {
    if (!MjChair(chair) || !HasNoDuplicates(tiles, n))
        return 0;
    for (const MJ_MELD& m : pungs_[chair]) {
        if (SameValueSet(tiles, n, m.nTile, 3))
            return 1;
    }
    return 0;
}

int32_t CMJTable::RemovePung(int32_t chair, const int32_t* tiles, int32_t n) {
    if (!MjChair(chair))
        return 0;
    auto& list = pungs_[chair];
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (SameValueSet(tiles, n, it->nTile, 3)) {
            list.erase(it);
            return 1;
        }
    }
    return 0;
}

int32_t CMJTable::FindAddedKong(int32_t chair, const int32_t* tiles, int32_t n) {
    if (!MjChair(chair))
        return 0;
    for (const MJ_MELD& m : addedKongs_[chair]) {
        if (ContainsAll(m.nTile, 4, tiles, n))
            return 1;
    }
    return 0;
}

int32_t CMJTable::IsSameTile(int32_t a, int32_t b) {
    return MJ_IsSameTile(a, b, ruleWord_);
}

int32_t CMJTable::FindInList(const std::vector<int32_t>& list, int32_t value) {
    auto it = std::find(list.begin(), list.end(), value);
    return it == list.end() ? -1 : static_cast<int32_t>(it - list.begin());
}

// ---- Win-type helpers ----

int32_t CMJTable::CountNonZero(const int32_t* values) {
    return static_cast<int32_t>(std::count_if(values, values + 5, [](int32_t v) { return v; }));
}

// Divides the tile index by the suit unit: with a unit of 10, index 23 is in suit 2. With flag set
// and rule bit 0x4, the index of the substitute tile counts under the joker's own suit instead.
int32_t CMJTable::IndexSuit(int32_t index, int32_t flag) {
    if (flag && (ruleWord_ & 0x4) &&
        index == MJ_GetSubstituteIndex(jokerTile_, joker2_, ruleWord_) && jokerTile_ >= 0) {
        index = MJ_GetIndex(jokerTile_, ruleWord_);
    }
    return suitUnit_ ? index / suitUnit_ : 0;
}

// Adds to `out` without clearing it, so the callers can start from zeros and add the melds with
// CountMeldSuits to get the suits of the whole hand. Slots of 0 or below belong to no suit and are
// passed over.
void CMJTable::CountUnitSuits(const HU_DETAILS* record, int32_t flag, int32_t* out) {
    const int32_t n = std::clamp(record->nUnits, 0, HU_MAX_UNITS);
    for (int32_t u = 0; u < n; ++u) {
        for (int32_t s = 0; s < 4; ++s) {
            const int32_t slot = record->unit[u].nTile[s];
            if (slot <= 0)
                continue;
            const int32_t suit = IndexSuit(slot, flag);
            if (suit >= 0 && suit < 5)
                ++out[suit];
        }
    }
}

void CMJTable::MeldTiles(int32_t chair, std::vector<int32_t>* tiles) const {
    tiles->clear();
    if (!MjChair(chair))
        return;
    for (const auto* list : {&pungs_[chair], &chows_[chair], &exposedKongs_[chair],
                             &concealedKongs_[chair], &addedKongs_[chair]}) {
        for (const MJ_MELD& m : *list) {
            for (int32_t t : m.nTile) {
                if (t >= 0)
                    tiles->push_back(t);
            }
        }
    }
}

void CMJTable::CountMeldSuits(int32_t chair, int32_t flag, int32_t* out) {
    std::vector<int32_t> tiles;
    MeldTiles(chair, &tiles);
    for (int32_t t : tiles) {
        const int32_t suit = IndexSuit(MJ_GetIndex(t, ruleWord_), flag);
        if (suit >= 0 && suit < 5)
            ++out[suit];
    }
}

int32_t CMJTable::HasMelds(int32_t chair) {
    if (!MjChair(chair))
        return 0;
    return (!pungs_[chair].empty() || !chows_[chair].empty() || !exposedKongs_[chair].empty() ||
            !concealedKongs_[chair].empty() || !addedKongs_[chair].empty())
               ? 1
               : 0;
}

int32_t CMJTable::AllMelds258(int32_t chair) {
    if (!HasMelds(chair))
        return 0;
    std::vector<int32_t> tiles;
    MeldTiles(chair, &tiles);
    for (int32_t t : tiles) {
        if (!MJ_Is258(MJ_GetIndex(t, ruleWord_)))
            return 0;
    }
    return 1;
}

// Sums up the melds for the form tests: bit 1 when they are all honours, bit 2 when they are all
// 2, 5 or 8. Melds that are neither give 0x10000000, which keeps them apart from 0, the code for a
// hand without melds.
int32_t CMJTable::GetFormCode(int32_t chair) {
    if (!HasMelds(chair))
        return 0;
    int32_t suits[5] = {};
    CountMeldSuits(chair, 1, suits);
    const bool honours = suits[3] > 0 && CountNonZero(suits) == 1;
    const int32_t code = (honours ? 1 : 0) + (AllMelds258(chair) ? 2 : 0);
    return code == 0 ? 0x10000000 : code;
}

// ---- Win-type tests ----

namespace {
int32_t Mark(HU_DETAILS* record, int32_t bit) {
    record->nHuFlags |= bit;
    return bit;
}
}  // namespace

// Nobody may have melded or discarded yet, not even another chair, and the banker must not have
// laid out a flower. One discard by any chair rules it out.
int32_t CMJTable::HuHeavenly(int32_t k, int32_t, HU_DETAILS* record, int32_t) {
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (HasMelds(i) || !discards_[i].empty())
            return 0;
    }
    if (k != banker_ || !MjChair(k) || !flowers_[k].empty())
        return 0;
    return Mark(record, 0x100);
}

// Only the chair's own melds, discards and flowers count here; the other chairs may have acted. It
// must win on a discard before its first draw, or on exactly that first draw.
int32_t CMJTable::HuEarthly(int32_t k, int32_t, HU_DETAILS* record, int32_t mode) {
    if (!MjChair(k) || k == banker_ || HasMelds(k) || !discards_[k].empty() ||
        !flowers_[k].empty()) {
        return 0;
    }
    if ((draws_[k] == 0 && mode == 1) || (draws_[k] == 1 && mode == 2)) {
        return Mark(record, 0x200);
    }
    return 0;
}

int32_t CMJTable::HuBanker(int32_t k, int32_t, HU_DETAILS* record, int32_t) {
    return k == banker_ ? Mark(record, 0x800) : 0;
}

// One pair at most is allowed, so a hand of seven pairs is refused although none of its units is a
// chow. A claimed chow fails before the units are looked at.
int32_t CMJTable::HuAllPungs(int32_t k, int32_t, HU_DETAILS* record, int32_t) {
    if (!MjChair(k) || !chows_[k].empty())
        return 0;
    int32_t pairs = 0;
    const int32_t n = std::clamp(record->nUnits, 0, HU_MAX_UNITS);
    for (int32_t u = 0; u < n; ++u) {
        const int32_t type = record->unit[u].nType;
        if (type == HU_UNIT_PAIR) {
            ++pairs;
        } else if (type != HU_UNIT_PUNG && type != HU_UNIT_FOUR) {
            return 0;
        }
    }
    return pairs <= 1 ? Mark(record, 0x1000) : 0;
}

int32_t CMJTable::HuOneSuit(int32_t k, int32_t, HU_DETAILS* record, int32_t) {
    if (HasSpecialUnit(record))
        return 0;
    int32_t suits[5] = {};
    CountUnitSuits(record, 1, suits);
    CountMeldSuits(k, 1, suits);
    if (CountNonZero(suits) != 1)
        return 0;
    // A single suit alone is not enough: if the only non-zero entry is suits[3], the hand is all
    // honours and belongs to HuAllHonours.
    return (suits[0] || suits[1] || suits[2]) ? Mark(record, 0x2000) : 0;
}

int32_t CMJTable::HuMixedSuit(int32_t k, int32_t, HU_DETAILS* record, int32_t) {
    if (HasSpecialUnit(record))
        return 0;
    int32_t suits[5] = {};
    CountUnitSuits(record, 1, suits);
    CountMeldSuits(k, 1, suits);
    // Exactly two suits, one of which is the honours in entry 3. Anything in entry 4 rules the
    // hand out.
    if (CountNonZero(suits) != 2 || suits[3] == 0 || suits[4] != 0)
        return 0;
    return Mark(record, 0x4000);
}

int32_t CMJTable::HuAllHonours(int32_t k, int32_t, HU_DETAILS* record, int32_t) {
    if (HasSpecialUnit(record))
        return 0;
    int32_t suits[5] = {};
    CountUnitSuits(record, 1, suits);
    CountMeldSuits(k, 1, suits);
    return (CountNonZero(suits) == 1 && suits[3] != 0) ? Mark(record, 0x8000) : 0;
}

int32_t CMJTable::HuNoJoker(int32_t k, int32_t tile, HU_DETAILS* record, int32_t mode) {
    if (!(ruleWord_ & 0x1) || !ValidIndex(k))
        return 0;
    int32_t counts[kCardKinds];
    HandCopy(k, tile, mode, counts);
    if (TotalJokers(counts) != 0 || IsJokerTile(tile))
        return 0;
    return Mark(record, 0x10000);
}

// Calling HuNoJoker does more than test: in a hand without jokers it marks 0x10000 in the record
// itself, and this test then ends with 0. From there on the win involves at least one joker.
int32_t CMJTable::HuJokersHome(int32_t k, int32_t tile, HU_DETAILS* record, int32_t mode) {
    if (!(ruleWord_ & 0x1) || !ValidIndex(k) || HuNoJoker(k, tile, record, mode))
        return 0;
    const int32_t first = record->nUnits > 0 ? record->unit[0].nType : 0;
    if (IsSpecialUnit(first)) {
        // The special form must still win with the jokers read as their own tiles.
        const uint32_t selector = first == HU_UNIT_NOT_CONNECTED   ? HU_FORM_NOT_CONNECTED
                                  : first == HU_UNIT_SEVEN_HONOURS ? HU_FORM_SEVEN_HONOURS
                                  : first == HU_UNIT_ALL_HONOURS   ? HU_FORM_ALL_HONOURS
                                                                   : HU_FORM_ALL_258;
        int32_t counts[kCardKinds];
        HandCopy(k, tile, mode, counts);
        HU_DETAILS scratch{};
        // Passing -1 for both jokers and dropping rule bit 0x1 turns the jokers off for this call.
        // The selector limits it to the form already found, so winning in some other form does not
        // count.
        if (MJ_CanHu(counts, tile, -1, -1, ruleWord_ & ~0x1u, huFormMask_, &scratch,
                     ModeBit(mode) | selector) != MJ_HU) {
            return 0;
        }
        return Mark(record, 0x20000);
    }
    if (MJ_CountJokerSlots(record) == 0 ||
        MJ_CheckJokerUnits(record, jokerTile_, joker2_, ruleWord_) > 0) {
        return Mark(record, 0x20000);
    }
    return 0;
}

// Counts from the hand as it stands. A self-drawn winning tile is included, while one taken from
// another chair is not, because it never enters counts_.
int32_t CMJTable::HuThreeJokers(int32_t k, int32_t, HU_DETAILS* record, int32_t) {
    if (!(ruleWord_ & 0x1) || !ValidIndex(k))
        return 0;
    return TotalJokers(counts_[k]) == 3 ? Mark(record, 0x40000) : 0;
}

int32_t CMJTable::HuFourJokers(int32_t k, int32_t, HU_DETAILS* record, int32_t) {
    if (!(ruleWord_ & 0x1) || !ValidIndex(k))
        return 0;
    return TotalJokers(counts_[k]) == 4 ? Mark(record, 0x80000) : 0;
}

// kongDraw_ is one counter for the whole table, so it is paired with a check that this chair
// itself made a kong or laid out a flower.
int32_t CMJTable::HuAfterKong(int32_t k, int32_t, HU_DETAILS* record, int32_t) {
    if (!MjChair(k))
        return 0;
    const size_t made = exposedKongs_[k].size() + concealedKongs_[k].size() +
                        addedKongs_[k].size() + flowers_[k].size();
    return (made > 0 && kongDraw_ != 0) ? Mark(record, 0x100000) : 0;
}

// The hand is down to its final pair. When self-drawn both tiles are already in the counts, so 2
// are held; on another chair's tile only the waiting one is, so 1.
int32_t CMJTable::HuLastTileWait(int32_t k, int32_t, HU_DETAILS* record, int32_t mode) {
    if (!ValidIndex(k))
        return 0;
    const int32_t held = SumInts(counts_[k], kCardKinds);
    return held == (mode == 2 ? 2 : 1) ? Mark(record, 0x200000) : 0;
}

int32_t CMJTable::HuLastTile(int32_t, int32_t, HU_DETAILS* record, int32_t mode) {
    return (mode == 2 && IsAtWallEnd()) ? Mark(record, 0x400000) : 0;
}

// Concealed kongs do not break this; pungs, chows and kongs on a discard do.
int32_t CMJTable::HuConcealed(int32_t k, int32_t, HU_DETAILS* record, int32_t) {
    if (!MjChair(k))
        return 0;
    return (pungs_[k].empty() && chows_[k].empty() && exposedKongs_[k].empty())
               ? Mark(record, 0x10000000)
               : 0;
}

// Needs a win on a discard with one tile left in hand, and no concealed kong.
int32_t CMJTable::HuAllClaimed(int32_t k, int32_t, HU_DETAILS* record, int32_t) {
    if (!MjChair(k) || !(record->nHuFlags & 0x1))
        return 0;
    return (SumInts(counts_[k], kCardKinds) == 1 && concealedKongs_[k].empty())
               ? Mark(record, 0x20000000)
               : 0;
}

// This test marks the form word nHuForm, not nHuFlags as the others do. It counts only for the
// chair that holds the lock.
int32_t CMJTable::HuJokerLock(int32_t k, int32_t, HU_DETAILS* record, int32_t) {
    if (!JokerLockActive() || k != jokerLockChair_)
        return 0;
    record->nHuForm |= 0x2;
    return 0x2;
}
