// The server's table records: the table state (reply data of enter-game and table refresh),
// the hand start (notification 211040) and the hand result with one entry per chair
// (notification 211080), and their building blocks.
//
// Wire format: every field is a little-endian 32-bit signed integer unless stated otherwise;
// text fields are zero-terminated GBK byte strings padded with zero bytes; reserved areas are
// zero. The structs below have exactly the wire layout (no padding; every size and offset is
// asserted), but received bytes never become a struct by a cast: the readers parse field by
// field after checking the length, and the writers emit field by field.
//
// Readers return 1 and fill the output, or return 0 with a reason and leave the output
// untouched. A record shorter than its layout is refused; bytes after it are ignored. So are
// counts beyond their arrays and chair or wall positions that callers index with (see the
// reader for the list); values in per-chair slots that callers do not index are not checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sys/codepage.h"

// A fixed-size GBK text field. Utf8() reads up to the first NUL and never past the field;
// undecodable bytes become U+FFFD. Set() converts to GBK, never splits a double-byte
// character, always leaves a NUL and zero-fills the rest.
template <size_t N>
struct GbkText {
    char bytes[N];

    std::string Utf8() const { return platform::GbkFieldToUtf8(bytes, N); }
    void Set(std::string_view utf8) { platform::Utf8ToGbkField(utf8, bytes, N); }
};

// Sizes of the records each table level declares.
inline constexpr size_t TABLE_HEADER_SIZE = 196;
inline constexpr size_t MJ_MELD_SIZE = 28;
inline constexpr size_t MJ_MELD_BLOCK_SIZE = 4624;
inline constexpr size_t TABLE_STATE_RECORD_SIZE = 6712;
inline constexpr size_t HAND_START_RECORD_SIZE = 952;
inline constexpr size_t HAND_RESULT_RECORD_SIZE = 2104;  // followed by the entries
inline constexpr size_t RESULT_ENTRY_SIZE = 172;
inline constexpr size_t START_RECORD_SIZE_BASE = 444;
inline constexpr size_t START_RECORD_SIZE_CARD = 5764;
inline constexpr size_t START_RECORD_SIZE_MJ = 10716;
inline constexpr size_t HAND_RESULT_SIZE_BASE = 560;
inline constexpr size_t HAND_RESULT_SIZE_CARD = 580;
inline constexpr size_t HAND_RESULT_SIZE_MJ = 832;
inline constexpr int32_t RESULT_MAX_ENTRIES = 4;

// Size of the finished hand-result record of a table with `chairs` chairs.
constexpr size_t HandResultSize(int32_t chairs) {
    return HAND_RESULT_RECORD_SIZE + RESULT_ENTRY_SIZE * static_cast<size_t>(chairs);
}

// Limits the readers enforce.
inline constexpr int32_t MJ_MAX_MELDS = 6;        // per list and chair in the meld block
inline constexpr int32_t MJ_MAX_LIST_TILES = 36;  // discards and flowers per chair
inline constexpr int32_t MJ_MAX_HAND_TILES = 32;
inline constexpr int32_t MJ_WALL_POSITIONS = 136;

