/*
 * Runs the rule-neutral part of a game table: who sits or watches at which chair, the start and
 * end of a hand, turns, and the settling of score and silver. CheckStart tests the seated users
 * against the stake, derives the base amounts and starts the hand; FinishHand writes and applies a
 * result record; EndHand picks the next banker and clears the hand. users_ owns the user records,
 * while seat_ and lookers_ hold plain pointers into it, so a removal must clear those first.
 * BuildHandSummary has to run before EndHand, whose Reset(0) zeroes the hand's start tick.
 */
#include "rules/game_table.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <numeric>
#include <random>

#include "base/helpers.h"
#include "base/log.h"
#include "platform/sys/random.h"
#include "platform/sys/thread.h"
#include "rules/record_io.h"
#include "rules/table_record_writers.h"

using namespace table_layout;
using table_record::Get32;
using table_record::GetInts;
using table_record::Put32;
using table_record::PutInts;

// Score thresholds in multiples of the table's level unit, in rising order; LevelOf scans them
// from the top, so the order matters. Entry 0 is 0, which gives any positive value at least level
// 0.
const int32_t LEVEL_STEPS[20] = {0,    10,   30,   60,    100,   200,   400,   640,   920,   1240,
                                 2140, 4640, 7390, 10390, 13640, 20640, 35640, 51640, 68640, 86640};
// Indexed by the level LevelOf returns, so it needs one entry per LEVEL_STEPS entry.
const int32_t LEVEL_MULTIPLIERS[20] = {1,  2,  3,  4,  5,  10,  12,  14,  16,  18,
                                       50, 55, 60, 65, 70, 150, 160, 170, 180, 190};

namespace {

// Sums and products of amounts are worked out in 64 bits and saturate here, so an extreme amount
// stops at the 32-bit limit instead of wrapping to the opposite sign.
int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// One generator for every table of the process, seeded once. Reseeding from the clock on
// every draw would make two draws in the same second agree.
struct SharedGenerator {
    // Guards the engine, whose state changes with each draw. It isn't recursive: code that holds
    // it must use the engine directly and not call Draw.
    std::mutex mutex;
    std::mt19937 engine;
    SharedGenerator() {
        uint32_t seed[4] = {};
        if (!platform::GetRandomBytes(seed, sizeof(seed))) {
            // Fallback when the system gives no random bytes: the clock and the tick count go into
            // the first two seed words and the others stay as they are.
            seed[0] = static_cast<uint32_t>(time(nullptr));
            seed[1] = platform::GetTickCount();
        }
        std::seed_seq seq(std::begin(seed), std::end(seed));
        engine.seed(seq);
    }
};

SharedGenerator& Generator() {
    // A function-local static is built on first use, and the language makes that first use
    // thread-safe, so seeding happens once even if two tables start together.
    static SharedGenerator generator;
    return generator;
}

int32_t Draw(int32_t lo, int32_t hi) {
    SharedGenerator& g = Generator();
    std::lock_guard<std::mutex> hold(g.mutex);
    // The distribution includes both ends and requires lo <= hi; the callers make sure of that
    // order.
    return std::uniform_int_distribution<int32_t>(lo, hi)(g.engine);
}

// Copies at most size - 1 bytes (and at most 32) of a name and a NUL, never leaving half of a
// double-byte character at the end; the rest of the slot is zeroed.
void CopyName(const std::string& name, char* text, size_t size) {
    if (!text || size == 0)
        return;
    // One byte is kept back for the NUL, and the name's own length bounds the reads. With size 16
    // the limit is 15 bytes, with size 64 it is 32.
    const size_t limit = std::min<size_t>({size - 1, 32, name.size()});
    size_t n = 0;
    while (n < limit) {
        const auto c = static_cast<unsigned char>(name[n]);
        if (c == 0)
            break;
        // A byte in 0x81..0xfe is taken together with the one after it. With a limit of 15, 14
        // single bytes followed by a pair stop at 14, because the pair would end at 16.
        const size_t len = (c >= 0x81 && c <= 0xfe) ? 2 : 1;
        if (n + len > limit)
            break;
        n += len;
    }
    memcpy(text, name.data(), n);
    // n is at most size - 1, so this writes the terminating NUL as well as the padding.
    memset(text + n, 0, size - n);
}

}  // namespace

// ---- Seams ----

int32_t CTableRandom::Below(int32_t n) {
    return RandomBelow(n);
}
// The default source hands its work to the free functions below. A replacement set through
// SetRandomSource takes over the draws a table makes through Random().
int32_t CTableRandom::InRange(int32_t a, int32_t b) {
    return RandomInRange(a, b);
}
void CTableRandom::Dice(int32_t* d1, int32_t* d2, int32_t seed) {
    RollDice(d1, d2, seed);
}
void CTableRandom::Permutation(std::vector<int32_t>* out, int32_t n, int32_t seed) {
    RandomPermutation(out, n, seed);
}
void CTableRandom::HandId(char* text) {
    // Leaves a terminated string even if MakeRandomId writes nothing.
    text[0] = '\0';
    MakeRandomId(text);
}

std::shared_ptr<CTableRandom> DefaultTableRandom() {
    // One source is shared by the tables that set none of their own. It has no state here; the
    // generator behind it does its own locking.
    static const std::shared_ptr<CTableRandom> source = std::make_shared<CTableRandom>();
    return source;
}

TableTickSource DefaultTableTick() {
    return [] { return platform::GetTickCount(); };
}

std::string DefaultTableFolder() {
    std::string folder;
    GetModuleDir(&folder);
    return folder;
}

// ---- Table helpers ----

int32_t RandomBelow(int32_t n) {
    // Results run from 0 to n - 1. An n of 0 or less gives 0 without a draw, since the range 0..n
    // - 1 would be reversed.
    return n <= 0 ? 0 : Draw(0, n - 1);
}

int32_t RandomInRange(int32_t a, int32_t b) {
    // The bounds may come in either order and both can be drawn: (6, 1) gives 1..6. Equal bounds
    // need no draw.
    if (a == b)
        return b;
    if (a > b)
        std::swap(a, b);
    return Draw(a, b);
}

void RollDice(int32_t* d1, int32_t* d2, int32_t /*seed*/) {
    // Both dice are drawn even when an output is null, so the generator moves on by the same two
    // draws whatever the caller asks for. The seed takes no part.
    const int32_t a = Draw(1, 6);
    const int32_t b = Draw(1, 6);
    if (d1)
        *d1 = a;
    if (d2)
        *d2 = b;
}

void RandomPermutation(std::vector<int32_t>* array, int32_t n, int32_t /*seed*/) {
    if (!array || n <= 0)
        return;
    std::vector<int32_t> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    {
        // The lock is held across the whole shuffle, which draws from the engine many times, so it
        // takes the mutex itself instead of going through Draw.
        SharedGenerator& g = Generator();
        std::lock_guard<std::mutex> hold(g.mutex);
        std::shuffle(order.begin(), order.end(), g.engine);
    }
    // Appends 0..n - 1 in random order after what the array already holds; a caller wanting just
    // the permutation must pass an empty array.
    array->insert(array->end(), order.begin(), order.end());
}

