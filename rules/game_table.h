// CGameTable: the first level of the table-rules chain CGameTable -> CCardTable -> CMJTable ->
// CMainTable. It knows chairs, users and lookers, the hand counter, banker, dice, turn and
// status word, the stake of a hand, the start check, and the score and silver settlement of a
// hand's end with loss caps, fees and levels. It knows nothing of cards or tiles.
//
// Every operation is virtual and declared in slot order; the levels above append theirs after
// these. Where a level answers one of these slots under another name, the slot keeps its name
// here and the level's override runs the level's operation.
//
// Records (start record, hand result) are little-endian byte buffers; see
// table_record_writers.h for the layouts. The operations take no lock: the table's lock is for
// its owner, who serialises all calls on one table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/lock.h"
#include "rules/table_seams.h"

// A user at the table (player or looker). The table owns the records it holds and deletes
// them through the virtual destructor; an owner may derive its own record from this one.
class CTableUser {
public:
    virtual ~CTableUser() = default;

    int32_t nUserId = 0;
    int32_t bLookOn = 0;  // 0 = player
    int32_t nScore = 0;
    int32_t nSilver = 0;
    int32_t nLevel = 0;
    int32_t nPlayMinutes = 0;
    int32_t nStartCount = 0;
    int32_t nWordA = 0;  // the card level seeds its shuffle with A + 10 * B of chair 0
    int32_t nWordB = 0;
};

// Level names by level index; a name is at most 32 bytes of text in the system code page.
using LevelNameMap = std::map<int32_t, std::string>;

// The fifteen stake parameters of a start check.
struct STAKE_PARAMS {
    int32_t nBaseSilverRequest = 0;  // p1
    int32_t nMinSilver = 0;          // p2
    int32_t nFeeUnit = 0;            // p3
    int32_t nLossCap = 0;            // p4: loss cap per hand, 0 none
    int32_t nFeePercent = 0;         // p5
    int32_t nBigWin = 0;             // p6: big-win threshold
    int32_t nSettleMode = 0;         // p7: 1 fixed fee, 6 fee on winnings
    int32_t nFixedFee = 0;           // p8
    int32_t nBaseSilverCap = 0;      // p9
    int32_t nPlayTimeCap = 0;        // p10, seconds
    int32_t nBaseScoreRequest = 0;   // p11
    int32_t nMinScore = 0;           // p12
    int32_t nMaxScore = 0;           // p13
    int32_t nMostStarts = 0;         // p14
    int32_t nMostHands = 0;          // p15
};

// Start-check failures.
enum : int32_t {
    kStartEmptyChair = -10010,
    kStartSilverLow = -10001,
    kStartScoreLow = -10100,
    kStartScoreHigh = -10200,
    kStartTooManyStarts = -10300,
    kStartTooManyHands = -10400,
};

inline constexpr int32_t kMaxChairs = 8;
inline constexpr int32_t kPlayerRecordInts = 29;  // BuildPlayerResults / BuildHandSummary
inline constexpr int32_t kSummaryInts = 9;        // count and eight words before the records
inline constexpr int32_t kSeatRecordInts = 13;    // BuildSeatRecords

extern const int32_t LEVEL_STEPS[20];
extern const int32_t LEVEL_MULTIPLIERS[20];

// ---- Table helpers ----

// One generator for the whole process, seeded once; safe from any thread.
int32_t RandomBelow(int32_t n);               // 0..n-1; 0 for n <= 0
int32_t RandomInRange(int32_t a, int32_t b);  // a..b; b when a == b; a > b is swapped
void RollDice(int32_t* d1, int32_t* d2, int32_t seed);
void RandomPermutation(std::vector<int32_t>* array, int32_t n, int32_t seed);
// Start tick 0: both outputs 0, result 0. Else seconds since start (0 above cap), minutes.
int32_t ElapsedSeconds(uint32_t start, int32_t* seconds, int32_t* minutes, int32_t cap,
                       uint32_t now);
