// The record writers of the table-rules chain: start records of the three lower levels, the
// table header and meld lists, the table state, hand start and hand result of the product,
// the result entries and the score record.
#include "rules/table_record_writers.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

#include "rules/game_table.h"
#include "rules/main_table.h"
#include "rules/record_io.h"
#include "rules/table_records.h"

using namespace table_layout;
using table_record::Writer;

// The offsets used here are the records' own.
static_assert(kHeaderSize == TABLE_HEADER_SIZE);
// These checks tie the byte offsets used for writing to the struct fields of the same record.
// Moving a field in TABLE_HEADER without changing its constant stops the build instead of shifting
// data within the record.
static_assert(kHdHandNo == offsetof(TABLE_HEADER, nHandNo));
static_assert(kHdBankerRun == offsetof(TABLE_HEADER, nBankerRun));
static_assert(kHdDice == offsetof(TABLE_HEADER, nDice));
static_assert(kHdIndicatorTile == offsetof(TABLE_HEADER, nIndicatorTile));
static_assert(kHdGraceSeconds == offsetof(TABLE_HEADER, nGraceSeconds));
// A meld starts with four tile ints, so the chair word sits at 16 and the concealed word at 20.
// PutMeld relies on exactly this order.
static_assert(kMeldSize == MJ_MELD_SIZE && kMeldFrom == offsetof(MJ_MELD, nFromChair) &&
              kMeldConcealed == offsetof(MJ_MELD, nConcealed));
static_assert(kMeldBlockSize == MJ_MELD_BLOCK_SIZE);
static_assert(kMbAdded == offsetof(MJ_MELD_BLOCK, addedKongs));
static_assert(kMbFlowerCount == offsetof(MJ_MELD_BLOCK, nFlowerCount));
static_assert(kTableStateSize == TABLE_STATE_RECORD_SIZE);
static_assert(kTsHandCount == offsetof(TABLE_STATE_RECORD, nHandCount));
static_assert(kTsScoreHistory == offsetof(TABLE_STATE_RECORD, nScoreHistory));
static_assert(kTsIndicatorPos2 == offsetof(TABLE_STATE_RECORD, nIndicatorPos2));
static_assert(kHandStartSize == HAND_START_RECORD_SIZE);
static_assert(kHsFlowers == offsetof(HAND_START_RECORD, nFlowers));
static_assert(kHsIndicatorPos2 == offsetof(HAND_START_RECORD, nIndicatorPos2));
// The result entries start right after the fixed record, so the head size has to equal the struct
// size; GetHandResultSize adds the entries on top of it.
static_assert(kProductResultHead == HAND_RESULT_RECORD_SIZE);
static_assert(kResultEntrySize == RESULT_ENTRY_SIZE);
static_assert(kResNextBaseSilver == offsetof(HAND_RESULT_BASE_LAYER, nNextBaseSilver));
static_assert(kResLevelName == offsetof(HAND_RESULT_BASE_LAYER, szLevelName));
// Result fields live in nested layers, so the offset is that of the layer within the record plus
// that of the field within the layer. Growing a lower layer moves the fields of the layers above
// it.
static_assert(kResNextBanker ==
              offsetof(HAND_RESULT_RECORD, mahjong) + offsetof(HAND_RESULT_MJ_LAYER, nNextBanker));
static_assert(kResWinnerCount ==
              offsetof(HAND_RESULT_RECORD, mahjong) + offsetof(HAND_RESULT_MJ_LAYER, nWinnerCount));
static_assert(kResEntries == offsetof(HAND_RESULT_RECORD, product) +
                                 offsetof(HAND_RESULT_PRODUCT_LAYER, nEntries));
static_assert(kResMelds ==
              offsetof(HAND_RESULT_RECORD, product) + offsetof(HAND_RESULT_PRODUCT_LAYER, Melds));
static_assert(kResFanNames == offsetof(HAND_RESULT_RECORD, product) +
                                  offsetof(HAND_RESULT_PRODUCT_LAYER, szFanNames));
static_assert(kEnMultiplier == offsetof(RESULT_ENTRY, nMultiplier));
static_assert(kEnConcealedKongs4 == offsetof(RESULT_ENTRY, nConcealedKongs4));
// For the start records only the total sizes are compared here, so a change to a single kSt offset
// is not caught by this line.
static_assert(kMjStartSize == START_RECORD_SIZE_MJ && kCardStartSize == START_RECORD_SIZE_CARD);