int32_t ElapsedSeconds(uint32_t start, int32_t* seconds, int32_t* minutes, int32_t cap,
                       uint32_t now) {
    // A start tick of 0 means the clock was not started, which yields zero times and the return
    // value 0.
    if (start == 0) {
        *seconds = 0;
        *minutes = 0;
        return 0;
    }
    // The unsigned subtraction stays right when the tick counter wraps between start and now. A
    // time above the cap is reported as 0, not as the cap: with cap 60000, 60001 seconds give 0.
    int32_t s = static_cast<int32_t>((now - start) / 1000);
    if (s > cap)
        s = 0;
    *seconds = s;
    *minutes = s / 60;
    return 1;
}

// Finds the highest step the value reaches. With unit 10, a value of 350 reaches 30 * 10 = 300 but
// not 60 * 10 = 600, so it is level 2. The unit must be positive: with 0, every positive value
// would be level 19. The product is formed in 64 bits because the top step is 86640.
int32_t LevelOf(int32_t value, int32_t unit) {
    if (value <= 0)
        return 0;
    for (int32_t k = 19; k >= 0; --k) {
        if (static_cast<int64_t>(value) >= static_cast<int64_t>(unit) * LEVEL_STEPS[k])
            return k;
    }
    return 0;
}

void FindName(const LevelNameMap* map, int32_t key, char* text, size_t size) {
    LookupName(map, key, text, size);
}

// Returns 1 when the key has a name. Without a map or an entry the text is left untouched, so
// callers prepare the slot beforehand.
int32_t LookupName(const LevelNameMap* map, int32_t key, char* text, size_t size) {
    if (!map)
        return 0;
    auto it = map->find(key);
    if (it == map->end())
        return 0;
    CopyName(it->second, text, size);
    return 1;
}

// With several bits asked for, a value must carry all of them to count. An empty list gives 1 here
// and 0 in AnyHasBits.
int32_t AllHaveBits(const int32_t* values, int32_t n, int32_t bits) {
    for (int32_t i = 0; i < n; ++i) {
        if ((values[i] & bits) != bits)
            return 0;
    }
    return 1;
}

int32_t AnyHasBits(const int32_t* values, int32_t n, int32_t bits) {
    for (int32_t i = 0; i < n; ++i) {
        if ((values[i] & bits) == bits)
            return 1;
    }
    return 0;
}

int32_t AllHaveBit2(const int32_t* values, int32_t n) {
    return AllHaveBits(values, n, 0x2);
}
int32_t AllHaveBit4(const int32_t* values, int32_t n) {
    return AllHaveBits(values, n, 0x4);
}
int32_t AllHaveBit4000(const int32_t* values, int32_t n) {
    return AllHaveBits(values, n, 0x4000);
}

// The poorest value sets the multiplier, with 100 as the floor. For a lowest value of 750 and a =
// 20, m / 100 is 7, the power is 4, and the result is 4 * (20 / 10 + 1) = 12.
int32_t SilverMultiplier(const int32_t* values, int32_t a, int32_t n) {
    int32_t m = 100;
    if (n > 0)
        m = *std::min_element(values, values + n);
    if (m < 100)
        m = 100;
    // 2 to the power floor(log2(m / 100)): the highest power of two not above m / 100.
    int64_t power = 1;
    while (power * 2 <= m / 100)
        power *= 2;
    return Clamp32(power * (a / 10 + 1));
}

// Goes by the lowest value: with unit 10 and a lowest value of 350 the level is 2 and the
// multiplier 3.
int32_t LevelMultiplier(const int32_t* values, int32_t /*x*/, int32_t n, int32_t unit) {
    int32_t m = 0;
    if (n > 0)
        m = *std::min_element(values, values + n);
    return LEVEL_MULTIPLIERS[LevelOf(m, unit)];
}

void CopyRecords7(std::vector<Record7>* target, const std::vector<Record7>& source) {
    target->clear();
    target->insert(target->end(), source.begin(), source.end());
}

// Entries of -1 are empty places and may repeat.
int32_t HasNoDuplicates(const int32_t* values, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        if (values[i] == -1)
            continue;
        for (int32_t k = i + 1; k < n; ++k) {
            if (values[k] == values[i])
                return 0;
        }
    }
    return 1;
}

// Negative values are refused up front, so the -1 of an empty place is not reported as found.
int32_t ContainsValue(const int32_t* values, int32_t n, int32_t v) {
    if (v < 0)
        return 0;
    return std::find(values, values + std::max(n, 0), v) != values + std::max(n, 0) ? 1 : 0;
}

// Entries of -1 in the second list are skipped, so a list with nothing but empty places is
// contained in any other.
int32_t ContainsAll(const int32_t* values, int32_t n, const int32_t* others, int32_t m) {
    for (int32_t i = 0; i < m; ++i) {
        if (others[i] == -1)
            continue;
        if (std::find(values, values + std::max(n, 0), others[i]) == values + std::max(n, 0)) {
            return 0;
        }
    }
    return 1;
}

// Both directions are needed, as either list may hold a value the other lacks. The lengths, empty
// places included, must agree, but repeats are not compared: {1, 1, 2} and {1, 2, 2} count as the
// same set.
int32_t SameValueSet(const int32_t* a, int32_t n, const int32_t* b, int32_t m) {
    return (n == m && ContainsAll(a, n, b, m) && ContainsAll(b, m, a, n)) ? 1 : 0;
}

// ---- CGameTable ----

CGameTable::CGameTable(int32_t tableNumber, int32_t roomValue, int32_t levelUnit,
                       int32_t chairCount, uint32_t ruleWord, int32_t extraWord,
                       int32_t requestLimit)
    : random_(DefaultTableRandom()),
      tick_(DefaultTableTick()),
      folder_(DefaultTableFolder()),
      tableNumber_(tableNumber),
      roomValue_(roomValue),
      levelUnit_(levelUnit),
      chairCount_(chairCount),
      ruleWord_(ruleWord),
      extraWord_(extraWord),
      requestLimit_(requestLimit) {
    // The per-chair arrays have kMaxChairs entries and the chair arithmetic divides by the count,
    // so the count is forced into range before anything uses it.
    if (chairCount_ < 1 || chairCount_ > kMaxChairs) {
        LogPrintf("table %d: chair count %d out of 1..8, using %d", tableNumber, chairCount,
                  std::clamp(chairCount, 1, kMaxChairs));
        chairCount_ = std::clamp(chairCount, 1, kMaxChairs);
    }
    std::fill(std::begin(side_), std::end(side_), -1);
    // Reset reads the clock through Now(), so the tick source must be set by this point, which the
    // initializer list sees to.
    CGameTable::Reset(1);
}

CGameTable::~CGameTable() {
    CGameTable::Reset(1);
}

void CGameTable::SetRandomSource(std::shared_ptr<CTableRandom> random) {
    random_ = random ? std::move(random) : DefaultTableRandom();
}

void CGameTable::SetTickSource(TableTickSource tick) {
    tick_ = tick ? std::move(tick) : DefaultTableTick();
}

// A missing final slash is added so that file names can be appended directly; an empty folder
// stays empty.
void CGameTable::SetConfigFolder(std::string folder) {
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    folder_ = std::move(folder);
}

void CGameTable::NoOp() {}