struct TABLE_HEADER {
    GbkText<32> szHandId;     // 30 random hex characters, zero-terminated; all zero after a reset
    int32_t nHandNo;          // hand number
    int32_t nBaseSilver;      // unit of the silver settlement
    int32_t nBaseScore;       // unit of the score settlement
    int32_t nBanker;          // banker chair
    int32_t nBankerRun;       // hands in a row the banker has held the bank
    int32_t nTurnChair;       // chair whose action is awaited, -1 none
    int32_t nStatus;          // status word; bit 0x1 while a hand runs
    int32_t nBankerHu;        // MJ_HU when the banker's dealt hand already wins
    int32_t nFirstDrawer;     // chair that draws first
    int32_t nFirstDiscarder;  // chair that discards first
    int32_t nDiscardSeconds;  // time limit for a discard
    int32_t nCardParamA;      // card-table value, copied unchanged
    int32_t nCardParamB;      // card-table value, copied unchanged
    int32_t nSilverMode;      // non-zero: settles in silver
    int32_t nNoQuit;          // no-quit flag
    int32_t nDice[4];         // two pairs of dice; the second pair 0 when unused
    int32_t nChairFlagged;    // 1 when a chair was flagged at the start check
    int32_t nChowAllowed;     // 1 when rule bit 0x100 is clear
    int32_t nRuleBit29;       // rule bits 29, 30, 31 as 0/1
    int32_t nRuleBit30;
    int32_t nRuleBit31;
    int32_t nWallStart;     // wall position of the first draw
    int32_t nIndicatorPos;  // wall position of the joker indicator, -1 without jokers
    int32_t nJoker1;        // joker tile ids, -1 none
    int32_t nJoker2;
    int32_t nIndicatorTile;  // tile at nIndicatorPos, -1 when none
    int32_t nTailDrawn;      // tiles drawn so far from the tail of the wall
    int32_t nDrawPos;        // wall position of the next draw from the head
    int32_t nClaimSeconds;   // claim window
    int32_t nGraceSeconds;   // 2
    uint8_t reserved[32];
};
static_assert(sizeof(TABLE_HEADER) == TABLE_HEADER_SIZE);
static_assert(offsetof(TABLE_HEADER, szHandId) == 0);
static_assert(offsetof(TABLE_HEADER, nHandNo) == 32);
static_assert(offsetof(TABLE_HEADER, nBaseSilver) == 36);
static_assert(offsetof(TABLE_HEADER, nBaseScore) == 40);
static_assert(offsetof(TABLE_HEADER, nBanker) == 44);
static_assert(offsetof(TABLE_HEADER, nBankerRun) == 48);
static_assert(offsetof(TABLE_HEADER, nTurnChair) == 52);
static_assert(offsetof(TABLE_HEADER, nStatus) == 56);
static_assert(offsetof(TABLE_HEADER, nBankerHu) == 60);
static_assert(offsetof(TABLE_HEADER, nFirstDrawer) == 64);
static_assert(offsetof(TABLE_HEADER, nFirstDiscarder) == 68);
static_assert(offsetof(TABLE_HEADER, nDiscardSeconds) == 72);
static_assert(offsetof(TABLE_HEADER, nCardParamA) == 76);
static_assert(offsetof(TABLE_HEADER, nCardParamB) == 80);
static_assert(offsetof(TABLE_HEADER, nSilverMode) == 84);
static_assert(offsetof(TABLE_HEADER, nNoQuit) == 88);
static_assert(offsetof(TABLE_HEADER, nDice) == 92);
static_assert(offsetof(TABLE_HEADER, nChairFlagged) == 108);
static_assert(offsetof(TABLE_HEADER, nChowAllowed) == 112);
static_assert(offsetof(TABLE_HEADER, nRuleBit29) == 116);
static_assert(offsetof(TABLE_HEADER, nRuleBit30) == 120);
static_assert(offsetof(TABLE_HEADER, nRuleBit31) == 124);
static_assert(offsetof(TABLE_HEADER, nWallStart) == 128);
static_assert(offsetof(TABLE_HEADER, nIndicatorPos) == 132);
static_assert(offsetof(TABLE_HEADER, nJoker1) == 136);
static_assert(offsetof(TABLE_HEADER, nJoker2) == 140);
static_assert(offsetof(TABLE_HEADER, nIndicatorTile) == 144);
static_assert(offsetof(TABLE_HEADER, nTailDrawn) == 148);
static_assert(offsetof(TABLE_HEADER, nDrawPos) == 152);
static_assert(offsetof(TABLE_HEADER, nClaimSeconds) == 156);
static_assert(offsetof(TABLE_HEADER, nGraceSeconds) == 160);
static_assert(offsetof(TABLE_HEADER, reserved) == 164);

// One meld. A pung or chow uses tile slots 0-2 (slot 3 is -1), a kong all four; tiles from
// the hand come first, the claimed tile after them. An empty slot has all tiles -1.
struct MJ_MELD {
    int32_t nTile[4];
    int32_t nFromChair;  // chair the claimed tile came from; the own chair for concealed and
                         // added kongs; -1 in an empty slot
    int32_t nConcealed;  // hand result only: 1 for a concealed kong
    int32_t nReserved;
};
static_assert(sizeof(MJ_MELD) == MJ_MELD_SIZE);
static_assert(offsetof(MJ_MELD, nTile) == 0);
static_assert(offsetof(MJ_MELD, nFromChair) == 16);
static_assert(offsetof(MJ_MELD, nConcealed) == 20);
static_assert(offsetof(MJ_MELD, nReserved) == 24);

