#include "rules/hu.h"

#include <algorithm>
#include <array>

#include <bit>
#include <climits>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rules/claims.h"
#include "rules/hu_internal.h"
#include "rules/hu_tables.h"
#include "rules/tile_internal.h"

namespace {

using mj::ValidIndex;
namespace hu_tables = mj::hu_tables;

constexpr int32_t kEast = 31, kSouth = 32, kWest = 33, kNorth = 34;
constexpr int32_t kRed = 35, kGreen = 36, kWhite = 37;
constexpr int32_t kJokerSlot = -1000;  // marks the joker's place in the honour chow table

// Honour chows by variant (index 1..14; 0 unused): three slots, the joker's place marked.
constexpr int32_t kHonourChows[HU_HONOUR_CHOW_COUNT + 1][3] = {
    {0, 0, 0},
    {kEast, kSouth, kWest},
    {kEast, kSouth, kNorth},
    {kSouth, kWest, kNorth},
    {kEast, kWest, kNorth},
    {kRed, kGreen, kWhite},
    {kEast, kSouth, kJokerSlot},
    {kEast, kJokerSlot, kWest},
    {kEast, kJokerSlot, kNorth},
    {kJokerSlot, kSouth, kWest},
    {kJokerSlot, kSouth, kNorth},
    {kJokerSlot, kWest, kNorth},
    {kRed, kGreen, kJokerSlot},
    {kRed, kJokerSlot, kWhite},
    {kJokerSlot, kGreen, kWhite},
};
constexpr int32_t kFirstJokerHonourChow = 6;

int32_t ClampedUnitCount(const HU_DETAILS* d) {
    if (d->nUnits < 0)
        return 0;
    return d->nUnits > HU_MAX_UNITS ? HU_MAX_UNITS : d->nUnits;
}

// Appends a zeroed unit of the type, or returns null when eight are recorded already.
HU_UNIT* NewUnit(HU_DETAILS* d, int32_t type) {
    const int32_t n = ClampedUnitCount(d);
    d->nUnits = n;
    if (n >= HU_MAX_UNITS)
        return nullptr;
    HU_UNIT* u = &d->unit[n];
    std::memset(u, 0, sizeof(*u));
    u->nType = type;
    d->nUnits = n + 1;
    return u;
}

// The k-th joker slot value of a unit: pool-1 jokers first, then pool-2 ones.
int32_t JokerSlot(int32_t k, int32_t used1, int32_t j1Index, int32_t j2Index) {
    return k < used1 ? -j1Index : -j2Index;
}

// The unit writer behind MJ_AddHuUnit; inline, so that the search's constant arguments fold.
inline void AddUnit(HU_DETAILS* details, int32_t type, int32_t index, int32_t used1, int32_t used2,
                    int32_t j1Index, int32_t j2Index, int32_t jokerPos, int32_t honourVariant) {
    HU_UNIT* u = NewUnit(details, type);
    if (!u)
        return;
    used1 = used1 < 0 ? 0 : used1;
    used2 = used2 < 0 ? 0 : used2;
    int32_t slots = 0;
    switch (type) {
        case HU_UNIT_CHOW: {
            const int32_t joker = JokerSlot(0, used1, j1Index, j2Index);
            if (honourVariant >= 1 && honourVariant <= HU_HONOUR_CHOW_COUNT) {
                for (int i = 0; i < 3; ++i) {
                    const int32_t m = kHonourChows[honourVariant][i];
                    u->nTile[i] = m == kJokerSlot ? joker : m;
                }
            } else {
                for (int i = 0; i < 3; ++i)
                    u->nTile[i] = index + i;
                if (jokerPos >= 0 && jokerPos < 3)
                    u->nTile[jokerPos] = joker;
            }
            return;
        }
        case HU_UNIT_PUNG:
            slots = 3;
            break;
        case HU_UNIT_PAIR:
            slots = 2;
            break;
        case HU_UNIT_FOUR:
            slots = 4;
            break;
        default:
            return;  // special hands hold no slots
    }
    int32_t jokers = used1 + used2;
    if (jokers > slots)
        jokers = slots;
    for (int32_t i = 0; i < slots - jokers; ++i)
        u->nTile[i] = index;
    for (int32_t k = 0; k < jokers; ++k) {
        u->nTile[slots - jokers + k] = JokerSlot(k, used1, j1Index, j2Index);
    }
    return;
}

// Index masks of kinds.
template <class Pick>
constexpr uint64_t IndexBits(Pick pick) {
    uint64_t bits = 0;
    for (int32_t i = 0; i < MJ_COUNTS_SIZE; ++i)
        bits |= static_cast<uint64_t>(pick(i)) << i;
    return bits;
}
constexpr uint64_t kHonourBits = IndexBits([](int32_t i) { return i >= 31 && i <= 37; });
constexpr uint64_t k258Bits = IndexBits(
    [](int32_t i) { return i > 0 && i < 30 && (i % 10 == 2 || i % 10 == 5 || i % 10 == 8); });

// What the shape tests ask of a whole count array, in one pass without branches. Which kinds
// are held (with no negative count) answers most questions; the total only some.
struct Summary {
    uint64_t held = 0;    // bit i set when count i is not 0
    int32_t all = 0;      // OR of every count: negative when any count is
    int32_t flowers = 0;  // sum of the counts of indexes 40 and above
    bool above4 = false;  // some count is above 4

    bool OnlyKinds(uint64_t kinds, int32_t jokers) const {
        return all >= 0 && (held != 0 || jokers > 0) && (held & ~kinds) == 0;
    }
};

#if defined(__SSE2__)
Summary Summarize(const int32_t* c) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i four = _mm_set1_epi32(4);
    __m128i all = zero, flowers = zero, above = zero;
    uint64_t held = 0;
    for (int32_t q = 0; q < MJ_COUNTS_SIZE / 16; ++q) {
        __m128i v[4];
        for (int32_t k = 0; k < 4; ++k) {
            v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 16 * q + 4 * k));
            all = _mm_or_si128(all, v[k]);
            above = _mm_or_si128(above, _mm_cmpgt_epi32(v[k], four));
            if (16 * q + 4 * k >= 40)
                flowers = _mm_add_epi32(flowers, v[k]);
        }
        const __m128i bytes = _mm_packs_epi16(
            _mm_packs_epi32(_mm_cmpeq_epi32(v[0], zero), _mm_cmpeq_epi32(v[1], zero)),
            _mm_packs_epi32(_mm_cmpeq_epi32(v[2], zero), _mm_cmpeq_epi32(v[3], zero)));
        const uint32_t zeros = static_cast<uint32_t>(_mm_movemask_epi8(bytes));
        held |= static_cast<uint64_t>(~zeros & 0xffffu) << (16 * q);
    }
    // Folds the four lanes: halves, then pairs.
    auto fold = [](__m128i x, auto op) {
        x = op(x, _mm_shuffle_epi32(x, 0x4e));
        x = op(x, _mm_shuffle_epi32(x, 0xb1));
        return _mm_cvtsi128_si32(x);
    };
    Summary m;
    m.held = held;
    m.all = fold(all, [](__m128i a, __m128i b) { return _mm_or_si128(a, b); });
    m.flowers = fold(flowers, [](__m128i a, __m128i b) { return _mm_add_epi32(a, b); });
    m.above4 = _mm_movemask_epi8(above) != 0;
    return m;
}