// Called by both resets, so a result stored through SaveResult before EndHand is gone afterwards
// and ReplayResult then returns 0.
void CGameTable::FreeSavedResult() {
    savedResult_.clear();
    savedResult_.shrink_to_fit();
    savedMinusOne_ = -1;
    savedLast_ = 0;
}

// With full = 0 just the hand is cleared: seats, users, options, flags, sides, stake, hand number,
// banker and base amounts survive for the next hand. With full set they go too, and the table is
// as newly built. The whole arrays are cleared, not just the chairs in use.
void CGameTable::Reset(int32_t full) {
    const int32_t n = kMaxChairs;
    if (full) {
        // The pointers in seat_ and lookers_ are dropped before users_ destroys the records they
        // point to.
        std::fill(seat_, seat_ + n, nullptr);
        for (auto& lookers : lookers_)
            lookers.clear();
        users_.clear();
        std::fill(chairWordP_, chairWordP_ + n, 0);
        std::fill(options_, options_ + n, 0);
        std::fill(flags_, flags_ + n, 0);
        allBit2_ = silverMode_ = noQuit_ = arrivalCheck_ = 0;
        std::fill(std::begin(derivedSpare_), std::end(derivedSpare_), 0);
        stake_ = STAKE_PARAMS{};
        roundWord_ = handNumber_ = banker_ = 0;
        // -1 marks a chair without a side; CountSides and CountOtherSides skip it until InitSides
        // hands out sides.
        std::fill(side_, side_ + n, -1);
        lastHandEndUser_ = 0;
        std::fill(arrivalTick_, arrivalTick_ + n, 0u);
        baseScore_ = baseSilver_ = 0;
        fullResetTick_ = Now();
    }
    memset(handId_, 0, sizeof(handId_));
    std::fill(std::begin(dice_), std::end(dice_), 0);
    status_ = 0;
    StampStatus();
    // With no chair on turn, the next SetTurnChair for a real chair counts as a change and starts
    // the turn clock.
    turnChair_ = -1;
    turnStartTick_ = turnMeasureTick_ = handStartTick_ = 0;
    std::fill(turnTime_, turnTime_ + n, 0);
    std::fill(chairWordQ_, chairWordQ_ + n, 0);
    std::fill(chairWordR_, chairWordR_ + n, 0);
    std::fill(chairState_, chairState_ + n, 0);
    std::fill(chairWordA_, chairWordA_ + n, 0);
    std::fill(chairWordB_, chairWordB_ + n, 0);
    std::fill(requestCount_, requestCount_ + n, 0);
    endType_ = 0;
    FreeSavedResult();
}

void CGameTable::ResetAll() {
    Reset(1);
}

// Empties what is kept per chair but leaves users_ alone: the records of the player and lookers
// stay owned there, and removing them is up to the caller.
void CGameTable::ClearChair(int32_t chair) {
    if (!ValidIndex(chair))
        return;
    seat_[chair] = nullptr;
    lookers_[chair].clear();
    chairWordP_[chair] = options_[chair] = flags_[chair] = 0;
    side_[chair] = -1;
    arrivalTick_[chair] = 0;
    chairState_[chair] = turnTime_[chair] = 0;
    chairWordQ_[chair] = chairWordR_[chair] = chairWordA_[chair] = chairWordB_[chair] = 0;
    requestCount_[chair] = 0;
}

// The counterpart of Reset(0): it drops the stake, hand number, banker and base amounts, which
// Reset(0) keeps, but leaves seats, users, sides and the per-chair words as they are.
void CGameTable::ResetHandState() {
    allBit2_ = silverMode_ = noQuit_ = arrivalCheck_ = 0;
    std::fill(std::begin(derivedSpare_), std::end(derivedSpare_), 0);
    stake_ = STAKE_PARAMS{};
    roundWord_ = handNumber_ = banker_ = 0;
    baseScore_ = baseSilver_ = 0;
    lastHandEndUser_ = 0;
    status_ = 0;
    StampStatus();
    turnChair_ = -1;
    turnStartTick_ = turnMeasureTick_ = handStartTick_ = 0;
    endType_ = 0;
    FreeSavedResult();
    fullResetTick_ = Now();
}

namespace {
// A dropped record must not stay reachable from a seat or a looker map.
void DropReferences(CTableUser* record, CTableUser** seats, std::map<int32_t, CTableUser*>* lookers,
                    int32_t chairs) {
    if (!record)
        return;
    for (int32_t i = 0; i < chairs; ++i) {
        if (seats[i] == record)
            seats[i] = nullptr;
        for (auto it = lookers[i].begin(); it != lookers[i].end();) {
            // erase hands back the next valid iterator; advancing an erased one would be
            // undefined.
            it = (it->second == record) ? lookers[i].erase(it) : std::next(it);
        }
    }
}
}  // namespace

void CGameTable::RemoveUserAtChair(int32_t user, int32_t chair) {
    // The looker entry goes even if the user has no record. The record is then removed from the
    // whole table, not just from this chair.
    if (ValidIndex(chair))
        lookers_[chair].erase(user);
    auto it = users_.find(user);
    if (it == users_.end())
        return;
    DropReferences(it->second.get(), seat_, lookers_, kMaxChairs);
    users_.erase(it);
}

void CGameTable::RemoveUserEverywhere(int32_t user, int32_t del,
                                      std::unique_ptr<CTableUser>* kept) {
    for (auto& lookers : lookers_)
        lookers.erase(user);
    auto it = users_.find(user);
    if (it == users_.end())
        return;
    DropReferences(it->second.get(), seat_, lookers_, kMaxChairs);
    // Ownership is moved out before the map entry is erased. The record goes to the caller if del
    // is 0 and kept is given; otherwise it is destroyed on return.
    std::unique_ptr<CTableUser> record = std::move(it->second);
    users_.erase(it);
    if (!del && kept)
        *kept = std::move(record);
}

// Works for seated players: it returns the chair that was freed, or -1 with nothing changed when
// the user sits nowhere. The record is handed over or destroyed as in RemoveUserEverywhere.
int32_t CGameTable::RemovePlayer(int32_t user, int32_t del, std::unique_ptr<CTableUser>* kept) {
    int32_t chair = -1;
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (seat_[i] && seat_[i]->nUserId == user) {
            chair = i;
            break;
        }
    }
    if (chair < 0)
        return -1;
    seat_[chair] = nullptr;
    auto it = users_.find(user);
    if (it != users_.end()) {
        DropReferences(it->second.get(), seat_, lookers_, kMaxChairs);
        std::unique_ptr<CTableUser> record = std::move(it->second);
        users_.erase(it);
        if (!del && kept)
            *kept = std::move(record);
    }
    // Comes last and also forgets the chair's options, side, counters and lookers, so the next
    // player there starts with none of them.
    ClearChair(chair);
    return chair;
}

// A user is either player or looker by bLookOn in the record; being a player here does not mean
// having a seat.
int32_t CGameTable::IsPlayer(int32_t user) {
    auto it = users_.find(user);
    return (it != users_.end() && it->second->bLookOn == 0) ? 1 : 0;
}

int32_t CGameTable::IsLooker(int32_t user) {
    auto it = users_.find(user);
    return (it != users_.end() && it->second->bLookOn != 0) ? 1 : 0;
}

int32_t CGameTable::IsValidChair(int32_t chair) {
    return ValidIndex(chair) ? 1 : 0;
}