namespace {

// Narrows a 64-bit value by saturating instead of wrapping. A total of 2147483000 plus 1000
// becomes 2147483647, not a large negative number. The operands must be widened before the
// arithmetic, as the callers do.
int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Writes 24 of the 28 bytes of a slot and leaves the last word alone. The concealed word comes
// from the argument, not from m.nConcealed, so the caller decides what the record says.
void PutMeld(Writer& w, size_t at, const MJ_MELD& m, int32_t concealed) {
    w.Ints(at, m.nTile, 4);
    w.Int(at + kMeldFrom, m.nFromChair);
    w.Int(at + kMeldConcealed, concealed);
}

// Marks a slot as unused with tiles of -1, because 0 could be read as a tile. The concealed word
// and the last word are not touched, so they keep what the buffer held before.
void PutEmptyMeld(Writer& w, size_t at, int32_t from) {
    w.Fill(at, -1, 4);
    w.Int(at + kMeldFrom, from);
}

}  // namespace

// ---- Table base ----

void CGameTable::FillStartRecord(uint8_t* record, int32_t size, int32_t, int32_t) {
    // A negative size becomes 0; cast directly to size_t it would turn into a huge limit and
    // defeat the bounds of the writer.
    Writer w(record, size > 0 ? static_cast<size_t>(size) : 0);
    // The clearing happens only at this lowest level. The derived levels call down first and then
    // add their fields, so a second Zero further up would wipe what was written here.
    w.Zero();
    const int32_t n = kMaxChairs;
    w.Int(kStRoomValue, roomValue_);
    w.Int(kStLevelUnit, levelUnit_);
    w.Int(kStChairCount, chairCount_);
    w.Int(kStRuleWord, static_cast<int32_t>(ruleWord_));
    w.Int(kStRequestLimit, requestLimit_);
    // Per-chair arrays are written with all kMaxChairs slots, whatever chairCount_ is, so the
    // offsets behind them stay fixed.
    w.Ints(kStChairWordsP, chairWordP_, n);
    w.Ints(kStOptions, options_, n);
    w.Int(kStAllBit2, allBit2_);
    w.Int(kStSilverMode, silverMode_);
    w.Int(kStNoQuit, noQuit_);
    // Copied into a local array so that the order in the record is set here and does not depend on
    // how the members of stake_ are arranged.
    const int32_t stake[5] = {stake_.nBaseSilverRequest, stake_.nMinSilver, stake_.nFeeUnit,
                              stake_.nLossCap, stake_.nFeePercent};
    w.Ints(kStStake, stake, 5);
    w.Int(kStRoundWord, roundWord_);
    w.Int(kStHandNumber, handNumber_);
    w.Int(kStBanker, banker_);
    w.Ints(kStSides, side_, n);
    w.Ints(kStDice, dice_, 4);
    w.Int(kStStatus, status_);
    w.Int(kStTurnChair, GetTurnChair());
    w.Ints(kStTurnTimes, turnTime_, n);
    w.Ints(kStChairWordsQ, chairWordQ_, n);
    w.Ints(kStChairWordsR, chairWordR_, n);
    w.Ints(kStChairState, chairState_, n);
    w.Int(kStBaseScore, baseScore_);
    w.Int(kStBaseSilver, baseSilver_);
    w.Int(kStEndType, endType_);
    w.Ints(kStChairWordsA, chairWordA_, n);
    w.Ints(kStChairWordsB, chairWordB_, n);
    w.Ints(kStRequests, requestCount_, n);
    // A start tick of 0 counts as "not measuring". Without this test Since would be handed a tick
    // that was never set, and the record would carry a meaningless duration.
    const bool measured = turnChair_ >= 0 && turnMeasureTick_ != 0;
    w.Int(kStTurnMeasured, measured ? static_cast<int32_t>(Since(turnMeasureTick_)) : 0);
    w.Int(kStLastHandEndUser, lastHandEndUser_);
    w.Int(kStAnyFlag1, AnyChairFlag1Bool());
}

