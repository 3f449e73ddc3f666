// Parts of the win test shared with the wait forms.
#pragma once

#include <cstdint>

#include "rules/hu.h"
#include "rules/tiles.h"

namespace mj {

// The shape test on a working copy: the standard search takes tiles out of `work` in place
// and puts them back, so `work` holds the same counts afterwards. With tables false the
// standard form runs the plain depth-first search without the outcome tables: the reference
// the tests hold the guided search to.
int32_t CheckShapes(const MJ_TILE_CALLBACKS& cb, int32_t* work, int32_t pool1, int32_t pool2,
                    int32_t j1, int32_t j2, MJ_RULE_FLAGS rule, HU_FORM_MASK formMask,
                    HU_DETAILS* details, uint32_t mode, bool tables = true);

int32_t CanHu(const MJ_TILE_CALLBACKS& cb, const int32_t* counts, int32_t tile, int32_t j1,
              int32_t j2, MJ_RULE_FLAGS rule, HU_FORM_MASK formMask, HU_DETAILS* details,
              uint32_t mode, bool tables = true);

// The standard form alone, as MJ_HuStandard, on a chosen search: the plain one, the one
// guided by the outcome tables from the start, or the usual (a few branches of the plain
// search, then the guided one).
enum class StandardPath { kPlain, kGuided, kUsual };
int32_t HuStandard(const int32_t* counts, int32_t pool1, int32_t pool2, int32_t j1Index,
                   int32_t j2Index, MJ_RULE_FLAGS rule, HU_DETAILS* details, bool pairTaken,
                   StandardPath path);

// The index of a joker id, 0 when it is none or no tile.
int32_t JokerIndex(const MJ_TILE_CALLBACKS& cb, int32_t joker, MJ_RULE_FLAGS rule);

}  // namespace mj
