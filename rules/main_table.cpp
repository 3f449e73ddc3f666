/*
 * Runs the rules of one mahjong table on top of CMJTable: it lays out and draws from the wall,
 * offers discards to the other chairs, ranks competing claims, finds and scores winning hands, and
 * settles the units. A discard fills claimOffer_, claimAnswered_ and claimPriority_; the validity
 * checks, waiting rules and pass handling then read and update these arrays until the claim is
 * settled. A win goes through CalcHu, which compares the all-honours form with the splits SearchHu
 * finds, both scored by CalcFan. Settle later reads the fans stored for the winner.
 * GetIndicatorPos has to run before the first draw, since it sets the end marker the drawing code
 * depends on.
 */
#include "rules/main_table.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "base/helpers.h"
#include "base/log.h"
#include "platform/sys/profile.h"
#include "rules/claims.h"
#include "rules/record_io.h"
#include "rules/table_record_writers.h"
#include "rules/wait_forms.h"

using namespace table_layout;

namespace {

constexpr const char* kServerIni = "PeloSvr.ini";

// Turns the win mode used across the evaluation (1 discard, 2 self-drawn, 4 robbing a kong) into
// the flag bit that the shared win tests expect. Any other mode gives 0, so no mode flag is set.
uint32_t ModeBit(int32_t mode) {
    return mode == 1   ? MJ_HU_ON_DISCARD
           : mode == 2 ? MJ_HU_SELF_DRAWN
           : mode == 4 ? MJ_HU_ROB_KONG
                       : 0;
}

// Saturates instead of wrapping, so a 64-bit product of units or fans that goes beyond the 32-bit
// range keeps its sign and ends at the limit.
int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

void ClearFans(HU_DETAILS* record) {
    std::fill(std::begin(record->nFan), std::end(record->nFan), 0);
}

// Reads 64 entries, so the array passed must be at least that long. A negative count also counts
// as non-zero.
bool AllZero(const int32_t* counts) {
    for (int32_t i = 0; i < 64; ++i) {
        if (counts[i] != 0)
            return false;
    }
    return true;
}

// Honour chows: members and the variant number of the unit writer.
struct HonourSet {
    int32_t variant;
    int32_t members[3];
    int32_t size;
};
// Sets of three come before the sets of two, and SearchUnitsAt walks the table in order, so an
// honour chow without a joker is tried before one that needs a joker. In a set of two the third
// member is 0 and stays unread, because loops stop at size.
constexpr HonourSet kHonourSets[] = {
    {1, {31, 32, 33}, 3}, {2, {31, 32, 34}, 3}, {3, {32, 33, 34}, 3}, {4, {31, 33, 34}, 3},
    {5, {35, 36, 37}, 3}, {6, {31, 32, 0}, 2},  {7, {31, 33, 0}, 2},  {8, {31, 34, 0}, 2},
    {9, {32, 33, 0}, 2},  {10, {32, 34, 0}, 2}, {11, {33, 34, 0}, 2}, {12, {35, 36, 0}, 2},
    {13, {35, 37, 0}, 2}, {14, {36, 37, 0}, 2},
};

}  // namespace

CMainTable::CMainTable(int32_t tableNumber, int32_t roomValue, int32_t levelUnit,
                       int32_t chairCount, uint32_t ruleWord, int32_t extraWord,
                       int32_t requestLimit, int32_t cardCount, int32_t copiesPerKind,
                       int32_t cardWordC, int32_t reserveCount, int32_t kindCount, int32_t suitUnit,
                       int32_t secondKindCount, const int32_t* cardTableWords,
                       int32_t discardSeconds, int32_t cardWordA, int32_t cardWordB, int32_t topBid,
                       int32_t bottomBid, int32_t defaultStake, int32_t claimSeconds,
                       int32_t extraParam, uint32_t huFormMask, uint32_t huFormMask2,
                       MJ_SuitFn suit, MJ_SuitFn face, MJ_KindFn isFlower, MJ_KindFn isHonour,
                       MJ_KindFn isJoker, MJ_SubstituteFn substitute)
    : CMJTable(tableNumber, roomValue, levelUnit, chairCount, ruleWord, extraWord, requestLimit,
               cardCount, copiesPerKind, cardWordC, reserveCount, kindCount, suitUnit,
               secondKindCount, cardTableWords, discardSeconds, cardWordA, cardWordB, topBid,
               bottomBid, defaultStake, claimSeconds, extraParam, huFormMask, huFormMask2, suit,
               face, isFlower, isHonour, isJoker, substitute) {
    // The qualified call runs this class's own Reset, which clears the totals along with the
    // per-hand state. The marks and fan limits are set after it.
    CMainTable::Reset(1);
    for (int32_t i = 0; i < chairCount_; ++i)
        roundMark_[i] = 100;
    // The least score at which a split ends the search and an all-honours hand is accepted by
    // CanHuForm. It becomes the search target in SearchHu.
    minFan_ = 8;
    // The cap on the value CalcHu returns. The fans written to the details are not cut down to it.
    maxFan_ = 64;
}

CMainTable::~CMainTable() {
    CMainTable::Reset(1);
}

int32_t CMainTable::GetTileSuit(int32_t id, MJ_RULE_FLAGS rule) {
    return MJ_GetSuit(id, rule);
}
int32_t CMainTable::GetTileFace(int32_t id, MJ_RULE_FLAGS rule) {
    return MJ_GetFace(id, rule);
}

// With full set, the scores and silver kept across hands are cleared too; without it, just the
// state of one hand goes. Slots in givers_ become -1 because RecordGiver takes -1 as a free slot,
// while 0 would be a real chair.
void CMainTable::Reset(int32_t full) {
    CMJTable::Reset(full);
    if (full) {
        memset(lastScore_, 0, sizeof(lastScore_));
        memset(totalScore_, 0, sizeof(totalScore_));
        memset(lastSilver_, 0, sizeof(lastSilver_));
        memset(totalSilver_, 0, sizeof(totalSilver_));
        memset(zeroWordsB_, 0, sizeof(zeroWordsB_));
        memset(scoreHistory_, 0, sizeof(scoreHistory_));
    }
    memset(claimPriority_, 0, sizeof(claimPriority_));
    memset(claimAnswered_, 0, sizeof(claimAnswered_));
    memset(chairStateWord_, 0, sizeof(chairStateWord_));
    memset(jokersHeld_, 0, sizeof(jokersHeld_));
    memset(chowMade_, 0, sizeof(chowMade_));
    memset(jokerPung_, 0, sizeof(jokerPung_));
    memset(zeroWordsA_, 0, sizeof(zeroWordsA_));
    for (auto& row : givers_)
        std::fill(std::begin(row), std::end(row), -1);
    payAll_ = 0;
    payAllChair_ = -1;
    endMarker_ = -1;  // set again with the indicator at the next hand's start
}

// ---- Hand start ----

int32_t CMainTable::StartHand() {
    const std::string path = ConfigFolder() + kServerIni;
    char key[16];
    snprintf(key, sizeof(key), "%d", tableNumber_);
    // Read again at each hand start under the table's own number as the key, so a changed setting
    // takes effect with the next hand. 20 is passed as the default for a table without an entry.
    discardSeconds_ = platform::GetPrivateProfileInt("ThrowWait", key, 20, path);
    return CCardTable::PrepareHand();
}

int32_t CMainTable::AfterDeal() {
    CMJTable::SetDealPositions();
    for (int32_t chair = 0; chair < chairCount_; ++chair) {
        // Each declaration takes the flower out of the hand, so this ends with the flowers.
        for (int32_t flower = FindFlowerInHand(chair); flower >= 0;
             flower = FindFlowerInHand(chair)) {
            DeclareFlower(chair, flower);
        }
    }
    // Jokers are counted in a second pass, after all chairs have declared their flowers, so the
    // counts include whatever the declarations changed in the hands. DrawTile adds to these counts
    // later, and CalcFan awards a fan from three upwards.
    for (int32_t chair = 0; chair < chairCount_; ++chair) {
        jokersHeld_[chair] = CountHandJokers(chair);
        jokerPung_[chair] = 0;
    }
    return 1;
}

// Builds the wall from a permutation of the card ids. The seed comes from two words of the player
// in seat 0, or is 0 when that seat is empty. The old cards are cleared before BuildCards fills
// the wall again.
void CMainTable::ShuffleWall() {
    int32_t seed = 0;
    if (seat_[0])
        seed = seat_[0]->nWordA + 10 * seat_[0]->nWordB;
    std::vector<int32_t> ids;
    RandomPermutation(&ids, cardCount_, seed);
    cards_.clear();
    BuildCards(ids);
}

void CMainTable::RandomPermutation(std::vector<int32_t>* ids, int32_t n, int32_t seed) {
    Random().Permutation(ids, n, seed);
}