// Builds the base part in a fixed order: plain fields, balances before the hand, fixed amounts,
// deltas, optional silver settlement, then levels and flags. Several hooks receive the partly
// filled record, so moving a write below a hook changes what that hook can read. Returns 0 for a
// null buffer and 1 otherwise.
int32_t CGameTable::FillResultRecord(uint8_t* result, int32_t a, int32_t b) {
    if (!result)
        return 0;
    // No size is passed in, so the caller must supply a buffer at least this large. The larger of
    // the two sizes is taken so that the base fields fit within the limit even if a level reports
    // a smaller result.
    Writer w(result, static_cast<size_t>(std::max(GetHandResultSize(), kBaseResultSize)));
    const int32_t n = chairCount_;
    w.Int(kResEndType, endType_);
    w.Int(kResChairs, n);
    w.Int(kResHandNo, handNumber_);
    w.Int(kResBanker, banker_);
    w.Ints(kResSide, side_, kMaxChairs);
    w.Ints(kResChairWordsA, chairWordA_, kMaxChairs);
    w.Ints(kResChairWordsB, chairWordB_, kMaxChairs);
    w.Int(kResBaseScore, baseScore_);
    w.Int(kResBaseSilver, baseSilver_);

    // Zero-initialised because the loop skips empty seats and chairs from n upward, yet all
    // kMaxChairs slots are written out.
    int32_t scoreBefore[kMaxChairs] = {};
    int32_t silverBefore[kMaxChairs] = {};
    int32_t fixedScore[kMaxChairs] = {};
    int32_t fixedSilver[kMaxChairs] = {};
    for (int32_t i = 0; i < n; ++i) {
        if (seat_[i]) {
            scoreBefore[i] = seat_[i]->nScore;
            silverBefore[i] = seat_[i]->nSilver;
        }
        // Widened before multiplying: a chair word of -3 with a base of 1000000000 gives
        // -3000000000, which does not fit in 32 bits and is stored as -2147483648.
        fixedScore[i] = Clamp32(static_cast<int64_t>(chairWordB_[i]) * baseScore_);
        fixedSilver[i] = Clamp32(static_cast<int64_t>(chairWordB_[i]) * baseSilver_);
    }
    w.Ints(kResScoreBefore, scoreBefore, kMaxChairs);
    w.Ints(kResSilverBefore, silverBefore, kMaxChairs);
    w.Ints(kResFixedScore, fixedScore, kMaxChairs);
    w.Ints(kResFixedSilver, fixedSilver, kMaxChairs);

    int32_t scoreDelta[kMaxChairs] = {};
    int32_t silverDelta[kMaxChairs] = {};
    int32_t fee[kMaxChairs] = {};
    // The deltas start at zero and pass through AddFixedAmounts before ComputeDeltas gets the same
    // arrays, so ComputeDeltas must add to them rather than overwrite if the fixed amounts are to
    // survive.
    AddFixedAmounts(fixedScore, fixedSilver, scoreDelta, silverDelta);
    int32_t units[kMaxChairs] = {};
    GetSettleUnits(result, a, b, units);
    // Only the first four of the kMaxChairs units have room in the record.
    w.Ints(kResSettleUnits, units, 4);
    w.Int(kResBankerStays, BankerStays(result, a, b));
    ComputeDeltas(result, a, scoreDelta, silverDelta);
    // Without silver mode, or with a base silver of 0, the silver deltas stay as ComputeDeltas
    // left them and all fees are 0.
    if (silverMode_ && baseSilver_ != 0) {
        // Losses are capped against the balances from before the hand, and only then does Settle
        // work on the deltas and fill the fees. Settling first would compute it from amounts that
        // the cap changes afterwards.
        CapLosses(silverBefore, silverDelta);
        const int32_t total = Settle(silverDelta, fee);
        CheckSettlement(silverDelta, fee, total);
    }
    w.Ints(kResScoreDelta, scoreDelta, kMaxChairs);
    w.Ints(kResSilverDelta, silverDelta, kMaxChairs);
    w.Ints(kResFee, fee, kMaxChairs);
    int32_t levels[kMaxChairs] = {};
    ComputeLevels(scoreBefore, scoreDelta, levels);
    // Unlike the arrays above, only n levels are written; the slots of higher chairs keep what the
    // buffer held.
    w.Ints(kResLevel, levels, static_cast<size_t>(n));
    // The flags are merged into the word already in the buffer, so bits set there earlier survive.
    // This method never clears the buffer, so the word must hold a meaningful value, normally 0,
    // on entry.
    w.Int(kResResultFlags,
          w.Read(kResResultFlags) | GetResultFlagsA(result, a) | GetResultFlagsB(result, a));
    return 1;
}

// ---- Card level ----