// Every chair's melds, discards and flowers.
struct MJ_MELD_BLOCK {
    MJ_MELD pungs[4][6];
    int32_t nPungs[4];
    MJ_MELD chows[4][6];
    int32_t nChows[4];
    MJ_MELD exposedKongs[4][6];  // from a discard
    int32_t nExposedKongs[4];
    MJ_MELD concealedKongs[4][6];
    int32_t nConcealedKongs[4];
    MJ_MELD addedKongs[4][6];  // fourth tile added to an own pung
    int32_t nAddedKongs[4];
    int32_t nDiscards[4][36];  // in order, -1 padded
    int32_t nDiscardCount[4];
    int32_t nFlowers[4][36];  // in order of declaration, -1 padded
    int32_t nFlowerCount[4];
};
static_assert(sizeof(MJ_MELD_BLOCK) == MJ_MELD_BLOCK_SIZE);
static_assert(offsetof(MJ_MELD_BLOCK, pungs) == 0);
static_assert(offsetof(MJ_MELD_BLOCK, nPungs) == 672);
static_assert(offsetof(MJ_MELD_BLOCK, chows) == 688);
static_assert(offsetof(MJ_MELD_BLOCK, nChows) == 1360);
static_assert(offsetof(MJ_MELD_BLOCK, exposedKongs) == 1376);
static_assert(offsetof(MJ_MELD_BLOCK, nExposedKongs) == 2048);
static_assert(offsetof(MJ_MELD_BLOCK, concealedKongs) == 2064);
static_assert(offsetof(MJ_MELD_BLOCK, nConcealedKongs) == 2736);
static_assert(offsetof(MJ_MELD_BLOCK, addedKongs) == 2752);
static_assert(offsetof(MJ_MELD_BLOCK, nAddedKongs) == 3424);
static_assert(offsetof(MJ_MELD_BLOCK, nDiscards) == 3440);
static_assert(offsetof(MJ_MELD_BLOCK, nDiscardCount) == 4016);
static_assert(offsetof(MJ_MELD_BLOCK, nFlowers) == 4032);
static_assert(offsetof(MJ_MELD_BLOCK, nFlowerCount) == 4608);

struct TABLE_STATE_RECORD {
    TABLE_HEADER header;
    MJ_MELD_BLOCK melds;
    uint8_t reserved1[32];
    int32_t nHandCount[4];    // tiles in each chair's hand
    int32_t nOwnHand[32];     // the receiving chair's hand, -1 padded (all -1 for a looker)
    int32_t nLastScore[4];    // each chair's score change of the last hand
    int32_t nTotalScore[4];   // score totals over the game
    int32_t nLastSilver[4];   // silver change of the last hand
    int32_t nTotalSilver[4];  // silver totals
    int32_t nReserved2[4];
    int32_t nScoreHistory[4][100];  // per chair and hand number 0..99: the silver change
    int32_t nChairState[4];         // a chair whose word is non-zero is offered no claims
    int32_t nIndicatorPos2;         // wall position of the joker indicator, -1 without jokers
    uint8_t reserved3[16];
};
static_assert(sizeof(TABLE_STATE_RECORD) == TABLE_STATE_RECORD_SIZE);
static_assert(offsetof(TABLE_STATE_RECORD, header) == 0);
static_assert(offsetof(TABLE_STATE_RECORD, melds) == 196);
static_assert(offsetof(TABLE_STATE_RECORD, melds) + offsetof(MJ_MELD_BLOCK, chows) == 884);
static_assert(offsetof(TABLE_STATE_RECORD, melds) + offsetof(MJ_MELD_BLOCK, exposedKongs) == 1572);
static_assert(offsetof(TABLE_STATE_RECORD, melds) + offsetof(MJ_MELD_BLOCK, concealedKongs) ==
              2260);