// Checks that the wall holds four of each of the 34 suit and honour kinds: indexes 1 to 37 without
// 10, 20 and 30, which belong to no kind. Cards with an index outside the valid kinds are skipped,
// so they do not make the check fail.
int32_t CMainTable::CheckWall() {
    int32_t counts[kCardKinds] = {};
    for (const CARD_RECORD& card : cards_) {
        const int32_t index = KindOfCard(card);
        if (ValidKind(index))
            ++counts[index];
    }
    for (int32_t index = 1; index <= 37; ++index) {
        if (index % 10 != 0 && counts[index] != 4)
            return 0;
    }
    return 1;
}

// The dice sum picks a wall side relative to the banker, and the smaller die picks the stack, two
// tiles each, within that side. With four chairs, 136 tiles, banker 0 and dice 3 and 4, the sum 7
// leaves remainder 3, so the side is 2; the smaller die gives 2 * 3, and the break is at 6 + 34 =
// 40.
int32_t CMainTable::GetWallBreak() {
    const int32_t n = chairCount_;
    const int32_t t = cardCount_;
    const int32_t s = dice_[0] + dice_[1];
    const int32_t b = banker_;
    int32_t side = 0;
    switch (s % n) {
        case 0:
            side = (b + 1) % n;
            break;
        case 1:
            side = b;
            break;
        case 2:
            side = (b + 3) % n;
            break;
        case 3:
            side = (b + 2) % n;
            break;
        default:
            side = 0;
            break;
    }
    const int32_t m = std::min(dice_[0], dice_[1]);
    // The side offsets are quarters of the 136-tile wall.
    switch (side) {
        case 0:
            return (2 * m + 102) % t;
        case 1:
            return (2 * m) % t;
        case 2:
            return (2 * m + 34) % t;
        case 3:
            return (2 * m + 68) % t;
        default:
            return 0;
    }
}

// More than a getter: it also puts the end marker back on the indicator. GetReplacementTile moves
// that marker during the hand, so a call in mid-hand would undo the move and change where
// IsAtWallEnd sees the end.
int32_t CMainTable::GetIndicatorPos() {
    const int32_t position = CMJTable::GetIndicatorPos();
    endMarker_ = position;
    return position;
}

// The settled result record names the next banker, who draws first. Without a record the present
// banker does.
int32_t CMainTable::NextFirstDrawer(const uint8_t* result, int32_t) {
    return result ? table_record::Get32(result + kResNextBanker) : banker_;
}

// ---- Settlement and banker ----

int32_t CMainTable::Settle(uint8_t* result, int32_t, int32_t, int32_t* units) {
    // The user id is written to the result even when no pay-all applies, as -1, so the field is
    // set on each path that has a result.
    int32_t payer = -1;
    int32_t payUser = -1;
    if (payAll_ && ValidIndex(payAllChair_) && seat_[payAllChair_]) {
        payer = payAllChair_;
        payUser = seat_[payAllChair_]->nUserId;
    }
    if (result)
        table_record::Put32(result + kResPayAllUser, payUser);
    const int32_t n = chairCount_;
    if (!(endType_ & 0x2) && MjChair(winner_)) {
        const int64_t m = SumFan(huDetails_[winner_].nFan, 32);
        for (int32_t i = 0; i < n; ++i) {
            units[i] = Clamp32(i == winner_ ? units[i] + (n - 1) * m : units[i] - m);
        }
        // A winner cannot pay for the others, so the transfer is skipped when the pay-all chair is
        // the winner. What moves is the whole balance of each other chair, including amounts that
        // were in units before this win.
        if (payer >= 0 && payer != winner_) {
            for (int32_t i = 0; i < n; ++i) {
                if (i == winner_ || i == payer)
                    continue;
                units[payer] = Clamp32(static_cast<int64_t>(units[payer]) + units[i]);
                units[i] = 0;
            }
        }
    }
    // The units of a hand must sum to zero. If they do not, whether from the amounts passed in or
    // from saturation in Clamp32, the settlement is logged and cancelled for all chairs instead of
    // creating or losing units.
    int64_t total = 0;
    for (int32_t i = 0; i < n; ++i)
        total += units[i];
    if (total != 0) {
        LogPrintf("total error，total is %d!", Clamp32(total));
        std::fill(units, units + n, 0);
    }
    return 0;
}

// With bit 0x2 of endType_ set the banker keeps the seat; otherwise there must be a winner and the
// banker's own win value must be positive. GetNextBanker tests the same bit first, then hands the
// bank to the winner.
int32_t CMainTable::BankerStays(const uint8_t*, int32_t, int32_t) {
    if (endType_ & 0x2)
        return 1;
    return (winner_ >= 0 && MjChair(banker_) && winValue_[banker_] > 0) ? 1 : 0;
}

int32_t CMainTable::IsHandRunning(int32_t a, int32_t b) {
    return CGameTable::IsHandRunning(a, b);
}

// Scales the amount by the largest flower count at the table and negates it. Up to six flowers the
// factor is the count plus one, so 2 with three flowers gives -8; seven flowers use 10 and eight
// use 15. The product is formed in 64 bits before it is clamped.
int32_t CMainTable::NegateUnits(int32_t a) {
    int32_t m = 0;
    for (int32_t i = 0; i < kMjChairs; ++i) {
        m = std::max(m, static_cast<int32_t>(flowers_[i].size()));
    }
    if (m == 8)
        return Clamp32(-15LL * a);
    if (m == 7)
        return Clamp32(-10LL * a);
    return Clamp32(-static_cast<int64_t>(a) * (m + 1));
}

int32_t CMainTable::GetNextBanker(const uint8_t*) {
    if (endType_ & 0x2)
        return banker_;
    return winner_ >= 0 ? winner_ : banker_;
}

// Names no chair from the result. Settle takes the pay-all chair from payAllChair_, which
// WaitForKong sets.
int32_t CMainTable::FindPayAllChair(uint8_t*, int32_t*) {
    return -1;
}

// ---- Discards, draws and replacements ----

int32_t CMainTable::Discard(int32_t chair, int32_t tile) {
    if (!DiscardAllowed(chair, tile))
        return 0;
    payAll_ = 0;
    payAllChair_ = -1;
    BookDiscard(chair, tile);
    std::fill(std::begin(claimAnswered_), std::end(claimAnswered_), 0);
    HU_DETAILS scratch{};
    for (int32_t i = 0; i < chairCount_; ++i) {
        // The chair after the discarder is asked with mask 15 and the others with 11, so bit 4 is
        // left out for everyone but the next chair. A chair without an offer is marked as answered
        // at once, so OnPass waits just for chairs that have something to decide.
        claimOffer_[i] = GetClaimOptions(i, tile, &scratch, i == NextChair(chair) ? 15 : 11);
        if (claimOffer_[i] == 0)
            claimAnswered_[i] = 1;
    }
    // A second loop, because MayClaimNow reads claimOffer_ and treats an empty offer as no claim.
    // Adding the pass bit before the offers are known would make every chair look as if it had
    // one.
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (MayClaimNow(i, chair))
            claimOffer_[i] |= kOfferPass;
    }
    // The discarder has nothing to answer, so its flag is set last, whatever the first loop found
    // for it.
    claimAnswered_[chair] = 1;
    std::fill(std::begin(claimPriority_), std::end(claimPriority_), 0);
    return 1;
}

int32_t CMainTable::IsAtWallEnd() {
    return (endMarker_ != indicatorPos_ && endMarker_ == drawPos_ + 1) ? 1 : 0;
}

// Gives the next wall tile to the chair and returns its position in the wall, or -1;
// GetReplacementTile returns the tile id instead. Claim and kong state is cleared before the wall
// is tested, so it is gone even when no tile could be drawn.
int32_t CMainTable::DrawTile(int32_t chair) {
    if (!MjChair(chair) || !ValidIndex(chair))
        return -1;
    payAll_ = 0;
    kongDraw_ = 0;
    ResetRobGang();
    ClearClaimOffers();
    if (IsAtWallEnd() || drawPos_ == endMarker_)
        return -1;
    // A tile already taken from the wall is stepped over once, wrapping at the end of the wall.
    // The status is tested again below, so a second taken tile in a row ends the draw with -1.
    if (StatusOf(CardAt(drawPos_)) != 0)
        drawPos_ = (drawPos_ + 1) % cardCount_;
    const int32_t id = CardAt(drawPos_);
    if (id < 0 || cards_[static_cast<size_t>(drawPos_)].nStatus != 0)
        return -1;
    GiveCard(drawPos_, chair);
    ++headDrawn_;
    // Kept before drawPos_ moves on, as the caller needs the place of the drawn tile and not that
    // of the next one.
    const int32_t position = drawPos_;
    drawPos_ = (drawPos_ + 1) % cardCount_;
    ++draws_[chair];
    if (IsJokerTile(id))
        ++jokersHeld_[chair];
    return position;
}

