// A reference win test, written independently of rules/hu.cpp to check it. It shares only the
// id-to-index table with the library and decides by another method: tables of every
// combination of units per suit (and for the honours), built forward from the empty hand, and
// a convolution of the suits' tables over the wild jokers.
//
// It decides the same language: fours of four held equal tiles, pungs, chows inside a suit,
// honour chows only under rule bit 0x20, at most one pair; wild jokers fill any slot of a
// pung, pair or chow, never of a four; the special hands the form mask enables; the refused
// modes and the joker branches of the win test. It does not model the substitute (rule bit
// 0x4).
#pragma once

#include <cstdint>

#include "rules/hu.h"
#include "rules/tiles.h"

namespace reference {

// The win test: counts of the hand without the winning tile, the tile (-1 none), as MJ_CanHu.
bool CanHu(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule,
           HU_FORM_MASK formMask, uint32_t mode);

// The shape test on counts whose wild jokers (`jokers` of them) are already out.
bool Shapes(const int32_t* counts, int32_t jokers, MJ_RULE_FLAGS rule, HU_FORM_MASK formMask,
            uint32_t mode);

// Builds the tables now (they are otherwise built on first use).
void Prepare();

}  // namespace reference