static_assert(offsetof(TABLE_STATE_RECORD, melds) + offsetof(MJ_MELD_BLOCK, addedKongs) == 2948);
static_assert(offsetof(TABLE_STATE_RECORD, melds) + offsetof(MJ_MELD_BLOCK, nDiscards) == 3636);
static_assert(offsetof(TABLE_STATE_RECORD, melds) + offsetof(MJ_MELD_BLOCK, nDiscardCount) == 4212);
static_assert(offsetof(TABLE_STATE_RECORD, melds) + offsetof(MJ_MELD_BLOCK, nFlowers) == 4228);
static_assert(offsetof(TABLE_STATE_RECORD, melds) + offsetof(MJ_MELD_BLOCK, nFlowerCount) == 4804);
static_assert(offsetof(TABLE_STATE_RECORD, reserved1) == 4820);
static_assert(offsetof(TABLE_STATE_RECORD, nHandCount) == 4852);
static_assert(offsetof(TABLE_STATE_RECORD, nOwnHand) == 4868);
static_assert(offsetof(TABLE_STATE_RECORD, nLastScore) == 4996);
static_assert(offsetof(TABLE_STATE_RECORD, nTotalScore) == 5012);
static_assert(offsetof(TABLE_STATE_RECORD, nLastSilver) == 5028);
static_assert(offsetof(TABLE_STATE_RECORD, nTotalSilver) == 5044);
static_assert(offsetof(TABLE_STATE_RECORD, nReserved2) == 5060);
static_assert(offsetof(TABLE_STATE_RECORD, nScoreHistory) == 5076);
static_assert(offsetof(TABLE_STATE_RECORD, nChairState) == 6676);
static_assert(offsetof(TABLE_STATE_RECORD, nIndicatorPos2) == 6692);
static_assert(offsetof(TABLE_STATE_RECORD, reserved3) == 6696);

// Its blocks match the table state: a kept state image takes the header at 0, the hand counts
// at 4852, the own hand at 4868, the flowers at 4228, the flower counts at 4804 and
// nIndicatorPos2 at 6692.
struct HAND_START_RECORD {
    TABLE_HEADER header;
    int32_t nHandCount[4];
    int32_t nOwnHand[32];  // -1 padded; all -1 when built without a hand
    int32_t nFlowers[4][36];
    int32_t nFlowerCount[4];
    int32_t nIndicatorPos2;
    uint8_t reserved[16];
};
static_assert(sizeof(HAND_START_RECORD) == HAND_START_RECORD_SIZE);
static_assert(offsetof(HAND_START_RECORD, header) == 0);
static_assert(offsetof(HAND_START_RECORD, nHandCount) == 196);
static_assert(offsetof(HAND_START_RECORD, nOwnHand) == 212);
static_assert(offsetof(HAND_START_RECORD, nFlowers) == 340);
static_assert(offsetof(HAND_START_RECORD, nFlowerCount) == 916);
static_assert(offsetof(HAND_START_RECORD, nIndicatorPos2) == 932);
static_assert(offsetof(HAND_START_RECORD, reserved) == 936);

// Hand result, table-base layer: bytes 0-579.
struct HAND_RESULT_BASE_LAYER {
    int32_t nEndType;  // 0x2 drawn; 0x1000000 on a discard; 0x2000000 self-drawn;
                       // 0x4000000 robbing a kong; 0x10000000 more than one winner
    int32_t nResultFlags;
    int32_t nChairs;
    int32_t nHandNo;
    int32_t nBanker;
    int32_t nSide[8];
    int32_t nBankerStays;     // 1 when the banker keeps the bank
    int32_t nSettleUnits[4];  // sum to zero
    uint8_t reserved1[16];
    int32_t nChairWordsA[8];
    int32_t nChairWordsB[8];
    int32_t nBaseScore;
    int32_t nBaseSilver;
    int32_t nScoreBefore[8];
    int32_t nSilverBefore[8];
    int32_t nFixedScore[8];
    int32_t nFixedSilver[8];
    int32_t nScoreDelta[8];
    int32_t nSilverDelta[8];
    int32_t nFee[8];
    int32_t nLevel[8];  // level index 0..19
    GbkText<16> szLevelName[8];
    int32_t nNextBaseSilver;
    uint8_t reserved2[32];
};
static_assert(sizeof(HAND_RESULT_BASE_LAYER) == 580);

// Mahjong layer: bytes 580-703.
struct HAND_RESULT_MJ_LAYER {
    int32_t nExposedKongs[4];
    int32_t nConcealedKongs[4];
    int32_t nAddedKongs[4];
    int32_t nFlowerCount[4];
    int32_t nWinValue[4];  // capped fan multiplier of each winner, 0 otherwise
    int32_t nWon[4];       // 1 for each chair whose nWinValue is above 0
    int32_t nGivingChair;  // -1 self-drawn or drawn
    int32_t nWinner;       // lowest winning chair, -1 drawn
    int32_t nWinTile;
    int32_t nBankerRun;
    int32_t nNextBanker;
    int32_t nPayAllUser;  // user id of the chair that pays for everybody, -1 none
    int32_t nWinnerCount;
};
static_assert(sizeof(HAND_RESULT_MJ_LAYER) == 124);

