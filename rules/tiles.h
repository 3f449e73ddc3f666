// Tile model of the hand-analysis library: tile ids, tile indexes, count arrays, the joker
// pair, the rule word, the claim bits and the six process-wide tile callbacks.
//
// Tile id: 0..35 characters, 36..71 bamboo, 72..107 dots (face id % 9 + 1, four copies 9 ids
// apart), 108..135 honours (face (id - 108) % 7 + 1: east, south, west, north, red, green,
// white; copies 7 ids apart), 136..151 flowers (face id - 135). Anything else is no tile
// (negative values are empty list slots, 200 is a face-down tile of the table model).
//
// Tile index: suit * 10 + face, the position of a kind in a TILE_COUNTS array. An id that is
// no tile has suit -1 and face 0, so its index is -10: never subscript a count array with it.
// Every routine here that turns list entries into indexes takes only ids 0..151.
//
// All routines read tile codes only through MJ_TILE_CALLBACKS.
#pragma once

#include <cstdint>

// Count of tiles per tile index. Entries 0, 10, 20, 30, 38..40 and 57..63 stay 0 for a real
// hand. Routines that change counts work on their own copy unless they say otherwise.
using TILE_COUNTS = int32_t[64];
inline constexpr int MJ_COUNTS_SIZE = 64;

// The table's rule word. Bits read by the hand analysis:
using MJ_RULE_FLAGS = uint32_t;
inline constexpr MJ_RULE_FLAGS MJ_RULE_JOKERS = 0x1;            // jokers in play
inline constexpr MJ_RULE_FLAGS MJ_RULE_SUBSTITUTE = 0x4;        // substitute plays joker 1
inline constexpr MJ_RULE_FLAGS MJ_RULE_JOKER_AS_SELF = 0x8;     // jokers also count as themselves
inline constexpr MJ_RULE_FLAGS MJ_RULE_HONOUR_CHOW = 0x20;      // three winds / three dragons
inline constexpr MJ_RULE_FLAGS MJ_RULE_NO_CHOW = 0x100;         // no chows at all
inline constexpr MJ_RULE_FLAGS MJ_RULE_NO_DISCARD_WIN = 0x200;  // no win on a discard
inline constexpr MJ_RULE_FLAGS MJ_RULE_NO_ROB_WIN = 0x400;      // no win robbing a kong
inline constexpr MJ_RULE_FLAGS MJ_RULE_ROB_NO_JOKER_PAIR = 0x4000;
inline constexpr MJ_RULE_FLAGS MJ_RULE_NO_JOKER_SEVEN_HONOURS = 0x400000;
inline constexpr MJ_RULE_FLAGS MJ_RULE_JOKER_PAIR_SELF_DRAWN = 0x1000000;
inline constexpr MJ_RULE_FLAGS MJ_RULE_JOKER_PUNG_SELF_DRAWN = 0x2000000;
inline constexpr MJ_RULE_FLAGS MJ_RULE_JOKER_CLOSED_SELF_DRAWN = 0x4000000;
// Edge waits completed by a joker: reserved; the wait forms never let a joker complete one.
inline constexpr MJ_RULE_FLAGS MJ_RULE_JOKER_EDGE_SELF_DRAWN = 0x8000000;

// This game's rule word: jokers in play, jokers count as themselves, no win on a discard, and
// bits 0x2000, 0x20000000, 0x80000000 for the table level.
inline constexpr MJ_RULE_FLAGS MJ_GAME_RULE_FLAGS = 0xa0002209;

// Claim bits returned by the claim tests and the win test.
inline constexpr int32_t MJ_PENG = 1;
inline constexpr int32_t MJ_GANG = 2;
inline constexpr int32_t MJ_CHI = 4;
inline constexpr int32_t MJ_HU = 8;
inline constexpr int32_t MJ_HUA = 16;

inline constexpr int32_t MJ_NO_TILE = -1;
inline constexpr int32_t MJ_FACE_DOWN_TILE = 200;
inline constexpr int32_t MJ_TILE_ID_COUNT = 152;
inline constexpr int32_t MJ_SUBSTITUTE_DEFAULT_INDEX = 37;

// The six tile callbacks, in this order. j1 and j2 are the joker tile ids (-1 none).
struct MJ_TILE_CALLBACKS {
    int32_t (*isFlower)(int32_t index, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule);
    int32_t (*isHonour)(int32_t index, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule);
    int32_t (*isJoker)(int32_t index, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule);
    int32_t (*substitute)(int32_t j1Index, int32_t j2Index, MJ_RULE_FLAGS rule);
    int32_t (*suit)(int32_t id, MJ_RULE_FLAGS rule);
    int32_t (*face)(int32_t id, MJ_RULE_FLAGS rule);
};