CTableUser* CGameTable::FindPlayer(int32_t user) {
    auto it = users_.find(user);
    return (it != users_.end() && it->second->bLookOn == 0) ? it->second.get() : nullptr;
}

CTableUser* CGameTable::FindLooker(int32_t user) {
    auto it = users_.find(user);
    return (it != users_.end() && it->second->bLookOn != 0) ? it->second.get() : nullptr;
}

int32_t CGameTable::PrepareHand() {
    banker_ = RandomChair();
    return 1;
}

int32_t CGameTable::CanStart() {
    return 1;
}

// Two pairs are rolled, told apart by seeds 0 and 1. The default source ignores the seed, but a
// replacement can use it.
void CGameTable::RollHandDice() {
    Random().Dice(&dice_[0], &dice_[1], 0);
    Random().Dice(&dice_[2], &dice_[3], 1);
}

// Returns 1 when the hand has started, else a kStart code. *chair names the chair that caused the
// refusal, or is -1 when no single chair did, as with kStartTooManyHands. A null chair pointer is
// allowed.
int32_t CGameTable::CheckStart(int32_t* chair, const STAKE_PARAMS& p) {
    int32_t scratch = -1;
    if (!chair)
        chair = &scratch;
    // Has to come first, because the later loops read seat_[i] without testing it.
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (!seat_[i]) {
            *chair = i;
            return kStartEmptyChair;
        }
    }
    *chair = -1;
    ++handNumber_;
    handStartTick_ = Now();
    baseScore_ = ComputeBaseScore(p.nBaseScoreRequest);
    allBit2_ = AllHaveBit2(options_, chairCount_);
    silverMode_ = AllHaveBit4(options_, chairCount_);
    noQuit_ = AllHaveBit4000(options_, chairCount_);
    // Must be stored before ComputeBaseSilver, which reads the settle mode and the cap from
    // stake_; allBit2_ has to be set by then too, as it decides the room factor.
    stake_ = p;
    // The silver minimum is tested only when every chair has option 0x4 and rule bit 0x400000 is
    // off.
    if (silverMode_ && !(ruleWord_ & 0x400000)) {
        baseSilver_ = ComputeBaseSilver(p.nBaseSilverRequest);
        for (int32_t i = 0; i < chairCount_; ++i) {
            if (seat_[i]->nSilver < p.nMinSilver) {
                *chair = i;
                return kStartSilverLow;
            }
        }
    }
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (seat_[i]->nScore < p.nMinScore) {
            *chair = i;
            return kStartScoreLow;
        }
    }
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (seat_[i]->nScore > p.nMaxScore) {
            *chair = i;
            return kStartScoreHigh;
        }
    }
    // The counts are raised for the whole table before the first one is tested, so they stay in
    // step whichever chair is refused. With nMostStarts = 3, the fourth start is refused, as 4 >
    // 3.
    for (int32_t i = 0; i < chairCount_; ++i)
        ++seat_[i]->nStartCount;
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (seat_[i]->nStartCount > p.nMostStarts) {
            *chair = i;
            return kStartTooManyStarts;
        }
    }
    if (handNumber_ > p.nMostHands)
        return kStartTooManyHands;
    RollHandDice();
    // Settles the banker, so it has to run before TurnToBanker gives that chair the turn.
    PrepareHand();
    CanStart();
    MarkHandRunning();
    TurnToBanker();
    InitSides();
    int32_t hand = 0;
    GetRound(&hand);
    Random().HandId(handId_);
    // Guarantees a terminated id even if a replacement random source fills the whole buffer.
    handId_[sizeof(handId_) - 1] = '\0';
    return 1;
}

// Everything that reads the finished hand comes before Reset(0), which clears the end type, the
// turn and the status. The new banker survives that reset, and so do the stake and the hand
// number.
int32_t CGameTable::EndHand(uint8_t* result, int32_t x) {
    banker_ = ChooseNextBanker(result, x);
    HandEndHook(result, x);
    GetRoundWord(result, x);
    lastHandEndUser_ = GetRecordUser(result, x);
    Reset(0);
    return 1;
}

// Hands the chair back even when it is out of range and nothing was marked.
int32_t CGameTable::MarkChair(int32_t chair) {
    if (ValidIndex(chair))
        chairState_[chair] |= 0x2;
    return chair;
}

int32_t CGameTable::GetStartRecordSize() {
    return kBaseStartSize;
}
int32_t CGameTable::GetTableStateSize() {
    return 0;
}
// Zeroes the record so that it carries no leftover bytes. The size test matters because a negative
// size would become a huge one in the cast.
void CGameTable::FillTableState(uint8_t* record, int32_t size, int32_t, int32_t) {
    if (record && size > 0)
        memset(record, 0, static_cast<size_t>(size));
}
int32_t CGameTable::GetHandStartSize() {
    return 0;
}
void CGameTable::FillHandStart(uint8_t* record, int32_t size, int32_t, int32_t) {
    if (record && size > 0)
        memset(record, 0, static_cast<size_t>(size));
}
int32_t CGameTable::GetHandResultSize() {
    return kBaseResultSize;
}
int32_t CGameTable::GetResultFlagsA(const uint8_t*, int32_t) {
    return 0;
}
int32_t CGameTable::GetResultFlagsB(const uint8_t*, int32_t) {
    return 0;
}

int32_t CGameTable::IsIdle() {
    return (status_ & 0x1) ? 0 : 1;
}

// Counts distinct side values: sides {0, 1, 0, 1} give 2, and chairs with -1 are left out.
int32_t CGameTable::CountSides() {
    int32_t seen[kMaxChairs];
    int32_t count = 0;
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (side_[i] == -1)
            continue;
        if (std::find(seen, seen + count, side_[i]) == seen + count)
            seen[count++] = side_[i];
    }
    return count;
}

int32_t CGameTable::CountSideMembers(int32_t side) {
    return static_cast<int32_t>(std::count(side_, side_ + chairCount_, side));
}

// Counts chairs, not sides: with sides {0, 1, 2, 1} and side 0 the result is 3.
int32_t CGameTable::CountOtherSides(int32_t side) {
    int32_t count = 0;
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (side_[i] != side && side_[i] != -1)
            ++count;
    }
    return count;
}

// Walks in playing order. The last step comes back to the starting chair, so a chair that is alone
// on its side finds itself; -1 means that no chair has the side.
int32_t CGameTable::NextChairOfSide(int32_t chair, int32_t side) {
    if (!ValidIndex(chair))
        return -1;
    int32_t c = chair;
    for (int32_t step = 0; step < chairCount_; ++step) {
        c = NextChair(c);
        if (side_[c] == side)
            return c;
    }
    return -1;
}

int32_t CGameTable::NextChairNotOfSide(int32_t chair, int32_t side) {
    if (!ValidIndex(chair))
        return -1;
    int32_t c = chair;
    for (int32_t step = 0; step < chairCount_; ++step) {
        c = NextChair(c);
        if (side_[c] != side)
            return c;
    }
    return -1;
}

int32_t CGameTable::InitSides() {
    for (int32_t i = 0; i < chairCount_; ++i)
        side_[i] = i;
    return chairCount_;
}

int32_t CGameTable::HandEndHook(uint8_t*, int32_t) {
    return 0;
}
int32_t CGameTable::IsSameChair(int32_t a, int32_t b) {
    return a == b ? 1 : 0;
}