void CCardTable::FillStartRecord(uint8_t* record, int32_t size, int32_t chair, int32_t noHand) {
    // Must come first: the base call zeroes the whole buffer before writing its own part.
    CGameTable::FillStartRecord(record, size, chair, noHand);
    Writer w(record, size > 0 ? static_cast<size_t>(size) : 0);
    const int32_t params[7] = {cardCount_, copiesPerKind_, cardWordC_,      reserveCount_,
                               kindCount_, suitUnit_,      secondKindCount_};
    w.Ints(kStCardParams, params, 7);
    w.Ints(kStCardWords, cardTableWords_, 16);
    w.Int(kStDiscardSeconds, discardSeconds_);
    w.Int(kStCardWordA, cardWordA_);
    w.Int(kStCardWordB, cardWordB_);
    w.Int(kStTopBid, topBid_);
    w.Int(kStBottomBid, bottomBid_);
    w.Int(kStDefaultStake, defaultStake_);
    w.Int(kStFirstDrawer, firstDrawer_);
    w.Int(kStFirstDiscarder, firstDiscarder_);
    // The reserve tiles go out only in the record made for the banker; other chairs get -1 in each
    // slot, so the record does not show them.
    if (chair == banker_) {
        w.Ints(kStReserve, reserve_, kReserveSlots);
    } else {
        w.Fill(kStReserve, -1, kReserveSlots);
    }
    // All hands start as -1, and only the hand of the receiving chair is then filled in. A nonzero
    // noHand keeps even that one hidden. Each hand takes 256 bytes, so chair 2 starts at 696 + 512
    // = 1208.
    w.Fill(kStHands, -1, static_cast<size_t>(kMaxChairs) * 64);
    // ValidIndex also protects the offset below, since a negative chair cast to size_t would point
    // far outside the record.
    if (!noHand && ValidIndex(chair)) {
        int32_t hand[64];
        GetHandTiles(chair, hand, 64);
        w.Ints(kStHands + 64 * 4 * static_cast<size_t>(chair), hand, 64);
    }
    w.Int(kStBidCount, bidCount_);
    // A bid is seven ints, hence the step of 28 bytes. All slots are written, so a reader needs
    // kStBidCount to know how many count.
    for (int32_t i = 0; i < kBidSlots; ++i)
        w.Ints(kStBids + 28 * static_cast<size_t>(i), bids_[i], 7);
    w.Int(kStStake2, stakeValue_);
    w.Int(kStWallStart, wallStart_);
    w.Int(kStIndicatorPos, indicatorPos_);
    w.Int(kStJokerTile, jokerTile_);
    w.Int(kStPoints, points_);
    for (int32_t i = 0; i < kMaxChairs; ++i) {
        w.Ints(kStSecondCounts + 256 * static_cast<size_t>(i), secondCounts_[i], 64);
    }
    w.Ints(kStDerivedWords, derivedWords_, kMaxChairs);
    w.Int(kStDerivedWord, derivedWord_);
}

// ---- Mahjong level ----

void CMJTable::FillStartRecord(uint8_t* record, int32_t size, int32_t chair, int32_t noHand) {
    // The lower levels run first, because the lowest of them clears the buffer.
    CCardTable::FillStartRecord(record, size, chair, noHand);
    Writer w(record, size > 0 ? static_cast<size_t>(size) : 0);
    // The order of these assignments is the record layout: entry k lands at kStMjWords + 4 * k, so
    // joker2_ with k = 8 lands at 5796. They add up to exactly 30, as 12 + 8 + 3 + 4 + 3; adding
    // one means enlarging the array and moving the fields behind it.
    int32_t words[30];
    int32_t k = 0;
    words[k++] = claimSeconds_;
    words[k++] = extraParam_;
    words[k++] = static_cast<int32_t>(huFormMask_);
    words[k++] = static_cast<int32_t>(huFormMask2_);
    words[k++] = zeroWords_[0];
    words[k++] = zeroWords_[1];
    words[k++] = chairFlagged_;
    words[k++] = bankerRun_;
    words[k++] = joker2_;
    words[k++] = headDrawn_;
    words[k++] = tailDrawn_;
    words[k++] = drawPos_;
    for (int32_t i = 0; i < 8; ++i)
        words[k++] = claimOffer_[i];
    words[k++] = robTile_;
    words[k++] = robChair_;
    words[k++] = robFrom_;
    for (int32_t i = 0; i < 4; ++i)
        words[k++] = jokersDiscarded_[i];
    words[k++] = jokerLockChair_;
    words[k++] = jokerLockCount_;
    words[k++] = kongDraw_;
    w.Ints(kStMjWords, words, 30);
    // Each table is a contiguous 4 by 4 array, written row by row as 16 ints.
    w.Ints(kStPungFrom, &pungFrom_[0][0], 16);
    w.Ints(kStChowFrom, &chowFrom_[0][0], 16);
    w.Ints(kStKongFrom, &kongFrom_[0][0], 16);
    // Without this test a short buffer would give a pointer beyond its end and a negative size. At
    // the full 10716 bytes the meld lists get 4640, of which the block uses 4624.
    if (size > kStMeldBlock)
        FillMeldLists(record + kStMeldBlock, size - kStMeldBlock);
}