// Summarize for the usual array, with no negative count and no flower: the counts packed to
// bytes (saturating, so that sign, zero and above 4 stay as they were) give every answer in a
// few instructions. Returns false, having written nothing, for any other array.
bool QuickSummary(const int32_t* c, Summary* m) {
    __m128i b[4];
    for (int32_t q = 0; q < 4; ++q) {
        const __m128i* p = reinterpret_cast<const __m128i*>(c + 16 * q);
        b[q] = _mm_packs_epi16(
            _mm_packs_epi32(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
            _mm_packs_epi32(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
    }
    const __m128i any = _mm_or_si128(_mm_or_si128(b[0], b[1]), _mm_or_si128(b[2], b[3]));
    if (_mm_movemask_epi8(any))
        return false;  // a negative count
    const __m128i zero = _mm_setzero_si128(), four = _mm_set1_epi8(4);
    uint64_t held = 0;
    __m128i above = zero;
    for (int32_t q = 0; q < 4; ++q) {
        held |= static_cast<uint64_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(b[q], zero)) & 0xffff)
                << (16 * q);
        above = _mm_or_si128(above, _mm_cmpgt_epi8(b[q], four));
    }
    if (held >> 40)
        return false;  // flowers
    m->held = held;
    m->all = 0;
    m->flowers = 0;
    m->above4 = _mm_movemask_epi8(above) != 0;
    return true;
}
#else
Summary Summarize(const int32_t* c) {
    Summary m;
    for (int32_t i = 0; i < MJ_COUNTS_SIZE; ++i) {
        m.all |= c[i];
        m.above4 = m.above4 || c[i] > 4;
    }
    for (int32_t i = 40; i < MJ_COUNTS_SIZE; ++i)
        m.flowers += c[i];
    uint8_t nonzero[MJ_COUNTS_SIZE];
    for (int32_t i = 0; i < MJ_COUNTS_SIZE; ++i)
        nonzero[i] = c[i] != 0;
    for (int32_t chunk = 0; chunk < MJ_COUNTS_SIZE / 8; ++chunk) {
        uint64_t eight = 0;
        for (int32_t k = 0; k < 8; ++k)
            eight |= uint64_t{nonzero[chunk * 8 + k]} << (8 * k);
        // Gathers the low bit of each byte into one byte, byte 0 lowest.
        m.held |= ((eight * 0x0102040810204080ull) >> 56) << (8 * chunk);
    }
    return m;
}

bool QuickSummary(const int32_t*, Summary*) {
    return false;
}
#endif

Summary SummaryOf(const int32_t* c) {
    Summary m;
    if (!QuickSummary(c, &m))
        m = Summarize(c);
    return m;
}

int32_t TotalOf(const int32_t* c) {
    int32_t total = 0;
    for (int32_t i = 0; i < MJ_COUNTS_SIZE; ++i)
        total += c[i];
    return total;
}

int32_t Pool(int32_t pool) {
    return pool < 0 ? 0 : pool;
}

int32_t CountFlowers(const MJ_TILE_CALLBACKS& cb, const int32_t* counts, int32_t j1, int32_t j2,
                     MJ_RULE_FLAGS rule) {
    if (cb.isFlower == &MJ_IsFlower)
        return Summarize(counts).flowers;
    int32_t flowers = 0;
    for (int32_t i = 1; i < MJ_COUNTS_SIZE; ++i) {
        // A kind the hand does not hold adds nothing, whatever the callback says of it.
        if (counts[i] != 0 && cb.isFlower(i, j1, j2, rule))
            flowers += counts[i];
    }
    return flowers;
}

// What every shape test gets.
struct Shape {
    const MJ_TILE_CALLBACKS& cb;
    int32_t pool1;
    int32_t pool2;
    int32_t j1Index;
    int32_t j2Index;
    int32_t j1;  // joker ids for the callbacks (-1 when only the indexes are known)
    int32_t j2;
    MJ_RULE_FLAGS rule;
    HU_FORM_MASK formMask;
    HU_DETAILS* details;

    int32_t Jokers() const { return pool1 + pool2; }
};

// Takes one joker the way MJ_TakeJoker does; returns false when none is left.
bool TakeOne(int32_t& pool1, int32_t& pool2, int32_t& used1, int32_t& used2) {
    if (pool1 > 0 && (pool2 <= 0 || pool1 <= pool2)) {
        --pool1;
        ++used1;
        return true;
    }
    if (pool2 > 0) {
        --pool2;
        ++used2;
        return true;
    }
    return false;
}

// The groups' table codes of a count array and, for each group, the outcomes of the groups
// after it and the jokers alone, for the guided search.
struct Guide {
    int32_t code[hu_tables::kGroups];
    uint32_t after[hu_tables::kGroups];
    uint32_t whole;  // every group and the jokers alone
};

constexpr std::array<int8_t, MJ_COUNTS_SIZE> kGroupOf = [] {
    std::array<int8_t, MJ_COUNTS_SIZE> t{};
    for (int32_t i = 0; i < MJ_COUNTS_SIZE; ++i)
        t[i] = static_cast<int8_t>(hu_tables::GroupOf(i));
    return t;
}();
constexpr std::array<int32_t, MJ_COUNTS_SIZE> kWeightOf = [] {
    std::array<int32_t, MJ_COUNTS_SIZE> t{};
    for (int32_t i = 0; i < MJ_COUNTS_SIZE; ++i)
        t[i] = hu_tables::GroupOf(i) >= 0 ? hu_tables::WeightOf(i) : 0;
    return t;
}();
constexpr uint64_t kGroupBits = IndexBits([](int32_t i) { return hu_tables::GroupOf(i) >= 0; });

// A group's code: its counts as base-5 digits, the highest face lowest.
template <int32_t Faces>
int32_t GroupCode(const int32_t* c) {
    int32_t code = 0;
    for (int32_t i = 0; i < Faces; ++i)
        code = code * 5 + c[i];
    return code;
}

Guide MakeGuide(const int32_t* c) {
    Guide g;
    g.code[0] = GroupCode<9>(c + 1);
    g.code[1] = GroupCode<9>(c + 11);
    g.code[2] = GroupCode<9>(c + 21);
    g.code[3] = GroupCode<7>(c + 31);
    uint32_t after = hu_tables::kJokersAlone;
    for (int32_t k = hu_tables::kGroups - 1; k >= 0; --k) {
        g.after[k] = after;
        if (g.code[k])
            after = hu_tables::Combine(hu_tables::Outcomes(k, g.code[k]), after);
    }
    g.whole = after;
    return g;
}

// The standard decomposition: an in-place depth-first search on one count array. Each level
// takes the lowest held index x, tries the units that can hold it in a fixed order, and puts
// back what a failed branch took. Units are recorded on the way back up, so the deepest
// (last-found) unit comes first.
//
// Guided, the search first asks the outcome tables whether the rest of the hand after a
// branch can still be split with the jokers left, and skips the branches that cannot: it
// takes the same branch as the plain search, without descending into the failing ones. It
// needs every count in a group and at most 4, no honour chows, the default honours and at
// most 8 jokers (see UsesTables).
template <bool Guided>
class StandardSearch {
public:
    // The counts hold no negative entry; held has bit i set for each count i that is not 0.
    // tries bounds the branches taken; a search that runs out answers false and has recorded
    // nothing (OutOfTries).
    StandardSearch(const Shape& s, int32_t* counts, uint64_t held, Guide* guide = nullptr,
                   int32_t tries = INT32_MAX)
        : tries_(tries),
          s_(s),
          c_(counts),
          p1_(s.pool1),
          p2_(s.pool2),
          held_(held),
          defaultHonours_(s.cb.isHonour == &MJ_IsHonour),
          guide_(guide) {}

    bool OutOfTries() const { return tries_ < 0; }

    bool Run(bool pairTaken) {
        if constexpr (Guided) {
            if (!hu_tables::Reaches(guide_->whole, p1_ + p2_, pairTaken))
                return false;
        }
        return p1_ + p2_ > 0 ? Search<true>(pairTaken) : Search<false>(pairTaken);
    }

private:
    struct Jokers {
        int32_t used1 = 0;
        int32_t used2 = 0;
    };

    // Search<false> runs once the pools are empty: pools only shrink inside a branch, so it
    // leaves out every joker option.

    // Takes n tiles of index i. held_ has bit i set while index i holds tiles, so the lowest
    // held index is found without a scan; a branch restores it as it was.
    void Remove(int32_t i, int32_t n) {
        c_[i] -= n;
        held_ &= ~(static_cast<uint64_t>(c_[i] == 0) << i);
        if constexpr (Guided)
            guide_->code[kGroupOf[i]] -= n * kWeightOf[i];
    }
    void PutBack(int32_t i, int32_t n) {
        c_[i] += n;
        if constexpr (Guided)
            guide_->code[kGroupOf[i]] += n * kWeightOf[i];
    }

    // After a branch has taken its tiles and jokers: can the rest still be split?
    bool RestSplits(int32_t x, bool pairTaken) const {
        if constexpr (Guided) {
            const int32_t g = kGroupOf[x];
            const int32_t code = guide_->code[g];
            const uint32_t rest =
                code ? hu_tables::Combine(hu_tables::Outcomes(g, code), guide_->after[g])
                     : guide_->after[g];
            return hu_tables::Reaches(rest, p1_ + p2_, pairTaken);
        } else {
            (void)x;
            (void)pairTaken;
            return true;
        }
    }

    bool Take(int32_t n, Jokers& j) {
        if (p1_ + p2_ < n)
            return false;
        for (int32_t i = 0; i < n; ++i)
            TakeOne(p1_, p2_, j.used1, j.used2);
        return true;
    }
    void Give(const Jokers& j) {
        p1_ += j.used1;
        p2_ += j.used2;
    }

    // The unit MJ_AddHuUnit would append, written here so that the constant arguments of each
    // call site fold.
    void Record(int32_t type, int32_t x, const Jokers& j, int32_t jokerPos = -1,
                int32_t honour = 0) {
        HU_DETAILS* d = s_.details;
        int32_t n = d->nUnits;
        if (static_cast<uint32_t>(n) >= static_cast<uint32_t>(HU_MAX_UNITS)) {
            if (n > 0) {  // never a ninth unit
                d->nUnits = HU_MAX_UNITS;
                return;
            }
            n = 0;
        }
        if (honour) {
            AddUnit(d, type, x, j.used1, j.used2, s_.j1Index, s_.j2Index, jokerPos, honour);
            return;
        }
        const int32_t joker0 = JokerSlot(0, j.used1, s_.j1Index, s_.j2Index);
        HU_UNIT& u = d->unit[n];
        u.nType = type;
        u.nReserved[0] = u.nReserved[1] = 0;
        u.nTile[3] = 0;
        const int32_t jokers = j.used1 + j.used2;
        if (type == HU_UNIT_CHOW) {
            u.nTile[0] = x;
            u.nTile[1] = x + 1;
            u.nTile[2] = x + 2;
            if (jokerPos >= 0)
                u.nTile[jokerPos] = joker0;
        } else {
            const int32_t slots = type == HU_UNIT_FOUR ? 4 : type == HU_UNIT_PUNG ? 3 : 2;
            u.nTile[2] = 0;
            for (int32_t i = 0; i < slots; ++i) {
                const int32_t k = i - (slots - jokers);  // the k-th joker slot, or negative
                u.nTile[i] = k < 0 ? x : JokerSlot(k, j.used1, s_.j1Index, s_.j2Index);
            }
        }
        d->nUnits = n + 1;
    }

    template <bool J>
    bool Next(bool pairTaken) {
        if constexpr (J) {
            if (p1_ + p2_ == 0)
                return Search<false>(pairTaken);
        }
        return Search<J>(pairTaken);
    }

    bool IsHonour(int32_t x) const {
        return defaultHonours_ ? (x >= kEast && x <= kWhite)
                               : mj::IsHonourAt(s_.cb, x, s_.j1, s_.j2, s_.rule) != 0;
    }

    // Takes `take` of x and `jokers` jokers, searches the rest, records the unit on success.
    template <bool J>
    bool TryKind(int32_t x, int32_t take, int32_t jokers, int32_t type, bool pairTaken) {
        if (--tries_ < 0)
            return false;
        Jokers j;
        if (J && !Take(jokers, j))
            return false;
        const uint64_t held = held_;
        Remove(x, take);
        const bool ok = RestSplits(x, pairTaken) && Next<J>(pairTaken);
        PutBack(x, take);
        held_ = held;
        if (J)
            Give(j);
        if (ok)
            Record(type, x, j);
        return ok;
    }

    // A chow from the held members a, b (and c, or a joker in the slot jokerPos).
    template <bool J>
    bool TryChow(int32_t x, int32_t a, int32_t b, int32_t c, int32_t jokers, int32_t jokerPos,
                 int32_t honour, bool pairTaken) {
        if (--tries_ < 0)
            return false;
        Jokers j;
        if (J && !Take(jokers, j))
            return false;
        const uint64_t held = held_;
        Remove(a, 1);
        Remove(b, 1);
        if (c)
            Remove(c, 1);
        const bool ok = RestSplits(x, pairTaken) && Next<J>(pairTaken);
        PutBack(a, 1);
        PutBack(b, 1);
        if (c)
            PutBack(c, 1);
        held_ = held;
        if (J)
            Give(j);
        if (ok)
            Record(HU_UNIT_CHOW, honour ? 0 : x, j, jokerPos, honour);
        return ok;
    }

    bool OnlyJokers(bool pairTaken) {
        const int32_t jokers = p1_ + p2_;
        if (jokers == 0)
            return true;
        Jokers j;
        if (jokers >= 3) {
            Take(3, j);
            const bool ok = Next<true>(pairTaken);
            Give(j);
            if (ok) {
                MJ_AddJokerUnit(s_.details, HU_UNIT_PUNG, j.used1, j.used2, s_.j1Index, s_.j2Index);
                return true;
            }
        }
        if (!pairTaken && jokers >= 2) {
            j = Jokers{};
            Take(2, j);
            const bool ok = Next<true>(true);
            Give(j);
            if (ok) {
                MJ_AddJokerUnit(s_.details, HU_UNIT_PAIR, j.used1, j.used2, s_.j1Index, s_.j2Index);
                return true;
            }
        }
        return false;
    }

    template <bool J>
    bool Search(bool pairTaken) {
        if (!held_)
            return J ? OnlyJokers(pairTaken) : true;
        const int32_t x = std::countr_zero(held_);
        const int32_t n = c_[x];
        const int32_t jokers = J ? p1_ + p2_ : 0;

        if (n == 4 && TryKind<J>(x, 4, 0, HU_UNIT_FOUR, pairTaken))
            return true;
        if (n >= 3 && TryKind<J>(x, 3, 0, HU_UNIT_PUNG, pairTaken))
            return true;
        if (J && n >= 2 && jokers >= 1 && TryKind<J>(x, 2, 1, HU_UNIT_PUNG, pairTaken))
            return true;
        if (J && n >= 1 && jokers >= 2 && TryKind<J>(x, 1, 2, HU_UNIT_PUNG, pairTaken))
            return true;
        if (!pairTaken) {
            if (n >= 2 && TryKind<J>(x, 2, 0, HU_UNIT_PAIR, true))
                return true;
            if (J && n >= 1 && jokers >= 1 && TryKind<J>(x, 1, 1, HU_UNIT_PAIR, true))
                return true;
        }

        if (IsHonour(x)) {
            if (!(s_.rule & MJ_RULE_HONOUR_CHOW))
                return false;
            for (int32_t v = 1; v < kFirstJokerHonourChow; ++v) {
                const int32_t* m = kHonourChows[v];
                if (c_[m[0]] > 0 && c_[m[1]] > 0 && c_[m[2]] > 0 &&
                    TryChow<J>(x, m[0], m[1], m[2], 0, -1, v, pairTaken)) {
                    return true;
                }
            }
            if (!J || jokers < 1)
                return false;
            for (int32_t v = kFirstJokerHonourChow; v <= HU_HONOUR_CHOW_COUNT; ++v) {
                int32_t held[2];
                int32_t k = 0;
                for (int32_t slot : kHonourChows[v]) {
                    if (slot != kJokerSlot)
                        held[k++] = slot;
                }
                if (c_[held[0]] > 0 && c_[held[1]] > 0 &&
                    TryChow<J>(x, held[0], held[1], 0, 1, -1, v, pairTaken)) {
                    return true;
                }
            }
            return false;
        }

        const int32_t face = x % 10;
        if (x >= 30 || face < 1)
            return false;  // no suit tile: nothing else holds it
        if (face <= 7 && c_[x + 1] > 0 && c_[x + 2] > 0 &&
            TryChow<J>(x, x, x + 1, x + 2, 0, -1, 0, pairTaken)) {
            return true;
        }
        if (!J || jokers < 1)
            return false;
        if (face <= 8 && c_[x + 1] > 0 && TryChow<J>(x, x, x + 1, 0, 1, 2, 0, pairTaken)) {
            return true;
        }
        if (face <= 7 && c_[x + 2] > 0 && TryChow<J>(x, x, x + 2, 0, 1, 1, 0, pairTaken)) {
            return true;
        }
        return false;
    }

    int32_t tries_;
    const Shape& s_;
    int32_t* c_;
    int32_t p1_;
    int32_t p2_;
    uint64_t held_;
    bool defaultHonours_;
    Guide* guide_;
};

// Whether the guided search covers the hand: the tables know counts 0..4 of the groups' kinds,
// units without honour chows, and up to 8 jokers.
bool UsesTables(const Shape& s, const Summary& m) {
    return m.all >= 0 && !m.above4 && (m.held & ~kGroupBits) == 0 &&
           s.cb.isHonour == &MJ_IsHonour && !(s.rule & MJ_RULE_HONOUR_CHOW) &&
           s.Jokers() <= hu_tables::kMaxJokers;
}

constexpr int32_t kQuickTries = 32;

bool Standard(const Shape& s, int32_t* work, const Summary& m, bool pairTaken,
              bool tables = true, int32_t quickTries = kQuickTries) {
    if (m.all < 0)
        return false;  // a negative count is no hand
    if (tables && UsesTables(s, m)) {
        // Without jokers most hands take a few branches, and the few that would take many go
        // to the tables; with jokers the plain search tries many joker branches that the
        // tables rule out at once.
        if (quickTries > 0 && s.Jokers() == 0) {
            StandardSearch<false> quick(s, work, m.held, nullptr, quickTries);
            const bool won = quick.Run(pairTaken);
            if (!quick.OutOfTries())
                return won;
        }
        Guide guide = MakeGuide(work);
        return StandardSearch<true>(s, work, m.held, &guide).Run(pairTaken);
    }
    return StandardSearch<false>(s, work, m.held).Run(pairTaken);
}

bool SevenPairs(const Shape& s, const int32_t* c, const Summary&) {
    if (!(s.formMask & HU_FORM_SEVEN_PAIRS))
        return false;
    const int32_t total = TotalOf(c) + s.Jokers();
    if (total != 12 && total != 14)
        return false;
    int32_t odd = 0;
    for (int32_t i = 0; i < MJ_COUNTS_SIZE; ++i) {
        if (c[i] < 0 || c[i] > 4)
            return false;
        if (c[i] == 1 || c[i] == 3)
            ++odd;
    }
    if (s.Jokers() < odd)
        return false;
    int32_t p1 = s.pool1;
    int32_t p2 = s.pool2;
    for (int32_t i = 1; i < MJ_COUNTS_SIZE; ++i) {
        if (c[i] == 0)
            continue;
        int32_t used1 = 0, used2 = 0;
        if (c[i] == 1 || c[i] == 3)
            TakeOne(p1, p2, used1, used2);
        const int32_t type = c[i] >= 3 ? HU_UNIT_FOUR : HU_UNIT_PAIR;
        MJ_AddHuUnit(s.details, type, i, used1, used2, s.j1Index, s.j2Index, -1, 0);
    }
    return true;
}

bool NotConnectedOnce(const Shape& s, const int32_t* c, const Summary&) {
    if (TotalOf(c) + s.Jokers() != 14)
        return false;
    for (int32_t i = 0; i < MJ_COUNTS_SIZE; ++i) {
        if (c[i] < 0 || c[i] > 1)
            return false;
    }
    for (int32_t i = 1; i < 30; ++i) {
        if (c[i] == 1 && i % 10 != 9 && (c[i + 1] > 0 || c[i + 2] > 0))
            return false;
    }
    return true;
}

bool SevenHonoursOnce(const Shape& s, const int32_t* c, const Summary&) {
    int32_t missing = 0;
    for (int32_t i = kEast; i <= kWhite; ++i) {
        if (c[i] <= 0)
            ++missing;
    }
    if (missing == 0)
        return true;
    if (s.rule & MJ_RULE_NO_JOKER_SEVEN_HONOURS)
        return false;
    return s.Jokers() >= missing;
}

bool AllHonoursOnce(const Shape& s, const int32_t* c, const Summary& m) {
    if (s.cb.isHonour == &MJ_IsHonour)
        return m.OnlyKinds(kHonourBits, s.Jokers());
    if (TotalOf(c) + s.Jokers() <= 0)
        return false;
    for (int32_t i = 0; i < MJ_COUNTS_SIZE; ++i) {
        if (c[i] < 0)
            return false;
        if (c[i] > 0 && (!ValidIndex(i) || !mj::IsHonourAt(s.cb, i, s.j1, s.j2, s.rule))) {
            return false;
        }
    }
    return true;
}

bool All258(const Shape& s, const int32_t*, const Summary& m) {
    if (!(s.formMask & HU_FORM_ALL_258))
        return false;
    if (!m.OnlyKinds(k258Bits, s.Jokers()))
        return false;
    MJ_AddHuUnit(s.details, HU_UNIT_ALL_258, 0, 0, 0, 0, 0, -1, 0);
    return true;
}

// Not-connected, seven honours and all honours get a second chance under the substitute rule:
// a single tile on joker 1's index goes back to being the substitute.
template <class Test>
bool WithSubstituteRetry(const Shape& s, const int32_t* c, const Summary& m, Test test) {
    if (test(s, c, m))
        return true;
    if (!(s.rule & MJ_RULE_SUBSTITUTE) || !ValidIndex(s.j1Index) || c[s.j1Index] != 1) {
        return false;
    }
    const int32_t sub = s.cb.substitute(s.j1Index, s.j2Index, s.rule);
    if (!ValidIndex(sub) || sub == s.j1Index)
        return false;
    int32_t moved[MJ_COUNTS_SIZE];
    std::memcpy(moved, c, sizeof(moved));
    moved[sub] = 1;
    moved[s.j1Index] = 0;
    return test(s, moved, Summarize(moved));
}

bool NotConnected(const Shape& s, const int32_t* c, const Summary& m) {
    if (!(s.formMask & HU_FORM_NOT_CONNECTED))
        return false;
    if (!WithSubstituteRetry(s, c, m, NotConnectedOnce))
        return false;
    MJ_AddHuUnit(s.details, HU_UNIT_NOT_CONNECTED, 0, 0, 0, 0, 0, -1, 0);
    return true;
}

bool SevenHonours(const Shape& s, const int32_t* c, const Summary& m) {
    if (!(s.formMask & HU_FORM_SEVEN_HONOURS))
        return false;
    if (!WithSubstituteRetry(s, c, m, SevenHonoursOnce))
        return false;
    MJ_AddHuUnit(s.details, HU_UNIT_SEVEN_HONOURS, 0, 0, 0, 0, 0, -1, 0);
    return true;
}

bool AllHonours(const Shape& s, const int32_t* c, const Summary& m) {
    if (!(s.formMask & HU_FORM_ALL_HONOURS))
        return false;
    if (!WithSubstituteRetry(s, c, m, AllHonoursOnce))
        return false;
    MJ_AddHuUnit(s.details, HU_UNIT_ALL_HONOURS, 0, 0, 0, 0, 0, -1, 0);
    return true;
}

Shape MakeShape(const MJ_TILE_CALLBACKS& cb, int32_t pool1, int32_t pool2, int32_t j1Index,
                int32_t j2Index, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule, HU_FORM_MASK formMask,
                HU_DETAILS* details) {
    return Shape{cb, Pool(pool1), Pool(pool2), j1Index, j2Index, j1, j2, rule, formMask, details};
}

int32_t Result(bool win) {
    return win ? MJ_HU : 0;
}

}  // namespace

