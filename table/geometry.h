// Seat geometry and tile metrics of the table. Every position is in the engine's world
// coordinates (x right, y down); W and H are the engine's world size, which is the table
// pane's size. Everything is placed from the centre box and the hand areas at the four edges;
// the metrics depend only on the application's small-screen flag.
#pragma once

#include <cstdint>

// Tile metrics in pixels (small screen / normal where they differ).
struct TileMetrics {
    int32_t OwnTileW = 54;  // own standing tile and current discard: 42 x 60 / 54 x 77
    int32_t OwnTileH = 77;
    int32_t WallSideStep = 13;  // stacks on the left and right walls
    int32_t WallSideW = 22;
    int32_t WallEndStep = 17;  // stacks on the top and bottom walls
    int32_t WallEndW = 16;
    int32_t WallLift = 10;  // the upper tile of a stack above the lower one
    int32_t LyingStep0 = 21;
    int32_t LyingW0 = 33;
    int32_t LyingEdge0 = 11;
    int32_t LyingW1 = 26;
    int32_t LyingDepth1 = 25;
    int32_t LyingEdge1 = 11;
    int32_t LyingStep2 = 21;
    int32_t LyingW2 = 33;
    int32_t LyingEdge2 = 11;
    int32_t LyingW3 = 26;
    int32_t LyingDepth3 = 25;
    int32_t LyingEdge3 = 11;
    int32_t SideStep0 = 26;
    int32_t SideTop0 = 23;
    int32_t SideW0 = 19;
    int32_t SideW1 = 26;
    int32_t SideDepth1 = 25;
    int32_t SideEdge1 = 12;
    int32_t SideStep2 = 26;
    int32_t SideTop2 = 23;
    int32_t SideW2 = 19;
    int32_t ButtonW = 40;
    int32_t ButtonH = 40;
    int32_t PlateIconW = 30;
    int32_t PlateIconH = 30;
};

// The metrics of a screen size.
TileMetrics MakeTileMetrics(bool small_screen);

// Picture sizes (w x h) of the kinds of tile pictures.
constexpr int32_t kLyingPicture0W = 33;  // "mj_middle0/2", "mj_back0"
constexpr int32_t kLyingPicture0H = 32;
constexpr int32_t kLyingPicture1W = 26;  // "mj_middle1/3", "mj_back1"
constexpr int32_t kLyingPicture1H = 36;
constexpr int32_t kSidePicture0W = 19;  // "mj_side0/2"
constexpr int32_t kSidePicture0H = 49;
constexpr int32_t kSidePicture1W = 26;  // "mj_side1"
constexpr int32_t kSidePicture1H = 37;
constexpr int32_t kWallPictureSideW = 23;  // "mj_small0", "mj_smallback0"
constexpr int32_t kWallPictureSideH = 22;
constexpr int32_t kWallPictureEndW = 16;  // "mj_small1", "mj_smallback1"
constexpr int32_t kWallPictureEndH = 27;
constexpr int32_t kClockSize = 65;
constexpr int32_t kDicePictureW = 106;
constexpr int32_t kDicePictureH = 99;

// Where a sprite of w x h is centred for a tile at (nX, nY) of an area whose rectangle starts
// at (left, top): the wall, pools, current discards and flower rows are one pixel further in
// than the hand areas. Halves are rounded towards zero.
inline int32_t PlaceCentre(int32_t area_start, int32_t offset, int32_t size, bool hand_area) {
    return area_start + offset + size / 2 + (hand_area ? 0 : 1);
}

// The wall's stacks per chair at a table of `players` (3 or 4) and `wall_size` tiles.
void WallStackCounts(int32_t players, int32_t wall_size, int32_t out[4]);