// Writes the mahjong fields first and calls down last, so they are already in the record when the
// lower levels pass it to their settlement hooks. Returns what the lower level returns, or 0 for a
// null buffer.
int32_t CMJTable::FillResultRecord(uint8_t* result, int32_t a, int32_t b) {
    if (!result)
        return 0;
    Writer w(result, static_cast<size_t>(std::max(GetHandResultSize(), kMjResultSize)));
    // These arrays have four slots of 4 bytes each, so chairCount_ must not exceed 4 here; a fifth
    // exposed-kong count would land at 596, on the first concealed-kong count.
    for (int32_t i = 0; i < chairCount_; ++i) {
        w.Int(kResExposedKongs + 4 * i, static_cast<int32_t>(exposedKongs_[i].size()));
        w.Int(kResConcealedKongs + 4 * i, static_cast<int32_t>(concealedKongs_[i].size()));
        w.Int(kResAddedKongs + 4 * i, static_cast<int32_t>(addedKongs_[i].size()));
        w.Int(kResFlowerCount + 4 * i, static_cast<int32_t>(flowers_[i].size()));
        w.Int(kResWinValue + 4 * i, winValue_[i]);
        w.Int(kResWon + 4 * i, winValue_[i] > 0 ? 1 : 0);
    }
    w.Int(kResGivingChair, givingChair_);
    w.Int(kResWinner, winner_);
    w.Int(kResWinTile, winTile_);
    w.Int(kResWinnerCount, winnerCount_);
    w.Int(kResBankerRun, bankerRun_);
    // Called after the winner fields are in place, since it is given the record. The base fields,
    // such as the current banker, have not been written by this call yet.
    w.Int(kResNextBanker, GetNextBanker(result));
    return CCardTable::FillResultRecord(result, a, b);
}

// Fills the header shared by the table state and the hand start. It does not clear the buffer, so
// both callers zero it first. No chair is passed in, so the content does not depend on who
// receives it.
void CMJTable::FillTableHeader(uint8_t* record, int32_t size) {
    Writer w(record, size > 0 ? static_cast<size_t>(size) : 0);
    w.Bytes(kHdHandId, handId_, sizeof(handId_));
    w.Int(kHdHandNo, handNumber_);
    w.Int(kHdBaseSilver, baseSilver_);
    w.Int(kHdBaseScore, baseScore_);
    w.Int(kHdBanker, banker_);
    w.Int(kHdBankerRun, bankerRun_);
    w.Int(kHdTurnChair, GetTurnChair());
    w.Int(kHdStatus, status_);
    w.Int(kHdFirstDrawer, firstDrawer_);
    w.Int(kHdFirstDiscarder, firstDiscarder_);
    w.Int(kHdDiscardSeconds, discardSeconds_);
    w.Int(kHdCardParamA, cardWordA_);
    w.Int(kHdCardParamB, cardWordB_);
    w.Int(kHdSilverMode, silverMode_);
    w.Int(kHdNoQuit, noQuit_);
    w.Ints(kHdDice, dice_, 4);
    w.Int(kHdChairFlagged, chairFlagged_);
    // This one is inverted: a set bit 0x100 forbids chows. The three words below report their bit
    // directly. A rule word of 0x20000100 gives 0 here, then 1, 0, 0.
    w.Int(kHdChowAllowed, (ruleWord_ & 0x100) ? 0 : 1);
    w.Int(kHdRuleBit29, (ruleWord_ & 0x20000000) ? 1 : 0);
    w.Int(kHdRuleBit30, (ruleWord_ & 0x40000000) ? 1 : 0);
    w.Int(kHdRuleBit31, (ruleWord_ & 0x80000000) ? 1 : 0);
    w.Int(kHdWallStart, wallStart_);
    w.Int(kHdIndicatorPos, indicatorPos_);
    w.Int(kHdJoker1, jokerTile_);
    w.Int(kHdJoker2, joker2_);
    // A negative position means there is no indicator, so CardAt is not asked and -1 is written.
    w.Int(kHdIndicatorTile, indicatorPos_ >= 0 ? CardAt(indicatorPos_) : -1);
    w.Int(kHdTailDrawn, tailDrawn_);
    w.Int(kHdDrawPos, drawPos_);
    w.Int(kHdClaimSeconds, claimSeconds_);
    w.Int(kHdGraceSeconds, 2);
    // A trial check of whether the banker can win on the first card, made only while the hand is
    // running. The details go into a scratch struct that is thrown away, and any answer other than
    // MJ_HU is reported as 0.
    int32_t bankerHu = 0;
    if ((status_ & kStatusRunning) && ValidIndex(banker_)) {
        const int32_t tile = FirstCardOf(banker_);
        HU_DETAILS scratch{};
        if (tile >= 0 && CanHuOnTile(banker_, tile, &scratch, 2) == MJ_HU)
            bankerHu = MJ_HU;
    }
    w.Int(kHdBankerHu, bankerHu);
}