namespace mj {

int32_t JokerIndex(const MJ_TILE_CALLBACKS& cb, int32_t joker, MJ_RULE_FLAGS rule) {
    if (joker < 0)
        return 0;
    const int32_t index = IndexOf(cb, joker, rule);
    return ValidIndex(index) ? index : 0;
}

}  // namespace mj

namespace {

// The shape test on a working copy whose summary is m. The record d is zeroed before the
// tests write, unless *zeroed says a shape test of the same call zeroed it already: one that
// failed wrote nothing after.
int32_t CheckShapesWith(const MJ_TILE_CALLBACKS& cb, int32_t* work, const Summary& m,
                        int32_t pool1, int32_t pool2, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule,
                        HU_FORM_MASK formMask, HU_DETAILS* d, uint32_t mode, bool tables,
                        bool* zeroed) {
    if (cb.isFlower == &MJ_IsFlower ? m.flowers > 0 : CountFlowers(cb, work, j1, j2, rule) > 0) {
        return 0;
    }
    if (!*zeroed) {
        mj::ZeroDetails(d);
        *zeroed = true;
    }
    const Shape s = MakeShape(cb, pool1, pool2, mj::JokerIndex(cb, j1, rule), mj::JokerIndex(cb, j2, rule),
                              j1, j2, rule, formMask, d);

    if (mode & HU_FORM_SEVEN_PAIRS)
        return Result(SevenPairs(s, work, m));
    if (mode & HU_FORM_NOT_CONNECTED)
        return Result(NotConnected(s, work, m));
    if (mode & HU_FORM_SEVEN_HONOURS)
        return Result(SevenHonours(s, work, m));
    if (mode & HU_FORM_ALL_HONOURS)
        return Result(AllHonours(s, work, m));
    if (mode & HU_FORM_ALL_258)
        return Result(All258(s, work, m));

    return Result(SevenPairs(s, work, m) || NotConnected(s, work, m) || SevenHonours(s, work, m) ||
                  AllHonours(s, work, m) || All258(s, work, m) || Standard(s, work, m, false, tables));
}

// CanHu with the default tile routines and no substitute: the same steps on one working
// copy, summarized once.
int32_t DefaultCanHu(const MJ_TILE_CALLBACKS& cb, const int32_t* counts, int32_t tile, int32_t j1,
                     int32_t j2, MJ_RULE_FLAGS rule, HU_FORM_MASK formMask, HU_DETAILS* details,
                     uint32_t mode) {
    HU_DETAILS scratch;
    HU_DETAILS* d = details ? details : &scratch;
    int32_t work[MJ_COUNTS_SIZE];
    std::memcpy(work, counts, sizeof(work));
    auto indexOf = [](int32_t id) -> int32_t {
        return static_cast<uint32_t>(id) < 152u ? mj::kDefaultIndex[static_cast<uint32_t>(id)]
                                                 : -10;
    };
    const int32_t tileIndex = tile >= 0 ? std::max(indexOf(tile), 0) : 0;
    if (tileIndex)
        ++work[tileIndex];
    Summary m = SummaryOf(work);
    bool zeroed = false;
    auto shapes = [&](int32_t pool1, int32_t pool2, int32_t sj1, int32_t sj2) {
        return CheckShapesWith(cb, work, m, pool1, pool2, sj1, sj2, rule, formMask, d, mode, true,
                               &zeroed);
    };
    if (!(rule & MJ_RULE_JOKERS))
        return shapes(0, 0, -1, -1);

    const int32_t i1 = j1 >= 0 ? indexOf(j1) : 0;
    const int32_t i2 = j2 >= 0 ? indexOf(j2) : 0;
    const bool take1 = j1 >= 0 && ValidIndex(i1);
    const bool take2 = j1 != -1 && j2 >= 0 && ValidIndex(i2);
    const bool tileIsJoker = j1 != -1 && tileIndex > 0 && tileIndex < 40 &&
                             ((j1 >= 0 && tileIndex == i1) || (j2 >= 0 && tileIndex == i2));
    // The jokers taken out, wild; the last test of a call, so the copy need not come back.
    auto wild = [&] {
        int32_t pool1 = 0, pool2 = 0;
        uint64_t out = 0;
        if (take1) {
            pool1 = work[i1];
            work[i1] = 0;
            out |= uint64_t{1} << i1;
        }
        if (take2) {
            pool2 = work[i2];
            work[i2] = 0;
            out |= uint64_t{1} << i2;
        }
        if (m.all >= 0 && m.flowers == 0 && !m.above4)
            m.held &= ~out;  // nothing else of the summary changes
        else
            m = SummaryOf(work);
        return shapes(pool1, pool2, j1, j2);
    };

    const bool discardOrRob = mode & (MJ_HU_ON_DISCARD | MJ_HU_ROB_KONG);
    if (tileIsJoker) {
        if (rule & MJ_RULE_JOKER_AS_SELF) {
            const int32_t r = shapes(0, 0, -1, -1);
            if (r || discardOrRob)
                return r;
        } else if (discardOrRob) {
            return 0;
        }
        return wild();
    }
    if (rule & MJ_RULE_JOKER_AS_SELF) {
        const int32_t held = j1 == -1 ? 0 : mj::CountAt(counts, i1) + mj::CountAt(counts, i2);
        if (held > 0 && shapes(0, 0, -1, -1))
            return MJ_HU;
    }
    return wild();
}

}  // namespace

