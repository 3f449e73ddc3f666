// Win test: does a concealed hand plus one winning tile make a complete hand under the table's
// rules, and how. The answer is recorded in HU_DETAILS as units (melds, pairs, special
// shapes) that the table level scores.
//
// Language of the standard decomposition: fours of four held equal tiles, pungs, chows inside
// a suit, honour chows (three different winds, or the three dragons) only under rule bit 0x20,
// and at most one pair; wild jokers fill any slot of a pung, pair or chow, never of a four.
// A split with no pair is accepted.
//
// Every routine returns MJ_HU (8) on a win and 0 otherwise. The counts argument is the
// concealed hand's TILE_COUNTS without the winning tile and is never changed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rules/tiles.h"

// One unit of a decomposition: its type and four tile slots. A slot holds a tile index, the
// negated index of the joker standing in that place, or 0 when the unit has no tile there.
struct HU_UNIT {
    int32_t nType;
    int32_t nTile[4];
    int32_t nReserved[2];  // stay 0
};
static_assert(sizeof(HU_UNIT) == 7 * 4);

inline constexpr int32_t HU_UNIT_CHOW = 1;
inline constexpr int32_t HU_UNIT_PUNG = 2;
inline constexpr int32_t HU_UNIT_PAIR = 4;
inline constexpr int32_t HU_UNIT_FOUR = 8;
inline constexpr int32_t HU_UNIT_NOT_CONNECTED = 32;
inline constexpr int32_t HU_UNIT_SEVEN_HONOURS = 64;
inline constexpr int32_t HU_UNIT_ALL_HONOURS = 128;
inline constexpr int32_t HU_UNIT_ALL_258 = 256;

inline constexpr int32_t HU_MAX_UNITS = 8;

// The win-analysis record: 129 ints.
struct HU_DETAILS {
    int32_t nHuFlags;       // 0: win word (mode bits, special-form bits, table-level win types)
    int32_t nHuForm;        // 1: wait word (the wait-form bits)
    int32_t nFlags[2];      // 2, 3: merged by OR, not written by the library
    int32_t nFan[32];       // 4..35: fan values, written by the scoring
    int32_t nCounters[32];  // 36..67: merged by addition, not written by the library
    int32_t nUnits;         // 68: number of units, at most 8
    HU_UNIT unit[HU_MAX_UNITS];  // 69..124
    int32_t nReserved[4];        // 125..128

    int32_t* Words() { return &nHuFlags; }
    const int32_t* Words() const { return &nHuFlags; }
};
static_assert(sizeof(HU_DETAILS) == 129 * 4);
static_assert(offsetof(HU_DETAILS, nHuFlags) == 0 * 4);
static_assert(offsetof(HU_DETAILS, nHuForm) == 1 * 4);
static_assert(offsetof(HU_DETAILS, nFlags) == 2 * 4);
static_assert(offsetof(HU_DETAILS, nFan) == 4 * 4);
static_assert(offsetof(HU_DETAILS, nCounters) == 36 * 4);
static_assert(offsetof(HU_DETAILS, nUnits) == 68 * 4);
static_assert(offsetof(HU_DETAILS, unit) == 69 * 4);
static_assert(offsetof(HU_DETAILS, nReserved) == 125 * 4);

// Win mode bits (mode word and win word).
inline constexpr uint32_t MJ_HU_ON_DISCARD = 0x1;
inline constexpr uint32_t MJ_HU_SELF_DRAWN = 0x2;
inline constexpr uint32_t MJ_HU_ROB_KONG = 0x4;

// Special hands: bits of HU_FORM_MASK that enable them, of the mode word that ask for only
// that one, and of the win word that the form wrappers set.
using HU_FORM_MASK = uint32_t;
inline constexpr uint32_t HU_FORM_SEVEN_PAIRS = 0x10;
inline constexpr uint32_t HU_FORM_NOT_CONNECTED = 0x20;
inline constexpr uint32_t HU_FORM_SEVEN_HONOURS = 0x40;
inline constexpr uint32_t HU_FORM_ALL_HONOURS = 0x80;
inline constexpr uint32_t HU_FORM_ALL_258 = 0x1000000;

// This game's form mask: of the special hands only all honours.
inline constexpr HU_FORM_MASK MJ_GAME_FORM_MASK = 0x1010b086;

// The win test. tile is the winning tile id (-1 none); mode the win mode bits, and optionally
// one special-hand bit to test only that hand. details may be null.
int32_t MJ_CanHu(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule,
                 HU_FORM_MASK formMask, HU_DETAILS* details, uint32_t mode);

// Shapes of a hand whose jokers are already out of the counts (pool1, pool2 of them).
int32_t MJ_CheckHuShapes(const int32_t* counts, int32_t pool1, int32_t pool2, int32_t j1,
                         int32_t j2, int32_t winIndex, MJ_RULE_FLAGS rule, HU_FORM_MASK formMask,
                         HU_DETAILS* details, uint32_t mode);

