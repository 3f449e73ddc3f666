// CMainTable: the product level of the table-rules chain, the mahjong variant this game plays.
// It fixes the fans and how a win is scored (a win needs 8, its value is capped at 64), the
// decomposition search that decides wins, the settlement (the winner collects from every other
// chair; a pay-all chair can take over the others' debt), the next banker, the score counters
// and history of the table state, the discard time limit from "PeloSvr.ini", and its own rules
// for the wall break, draws, replacements and claims (priorities and the claim bookkeeping).
//
// The client builds one CMainTable with the arguments below and destroys it at once; the only
// lasting effect is the tile callbacks its constructor installs:
//   CMainTable(-1, -1, 1, 4, 0xa0002209, 0, 3, 136, 4, 32, 0, 38, 10, 38, nullptr, 20,
//              0x7fffffff, 2, 400, 0, 100, 10, 100, 0x1010b086, 0x611000,
//              CMainTable::GetTileSuit, CMainTable::GetTileFace, MJ_IsFlower, MJ_IsHonour,
//              MJ_IsJoker, MJ_SubstituteDefault)
//
// Slots answered under other names: PrepareHand -> StartHand, SetDealPositions -> AfterDeal,
// Shuffle -> ShuffleWall, CheckDeck -> CheckWall, CalcHuFan -> CalcFan, CanHuOnTile ->
// CanHuForm, WaitForMnGang and WaitForPnGang -> WaitForKong, AfterPeng and AfterMnGang ->
// RecordGiver.
#pragma once

#include <cstdint>

#include "rules/mj_table.h"

// Fan indexes (FAN_NAMES / FAN_VALUES).
enum : int32_t {
    kFanBase = 0,          // 底胡
    kFanOneSuit = 1,       // 清一色
    kFanAllHonours = 2,    // 全老头
    kFanAfterKong = 3,     // 杠上开花
    kFanLastTileWait = 4,  // 大吊车
    kFanLastTile = 5,      // 海底捞月
    kFanConcealed = 6,     // 门清
    kFanAllPungs = 7,      // 对对胡
    kFanNoJoker = 8,       // 无百搭
    kFanJokersOut = 9,     // 打百搭
    kFanThreeJokers = 10,  // 三百搭
    kFanJokersHome = 12,   // 财神归位
    kFanJokerPung = 13,    // 碰百搭
};

// The working state of one decomposition search.
struct HU_SEARCH_STATE {
    int32_t counts[64];  // the hand with the winning tile, jokers taken out
    int32_t pool1;
    int32_t pool2;
    int32_t joker1Index;
    int32_t joker2Index;
    MJ_RULE_FLAGS rule;
    HU_FORM_MASK mask;
    HU_DETAILS* out;  // the best split so far
    int32_t best;     // its score
    int32_t depth;    // shared by every run of one SearchHu call
    int32_t chair;
    int32_t tile;
    int32_t mode;
    int32_t target;
};

class CMainTable : public CMJTable {
public:
    CMainTable(int32_t tableNumber, int32_t roomValue, int32_t levelUnit, int32_t chairCount,
               uint32_t ruleWord, int32_t extraWord, int32_t requestLimit, int32_t cardCount,
               int32_t copiesPerKind, int32_t cardWordC, int32_t reserveCount, int32_t kindCount,
               int32_t suitUnit, int32_t secondKindCount, const int32_t* cardTableWords,
               int32_t discardSeconds, int32_t cardWordA, int32_t cardWordB, int32_t topBid,
               int32_t bottomBid, int32_t defaultStake, int32_t claimSeconds, int32_t extraParam,
               uint32_t huFormMask, uint32_t huFormMask2, MJ_SuitFn suit, MJ_SuitFn face,
               MJ_KindFn isFlower, MJ_KindFn isHonour, MJ_KindFn isJoker,
               MJ_SubstituteFn substitute);
    ~CMainTable() override;

    // The suit and face callbacks: MJ_GetSuit and MJ_GetFace.
    static int32_t GetTileSuit(int32_t id, MJ_RULE_FLAGS rule);
    static int32_t GetTileFace(int32_t id, MJ_RULE_FLAGS rule);