int32_t LevelOf(int32_t value, int32_t unit);
// Copies the name stored for key into text (size bytes, NUL-terminated, never cutting a
// double-byte character in two); nothing when the key is absent.
void FindName(const LevelNameMap* map, int32_t key, char* text, size_t size);
int32_t LookupName(const LevelNameMap* map, int32_t key, char* text, size_t size);
int32_t AllHaveBits(const int32_t* values, int32_t n, int32_t bits);
int32_t AnyHasBits(const int32_t* values, int32_t n, int32_t bits);
int32_t AllHaveBit2(const int32_t* values, int32_t n);
int32_t AllHaveBit4(const int32_t* values, int32_t n);
int32_t AllHaveBit4000(const int32_t* values, int32_t n);
int32_t SilverMultiplier(const int32_t* values, int32_t a, int32_t n);
int32_t LevelMultiplier(const int32_t* values, int32_t x, int32_t n, int32_t unit);
using Record7 = std::array<int32_t, 7>;
void CopyRecords7(std::vector<Record7>* target, const std::vector<Record7>& source);
int32_t HasNoDuplicates(const int32_t* values, int32_t n);
int32_t ContainsValue(const int32_t* values, int32_t n, int32_t v);
int32_t ContainsAll(const int32_t* values, int32_t n, const int32_t* others, int32_t m);
int32_t SameValueSet(const int32_t* a, int32_t n, const int32_t* b, int32_t m);

class CGameTable {
public:
    CGameTable(int32_t tableNumber, int32_t roomValue, int32_t levelUnit, int32_t chairCount,
               uint32_t ruleWord, int32_t extraWord, int32_t requestLimit);
    CGameTable(const CGameTable&) = delete;
    CGameTable& operator=(const CGameTable&) = delete;