// Takes a tile from the tail of the wall and returns its id, or -1. It clears both pay-all fields
// first, so a charge set up by WaitForKong does not outlast the kong it was meant for.
int32_t CMainTable::GetReplacementTile(int32_t chair) {
    if (!MjChair(chair) || !ValidIndex(chair))
        return -1;
    payAll_ = 0;
    payAllChair_ = -1;
    if (IsWallEmpty())
        return -1;
    // MJ_GetWallTail is handed a pointer to tailDrawn_ and may move it. The old value is put back
    // on both failure paths below, so a failed attempt does not use up a tail tile.
    const int32_t saved = tailDrawn_;
    int32_t skipped = 0;
    int32_t e = MJ_GetWallTail(wallStart_, endMarker_, cardCount_, &tailDrawn_, &skipped);
    if (StatusOf(CardAt(e)) != 0) {
        // The replacement "e + 1" wraps round the wall; when that card is gone too there is
        // no replacement, and nothing changes.
        e = (e + 1) % cardCount_;
        if (!ValidPosition(e) || cards_[static_cast<size_t>(e)].nStatus != 0) {
            tailDrawn_ = saved;
            return -1;
        }
    } else if (skipped && ValidPosition(endMarker_)) {
        cards_[static_cast<size_t>(endMarker_)].nStatus = -1;
        cards_[static_cast<size_t>(endMarker_)].nOwner = chair;
    }
    if (!ValidPosition(e)) {
        tailDrawn_ = saved;
        return -1;
    }
    // Once the tail tile lies up to 24 places before the indicator, the end marker follows it: an
    // odd position becomes the marker itself, an even one puts it three further on. With the
    // indicator at 40, taking 38 sets the marker to 41 and taking 37 sets it to 37. A tile just
    // after the indicator also becomes the marker.
    const int32_t f = indicatorPos_;
    if (e < f && f - e <= 24)
        endMarker_ = (e % 2 != 0) ? e : e + 3;
    if (e == f + 1)
        endMarker_ = e;
    GiveCard(e, chair);
    ++draws_[chair];
    return CardAt(e);
}

// ---- Claims ----

int32_t CMainTable::ClaimPriority(int32_t chair, int32_t from, int32_t kind) {
    // The modulus is 4 whatever the chair count.
    int32_t offset = 0;
    if (chair == (from + 3) % 4) {
        offset = -1;
    } else if (chair == (from + 1) % 4) {
        offset = -3;
    } else if (chair == (from + 2) % 4) {
        offset = -2;
    }
    if (kind & MJ_HU)
        return (ruleWord_ & 0x40000) ? 400 : 400 + offset;
    if (kind & MJ_GANG)
        return 300 + offset;
    if (kind & MJ_PENG)
        return 200 + offset;
    if (kind & MJ_CHI)
        return 100 + offset;
    return 0;
}

namespace {
// The comparison is strict: a claim is not blocked by its own registered priority, which equals p,
// nor by another claim of the same rank.
bool HigherPending(const int32_t* priorities, int32_t n, int32_t p) {
    for (int32_t i = 0; i < n; ++i) {
        if (priorities[i] > p)
            return true;
    }
    return false;
}
}  // namespace

// A pung is refused while a stronger claim is registered in claimPriority_; only then do the
// shared rules look at the tiles. The chow and kong checks below work the same way with their own
// rank, and both kinds of kong tested here use MJ_GANG.
int32_t CMainTable::IsValidPeng(const CLAIM_REQUEST& r) {
    if (!ValidIndex(r.nChair) || !ValidIndex(r.nFrom))
        return 0;
    if (HigherPending(claimPriority_, chairCount_, ClaimPriority(r.nChair, r.nFrom, MJ_PENG))) {
        return 0;
    }
    return CMJTable::IsValidPeng(r);
}

int32_t CMainTable::IsValidChi(const CLAIM_REQUEST& r) {
    if (!ValidIndex(r.nChair) || !ValidIndex(r.nFrom))
        return 0;
    if (HigherPending(claimPriority_, chairCount_, ClaimPriority(r.nChair, r.nFrom, MJ_CHI))) {
        return 0;
    }
    return CMJTable::IsValidChi(r);
}

int32_t CMainTable::IsValidMnGang(const CLAIM_REQUEST& r) {
    if (!ValidIndex(r.nChair) || !ValidIndex(r.nFrom))
        return 0;
    if (HigherPending(claimPriority_, chairCount_, ClaimPriority(r.nChair, r.nFrom, MJ_GANG))) {
        return 0;
    }
    return CMJTable::IsValidMnGang(r);
}

int32_t CMainTable::IsValidPnGang(const CLAIM_REQUEST& r) {
    if (!ValidIndex(r.nChair) || !ValidIndex(r.nFrom))
        return 0;
    if (HigherPending(claimPriority_, chairCount_, ClaimPriority(r.nChair, r.nFrom, MJ_GANG))) {
        return 0;
    }
    return CMJTable::IsValidPnGang(r);
}

namespace {
// Pung and chow wait for the first other chair whose offer ranks higher.
}  // namespace

// Answers 1 while the pung must wait for a chair whose open offer ranks higher. The claim is
// registered so that weaker claims are refused meanwhile. A chair that passes has its offer
// cleared by OnPass and no longer holds the pung back.
int32_t CMainTable::WaitForPeng(const CLAIM_REQUEST& r) {
    const int32_t p = ClaimPriority(r.nChair, r.nFrom, MJ_PENG);
    // Waiting ends one second before the claim time: with 10 seconds it stops at 9000 ms, while
    // IsClaimWindowOver closes the window at 9500 ms. A waiting claim can therefore go ahead
    // before the window shuts.
    const int64_t w = static_cast<int64_t>(claimSeconds_) * 1000 - 1000;
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (i == r.nChair || i == r.nFrom)
            continue;
        if (ClaimPriority(i, r.nFrom, claimOffer_[i]) <= p)
            continue;
        claimPriority_[r.nChair] = p;
        claimAnswered_[r.nChair] = 1;
        if (static_cast<int64_t>(Since(lastRemovalTick_)) < w)
            return 1;
        // Time is up, so the pung withdraws its registration and may go ahead. The first
        // higher-ranked chair found settles the answer, as both paths leave the loop here.
        claimPriority_[r.nChair] = 0;
        return 0;
    }
    return 0;
}

// The same waiting rule as for a pung, with the chow's lower rank, so an offer of a pung, kong or
// win at another chair holds it back.
int32_t CMainTable::WaitForChi(const CLAIM_REQUEST& r) {
    const int32_t p = ClaimPriority(r.nChair, r.nFrom, MJ_CHI);
    const int64_t w = static_cast<int64_t>(claimSeconds_) * 1000 - 1000;
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (i == r.nChair || i == r.nFrom)
            continue;
        if (ClaimPriority(i, r.nFrom, claimOffer_[i]) <= p)
            continue;
        claimPriority_[r.nChair] = p;
        claimAnswered_[r.nChair] = 1;
        if (static_cast<int64_t>(Since(lastRemovalTick_)) < w)
            return 1;
        claimPriority_[r.nChair] = 0;
        return 0;
    }
    return 0;
}

// Holds a kong while another chair could win by robbing it. Unlike pung and chow it does not go by
// the stored offers but runs the win search in mode 4 for each chair still to answer, and it
// measures the time from robTime_.
int32_t CMainTable::WaitForKong(const CLAIM_REQUEST& r) {
    if (!(ruleWord_ & 0x2000))
        return 0;
    const int64_t w = static_cast<int64_t>(claimSeconds_) * 1000 - 1000;
    HU_DETAILS scratch{};
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (i == r.nFrom || i == r.nChair || claimAnswered_[i])
            continue;
        if (CanHuSearch(i, r.nTile, &scratch, 4) != MJ_HU)
            continue;
        claimPriority_[r.nChair] = ClaimPriority(r.nChair, r.nFrom, MJ_GANG);
        claimAnswered_[r.nChair] = 1;
        // Makes the chair the kong tile came from pay for all if the robbing win follows. The mark
        // stays when the wait runs out; the next discard or replacement tile clears it.
        payAll_ = 1;
        payAllChair_ = r.nFrom;
        if (static_cast<int64_t>(Since(robTime_)) < w)
            return 1;
        claimPriority_[r.nChair] = 0;
        return 0;
    }
    return 0;
}

// Lets several chairs win on one discard: a winner waits while another chair with a win on offer
// has not answered. Without rule bit 0x40000, for a self-drawn win, or once the hand is decided,
// there is no wait.
int32_t CMainTable::WaitForOtherWinners(const CLAIM_REQUEST& r) {
    if (!(ruleWord_ & 0x40000) || r.WinMode() == kWinSelfDrawn || (status_ & kStatusDecided)) {
        return 0;
    }
    if (!ValidIndex(r.nChair) || !ValidIndex(r.nFrom))
        return 0;
    const int64_t w = static_cast<int64_t>(claimSeconds_) * 1000 - 1000;
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (i == r.nChair || i == r.nFrom)
            continue;
        if (!(claimOffer_[i] & MJ_HU) || claimAnswered_[i])
            continue;
        claimPriority_[r.nChair] = ClaimPriority(r.nChair, r.nFrom, MJ_HU);
        claimAnswered_[r.nChair] = 1;
        return static_cast<int64_t>(Since(lastRemovalTick_)) < w ? 1 : 0;
    }
    return 0;
}