// The single shapes. j1Index and j2Index are the joker kinds' indexes (0 none). Each appends
// its units on success only.
int32_t MJ_HuStandard(const int32_t* counts, int32_t pool1, int32_t pool2, int32_t j1Index,
                      int32_t j2Index, int32_t winIndex, MJ_RULE_FLAGS rule, HU_FORM_MASK formMask,
                      HU_DETAILS* details, int32_t pairTaken);
int32_t MJ_Hu7Dui(const int32_t* counts, int32_t pool1, int32_t pool2, int32_t j1Index,
                  int32_t j2Index, int32_t winIndex, MJ_RULE_FLAGS rule, HU_FORM_MASK formMask,
                  HU_DETAILS* details);
int32_t MJ_HuNotConnected(const int32_t* counts, int32_t pool1, int32_t pool2, int32_t j1Index,
                          int32_t j2Index, int32_t winIndex, MJ_RULE_FLAGS rule,
                          HU_FORM_MASK formMask, HU_DETAILS* details);
int32_t MJ_HuSevenHonours(const int32_t* counts, int32_t pool1, int32_t pool2, int32_t j1Index,
                          int32_t j2Index, int32_t winIndex, MJ_RULE_FLAGS rule,
                          HU_FORM_MASK formMask, HU_DETAILS* details);
int32_t MJ_HuAllHonours(const int32_t* counts, int32_t pool1, int32_t pool2, int32_t j1Index,
                        int32_t j2Index, int32_t winIndex, MJ_RULE_FLAGS rule,
                        HU_FORM_MASK formMask, HU_DETAILS* details);
int32_t MJ_HuAll258(const int32_t* counts, int32_t pool1, int32_t pool2, int32_t j1Index,
                    int32_t j2Index, int32_t winIndex, MJ_RULE_FLAGS rule, HU_FORM_MASK formMask,
                    HU_DETAILS* details);

// Record helpers.
void MJ_MergeHuDetails(HU_DETAILS* target, const HU_DETAILS* source);
int32_t MJ_CountFourUnits(const HU_DETAILS* details);
int32_t MJ_CountJokerSlots(const HU_DETAILS* details);
// The units holding a joker slot must stay valid with every joker read as its own kind;
// returns how many such units there are, or 0 as soon as one is not.
int32_t MJ_CheckJokerUnits(const HU_DETAILS* details, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule);
int32_t MJ_IsUnitValid(const HU_UNIT* unit, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule);

// Honour chows for MJ_AddHuUnit: 1..5 without a joker (east-south-west, east-south-north,
// south-west-north, east-west-north, red-green-white), 6..14 a pair of members plus a joker
// (east-south, east-west, east-north, south-west, south-north, west-north, red-green,
// red-white, green-white). The joker slot stands where the lowest member that would complete
// the chow stands (east-north plus joker: 31, -j, 34).
inline constexpr int32_t HU_HONOUR_CHOW_COUNT = 14;

// Unit writers. None appends a ninth unit; each returns the unit count.
//
// MJ_AddHuUnit: type at index x. A chow holds x, x+1, x+2 with the slot jokerPos (0..2, -1
// none) taken by a joker, or the honour chow honourVariant (1..14; 0 for a suit chow). A pung,
// pair or four holds x in each slot, the last used1 + used2 slots taken by jokers. Special
// types hold no slots. Joker slots come from pool 1 first, then pool 2.
int32_t MJ_AddHuUnit(HU_DETAILS* details, int32_t type, int32_t index, int32_t used1, int32_t used2,
                     int32_t j1Index, int32_t j2Index, int32_t jokerPos, int32_t honourVariant);
int32_t MJ_AddHuUnitTiles(HU_DETAILS* details, int32_t type, int32_t slot1, int32_t slot2,
                          int32_t slot3, int32_t slot4);
// A pung or pair made only of jokers.
int32_t MJ_AddJokerUnit(HU_DETAILS* details, int32_t type, int32_t used1, int32_t used2,
                        int32_t j1Index, int32_t j2Index);

// Joker pools. Jokers are taken one at a time from the smaller non-empty pool, pool 1 on a tie.
int32_t MJ_UseJoker(int32_t* saved1, int32_t* saved2, int32_t* pool1, int32_t* pool2, int32_t n);
void MJ_RestoreJokers(int32_t saved1, int32_t saved2, int32_t* pool1, int32_t* pool2);
// Returns the joker index of the pool the joker came from, 0 when both are empty.
int32_t MJ_TakeJoker(int32_t* pool1, int32_t* pool2, int32_t j1Index, int32_t j2Index);
int32_t MJ_JokerTotal(int32_t pool1, int32_t pool2);
int32_t MJ_CountFlowers(const int32_t* counts, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule);