    // ---- Operations, in slot order ----
    virtual ~CGameTable();
    virtual void NoOp();
    virtual void Reset(int32_t full);
    virtual void ResetAll();
    virtual void ClearChair(int32_t chair);
    virtual void ResetHandState();
    virtual void RemoveUserAtChair(int32_t user, int32_t chair);
    // Without delete the record goes to *kept (deleted when kept is null).
    virtual void RemoveUserEverywhere(int32_t user, int32_t del,
                                      std::unique_ptr<CTableUser>* kept = nullptr);
    virtual int32_t RemovePlayer(int32_t user, int32_t del,
                                 std::unique_ptr<CTableUser>* kept = nullptr);
    virtual int32_t IsPlayer(int32_t user);
    virtual int32_t IsLooker(int32_t user);
    virtual int32_t IsValidChair(int32_t chair);
    virtual CTableUser* FindPlayer(int32_t user);
    virtual CTableUser* FindLooker(int32_t user);
    virtual int32_t PrepareHand();
    virtual int32_t CanStart();
    virtual void RollHandDice();
    virtual int32_t CheckStart(int32_t* chair, const STAKE_PARAMS& params);
    virtual int32_t EndHand(uint8_t* result, int32_t x);
    virtual int32_t MarkChair(int32_t chair);
    virtual int32_t GetStartRecordSize();
    virtual void FillStartRecord(uint8_t* record, int32_t size, int32_t chair, int32_t noHand);
    virtual int32_t GetTableStateSize();
    virtual void FillTableState(uint8_t* record, int32_t size, int32_t chair, int32_t noHand);
    virtual int32_t GetHandStartSize();
    virtual void FillHandStart(uint8_t* record, int32_t size, int32_t chair, int32_t noHand);
    virtual int32_t GetHandResultSize();
    virtual int32_t FillResultRecord(uint8_t* result, int32_t a, int32_t b);
    virtual int32_t GetResultFlagsA(const uint8_t* result, int32_t a);
    virtual int32_t GetResultFlagsB(const uint8_t* result, int32_t a);
    virtual int32_t IsIdle();
    virtual int32_t CountSides();
    virtual int32_t CountSideMembers(int32_t side);
    virtual int32_t CountOtherSides(int32_t side);
    virtual int32_t NextChairOfSide(int32_t chair, int32_t side);
    virtual int32_t NextChairNotOfSide(int32_t chair, int32_t side);
    virtual int32_t InitSides();
    virtual int32_t HandEndHook(uint8_t* result, int32_t x);
    virtual int32_t IsSameChair(int32_t a, int32_t b);
    virtual int32_t GetRound(int32_t* handNumber);
    virtual int32_t GetRoundWord(const uint8_t* result, int32_t x);
    virtual int32_t GetTurnChair();
    virtual void SetTurnChair(int32_t chair);
    virtual void StampTurn();
    virtual int32_t NextChair(int32_t c);
    virtual int32_t PrevChair(int32_t c);
    virtual int32_t TurnToBanker();
    virtual int32_t RandomChair();
    virtual int32_t ChooseNextBanker(uint8_t* result, int32_t x);
    virtual int32_t GetFirstWord(const int32_t* p, int32_t x);
    // The first word of an owner's record (its user id); 0 for none.
    virtual int32_t GetRecordUser(const uint8_t* record, int32_t x);
    virtual void SetStatusBits(int32_t bits);
    virtual void ClearStatusBits(int32_t bits);
    virtual void SetStatus(int32_t word);
    virtual void MarkHandRunning();
    virtual void TouchStatus();
    virtual void SetStatus1000();
    virtual void ClearStatus1000();
    virtual int32_t GetSettleUnits(uint8_t* result, int32_t a, int32_t b, int32_t* units);
    virtual int32_t BankerStays(const uint8_t* result, int32_t a, int32_t chair);
    virtual int32_t AllowsA();
    virtual int32_t AllowsB();
    virtual int32_t CountChairRequest(int32_t chair);
    virtual void SetEndWin(int32_t x, int32_t flag);
    virtual void SetEndDrawn(int32_t x);
    virtual int32_t ComputeBaseScore(int32_t a);
    virtual int32_t ComputeBaseSilver(int32_t a);
    virtual int32_t LevelOf(int32_t value, int32_t unit);
    virtual void ComputeLevels(const int32_t* before, const int32_t* deltas, int32_t* out);
    virtual int32_t LevelMultiplier(const int32_t* values, int32_t a);
    virtual int32_t SilverMultiplier(const int32_t* values, int32_t a);
    virtual int32_t FillNames(uint8_t* result, int32_t x, const LevelNameMap* names);
    virtual void SetNextBaseSilver(uint8_t* result, int32_t a, int32_t b);
    virtual int32_t SumChairs(const int32_t* values);
    virtual int32_t CapLosses(const int32_t* holdings, int32_t* deltas);
    virtual int32_t Settle(int32_t* deltas, int32_t* fees);
    virtual int32_t GetFeeCapPer100();
    virtual int32_t CheckSettlement(int32_t* deltas, int32_t* fees, int32_t total);
    virtual void ApplyResult(const uint8_t* result, int32_t x);
    virtual void KeepPlayers(uint8_t* result, int32_t x);
    virtual void BuildPlayerResults(const uint8_t* result, int32_t x, int32_t* out);
    virtual int32_t GetPlayTime(int32_t* seconds, int32_t* minutes);
    virtual int32_t ComputeDeltas(uint8_t* result, int32_t a, int32_t* scoreDeltas,
                                  int32_t* silverDeltas);
    virtual void AddFixedAmounts(const int32_t* fixedScore, const int32_t* fixedSilver,
                                 int32_t* scoreDeltas, int32_t* silverDeltas);
    virtual int32_t IsHandRunning(int32_t a, int32_t b);
    virtual int32_t IsRecentArrival(int32_t chair, int32_t seconds);
    virtual int32_t CheckTurnTimeout(int32_t chair, int32_t seconds);
    virtual int32_t CompareChairs(int32_t a, int32_t b, int32_t c);
    virtual int32_t Negate(int32_t a);
    virtual int32_t LossLimit(int32_t chair, int32_t units, int32_t* fee);
    virtual int32_t SplitAmount(int32_t b, int32_t chair, int32_t amount);
    virtual int32_t BuildSeatRecords(int32_t* out, const LevelNameMap* names);
    virtual int32_t IsStakeFree();
    virtual int32_t IsNotAllSilver();
    virtual int32_t IsBigWin(const uint8_t* result, int32_t x);
    virtual int32_t AnyChairOption400();
    virtual int32_t AnyChairOption80000();
    virtual int32_t AnyChairOption200();
    virtual int32_t AnyChairFlag1();
    virtual int32_t HasUsers();
    virtual int32_t AnyChairFlag1Bool();
    virtual int32_t IsBeforeFirstHand();
    virtual int32_t AllowsC();
    virtual int32_t FinishHand(uint8_t* result, int32_t a, int32_t b, int32_t noSettle,
                               const LevelNameMap* names);
    virtual int32_t BuildHandSummary(const uint8_t* result, int32_t a, int32_t x, int32_t value,
                                     int32_t* summary, int32_t* records);
    virtual void AddChairPoints(const int32_t* records);
    virtual int32_t ReplayResult(const int32_t* block, const LevelNameMap* names);
    virtual int32_t GetUserWordB(int32_t user);
    virtual int32_t WithinSecondsOfStart(int32_t seconds);

