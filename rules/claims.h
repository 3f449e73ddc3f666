// Claim tests: may a hand pung, chow, kong or declare a flower with one tile, and which hand
// tiles join the meld. The count family works on TILE_COUNTS (never changing the caller's
// array); the list family works on lists of tile ids (negative entries and values above 151
// are skipped) and writes its out list (at least n ints) as -1 followed by the hand ids that
// join the meld, in list order.
//
// Joker guard (pung, chow, exposed kong): with jokers in play, a discarded joker is claimable
// only when jokers count as themselves (rule bit 0x8).
#pragma once

#include <cstdint>

#include "rules/tiles.h"

// Count family (counts, tile id, j1, j2, rule).
int32_t MJ_CanPeng(const int32_t* counts, int32_t id, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule);
int32_t MJ_CanMnGang(const int32_t* counts, int32_t id, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule);
int32_t MJ_CanChi(const int32_t* counts, int32_t id, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule);
// The lowest index held exactly four times that may form a concealed kong; the id takes no
// part. Writes the index to *index (0 when none).
int32_t MJ_CanAnGang(const int32_t* counts, int32_t id, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule,
                     int32_t* index);
int32_t MJ_CanHua(const int32_t* counts, int32_t id, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule);

// Chow helpers; 1 or 0.
int32_t MJ_CanChiIndex(const int32_t* counts, int32_t index, int32_t j1, int32_t j2,
                       MJ_RULE_FLAGS rule);
// A run of three consecutive held indexes through the (held) index, inside its suit.
int32_t MJ_HasChowAround(const int32_t* counts, int32_t index, int32_t j1, int32_t j2,
                         MJ_RULE_FLAGS rule);
// Two other held members of the index's wind or dragon group, under rule bit 0x20.
int32_t MJ_HasHonourChow(const int32_t* counts, int32_t index, int32_t j1, int32_t j2,
                         MJ_RULE_FLAGS rule);

// List family (hand list, n, tile id, j1, j2, rule, out list).
int32_t MJ_PengTiles(const int32_t* hand, int32_t n, int32_t id, int32_t j1, int32_t j2,
                     MJ_RULE_FLAGS rule, int32_t* out);
int32_t MJ_MnGangTiles(const int32_t* hand, int32_t n, int32_t id, int32_t j1, int32_t j2,
                       MJ_RULE_FLAGS rule, int32_t* out);
// Every pair of hand entries that makes a chow with the tile, two ids per pair, in the order of
// the first member then the second; stops when the next pair would not fit in n entries.
int32_t MJ_ChiTiles(const int32_t* hand, int32_t n, int32_t id, int32_t j1, int32_t j2,
                    MJ_RULE_FLAGS rule, int32_t* out);
int32_t MJ_AnGangTiles(const int32_t* hand, int32_t n, int32_t id, int32_t j1, int32_t j2,
                       MJ_RULE_FLAGS rule, int32_t* out);
// The concealed kong of the own turn: the hand list already holds the drawn tile.
int32_t MJ_AnGangInHand(const int32_t* hand, int32_t n, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule,
                        int32_t* out);

// Wall position of the next replacement draw from the tail. The k-th draw (k = *counter) is
// base + k % 2 - 2 * (k / 2) - 2, modulo the wall size; the skip position (the joker indicator,
// which stays in the wall) is stepped over to the next higher position, which sets *skipped
// and advances the counter once more. The counter advances by one in every case.
int32_t MJ_GetWallTail(int32_t base, int32_t skip, int32_t wallSize, int32_t* counter,
                       int32_t* skipped);

// 1 for the indexes of faces 2, 5 and 8 of the three suits.
int32_t MJ_Is258(int32_t index);