// The first hand puts the round word at 1; later hands leave it as it is. CheckStart calls this
// for that effect after raising the hand number.
int32_t CGameTable::GetRound(int32_t* handNumber) {
    if (handNumber_ == 1)
        roundWord_ = 1;
    if (handNumber)
        *handNumber = handNumber_;
    return roundWord_;
}

int32_t CGameTable::GetRoundWord(const uint8_t*, int32_t) {
    return roundWord_;
}
int32_t CGameTable::GetTurnChair() {
    return turnChair_;
}

// Closes the turn of the previous chair by adding its time to turnTime_, then starts the new one.
// Naming the chair that already has the turn does nothing, so its clock keeps running.
void CGameTable::SetTurnChair(int32_t chair) {
    if (chair == turnChair_)
        return;
    if (ValidIndex(turnChair_) && turnMeasureTick_ != 0) {
        turnTime_[turnChair_] =
            Clamp32(static_cast<int64_t>(turnTime_[turnChair_]) + Since(turnMeasureTick_));
    }
    turnChair_ = chair;
    turnStartTick_ = turnMeasureTick_ = Now();
}

// Restarts the timeout clock alone. turnMeasureTick_ stays, so the time added to the chair's total
// still covers the whole turn.
void CGameTable::StampTurn() {
    turnStartTick_ = Now();
}

// Play runs towards lower chair numbers: with four chairs, 0 is followed by 3. Adding n before the
// second remainder is needed because -1 % 4 is -1 in C++.
int32_t CGameTable::NextChair(int32_t c) {
    const int32_t n = chairCount_;
    return ((c - 1) % n + n) % n;
}

int32_t CGameTable::PrevChair(int32_t c) {
    const int32_t n = chairCount_;
    return ((c + 1) % n + n) % n;
}

int32_t CGameTable::TurnToBanker() {
    SetTurnChair(banker_);
    return turnChair_;
}

int32_t CGameTable::RandomChair() {
    return Random().Below(chairCount_);
}
int32_t CGameTable::ChooseNextBanker(uint8_t*, int32_t) {
    return Random().Below(chairCount_);
}
int32_t CGameTable::GetFirstWord(const int32_t* p, int32_t) {
    return p ? p[0] : 0;
}
int32_t CGameTable::GetRecordUser(const uint8_t* record, int32_t) {
    return record ? Get32(record) : 0;
}

void CGameTable::SetStatusBits(int32_t bits) {
    status_ |= bits;
    StampStatus();
}

void CGameTable::ClearStatusBits(int32_t bits) {
    status_ &= ~bits;
    StampStatus();
}

void CGameTable::SetStatus(int32_t word) {
    status_ = word;
    StampStatus();
}

void CGameTable::MarkHandRunning() {
    SetStatusBits(0x1);
}
// No bit changes; the call just renews the status stamp.
void CGameTable::TouchStatus() {
    SetStatusBits(0);
}
void CGameTable::SetStatus1000() {
    SetStatusBits(0x1000);
}
void CGameTable::ClearStatus1000() {
    ClearStatusBits(0x1000);
}
int32_t CGameTable::GetSettleUnits(uint8_t*, int32_t, int32_t, int32_t*) {
    return 0;
}

int32_t CGameTable::BankerStays(const uint8_t*, int32_t, int32_t chair) {
    if (!ValidIndex(chair) || !ValidIndex(banker_))
        return 0;
    if (endType_ & 0x1)
        return side_[chair] == side_[banker_] ? 1 : 0;
    if (endType_ & 0xc)
        return side_[chair] != side_[banker_] ? 1 : 0;
    return 0;
}

int32_t CGameTable::AllowsA() {
    return 1;
}
int32_t CGameTable::AllowsB() {
    return 1;
}

// Once the limit is reached the request is refused and the count stays put. Both forms of Reset,
// and ClearChair, start the count again.
int32_t CGameTable::CountChairRequest(int32_t chair) {
    if (!ValidIndex(chair) || requestCount_[chair] >= requestLimit_)
        return 0;
    ++requestCount_[chair];
    return 1;
}

// Both values lie in the mask 0xc that BankerStays tests. The 2 of a drawn hand lies in neither of
// its masks, so BankerStays then returns 0.
void CGameTable::SetEndWin(int32_t, int32_t flag) {
    endType_ = flag ? 8 : 4;
}
void CGameTable::SetEndDrawn(int32_t) {
    endType_ = 2;
}

void CGameTable::SeatedValues(int32_t CTableUser::*field, int32_t* out) const {
    // An empty chair counts as 0, which pulls the lowest value, and with it the multipliers, down
    // to the bottom.
    for (int32_t i = 0; i < chairCount_; ++i)
        out[i] = seat_[i] ? seat_[i]->*field : 0;
}

// A positive request is taken as it is; otherwise the lowest score at the table decides through
// its level.
int32_t CGameTable::ComputeBaseScore(int32_t a) {
    if (a > 0)
        return a;
    int32_t scores[kMaxChairs];
    SeatedValues(&CTableUser::nScore, scores);
    return LevelMultiplier(scores, 0);
}

// Multiplies the requested base by a factor from the poorest chair. With a = 10, room value 20 and
// a lowest silver of 750, the factor is 12 and the base 120; a cap of 100 brings it to 100 in
// settle modes 0 and 1. A cap of 0 or less means no cap.
int32_t CGameTable::ComputeBaseSilver(int32_t a) {
    int32_t silver[kMaxChairs];
    SeatedValues(&CTableUser::nSilver, silver);
    const int32_t m = SilverMultiplier(silver, allBit2_ ? 0 : roomValue_);
    int64_t value = static_cast<int64_t>(a) * m;
    if ((stake_.nSettleMode == 0 || stake_.nSettleMode == 1) && stake_.nBaseSilverCap > 0) {
        value = std::min<int64_t>(value, stake_.nBaseSilverCap);
    }
    return Clamp32(value);
}

int32_t CGameTable::LevelOf(int32_t value, int32_t unit) {
    return ::LevelOf(value, unit);
}

void CGameTable::ComputeLevels(const int32_t* before, const int32_t* deltas, int32_t* out) {
    for (int32_t i = 0; i < chairCount_; ++i) {
        out[i] = ::LevelOf(Clamp32(static_cast<int64_t>(before[i]) + deltas[i]), levelUnit_);
    }
}

int32_t CGameTable::LevelMultiplier(const int32_t* values, int32_t a) {
    return ::LevelMultiplier(values, a, chairCount_, levelUnit_);
}

int32_t CGameTable::SilverMultiplier(const int32_t* values, int32_t a) {
    return ::SilverMultiplier(values, a, chairCount_);
}

// If any chair has flag 0x1, no names are written and a nonzero value is returned. The levels must
// already be in the record, since the names are looked up from them.
int32_t CGameTable::FillNames(uint8_t* result, int32_t, const LevelNameMap* names) {
    const int32_t flagged = AnyChairFlag1();
    if (flagged || !result)
        return flagged;
    for (int32_t i = 0; i < chairCount_; ++i) {
        const int32_t level = Get32(result + kResLevel + 4 * i);
        char* slot = reinterpret_cast<char*>(result + kResLevelName + kLevelNameSize * i);
        LookupName(names, level, slot, kLevelNameSize);
    }
    return flagged;
}