// A robbing request of kind 1 is handled here as a win on the discard itself: CanRobDiscardKong
// must return 0 and CanHuOnDiscard must accept the tile. The mode in the request is then
// rewritten, so later steps that read it see a discard win. Other requests go to the shared check.
int32_t CMainTable::ValidateHu(CLAIM_REQUEST* r) {
    if (!r)
        return 0;
    if (r->WinMode() == kWinRobKong && r->RobKind() == 1) {
        if (!IsHandOpen() || !ValidIndex(r->nChair) || !ValidIndex(r->nFrom))
            return 0;
        if (CanRobDiscardKong(r->nChair, r->nFrom, r->nTile))
            return 0;
        if (!CanHuOnDiscard(r->nChair, r->nFrom, r->nTile))
            return 0;
        r->nHand[0] = kWinOnDiscard;
        return 1;
    }
    return CMJTable::ValidateHu(r);
}

// Returns 1 just once per round, when the pass makes the last open chair answered; a repeated pass
// returns 0. Clearing the offer matters as much as the flag, since the pung and chow waits look at
// offers and not at answers.
int32_t CMainTable::OnPass(int32_t chair) {
    if (!ValidIndex(chair) || claimAnswered_[chair])
        return 0;
    claimOffer_[chair] = 0;
    claimAnswered_[chair] = 1;
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (!claimAnswered_[i])
            return 0;
    }
    return 1;
}

// A chair needs a non-empty offer and may not claim its own tile. An offer that contains a chow is
// valid just for the chair next to the discarder.
int32_t CMainTable::MayClaimNow(int32_t chair, int32_t from) {
    if (!ValidIndex(chair) || !ValidIndex(from) || chair == from || claimOffer_[chair] == 0) {
        return 0;
    }
    if ((claimOffer_[chair] & MJ_CHI) && chair != NextChair(from))
        return 0;
    return 1;
}

// Before the time limit the window may close early when nobody but the given chair and the one
// before it has an offer and no claim is registered as waiting. Once the hand is decided the
// answer is 0.
int32_t CMainTable::IsClaimWindowOver(int32_t chair) {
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
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (claimPriority_[i] != 0)
            return 0;
    }
    return 1;
}

int32_t CMainTable::OnPeng(const CLAIM_REQUEST& r) {
    CMJTable::OnPeng(r);
    if (IsJokerTile(r.nTile) && MjChair(r.nChair)) {
        // The two jokers added from the hand join the jokers already out. The mark in jokerPung_
        // makes CalcFan score the joker pung and skip the fans for jokers out, jokers home and no
        // joker.
        jokersDiscarded_[r.nChair] += 2;
        jokerPung_[r.nChair] = 1;
    }
    return 1;
}

int32_t CMainTable::OnChi(const CLAIM_REQUEST& r) {
    CMJTable::OnChi(r);
    if (MjChair(r.nChair))
        chowMade_[r.nChair] = 1;
    return 1;
}

int32_t CMainTable::OnHua(const CLAIM_REQUEST& r) {
    const int32_t kongDraw = kongDraw_;  // a flower is no kong here
    CMJTable::OnHua(r);
    kongDraw_ = kongDraw;
    return 1;
}

// Stores the giving chair in the first free slot. The same giver may appear several times, and
// when all slots are used the entry is dropped.
void CMainTable::RecordGiver(const CLAIM_REQUEST& r) {
    if (!MjChair(r.nChair))
        return;
    for (int32_t& slot : givers_[r.nChair]) {
        if (slot == -1) {
            slot = r.nFrom;
            return;
        }
    }
}

int32_t CMainTable::GetClaimOptions(int32_t chair, int32_t tile, HU_DETAILS* scratch,
                                    int32_t mask) {
    if (!MjChair(chair) || chairStateWord_[chair] != 0)
        return 0;
    return CMJTable::GetClaimOptions(chair, tile, scratch, mask);
}

// While the joker lock is active no discard may be taken for a pung. CanGang applies the lock just
// to mode 1, and CalcHu applies it to wins that are not self-drawn when rule bit 0x20000 is set.
int32_t CMainTable::CanPengIndex(int32_t chair, int32_t tile) {
    return JokerLockActive() ? 0 : CMJTable::CanPengIndex(chair, tile);
}

int32_t CMainTable::CanGang(int32_t chair, int32_t tile, int32_t mode) {
    if (mode == 1 && JokerLockActive())
        return 0;
    return CMJTable::CanGang(chair, tile, mode);
}

int32_t CMainTable::CanChiIndex(int32_t chair, int32_t tile) {
    if (!ValidIndex(chair))
        return 0;
    // Rule bit 0x8 reaches the chow test only when the claimed tile is itself a joker; for an
    // ordinary tile it is switched off.
    const MJ_RULE_FLAGS rule = IsJokerTile(tile) ? ruleWord_ : (ruleWord_ & ~0x8u);
    return MJ_CanChi(counts_[chair], tile, jokerTile_, joker2_, rule);
}

int32_t CMainTable::ResetRobGang() {
    CMJTable::ResetRobGang();
    return 1;
}

int32_t CMainTable::CollectRobKongWinners(const CLAIM_REQUEST& r, int32_t* out) {
    // A kong made from the chair's own tiles is open to robbing under rule bit 0x2000, one made
    // with another chair's tile under 0x1000.
    const bool ownHand = r.nChair == r.nFrom;
    if ((ownHand && (ruleWord_ & 0x2000)) || (!ownHand && (ruleWord_ & 0x1000))) {
        const int32_t count = CMJTable::CollectRobKongWinners(r, out);
        // Entries 4 to 7 of out hold the answer per chair. Chairs that can rob are set back to
        // unanswered, because WaitForKong skips chairs that have already answered.
        for (int32_t i = 0; i < kMjChairs && out; ++i) {
            if (out[4 + i] == MJ_HU)
                claimAnswered_[i] = 0;
        }
        return count;
    }
    // Robbing is not allowed by the rules here: the request is still copied to the first four
    // entries and the chairs' answers are zeroed, so the caller gets a complete record with no
    // winner.
    if (out) {
        out[0] = r.nChair;
        out[1] = r.nFrom;
        out[2] = r.nTile;
        out[3] = r.nKind;
        std::fill(out + 4, out + 8, 0);
    }
    return 0;
}

// ---- Win evaluation ----

int32_t CMainTable::CanHuForm(int32_t chair, int32_t tile, HU_DETAILS* out, int32_t mode) {
    if (!ValidIndex(chair))
        return 0;
    const uint32_t meldMask = static_cast<uint32_t>(GetFormCode(chair));
    int32_t counts[kCardKinds];
    HandCopy(chair, tile, mode, counts);
    HU_DETAILS honours{};
    if (MJ_HuAllHonoursOnly(counts, tile, jokerTile_, joker2_, ruleWord_, huFormMask_, &honours,
                            ModeBit(mode), meldMask) == MJ_HU &&
        CalcFan(chair, tile, &honours, mode) >= minFan_) {
        if (out)
            *out = honours;
        return MJ_HU;
    }
    HU_DETAILS scratch{};
    return SearchHu(counts, tile, jokerTile_, joker2_, ruleWord_, huFormMask_, out ? out : &scratch,
                    mode, chair) >= MJ_HU
               ? MJ_HU
               : 0;
}

int32_t CMainTable::CanHuSearch(int32_t chair, int32_t tile, HU_DETAILS* out, int32_t mode) {
    if (!ValidIndex(chair))
        return 0;
    int32_t counts[kCardKinds];
    HandCopy(chair, tile, mode, counts);
    HU_DETAILS scratch{};
    return SearchHu(counts, tile, jokerTile_, joker2_, ruleWord_, huFormMask_, out ? out : &scratch,
                    mode, chair) >= MJ_HU
               ? MJ_HU
               : 0;
}

// Returns the value of the best way to win, capped at maxFan_, or 0. The all-honours form and the
// split search are scored separately and the higher score is kept; on equal scores the all-honours
// form stays, because the search has to beat it.
int32_t CMainTable::CalcHu(int32_t chair, int32_t tile, HU_DETAILS* out, int32_t mode) {
    if (!ValidIndex(chair) || !out)
        return 0;
    if ((ruleWord_ & 0x20000) && JokerLockActive() && mode != 2)
        return 0;
    const uint32_t meldMask = static_cast<uint32_t>(GetFormCode(chair));
    int32_t counts[kCardKinds];
    HandCopy(chair, tile, mode, counts);
    // A fresh evaluation: nothing of an earlier one may leak into this one's fans.
    *out = HU_DETAILS{};
    out->nHuFlags |= static_cast<int32_t>(ModeBit(mode));
    if (mode == 4) {
        // A robbed tile that only pairs with a joker does not win.
        HU_DETAILS scratch{};
        if (MJ_HuJokerPairWait(counts, tile, jokerTile_, joker2_, ruleWord_, huFormMask_, &scratch,
                               MJ_HU_SELF_DRAWN) == MJ_HU) {
            return 0;
        }
    }
    HU_DETAILS best{};
    int32_t bestScore = 0;
    HU_DETAILS a{};
    if (MJ_HuAllHonoursOnly(counts, tile, jokerTile_, joker2_, ruleWord_, huFormMask_, &a,
                            ModeBit(mode), meldMask) == MJ_HU) {
        MJ_MergeHuDetails(&a, out);
        const int32_t score = CalcFan(chair, tile, &a, mode);
        if (score > 0) {
            best = a;
            bestScore = score;
            out->nHuFlags |= HU_FORM_ALL_HONOURS;
        }
    }
    HU_DETAILS b{};
    if (SearchHu(counts, tile, jokerTile_, joker2_, ruleWord_, huFormMask_, &b, mode, chair) != 0) {
        MJ_MergeHuDetails(&b, out);
        // The search has already scored its split and left fans in the record. CalcFan writes just
        // the fans that apply and HuLastTileWait reads earlier ones, so old values must go before
        // the hand is scored again.
        ClearFans(&b);
        const int32_t score = CalcFan(chair, tile, &b, mode);
        if (score > bestScore) {
            best = b;
            bestScore = score;
        }
    }
    if (bestScore <= 0)
        return 0;
    *out = best;
    return std::min(bestScore, maxFan_);
}

