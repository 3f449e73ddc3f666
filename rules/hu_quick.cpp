// The win test's quick path, for the usual hand: every held kind a suit or honour kind, at
// most four of each, no flower, the default tile routines, no substitute and no honour chows.
//
// The hand is packed to bytes once, with each group's outcome-table code beside it. Before
// the standard form searches, the tables say whether the hand can be split at all, so most
// hands that cannot win are turned away after four look-ups. A hand that can is split by
// taking, at each step, the first of the search's branches after which the tables say the
// rest still splits: the same units as the full depth-first search, found without trying a
// branch that fails. The special hands are decided from which kinds are held and the tile
// total, without a pass over the count array.

#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "rules/hu.h"
#include "rules/hu_internal.h"
#include "rules/hu_tables.h"
#include "rules/tile_internal.h"

namespace mj {
namespace {

namespace ht = hu_tables;

template <class Pick>
constexpr uint64_t IndexBits(Pick pick) {
    uint64_t bits = 0;
    for (int32_t i = 0; i < MJ_COUNTS_SIZE; ++i)
        bits |= static_cast<uint64_t>(pick(i)) << i;
    return bits;
}
constexpr uint64_t kGroupBits = IndexBits([](int32_t i) { return ht::GroupOf(i) >= 0; });
constexpr uint64_t kHonourBits = IndexBits([](int32_t i) { return i >= 31 && i <= 37; });
constexpr uint64_t k258Bits = IndexBits(
    [](int32_t i) { return i > 0 && i < 30 && (i % 10 == 2 || i % 10 == 5 || i % 10 == 8); });
// Suit kinds that a not-connected hand must hold apart from the next two kinds up.
constexpr uint64_t kSpacedBits =
    IndexBits([](int32_t i) { return i > 0 && i < 30 && i % 10 >= 1 && i % 10 <= 8; });

struct IndexInfo {
    int8_t group;    // -1: no group
    int8_t face;     // 1..9 in a suit, 0 elsewhere
    int32_t weight;  // the kind's weight in its group's code
    int32_t chow;    // the weights of the chow from the kind, 0 when there is none
};
constexpr std::array<IndexInfo, MJ_COUNTS_SIZE> kInfo = [] {
    std::array<IndexInfo, MJ_COUNTS_SIZE> t{};
    auto weight = [](int32_t i) { return ht::GroupOf(i) >= 0 ? ht::WeightOf(i) : 0; };
    for (int32_t i = 0; i < MJ_COUNTS_SIZE; ++i) {
        const int32_t g = ht::GroupOf(i);
        const bool suit = g >= 0 && g < 3;
        const bool chow = suit && i % 10 <= 7;
        t[i] = {static_cast<int8_t>(g), static_cast<int8_t>(suit ? i % 10 : 0), weight(i),
                chow ? weight(i) + weight(i + 1) + weight(i + 2) : 0};
    }
    return t;
}();
constexpr uint64_t kGroupMask[ht::kGroups] = {
    IndexBits([](int32_t i) { return ht::GroupOf(i) == 0; }),
    IndexBits([](int32_t i) { return ht::GroupOf(i) == 1; }),
    IndexBits([](int32_t i) { return ht::GroupOf(i) == 2; }),
    IndexBits([](int32_t i) { return ht::GroupOf(i) == 3; }),
};

int32_t IndexOfId(int32_t id) {
    return static_cast<uint32_t>(id) < 152u ? kDefaultIndex[static_cast<uint32_t>(id)] : -10;
}

// One try's hand: the counts as bytes, the held kinds, the groups' codes and table entries,
// and the tile total.
struct Hand {
    alignas(16) uint8_t c[MJ_COUNTS_SIZE];
    uint64_t held;
    int32_t code[ht::kGroups];
    uint32_t entry[ht::kGroups];  // once Look has run
    int32_t total;