void CGameTable::SetNextBaseSilver(uint8_t* result, int32_t, int32_t) {
    if (result)
        Put32(result + kResNextBaseSilver, ComputeBaseSilver(stake_.nBaseSilverRequest));
}

int32_t CGameTable::SumChairs(const int32_t* values) {
    int64_t sum = 0;
    for (int32_t i = 0; i < chairCount_; ++i)
        sum += values[i];
    return Clamp32(sum);
}

// Limits what each loser pays and takes the shortfall from the winners in proportion to their
// wins. With holdings {1000, 120, 500}, rule bit 0x4000000 and deltas {300, -200, -100}, chair 1
// pays 120, the missing 80 comes off chair 0, and the result is {220, -120, -100}. Without that
// bit every loser is capped at the smallest holding.
int32_t CGameTable::CapLosses(const int32_t* holdings, int32_t* deltas) {
    const int32_t n = chairCount_;
    int64_t wins[kMaxChairs] = {};
    int64_t total = 0;  // W: the positive deltas as they came in
    for (int32_t j = 0; j < n; ++j) {
        if (deltas[j] > 0) {
            // The original wins are kept apart because deltas changes below; sharing by the
            // changed values would make the result depend on chair order.
            wins[j] = deltas[j];
            total += deltas[j];
        }
    }
    const int32_t smallest = *std::min_element(holdings, holdings + n);
    for (int32_t i = 0; i < n; ++i) {
        if (deltas[i] >= 0)
            continue;
        const int64_t cap = std::max<int64_t>(0, (ruleWord_ & 0x4000000) ? holdings[i] : smallest);
        // Positive when the loss is larger than the cap: a delta of -200 with cap 120 gives 80.
        const int64_t excess = -(static_cast<int64_t>(deltas[i]) + cap);
        if (excess <= 0)
            continue;
        deltas[i] = Clamp32(-cap);
        if (total <= 0)
            continue;
        for (int32_t j = 0; j < n; ++j) {
            if (wins[j] <= 0)
                continue;
            // ceil(excess / W * w(j)), exactly, in integers.
            const int64_t take = (excess * wins[j] + total - 1) / total;
            // Rounding up can take slightly more than the excess: 50 shared over wins of 200 and
            // 100 takes 34 + 17 = 51. The sum then leans below zero, which CheckSettlement
            // accepts, instead of above it.
            deltas[j] = Clamp32(std::max<int64_t>(0, deltas[j] - take));
        }
    }
    return SumChairs(deltas);
}

// Takes the table's fee out of the deltas, adds it to fees and returns the total taken. Settle
// modes other than 1 and 6 charge nothing here. The fees array is added to, not overwritten, so
// the caller must have initialised it.
int32_t CGameTable::Settle(int32_t* deltas, int32_t* fees) {
    const int32_t n = chairCount_;
    int64_t taken = 0;
    if (stake_.nSettleMode == 6) {
        for (int32_t i = 0; i < n; ++i) {
            const int64_t w = deltas[i];
            // Mode 6 charges winners of more than 100. With nFeeUnit = 1, a win of 45000 gives 450
            // * 1, times 45000 / 20000 + 1 = 3, so 1350; that is below the cap of 5 * 450 = 2250,
            // and 43650 is left.
            if (w <= 100)
                continue;
            int64_t fee = static_cast<int64_t>(stake_.nFeeUnit) * (w / 100);
            if (w > 100000) {
                fee *= 5;
            } else if (w > 10000) {
                fee *= w / 20000 + 1;  // the rounded-up factor w / 20000, whole products too
            }
            fee = std::min<int64_t>(fee, static_cast<int64_t>(GetFeeCapPer100()) * (w / 100));
            deltas[i] = Clamp32(w - fee);
            fees[i] = Clamp32(fees[i] + fee);
            taken += fee;
        }
    } else if (stake_.nSettleMode == 1) {
        int64_t unpaid = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (!seat_[i])
                continue;
            // Mode 1 charges a fixed fee up to what the chair has after the hand. With fee 50, a
            // delta of -80 and 100 silver, the chair can pay 20 and the other 30 goes into unpaid.
            const int64_t can = static_cast<int64_t>(deltas[i]) + seat_[i]->nSilver;
            const int64_t pay = std::clamp<int64_t>(can, 0, stake_.nFixedFee);
            if (stake_.nFixedFee - can > 0)
                unpaid += stake_.nFixedFee - can;
            deltas[i] = Clamp32(deltas[i] - pay);
            fees[i] = Clamp32(fees[i] + pay);
            taken += pay;
        }
        // The unpaid part is charged to the winners in chair order, each down to a delta of 0 at
        // most, until it is covered. It isn't shared out in proportion as in CapLosses.
        for (int32_t i = 0; i < n && unpaid > 0; ++i) {
            if (deltas[i] <= 0)
                continue;
            const int64_t give = std::min<int64_t>(unpaid, deltas[i]);
            deltas[i] = Clamp32(deltas[i] - give);
            fees[i] = Clamp32(fees[i] + give);
            unpaid -= give;
            taken += give;
        }
    }
    return Clamp32(taken);
}

int32_t CGameTable::GetFeeCapPer100() {
    return 5;
}

int32_t CGameTable::CheckSettlement(int32_t* deltas, int32_t* fees, int32_t total) {
    // A settlement must not create value. With deltas adding up to -30, a total of 30 passes and
    // 31 clears both arrays and returns 0.
    if (static_cast<int64_t>(total) + SumChairs(deltas) > 0) {
        std::fill(deltas, deltas + chairCount_, 0);
        std::fill(fees, fees + chairCount_, 0);
        return 0;
    }
    return 1;
}

// Sets users from the record's before value plus delta, not from their present amounts, so
// applying the same record twice gives the same result.
void CGameTable::ApplyResult(const uint8_t* result, int32_t) {
    if (!result)
        return;
    for (int32_t i = 0; i < chairCount_; ++i) {
        CTableUser* user = seat_[i];
        if (!user)
            continue;
        user->nScore = Clamp32(static_cast<int64_t>(Get32(result + kResScoreBefore + 4 * i)) +
                               Get32(result + kResScoreDelta + 4 * i));
        user->nLevel = Get32(result + kResLevel + 4 * i);
        // Silver changes only in hands played for silver and stops at 0; the score may go
        // negative.
        if (silverMode_ && baseSilver_ != 0) {
            const int64_t silver = static_cast<int64_t>(Get32(result + kResSilverBefore + 4 * i)) +
                                   Get32(result + kResSilverDelta + 4 * i);
            user->nSilver = Clamp32(std::max<int64_t>(0, silver));
        }
    }
}

// Used in place of ApplyResult when a hand is not settled: zero deltas make it look even, and the
// level is put back to the one the user has.
void CGameTable::KeepPlayers(uint8_t* result, int32_t) {
    if (!result)
        return;
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (!seat_[i])
            continue;
        Put32(result + kResScoreDelta + 4 * i, 0);
        Put32(result + kResSilverDelta + 4 * i, 0);
        Put32(result + kResLevel + 4 * i, seat_[i]->nLevel);
    }
}