    // ---- Owner access (not table operations) ----
    CLock& Lock() { return lock_; }
    void SetRandomSource(std::shared_ptr<CTableRandom> random);
    void SetTickSource(TableTickSource tick);
    void SetConfigFolder(std::string folder);  // a trailing '/' is added when missing
    CTableRandom& Random() { return *random_; }
    uint32_t Now() const { return tick_(); }
    // Milliseconds since a tick, modulo 2^32.
    uint32_t Since(uint32_t tick) const { return Now() - tick; }
    const std::string& ConfigFolder() const { return folder_; }

    // Users: the table takes the record (refused when the id is already there).
    int32_t AddUser(std::unique_ptr<CTableUser> user);
    // Seats a player of the table map on an empty chair; stamps the arrival tick.
    int32_t SeatUser(int32_t chair, int32_t user);
    int32_t AddLooker(int32_t chair, int32_t user);
    CTableUser* SeatedUser(int32_t chair) const;
    size_t LookerCount(int32_t chair) const;
    size_t UserCount() const { return users_.size(); }

    void SetChairWordP(int32_t chair, int32_t v) { SetChairWord(chairWordP_, chair, v); }
    void SetChairOptions(int32_t chair, int32_t v) { SetChairWord(options_, chair, v); }
    void SetChairFlags(int32_t chair, int32_t v) { SetChairWord(flags_, chair, v); }
    void SetChairStateFlags(int32_t chair, int32_t v) { SetChairWord(chairState_, chair, v); }
    void SetChairWordQ(int32_t chair, int32_t v) { SetChairWord(chairWordQ_, chair, v); }
    void SetChairWordR(int32_t chair, int32_t v) { SetChairWord(chairWordR_, chair, v); }
    void SetChairWordA(int32_t chair, int32_t v) { SetChairWord(chairWordA_, chair, v); }
    void SetChairWordB(int32_t chair, int32_t v) { SetChairWord(chairWordB_, chair, v); }
    void SetSide(int32_t chair, int32_t v) { SetChairWord(side_, chair, v); }
    void SetArrivalCheck(int32_t on) { arrivalCheck_ = on; }
    // Keeps a copy of a hand result for ReplayResult.
    void SaveResult(const uint8_t* result, size_t size);
    const std::vector<uint8_t>& SavedResult() const { return savedResult_; }