    void Add(int32_t i) {
        ++c[i];
        held |= uint64_t{1} << i;
        code[kInfo[i].group] += kInfo[i].weight;
        ++total;
    }
    void Look() {
        for (int32_t g = 0; g < ht::kGroups; ++g)
            entry[g] = ht::Entry(g, code[g]);
    }
    // Takes every tile of kind i out; returns how many there were.
    int32_t TakeAll(int32_t i) {
        const int32_t n = c[i];
        if (n) {
            const int32_t g = kInfo[i].group;  // only group kinds are ever held
            c[i] = 0;
            held &= ~(uint64_t{1} << i);
            code[g] -= n * kInfo[i].weight;
            entry[g] = ht::Entry(g, code[g]);
            total -= n;
        }
        return n;
    }
};

// The groups' table codes: base 5, the highest face the lowest digit. Each group's kinds sit
// at 10 g + 1.. in the count array, with 10 g empty; a code is H * M + L of two parts that
// 16-bit multiply-adds of neighbouring counts give without overflow: faces 1..5 and 6..9 for a
// suit (M = 5^4), honours 1..5 and 6..7 (M = 5^2).
#if defined(__SSE2__)
inline void Codes(const int32_t* counts, int32_t* code) {
    const __m128i suitLow = _mm_setr_epi16(0, 625, 125, 25, 5, 1, 125, 25);
    const __m128i honourLow = _mm_setr_epi16(0, 625, 125, 25, 5, 1, 5, 1);
    const __m128i high = _mm_setr_epi16(5, 1, 0, 0, 5, 1, 0, 0);
    const __m128i suitParts = _mm_setr_epi16(625, 625, 625, 1, 625, 625, 625, 1);
    const __m128i mixedParts = _mm_setr_epi16(625, 625, 625, 1, 25, 25, 25, 1);
    auto load = [counts](int32_t i) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + i));
    };
    // Two groups at once: g and g + 1.
    auto pair = [&](int32_t g, __m128i low1, __m128i parts) {
        const int32_t a = 10 * g, b = a + 10;
        const __m128i la = _mm_madd_epi16(_mm_packs_epi32(load(a), load(a + 4)), suitLow);
        const __m128i lb = _mm_madd_epi16(_mm_packs_epi32(load(b), load(b + 4)), low1);
        // Lanes: parts of g's H (3), of its L (1), then the same of g + 1; then the L parts.
        __m128i sums = _mm_madd_epi16(_mm_packs_epi32(la, lb), parts);
        sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0xb1));
        // The counts at 10 g + 8 and + 9 (and those of g + 1), whose weights fit at once.
        sums = _mm_add_epi32(
            sums, _mm_madd_epi16(_mm_packs_epi32(load(a + 8), load(b + 8)), high));
        code[g] = _mm_cvtsi128_si32(sums);
        code[g + 1] = _mm_cvtsi128_si32(_mm_shuffle_epi32(sums, 0x02));
    };
    pair(0, suitLow, suitParts);
    pair(2, honourLow, mixedParts);
}
#else
inline void Codes(const int32_t* counts, int32_t* code) {
    for (int32_t g = 0; g < 3; ++g) {
        int32_t v = 0;
        for (int32_t f = 1; f <= 9; ++f)
            v = v * 5 + counts[10 * g + f];
        code[g] = v;
    }
    int32_t v = 0;
    for (int32_t f = 1; f <= 7; ++f)
        v = v * 5 + counts[30 + f];
    code[3] = v;
}
#endif

// Packs a count array. False for one outside the quick path: a count below 0 or above 4, or
// a tile of no group (flowers, the indexes between the groups).
inline bool Pack(const int32_t* counts, Hand* h) {
#if defined(__SSE2__)
    __m128i b[4];
    for (int32_t q = 0; q < 4; ++q) {
        const __m128i* p = reinterpret_cast<const __m128i*>(counts + 16 * q);
        // Saturating packs keep a negative count negative and a large one above 4.
        b[q] = _mm_packs_epi16(_mm_packs_epi32(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                               _mm_packs_epi32(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
    }
    const __m128i four = _mm_set1_epi8(4), zero = _mm_setzero_si128();
    const __m128i most = _mm_max_epu8(_mm_max_epu8(b[0], b[1]), _mm_max_epu8(b[2], b[3]));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(most, four), four)) != 0xffff)
        return false;  // as bytes without sign, a negative count is above 4 too
    uint64_t held = 0;
    for (int32_t q = 0; q < 4; ++q) {
        held |= static_cast<uint64_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(b[q], zero)) & 0xffff)
                << (16 * q);
        _mm_store_si128(reinterpret_cast<__m128i*>(h->c + 16 * q), b[q]);
    }
    if (held & ~kGroupBits)
        return false;
    const __m128i sums = _mm_sad_epu8(
        _mm_add_epi8(_mm_add_epi8(b[0], b[1]), _mm_add_epi8(b[2], b[3])), zero);
    h->total = _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    h->held = held;
#else
    uint64_t held = 0;
    int32_t total = 0;
    for (int32_t i = 0; i < MJ_COUNTS_SIZE; ++i) {
        if (static_cast<uint32_t>(counts[i]) > 4u)
            return false;
        h->c[i] = static_cast<uint8_t>(counts[i]);
        held |= static_cast<uint64_t>(counts[i] != 0) << i;
        total += counts[i];
    }
    if (held & ~kGroupBits)
        return false;
    h->held = held;
    h->total = total;
#endif
    Codes(counts, h->code);
    return true;
}

#if defined(__x86_64__) || defined(__i386__)
// 32-byte stores where the CPU has them: half the stores of the 16-byte ones.
[[gnu::target("avx")]] void ZeroAvx(HU_DETAILS* d) {
    static_assert(sizeof(HU_DETAILS) == 16 * 32 + 4);
    __m256i* p = reinterpret_cast<__m256i*>(d);
#pragma GCC unroll 16
    for (int32_t i = 0; i < 16; ++i)
        _mm256_storeu_si256(p + i, _mm256_setzero_si256());
    d->nReserved[3] = 0;
    _mm256_zeroupper();
}
const bool kHasAvx = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();
#endif

