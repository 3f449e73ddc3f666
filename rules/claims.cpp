#include "rules/claims.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "rules/tile_internal.h"

namespace {

using mj::CountAt;
using mj::IndexOf;
using mj::ValidIndex;

int32_t IsJokerTile(const MJ_TILE_CALLBACKS& cb, int32_t id, int32_t j1, int32_t j2,
                    MJ_RULE_FLAGS rule) {
    return id < 0 ? 0 : mj::IsJokerAt(cb, IndexOf(cb, id, rule), j1, j2, rule);
}

// A discarded joker is claimable only when jokers count as themselves.
bool JokerGuardRefuses(const MJ_TILE_CALLBACKS& cb, int32_t id, int32_t j1, int32_t j2,
                       MJ_RULE_FLAGS rule) {
    return (rule & MJ_RULE_JOKERS) && !(rule & MJ_RULE_JOKER_AS_SELF) &&
           IsJokerTile(cb, id, j1, j2, rule);
}

// Which combinations of joker (0x1), substitute (0x4), jokers-as-themselves (0x8) and honour
// chows (0x20) allow chows at all: honour chows never go with the substitute, and the
// substitute or jokers-as-themselves need jokers in play.
bool ChowGateAllows(MJ_RULE_FLAGS rule) {
    const bool j = rule & MJ_RULE_JOKERS;
    const bool f = rule & MJ_RULE_SUBSTITUTE;
    const bool e = rule & MJ_RULE_JOKER_AS_SELF;
    const bool h = rule & MJ_RULE_HONOUR_CHOW;
    if (h && f)
        return false;
    if ((e || f) && !j)
        return false;
    return true;
}

// The tests of the chow that do not depend on the hand.
bool ChowAllowed(const MJ_TILE_CALLBACKS& cb, int32_t id, int32_t j1, int32_t j2,
                 MJ_RULE_FLAGS rule) {
    if (rule & MJ_RULE_NO_CHOW)
        return false;
    if (JokerGuardRefuses(cb, id, j1, j2, rule))
        return false;
    return ChowGateAllows(rule);
}

// For each index below 40, bit k set when the run of three from index - 2 + k stays inside
// the index's suit (faces 1..9 of one tens).
constexpr std::array<uint8_t, 40> kRunStarts = [] {
    std::array<uint8_t, 40> starts{};
    for (int32_t index = 1; index < 40; ++index) {
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t start = index - 2 + k;
            const int32_t face = start % 10;
            if (start > 0 && start / 10 == index / 10 && face >= 1 && face <= 7)
                starts[index] |= static_cast<uint8_t>(1 << k);
        }
    }
    return starts;
}();

int32_t HasChowAround(const int32_t* counts, int32_t index) {
    // Flowers never chow; runs never leave the suit.
    if (index <= 0 || index >= 40 || counts[index] <= 0)
        return 0;
    const uint32_t starts = kRunStarts[index];
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t start = index - 2 + k;
        if ((starts >> k) & 1 && counts[start] > 0 && counts[start + 1] > 0 &&
            counts[start + 2] > 0) {
            return 1;
        }
    }
    return 0;
}

int32_t HasHonourChow(const int32_t* counts, int32_t index, MJ_RULE_FLAGS rule) {
    if (!(rule & MJ_RULE_HONOUR_CHOW))
        return 0;
    const bool wind = index >= 31 && index <= 34;
    const int32_t first = wind ? 31 : 35;
    const int32_t last = wind ? 34 : 37;
    int32_t others = 0;
    for (int32_t i = first; i <= last; ++i) {
        if (i != index && counts[i] > 0)
            ++others;
    }
    return others >= 2 ? 1 : 0;
}

// The index the chow test looks at for a claimed index: under the substitute rule the
// substitute plays joker 1's face.
int32_t ChowLookIndex(const MJ_TILE_CALLBACKS& cb, int32_t index, int32_t j1, int32_t j2,
                      MJ_RULE_FLAGS rule) {
    if ((rule & MJ_RULE_SUBSTITUTE) && index == mj::SubstituteIndex(cb, j1, j2, rule)) {
        return MJ_MakeIndex(mj::SuitOf(cb, j1, rule), mj::FaceOf(cb, j1, rule));
    }
    return index;
}

int32_t CanChiIndex(const MJ_TILE_CALLBACKS& cb, const int32_t* counts, int32_t index, int32_t j1,
                    int32_t j2, MJ_RULE_FLAGS rule) {
    index = ChowLookIndex(cb, index, j1, j2, rule);
    if (!ValidIndex(index))
        return 0;
    if (!mj::IsHonourAt(cb, index, j1, j2, rule))
        return HasChowAround(counts, index);
    return (rule & MJ_RULE_HONOUR_CHOW) ? HasHonourChow(counts, index, rule) : 0;
}