// Writes five meld lists and two tile lists, each with its per-chair counts, starting at base.
// Unused slots are marked, but some of their words are not written, so the buffer should be
// cleared beforehand.
void CMJTable::FillMeldBlock(Writer& w, int32_t base) {
    const std::vector<MJ_MELD>* lists[5] = {pungs_, chows_, exposedKongs_, concealedKongs_,
                                            addedKongs_};
    const int32_t listAt[5] = {kMbPungs, kMbChows, kMbExposed, kMbConcealed, kMbAdded};
    const int32_t countAt[5] = {kMbPungCount, kMbChowCount, kMbExposedCount, kMbConcealedCount,
                                kMbAddedCount};
    for (int32_t l = 0; l < 5; ++l) {
        for (int32_t c = 0; c < kMjChairs; ++c) {
            // One chair takes 6 * 28 = 168 bytes. Slot 1 of chair 2 in the concealed list is at
            // 2064 + 336 + 28 = 2428.
            const size_t chairAt = base + listAt[l] + c * kMbMeldSlots * kMeldSize;
            // All six slots are marked empty before copying, which also covers chairs at or above
            // chairCount_; those end up with a count of 0.
            for (int32_t s = 0; s < kMbMeldSlots; ++s)
                PutEmptyMeld(w, chairAt + s * kMeldSize, -1);
            int32_t copied = 0;
            if (c < chairCount_) {
                for (const MJ_MELD& m : lists[l][c]) {
                    // Melds beyond the sixth are dropped. The count written below is the number
                    // copied, not the length of the list, so a reader never runs past the slots.
                    if (copied == kMbMeldSlots)
                        break;
                    // The concealed word is 0 even for concealed kongs, because here the list a
                    // meld stands in tells its kind.
                    PutMeld(w, chairAt + copied * kMeldSize, m, 0);
                    ++copied;
                }
            }
            w.Int(base + countAt[l] + 4 * c, copied);
        }
    }
    // The three arrays are parallel: index 0 is flowers and index 1 is discards in each, so they
    // must be reordered together. In the block itself the discards come first.
    const std::vector<int32_t>* tiles[2] = {flowers_, discards_};
    const int32_t tileAt[2] = {kMbFlowers, kMbDiscards};
    const int32_t tileCountAt[2] = {kMbFlowerCount, kMbDiscardCount};
    for (int32_t l = 0; l < 2; ++l) {
        for (int32_t c = 0; c < kMjChairs; ++c) {
            const size_t chairAt = base + tileAt[l] + c * kMbListSlots * 4;
            w.Fill(chairAt, -1, kMbListSlots);
            int32_t copied = 0;
            if (c < chairCount_) {
                for (int32_t t : tiles[l][c]) {
                    // Keeps the first 36 tiles in list order and drops the later ones, so a longer
                    // list loses its newest entries if tiles are appended.
                    if (copied == kMbListSlots)
                        break;
                    w.Int(chairAt + 4 * copied++, t);
                }
            }
            w.Int(base + tileCountAt[l] + 4 * c, copied);
        }
    }
}

// body must point at the start of the meld block, not at the start of the record that contains it,
// hence the base of 0.
void CMJTable::FillMeldLists(uint8_t* body, int32_t size) {
    Writer w(body, size > 0 ? static_cast<size_t>(size) : 0);
    FillMeldBlock(w, 0);
}

// ---- Product ----

int32_t CMainTable::GetTableStateSize() {
    return kTableStateSize;
}
int32_t CMainTable::GetHandStartSize() {
    return kHandStartSize;
}
int32_t CMainTable::GetHandResultSize() {
    // The size depends on the number of chairs: four give 2104 + 4 * 172 = 2792 bytes, three give
    // 2620. chairCount_ must not change between allocating the buffer and filling it.
    return kProductResultHead + chairCount_ * kResultEntrySize;
}

