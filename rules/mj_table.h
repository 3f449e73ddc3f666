// CMJTable: the third level of the table-rules chain. It turns the card table into a mahjong
// table: per-chair meld lists, discards and flowers; dice, wall break and joker indicator; the
// deal of 13 or 16 tiles; head draws and tail replacements; discards with the claim offers;
// the claim checks, waits and their application; win claims and the win-type tests.
//
// Turn order: the next chair after k is (k + N - 1) % N (NextChair). Card statuses beyond the
// card level's: 10/30 pung (hand tile / claimed tile), 14/34 chow, 12/32 kong, 16 flower.
// Status word bits: 0x1 hand running, 0x20/0x40/0x80 own turn after chow/pung/kong, 0x100
// own-turn phase, 0x400 claim phase, 0x1000000 hand decided (set by the owner), 0x2000000 /
// 0x4000000 a kong may be robbed.
//
// Base slots answered under this level's names: CanStart -> SetDealPositions, RollHandDice ->
// RollDice, RandomChair -> GetBanker, ChooseNextBanker -> AdvanceBanker, MarkHandRunning ->
// OnHandStarted, GetSettleUnits -> Settle, Negate -> NegateUnits, GetWallStart -> GetWallBreak,
// ChooseFirstDrawer and ChooseFirstDiscarder -> GetBankerChair, CardsPerChair -> GetHandSize,
// Deal -> DealTiles, IsJokerKind -> IsJokerTile, SuitOf / FaceOf -> GetTileSuit / GetTileFace.
#pragma once

#include <cstdint>
#include <vector>

#include "rules/card_table.h"
#include "rules/claim_request.h"
#include "rules/hu.h"
#include "rules/record_io.h"
#include "rules/table_records.h"
#include "rules/tiles.h"

inline constexpr int32_t kMjChairs = 4;

// Card statuses of melds.
enum : int32_t {
    kCardPungOwn = 10,
    kCardPungClaimed = 30,
    kCardChowOwn = 14,
    kCardChowClaimed = 34,
    kCardKongOwn = 12,
    kCardKongClaimed = 32,
    kCardFlower = 16,
};

// Status word bits.
enum : int32_t {
    kStatusRunning = 0x1,
    kStatusAfterChow = 0x20,
    kStatusAfterPung = 0x40,
    kStatusAfterKong = 0x80,
    kStatusOwnTurn = 0x100,
    kStatusClaimPhase = 0x400,
    kStatusDecided = 0x1000000,
    kStatusRobDiscardKong = 0x2000000,
    kStatusRobAddedKong = 0x4000000,
    kStatusRobOther = 0x8000000,
};

// Claim offer bit for the pass option (next to MJ_PENG .. MJ_HUA).
inline constexpr int32_t kOfferPass = 0x20;

// Refusal codes of requests.
inline constexpr int32_t kRefused = 10100;
inline constexpr int32_t kHuRefusedMarked = 229100;

// A default action for a chair whose turn ran out: action word, tile count, 64 tiles.
struct MJ_ACTION {
    int32_t nAction;
    int32_t nCount;
    int32_t nTiles[64];
};

// The 31 constructor arguments' callbacks.
using MJ_SuitFn = int32_t (*)(int32_t id, MJ_RULE_FLAGS rule);
using MJ_KindFn = int32_t (*)(int32_t index, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule);
using MJ_SubstituteFn = int32_t (*)(int32_t j1Index, int32_t j2Index, MJ_RULE_FLAGS rule);

class CMJTable : public CCardTable {
public:
    CMJTable(int32_t tableNumber, int32_t roomValue, int32_t levelUnit, int32_t chairCount,
             uint32_t ruleWord, int32_t extraWord, int32_t requestLimit, int32_t cardCount,
             int32_t copiesPerKind, int32_t cardWordC, int32_t reserveCount, int32_t kindCount,
             int32_t suitUnit, int32_t secondKindCount, const int32_t* cardTableWords,
             int32_t discardSeconds, int32_t cardWordA, int32_t cardWordB, int32_t topBid,
             int32_t bottomBid, int32_t defaultStake, int32_t claimSeconds, int32_t extraParam,
             uint32_t huFormMask, uint32_t huFormMask2, MJ_SuitFn suit, MJ_SuitFn face,
             MJ_KindFn isFlower, MJ_KindFn isHonour, MJ_KindFn isJoker, MJ_SubstituteFn substitute);
    ~CMJTable() override;