// Walks the fans in order: a positive value is added, a negative one multiplies the total so far,
// zero is skipped. The values 4, -2, -4 give 4, then 8, then 32. Order matters, since a multiplier
// in front of the first positive value acts on 0. The result is capped at 64.
int32_t CMainTable::SumFan(const int32_t* values, int32_t n) {
    int64_t t = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (values[i] > 0) {
            t += values[i];
        } else if (values[i] < 0) {
            t *= -static_cast<int64_t>(values[i]);
        }
        t = std::min<int64_t>(t, INT32_MAX);
    }
    return static_cast<int32_t>(std::min<int64_t>(t, 64));
}

// Scores one split by multiplying a factor for each fan that applies, and stores each value in the
// record for SumFan. The product is held below the 32-bit limit after each step, so the next
// multiplication cannot overflow 64 bits. The record's fans must be clear on entry.
int32_t CMainTable::CalcFan(int32_t k, int32_t tile, HU_DETAILS* record, int32_t mode) {
    if (!MjChair(k) || !record)
        return 0;
    int64_t result = 1;
    auto score = [&](int32_t fan, int32_t value) {
        record->nFan[fan] = value;
        // Fan values may be written as positive points or negative multipliers, and both multiply
        // here by their size. In SumFan the sign makes a difference, so it is kept in the record.
        result = value > 0 ? result * value : result * -static_cast<int64_t>(value);
        result = std::min<int64_t>(result, INT32_MAX);
    };
    score(kFanBase, FAN_VALUES[kFanBase]);
    const bool honoursForm = (huFormMask_ & HU_FORM_ALL_HONOURS) &&
                             (record->nHuFlags & HU_FORM_ALL_HONOURS) && !chowMade_[k];
    // One suit and all honours exclude each other; one suit is tested first and wins when both
    // hold.
    if (HuOneSuit(k, tile, record, mode)) {
        score(kFanOneSuit, FAN_VALUES[kFanOneSuit]);
    } else if (honoursForm) {
        score(kFanAllHonours, FAN_VALUES[kFanAllHonours]);
    }
    if (jokerPung_[k])
        score(kFanJokerPung, FAN_VALUES[kFanJokerPung]);
    if (HuConcealed(k, tile, record, mode))
        score(kFanConcealed, FAN_VALUES[kFanConcealed]);
    if (HuAllPungs(k, tile, record, mode))
        score(kFanAllPungs, FAN_VALUES[kFanAllPungs]);
    if (HuJokersHome(k, tile, record, mode) && !jokerPung_[k]) {
        // What counts as jokers at home depends on the hand: the all-honours form must also hold
        // with the plain suit count, an all-pungs hand needs each joker in a set of its own tile,
        // and other hands need nothing more.
        const bool home = honoursForm ? HuAllHonoursPlain(k, tile, record, mode) != 0
                                      : (!HuAllPungs(k, tile, record, mode) ||
                                         JokersInSets(k, tile, record, mode));
        if (home)
            score(kFanJokersHome, FAN_VALUES[kFanJokersHome]);
    }
    if (HuAfterKong(k, tile, record, mode)) {
        score(kFanAfterKong, FAN_VALUES[kFanAfterKong]);
    } else if (HuLastTile(k, tile, record, mode)) {
        score(kFanLastTile, FAN_VALUES[kFanLastTile]);
    }
    // Must come after the one-suit and jokers-home steps, because HuLastTileWait reads both of
    // their fan entries to decide.
    if (HuLastTileWait(k, tile, record, mode)) {
        score(kFanLastTileWait, FAN_VALUES[kFanLastTileWait]);
    }
    if (jokersHeld_[k] >= 3)
        score(kFanThreeJokers, FAN_VALUES[kFanThreeJokers]);
    const int32_t j = jokersDiscarded_[k];
    if (j != 0 && !jokerPung_[k])
        score(kFanJokersOut, -PowerOfTwo(std::min(j, 30)));
    if (HuNoJoker(k, tile, record, mode) && !jokerPung_[k]) {
        score(kFanNoJoker, FAN_VALUES[kFanNoJoker]);
    }
    // The base fan's points times every multiplier.
    return Clamp32(result);
}

// Repeats the win test with no joker tiles and with rule bit 0x1 switched off, so jokers count as
// their own printed tiles. The form to test comes from the first unit of the split; anything that
// is not one of the three named types is tested as the 258 form.
bool CMainTable::SpecialFormHoldsPlain(int32_t k, int32_t tile, const HU_DETAILS* record,
                                       int32_t mode) {
    const int32_t first = record->nUnits > 0 ? record->unit[0].nType : 0;
    const uint32_t selector = first == HU_UNIT_NOT_CONNECTED   ? HU_FORM_NOT_CONNECTED
                              : first == HU_UNIT_SEVEN_HONOURS ? HU_FORM_SEVEN_HONOURS
                              : first == HU_UNIT_ALL_HONOURS   ? HU_FORM_ALL_HONOURS
                                                               : HU_FORM_ALL_258;
    int32_t counts[kCardKinds];
    HandCopy(k, tile, mode, counts);
    HU_DETAILS scratch{};
    return MJ_CanHu(counts, tile, -1, -1, ruleWord_ & ~0x1u, huFormMask_, &scratch,
                    ModeBit(mode) | selector) == MJ_HU;
}

// Tells whether jokers are used merely as their own tile. Negative slots mark jokers, so a pung of
// 5, 5, -5 passes and one of 5, 5, -31 does not. A joker in a chow fails at once, since that type
// has no slot count here.
int32_t CMainTable::JokersInSets(int32_t k, int32_t tile, HU_DETAILS* record, int32_t mode) {
    if (!(ruleWord_ & 0x1) || HuNoJoker(k, tile, record, mode))
        return 0;
    const int32_t first = record->nUnits > 0 ? record->unit[0].nType : 0;
    if (first == HU_UNIT_NOT_CONNECTED || first == HU_UNIT_SEVEN_HONOURS ||
        first == HU_UNIT_ALL_HONOURS || first == HU_UNIT_ALL_258) {
        return SpecialFormHoldsPlain(k, tile, record, mode) ? 1 : 0;
    }
    const int32_t n = std::clamp(record->nUnits, 0, HU_MAX_UNITS);
    for (int32_t u = 0; u < n; ++u) {
        const HU_UNIT& unit = record->unit[u];
        bool joker = false;
        for (int32_t s : unit.nTile)
            joker = joker || s < 0;
        if (!joker)
            continue;
        const int32_t slots = unit.nType == HU_UNIT_PAIR   ? 2
                              : unit.nType == HU_UNIT_PUNG ? 3
                              : unit.nType == HU_UNIT_FOUR ? 4
                                                           : 0;
        if (slots == 0)
            return 0;
        const int32_t v = std::abs(unit.nTile[0]);
        for (int32_t s = 1; s < slots; ++s) {
            if (std::abs(unit.nTile[s]) != v)
                return 0;
        }
    }
    return 1;
}

// ---- The decomposition search ----