namespace mj {

int32_t CheckShapes(const MJ_TILE_CALLBACKS& cb, int32_t* work, int32_t pool1, int32_t pool2,
                    int32_t j1, int32_t j2, MJ_RULE_FLAGS rule, HU_FORM_MASK formMask,
                    HU_DETAILS* details, uint32_t mode, bool tables) {
    HU_DETAILS scratch;
    bool zeroed = false;
    return CheckShapesWith(cb, work, tables ? SummaryOf(work) : Summarize(work), pool1, pool2,
                           j1, j2, rule, formMask, details ? details : &scratch, mode, tables,
                           &zeroed);
}

int32_t CanHu(const MJ_TILE_CALLBACKS& cb, const int32_t* counts, int32_t tile, int32_t j1,
              int32_t j2, MJ_RULE_FLAGS rule, HU_FORM_MASK formMask, HU_DETAILS* details,
              uint32_t mode, bool tables) {
    if ((rule & MJ_RULE_NO_DISCARD_WIN) && (mode & MJ_HU_ON_DISCARD))
        return 0;
    if ((rule & MJ_RULE_NO_ROB_WIN) && (mode & MJ_HU_ROB_KONG))
        return 0;
    if (tables && cb.isFlower == &MJ_IsFlower && cb.isHonour == &MJ_IsHonour &&
        cb.isJoker == &MJ_IsJoker && DefaultCodes(cb) && !(rule & MJ_RULE_SUBSTITUTE)) {
        const int32_t quick = QuickCanHu(counts, tile, j1, j2, rule, formMask, details, mode);
        if (quick >= 0)
            return quick;
        return DefaultCanHu(cb, counts, tile, j1, j2, rule, formMask, details, mode);
    }

    int32_t work[MJ_COUNTS_SIZE];
    int32_t pool2 = 0;
    // With the default suit, face and joker routines every code below is a table look-up.
    const bool defaults = DefaultCodes(cb) && cb.isJoker == &MJ_IsJoker;
    auto defaultIndex = [](int32_t id) -> int32_t {
        return static_cast<uint32_t>(id) < 152u ? kDefaultIndex[static_cast<uint32_t>(id)] : -10;
    };
    const int32_t tileIndex =
        defaults ? (tile >= 0 ? std::max(defaultIndex(tile), 0) : 0) : JoiningIndex(cb, tile, rule);
    if (!(rule & MJ_RULE_JOKERS)) {
        std::memcpy(work, counts, sizeof(work));
        if (tileIndex)
            ++work[tileIndex];
        return CheckShapes(cb, work, 0, 0, -1, -1, rule, formMask, details, mode, tables);
    }

    const JokerPlan plan = PlanJokers(cb, j1, j2, rule);
    const bool tileIsJoker =
        defaults ? (j1 != -1 && tileIndex > 0 && tileIndex < 40 &&
                    ((j1 >= 0 && tileIndex == plan.i1) || (j2 >= 0 && tileIndex == plan.i2)))
                 : tile >= 0 && IsJokerAt(cb, IndexOf(cb, tile, rule), j1, j2, rule);
    auto asThemselves = [&] {
        std::memcpy(work, counts, sizeof(work));
        RemoveJokersAt(work, tileIndex, plan, rule, true, &pool2);
        return CheckShapes(cb, work, 0, 0, -1, -1, rule, formMask, details, mode, tables);
    };
    auto wild = [&] {
        std::memcpy(work, counts, sizeof(work));
        const int32_t pool1 = RemoveJokersAt(work, tileIndex, plan, rule, false, &pool2);
        return CheckShapes(cb, work, pool1, pool2, j1, j2, rule, formMask, details, mode, tables);
    };

    const bool discardOrRob = mode & (MJ_HU_ON_DISCARD | MJ_HU_ROB_KONG);
    if (tileIsJoker) {
        if (rule & MJ_RULE_JOKER_AS_SELF) {
            const int32_t r = asThemselves();
            if (r || discardOrRob)
                return r;
        } else if (discardOrRob) {
            return 0;
        }
        return wild();
    }
    if (rule & MJ_RULE_JOKER_AS_SELF) {
        // The jokers in the hand, as MJ_CountJokers counts them.
        const int32_t held = j1 == -1 ? 0 : CountAt(counts, plan.i1) + CountAt(counts, plan.i2);
        if (held > 0 && asThemselves())
            return MJ_HU;
    }
    return wild();
}

int32_t HuStandard(const int32_t* counts, int32_t pool1, int32_t pool2, int32_t j1Index,
                   int32_t j2Index, MJ_RULE_FLAGS rule, HU_DETAILS* details, bool pairTaken,
                   StandardPath path) {
    int32_t work[MJ_COUNTS_SIZE];
    std::memcpy(work, counts, sizeof(work));
    const Shape s = MakeShape(MJ_GetTileCallbacks(), pool1, pool2, j1Index, j2Index, -1, -1, rule,
                              0, details);
    return Result(Standard(s, work, Summarize(work), pairTaken, path != StandardPath::kPlain,
                           path == StandardPath::kGuided ? 0 : kQuickTries));
}

}  // namespace mj