inline void Zero(HU_DETAILS* d) {
#if defined(__x86_64__) || defined(__i386__)
    if (kHasAvx) {
        ZeroAvx(d);
        return;
    }
#endif
#if defined(__SSE2__)
    // Plain stores: the record's size is fixed, and a call to memset costs as much again.
    static_assert(sizeof(HU_DETAILS) == 32 * 16 + 4);
    __m128i* p = reinterpret_cast<__m128i*>(d);
#pragma GCC unroll 32
    for (int32_t i = 0; i < 32; ++i)
        _mm_storeu_si128(p + i, _mm_setzero_si128());
    d->nReserved[3] = 0;
#else
    std::memset(d, 0, sizeof(*d));
#endif
}

// Takes one joker the way MJ_TakeJoker does: from the smaller non-empty pool, pool 1 on a tie.
void TakeOne(int32_t& pool1, int32_t& pool2, int32_t& used1, int32_t& used2) {
    if (pool1 > 0 && (pool2 <= 0 || pool1 <= pool2)) {
        --pool1;
        ++used1;
    } else if (pool2 > 0) {
        --pool2;
        ++used2;
    }
}

// What the tests of one try share.
struct Try {
    const Hand& h;
    int32_t pool1;
    int32_t pool2;
    int32_t j1Index;
    int32_t j2Index;

    int32_t Jokers() const { return pool1 + pool2; }
};

// Appends a unit as the full search records it: a chow of x, x+1, x+2 with the slot jokerPos
// taken by a joker, or `type` of x with its last used1 + used2 slots taken by jokers (pool
// 1's first); special hands hold no slots. Never a ninth unit.
void Put(HU_DETAILS* d, int32_t type, int32_t x, int32_t used1, int32_t used2, int32_t jokerPos,
         int32_t j1Index, int32_t j2Index) {
    int32_t n = d->nUnits;
    if (static_cast<uint32_t>(n) >= static_cast<uint32_t>(HU_MAX_UNITS)) {
        if (n > 0) {
            d->nUnits = HU_MAX_UNITS;
            return;
        }
        n = 0;
    }
    HU_UNIT& u = d->unit[n];
    u.nType = type;
    u.nReserved[0] = u.nReserved[1] = 0;
    if (type == HU_UNIT_CHOW) {
        u.nTile[0] = x;
        u.nTile[1] = x + 1;
        u.nTile[2] = x + 2;
        u.nTile[3] = 0;
        if (jokerPos >= 0)
            u.nTile[jokerPos] = used1 > 0 ? -j1Index : -j2Index;
    } else {
        const int32_t slots = type == HU_UNIT_FOUR   ? 4
                              : type == HU_UNIT_PUNG ? 3
                              : type == HU_UNIT_PAIR ? 2
                                                     : 0;
        const int32_t firstJoker = slots - (used1 + used2);
        for (int32_t i = 0; i < 4; ++i) {
            const int32_t k = i - firstJoker;  // the k-th joker slot, or negative
            u.nTile[i] = i >= slots ? 0 : k < 0 ? x : k < used1 ? -j1Index : -j2Index;
        }
    }
    d->nUnits = n + 1;
}

void PutSpecial(HU_DETAILS* d, int32_t type) {
    Put(d, type, 0, 0, 0, -1, 0, 0);
}

inline bool OnlyKinds(const Try& t, uint64_t kinds) {
    return (t.h.held != 0 || t.Jokers() > 0) && (t.h.held & ~kinds) == 0;
}

inline bool SevenPairs(const Try& t, HU_FORM_MASK formMask, HU_DETAILS* d) {
    if (!(formMask & HU_FORM_SEVEN_PAIRS))
        return false;
    const int32_t total = t.h.total + t.Jokers();
    if (total != 12 && total != 14)
        return false;
    int32_t odd = 0;  // kinds of 1 or 3 tiles, each needing a joker
    for (uint64_t bits = t.h.held; bits; bits &= bits - 1)
        odd += t.h.c[std::countr_zero(bits)] & 1;
    if (t.Jokers() < odd)
        return false;
    int32_t p1 = t.pool1, p2 = t.pool2;
    for (uint64_t bits = t.h.held; bits; bits &= bits - 1) {
        const int32_t i = std::countr_zero(bits);
        int32_t used1 = 0, used2 = 0;
        if (t.h.c[i] & 1)
            TakeOne(p1, p2, used1, used2);
        Put(d, t.h.c[i] >= 3 ? HU_UNIT_FOUR : HU_UNIT_PAIR, i, used1, used2, -1, t.j1Index,
            t.j2Index);
    }
    return true;
}

