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
inline constexpr std::array<int8_t, 152> kDefaultIndex = [] {
    std::array<int8_t, 152> t{};
    for (int32_t id = 0; id < 152; ++id) {
        t[id] = static_cast<int8_t>(DefaultSuit(id) * 10 + DefaultFace(id));
    }
    return t;
}();

inline bool DefaultCodes(const MJ_TILE_CALLBACKS& cb) {
    return cb.suit == &MJ_GetSuit && cb.face == &MJ_GetFace;
}

inline int32_t SuitOf(const MJ_TILE_CALLBACKS& cb, int32_t id, MJ_RULE_FLAGS rule) {
    return cb.suit == &MJ_GetSuit ? DefaultSuit(id) : cb.suit(id, rule);
}
inline int32_t FaceOf(const MJ_TILE_CALLBACKS& cb, int32_t id, MJ_RULE_FLAGS rule) {
    return cb.face == &MJ_GetFace ? DefaultFace(id) : cb.face(id, rule);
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

int32_t CountTiles(const MJ_TILE_CALLBACKS& cb, const int32_t* ids, int32_t n, int32_t* counts,
                   MJ_RULE_FLAGS rule);
int32_t SubstituteIndex(const MJ_TILE_CALLBACKS& cb, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule);
int32_t RemoveJokers(const MJ_TILE_CALLBACKS& cb, int32_t* counts, int32_t id, int32_t j1,
                     int32_t j2, int32_t* index, MJ_RULE_FLAGS rule, bool keepJokers,
                     int32_t* joker2Count);

}  // namespace mj