int32_t MJ_CanHu(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule,
                 HU_FORM_MASK formMask, HU_DETAILS* details, uint32_t mode) {
    const MJ_TILE_CALLBACKS& cb = MJ_GetTileCallbacks();
    // The usual call: the default routines (their record is the one interned default) and
    // no win refused by the rule word.
    const bool refused = ((rule & MJ_RULE_NO_DISCARD_WIN) && (mode & MJ_HU_ON_DISCARD)) ||
                         ((rule & MJ_RULE_NO_ROB_WIN) && (mode & MJ_HU_ROB_KONG));
    if (&cb == &MJ_DefaultTileCallbacks() && !refused && !(rule & MJ_RULE_SUBSTITUTE)) {
        const int32_t quick = mj::QuickCanHu(counts, tile, j1, j2, rule, formMask, details, mode);
        if (quick >= 0)
            return quick;
    }
    return mj::CanHu(cb, counts, tile, j1, j2, rule, formMask, details, mode);
}

int32_t MJ_CheckHuShapes(const int32_t* counts, int32_t pool1, int32_t pool2, int32_t j1,
                         int32_t j2, int32_t, MJ_RULE_FLAGS rule, HU_FORM_MASK formMask,
                         HU_DETAILS* details, uint32_t mode) {
    int32_t work[MJ_COUNTS_SIZE];
    std::memcpy(work, counts, sizeof(work));
    return mj::CheckShapes(MJ_GetTileCallbacks(), work, pool1, pool2, j1, j2, rule, formMask,
                           details, mode);
}