inline bool NotConnected(const Try& t, HU_FORM_MASK formMask, HU_DETAILS* d) {
    if (!(formMask & HU_FORM_NOT_CONNECTED))
        return false;
    const uint64_t held = t.h.held;
    // One tile of each kind held: as many tiles as kinds.
    if (t.h.total + t.Jokers() != 14 || t.h.total != std::popcount(held))
        return false;
    if (held & (held >> 1 | held >> 2) & kSpacedBits)
        return false;
    PutSpecial(d, HU_UNIT_NOT_CONNECTED);
    return true;
}

inline bool SevenHonours(const Try& t, MJ_RULE_FLAGS rule, HU_FORM_MASK formMask, HU_DETAILS* d) {
    if (!(formMask & HU_FORM_SEVEN_HONOURS))
        return false;
    const int32_t missing = 7 - std::popcount(t.h.held & kHonourBits);
    if (missing > 0 && ((rule & MJ_RULE_NO_JOKER_SEVEN_HONOURS) || t.Jokers() < missing))
        return false;
    PutSpecial(d, HU_UNIT_SEVEN_HONOURS);
    return true;
}

inline bool AllHonours(const Try& t, HU_FORM_MASK formMask, HU_DETAILS* d) {
    if (!(formMask & HU_FORM_ALL_HONOURS) || !OnlyKinds(t, kHonourBits))
        return false;
    PutSpecial(d, HU_UNIT_ALL_HONOURS);
    return true;
}

inline bool All258(const Try& t, HU_FORM_MASK formMask, HU_DETAILS* d) {
    if (!(formMask & HU_FORM_ALL_258) || !OnlyKinds(t, k258Bits))
        return false;
    PutSpecial(d, HU_UNIT_ALL_258);
    return true;
}

// Set of a row code's outcomes for both rows: jokers used without the pair in bits 0..8,
// with it in bits 9..17.
constexpr std::array<uint32_t, 4096> kRows = [] {
    std::array<uint32_t, 4096> t{};
    for (uint32_t code = 0; code < 4096; ++code)
        t[code] = ht::kRowSet[code & 63] | uint32_t{ht::kRowSet[code >> 6]} << 9;
    return t;
}();
// A 9-bit set mirrored: bit 8 - k for each k. Shifted right by 8 - J it holds J - k for
// each k up to J.
constexpr std::array<uint16_t, 512> kMirror = [] {
    std::array<uint16_t, 512> t{};
    for (uint32_t set = 0; set < 512; ++set) {
        for (int32_t k = 0; k <= ht::kMaxJokers; ++k) {
            if ((set >> k) & 1)
                t[set] = static_cast<uint16_t>(t[set] | 1u << (ht::kMaxJokers - k));
        }
    }
    return t;
}();

// What the rest of a hand after a group reaches, as the search asks it: some part of the
// group's outcomes o and of the rest's together use exactly J jokers and at most one pair.
// Mirrored, the rest's sets turn that into one test of o's row sets against a mask.
struct Rest {
    uint32_t mirrorNoPair;
    uint32_t mirrorPair;

    explicit Rest(uint32_t outcomes)
        : mirrorNoPair(kMirror[ht::kRowSet[outcomes & 63]]),
          mirrorPair(kMirror[ht::kRowSet[outcomes >> 6]]) {}

    // The mask of the group's row sets (kRows) that reach J jokers with the pair taken or not.
    uint32_t Mask(int32_t jokers, bool pairTaken) const {
        const uint32_t shift = static_cast<uint32_t>(ht::kMaxJokers - jokers);
        const uint32_t noPair = mirrorNoPair >> shift;
        return pairTaken ? noPair : noPair | noPair << 9 | mirrorPair >> shift;
    }
};

// The outcomes of the groups after each group, with the jokers alone: after[g] leaves groups
// 0..g out. Returns the whole hand's.
uint32_t Chain(const Hand& h, uint32_t* after) {
    uint32_t acc = ht::kJokersAlone;
    for (int32_t g = ht::kGroups - 1; g >= 0; --g) {
        after[g] = acc;
        if (h.code[g])
            acc = ht::Combine(h.entry[g] & 0xfff, acc);
    }
    return acc;
}

// Without jokers, what the groups from g on reach: a split with no pair (bit 0), one with
// the pair in one of them (bit 1). An empty group's entry splits with no pair only.
struct Bare {
    uint32_t from[ht::kGroups + 1];

    // What the groups from g reach, by what those after g reach and g's two flags.
    static constexpr std::array<uint8_t, 16> kStep = [] {
        std::array<uint8_t, 16> t{};
        for (uint32_t reach = 0; reach < 4; ++reach) {
            for (uint32_t flags = 0; flags < 4; ++flags) {
                const uint32_t alone = flags & 1, pair = flags >> 1;
                t[reach * 4 + flags] = static_cast<uint8_t>(
                    (reach & alone) | ((reach >> 1 & alone) | (reach & pair)) << 1);
            }
        }
        return t;
    }();