    // ---- Lower-level slots answered here ----
    void Reset(int32_t full) override;
    int32_t PrepareHand() override { return StartHand(); }
    int32_t SetDealPositions() override { return AfterDeal(); }
    int32_t GetTableStateSize() override;
    void FillTableState(uint8_t* record, int32_t size, int32_t chair, int32_t noHand) override;
    int32_t GetHandStartSize() override;
    void FillHandStart(uint8_t* record, int32_t size, int32_t chair, int32_t noHand) override;
    int32_t GetHandResultSize() override;
    int32_t FillResultRecord(uint8_t* result, int32_t a, int32_t b) override {
        return FillHandResult(result, a, b);
    }
    int32_t Settle(uint8_t* result, int32_t a, int32_t b, int32_t* units) override;
    int32_t BankerStays(const uint8_t* result, int32_t a, int32_t chair) override;
    int32_t IsHandRunning(int32_t a, int32_t b) override;
    int32_t NegateUnits(int32_t a) override;
    int32_t GetWallBreak() override;
    int32_t GetIndicatorPos() override;
    int32_t NextFirstDrawer(const uint8_t* result, int32_t x) override;
    void Shuffle() override { ShuffleWall(); }
    int32_t CheckDeck() override { return CheckWall(); }
    int32_t Discard(int32_t chair, int32_t tile) override;
    int32_t GetTileSuit(int32_t id) override { return GetTileSuit(id, ruleWord_); }
    int32_t GetTileFace(int32_t id) override { return GetTileFace(id, ruleWord_); }
    int32_t GetNextBanker(const uint8_t* result) override;
    int32_t IsClaimWindowOver(int32_t chair) override;
    int32_t DrawTile(int32_t chair) override;
    int32_t MayClaimNow(int32_t chair, int32_t from) override;
    int32_t IsValidPeng(const CLAIM_REQUEST& request) override;
    int32_t IsValidChi(const CLAIM_REQUEST& request) override;
    int32_t IsValidMnGang(const CLAIM_REQUEST& request) override;
    int32_t IsValidPnGang(const CLAIM_REQUEST& request) override;
    int32_t WaitForPeng(const CLAIM_REQUEST& request) override;
    int32_t WaitForChi(const CLAIM_REQUEST& request) override;
    int32_t WaitForMnGang(const CLAIM_REQUEST& request) override { return WaitForKong(request); }
    int32_t WaitForPnGang(const CLAIM_REQUEST& request) override { return WaitForKong(request); }
    int32_t ValidateHu(CLAIM_REQUEST* request) override;
    int32_t OnPass(int32_t chair) override;
    int32_t OnPeng(const CLAIM_REQUEST& request) override;
    int32_t OnChi(const CLAIM_REQUEST& request) override;
    int32_t OnHua(const CLAIM_REQUEST& request) override;
    int32_t GetReplacementTile(int32_t chair) override;
    void AfterPeng(const CLAIM_REQUEST& request) override { RecordGiver(request); }
    void AfterMnGang(const CLAIM_REQUEST& request) override { RecordGiver(request); }
    int32_t IsAtWallEnd() override;
    int32_t GetClaimOptions(int32_t chair, int32_t tile, HU_DETAILS* scratch,
                            int32_t mask) override;
    int32_t CanPengIndex(int32_t chair, int32_t tile) override;
    int32_t CanGang(int32_t chair, int32_t tile, int32_t mode) override;
    int32_t CanChiIndex(int32_t chair, int32_t tile) override;
    int32_t CanHuOnTile(int32_t chair, int32_t tile, HU_DETAILS* out, int32_t mode) override {
        return CanHuForm(chair, tile, out, mode);
    }
    int32_t CanHuForm(int32_t chair, int32_t tile, HU_DETAILS* out, int32_t mode) override;
    int32_t CalcHu(int32_t chair, int32_t tile, HU_DETAILS* out, int32_t mode) override;
    int32_t CalcHuFan(int32_t chair, int32_t tile, HU_DETAILS* record, int32_t mode) override {
        return CalcFan(chair, tile, record, mode);
    }
    int32_t FindPayAllChair(uint8_t* result, int32_t* units) override;
    int32_t ResetRobGang() override;
    int32_t CollectRobKongWinners(const CLAIM_REQUEST& request, int32_t* out) override;
    void CountMeldSuits(int32_t chair, int32_t flag, int32_t* out) override;
    int32_t HuAllHonours(int32_t chair, int32_t tile, HU_DETAILS* record, int32_t mode) override;
    int32_t HuLastTileWait(int32_t chair, int32_t tile, HU_DETAILS* record, int32_t mode) override;
    int32_t HuLastTile(int32_t chair, int32_t tile, HU_DETAILS* record, int32_t mode) override;
    int32_t HuConcealed(int32_t chair, int32_t tile, HU_DETAILS* record, int32_t mode) override;