namespace {

// The single-shape entries know only the joker indexes; the callbacks get no joker ids.
template <class Test>
int32_t SingleShape(const int32_t* counts, int32_t pool1, int32_t pool2, int32_t j1Index,
                    int32_t j2Index, MJ_RULE_FLAGS rule, HU_FORM_MASK formMask, HU_DETAILS* details,
                    Test test) {
    HU_DETAILS scratch{};
    int32_t work[MJ_COUNTS_SIZE];
    std::memcpy(work, counts, sizeof(work));
    const Shape s = MakeShape(MJ_GetTileCallbacks(), pool1, pool2, j1Index, j2Index, -1, -1, rule,
                              formMask, details ? details : &scratch);
    return Result(test(s, work, Summarize(work)));
}

}  // namespace

int32_t MJ_HuStandard(const int32_t* counts, int32_t pool1, int32_t pool2, int32_t j1Index,
                      int32_t j2Index, int32_t, MJ_RULE_FLAGS rule, HU_FORM_MASK formMask,
                      HU_DETAILS* details, int32_t pairTaken) {
    return SingleShape(counts, pool1, pool2, j1Index, j2Index, rule, formMask, details,
                       [pairTaken](const Shape& s, int32_t* work, const Summary& m) {
                           return Standard(s, work, m, pairTaken != 0);
                       });
}

