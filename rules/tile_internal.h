// Helpers shared by the files of the hand-analysis library. Each takes the callback record the
// calling routine loaded once, so one analysis runs on one record throughout.
#pragma once

#include <cstdint>

#include "rules/tiles.h"

namespace mj {

// An index that may subscript a count array. Index 0 is no tile either.
inline bool ValidIndex(int32_t index) { return index > 0 && index < MJ_COUNTS_SIZE; }

inline int32_t IndexOf(const MJ_TILE_CALLBACKS& cb, int32_t id, MJ_RULE_FLAGS rule) {
    return cb.suit(id, rule) * 10 + cb.face(id, rule);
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