int32_t CMainTable::SearchHu(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2,
                             MJ_RULE_FLAGS rule, HU_FORM_MASK mask, HU_DETAILS* out, int32_t mode,
                             int32_t k) {
    if (((rule & 0x200) && mode == 1) || ((rule & 0x400) && mode == 4) || !out)
        return 0;
    const bool jokerWins = MJ_IsJokerTile(tile, j1, j2, rule) != 0;
    HU_SEARCH_STATE st{};
    std::copy(counts, counts + kCardKinds, st.counts);
    int32_t tileIndex = 0;
    st.pool1 = MJ_RemoveJokers(st.counts, tile, j1, j2, &tileIndex, rule, 0, &st.pool2);
    int32_t i1 = 0;
    int32_t i2 = 0;
    MJ_GetJokerIndexes(j1, j2, rule, &i1, &i2);
    st.joker1Index = i1;
    st.joker2Index = i2;
    st.rule = rule;
    st.mask = mask;
    st.out = out;
    st.best = 0;
    st.depth = 0;
    st.chair = k;
    st.tile = tile;
    st.mode = mode;
    st.target = minFan_;
    const HU_DETAILS empty{};

    if (mode == 4 && MjChair(k) && !chowMade_[k] && tileIndex > 0 && tileIndex < kCardKinds) {
        // Robbing: a hand already complete without the robbed tile does not win with it.
        struct Run {
            int32_t pool1;
            int32_t pairTaken;
        };
        Run runs[2];
        int32_t count = 0;
        // Each run takes the robbed tile out together with some jokers and asks whether the rest
        // is complete. With two jokers and an ordinary tile, {0, 0} spends both jokers on a pung
        // with the tile and still needs a pair, while {1, 1} spends one on a pair with it.
        switch (st.pool1) {
            case 1:
                if (!jokerWins)
                    runs[count++] = {0, 1};
                break;
            case 2:
                if (jokerWins) {
                    runs[count++] = {1, 1};
                } else {
                    runs[count++] = {0, 0};
                    runs[count++] = {1, 1};
                }
                break;
            case 3:
                if (jokerWins) {
                    runs[count++] = {0, 0};
                    runs[count++] = {1, 1};
                } else {
                    runs[count++] = {2, 1};
                    runs[count++] = {1, 0};
                }
                break;
            default:
                break;
        }
        --st.counts[tileIndex];
        for (int32_t r = 0; r < count; ++r) {
            const int32_t pool1 = st.pool1;
            st.pool1 = runs[r].pool1;
            const int32_t answer = SearchHuFull(&st, &empty, runs[r].pairTaken);
            st.pool1 = pool1;
            // A non-zero answer means the robbed tile was needed only to go with jokers, so the
            // win is refused.
            if (answer != 0)
                return 0;
        }
        ++st.counts[tileIndex];
    }
    // Splits without chows are searched first, so a pung hand that reaches the target is taken
    // before any split with chows is looked at.
    if (SearchHuPungs(&st, &empty, 0) == MJ_HU)
        return MJ_HU;
    return SearchHuFull(&st, &empty, 0) == MJ_HU ? MJ_HU : 0;
}

int32_t CMainTable::SearchHuFull(HU_SEARCH_STATE* st, const HU_DETAILS* candidate,
                                 int32_t pairTaken) {
    return SearchLevel(st, candidate, pairTaken, true);
}

int32_t CMainTable::SearchHuPungs(HU_SEARCH_STATE* st, const HU_DETAILS* candidate,
                                  int32_t pairTaken) {
    return SearchLevel(st, candidate, pairTaken, false);
}

// One step of the depth-first search shared by both searches; chows tells them apart. A step ends
// in ScoreSplit when no tiles and no jokers are left and the pair is taken. The depth counter goes
// back down after a failed inner step and stays up on a hit, since then the whole search unwinds.
int32_t CMainTable::SearchLevel(HU_SEARCH_STATE* st, const HU_DETAILS* candidate, int32_t pairTaken,
                                bool chows) {
    if (st->depth > 10000)
        return 0;
    ++st->depth;
    if (!AllZero(st->counts)) {
        if (SearchJokersAsTiles(st, candidate, pairTaken, chows) == MJ_HU)
            return MJ_HU;
        // Every held tile has to end up in some unit, so it is enough to branch on the lowest one.
        // This keeps the same units from being tried in each possible order.
        int32_t i = 0;
        for (int32_t x = 1; x < kCardKinds; ++x) {
            if (st->counts[x] > 0) {
                i = x;
                break;
            }
        }
        if (i > 0 && SearchUnitsAt(st, candidate, pairTaken, chows, i) == MJ_HU)
            return MJ_HU;
    } else {
        if (MJ_JokerTotal(st->pool1, st->pool2) == 0 && pairTaken) {
            const int32_t answer = ScoreSplit(st, candidate);
            if (answer != MJ_HU)
                --st->depth;
            return answer;
        }
        if (SearchJokerUnits(st, candidate, pairTaken, chows) == MJ_HU)
            return MJ_HU;
    }
    if (st->depth == 1) {
        ClearFans(st->out);
        return st->best;
    }
    --st->depth;
    return 0;
}

int32_t CMainTable::SearchNext(HU_SEARCH_STATE* st, const HU_DETAILS* next, int32_t pairTaken,
                               bool chows) {
    return chows ? SearchHuFull(st, next, pairTaken) : SearchHuPungs(st, next, pairTaken);
}

// Takes n jokers, adds the unit that build writes, searches on and puts the jokers back.
template <class Build>
int32_t CMainTable::SearchWithJokers(HU_SEARCH_STATE* st, const HU_DETAILS* candidate, int32_t n,
                                     Build&& build, int32_t pairTaken, bool chows) {
    int32_t saved1 = 0;
    int32_t saved2 = 0;
    MJ_UseJoker(&saved1, &saved2, &st->pool1, &st->pool2, n);
    HU_DETAILS next = *candidate;
    build(&next, saved1 - st->pool1, saved2 - st->pool2);
    const int32_t answer = SearchNext(st, &next, pairTaken, chows);
    MJ_RestoreJokers(saved1, saved2, &st->pool1, &st->pool2);
    return answer;
}

// Jokers as their own tiles first: one joker of each kind back in the counts.
int32_t CMainTable::SearchJokersAsTiles(HU_SEARCH_STATE* st, const HU_DETAILS* candidate,
                                        int32_t pairTaken, bool chows) {
    int32_t* c = st->counts;
    const int32_t ji1 = st->joker1Index;
    const int32_t ji2 = st->joker2Index;
    if (st->pool1 > 0 && ji1 > 0 && ji1 < kCardKinds) {
        --st->pool1;
        ++c[ji1];
        const int32_t answer = SearchNext(st, candidate, pairTaken, chows);
        ++st->pool1;
        --c[ji1];
        if (answer == MJ_HU)
            return MJ_HU;
    }
    if (st->pool2 > 0 && ji2 > 0 && ji2 < kCardKinds) {
        --st->pool2;
        ++c[ji2];
        const int32_t answer = SearchNext(st, candidate, pairTaken, chows);
        ++st->pool2;
        --c[ji2];
        if (answer == MJ_HU)
            return MJ_HU;
    }
    return 0;
}

// The units through the lowest held index i: pungs (with 0 to 2 jokers), the pair, and with
// chows the runs and the honour chows.
int32_t CMainTable::SearchUnitsAt(HU_SEARCH_STATE* st, const HU_DETAILS* candidate,
                                  int32_t pairTaken, bool chows, int32_t i) {
    int32_t* c = st->counts;
    const int32_t ji1 = st->joker1Index;
    const int32_t ji2 = st->joker2Index;
    const int32_t jokers = MJ_JokerTotal(st->pool1, st->pool2);
    auto unit = [&](int32_t type, int32_t jokerPos, int32_t variant) {
        return [=](HU_DETAILS* d, int32_t u1, int32_t u2) {
            MJ_AddHuUnit(d, type, i, u1, u2, ji1, ji2, jokerPos, variant);
        };
    };
    // Takes the tiles, searches on and puts them back, also after a hit, so the counts are the
    // same after each attempt. The pair argument is the state for the rest of the search: 1 once
    // this unit is the pair.
    auto attempt = [&](std::initializer_list<int32_t> taken, int32_t jokerCount, int32_t type,
                       int32_t jokerPos, int32_t variant, int32_t pair) {
        for (int32_t x : taken)
            --c[x];
        const int32_t answer = SearchWithJokers(st, candidate, jokerCount,
                                                unit(type, jokerPos, variant), pair, chows);
        for (int32_t x : taken)
            ++c[x];
        return answer;
    };
    if (c[i] >= 3 && attempt({i, i, i}, 0, HU_UNIT_PUNG, -1, 0, pairTaken) == MJ_HU)
        return MJ_HU;
    if (c[i] >= 2 && jokers >= 1 && attempt({i, i}, 1, HU_UNIT_PUNG, -1, 0, pairTaken) == MJ_HU) {
        return MJ_HU;
    }
    if (c[i] >= 1 && jokers >= 2 && attempt({i}, 2, HU_UNIT_PUNG, -1, 0, pairTaken) == MJ_HU)
        return MJ_HU;
    if (!pairTaken) {
        if (c[i] >= 2 && attempt({i, i}, 0, HU_UNIT_PAIR, -1, 0, 1) == MJ_HU)
            return MJ_HU;
        if (c[i] >= 1 && jokers >= 1 && attempt({i}, 1, HU_UNIT_PAIR, -1, 0, 1) == MJ_HU)
            return MJ_HU;
    }
    // With i the lowest held index, a chow holds i and tiles above it: for 4 these are 4, 5, 6,
    // then 4, 5 with a joker, then 4, 6 with a joker in the middle. The limits on f keep the
    // look-ahead inside the suit.
    if (chows && i < 30) {
        const int32_t f = i % 10;
        if (f <= 7 && c[i + 1] > 0 && c[i + 2] > 0 &&
            attempt({i, i + 1, i + 2}, 0, HU_UNIT_CHOW, -1, 0, pairTaken) == MJ_HU) {
            return MJ_HU;
        }
        if (f <= 8 && c[i + 1] > 0 && jokers >= 1 &&
            attempt({i, i + 1}, 1, HU_UNIT_CHOW, 2, 0, pairTaken) == MJ_HU) {
            return MJ_HU;
        }
        if (f <= 7 && c[i + 2] > 0 && jokers >= 1 &&
            attempt({i, i + 2}, 1, HU_UNIT_CHOW, 1, 0, pairTaken) == MJ_HU) {
            return MJ_HU;
        }
    } else if (chows && (st->rule & 0x20)) {
        // Honour chows through this index (the lowest held, so it must be in the set).
        for (const HonourSet& set : kHonourSets) {
            const int32_t* m = set.members;
            if (std::find(m, m + set.size, i) == m + set.size)
                continue;
            bool held = true;
            for (int32_t s = 0; s < set.size; ++s)
                held = held && c[m[s]] > 0;
            // A set of two is filled up with one joker and a set of three needs none. Sets with a
            // member below i fail the held test, since i is the lowest tile left.
            const int32_t need = 3 - set.size;
            if (!held || jokers < need)
                continue;
            for (int32_t s = 0; s < set.size; ++s)
                --c[m[s]];
            const int32_t answer = SearchWithJokers(
                st, candidate, need, unit(HU_UNIT_CHOW, -1, set.variant), pairTaken, chows);
            for (int32_t s = 0; s < set.size; ++s)
                ++c[m[s]];
            if (answer == MJ_HU)
                return MJ_HU;
        }
    }
    return 0;
}