    // ---- Operations of this level, in slot order ----
    virtual int32_t GetHandBonus();
    virtual void FillResultEntry(int32_t chair, uint8_t* entry, const HU_DETAILS* details);
    virtual int32_t CountFourUnits(const HU_DETAILS* details);
    virtual int32_t CanHuSearch(int32_t chair, int32_t tile, HU_DETAILS* out, int32_t mode);
    virtual int32_t KongScore(int32_t chair);
    virtual void FillScoreRecord(uint8_t* record, int32_t size);
    virtual int32_t SortInts(int32_t* ints, int32_t n);
    virtual int32_t ReservedSlotA();
    virtual int32_t SumFan(const int32_t* values, int32_t n);
    virtual void BuildFullCounts(int32_t chair, int32_t* out, int32_t flags);
    virtual int32_t AddMeldUnits(int32_t chair, HU_DETAILS* details, int32_t flags);
    virtual int32_t ReservedSlotB();
    virtual int32_t IsSameUnit(const int32_t* a, const int32_t* b);
    virtual int32_t ClaimPriority(int32_t chair, int32_t from, int32_t kind);
    virtual int32_t GetSuitCode(int32_t chair);
    virtual int32_t BestWinValue(int32_t chair, HU_DETAILS* out);
    virtual int32_t SearchHu(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2,
                             MJ_RULE_FLAGS rule, HU_FORM_MASK mask, HU_DETAILS* out, int32_t mode,
                             int32_t chair);
    virtual int32_t SearchHuFull(HU_SEARCH_STATE* state, const HU_DETAILS* candidate,
                                 int32_t pairTaken);
    virtual int32_t SearchHuPungs(HU_SEARCH_STATE* state, const HU_DETAILS* candidate,
                                  int32_t pairTaken);
    virtual int32_t WaitForOtherWinners(const CLAIM_REQUEST& request);
    virtual int32_t IsDragonTile(int32_t tile);
    virtual int32_t MarkChairTurn(int32_t chair);
    virtual int32_t HuAllHonoursPlain(int32_t chair, int32_t tile, HU_DETAILS* record,
                                      int32_t mode);
    // The mahjong level's unit suit counts without the slots of the first joker's own index.
    virtual void CountUnitSuitsWithoutJoker(const HU_DETAILS* record, int32_t flag, int32_t* out);
    virtual int32_t SeatDistance(int32_t a, int32_t b);
    virtual int32_t AllOthersFlagged(int32_t chair);

    // The level's named operations behind the slots above.
    virtual int32_t StartHand();
    virtual int32_t AfterDeal();
    virtual void ShuffleWall();
    virtual int32_t CheckWall();
    virtual void RandomPermutation(std::vector<int32_t>* ids, int32_t n, int32_t seed);
    virtual int32_t FillHandResult(uint8_t* result, int32_t a, int32_t b);
    virtual int32_t WaitForKong(const CLAIM_REQUEST& request);
    virtual void RecordGiver(const CLAIM_REQUEST& request);
    virtual int32_t CalcFan(int32_t chair, int32_t tile, HU_DETAILS* record, int32_t mode);
    virtual int32_t JokersInSets(int32_t chair, int32_t tile, HU_DETAILS* record, int32_t mode);

