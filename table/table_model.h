// The table model's records: every place where a tile can lie is one MJ_TILE, addressed by
// area kind, view seat and slot; the sprite pool's entry MJ_ENTITY; the drag record; the turn
// clock's block. The records are the truth and sprites are made from them. They are the table
// game object's own memory (never a wire record), so the structs are plain; sizes are asserted
// because later operations copy and clear them whole.
#pragma once

#include <cstddef>
#include <cstdint>

class Entity;

// Area kinds, as GetTileRecord and the sprite bindings number them.
enum : int32_t {
    kAreaNone = 0,
    kAreaWall = 1,
    kAreaHand = 2,     // hand area, standing tiles
    kAreaMeld = 3,     // the same records, lying tiles
    kAreaFlower = 4,
    kAreaPool = 5,     // discard pools
    kAreaCurrent = 6,  // current-discard places
};

constexpr int kSeats = 4;
constexpr int kWallRecords = 168;
constexpr int kHandRecords = 32;    // per seat
constexpr int kFlowerRecords = 36;  // per seat
constexpr int kPoolRecords = 36;    // per seat
constexpr int kTileListSize = 32;   // hand lists exchanged with the server and the store
constexpr int kFaceDownTile = 200;  // a tile whose face is not known
constexpr int kBackColumn = 46;     // the back picture's column in every face strip

// One tile place (27 words, zero after a reset).
struct MJ_TILE {
    int32_t nTileId;     // 0..151, or 200 face not known; meaningless while bUsed is 0
    int32_t nX;          // picture's place relative to its area's rectangle
    int32_t nY;
    int32_t nFace;       // 0 back, 1 face, 2 standing edge-on (another seat's concealed tile)
    int32_t nDirection;  // 0..3: the picture set of a lying tile
    int32_t bStanding;   // a concealed tile standing in the hand
    int32_t bRaised;     // an own tile picked for discarding
    int32_t bDragged;    // dragged on the window-drawn table only
    int32_t bUsed;       // the place holds a tile
    int32_t bLocked;     // an own tile that may not be picked in the current choice
    int32_t nMeldKind;   // 0 none, 1 pung, 2 kong, 3 chow
    int32_t nSeat;       // view seat whose area holds the place
    int32_t nGdiWord;    // the window-drawn table's own word
    int32_t bJokerMark;  // an own joker just drawn and marked
    int32_t bWinTile;    // drawn from the winning-tile strip on a current-discard place
    int32_t nUnused15;
    int32_t nObject;  // the MJ_ENTITY showing the tile (1..336), 0 none
    int32_t nDepth;   // sprite depth, higher above
    int32_t nUnused[9];
};
static_assert(sizeof(MJ_TILE) == 108);

// The drag state of the own hand: the record that follows the areas, of the same shape.
struct MJ_DRAG {
    int32_t bDragging;
    int32_t bDropped;
    int32_t nTileId;
    int32_t bJokerMark;
    int32_t nSlot;  // the dragged tile's hand slot, -1 none
    int32_t nX;
    int32_t nY;
    int32_t nDepth;
    int32_t nGrabX;  // the pointer's x offset within the tile
    int32_t nUnused[18];
};
static_assert(sizeof(MJ_DRAG) == sizeof(MJ_TILE));

// One entry of the sprite pool (eleven words; word 0, the sprite, holds a pointer here).
struct MJ_ENTITY {
    Entity* pSprite;
    int32_t nArea;  // area kind of the bound tile, 0 free
    int32_t nUnused2;
    int32_t nSeat;
    int32_t nSlot;
    int32_t nFace;  // copies of the bound tile's fields
    int32_t nDirection;
    int32_t nTileId;  // -1 after creation, 200 after a release
    int32_t bLocked;
    int32_t nControl;  // tile control 1..31 bound to the sprite, 0 none
    int32_t bRaised;
};
static_assert(offsetof(MJ_ENTITY, bRaised) == sizeof(Entity*) + 9 * sizeof(int32_t));

// Every tile place of the table, in the object's order: wall, hand areas, discard pools, flower
// rows, current-discard places, then the drag record.
struct TABLE_TILES {
    MJ_TILE wall[kWallRecords];
    MJ_TILE hands[kSeats][kHandRecords];
    MJ_TILE pools[kSeats][kPoolRecords];
    MJ_TILE flowers[kSeats][kFlowerRecords];
    MJ_TILE current[kSeats];
    MJ_DRAG drag;
};

// The turn clock's state block (21 words).
struct MJ_CLOCK {
    int32_t bShown;
    int32_t bWarnings;
    int32_t nCountdown;
    int32_t bStarted;
    int32_t nHandTarget;  // clock position 0..7, even positions are seats (2 x seat)
    int32_t nHandShown;
    int32_t nHandX;  // offsets of the hand and of the first digit from the clock's top-left
    int32_t nHandY;
    int32_t nDigitX;
    int32_t nDigitY;
    int32_t nClaimState;  // the pending claim state
    int32_t bShortDelay;
    int32_t nWords[9];
};
static_assert(sizeof(MJ_CLOCK) == 21 * sizeof(int32_t));