    // ---- Lower-level slots answered here ----
    using CCardTable::Settle;  // the silver fee settlement of the table base
    void Reset(int32_t full) override;
    int32_t CanStart() override { return SetDealPositions(); }
    void RollHandDice() override { RollDice(); }
    int32_t CheckStart(int32_t* chair, const STAKE_PARAMS& params) override;
    int32_t GetStartRecordSize() override;
    void FillStartRecord(uint8_t* record, int32_t size, int32_t chair, int32_t noHand) override;
    int32_t GetHandResultSize() override;
    int32_t FillResultRecord(uint8_t* result, int32_t a, int32_t b) override;
    int32_t RandomChair() override { return GetBanker(); }
    int32_t ChooseNextBanker(uint8_t* result, int32_t x) override {
        return AdvanceBanker(result, x);
    }
    void MarkHandRunning() override { OnHandStarted(); }
    int32_t GetSettleUnits(uint8_t* result, int32_t a, int32_t b, int32_t* units) override {
        return Settle(result, a, b, units);
    }
    int32_t BankerStays(const uint8_t* result, int32_t a, int32_t chair) override;
    int32_t ComputeDeltas(uint8_t* result, int32_t a, int32_t* scoreDeltas,
                          int32_t* silverDeltas) override;
    int32_t Negate(int32_t a) override { return NegateUnits(a); }
    int32_t GetWallStart() override { return GetWallBreak(); }
    int32_t GetIndicatorPos() override;
    int32_t GetJokerTile() override;
    int32_t ChooseFirstDrawer() override { return GetBankerChair(); }
    int32_t ChooseFirstDiscarder() override { return GetBankerChair(); }
    int32_t CardsPerChair() override { return GetHandSize(); }
    void Deal() override { DealTiles(); }
    int32_t IsJokerKind(int32_t id) override { return IsJokerTile(id); }
    int32_t SuitOf(int32_t id) override { return GetTileSuit(id); }
    int32_t FaceOf(int32_t id) override { return GetTileFace(id); }