// The record in force: the six defaults from static initialisation until the first rewrite.
const MJ_TILE_CALLBACKS& MJ_GetTileCallbacks();

// Rewrites the record (the mahjong table level does this when it is built). Safe while other
// threads run the analysis: readers always see one complete record, old or new, never a mix.
// A null field takes the default routine. Rewriting with the record in force changes nothing.
void MJ_SetTileCallbacks(const MJ_TILE_CALLBACKS& callbacks);

// The six default routines as one record.
const MJ_TILE_CALLBACKS& MJ_DefaultTileCallbacks();

// Tile codes.
int32_t MJ_GetSuit(int32_t id, MJ_RULE_FLAGS rule);         // -1 outside 0..151
int32_t MJ_GetFace(int32_t id, MJ_RULE_FLAGS rule);         // 0 outside 0..151
int32_t MJ_GetIndex(int32_t id, MJ_RULE_FLAGS rule);        // -10 outside 0..151
int32_t MJ_MakeIndex(int32_t suit, int32_t face);           // 0 for a negative suit or face <= 0
int32_t MJ_IndexToTile(int32_t index, MJ_RULE_FLAGS rule);  // lowest id 0..167, else -1
int32_t MJ_IsSameTile(int32_t a, int32_t b, MJ_RULE_FLAGS rule);

// Adds 1 at the index of every entry in 0..151; returns how many were added.
int32_t MJ_CountTiles(const int32_t* ids, int32_t n, int32_t* counts, MJ_RULE_FLAGS rule);
// Copies, in list order, entries that are 0 or more with the id's (or the given) index, at
// most outN of them; returns the number copied.
int32_t MJ_CopySameTiles(const int32_t* ids, int32_t n, int32_t id, int32_t* out, int32_t outN,
                         MJ_RULE_FLAGS rule);
int32_t MJ_CopyIndexTiles(const int32_t* ids, int32_t n, int32_t index, int32_t* out, int32_t outN,
                          MJ_RULE_FLAGS rule);

// Jokers.
int32_t MJ_IsJoker(int32_t index, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule);
int32_t MJ_IsJokerTile(int32_t id, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule);
int32_t MJ_GetJokerIndexes(int32_t j1, int32_t j2, MJ_RULE_FLAGS rule, int32_t* index1,
                           int32_t* index2);
int32_t MJ_CountJokers(const int32_t* counts, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule,
                       int32_t* count2);

// Kinds.
int32_t MJ_IsFlower(int32_t index, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule);
int32_t MJ_IsHonour(int32_t index, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule);
int32_t MJ_IsFlowerTile(int32_t id, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule);
int32_t MJ_IsWindIndex(int32_t index, MJ_RULE_FLAGS rule);    // the index for 31..34, else 0
int32_t MJ_IsDragonIndex(int32_t index, MJ_RULE_FLAGS rule);  // the index for 35..37, else 0

// Substitute.
int32_t MJ_GetSubstituteIndex(int32_t j1, int32_t j2, MJ_RULE_FLAGS rule);
int32_t MJ_IsSubstituteIndex(int32_t index, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule);
int32_t MJ_IsSubstitute(int32_t id, int32_t j1, int32_t j2, MJ_RULE_FLAGS rule);
int32_t MJ_SubstituteDefault(int32_t j1Index, int32_t j2Index, MJ_RULE_FLAGS rule);

// On the caller's working copy of a count array: adds the tile (when it is one) and writes its
// index to *index (0 when none); unless rule bit 0x8 and keepJokers are both set, takes the
// jokers out (joker 1's count is the result, joker 2's goes to *joker2Count); under rule bit
// 0x4 moves the substitute's count onto joker 1's index. Without jokers in play only the tile
// is added.
int32_t MJ_RemoveJokers(int32_t* counts, int32_t id, int32_t j1, int32_t j2, int32_t* index,
                        MJ_RULE_FLAGS rule, int32_t keepJokers, int32_t* joker2Count);

// Small list helpers.
void MJ_ClearQuad(int32_t* slot4);
void FillMinusOne(int32_t* ints, int32_t n);
int32_t CountValidInts(const int32_t* ints, int32_t n);
int32_t SumInts(const int32_t* ints, int32_t n);