// Product layer: bytes 704-2103.
struct HAND_RESULT_PRODUCT_LAYER {
    int32_t nReserved1[4];
    int32_t nReserved2;
    int32_t nEntries;  // RESULT_ENTRY records that follow (= chair count)
    uint8_t reserved3[104];
    int32_t nHandCount[4];
    int32_t nHands[4][32];    // every hand in card order, -1 padded
    MJ_MELD Melds[4][4];      // each chair's melds, at most four
    GbkText<256> szFanNames;  // the 32 fan names joined with '|'
    int32_t nReserved4;
    uint8_t reserved5[36];
};
static_assert(sizeof(HAND_RESULT_PRODUCT_LAYER) == 1400);

struct HAND_RESULT_RECORD {
    HAND_RESULT_BASE_LAYER base;
    HAND_RESULT_MJ_LAYER mahjong;
    HAND_RESULT_PRODUCT_LAYER product;
};
static_assert(sizeof(HAND_RESULT_RECORD) == HAND_RESULT_RECORD_SIZE);

#define PELO_RESULT_AT(layer, field, at)                                      \
    static_assert(offsetof(HAND_RESULT_RECORD, layer) +                       \
                      offsetof(decltype(HAND_RESULT_RECORD::layer), field) == \
                  (at))
PELO_RESULT_AT(base, nEndType, 0);
PELO_RESULT_AT(base, nResultFlags, 4);
PELO_RESULT_AT(base, nChairs, 8);
PELO_RESULT_AT(base, nHandNo, 12);
PELO_RESULT_AT(base, nBanker, 16);
PELO_RESULT_AT(base, nSide, 20);
PELO_RESULT_AT(base, nBankerStays, 52);
PELO_RESULT_AT(base, nSettleUnits, 56);
PELO_RESULT_AT(base, reserved1, 72);
PELO_RESULT_AT(base, nChairWordsA, 88);
PELO_RESULT_AT(base, nChairWordsB, 120);
PELO_RESULT_AT(base, nBaseScore, 152);
PELO_RESULT_AT(base, nBaseSilver, 156);
PELO_RESULT_AT(base, nScoreBefore, 160);
PELO_RESULT_AT(base, nSilverBefore, 192);
PELO_RESULT_AT(base, nFixedScore, 224);
PELO_RESULT_AT(base, nFixedSilver, 256);
PELO_RESULT_AT(base, nScoreDelta, 288);
PELO_RESULT_AT(base, nSilverDelta, 320);
PELO_RESULT_AT(base, nFee, 352);
PELO_RESULT_AT(base, nLevel, 384);
PELO_RESULT_AT(base, szLevelName, 416);
PELO_RESULT_AT(base, nNextBaseSilver, 544);
PELO_RESULT_AT(base, reserved2, 548);
PELO_RESULT_AT(mahjong, nExposedKongs, 580);
PELO_RESULT_AT(mahjong, nConcealedKongs, 596);
PELO_RESULT_AT(mahjong, nAddedKongs, 612);
PELO_RESULT_AT(mahjong, nFlowerCount, 628);
PELO_RESULT_AT(mahjong, nWinValue, 644);
PELO_RESULT_AT(mahjong, nWon, 660);
PELO_RESULT_AT(mahjong, nGivingChair, 676);
PELO_RESULT_AT(mahjong, nWinner, 680);
PELO_RESULT_AT(mahjong, nWinTile, 684);
PELO_RESULT_AT(mahjong, nBankerRun, 688);
PELO_RESULT_AT(mahjong, nNextBanker, 692);
PELO_RESULT_AT(mahjong, nPayAllUser, 696);
PELO_RESULT_AT(mahjong, nWinnerCount, 700);
PELO_RESULT_AT(product, nReserved1, 704);
PELO_RESULT_AT(product, nReserved2, 720);
PELO_RESULT_AT(product, nEntries, 724);
PELO_RESULT_AT(product, reserved3, 728);
PELO_RESULT_AT(product, nHandCount, 832);
PELO_RESULT_AT(product, nHands, 848);
PELO_RESULT_AT(product, Melds, 1360);
PELO_RESULT_AT(product, szFanNames, 1808);
PELO_RESULT_AT(product, nReserved4, 2064);
PELO_RESULT_AT(product, reserved5, 2068);
#undef PELO_RESULT_AT