    // ---- Operations of this level, in slot order ----
    virtual int32_t SetDealPositions();
    virtual void RollDice();
    virtual int32_t GetBanker();
    virtual int32_t AdvanceBanker(uint8_t* result, int32_t x);
    virtual void OnHandStarted();
    virtual int32_t Settle(uint8_t* result, int32_t a, int32_t b, int32_t* units);
    virtual int32_t NegateUnits(int32_t a);
    virtual int32_t MakeDefaultDiscard(MJ_ACTION* action);
    virtual int32_t GetWallBreak();
    virtual int32_t GetBankerChair();
    virtual int32_t GetHandSize();
    virtual void DealTiles();
    // The turn chair discards a tile it holds in its own-turn phase; 0 (nothing changed)
    // for any other request.
    virtual int32_t Discard(int32_t chair, int32_t tile);
    virtual int32_t IsJokerTile(int32_t id);
    virtual int32_t GetTileSuit(int32_t id);
    virtual int32_t GetTileFace(int32_t id);
    virtual void OpenClaimPhase();
    virtual void NextTurn();
    virtual int32_t IsDiscardTimedOut();
    virtual int32_t CopyHandCounts(int32_t chair, int32_t* out);
    virtual void FillTableHeader(uint8_t* record, int32_t size);
    virtual void FillMeldLists(uint8_t* body, int32_t size);
    virtual int32_t GetNextBanker(const uint8_t* result);
    virtual int32_t UpdateBankerRun(const uint8_t* result);
    virtual int32_t GetNextFace(int32_t id);
    virtual int32_t CountHandJokers(int32_t chair);
    virtual int32_t IsFlowerTile(int32_t id);
    virtual void DrawPhase();
    virtual void KeepTurn();
    virtual void PengPhase();
    virtual void SetTurn(int32_t chair);
    virtual void ChiPhase();
    virtual void KongPhase(int32_t chair);
    virtual void KongTurn(int32_t chair);
    virtual int32_t IsKongRobbable(int32_t chair);
    virtual int32_t IsClaimTimedOut(int32_t* elapsed);
    virtual int32_t IsClaimWindowOver(int32_t chair);
    // Wall position of the card drawn from the head, -1 when none is drawn.
    virtual int32_t DrawTile(int32_t chair);
    virtual void SkipDrawPos();
    virtual int32_t MayClaimNow(int32_t chair, int32_t from);
    // A hand runs and is not decided.
    virtual int32_t IsHandOpen();
    virtual int32_t IsValidKongRequest(const CLAIM_REQUEST& request);
    virtual int32_t IsValidPeng(const CLAIM_REQUEST& request);
    virtual int32_t IsValidChi(const CLAIM_REQUEST& request);
    virtual int32_t IsValidMnGang(const CLAIM_REQUEST& request);
    virtual int32_t IsValidAnGang(const CLAIM_REQUEST& request);
    virtual int32_t IsValidPnGang(const CLAIM_REQUEST& request);
    virtual int32_t IsValidHua(const CLAIM_REQUEST& request);
    // 1: wait and ask again later; 0: go ahead.
    virtual int32_t WaitForPeng(const CLAIM_REQUEST& request);
    virtual int32_t WaitForChi(const CLAIM_REQUEST& request);
    virtual int32_t WaitForMnGang(const CLAIM_REQUEST& request);
    virtual int32_t WaitForPnGang(const CLAIM_REQUEST& request);
    virtual int32_t CanHuOnDiscard(int32_t chair, int32_t from, int32_t tile);
    virtual int32_t CanZimoNow(int32_t chair, int32_t from, int32_t tile);
    virtual int32_t CanRobDiscardKong(int32_t chair, int32_t from, int32_t tile);
    virtual int32_t CanRobAddedKong(int32_t chair, int32_t from, int32_t tile);
    virtual int32_t ValidateHu(CLAIM_REQUEST* request);
    // 1 when, after this chair's pass, no claim on the discard is left open.
    virtual int32_t OnPass(int32_t chair);
    virtual void OnKongAnnounced(const CLAIM_REQUEST& request);
    virtual int32_t OnPeng(const CLAIM_REQUEST& request);
    virtual int32_t OnChi(const CLAIM_REQUEST& request);
    virtual int32_t OnMnGang(const CLAIM_REQUEST& request);
    virtual int32_t OnAnGang(const CLAIM_REQUEST& request);
    virtual int32_t OnPnGang(const CLAIM_REQUEST& request);
    virtual int32_t OnHua(const CLAIM_REQUEST& request);
    // Tile id of the replacement from the tail, -1 when none.
    virtual int32_t GetReplacementTile(int32_t chair);
    virtual int32_t FindFlowerInHand(int32_t chair);
    virtual int32_t DeclareFlower(int32_t chair, int32_t tile);
    virtual void AfterPeng(const CLAIM_REQUEST& request);
    virtual void AfterChi(const CLAIM_REQUEST& request);
    virtual void AfterMnGang(const CLAIM_REQUEST& request);
    virtual void AfterAnGang(const CLAIM_REQUEST& request);
    virtual void AfterPnGang(const CLAIM_REQUEST& request);
    virtual void AfterHua(const CLAIM_REQUEST& request);
    // Number of winners of a win claim (0 when refused; nothing kept then).
    virtual int32_t OnHu(const CLAIM_REQUEST& request);
    virtual int32_t CheckMultiHu(int32_t chair, int32_t from, int32_t tile);
    virtual int32_t CheckMultiHuOnDiscard(int32_t chair, int32_t from, int32_t tile);
    virtual int32_t CheckSelfDrawnHu(int32_t chair, int32_t from, int32_t tile);
    virtual void OnJokerDiscarded(int32_t chair);
    virtual void OnPlainDiscarded(int32_t chair);
    virtual int32_t IsAtWallEnd();
    virtual int32_t IsWallEmpty();
    virtual int32_t GetClaimOptions(int32_t chair, int32_t tile, HU_DETAILS* scratch, int32_t mask);
    virtual int32_t CanPengIndex(int32_t chair, int32_t tile);
    virtual int32_t CanGang(int32_t chair, int32_t tile, int32_t mode);
    virtual int32_t CanAddKong(int32_t chair, int32_t tile);
    virtual int32_t CanChiIndex(int32_t chair, int32_t tile);
    virtual int32_t CanHua(int32_t chair, int32_t tile);
    virtual int32_t CanSelfDrawnWin(int32_t chair, int32_t tile);
    virtual int32_t CanHuOnTile(int32_t chair, int32_t tile, HU_DETAILS* out, int32_t mode);
    virtual int32_t CanHuForm(int32_t chair, int32_t tile, HU_DETAILS* out, int32_t mode);
    virtual int32_t CalcHu(int32_t chair, int32_t tile, HU_DETAILS* out, int32_t mode);
    virtual int32_t EvaluateHu(int32_t chair, int32_t tile, HU_DETAILS* out, int32_t mode);
    virtual int32_t CalcHuFan(int32_t chair, int32_t tile, HU_DETAILS* record, int32_t mode);
    virtual void SetEndType();
    virtual int32_t GetHuRefusalCode(int32_t chair);
    virtual int32_t FindPayAllChair(uint8_t* result, int32_t* units);
    virtual int32_t ResetRobGang();
    virtual void ClearClaimOffers();
    // out: chair, from chair, tile, kind, then per chair 8 when it could rob (8 ints).
    virtual int32_t CollectRobKongWinners(const CLAIM_REQUEST& request, int32_t* out);
    virtual int32_t FindPung(int32_t chair, const int32_t* tiles, int32_t n);
    virtual int32_t RemovePung(int32_t chair, const int32_t* tiles, int32_t n);
    virtual int32_t FindAddedKong(int32_t chair, const int32_t* tiles, int32_t n);
    virtual int32_t IsSameTile(int32_t a, int32_t b);
    virtual int32_t FindInList(const std::vector<int32_t>& list, int32_t value);
    virtual int32_t CountNonZero(const int32_t* values);
    virtual int32_t IndexSuit(int32_t index, int32_t flag);
    virtual void CountUnitSuits(const HU_DETAILS* record, int32_t flag, int32_t* out);
    virtual void CountMeldSuits(int32_t chair, int32_t flag, int32_t* out);
    virtual int32_t HasMelds(int32_t chair);
    virtual int32_t AllMelds258(int32_t chair);
    virtual int32_t GetFormCode(int32_t chair);
    // Win-type tests: each sets its bit in the record when it holds and answers it.
    virtual int32_t HuHeavenly(int32_t chair, int32_t tile, HU_DETAILS* record, int32_t mode);
    virtual int32_t HuEarthly(int32_t chair, int32_t tile, HU_DETAILS* record, int32_t mode);
    virtual int32_t HuBanker(int32_t chair, int32_t tile, HU_DETAILS* record, int32_t mode);
    virtual int32_t HuAllPungs(int32_t chair, int32_t tile, HU_DETAILS* record, int32_t mode);
    virtual int32_t HuOneSuit(int32_t chair, int32_t tile, HU_DETAILS* record, int32_t mode);
    virtual int32_t HuMixedSuit(int32_t chair, int32_t tile, HU_DETAILS* record, int32_t mode);
    virtual int32_t HuAllHonours(int32_t chair, int32_t tile, HU_DETAILS* record, int32_t mode);
    virtual int32_t HuNoJoker(int32_t chair, int32_t tile, HU_DETAILS* record, int32_t mode);
    virtual int32_t HuJokersHome(int32_t chair, int32_t tile, HU_DETAILS* record, int32_t mode);
    virtual int32_t HuThreeJokers(int32_t chair, int32_t tile, HU_DETAILS* record, int32_t mode);
    virtual int32_t HuFourJokers(int32_t chair, int32_t tile, HU_DETAILS* record, int32_t mode);
    virtual int32_t HuAfterKong(int32_t chair, int32_t tile, HU_DETAILS* record, int32_t mode);
    virtual int32_t HuLastTileWait(int32_t chair, int32_t tile, HU_DETAILS* record, int32_t mode);
    virtual int32_t HuLastTile(int32_t chair, int32_t tile, HU_DETAILS* record, int32_t mode);
    virtual int32_t HuConcealed(int32_t chair, int32_t tile, HU_DETAILS* record, int32_t mode);
    virtual int32_t HuAllClaimed(int32_t chair, int32_t tile, HU_DETAILS* record, int32_t mode);
    virtual int32_t HuJokerLock(int32_t chair, int32_t tile, HU_DETAILS* record, int32_t mode);