// Fills the fields of each seated player's record except entries 1 and 4, which BuildHandSummary
// writes. The record of an empty chair is skipped and keeps what the caller had there.
void CGameTable::BuildPlayerResults(const uint8_t* result, int32_t, int32_t* out) {
    if (!result || !out)
        return;
    int32_t seconds = 0;
    int32_t minutes = 0;
    GetPlayTime(&seconds, &minutes);
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (!seat_[i])
            continue;
        int32_t* r = out + kPlayerRecordInts * i;
        const int32_t delta = Get32(result + kResScoreDelta + 4 * i);
        r[0] = seat_[i]->nUserId;
        r[2] = roomValue_;
        r[3] = i;
        r[5] = baseScore_;
        r[6] = baseSilver_;
        r[7] = Get32(result + kResScoreBefore + 4 * i);
        r[8] = Get32(result + kResSilverBefore + 4 * i);
        r[9] = minutes;
        r[10] = seconds;
        r[11] = 1;
        r[12] = 0;
        r[13] = delta > 0 ? 1 : 0;
        r[14] = delta < 0 ? 1 : 0;
        r[15] = delta == 0 ? 1 : 0;
        r[16] = delta;
        r[17] = Get32(result + kResSilverDelta + 4 * i);
        r[18] = Get32(result + kResLevel + 4 * i);
        // The level name is copied as 16 raw bytes into four ints.
        GetInts(result, kResLevelName + kLevelNameSize * i, r + 19, 4);
        r[23] = Get32(result + kResFee + 4 * i);
    }
}

int32_t CGameTable::GetPlayTime(int32_t* seconds, int32_t* minutes) {
    // A stake without a time cap gets 60000 seconds, and the value is kept in stake_ for later
    // calls.
    if (stake_.nPlayTimeCap <= 0)
        stake_.nPlayTimeCap = 60000;
    int32_t s = 0;
    int32_t m = 0;
    ElapsedSeconds(handStartTick_, &s, &m, stake_.nPlayTimeCap, Now());
    if (seconds)
        *seconds = s;
    if (minutes)
        *minutes = m;
    return (handStartTick_ != 0 && handNumber_ <= 10) ? 1 : 0;
}

int32_t CGameTable::ComputeDeltas(uint8_t*, int32_t, int32_t*, int32_t*) {
    return 0;
}

void CGameTable::AddFixedAmounts(const int32_t* fixedScore, const int32_t* fixedSilver,
                                 int32_t* scoreDeltas, int32_t* silverDeltas) {
    for (int32_t i = 0; i < chairCount_; ++i) {
        scoreDeltas[i] = Clamp32(static_cast<int64_t>(scoreDeltas[i]) + fixedScore[i]);
        if (silverMode_ && baseSilver_ != 0) {
            silverDeltas[i] = Clamp32(static_cast<int64_t>(silverDeltas[i]) + fixedSilver[i]);
        }
    }
}

int32_t CGameTable::IsHandRunning(int32_t, int32_t) {
    return (status_ & 0x1) ? 1 : 0;
}

int32_t CGameTable::IsRecentArrival(int32_t chair, int32_t seconds) {
    // Arrivals matter only before the first hand, while no hand runs and the check is switched on.
    if ((status_ & 0x1) || handNumber_ > 0 || !arrivalCheck_ || !ValidIndex(chair))
        return 0;
    return (arrivalTick_[chair] != 0 &&
            Since(arrivalTick_[chair]) < static_cast<uint64_t>(std::max(seconds, 0)) * 1000)
               ? 1
               : 0;
}

// Returns the chair on turn when another chair asks after the time has run out; otherwise the
// asking chair comes back unchanged.
int32_t CGameTable::CheckTurnTimeout(int32_t chair, int32_t seconds) {
    if (chair != turnChair_ &&
        Since(turnStartTick_) > static_cast<uint64_t>(std::max(seconds, 0)) * 1000) {
        return turnChair_;
    }
    return chair;
}

int32_t CGameTable::CompareChairs(int32_t a, int32_t b, int32_t c) {
    if (a == b)
        return -c;
    return Side(a) != Side(b) ? 1 : 0;
}

// Goes through 64 bits because negating INT32_MIN would overflow; it gives INT32_MAX.
int32_t CGameTable::Negate(int32_t a) {
    return Clamp32(-static_cast<int64_t>(a));
}

// Limits losses, not gains. With base silver 100, -5 units and 300 silver, -500 becomes -300, and
// a loss cap of 200 makes it -200. At 5 percent the fee is then -200 * 5 / -100 = 10; its sign is
// opposite to the amount's.
int32_t CGameTable::LossLimit(int32_t chair, int32_t units, int32_t* fee) {
    if (!ValidIndex(chair) || !seat_[chair]) {
        if (fee)
            *fee = 0;
        return 0;
    }
    int64_t a = static_cast<int64_t>(units) * baseSilver_;
    if (a < 0) {
        a = std::max<int64_t>(a, -static_cast<int64_t>(seat_[chair]->nSilver));
        if (stake_.nLossCap > 0)
            a = std::max<int64_t>(a, -static_cast<int64_t>(stake_.nLossCap));
    }
    if (fee)
        *fee = Clamp32(a * stake_.nFeePercent / -100);
    return Clamp32(a);
}

int32_t CGameTable::SplitAmount(int32_t b, int32_t chair, int32_t amount) {
    if (b == chair || !ValidIndex(chair))
        return 0;
    const int32_t side = side_[chair];
    const int32_t n = CountOtherSides(side);
    if (n == 0)
        return 0;  // nobody to divide among
    int32_t share = amount / n;
    // One chair takes the remainder so that the shares add up to the amount. With four chairs on
    // four sides, 100 for chair 0 splits into 33, 33 and 34, the 34 going to chair 3, the next in
    // playing order.
    if (b == NextChairNotOfSide(chair, side))
        share += amount % n;
    return share;
}

// Writes nothing and returns 0 unless every chair is taken and has state bit 0x1. The output is
// the chair count followed by one record per chair; the first four ints of each record are left as
// they were.
int32_t CGameTable::BuildSeatRecords(int32_t* out, const LevelNameMap* names) {
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (!(chairState_[i] & 0x1) || !seat_[i])
            return 0;
    }
    if (!out)
        return 0;
    out[0] = chairCount_;
    for (int32_t i = 0; i < chairCount_; ++i) {
        int32_t* r = out + 1 + kSeatRecordInts * i;
        r[4] = seat_[i]->nUserId;
        r[5] = i;
        r[6] = seat_[i]->nScore;
        r[7] = seat_[i]->nSilver;
        r[8] = seat_[i]->nLevel;
        // Starts zeroed, as FindName writes nothing for a level without a name.
        char name[16] = {};
        FindName(names, seat_[i]->nLevel, name, sizeof(name));
        memcpy(r + 9, name, sizeof(name));
    }
    return 1;
}

int32_t CGameTable::IsStakeFree() {
    return ((ruleWord_ & 0x1000000) || AnyHasBits(options_, chairCount_, 0x100000)) ? 1 : 0;
}

int32_t CGameTable::IsNotAllSilver() {
    return AllHaveBit4(options_, chairCount_) ? 0 : 1;
}