// One chair's result, after the hand-result record.
struct RESULT_ENTRY {
    int32_t nChair;
    int32_t nHuFlags;     // win word of the chair's HU_DETAILS
    int32_t nHuForm;      // wait word, plus bit 0x2 for the joker-lock win type
    int32_t nFan[32];     // fan values: positive base points, negative a multiplier
    int32_t nMultiplier;  // the fan total, at most 64
    int32_t nExposedKongs;
    int32_t nAddedKongs;
    int32_t nConcealedKongs4;  // four times the concealed kongs
    uint8_t reserved[16];
};
static_assert(sizeof(RESULT_ENTRY) == RESULT_ENTRY_SIZE);
static_assert(offsetof(RESULT_ENTRY, nChair) == 0);
static_assert(offsetof(RESULT_ENTRY, nHuFlags) == 4);
static_assert(offsetof(RESULT_ENTRY, nHuForm) == 8);
static_assert(offsetof(RESULT_ENTRY, nFan) == 12);
static_assert(offsetof(RESULT_ENTRY, nMultiplier) == 140);
static_assert(offsetof(RESULT_ENTRY, nExposedKongs) == 144);
static_assert(offsetof(RESULT_ENTRY, nAddedKongs) == 148);
static_assert(offsetof(RESULT_ENTRY, nConcealedKongs4) == 152);
static_assert(offsetof(RESULT_ENTRY, reserved) == 156);

// A received hand result: the record and its entries (those past nEntries are zero).
struct HAND_RESULT {
    HAND_RESULT_RECORD record;
    RESULT_ENTRY entries[RESULT_MAX_ENTRIES];
};

// What the mahjong level's start record adds after the card level's 5764 bytes.
struct MJ_START_RECORD_TAIL {
    int32_t nStateWords[30];    // the mahjong level's state words, nClaimSeconds .. nKongDraw
    int32_t nPungClaims[4][4];  // [giving chair][claiming chair]
    int32_t nChowClaims[4][4];
    int32_t nKongClaims[4][4];  // exposed kongs
    MJ_MELD_BLOCK melds;
    uint8_t reserved[16];
};
static_assert(START_RECORD_SIZE_CARD + sizeof(MJ_START_RECORD_TAIL) == START_RECORD_SIZE_MJ);
static_assert(START_RECORD_SIZE_CARD + offsetof(MJ_START_RECORD_TAIL, nPungClaims) == 5884);
static_assert(START_RECORD_SIZE_CARD + offsetof(MJ_START_RECORD_TAIL, nChowClaims) == 5948);
static_assert(START_RECORD_SIZE_CARD + offsetof(MJ_START_RECORD_TAIL, nKongClaims) == 6012);
static_assert(START_RECORD_SIZE_CARD + offsetof(MJ_START_RECORD_TAIL, melds) == 6076);
static_assert(START_RECORD_SIZE_CARD + offsetof(MJ_START_RECORD_TAIL, reserved) == 10700);

// The fan table: names (GBK, zero-padded) and values, indexed like RESULT_ENTRY::nFan.
inline constexpr int MJ_FAN_COUNT = 32;
extern const char FAN_NAMES[MJ_FAN_COUNT][16];
extern const int32_t FAN_VALUES[MJ_FAN_COUNT];

// Fills the hand result's fan-name field: the 32 names joined with '|' (31 separators, empty
// names included), then zeros. Returns the length before the NUL.
size_t MJ_JoinFanNames(GbkText<256>* field);

// Readers. `reason` (may be null) receives why a record was refused.
int32_t ReadTableStateRecord(const void* data, size_t size, TABLE_STATE_RECORD* out,
                             std::string* reason);
int32_t ReadHandStartRecord(const void* data, size_t size, HAND_START_RECORD* out,
                            std::string* reason);
int32_t ReadHandResultRecord(const void* data, size_t size, HAND_RESULT* out, std::string* reason);

// Writers: the wire bytes of a record, into `out` of `size` bytes. They return the bytes
// written, or 0 (writing nothing) when the record does not fit or, for the hand result, when
// nEntries is outside 0..4.
size_t WriteTableStateRecord(const TABLE_STATE_RECORD& record, void* out, size_t size);
size_t WriteHandStartRecord(const HAND_START_RECORD& record, void* out, size_t size);
size_t WriteHandResultRecord(const HAND_RESULT& result, void* out, size_t size);