    explicit Bare(const Hand& h) {
        uint32_t reach = 1;  // nothing after group 3, no jokers
        from[ht::kGroups] = reach;
        for (int32_t g = ht::kGroups - 1; g >= 0; --g) {
            reach = kStep[reach * 4 + (h.entry[g] >> 12 & 3)];
            from[g] = reach;
        }
    }
};

// Whether the hand splits with no joker, from the groups' entries alone: every group splits
// with no pair, but for at most one that splits with the pair (none when it is taken). Each
// group's cost: 0 with no pair, 1 only with the pair, 2 not at all.
inline bool BareSplits(const Hand& h, bool pairTaken) {
    uint32_t cost = 0;
    for (int32_t g = 0; g < ht::kGroups; ++g)
        cost += 0x0102u >> (4 * (h.entry[g] >> 12 & 3)) & 0xf;
    return cost <= (pairTaken ? 0u : 1u);
}

// A unit found by the standard form's search, before it is recorded: x, type, the jokers of
// each pool and the chow's joker slot (plus one), in bit fields.
uint32_t Found(int32_t type, int32_t x, int32_t used1, int32_t used2, int32_t jokerPos) {
    return static_cast<uint32_t>(x) | static_cast<uint32_t>(type) << 6 |
           static_cast<uint32_t>(used1) << 10 | static_cast<uint32_t>(used2) << 14 |
           static_cast<uint32_t>(jokerPos + 1) << 18;
}

// Writes the units found, last found first, as the search records them on its way back up.
void PutFound(HU_DETAILS* d, const uint32_t* found, int32_t units, int32_t j1Index,
              int32_t j2Index) {
    while (units > 0) {
        const uint32_t f = found[--units];
        Put(d, static_cast<int32_t>(f >> 6 & 15), static_cast<int32_t>(f & 63),
            static_cast<int32_t>(f >> 10 & 15), static_cast<int32_t>(f >> 14 & 15),
            static_cast<int32_t>(f >> 18) - 1, j1Index, j2Index);
    }
}

// A unit as the joker-free search writes it, before the record: its first four ints (type and
// three slots) and its last four from the third slot on (slots 2, 3 and the two reserved ints),
// so that two 16-byte stores at offsets 0 and 12 write a record unit whole.
struct Staged {
    alignas(16) int32_t head[4];
    alignas(16) int32_t tail[4];
};

