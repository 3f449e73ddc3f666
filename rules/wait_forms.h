// Wait forms: how the winning tile completed a winning hand. Each form asks one question of a
// hand that wins (MJ_CanHu), records the completing unit in HU_DETAILS after the units of the
// rest of the hand, and sets one bit of the wait word (forms 1-6) or of the win word (7-11).
// The table level tries all eleven in the order below on a scratch record each.
//
// Arguments are those of MJ_CanHu: counts of the concealed hand without the winning tile,
// winning tile id, j1, j2, rule word, form mask, details record, mode word. Forms 10 and 11
// and MJ_CanHuAnyForm also take the chair's meld mask (0 without melds; else bit 0x1 when all
// melds are honours, bit 0x2 when all meld tiles are 2, 5 or 8, or 0x10000000 for neither).
//
// Every attempt starts from the hand as given. No joker completes an edge wait: both of its
// tiles must be held (rule bit 0x8000000 is not read).
#pragma once

#include <cstdint>

#include "rules/hu.h"
#include "rules/tiles.h"

inline constexpr int32_t HU_WAIT_JOKER_PAIR = 0x1;
inline constexpr int32_t HU_WAIT_PAIR = 0x10;
inline constexpr int32_t HU_WAIT_PUNG = 0x20;
inline constexpr int32_t HU_WAIT_CLOSED = 0x40;
inline constexpr int32_t HU_WAIT_EDGE = 0x80;
inline constexpr int32_t HU_WAIT_TWO_SIDED = 0x100;

inline constexpr uint32_t HU_MELD_ALL_HONOURS = 0x1;
inline constexpr uint32_t HU_MELD_ALL_258 = 0x2;

// 1: a pair with a joker; any tile wins.
int32_t MJ_HuJokerPairWait(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2,
                           MJ_RULE_FLAGS rule, HU_FORM_MASK formMask, HU_DETAILS* details,
                           uint32_t mode);
// 2: a pair (single wait).
int32_t MJ_HuPairWait(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2,
                      MJ_RULE_FLAGS rule, HU_FORM_MASK formMask, HU_DETAILS* details,
                      uint32_t mode);
// 3: a pung.
int32_t MJ_HuPungWait(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2,
                      MJ_RULE_FLAGS rule, HU_FORM_MASK formMask, HU_DETAILS* details,
                      uint32_t mode);
// 4: the middle of a chow.
int32_t MJ_HuClosedWait(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2,
                        MJ_RULE_FLAGS rule, HU_FORM_MASK formMask, HU_DETAILS* details,
                        uint32_t mode);
// 5: the 3 of 1-2-3 or the 7 of 7-8-9.
int32_t MJ_HuEdgeWait(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2,
                      MJ_RULE_FLAGS rule, HU_FORM_MASK formMask, HU_DETAILS* details,
                      uint32_t mode);
// 6: one end of an open chow.
int32_t MJ_HuTwoSidedWait(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2,
                          MJ_RULE_FLAGS rule, HU_FORM_MASK formMask, HU_DETAILS* details,
                          uint32_t mode);
// 7-11: the special hands.
int32_t MJ_HuSevenPairsOnly(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2,
                            MJ_RULE_FLAGS rule, HU_FORM_MASK formMask, HU_DETAILS* details,
                            uint32_t mode);
int32_t MJ_HuNotConnectedOnly(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2,
                              MJ_RULE_FLAGS rule, HU_FORM_MASK formMask, HU_DETAILS* details,
                              uint32_t mode);
int32_t MJ_HuSevenHonoursOnly(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2,
                              MJ_RULE_FLAGS rule, HU_FORM_MASK formMask, HU_DETAILS* details,
                              uint32_t mode);
int32_t MJ_HuAllHonoursOnly(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2,
                            MJ_RULE_FLAGS rule, HU_FORM_MASK formMask, HU_DETAILS* details,
                            uint32_t mode, uint32_t meldMask);
int32_t MJ_HuAll258Only(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2,
                        MJ_RULE_FLAGS rule, HU_FORM_MASK formMask, HU_DETAILS* details,
                        uint32_t mode, uint32_t meldMask);

// MJ_HU when any of the eleven forms holds, trying them in order and stopping at the first;
// details then holds that form's record.
int32_t MJ_CanHuAnyForm(const int32_t* counts, int32_t tile, int32_t j1, int32_t j2,
                        MJ_RULE_FLAGS rule, HU_FORM_MASK formMask, HU_DETAILS* details,
                        uint32_t mode, uint32_t meldMask);
