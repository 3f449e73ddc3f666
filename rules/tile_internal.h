// Helpers shared by the files of the hand-analysis library. Each takes the callback record the
// calling routine loaded once, so one analysis runs on one record throughout.
//
// Every tile code is read through that record. When a field of the record is the library's
// own default routine, the helpers compute its answer inline instead of calling through the
// pointer: the result is the same, without a call per tile in the inner loops.
#pragma once

#include <array>
#include <cstdint>

#include "rules/tiles.h"

namespace mj {

// An index that may subscript a count array. Index 0 is no tile either.
inline bool ValidIndex(int32_t index) {
    return index > 0 && index < MJ_COUNTS_SIZE;
}

// The default suit and face of an id.
constexpr int32_t DefaultSuit(int32_t id) {
    if (id < 0 || id > 151)
        return -1;
    if (id < 108)
        return id / 36;
    return id < 136 ? 3 : 4;
}
constexpr int32_t DefaultFace(int32_t id) {
    if (id < 0 || id > 151)
        return 0;
    if (id < 108)
        return id % 9 + 1;
    if (id < 136)
        return (id - 108) % 7 + 1;
    return id - 135;
}
template <class Of>
constexpr std::array<int8_t, 152> ByTileId(Of of) {
    std::array<int8_t, 152> t{};
    for (int32_t id = 0; id < 152; ++id)
        t[id] = static_cast<int8_t>(of(id));
    return t;
}
inline constexpr auto kDefaultSuit = ByTileId(DefaultSuit);
inline constexpr auto kDefaultFace = ByTileId(DefaultFace);
inline constexpr auto kDefaultIndex =
    ByTileId([](int32_t id) { return DefaultSuit(id) * 10 + DefaultFace(id); });

inline bool DefaultCodes(const MJ_TILE_CALLBACKS& cb) {
    return cb.suit == &MJ_GetSuit && cb.face == &MJ_GetFace;
}

inline int32_t SuitOf(const MJ_TILE_CALLBACKS& cb, int32_t id, MJ_RULE_FLAGS rule) {
    if (cb.suit != &MJ_GetSuit)
        return cb.suit(id, rule);
    return static_cast<uint32_t>(id) < 152u ? kDefaultSuit[static_cast<uint32_t>(id)] : -1;
}
inline int32_t FaceOf(const MJ_TILE_CALLBACKS& cb, int32_t id, MJ_RULE_FLAGS rule) {
    if (cb.face != &MJ_GetFace)
        return cb.face(id, rule);
    return static_cast<uint32_t>(id) < 152u ? kDefaultFace[static_cast<uint32_t>(id)] : 0;
}
inline int32_t IndexOf(const MJ_TILE_CALLBACKS& cb, int32_t id, MJ_RULE_FLAGS rule) {
    if (DefaultCodes(cb)) {
        return static_cast<uint32_t>(id) < 152u ? kDefaultIndex[static_cast<uint32_t>(id)] : -10;
    }
    return cb.suit(id, rule) * 10 + cb.face(id, rule);
}

inline int32_t IsFlowerAt(const MJ_TILE_CALLBACKS& cb, int32_t index, int32_t j1, int32_t j2,
                          MJ_RULE_FLAGS rule) {
    return cb.isFlower == &MJ_IsFlower ? (index / 10 > 3) : cb.isFlower(index, j1, j2, rule);
}
inline int32_t IsHonourAt(const MJ_TILE_CALLBACKS& cb, int32_t index, int32_t j1, int32_t j2,
                          MJ_RULE_FLAGS rule) {
    return cb.isHonour == &MJ_IsHonour ? (index >= 31 && index <= 37)
                                       : cb.isHonour(index, j1, j2, rule);
}
// The default joker test, with the record's suit and face.
inline int32_t DefaultIsJoker(const MJ_TILE_CALLBACKS& cb, int32_t index, int32_t j1, int32_t j2,
                              MJ_RULE_FLAGS rule) {
    if (index <= 0 || !(rule & MJ_RULE_JOKERS) || j1 == -1)
        return 0;
    if (index / 10 > 3)
        return 0;  // a flower is never a joker, even with a flower as joker id
    if (DefaultCodes(cb)) {
        // Below 40 the index's tens and units are the joker's suit and face exactly when the
        // index is the joker's index.
        const uint32_t u1 = static_cast<uint32_t>(j1), u2 = static_cast<uint32_t>(j2);
        return (u1 < 152u && index == kDefaultIndex[u1]) ||
               (u2 < 152u && index == kDefaultIndex[u2]);
    }
    if (j1 >= 0 && index / 10 == SuitOf(cb, j1, rule) && index % 10 == FaceOf(cb, j1, rule)) {
        return 1;
    }
    if (j2 >= 0 && index / 10 == SuitOf(cb, j2, rule) && index % 10 == FaceOf(cb, j2, rule)) {
        return 1;
    }
    return 0;
}
inline int32_t IsJokerAt(const MJ_TILE_CALLBACKS& cb, int32_t index, int32_t j1, int32_t j2,
                         MJ_RULE_FLAGS rule) {
    return cb.isJoker == &MJ_IsJoker ? DefaultIsJoker(cb, index, j1, j2, rule)
                                     : cb.isJoker(index, j1, j2, rule);
}

// The count array's entry, or 0 for an index that is none.
inline int32_t CountAt(const int32_t* counts, int32_t index) {
    return ValidIndex(index) ? counts[index] : 0;
}

int32_t SubstituteIndex(const MJ_TILE_CALLBACKS& cb, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule);

// The index at which a claimed or winning tile joins a count array, 0 when it is no tile.
inline int32_t JoiningIndex(const MJ_TILE_CALLBACKS& cb, int32_t id, MJ_RULE_FLAGS rule) {
    if (SuitOf(cb, id, rule) == -1 || FaceOf(cb, id, rule) == 0)
        return 0;
    const int32_t at = IndexOf(cb, id, rule);
    return ValidIndex(at) ? at : 0;
}

// What taking the jokers out of a count array does for one joker pair and rule word, worked
// out once so that a routine that does it several times reads the tile codes once.
struct JokerPlan {
    int32_t i1 = 0;      // joker 1's index when j1 >= 0 (may be no valid index)
    int32_t i2 = 0;      // joker 2's index when j2 >= 0
    bool take1 = false;  // joker 1's kind is taken out
    bool take2 = false;  // joker 2's kind is taken out (never without joker 1)
    int32_t sub = 0;     // the substitute's index, moved onto joker 1's (0: no move)
    bool jokers = false;
};
inline JokerPlan PlanJokers(const MJ_TILE_CALLBACKS& cb, int32_t j1, int32_t j2,
                            MJ_RULE_FLAGS rule) {
    JokerPlan p;
    p.i1 = j1 >= 0 ? IndexOf(cb, j1, rule) : 0;
    p.i2 = j2 >= 0 ? IndexOf(cb, j2, rule) : 0;
    p.jokers = rule & MJ_RULE_JOKERS;
    // A joker index that is no tile index (a stray id) holds no jokers. Joker 1 at -1 means
    // no jokers in this hand, as for the joker test.
    p.take1 = j1 >= 0 && ValidIndex(p.i1);
    p.take2 = j1 != -1 && j2 >= 0 && ValidIndex(p.i2);
    if (rule & MJ_RULE_SUBSTITUTE) {
        // Only onto a real joker 1 index, and never onto itself (that would lose the tiles).
        const int32_t sub = SubstituteIndex(cb, j1, j2, rule);
        if (p.take1 && ValidIndex(sub) && sub != p.i1)
            p.sub = sub;
    }
    return p;
}
// Adds the tile at tileIndex (0: none), then takes the jokers out as planned; returns joker
// 1's count and writes joker 2's.
inline int32_t RemoveJokersAt(int32_t* counts, int32_t tileIndex, const JokerPlan& p,
                              MJ_RULE_FLAGS rule, bool keepJokers, int32_t* joker2Count) {
    if (tileIndex)
        ++counts[tileIndex];
    *joker2Count = 0;
    if (!p.jokers)
        return 0;
    int32_t j1Count = 0;
    if (!((rule & MJ_RULE_JOKER_AS_SELF) && keepJokers)) {
        if (p.take1) {
            j1Count = counts[p.i1];
            counts[p.i1] = 0;
        }
        if (p.take2) {
            *joker2Count += counts[p.i2];
            counts[p.i2] = 0;
        }
    }
    if (p.sub) {
        counts[p.i1] = counts[p.sub];
        counts[p.sub] = 0;
    }
    return j1Count;
}

int32_t CountTiles(const MJ_TILE_CALLBACKS& cb, const int32_t* ids, int32_t n, int32_t* counts,
                   MJ_RULE_FLAGS rule);
int32_t RemoveJokers(const MJ_TILE_CALLBACKS& cb, int32_t* counts, int32_t id, int32_t j1,
                     int32_t j2, int32_t* index, MJ_RULE_FLAGS rule, bool keepJokers,
                     int32_t* joker2Count);

}  // namespace mj