#if defined(__SSE2__)
// Per type the slots that hold x and what is added: a chow x, x+1, x+2; a pung x, x, x; a pair
// x, x; a four x, x, x, x.
struct UnitShape {
    alignas(16) int32_t headMask[4];
    alignas(16) int32_t headAdd[4];
    alignas(16) int32_t tailMask[4];
    alignas(16) int32_t tailAdd[4];
};
constexpr UnitShape kUnitShapes[4] = {
    {{0, -1, -1, -1}, {HU_UNIT_CHOW, 0, 1, 2}, {-1, 0, 0, 0}, {2, 0, 0, 0}},
    {{0, -1, -1, -1}, {HU_UNIT_PUNG, 0, 0, 0}, {-1, 0, 0, 0}, {0, 0, 0, 0}},
    {{0, -1, -1, 0}, {HU_UNIT_PAIR, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {{0, -1, -1, -1}, {HU_UNIT_FOUR, 0, 0, 0}, {-1, -1, 0, 0}, {0, 0, 0, 0}},
};
#endif
enum StagedType { kChow, kPung, kPair, kFour };

inline void Stage(Staged* u, int32_t shape, int32_t x) {
#if defined(__SSE2__)
    const UnitShape& k = kUnitShapes[shape];
    const __m128i xs = _mm_set1_epi32(x);
    auto at = [](const int32_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); };
    _mm_store_si128(reinterpret_cast<__m128i*>(u->head),
                    _mm_add_epi32(_mm_and_si128(xs, at(k.headMask)), at(k.headAdd)));
    _mm_store_si128(reinterpret_cast<__m128i*>(u->tail),
                    _mm_add_epi32(_mm_and_si128(xs, at(k.tailMask)), at(k.tailAdd)));
#else
    static constexpr int32_t kTypes[4] = {HU_UNIT_CHOW, HU_UNIT_PUNG, HU_UNIT_PAIR, HU_UNIT_FOUR};
    static constexpr int32_t kSlots[4][4] = {{0, 1, 2, -1}, {0, 0, 0, -1}, {0, 0, -1, -1},
                                             {0, 0, 0, 0}};
    int32_t slot[4];
    for (int32_t i = 0; i < 4; ++i)
        slot[i] = kSlots[shape][i] < 0 ? 0 : x + kSlots[shape][i];
    u->head[0] = kTypes[shape];
    u->head[1] = slot[0];
    u->head[2] = slot[1];
    u->head[3] = slot[2];
    u->tail[0] = slot[2];
    u->tail[1] = slot[3];
    u->tail[2] = u->tail[3] = 0;
#endif
}

// Writes staged units into an empty record, the last staged first (the search records on its
// way back up), at most eight.
inline void PutStaged(HU_DETAILS* d, const Staged* units, int32_t n) {
    const int32_t kept = n < HU_MAX_UNITS ? n : HU_MAX_UNITS;
    for (int32_t i = 0; i < kept; ++i) {
        const Staged& u = units[n - 1 - i];
        char* at = reinterpret_cast<char*>(&d->unit[i]);
        std::memcpy(at, u.head, 16);
        std::memcpy(at + 12, u.tail, 16);
    }
    d->nUnits = kept;
}

// The standard form with no joker. The tables' two flags of a group's entry answer every
// question the search asks, so each branch is one look-up and one test.
[[gnu::noinline]] bool BareSearch(const Hand& h, bool pairTaken, HU_DETAILS* d) {
    const Bare bare(h);
    alignas(16) uint8_t c[MJ_COUNTS_SIZE];
    std::memcpy(c, h.c, sizeof(c));
    bool pair = pairTaken;
    Staged found[(4 * 34) / 3 + 2];
    int32_t units = 0;
    for (int32_t g = 0; g < ht::kGroups; ++g) {
        uint64_t held = h.held & kGroupMask[g];
        if (!held)
            continue;
        int32_t code = h.code[g];
        const std::atomic<uint16_t>* table = g < 3 ? ht::suitTable : ht::honourTable;
        // The entry flags that let the rest split: with the pair taken by now, the group's
        // rest and the groups after split with no pair; else one of them may hold it.
        const uint32_t after = bare.from[g + 1];
        const uint32_t closed = after & 1 ? ht::kBare : 0;
        const uint32_t open = (after ? ht::kBare : 0) | (after & 1 ? ht::kBarePair : 0);
        auto splits = [&](int32_t rest, uint32_t mask) {
            uint32_t v = table[rest].load(std::memory_order_relaxed);
            if (!(v & ht::kKnown)) [[unlikely]]
                v = ht::Fill(g, rest);
            return (v & mask) != 0;
        };
        do {
            const int32_t x = std::countr_zero(held);
            const int32_t n = c[x];
            const IndexInfo& info = kInfo[x];
            const int32_t w = info.weight;
            const uint32_t mask = pair ? closed : open;
            int32_t shape, take;
            if (n == 4 && splits(code - 4 * w, mask)) {
                shape = kFour, take = 4;
            } else if (n >= 3 && splits(code - 3 * w, mask)) {
                shape = kPung, take = 3;
            } else if (!pair && n >= 2 && splits(code - 2 * w, closed)) {
                shape = kPair, take = 2, pair = true;
            } else if (info.chow && c[x + 1] && c[x + 2] && splits(code - info.chow, mask)) {
                // Honours have no chow weights: no honour chows here.
                if (--c[x + 1] == 0)
                    held &= ~(uint64_t{2} << x);
                if (--c[x + 2] == 0)
                    held &= ~(uint64_t{4} << x);
                code -= info.chow - w;
                shape = kChow, take = 1;
            } else {
                return false;
            }
            c[x] = static_cast<uint8_t>(n - take);
            if (n == take)
                held &= held - 1;  // x is the lowest held kind
            code -= take * w;
            Stage(&found[units++], shape, x);
        } while (held);
    }
    if (d->nUnits == 0) {
        PutStaged(d, found, units);
    } else {
        for (int32_t i = units - 1; i >= 0; --i) {
            const Staged& u = found[i];
            Put(d, u.head[0], u.head[1], 0, 0, -1, 0, 0);
        }
    }
    return true;
}

// The search with wild jokers, on a hand the tables say splits; after[] is from Chain.
[[gnu::noinline]] bool JokerSearch(const Try& t, const uint32_t* after, bool pairTaken,
                                   HU_DETAILS* d) {
    alignas(16) uint8_t c[MJ_COUNTS_SIZE];
    std::memcpy(c, t.h.c, sizeof(c));
    int32_t code[ht::kGroups];
    std::memcpy(code, t.h.code, sizeof(code));
    uint64_t held = t.h.held;
    int32_t p1 = t.pool1, p2 = t.pool2;
    bool pair = pairTaken;
    // At most one unit per three tiles and jokers, and the pair.
    uint32_t found[(4 * 34 + ht::kMaxJokers) / 3 + 2];
    int32_t units = 0;

    while (held) {
        const int32_t x = std::countr_zero(held);
        const int32_t n = c[x];
        const int32_t jokers = p1 + p2;
        const int32_t g = kInfo[x].group;
        const int32_t w = kInfo[x].weight;
        const int32_t groupCode = code[g];
        const Rest rest(after[g]);
        // Whether the hand still splits after a unit that takes `removed` of the group's
        // code, with `left` jokers and the pair as given.
        auto splits = [&](int32_t removed, int32_t left, bool pairAfter) {
            return (kRows[ht::Outcomes(g, groupCode - removed)] & rest.Mask(left, pairAfter)) !=
                   0;
        };
        // The branches in the full search's order.
        int32_t type, take, use = 0, jokerPos = -1, second = 0, third = 0;
        bool pairAfter = pair;
        if (n == 4 && splits(4 * w, jokers, pair)) {
            type = HU_UNIT_FOUR, take = 4;
        } else if (n >= 3 && splits(3 * w, jokers, pair)) {
            type = HU_UNIT_PUNG, take = 3;
        } else if (jokers >= 1 && n >= 2 && splits(2 * w, jokers - 1, pair)) {
            type = HU_UNIT_PUNG, take = 2, use = 1;
        } else if (jokers >= 2 && splits(w, jokers - 2, pair)) {
            type = HU_UNIT_PUNG, take = 1, use = 2;
        } else if (!pair && n >= 2 && splits(2 * w, jokers, true)) {
            type = HU_UNIT_PAIR, take = 2, pairAfter = true;
        } else if (!pair && jokers >= 1 && splits(w, jokers - 1, true)) {
            type = HU_UNIT_PAIR, take = 1, use = 1, pairAfter = true;
        } else if (g == 3) {
            return false;  // honours: no chows here
        } else {
            const int32_t face = kInfo[x].face;
            const int32_t w1 = kInfo[x + 1].weight, w2 = kInfo[x + 2].weight;
            type = HU_UNIT_CHOW, take = 1;
            if (face <= 7 && c[x + 1] && c[x + 2] && splits(w + w1 + w2, jokers, pair)) {
                second = x + 1, third = x + 2;
            } else if (jokers >= 1 && face <= 8 && c[x + 1] &&
                       splits(w + w1, jokers - 1, pair)) {
                second = x + 1, use = 1, jokerPos = 2;
            } else if (jokers >= 1 && face <= 7 && c[x + 2] &&
                       splits(w + w2, jokers - 1, pair)) {
                second = x + 2, use = 1, jokerPos = 1;
            } else {
                return false;
            }
        }
        int32_t used1 = 0, used2 = 0;
        for (int32_t k = 0; k < use; ++k)
            TakeOne(p1, p2, used1, used2);
        c[x] = static_cast<uint8_t>(c[x] - take);
        int32_t removed = take * w;
        uint64_t emptied = static_cast<uint64_t>(c[x] == 0) << x;
        if (second) {
            emptied |= static_cast<uint64_t>(--c[second] == 0) << second;
            removed += kInfo[second].weight;
        }
        if (third) {
            emptied |= static_cast<uint64_t>(--c[third] == 0) << third;
            removed += kInfo[third].weight;
        }
        held &= ~emptied;
        code[g] = groupCode - removed;
        pair = pairAfter;
        found[units++] = Found(type, x, used1, used2, jokerPos);
    }
    // Jokers alone: pungs of three, and the pair of the last two.
    int32_t jokers = p1 + p2;
    if (jokers % 3 == 1 || (jokers % 3 == 2 && pair))
        return false;
    while (jokers > 0) {
        const int32_t use = jokers >= 3 ? 3 : 2;
        int32_t used1 = 0, used2 = 0;
        for (int32_t k = 0; k < use; ++k)
            TakeOne(p1, p2, used1, used2);
        jokers -= use;
        found[units++] = Found(use == 3 ? HU_UNIT_PUNG : HU_UNIT_PAIR, 0, used1, used2, -1);
    }
    PutFound(d, found, units, t.j1Index, t.j2Index);
    return true;
}

// The standard form: the tables first, the search only for a hand that splits.
inline bool Standard(const Try& t, bool pairTaken, HU_DETAILS* d) {
    if (t.Jokers() == 0)
        return BareSplits(t.h, pairTaken) && BareSearch(t.h, pairTaken, d);
    uint32_t after[ht::kGroups];
    return ht::Reaches(Chain(t.h, after), t.Jokers(), pairTaken) &&
           JokerSearch(t, after, pairTaken, d);
}

// One call's shape tests: the record is zeroed by the first of them, and a test that fails
// writes nothing after.
struct Shapes {
    MJ_RULE_FLAGS rule;
    HU_FORM_MASK formMask;
    uint32_t mode;
    HU_DETAILS* d;
    bool zeroed = false;

    int32_t Run(const Hand& h, int32_t pool1, int32_t pool2, int32_t j1Index, int32_t j2Index) {
        if (!zeroed) {
            Zero(d);
            zeroed = true;
        }
        const Try t{h, pool1, pool2, j1Index, j2Index};
        bool win;
        if (mode & HU_FORM_SEVEN_PAIRS)
            win = SevenPairs(t, formMask, d);
        else if (mode & HU_FORM_NOT_CONNECTED)
            win = NotConnected(t, formMask, d);
        else if (mode & HU_FORM_SEVEN_HONOURS)
            win = SevenHonours(t, rule, formMask, d);
        else if (mode & HU_FORM_ALL_HONOURS)
            win = AllHonours(t, formMask, d);
        else if (mode & HU_FORM_ALL_258)
            win = All258(t, formMask, d);
        else
            win = SevenPairs(t, formMask, d) || NotConnected(t, formMask, d) ||
                  SevenHonours(t, rule, formMask, d) || AllHonours(t, formMask, d) ||
                  All258(t, formMask, d) || Standard(t, false, d);
        return win ? MJ_HU : 0;
    }
};

}  // namespace

