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

// Zeroes the whole record.
void ZeroDetails(HU_DETAILS* d);

// The quick path (rules/hu_quick.cpp) for the usual hand: every count 0..4, held kinds all
// suit or honour kinds, no flower. Each returns -1, having written nothing, for a call it does
// not cover.
//
// CanHu with the default tile routines and no substitute, also without honour chows.
int32_t QuickCanHu(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2,
                   MJ_RULE_FLAGS rule, HU_FORM_MASK formMask, HU_DETAILS* details, uint32_t mode);
// The standard form alone (no honour chows, at most 8 jokers), as MJ_HuStandard.
int32_t QuickStandard(const int32_t* counts, int32_t pool1, int32_t pool2, int32_t j1Index,
                      int32_t j2Index, HU_DETAILS* details, bool pairTaken);
// The filter the quick path puts before the standard form's search: 1 when the hand can be
// split with `jokers` wild jokers (0..8), 0 when not.
int32_t StandardMaySplit(const int32_t* counts, int32_t jokers, bool pairTaken);

}  // namespace mj