void CMainTable::FillTableState(uint8_t* record, int32_t size, int32_t chair, int32_t noHand) {
    Writer w(record, size > 0 ? static_cast<size_t>(size) : 0);
    // Cleared before the header and meld lists are written, as neither of them does so itself.
    w.Zero();
    FillTableHeader(record, size);
    // The remainder passed on reaches past the meld block, but only 4624 bytes of it are used, so
    // the fields from kTsHandCount onward are not overwritten.
    if (size > kTsMeldBlock)
        FillMeldLists(record + kTsMeldBlock, size - kTsMeldBlock);
    // The number of tiles is given for each chair in play, while the tiles themselves follow only
    // for the receiving chair.
    for (int32_t i = 0; i < chairCount_; ++i)
        w.Int(kTsHandCount + 4 * i, HandCount(i));
    int32_t hand[32];
    // Filled before GetHandTiles, so the array is fully defined even when the hand is withheld;
    // the receiver then sees 32 times -1.
    FillMinusOne(hand, 32);
    if (!noHand && ValidIndex(chair))
        GetHandTiles(chair, hand, 32);
    w.Ints(kTsOwnHand, hand, 32);
    w.Ints(kTsLastScore, lastScore_, 4);
    w.Ints(kTsTotalScore, totalScore_, 4);
    w.Ints(kTsLastSilver, lastSilver_, 4);
    w.Ints(kTsTotalSilver, totalSilver_, 4);
    w.Ints(kTsZeroWords, zeroWordsB_, 4);
    w.Ints(kTsScoreHistory, &scoreHistory_[0][0], 400);
    w.Ints(kTsChairState, chairStateWord_, 4);
    w.Int(kTsIndicatorPos2, endMarker_);
}

// A smaller relative of FillTableState: the same header, hand counts and own hand, but of the
// lists only the flowers. The own hand follows the same noHand and chair rule.
void CMainTable::FillHandStart(uint8_t* record, int32_t size, int32_t chair, int32_t noHand) {
    Writer w(record, size > 0 ? static_cast<size_t>(size) : 0);
    w.Zero();
    FillTableHeader(record, size);
    for (int32_t i = 0; i < chairCount_; ++i)
        w.Int(kHsHandCount + 4 * i, HandCount(i));
    int32_t hand[32];
    FillMinusOne(hand, 32);
    if (!noHand && ValidIndex(chair))
        GetHandTiles(chair, hand, 32);
    w.Ints(kHsOwnHand, hand, 32);
    // Goes over all four record chairs, not just those in play, so an absent chair shows -1 tiles
    // and a count of 0 instead of zeroed tiles.
    for (int32_t c = 0; c < kMjChairs; ++c) {
        const size_t at = kHsFlowers + 4 * kMbListSlots * static_cast<size_t>(c);
        w.Fill(at, -1, kMbListSlots);
        int32_t copied = 0;
        if (c < chairCount_) {
            for (int32_t t : flowers_[c]) {
                if (copied == kMbListSlots)
                    break;
                w.Int(at + 4 * copied++, t);
            }
        }
        w.Int(kHsFlowerCount + 4 * c, copied);
    }
    w.Int(kHsIndicatorPos2, endMarker_);
}

// Fills one entry of 172 bytes. details may be null; the win fields then stay 0 from the clearing,
// while the kong counts are still written.
void CMainTable::FillResultEntry(int32_t chair, uint8_t* entry, const HU_DETAILS* details) {
    if (!entry)
        return;
    Writer w(entry, kResultEntrySize);
    w.Zero();
    w.Int(kEnChair, chair);
    if (details) {
        w.Int(kEnHuFlags, details->nHuFlags);
        w.Int(kEnHuForm, details->nHuForm);
        w.Ints(kEnFan, details->nFan, 32);
        w.Int(kEnMultiplier, SumFan(details->nFan, 32));
    }
    // The kong lists are indexed by chair, so an invalid chair must not get this far.
    if (MjChair(chair)) {
        w.Int(kEnExposedKongs, static_cast<int32_t>(exposedKongs_[chair].size()));
        w.Int(kEnAddedKongs, static_cast<int32_t>(addedKongs_[chair].size()));
        // The stored value is four times the count: two concealed kongs give 8.
        w.Int(kEnConcealedKongs4, 4 * static_cast<int32_t>(concealedKongs_[chair].size()));
    }
}