// The hand-dependent part of the chow test, on a working copy that it changes.
int32_t ChiOnWorkingCopy(const MJ_TILE_CALLBACKS& cb, int32_t* work, int32_t id, int32_t j1,
                         int32_t j2, MJ_RULE_FLAGS rule) {
    int32_t index = 0;
    int32_t j2Count = 0;
    mj::RemoveJokers(cb, work, id, j1, j2, &index, rule, true, &j2Count);
    return CanChiIndex(cb, work, index, j1, j2, rule) ? MJ_CHI : 0;
}

int32_t CanChi(const MJ_TILE_CALLBACKS& cb, const int32_t* counts, int32_t id, int32_t j1,
               int32_t j2, MJ_RULE_FLAGS rule) {
    if (!ChowAllowed(cb, id, j1, j2, rule))
        return 0;
    int32_t work[MJ_COUNTS_SIZE];
    std::memcpy(work, counts, sizeof(work));
    return ChiOnWorkingCopy(cb, work, id, j1, j2, rule);
}

int32_t CanAnGang(const MJ_TILE_CALLBACKS& cb, const int32_t* counts, int32_t j1, int32_t j2,
                  MJ_RULE_FLAGS rule, int32_t* index) {
    if (index)
        *index = 0;
    for (int32_t i = 1; i < MJ_COUNTS_SIZE; ++i) {
        if (counts[i] != 4)
            continue;
        if (!(rule & MJ_RULE_JOKERS) || (rule & MJ_RULE_JOKER_AS_SELF) ||
            !mj::IsJokerAt(cb, i, j1, j2, rule)) {
            if (index)
                *index = i;
            return MJ_GANG;
        }
    }
    return 0;
}

// Pung and exposed kong: `need` tiles of the claimed kind in the hand.
int32_t CanClaimSame(const MJ_TILE_CALLBACKS& cb, const int32_t* counts, int32_t id, int32_t j1,
                     int32_t j2, MJ_RULE_FLAGS rule, int32_t need) {
    if (JokerGuardRefuses(cb, id, j1, j2, rule))
        return 0;
    if (id < 0 || id > 151)
        return 0;
    return CountAt(counts, IndexOf(cb, id, rule)) >= need;
}

int32_t SameTilesClaim(const int32_t* hand, int32_t n, int32_t id, int32_t j1, int32_t j2,
                       MJ_RULE_FLAGS rule, int32_t* out, int32_t need, int32_t result) {
    const MJ_TILE_CALLBACKS& cb = MJ_GetTileCallbacks();
    FillMinusOne(out, n);
    int32_t counts[MJ_COUNTS_SIZE] = {};
    mj::CountTiles(cb, hand, n, counts, rule);
    if (!CanClaimSame(cb, counts, id, j1, j2, rule, need))
        return 0;
    MJ_CopySameTiles(hand, n, id, out, need < n ? need : n, rule);
    return result;
}

}  // namespace

int32_t MJ_CanPeng(const int32_t* counts, int32_t id, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule) {
    return CanClaimSame(MJ_GetTileCallbacks(), counts, id, j1, j2, rule, 2) ? MJ_PENG : 0;
}

int32_t MJ_CanMnGang(const int32_t* counts, int32_t id, int32_t j1, int32_t j2,
                     MJ_RULE_FLAGS rule) {
    return CanClaimSame(MJ_GetTileCallbacks(), counts, id, j1, j2, rule, 3) ? MJ_GANG : 0;
}

int32_t MJ_CanChi(const int32_t* counts, int32_t id, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule) {
    return CanChi(MJ_GetTileCallbacks(), counts, id, j1, j2, rule);
}

int32_t MJ_CanAnGang(const int32_t* counts, int32_t, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule,
                     int32_t* index) {
    return CanAnGang(MJ_GetTileCallbacks(), counts, j1, j2, rule, index);
}

int32_t MJ_CanHua(const int32_t* counts, int32_t id, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule) {
    const MJ_TILE_CALLBACKS& cb = MJ_GetTileCallbacks();
    const int32_t index = IndexOf(cb, id, rule);
    if (!ValidIndex(index) || !mj::IsFlowerAt(cb, index, j1, j2, rule))
        return 0;
    return counts[index] >= 1 ? MJ_HUA : 0;
}

int32_t MJ_CanChiIndex(const int32_t* counts, int32_t index, int32_t j1, int32_t j2,
                       MJ_RULE_FLAGS rule) {
    return CanChiIndex(MJ_GetTileCallbacks(), counts, index, j1, j2, rule);
}

int32_t MJ_HasChowAround(const int32_t* counts, int32_t index, int32_t, int32_t, MJ_RULE_FLAGS) {
    return HasChowAround(counts, index);
}

int32_t MJ_HasHonourChow(const int32_t* counts, int32_t index, int32_t, int32_t,
                         MJ_RULE_FLAGS rule) {
    return HasHonourChow(counts, index, rule);
}