    // ---- Owner access ----
    int32_t ClaimSeconds() const { return claimSeconds_; }
    uint32_t HuFormMask() const { return huFormMask_; }
    int32_t BankerRun() const { return bankerRun_; }
    int32_t ChairFlagged() const { return chairFlagged_; }
    int32_t Joker1() const { return jokerTile_; }
    int32_t Joker2() const { return joker2_; }
    int32_t HeadDrawn() const { return headDrawn_; }
    int32_t TailDrawn() const { return tailDrawn_; }
    int32_t DrawPos() const { return drawPos_; }
    int32_t ClaimOffer(int32_t chair) const { return MjChair(chair) ? claimOffer_[chair] : 0; }
    int32_t RobTile() const { return robTile_; }
    int32_t RobChair() const { return robChair_; }
    int32_t RobFrom() const { return robFrom_; }
    int32_t KongDraw() const { return kongDraw_; }
    int32_t JokersDiscarded(int32_t chair) const {
        return MjChair(chair) ? jokersDiscarded_[chair] : 0;
    }
    int32_t JokerLockChair() const { return jokerLockChair_; }
    int32_t WinValue(int32_t chair) const { return MjChair(chair) ? winValue_[chair] : 0; }
    void SetWinValue(int32_t chair, int32_t v) {
        if (MjChair(chair))
            winValue_[chair] = v;
    }
    const HU_DETAILS* HuDetailsOf(int32_t chair) const {
        return MjChair(chair) ? &huDetails_[chair] : nullptr;
    }
    int32_t GivingChair() const { return givingChair_; }
    int32_t Winner() const { return winner_; }
    int32_t WinnerCount() const { return winnerCount_; }
    int32_t WinTile() const { return winTile_; }
    int32_t Draws(int32_t chair) const { return MjChair(chair) ? draws_[chair] : 0; }
    int32_t LastDiscarder() const { return lastDiscarder_; }
    const std::vector<MJ_MELD>& Pungs(int32_t chair) const { return MeldList(pungs_, chair); }
    const std::vector<MJ_MELD>& Chows(int32_t chair) const { return MeldList(chows_, chair); }
    const std::vector<MJ_MELD>& ExposedKongs(int32_t chair) const {
        return MeldList(exposedKongs_, chair);
    }
    const std::vector<MJ_MELD>& ConcealedKongs(int32_t chair) const {
        return MeldList(concealedKongs_, chair);
    }
    const std::vector<MJ_MELD>& AddedKongs(int32_t chair) const {
        return MeldList(addedKongs_, chair);
    }
    const std::vector<int32_t>& Discards(int32_t chair) const { return TileList(discards_, chair); }
    const std::vector<int32_t>& Flowers(int32_t chair) const { return TileList(flowers_, chair); }
    // Replaces the card list with the given wall order (a test or a replay), counts cleared.
    void LayOutWall(const std::vector<int32_t>& ids);
    // Deals tiles to a chair from the wall as the deal would (status 1, owner, count).
    void GiveTileAt(int32_t position, int32_t chair) { GiveCard(position, chair); }

protected:
    // Keeps one winner unless the table lets all win, and records the win; returns the count.
    int32_t SettleWinners(int32_t from, int32_t giver, int32_t tile, int32_t count);
    static bool MjChair(int32_t chair) { return chair >= 0 && chair < kMjChairs; }
    template <typename T>
    static const std::vector<T>& PickList(const std::vector<T>* lists, int32_t chair) {
        static const std::vector<T> empty;
        return MjChair(chair) ? lists[chair] : empty;
    }
    static const std::vector<MJ_MELD>& MeldList(const std::vector<MJ_MELD>* lists, int32_t chair) {
        return PickList(lists, chair);
    }
    static const std::vector<int32_t>& TileList(const std::vector<int32_t>* lists, int32_t chair) {
        return PickList(lists, chair);
    }
    bool JokerLockActive() const {
        return (ruleWord_ & 0x20000) && jokerLockChair_ != -1 && jokerLockCount_ != 0;
    }
    // A card by id: its list position and record, or null.
    CARD_RECORD* Card(int32_t id);
    // The checks every peer request passes: valid chairs, distinct held hand tiles other than
    // the claimed one; with `fromDiscard` the tile must be the last discard of `from`, who
    // discarded last.
    bool PeerRequestSound(const CLAIM_REQUEST& request, int32_t handTiles, bool fromDiscard,
                          bool handHeld);
    // The discard steps shared by both levels: kong draw, rob state, card out, discard list,
    // joker bookkeeping.
    void BookDiscard(int32_t chair, int32_t tile);
    bool DiscardAllowed(int32_t chair, int32_t tile);
    // The chair's counts with the winning tile taken out for a self-drawn test.
    void HandCopy(int32_t chair, int32_t tile, int32_t mode, int32_t* out) const;
    int32_t TotalJokers(const int32_t* counts);
    void MeldTiles(int32_t chair, std::vector<int32_t>* tiles) const;
    // Removes a claimed tile from the discarder's list and hands it to the claimer.
    void TakeDiscard(int32_t from, int32_t chair, int32_t tile);
    void FillMeldBlock(table_record::Writer& w, int32_t base);