int32_t MJ_Hu7Dui(const int32_t* counts, int32_t pool1, int32_t pool2, int32_t j1Index,
                  int32_t j2Index, int32_t, MJ_RULE_FLAGS rule, HU_FORM_MASK formMask,
                  HU_DETAILS* details) {
    return SingleShape(
        counts, pool1, pool2, j1Index, j2Index, rule, formMask, details,
        [](const Shape& s, int32_t* work, const Summary& m) { return SevenPairs(s, work, m); });
}

int32_t MJ_HuNotConnected(const int32_t* counts, int32_t pool1, int32_t pool2, int32_t j1Index,
                          int32_t j2Index, int32_t, MJ_RULE_FLAGS rule, HU_FORM_MASK formMask,
                          HU_DETAILS* details) {
    return SingleShape(
        counts, pool1, pool2, j1Index, j2Index, rule, formMask, details,
        [](const Shape& s, int32_t* work, const Summary& m) { return NotConnected(s, work, m); });
}

int32_t MJ_HuSevenHonours(const int32_t* counts, int32_t pool1, int32_t pool2, int32_t j1Index,
                          int32_t j2Index, int32_t, MJ_RULE_FLAGS rule, HU_FORM_MASK formMask,
                          HU_DETAILS* details) {
    return SingleShape(
        counts, pool1, pool2, j1Index, j2Index, rule, formMask, details,
        [](const Shape& s, int32_t* work, const Summary& m) { return SevenHonours(s, work, m); });
}