int32_t MJ_PengTiles(const int32_t* hand, int32_t n, int32_t id, int32_t j1, int32_t j2,
                     MJ_RULE_FLAGS rule, int32_t* out) {
    return SameTilesClaim(hand, n, id, j1, j2, rule, out, 2, MJ_PENG);
}

int32_t MJ_MnGangTiles(const int32_t* hand, int32_t n, int32_t id, int32_t j1, int32_t j2,
                       MJ_RULE_FLAGS rule, int32_t* out) {
    return SameTilesClaim(hand, n, id, j1, j2, rule, out, 3, MJ_GANG);
}

int32_t MJ_ChiTiles(const int32_t* hand, int32_t n, int32_t id, int32_t j1, int32_t j2,
                    MJ_RULE_FLAGS rule, int32_t* out) {
    const MJ_TILE_CALLBACKS& cb = MJ_GetTileCallbacks();
    FillMinusOne(out, n);
    int32_t counts[MJ_COUNTS_SIZE] = {};

    // A pair passes only when both of its tiles end up in the run (or honour group) of the
    // index the chow test looks at; a tile ends up at its own index, or at joker 1's when it
    // is the substitute. Entries that can reach neither are skipped without a test.
    const int32_t tileIndex = IndexOf(cb, id, rule);
    const int32_t look = ChowLookIndex(cb, tileIndex, j1, j2, rule);
    const bool honour = ValidIndex(look) && mj::IsHonourAt(cb, look, j1, j2, rule);
    bool filter = !honour || (look >= 31 && look <= 37);
    const int32_t groupFirst = look <= 34 ? 31 : 35;
    const int32_t groupLast = look <= 34 ? 34 : 37;
    int32_t moved = 0;  // joker 1's index for the substitute's tiles, or 0
    int32_t sub = 0;
    if (rule & MJ_RULE_SUBSTITUTE) {
        sub = mj::SubstituteIndex(cb, j1, j2, rule);
        moved = j1 >= 0 ? IndexOf(cb, j1, rule) : 0;
    }
    auto near = [&](int32_t index) {
        if (honour)
            return index >= groupFirst && index <= groupLast;
        return std::abs(index - look) <= 2;
    };
    // The indexes that may take part, as bits.
    auto range = [](int32_t lo, int32_t hi) -> uint64_t {
        lo = std::max(lo, 1);
        hi = std::min(hi, MJ_COUNTS_SIZE - 1);
        return lo > hi ? 0 : (~uint64_t{0} >> (63 - hi)) & (~uint64_t{0} << lo);
    };
    uint64_t accept = honour ? range(groupFirst, groupLast) : range(look - 2, look + 2);
    if (ValidIndex(sub) && near(moved))
        accept |= uint64_t{1} << sub;

    // The entries that may take part, in list order, with their indexes. With the default
    // codes they are gathered in the same pass that counts the hand.
    const bool defaults = mj::DefaultCodes(cb);
    int32_t at[MJ_COUNTS_SIZE];
    int32_t index[MJ_COUNTS_SIZE];
    int32_t candidates = 0;
    const bool gathered = defaults && n <= MJ_COUNTS_SIZE;
    if (gathered) {
        // An entry that is no tile counts at index 0, which is cleared after, and never
        // takes part.
        const uint64_t take = (filter ? accept : ~uint64_t{0}) & ~uint64_t{1};
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t entry = static_cast<uint32_t>(hand[i]);
            const int32_t x = entry < 152u ? mj::kDefaultIndex[entry] : 0;
            ++counts[x];
            at[candidates] = i;
            index[candidates] = x;
            candidates += static_cast<int32_t>((take >> x) & 1);
        }
        counts[0] = 0;
    } else {
        mj::CountTiles(cb, hand, n, counts, rule);
    }
    const int32_t result = CanChi(cb, counts, id, j1, j2, rule);
    if (n < 2 || !ChowAllowed(cb, id, j1, j2, rule))
        return result;
    if (!ValidIndex(tileIndex))
        return result;
    for (int32_t i = 0; !gathered && i < n; ++i) {
        if (hand[i] < 0 || hand[i] > 151)
            continue;
        const int32_t x = defaults ? mj::kDefaultIndex[static_cast<uint32_t>(hand[i])]
                                   : IndexOf(cb, hand[i], rule);
        if (filter && !(ValidIndex(x) && (accept >> x) & 1))
            continue;
        if (candidates == MJ_COUNTS_SIZE) {  // only a list far longer than a hand gets here
            candidates = 0;
            filter = false;
            i = -1;
            continue;
        }
        at[candidates] = i;
        index[candidates++] = x;
    }

    // Each pair is tested on a count array of its own two tiles. The test changes at most
    // the entries of the pair, the tile, the jokers and the substitute, which are cleared
    // again after it, so one zeroed array serves every pair.
    // The parts of the test that do not depend on the pair are worked out once: where the
    // tile joins, how the jokers come out, and the index the chow test looks at.
    int32_t work[MJ_COUNTS_SIZE] = {};
    const mj::JokerPlan plan = mj::PlanJokers(cb, j1, j2, rule);
    const int32_t joinAt = mj::JoiningIndex(cb, id, rule);
    const int32_t lookAt = ChowLookIndex(cb, joinAt, j1, j2, rule);
    const bool lookHonour = ValidIndex(lookAt) && mj::IsHonourAt(cb, lookAt, j1, j2, rule);
    auto pairChows = [&] {
        int32_t joker2Count = 0;
        mj::RemoveJokersAt(work, joinAt, plan, rule, true, &joker2Count);
        if (!ValidIndex(lookAt))
            return false;
        if (!lookHonour)
            return HasChowAround(work, lookAt) != 0;
        return (rule & MJ_RULE_HONOUR_CHOW) && HasHonourChow(work, lookAt, rule);
    };
    const int32_t touched[] = {joinAt, plan.i1, plan.i2, plan.sub};
    auto testPair = [&](int32_t x, int32_t y) {
        if (ValidIndex(x))
            ++work[x];
        if (ValidIndex(y))
            ++work[y];
        const bool chow = pairChows();
        for (int32_t t : {x, y, touched[0], touched[1], touched[2], touched[3]}) {
            if (ValidIndex(t))
                work[t] = 0;
        }
        return chow;
    };
    // The answer depends on the pair's two indexes only; with the filter on, the candidates
    // hold at most the few indexes of the accepted set, so each pair of indexes is tested
    // once.
    int8_t slot[MJ_COUNTS_SIZE];  // written for the accepted indexes only
    int32_t slots = 0;
    for (uint64_t bits = accept; bits && slots <= 8; bits &= bits - 1)
        slot[std::countr_zero(bits)] = static_cast<int8_t>(slots++);
    const bool remember = filter && slots <= 8;
    int8_t answer[8][8];
    std::memset(answer, -1, sizeof(answer));
    int32_t written = 0;
    for (int32_t a = 0; a + 1 < candidates; ++a) {
        for (int32_t b = a + 1; b < candidates; ++b) {
            if (written + 2 > n)
                return result;
            bool chow;
            if (remember) {
                int8_t& known = answer[slot[index[a]]][slot[index[b]]];
                if (known < 0)
                    known = testPair(index[a], index[b]) ? 1 : 0;
                chow = known != 0;
            } else {
                chow = testPair(index[a], index[b]);
            }
            if (chow) {
                out[written++] = hand[at[a]];
                out[written++] = hand[at[b]];
            }
        }
    }
    return result;
}