    // ---- Owner access ----
    int32_t MinFan() const { return minFan_; }
    int32_t MaxFan() const { return maxFan_; }
    int32_t EndMarker() const { return endMarker_; }
    int32_t PayAll() const { return payAll_; }
    int32_t PayAllChair() const { return payAllChair_; }
    int32_t ClaimPriorityOf(int32_t chair) const {
        return MjChair(chair) ? claimPriority_[chair] : 0;
    }
    int32_t ClaimAnswered(int32_t chair) const {
        return MjChair(chair) ? claimAnswered_[chair] : 0;
    }
    int32_t Giver(int32_t chair, int32_t slot) const {
        return (MjChair(chair) && slot >= 0 && slot < 4) ? givers_[chair][slot] : -1;
    }
    int32_t JokersHeld(int32_t chair) const { return MjChair(chair) ? jokersHeld_[chair] : 0; }
    int32_t ChowMade(int32_t chair) const { return MjChair(chair) ? chowMade_[chair] : 0; }
    int32_t JokerPung(int32_t chair) const { return MjChair(chair) ? jokerPung_[chair] : 0; }
    int32_t RoundMark(int32_t chair) const { return MjChair(chair) ? roundMark_[chair] : 0; }
    int32_t LastScore(int32_t chair) const { return MjChair(chair) ? lastScore_[chair] : 0; }
    int32_t TotalScore(int32_t chair) const { return MjChair(chair) ? totalScore_[chair] : 0; }
    int32_t LastSilver(int32_t chair) const { return MjChair(chair) ? lastSilver_[chair] : 0; }
    int32_t TotalSilver(int32_t chair) const { return MjChair(chair) ? totalSilver_[chair] : 0; }
    int32_t ScoreHistory(int32_t chair, int32_t hand) const {
        return (MjChair(chair) && hand >= 0 && hand < 100) ? scoreHistory_[chair][hand] : 0;
    }
    int32_t ChairStateWord(int32_t chair) const {
        return MjChair(chair) ? chairStateWord_[chair] : 0;
    }
    void SetChairState(int32_t chair, int32_t v) {
        if (MjChair(chair))
            chairStateWord_[chair] = v;
    }
    void SetPairFlag(int32_t chair, int32_t other, int32_t v) {
        if (MjChair(chair) && MjChair(other))
            pairFlags_[chair][other] = v;
    }
    void SetJokersHeld(int32_t chair, int32_t v) {
        if (MjChair(chair))
            jokersHeld_[chair] = v;
    }
    void SetRoundMark(int32_t chair, int32_t v) {
        if (MjChair(chair))
            roundMark_[chair] = v;
    }

protected:
    // One level of the decomposition search (with chows for SearchHuFull, pungs and pairs
    // only for SearchHuPungs), in its named steps.
    int32_t SearchLevel(HU_SEARCH_STATE* state, const HU_DETAILS* candidate, int32_t pairTaken,
                        bool chows);
    int32_t SearchNext(HU_SEARCH_STATE* state, const HU_DETAILS* next, int32_t pairTaken,
                       bool chows);
    template <class Build>
    int32_t SearchWithJokers(HU_SEARCH_STATE* state, const HU_DETAILS* candidate, int32_t n,
                             Build&& build, int32_t pairTaken, bool chows);
    int32_t SearchJokersAsTiles(HU_SEARCH_STATE* state, const HU_DETAILS* candidate,
                                int32_t pairTaken, bool chows);
    int32_t SearchUnitsAt(HU_SEARCH_STATE* state, const HU_DETAILS* candidate, int32_t pairTaken,
                          bool chows, int32_t index);
    int32_t ScoreSplit(HU_SEARCH_STATE* state, const HU_DETAILS* candidate);
    int32_t SearchJokerUnits(HU_SEARCH_STATE* state, const HU_DETAILS* candidate,
                             int32_t pairTaken, bool chows);
    bool SpecialFormHoldsPlain(int32_t chair, int32_t tile, const HU_DETAILS* record, int32_t mode);

    int32_t zeroWordsA_[4] = {};  // copied into the hand result at 704
    int32_t roundMark_[kMjChairs] = {};
    int32_t claimPriority_[kMjChairs] = {};
    int32_t claimAnswered_[kMjChairs] = {};
    int32_t givers_[kMjChairs][4] = {};
    int32_t minFan_ = 8;
    int32_t maxFan_ = 64;
    int32_t payAll_ = 0;
    int32_t payAllChair_ = -1;
    int32_t endMarker_ = -1;
    int32_t lastScore_[kMjChairs] = {};
    int32_t totalScore_[kMjChairs] = {};
    int32_t lastSilver_[kMjChairs] = {};
    int32_t totalSilver_[kMjChairs] = {};
    int32_t zeroWordsB_[4] = {};  // copied into the table state at 5060
    int32_t pairFlags_[kMjChairs][kMjChairs] = {};
    int32_t scoreHistory_[kMjChairs][100] = {};
    int32_t chairStateWord_[kMjChairs] = {};  // non-zero: no claims offered
    int32_t jokersHeld_[kMjChairs] = {};
    int32_t chowMade_[kMjChairs] = {};
    int32_t jokerPung_[kMjChairs] = {};
};