void ZeroDetails(HU_DETAILS* d) {
    Zero(d);
}

int32_t QuickCanHu(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2,
                   MJ_RULE_FLAGS rule, HU_FORM_MASK formMask, HU_DETAILS* details,
                   uint32_t mode) {
    if (rule & MJ_RULE_HONOUR_CHOW)
        return -1;
    Hand h;
    if (!Pack(counts, &h))
        return -1;
    const int32_t tileIndex = tile >= 0 && IndexOfId(tile) > 0 ? IndexOfId(tile) : 0;
    if (tileIndex) {
        if (kInfo[tileIndex].group < 0 || h.c[tileIndex] >= 4)
            return -1;  // a flower, or a fifth tile
        h.Add(tileIndex);
    }
    h.Look();
    HU_DETAILS scratch;
    Shapes shapes{rule, formMask, mode, details ? details : &scratch};
    if (!(rule & MJ_RULE_JOKERS))
        return shapes.Run(h, 0, 0, 0, 0);

    const int32_t i1 = j1 >= 0 ? IndexOfId(j1) : 0;
    const int32_t i2 = j2 >= 0 ? IndexOfId(j2) : 0;
    const bool take1 = j1 >= 0 && ValidIndex(i1);
    const bool take2 = j1 != -1 && j2 >= 0 && ValidIndex(i2);
    const bool tileIsJoker = j1 != -1 && tileIndex > 0 &&
                             ((j1 >= 0 && tileIndex == i1) || (j2 >= 0 && tileIndex == i2));
    // The jokers taken out, wild; the last try of a call, so the hand need not come back.
    auto wild = [&] {
        const int32_t pool1 = take1 ? h.TakeAll(i1) : 0;
        const int32_t pool2 = take2 ? h.TakeAll(i2) : 0;
        return shapes.Run(h, pool1, pool2, take1 ? i1 : 0, j2 >= 0 && ValidIndex(i2) ? i2 : 0);
    };

    const bool discardOrRob = mode & (MJ_HU_ON_DISCARD | MJ_HU_ROB_KONG);
    if (tileIsJoker) {
        if (rule & MJ_RULE_JOKER_AS_SELF) {
            const int32_t r = shapes.Run(h, 0, 0, 0, 0);
            if (r || discardOrRob)
                return r;
        } else if (discardOrRob) {
            return 0;
        }
        return wild();
    }
    if (rule & MJ_RULE_JOKER_AS_SELF) {
        // The jokers in the hand, as MJ_CountJokers counts them.
        const int32_t held = j1 == -1 ? 0 : CountAt(counts, i1) + CountAt(counts, i2);
        if (held > 0 && shapes.Run(h, 0, 0, 0, 0))
            return MJ_HU;
    }
    return wild();
}

int32_t QuickStandard(const int32_t* counts, int32_t pool1, int32_t pool2, int32_t j1Index,
                      int32_t j2Index, HU_DETAILS* details, bool pairTaken) {
    pool1 = pool1 < 0 ? 0 : pool1;
    pool2 = pool2 < 0 ? 0 : pool2;
    Hand h;
    if (pool1 + pool2 > ht::kMaxJokers || !Pack(counts, &h))
        return -1;
    h.Look();
    return Standard(Try{h, pool1, pool2, j1Index, j2Index}, pairTaken, details) ? MJ_HU : 0;
}

int32_t StandardMaySplit(const int32_t* counts, int32_t jokers, bool pairTaken) {
    Hand h;
    if (jokers < 0 || jokers > ht::kMaxJokers || !Pack(counts, &h))
        return -1;
    h.Look();
    if (jokers == 0)
        return BareSplits(h, pairTaken) ? 1 : 0;
    uint32_t after[ht::kGroups];
    return ht::Reaches(Chain(h, after), jokers, pairTaken) ? 1 : 0;
}

}  // namespace mj