// Writes the complete hand result and then books it into the running totals and the history.
// Because of that booking it should run once per hand; a second call would add the same deltas to
// the totals again.
int32_t CMainTable::FillHandResult(uint8_t* result, int32_t a, int32_t b) {
    if (!result)
        return 0;
    Writer w(result, static_cast<size_t>(GetHandResultSize()));
    for (int32_t c = 0; c < chairCount_; ++c) {
        w.Int(kResHandCount + 4 * c, HandCount(c));
        // No chair or noHand filter applies here: the result shows the hands of all chairs in
        // play.
        int32_t hand[32];
        FillMinusOne(hand, 32);
        GetHandTiles(c, hand, 32);
        w.Ints(kResHands + 128 * static_cast<size_t>(c), hand, 32);

        // Four slots: pungs first, each marking its slot with its tile; then chows; then
        // every kong takes the slot of the pung it grew from, or the next free one.
        const size_t meldsAt = kResMelds + 4 * kMeldSize * static_cast<size_t>(c);
        // Only the tile words are reset, so an empty slot is recognised by its -1 tiles and not by
        // the other words.
        for (int32_t s = 0; s < 4; ++s)
            w.Fill(meldsAt + s * kMeldSize, -1, 4);
        // marker[s] holds the tile of a pung that a kong may still replace. Chow slots stay at -1,
        // so no kong can overwrite a chow. With two pungs and a chow, next is 3; a kong matching
        // the second pung goes to slot 1 and next stays 3, while an unrelated kong takes slot 3.
        int32_t marker[4] = {-1, -1, -1, -1};
        int32_t next = 0;
        for (const MJ_MELD& m : pungs_[c]) {
            if (next == 4)
                break;
            PutMeld(w, meldsAt + next * kMeldSize, m, 0);
            marker[next++] = m.nTile[0];
        }
        for (const MJ_MELD& m : chows_[c]) {
            if (next == 4)
                break;
            PutMeld(w, meldsAt + next * kMeldSize, m, 0);
            ++next;
        }
        const std::vector<MJ_MELD>* kongs[3] = {&exposedKongs_[c], &concealedKongs_[c],
                                                &addedKongs_[c]};
        for (int32_t kind = 0; kind < 3; ++kind) {
            const int32_t concealed = kind == 1 ? 1 : 0;
            for (const MJ_MELD& m : *kongs[kind]) {
                int32_t slot = -1;
                for (int32_t s = 0; s < 4; ++s) {
                    if (marker[s] >= 0 && IsSameTile(marker[s], m.nTile[0])) {
                        slot = s;
                        // Cleared so that a later kong cannot claim the same slot.
                        marker[s] = -1;
                        break;
                    }
                }
                // With no matching pung and all four slots taken, slot stays -1 and the kong is
                // left out.
                if (slot < 0 && next < 4)
                    slot = next++;
                if (slot >= 0)
                    PutMeld(w, meldsAt + slot * kMeldSize, m, concealed);
            }
        }
    }
    // Starts zeroed because the whole array is copied into the record, including the part behind
    // the names.
    GbkText<256> names{};
    MJ_JoinFanNames(&names);
    w.Bytes(kResFanNames, names.bytes, sizeof(names.bytes));
    for (int32_t c = 0; c < chairCount_; ++c) {
        // At may yield no address, in which case the entry is skipped. Chair 3 starts at 2104 +
        // 516 = 2620.
        uint8_t* entry = w.At(kResEntryBase + kResultEntrySize * static_cast<size_t>(c));
        if (entry)
            FillResultEntry(c, entry, &huDetails_[c]);
    }
    w.Int(kResEntries, chairCount_);
    w.Ints(kResProductZero, zeroWordsA_, 4);
    // Has to run before the loop below, which reads back the score and silver deltas that the
    // lower levels write into this record.
    CMJTable::FillResultRecord(result, a, b);
    const int32_t hand = w.Read(kResHandNo);
    for (int32_t c = 0; c < chairCount_; ++c) {
        lastScore_[c] = w.Read(kResScoreDelta + 4 * c);
        // The sum is formed in 64 bits and saturated, so a long run of wins cannot wrap into a
        // negative total.
        totalScore_[c] = Clamp32(static_cast<int64_t>(totalScore_[c]) + lastScore_[c]);
        lastSilver_[c] = w.Read(kResSilverDelta + 4 * c);
        totalSilver_[c] = Clamp32(static_cast<int64_t>(totalSilver_[c]) + lastSilver_[c]);
        // The history has 100 places per chair. A hand number outside 0 to 99 is not recorded
        // there, though its deltas still count in the totals. The stored value is the silver
        // delta, not the score.
        if (hand >= 0 && hand < 100)
            scoreHistory_[c][hand] = lastSilver_[c];
    }
    return 0;
}

// Reports the values that FillHandResult last booked, so it has to be called after it to include
// the hand just finished.
void CMainTable::FillScoreRecord(uint8_t* record, int32_t size) {
    Writer w(record, size > 0 ? static_cast<size_t>(size) : 0);
    w.Zero();
    w.Ints(kScLastScore, lastScore_, 4);
    w.Ints(kScTotalScore, totalScore_, 4);
    w.Ints(kScLastSilver, lastSilver_, 4);
    w.Ints(kScTotalSilver, totalSilver_, 4);
    w.Ints(kScHistory, &scoreHistory_[0][0], 400);
}