int32_t CGameTable::IsBigWin(const uint8_t* result, int32_t) {
    // Judged by silver, not score; a threshold of 0 switches the test off.
    if (!(ruleWord_ & 0x2000000) || stake_.nBigWin == 0 || !result)
        return 0;
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (Get32(result + kResSilverDelta + 4 * i) >= stake_.nBigWin)
            return 1;
    }
    return 0;
}

int32_t CGameTable::AnyChairOption400() {
    return AnyHasBits(options_, chairCount_, 0x400);
}
int32_t CGameTable::AnyChairOption80000() {
    return AnyHasBits(options_, chairCount_, 0x80000);
}
int32_t CGameTable::AnyChairOption200() {
    return AnyHasBits(options_, chairCount_, 0x200);
}
int32_t CGameTable::AnyChairFlag1() {
    return AnyHasBits(flags_, chairCount_, 0x1);
}
int32_t CGameTable::HasUsers() {
    return users_.empty() ? 0 : 1;
}
int32_t CGameTable::AnyChairFlag1Bool() {
    return AnyChairFlag1() ? 1 : 0;
}
int32_t CGameTable::IsBeforeFirstHand() {
    return handNumber_ == 0 ? 1 : 0;
}
int32_t CGameTable::AllowsC() {
    return 1;
}

// The order matters: the record must be filled before it is applied, KeepPlayers must restore the
// levels before the names are looked up, and the next base silver is computed from the silver
// ApplyResult has just stored.
int32_t CGameTable::FinishHand(uint8_t* result, int32_t a, int32_t b, int32_t noSettle,
                               const LevelNameMap* names) {
    FillResultRecord(result, a, b);
    if (noSettle) {
        KeepPlayers(result, a);
    } else {
        ApplyResult(result, a);
    }
    FillNames(result, a, names);
    SetNextBaseSilver(result, a, b);
    return 1;
}

int32_t CGameTable::BuildHandSummary(const uint8_t* result, int32_t, int32_t x, int32_t value,
                                     int32_t* summary, int32_t* records) {
    if (!summary || !records)
        return 0;
    std::fill(summary, summary + kSummaryInts, 0);
    summary[0] = chairCount_;
    summary[1] = tableNumber_;
    summary[2] = value;
    summary[3] = static_cast<int32_t>(fullResetTick_);
    summary[4] = (IsNotAllSilver() ? 0x1 : 0) | (IsBigWin(result, x) ? 0x2 : 0);
    for (int32_t i = 0; i < chairCount_; ++i) {
        // Entries 1 and 4 are set for every chair, seated or not; BuildPlayerResults fills the
        // others for seated players.
        records[kPlayerRecordInts * i + 1] = tableNumber_;
        records[kPlayerRecordInts * i + 4] = value;
    }
    BuildPlayerResults(result, x, records);
    return 1;
}

void CGameTable::AddChairPoints(const int32_t* records) {
    if (!records)
        return;
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (!seat_[i])
            continue;
        // Entry 9 is the minutes played, as written by BuildPlayerResults.
        seat_[i]->nPlayMinutes = Clamp32(static_cast<int64_t>(seat_[i]->nPlayMinutes) +
                                         records[kPlayerRecordInts * i + 9]);
    }
}

// Puts the figures of a summary block, laid out as BuildHandSummary's summary followed by its
// records, into the saved result and applies them. Returns 0 if no full-sized result is saved; a
// block for a different chair count returns 1 and changes nothing.
int32_t CGameTable::ReplayResult(const int32_t* block, const LevelNameMap* names) {
    if (savedResult_.size() < static_cast<size_t>(kBaseResultSize) || !block)
        return 0;
    if (block[0] != chairCount_)
        return 1;
    uint8_t* saved = savedResult_.data();
    for (int32_t i = 0; i < chairCount_; ++i) {
        const int32_t* r = block + kSummaryInts + kPlayerRecordInts * i;
        Put32(saved + kResScoreBefore + 4 * i, r[7]);
        Put32(saved + kResSilverBefore + 4 * i, r[8]);
        Put32(saved + kResScoreDelta + 4 * i, r[16]);
        Put32(saved + kResSilverDelta + 4 * i, r[17]);
        Put32(saved + kResLevel + 4 * i, r[18]);
        Put32(saved + kResFee + 4 * i, r[23]);
    }
    ApplyResult(saved, 0);
    Put32(saved + kResResultFlags,
          Get32(saved + kResResultFlags) | GetResultFlagsA(saved, 0) | GetResultFlagsB(saved, 0));
    SetNextBaseSilver(saved, 0, 0);
    int32_t before[kMaxChairs];
    int32_t deltas[kMaxChairs];
    int32_t levels[kMaxChairs];
    GetInts(saved, kResScoreBefore, before, kMaxChairs);
    GetInts(saved, kResScoreDelta, deltas, kMaxChairs);
    // The levels in the record are worked out again from score before plus delta, replacing the
    // block's values, and must be in place before FillNames looks up their names.
    ComputeLevels(before, deltas, levels);
    PutInts(saved, kResLevel, levels, static_cast<size_t>(chairCount_));
    FillNames(saved, 0, names);
    return 1;
}

int32_t CGameTable::GetUserWordB(int32_t user) {
    auto it = users_.find(user);
    return it == users_.end() ? 0 : it->second->nWordB;
}

int32_t CGameTable::WithinSecondsOfStart(int32_t seconds) {
    return (seconds != 0 &&
            Since(handStartTick_) < static_cast<uint64_t>(std::max(seconds, 0)) * 1000)
               ? 1
               : 0;
}

// ---- Owner access ----

int32_t CGameTable::AddUser(std::unique_ptr<CTableUser> user) {
    // An id can be on the table once. The record is passed by value, so a refused one is destroyed
    // here and the caller doesn't get it back.
    if (!user || users_.count(user->nUserId))
        return 0;
    const int32_t id = user->nUserId;
    users_[id] = std::move(user);
    return 1;
}

int32_t CGameTable::SeatUser(int32_t chair, int32_t user) {
    if (!ValidIndex(chair) || seat_[chair])
        return 0;
    CTableUser* record = FindPlayer(user);
    if (!record)
        return 0;
    // Keeps a record to one seat; RemovePlayer relies on this when it stops at the first match.
    for (int32_t i = 0; i < chairCount_; ++i) {
        if (seat_[i] == record)
            return 0;
    }
    seat_[chair] = record;
    arrivalTick_[chair] = Now();
    return 1;
}

// The user must already be on the table as a looker; the map entry points to the record but
// doesn't own it.
int32_t CGameTable::AddLooker(int32_t chair, int32_t user) {
    if (!ValidIndex(chair))
        return 0;
    CTableUser* record = FindLooker(user);
    if (!record)
        return 0;
    lookers_[chair][user] = record;
    return 1;
}

CTableUser* CGameTable::SeatedUser(int32_t chair) const {
    return ValidIndex(chair) ? seat_[chair] : nullptr;
}

size_t CGameTable::LookerCount(int32_t chair) const {
    return ValidIndex(chair) ? lookers_[chair].size() : 0;
}

// Keeps its own copy of the bytes. A null or empty result forgets the saved one, and ReplayResult
// needs at least kBaseResultSize bytes.
void CGameTable::SaveResult(const uint8_t* result, size_t size) {
    if (!result || size == 0) {
        FreeSavedResult();
        return;
    }
    savedResult_.assign(result, result + size);
}