int32_t MJ_AnGangTiles(const int32_t* hand, int32_t n, int32_t, int32_t j1, int32_t j2,
                       MJ_RULE_FLAGS rule, int32_t* out) {
    const MJ_TILE_CALLBACKS& cb = MJ_GetTileCallbacks();
    FillMinusOne(out, n);
    int32_t counts[MJ_COUNTS_SIZE] = {};
    mj::CountTiles(cb, hand, n, counts, rule);
    int32_t index = 0;
    const int32_t result = CanAnGang(cb, counts, j1, j2, rule, &index);
    if (result)
        MJ_CopyIndexTiles(hand, n, index, out, n < 4 ? n : 4, rule);
    return result;
}

int32_t MJ_AnGangInHand(const int32_t* hand, int32_t n, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule,
                        int32_t* out) {
    return MJ_AnGangTiles(hand, n, -1, j1, j2, rule, out);
}

int32_t MJ_GetWallTail(int32_t base, int32_t skip, int32_t wallSize, int32_t* counter,
                       int32_t* skipped) {
    // Positions wrap modulo the wall size, so stepping over the last position of the wall
    // gives position 0 rather than the wall size itself.
    auto wrap = [wallSize](int64_t position) {
        if (wallSize <= 0)
            return static_cast<int32_t>(position);
        position %= wallSize;
        if (position < 0)
            position += wallSize;
        return static_cast<int32_t>(position);
    };
    if (skipped)
        *skipped = 0;
    const int64_t k = *counter;
    int32_t position = wrap(int64_t{base} + k % 2 - 2 * (k / 2) - 2);
    if (position == skip) {
        if (skipped)
            *skipped = 1;
        ++*counter;
        position = wrap(int64_t{position} + 1);
    }
    ++*counter;
    return position;
}

int32_t MJ_Is258(int32_t index) {
    if (index <= 0 || index >= 30)
        return 0;
    const int32_t face = index % 10;
    return face == 2 || face == 5 || face == 8 ? 1 : 0;
}