int32_t MJ_HuAllHonours(const int32_t* counts, int32_t pool1, int32_t pool2, int32_t j1Index,
                        int32_t j2Index, int32_t, MJ_RULE_FLAGS rule, HU_FORM_MASK formMask,
                        HU_DETAILS* details) {
    return SingleShape(
        counts, pool1, pool2, j1Index, j2Index, rule, formMask, details,
        [](const Shape& s, int32_t* work, const Summary& m) { return AllHonours(s, work, m); });
}

int32_t MJ_HuAll258(const int32_t* counts, int32_t pool1, int32_t pool2, int32_t j1Index,
                    int32_t j2Index, int32_t, MJ_RULE_FLAGS rule, HU_FORM_MASK formMask,
                    HU_DETAILS* details) {
    return SingleShape(
        counts, pool1, pool2, j1Index, j2Index, rule, formMask, details,
        [](const Shape& s, int32_t* work, const Summary& m) { return All258(s, work, m); });
}

void MJ_MergeHuDetails(HU_DETAILS* target, const HU_DETAILS* source) {
    int32_t* t = target->Words();
    const int32_t* s = source->Words();
    for (int i = 0; i < 4; ++i)
        t[i] |= s[i];
    // Sums wrap rather than overflow.
    for (int i = 4; i < 68; ++i) {
        t[i] = static_cast<int32_t>(static_cast<uint32_t>(t[i]) + static_cast<uint32_t>(s[i]));
    }
}

int32_t MJ_CountFourUnits(const HU_DETAILS* details) {
    int32_t fours = 0;
    for (int32_t i = 0; i < ClampedUnitCount(details); ++i) {
        if (details->unit[i].nType == HU_UNIT_FOUR)
            ++fours;
    }
    return fours;
}

int32_t MJ_CountJokerSlots(const HU_DETAILS* details) {
    int32_t slots = 0;
    for (int32_t i = 0; i < ClampedUnitCount(details); ++i) {
        for (int32_t t : details->unit[i].nTile) {
            if (t < 0)
                ++slots;
        }
    }
    return slots;
}

int32_t MJ_IsUnitValid(const HU_UNIT* unit, int32_t, int32_t, MJ_RULE_FLAGS) {
    int32_t s[4];
    for (int i = 0; i < 4; ++i) {
        const int64_t v = unit->nTile[i];
        s[i] = static_cast<int32_t>(v < 0 ? (-v > 1000 ? 1000 : -v) : v);
    }
    switch (unit->nType) {
        case HU_UNIT_CHOW: {
            int32_t counts[MJ_COUNTS_SIZE] = {};
            for (int i = 0; i < 3; ++i) {
                if (ValidIndex(s[i]))
                    ++counts[s[i]];
            }
            return ValidIndex(s[0]) && MJ_HasChowAround(counts, s[0], -1, -1, 0) ? 1 : 0;
        }
        case HU_UNIT_PUNG:
            return s[0] == s[1] && s[1] == s[2] ? 1 : 0;
        case HU_UNIT_PAIR:
            return s[0] == s[1] ? 1 : 0;
        case HU_UNIT_FOUR:
            return s[0] == s[1] && s[1] == s[2] && s[2] == s[3] ? 1 : 0;
        default:
            return 0;
    }
}

int32_t MJ_CheckJokerUnits(const HU_DETAILS* details, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule) {
    int32_t units = 0;
    for (int32_t i = 0; i < ClampedUnitCount(details); ++i) {
        const HU_UNIT& u = details->unit[i];
        bool joker = false;
        for (int32_t t : u.nTile)
            joker = joker || t < 0;
        if (!joker)
            continue;
        if (!MJ_IsUnitValid(&u, j1, j2, rule))
            return 0;
        ++units;
    }
    return units;
}

int32_t MJ_AddHuUnit(HU_DETAILS* details, int32_t type, int32_t index, int32_t used1, int32_t used2,
                     int32_t j1Index, int32_t j2Index, int32_t jokerPos, int32_t honourVariant) {
    AddUnit(details, type, index, used1, used2, j1Index, j2Index, jokerPos, honourVariant);
    return details->nUnits;
}

int32_t MJ_AddHuUnitTiles(HU_DETAILS* details, int32_t type, int32_t slot1, int32_t slot2,
                          int32_t slot3, int32_t slot4) {
    HU_UNIT* u = NewUnit(details, type);
    if (!u)
        return details->nUnits;
    u->nTile[0] = slot1;
    u->nTile[1] = slot2;
    u->nTile[2] = slot3;
    u->nTile[3] = slot4;
    return details->nUnits;
}

int32_t MJ_AddJokerUnit(HU_DETAILS* details, int32_t type, int32_t used1, int32_t used2,
                        int32_t j1Index, int32_t j2Index) {
    return MJ_AddHuUnit(details, type, 0, used1, used2, j1Index, j2Index, -1, 0);
}

int32_t MJ_UseJoker(int32_t* saved1, int32_t* saved2, int32_t* pool1, int32_t* pool2, int32_t n) {
    *saved1 = *pool1;
    *saved2 = *pool2;
    int32_t taken = 0;
    int32_t used1 = 0, used2 = 0;
    while (taken < n && TakeOne(*pool1, *pool2, used1, used2))
        ++taken;
    return taken;
}

void MJ_RestoreJokers(int32_t saved1, int32_t saved2, int32_t* pool1, int32_t* pool2) {
    *pool1 = saved1;
    *pool2 = saved2;
}

int32_t MJ_TakeJoker(int32_t* pool1, int32_t* pool2, int32_t j1Index, int32_t j2Index) {
    int32_t used1 = 0, used2 = 0;
    if (!TakeOne(*pool1, *pool2, used1, used2))
        return 0;
    return used1 ? j1Index : j2Index;
}

int32_t MJ_JokerTotal(int32_t pool1, int32_t pool2) {
    return pool1 < 0 || pool2 < 0 ? 0 : pool1 + pool2;
}

int32_t MJ_CountFlowers(const int32_t* counts, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule) {
    return CountFlowers(MJ_GetTileCallbacks(), counts, j1, j2, rule);
}