    int32_t claimSeconds_;
    int32_t extraParam_;
    uint32_t huFormMask_;
    uint32_t huFormMask2_;
    int32_t zeroWords_[2] = {};
    int32_t chairFlagged_ = 0;
    int32_t bankerRun_ = 1;
    int32_t joker2_ = -1;
    int32_t headDrawn_ = 0;
    int32_t tailDrawn_ = 0;
    int32_t drawPos_ = 0;
    int32_t claimOffer_[kMaxChairs] = {};
    int32_t robTile_ = -1;
    int32_t robChair_ = -1;
    int32_t robFrom_ = -1;
    int32_t jokersDiscarded_[kMjChairs] = {};
    int32_t jokerLockChair_ = -1;
    int32_t jokerLockCount_ = 0;
    int32_t kongDraw_ = 0;
    uint32_t robTime_ = 0;
    std::vector<MJ_MELD> pungs_[kMjChairs];
    std::vector<MJ_MELD> chows_[kMjChairs];
    std::vector<MJ_MELD> exposedKongs_[kMjChairs];
    std::vector<MJ_MELD> concealedKongs_[kMjChairs];
    std::vector<MJ_MELD> addedKongs_[kMjChairs];
    std::vector<int32_t> discards_[kMjChairs];
    std::vector<int32_t> flowers_[kMjChairs];
    int32_t pungFrom_[kMjChairs][kMjChairs] = {};
    int32_t chowFrom_[kMjChairs][kMjChairs] = {};
    int32_t kongFrom_[kMjChairs][kMjChairs] = {};
    int32_t draws_[kMjChairs] = {};
    int32_t winValue_[kMjChairs] = {};
    HU_DETAILS huDetails_[kMjChairs] = {};
    int32_t givingChair_ = -1;
    int32_t winner_ = -1;
    int32_t winnerCount_ = 0;
    int32_t winTile_ = -1;
    int32_t lastDiscarder_ = -1;  // who discarded the tile now open to claims, -1 none
};