// A complete split: scored, kept when it is the best so far; MJ_HU once it reaches the target.
int32_t CMainTable::ScoreSplit(HU_SEARCH_STATE* st, const HU_DETAILS* candidate) {
    HU_DETAILS split = *candidate;
    const int32_t scored = CalcFan(st->chair, st->tile, &split, st->mode);
    // Strictly greater, so among splits with equal scores the first one found is kept.
    if (scored > st->best) {
        st->best = scored;
        *st->out = split;
    }
    return scored >= st->target ? MJ_HU : 0;
}

// Only jokers left: a pung of three, or the pair of two while none is taken.
int32_t CMainTable::SearchJokerUnits(HU_SEARCH_STATE* st, const HU_DETAILS* candidate,
                                     int32_t pairTaken, bool chows) {
    const int32_t jokers = MJ_JokerTotal(st->pool1, st->pool2);
    const int32_t ji1 = st->joker1Index;
    const int32_t ji2 = st->joker2Index;
    auto jokerUnit = [&](int32_t type) {
        return [=](HU_DETAILS* d, int32_t u1, int32_t u2) {
            MJ_AddJokerUnit(d, type, u1, u2, ji1, ji2);
        };
    };
    if (jokers > 2 &&
        SearchWithJokers(st, candidate, 3, jokerUnit(HU_UNIT_PUNG), pairTaken, chows) == MJ_HU) {
        return MJ_HU;
    }
    if (!pairTaken && jokers > 1 &&
        SearchWithJokers(st, candidate, 2, jokerUnit(HU_UNIT_PAIR), 1, chows) == MJ_HU) {
        return MJ_HU;
    }
    return 0;
}

// Finds the best value the chair could win on any discard by trying one tile of each kind; further
// copies would give the same answer and are skipped. If no tile wins, the result is 0 and out is
// left untouched.
int32_t CMainTable::BestWinValue(int32_t chair, HU_DETAILS* out) {
    bool tried[kCardKinds] = {};
    int32_t best = 0;
    for (int32_t id = 0; id < cardCount_; ++id) {
        const int32_t index = MJ_GetIndex(id, ruleWord_);
        if (index <= 0 || index >= kCardKinds || tried[index])
            continue;
        tried[index] = true;
        HU_DETAILS scratch{};
        const int32_t value = CalcHu(chair, id, &scratch, 1);
        if (value > best) {
            best = value;
            if (out)
                *out = scratch;
        }
    }
    return best;
}

// ---- Product win-type tests ----

void CMainTable::CountUnitSuitsWithoutJoker(const HU_DETAILS* record, int32_t flag, int32_t* out) {
    const int32_t own = jokerTile_ >= 0 ? MJ_GetIndex(jokerTile_, ruleWord_) : -1;
    const int32_t n = std::clamp(record->nUnits, 0, HU_MAX_UNITS);
    for (int32_t u = 0; u < n; ++u) {
        for (int32_t slot : record->unit[u].nTile) {
            if (slot <= 0 || slot == own)
                continue;
            const int32_t suit = IndexSuit(slot, flag);
            if (suit >= 0 && suit < 5)
                ++out[suit];
        }
    }
}

void CMainTable::CountMeldSuits(int32_t chair, int32_t flag, int32_t* out) {
    const int32_t own = jokerTile_ >= 0 ? MJ_GetIndex(jokerTile_, ruleWord_) : -1;
    std::vector<int32_t> tiles;
    MeldTiles(chair, &tiles);
    for (int32_t t : tiles) {
        const int32_t index = MJ_GetIndex(t, ruleWord_);
        if (index == own)
            continue;
        const int32_t suit = IndexSuit(index, flag);
        if (suit >= 0 && suit < 5)
            ++out[suit];
    }
}

// The units and the melds together must fall into a single group, and that group must be the
// honours (3). Special forms are turned away first. The same bit is set in the record and
// returned.
int32_t CMainTable::HuAllHonours(int32_t k, int32_t, HU_DETAILS* record, int32_t) {
    const int32_t n = std::clamp(record->nUnits, 0, HU_MAX_UNITS);
    for (int32_t u = 0; u < n; ++u) {
        const int32_t type = record->unit[u].nType;
        if (type == HU_UNIT_NOT_CONNECTED || type == HU_UNIT_SEVEN_HONOURS ||
            type == HU_UNIT_ALL_HONOURS || type == HU_UNIT_ALL_258) {
            return 0;
        }
    }
    int32_t suits[5] = {};
    CountUnitSuitsWithoutJoker(record, 1, suits);
    CountMeldSuits(k, 1, suits);
    if (CountNonZero(suits) != 1 || suits[3] == 0)
        return 0;
    record->nHuFlags |= 0x8000;
    return 0x8000;
}

// Differs from HuAllHonours in the counters: it names the base class's versions explicitly,
// because this class's own CountMeldSuits leaves out tiles of the joker's kind.
int32_t CMainTable::HuAllHonoursPlain(int32_t k, int32_t, HU_DETAILS* record, int32_t) {
    const int32_t n = std::clamp(record->nUnits, 0, HU_MAX_UNITS);
    for (int32_t u = 0; u < n; ++u) {
        const int32_t type = record->unit[u].nType;
        if (type == HU_UNIT_NOT_CONNECTED || type == HU_UNIT_SEVEN_HONOURS ||
            type == HU_UNIT_ALL_HONOURS || type == HU_UNIT_ALL_258) {
            return 0;
        }
    }
    int32_t suits[5] = {};
    CMJTable::CountUnitSuits(record, 1, suits);
    CMJTable::CountMeldSuits(k, 1, suits);
    if (CountNonZero(suits) != 1 || suits[3] == 0)
        return 0;
    record->nHuFlags |= 0x8000;
    return 0x8000;
}

int32_t CMainTable::HuLastTileWait(int32_t k, int32_t, HU_DETAILS* record, int32_t mode) {
    if (!MjChair(k) || !ValidIndex(k))
        return 0;
    // A self-drawn tile is already in the hand, so two tiles are left then; a claimed tile is not
    // yet counted, which leaves one.
    const int32_t held = SumInts(counts_[k], kCardKinds);
    if (held != (mode == 2 ? 2 : 1))
        return 0;
    const int32_t own = jokerTile_ >= 0 ? MJ_GetIndex(jokerTile_, ruleWord_) : -1;
    const bool holdsJokerKind = own > 0 && own < kCardKinds && counts_[k][own] > 0;
    // A hand with a chow that still holds the joker kind gets this fan just when one suit or
    // jokers home was scored before it in the same record.
    if (chowMade_[k] && holdsJokerKind && record->nFan[kFanOneSuit] == 0 &&
        record->nFan[kFanJokersHome] == 0) {
        return 0;
    }
    record->nHuFlags |= 0x200000;
    return 0x200000;
}

// Applies to self-drawn wins only. DrawTile has already moved drawPos_ on, so the test asks
// whether another tile could follow: the end marker is next, the indicator is reached, or one
// taken tile is all that lies before the indicator.
int32_t CMainTable::HuLastTile(int32_t, int32_t, HU_DETAILS* record, int32_t mode) {
    if (mode != 2)
        return 0;
    const bool last =
        IsAtWallEnd() || drawPos_ == indicatorPos_ ||
        (StatusOf(CardAt(drawPos_)) != 0 && indicatorPos_ == (drawPos_ + 1) % cardCount_);
    if (!last)
        return 0;
    record->nHuFlags |= 0x400000;
    return 0x400000;
}