    int32_t TableNumber() const { return tableNumber_; }
    int32_t RoomValue() const { return roomValue_; }
    int32_t ChairCount() const { return chairCount_; }
    uint32_t RuleWord() const { return ruleWord_; }
    int32_t Status() const { return status_; }
    uint32_t StatusTick() const { return statusTick_; }
    int32_t HandNumber() const { return handNumber_; }
    int32_t Banker() const { return banker_; }
    int32_t BaseScore() const { return baseScore_; }
    int32_t BaseSilver() const { return baseSilver_; }
    int32_t EndType() const { return endType_; }
    int32_t RoundWord() const { return roundWord_; }
    int32_t SilverMode() const { return silverMode_; }
    int32_t NoQuit() const { return noQuit_; }
    int32_t Die(int32_t i) const { return (i >= 0 && i < 4) ? dice_[i] : 0; }
    const char* HandId() const { return handId_; }
    int32_t Side(int32_t chair) const { return ValidIndex(chair) ? side_[chair] : -1; }
    int32_t ChairStateFlags(int32_t chair) const {
        return ValidIndex(chair) ? chairState_[chair] : 0;
    }
    int32_t ChairWordP(int32_t chair) const { return ValidIndex(chair) ? chairWordP_[chair] : 0; }
    int32_t TurnTime(int32_t chair) const { return ValidIndex(chair) ? turnTime_[chair] : 0; }
    int32_t RequestCount(int32_t chair) const {
        return ValidIndex(chair) ? requestCount_[chair] : 0;
    }
    uint32_t TurnStartTick() const { return turnStartTick_; }
    uint32_t HandStartTick() const { return handStartTick_; }
    uint32_t FullResetTick() const { return fullResetTick_; }
    int32_t LastHandEndUser() const { return lastHandEndUser_; }
    const STAKE_PARAMS& Stake() const { return stake_; }
    void SetBanker(int32_t chair) { banker_ = chair; }
    void SetEndType(int32_t word) { endType_ = word; }

protected:
    bool ValidIndex(int32_t chair) const { return chair >= 0 && chair < chairCount_; }
    void SetChairWord(int32_t* words, int32_t chair, int32_t v) {
        if (ValidIndex(chair))
            words[chair] = v;
    }
    void StampStatus() { statusTick_ = Now(); }
    // Values of the seated users, chair by chair (0 for an empty chair).
    void SeatedValues(int32_t CTableUser::*field, int32_t* out) const;
    void FreeSavedResult();

    CLock lock_;
    std::shared_ptr<CTableRandom> random_;
    TableTickSource tick_;
    std::string folder_;

    // Constructor words.
    int32_t tableNumber_;
    int32_t roomValue_;
    int32_t levelUnit_;
    int32_t chairCount_;
    uint32_t ruleWord_;
    int32_t extraWord_;
    int32_t requestLimit_;

    // Users.
    std::map<int32_t, std::unique_ptr<CTableUser>> users_;
    std::map<int32_t, CTableUser*> lookers_[kMaxChairs];

    // Chairs.
    CTableUser* seat_[kMaxChairs] = {};
    int32_t chairWordP_[kMaxChairs] = {};
    int32_t options_[kMaxChairs] = {};
    int32_t flags_[kMaxChairs] = {};
    int32_t side_[kMaxChairs] = {};
    uint32_t arrivalTick_[kMaxChairs] = {};
    int32_t chairState_[kMaxChairs] = {};
    int32_t turnTime_[kMaxChairs] = {};
    int32_t chairWordQ_[kMaxChairs] = {};
    int32_t chairWordR_[kMaxChairs] = {};
    int32_t chairWordA_[kMaxChairs] = {};
    int32_t chairWordB_[kMaxChairs] = {};
    int32_t requestCount_[kMaxChairs] = {};

    // Derived options.
    int32_t allBit2_ = 0;
    int32_t silverMode_ = 0;
    int32_t noQuit_ = 0;
    int32_t arrivalCheck_ = 0;
    int32_t derivedSpare_[3] = {};

    STAKE_PARAMS stake_;

    // Hand.
    int32_t roundWord_ = 0;
    int32_t handNumber_ = 0;
    int32_t banker_ = 0;
    int32_t baseScore_ = 0;
    int32_t baseSilver_ = 0;
    int32_t endType_ = 0;
    int32_t lastHandEndUser_ = 0;

    // Timing.
    int32_t status_ = 0;
    uint32_t statusTick_ = 0;
    int32_t turnChair_ = -1;
    uint32_t turnStartTick_ = 0;
    uint32_t turnMeasureTick_ = 0;
    uint32_t handStartTick_ = 0;
    uint32_t fullResetTick_ = 0;

    char handId_[32] = {};
    int32_t dice_[4] = {};

    std::vector<uint8_t> savedResult_;
    int32_t savedMinusOne_ = -1;
    int32_t savedLast_ = 0;
};