// Concealed kongs are not looked at, so they leave the hand concealed. One pung is allowed if it
// is made of jokers and there is no chow or exposed kong beside it.
int32_t CMainTable::HuConcealed(int32_t k, int32_t, HU_DETAILS* record, int32_t) {
    if (!MjChair(k))
        return 0;
    bool concealed = pungs_[k].empty() && chows_[k].empty() && exposedKongs_[k].empty();
    // A pung of jokers does not open the hand.
    if (!concealed && chows_[k].empty() && exposedKongs_[k].empty() && pungs_[k].size() == 1 &&
        IsJokerTile(pungs_[k][0].nTile[0])) {
        concealed = true;
    }
    if (!concealed)
        return 0;
    record->nHuFlags |= 0x10000000;
    return 0x10000000;
}

// ---- Owner operations ----

int32_t CMainTable::GetHandBonus() {
    return 0;
}

int32_t CMainTable::CountFourUnits(const HU_DETAILS* details) {
    return details ? MJ_CountFourUnits(details) : 0;
}

// A concealed kong counts four, an exposed or added one counts one: one exposed, two concealed and
// one added give 1 + 8 + 1 = 10.
int32_t CMainTable::KongScore(int32_t k) {
    if (!MjChair(k))
        return 0;
    const int32_t exposed = static_cast<int32_t>(exposedKongs_[k].size());
    const int32_t concealed = static_cast<int32_t>(concealedKongs_[k].size());
    const int32_t added = static_cast<int32_t>(addedKongs_[k].size());
    return (exposed > 0 ? exposed : 0) + (concealed > 0 ? 4 * concealed : 0) +
           (added > 0 ? added : 0);
}

// Sorts in place in ascending order and returns the last index, which is -1 for an empty array.
int32_t CMainTable::SortInts(int32_t* ints, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t k = i + 1; k < n; ++k) {
            if (ints[k] < ints[i])
                std::swap(ints[i], ints[k]);
        }
    }
    return n - 1;
}

int32_t CMainTable::ReservedSlotA() {
    return 0;
}
int32_t CMainTable::ReservedSlotB() {
    return 0;
}

// Overwrites out with the hand's counts, then adds the melds chosen by flags: 1 pungs, 2 kongs, 4
// chows. A kong adds three tiles and not four, so it counts as one set. Pung tiles whose status is
// no longer one of the two pung states are left out.
void CMainTable::BuildFullCounts(int32_t k, int32_t* out, int32_t flags) {
    if (!ValidIndex(k) || !MjChair(k) || !out)
        return;
    std::copy(counts_[k], counts_[k] + kCardKinds, out);
    auto add = [&](int32_t tile) {
        const int32_t index = MJ_GetIndex(tile, ruleWord_);
        if (tile >= 0 && index > 0 && index < kCardKinds)
            ++out[index];
    };
    if (flags & 0x1) {
        for (const MJ_MELD& m : pungs_[k]) {
            for (int32_t s = 0; s < 3; ++s) {
                const int32_t status = StatusOf(m.nTile[s]);
                if (status == kCardPungOwn || status == kCardPungClaimed)
                    add(m.nTile[s]);
            }
        }
    }
    if (flags & 0x2) {
        for (const auto* list : {&exposedKongs_[k], &concealedKongs_[k], &addedKongs_[k]}) {
            for (const MJ_MELD& m : *list) {
                for (int32_t s = 0; s < 3; ++s)
                    add(m.nTile[s]);
            }
        }
    }
    if (flags & 0x4) {
        for (const MJ_MELD& m : chows_[k]) {
            for (int32_t s = 0; s < 3; ++s)
                add(m.nTile[s]);
        }
    }
}

// Appends the chosen melds to the units already in details and returns the new unit count. Kongs
// are written as pungs, and chow tiles are sorted because a meld may hold them in any order. A
// missing tile becomes index 0.
int32_t CMainTable::AddMeldUnits(int32_t k, HU_DETAILS* details, int32_t flags) {
    if (!MjChair(k) || !details)
        return 0;
    auto index = [&](int32_t tile) { return tile >= 0 ? MJ_GetIndex(tile, ruleWord_) : 0; };
    if (flags & 0x2) {
        for (const auto* list : {&exposedKongs_[k], &concealedKongs_[k], &addedKongs_[k]}) {
            for (const MJ_MELD& m : *list) {
                MJ_AddHuUnitTiles(details, HU_UNIT_PUNG, index(m.nTile[0]), index(m.nTile[1]),
                                  index(m.nTile[2]), 0);
            }
        }
    }
    if (flags & 0x1) {
        for (const MJ_MELD& m : pungs_[k]) {
            const int32_t status = StatusOf(m.nTile[0]);
            if (status != kCardPungOwn && status != kCardPungClaimed)
                continue;
            MJ_AddHuUnitTiles(details, HU_UNIT_PUNG, index(m.nTile[0]), index(m.nTile[1]),
                              index(m.nTile[2]), 0);
        }
    }
    if (flags & 0x4) {
        for (const MJ_MELD& m : chows_[k]) {
            int32_t v[3] = {index(m.nTile[0]), index(m.nTile[1]), index(m.nTile[2])};
            std::sort(v, v + 3);
            MJ_AddHuUnitTiles(details, HU_UNIT_CHOW, v[0], v[1], v[2], 0);
        }
    }
    return details->nUnits;
}

// Entry 0 is the unit type and the tiles follow. Chows are compared after sorting, so their order
// does not matter; pungs, pairs and fours are compared by their first tile alone. Units of any
// other type are equal as soon as the types match.
int32_t CMainTable::IsSameUnit(const int32_t* a, const int32_t* b) {
    if (!a || !b || a[0] != b[0])
        return 0;
    if (a[0] == HU_UNIT_CHOW) {
        int32_t x[3] = {a[1], a[2], a[3]};
        int32_t y[3] = {b[1], b[2], b[3]};
        std::sort(x, x + 3);
        std::sort(y, y + 3);
        return std::equal(x, x + 3, y) ? 1 : 0;
    }
    if (a[0] == HU_UNIT_PUNG || a[0] == HU_UNIT_PAIR || a[0] == HU_UNIT_FOUR) {
        return a[1] == b[1] ? 1 : 0;
    }
    return 1;
}

// Counts the suit groups in hand and melds and gives the winner a higher code for a purer hand: 2
// for one suit with honours, 4 for one suit, 8 for honours alone. Other chairs get 1 for these.
// Four groups or more give 0, and so do three without honours.
int32_t CMainTable::GetSuitCode(int32_t k) {
    if (!ValidIndex(k))
        return 0;
    int32_t groups[5] = {};
    for (int32_t index = 1; index < kCardKinds; ++index) {
        if (counts_[k][index] > 0)
            ++groups[std::min(index / 10, 4)];
    }
    CountMeldSuits(k, 0, groups);
    int32_t s = 0;
    for (int32_t g : groups)
        s += g > 0 ? 1 : 0;
    const bool honours = groups[3] > 0;
    const bool w = k == winner_;
    if (s >= 4)
        return 0;
    if (s == 3)
        return honours ? 1 : 0;
    if (s == 2)
        return honours ? (w ? 2 : 1) : 1;
    return honours ? (w ? 8 : 1) : (w ? 4 : 1);
}

int32_t CMainTable::IsDragonTile(int32_t tile) {
    return (GetTileSuit(tile) == 3 && GetTileFace(tile) > 4) ? 1 : 0;
}

// Raises the chair to the highest mark, or one above it if it is already there, and returns a
// chair that has fallen two behind the old top, or -1. From 100, 102, 101, 100, marking chair 2
// lifts it to 102, and chair 0 at 100 is returned and set to 0.
int32_t CMainTable::MarkChairTurn(int32_t k) {
    if (k < 0 || k > 3)
        return -1;
    const int32_t top = *std::max_element(roundMark_, roundMark_ + kMjChairs);
    roundMark_[k] = roundMark_[k] == top ? top + 1 : top;
    for (int32_t i = 0; i < kMjChairs; ++i) {
        if (roundMark_[i] == top - 2) {
            roundMark_[i] = 0;
            return i;
        }
    }
    return -1;
}

// Steps from b up to a round the table, from 0 to n - 1. With four chairs, a = 0 and b = 3 give 1.
// The second modulus brings a negative remainder back into range.
int32_t CMainTable::SeatDistance(int32_t a, int32_t b) {
    const int32_t n = chairCount_;
    return (((n + a - b) % n) + n) % n;
}

// Each other chair must have its own word set or a flag towards k; one chair with neither makes
// the answer 0. Chair k itself is not asked.
int32_t CMainTable::AllOthersFlagged(int32_t k) {
    if (!MjChair(k))
        return 0;
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (i == k)
            continue;
        if (chairWordQ_[i] == 0 && pairFlags_[i][k] == 0)
            return 0;
    }
    return 1;
}
