/*
 * Places the parts of the table as rectangles in world coordinates, worked out again on each call
 * from the world size, the tile metrics, the player count and the table records. The centre box is
 * the root for the clock, the dice and the four wall sides, and the discard pools hang on the wall
 * sides. Hands are placed from the edges of the world; current discards and flower areas follow
 * the hands. Changing the centre box therefore moves the walls and pools, and its shift also moves
 * the side hands. A seat or record that has no place gives an all-zero rectangle.
 */
#include "table/geometry.h"

#include "client/app/game_data.h"
#include "table/game_system.h"
#include "table/seat_map.h"

// A small screen changes only the own tile size, here and in what is derived from it: the own
// hand, the current discards and the indicator zoom. The other metrics keep the defaults of
// TileMetrics.
TileMetrics MakeTileMetrics(bool small_screen) {
    TileMetrics metrics;
    if (small_screen) {
        metrics.OwnTileW = 42;
        metrics.OwnTileH = 60;
    }
    return metrics;
}

// Splits the wall into segments counted in stacks of two tiles, so the remainder is in tiles and
// every two of them make one more stack. 136 tiles give four players 17 stacks each; three players
// get q = 22 and r = 4, so 23, 22, 0 and 23, again 68 stacks. An odd tile would get no stack. The
// count of players must not be zero.
void WallStackCounts(int32_t players, int32_t wall_size, int32_t out[4]) {
    const int32_t q = wall_size / (2 * players);
    const int32_t r = wall_size % (2 * players);
    if (players == 3) {
        // The top side holds no segment.
        out[0] = q + (r >= 2 ? 1 : 0);
        out[1] = q;
        out[2] = 0;
        out[3] = q + (r >= 4 ? 1 : 0);
        return;
    }
    // The extra stacks go to entry 0 first, then 2, then 1; entry 3 takes none, because r is below
    // 8.
    out[0] = q + (r >= 2 ? 1 : 0);
    out[1] = q + (r >= 6 ? 1 : 0);
    out[2] = q + (r >= 4 ? 1 : 0);
    out[3] = q;
}

namespace {

// Stands for "no place". GetIndicatorZoomRect recognises it by its four zeros.
constexpr RECT kNoRect{0, 0, 0, 0};

bool IsSeat(int seat) {
    return seat >= 0 && seat < kSeats;
}

RECT Sized(int32_t left, int32_t top, int32_t width, int32_t height) {
    return RECT{left, top, left + width, top + height};
}

}  // namespace

// ---- metrics and derived sizes ----

void CMJGameSystem::SetTileMetrics(bool small_screen) {
    // Replaces the whole set. The rectangles follow at the next call, but the offsets nX and nY
    // kept in the wall records are not touched here, and GetWallTileRect adds them as they are.
    metrics_ = MakeTileMetrics(small_screen);
}

// The extent along the table edge, which is vertical for seats 0 and 2. With 14 tiles of 42 the
// own hand is 14 * 42 + 12 = 600 long; the other seats have room for two tiles more than the hand
// size.
int CMJGameSystem::GetHandLength(int seat) {
    if (seat == 3) {
        return GetHandSize() * metrics_.OwnTileW + 12;
    }
    return (GetHandSize() + 2) * metrics_.SideW1 + 10;
}

int CMJGameSystem::GetHandDepth(int seat) {
    if (seat == 3) {
        return metrics_.OwnTileH + 10;
    }
    return metrics_.SideTop0 + metrics_.SideStep0;
}

// Seat 2 sits at the right edge, so its lying tiles are pushed right until they end flush with the
// outer edge of the hand area.
int CMJGameSystem::GetLyingOffsetX(int seat) {
    return seat == 2 ? GetHandDepth(2) - metrics_.LyingW2 : 0;
}

int CMJGameSystem::GetLyingOffsetY(int seat) {
    switch (seat) {
        case 1:
            return metrics_.LyingEdge1;
        case 3:
            // Centred in the own area.
            return (GetHandDepth(3) - metrics_.LyingEdge3 - metrics_.LyingDepth3) / 2;
        default:
            return 0;
    }
}

// ---- rectangles ----

RECT CMJGameSystem::GetCentreRect() {
    // The halves are divided separately, so an odd world size shifts the box by less than a pixel
    // and never changes its size. In a world of 1024 by 768 with a shift of 30 the box is 406, 294
    // to 618, 414.
    const int32_t left = WorldW() / 2 - GetCentreBoxWidth() / 2;
    const int32_t top = WorldH() / 2 - GetCentreBoxHeight() / 2 - GetCentreBoxShift();
    return Sized(left, top, GetCentreBoxWidth(), GetCentreBoxHeight());
}

RECT CMJGameSystem::GetClockRect() {
    const RECT c = GetCentreRect();
    return Sized(c.left + 10, c.top + (GetCentreBoxHeight() - kClockSize) / 2, kClockSize,
                 kClockSize);
}

RECT CMJGameSystem::GetDiceRect() {
    const RECT c = GetCentreRect();
    // Two pictures side by side, meeting at the middle of the box.
    const int32_t left = c.left + GetCentreBoxWidth() / 2 - kDicePictureW;
    const int32_t top = c.top + GetCentreBoxHeight() / 2 - kDicePictureH / 2;
    return Sized(left, top, 2 * kDicePictureW, kDicePictureH);
}

RECT CMainGameSystem::GetHandRect(int seat) {
    const int32_t w = WorldW();
    const int32_t h = WorldH();
    const int32_t m = SmallScreen() ? 10 : 46;
    const int32_t k = SmallScreen() ? 16 : 10;
    const int32_t s = GetCentreBoxShift();
    const int32_t length = GetHandLength(seat);
    const int32_t depth = GetHandDepth(seat);
    // The side hands are centred on a line above the middle of the world: the shift of the centre
    // box, plus k.
    const int32_t side_top = h / 2 - length / 2 - k - s;
    switch (seat) {
        case 0:
            return Sized(m, side_top, depth, length);
        case 1:
            return Sized(w / 2 - length / 2, m, length, depth);
        case 2:
            return Sized(w - m - depth, side_top, depth, length);
        case 3:
            return Sized(w / 2 - length / 2, h - m - depth, length, depth);
        default:
            return kNoRect;
    }
}

RECT CMJGameSystem::GetCurrentDiscardRect(int seat) {
    if (!IsSeat(seat)) {
        return kNoRect;
    }
    const RECT r = GetHandRect(seat);
    const int32_t length = GetHandLength(seat);
    // Without game data a plate height of 24 is assumed, so the gap between the hand and the tile
    // stays.
    CMainGameData* data = app_.GetGameData();
    const int32_t plate = data ? data->GetNamePlateHeight() : 24;
    const int32_t tw = metrics_.OwnTileW;
    const int32_t th = metrics_.OwnTileH;
    switch (seat) {
        case 0:
            return Sized(r.right + plate, r.top + (length - th) / 2, tw, th);
        case 1:
            return Sized(r.left + (length - tw) / 2, r.bottom + plate, tw, th);
        case 2:
            return Sized(r.left - plate - tw, r.top + (length - th) / 2, tw, th);
        default:
            return Sized(r.left + (length - tw) / 2, r.top - plate - th, tw, th);
    }
}

void CMJGameSystem::GetWallStackCounts(int out[4]) {
    int32_t counts[4];
    WallStackCounts(player_count_, GetWallSize(), counts);
    for (int i = 0; i < 4; ++i) {
        out[i] = counts[i];
    }
}

int CMJGameSystem::GetWallSideStacks(int side) {
    int counts[4];
    GetWallStackCounts(counts);
    // Side v shows the segment of chair (own chair + v) mod 4.
    return counts[PositiveMod(OwnChair() + side, 4)];
}

// The first wall position of the side: all stacks of the segments before it, two tiles each. With
// 23, 22, 0 and 23 stacks, segment 3 starts at 2 * 45 = 90, and so does the empty segment 2.
int CMJGameSystem::GetWallSideStart(int side) {
    int counts[4];
    GetWallStackCounts(counts);
    const int chair = PositiveMod(OwnChair() + side, 4);
    int stacks = 0;
    for (int c = 0; c < chair; ++c) {
        stacks += counts[c];
    }
    return 2 * stacks;
}

// With four players each side starts at a different corner of the centre box: side 0 runs down
// from the top left, side 1 left from the top right, side 2 up from the bottom right, side 3 right
// from the bottom left. With three, sides 0 and 2 both end at the bottom of the box and side 3 is
// centred below it. A side without stacks still yields its corner, which the discard pool needs as
// an anchor.
RECT CMJGameSystem::GetWallSideRect(int side) {
    if (!IsSeat(side)) {
        return kNoRect;
    }
    const RECT c = GetCentreRect();
    const int32_t n = GetWallSideStacks(side);
    const int32_t lift = 2 * metrics_.WallLift;                      // 20
    const int32_t end_depth = metrics_.WallEndW + 2 * metrics_.WallLift;  // 36
    const int32_t side_length = metrics_.WallSideStep * n;
    const int32_t end_length = metrics_.WallEndStep * n;
    const bool three = player_count_ == 3;
    switch (side) {
        case 0:
            if (three) {
                return RECT{c.left - metrics_.WallSideW, c.bottom - lift - side_length, c.left,
                            c.bottom};
            }
            return RECT{c.left - metrics_.WallSideW, c.top - lift, c.left,
                        c.top - lift + side_length + lift};
        case 1:
            return RECT{c.right - end_length, c.top - end_depth, c.right, c.top};
        case 2:
            if (three) {
                return RECT{c.right, c.bottom - lift - side_length,
                            c.right + metrics_.WallSideW, c.bottom};
            }
            return RECT{c.right, c.bottom - side_length, c.right + metrics_.WallSideW,
                        c.bottom + lift};
        default: {
            const int32_t left = three ? c.left + GetCentreBoxWidth() / 2 - end_length / 2
                                       : c.left;
            return RECT{left, c.bottom, left + end_length, c.bottom + end_depth};
        }
    }
}

// Each pool lies outside its wall side at a distance g and holds two lines of ten tiles. The tile
// edge is added once for the whole pool, not for each tile.
RECT CMJGameSystem::GetDiscardPoolRect(int seat) {
    if (!IsSeat(seat)) {
        return kNoRect;
    }
    const RECT s = GetWallSideRect(seat);
    const int32_t g = SmallScreen() ? 2 : 10;
    const int32_t inset = SmallScreen() ? 22 : 30;
    const int32_t across0 = 2 * metrics_.LyingW0;                                 // 66
    const int32_t along0 = 10 * metrics_.LyingStep0 + metrics_.LyingEdge0;        // 221
    const int32_t along1 = 10 * metrics_.LyingW1;                                 // 260
    const int32_t across1 = 2 * metrics_.LyingDepth1 + metrics_.LyingEdge1;      // 61
    const bool three = player_count_ == 3;
    switch (seat) {
        case 0: {
            // With four players this puts the top of the pool `inset` below the top of the wall
            // side; seat 2 mirrors it from the bottom.
            const int32_t bottom = three ? s.bottom - 10 : s.top + inset + along0;
            return RECT{s.left - g - across0, bottom - along0, s.left - g, bottom};
        }
        case 1: {
            const int32_t bottom = s.top - g;
            return RECT{s.right - g - along1, bottom - across1, s.right - g, bottom};
        }
        case 2: {
            const int32_t bottom = three ? s.bottom - 10 : s.bottom - inset;
            return RECT{s.right + g, bottom - along0, s.right + g + across0, bottom};
        }
        default: {
            const int32_t left =
                three ? s.left + (s.right - s.left) / 2 - along1 / 2 : s.left + g;
            return RECT{left, s.bottom + g, left + along1, s.bottom + g + across1};
        }
    }
}

// Room for all flower slots, laid against the inner side of the hand. With 8 slots a column is 21
// * 8 + 11 = 179 high and a row 26 * 8 = 208 wide.
RECT CMJGameSystem::GetFlowerAreaRect(int seat) {
    if (!IsSeat(seat)) {
        return kNoRect;
    }
    const RECT r = GetHandRect(seat);
    const int32_t f = GetFlowerSlots();
    const bool small = SmallScreen() != 0;
    const int32_t column_h = metrics_.LyingStep0 * f + metrics_.LyingEdge0;  // 21F + 11
    const int32_t row_w = metrics_.LyingW1 * f;                              // 26F
    const int32_t row_h = metrics_.LyingDepth1 + metrics_.LyingEdge1;       // 36
    // On a small screen three of the areas line up with a neighbouring discard pool.
    switch (seat) {
        case 0: {
            int32_t top = r.top;
            if (small) {
                top = player_count_ == 3 ? r.top + metrics_.LyingStep0 : GetDiscardPoolRect(1).top;
            }
            return RECT{r.right, top, r.right + metrics_.LyingW0, top + column_h};
        }
        case 1: {
            const int32_t right = small ? GetDiscardPoolRect(2).right : r.right;
            return RECT{right - row_w, r.bottom, right, r.bottom + row_h};
        }
        case 2: {
            const int32_t bottom = small ? GetDiscardPoolRect(3).bottom : r.bottom;
            return RECT{r.left - metrics_.LyingW0, bottom - column_h, r.left, bottom};
        }
        default: {
            const int32_t left = small ? GetDiscardPoolRect(0).left : r.left;
            return RECT{left, r.top - row_h, left + row_w, r.top};
        }
    }
}

int CMJGameSystem::CountFlowers(int seat) {
    if (!IsSeat(seat)) {
        return 0;
    }
    int count = 0;
    // The slot count comes from the game constants and the array has its own size; the smaller one
    // keeps the loop inside the records.
    const int slots = std::min(GetFlowerSlots(), kFlowerRecords);
    for (int slot = 0; slot < slots; ++slot) {
        count += tiles_.flowers[seat][slot].bUsed ? 1 : 0;
    }
    return count;
}

// The part of the flower area that is taken. Only the number of used records counts, so they must
// be filled from the first slot without gaps to match the row. Three flowers at seat 0 give a
// height of 21 * 3 + 11 = 74; with none, seats 0 and 2 keep a strip of the edge height while seats
// 1 and 3 have zero width.
RECT CMJGameSystem::GetFlowerRowRect(int seat) {
    RECT a = GetFlowerAreaRect(seat);
    if (!IsSeat(seat)) {
        return a;
    }
    const int32_t f = GetFlowerSlots();
    const int32_t b = CountFlowers(seat);
    // The row grows from the end where the first flower lies.
    switch (seat) {
        case 0:
            a.bottom = a.top + metrics_.LyingStep0 * b + metrics_.LyingEdge0;
            break;
        case 1:
            a.left = a.left + metrics_.LyingW1 * (f - b);
            break;
        case 2:
            a.top = a.top + metrics_.LyingStep0 * (f - b);
            break;
        default:
            a.right = a.left + metrics_.LyingW1 * b;
            break;
    }
    return a;
}

RECT CMJGameSystem::GetWallTileRect(int position) {
    if (position < 0 || position >= kWallRecords) {
        return kNoRect;
    }
    const MJ_TILE& tile = tiles_.wall[position];
    // The record's seat chooses the wall side, and nX and nY count from that side's top left
    // corner, so they must fit the present layout of the side.
    if (!IsSeat(tile.nSeat)) {
        return kNoRect;
    }
    const RECT a = GetWallSideRect(tile.nSeat);
    const int32_t left = a.left + tile.nX;
    const int32_t top = a.top + tile.nY;
    if (tile.nSeat == 0 || tile.nSeat == 2) {
        return RECT{left, top, left + metrics_.WallSideW, top + metrics_.WallSideStep};
    }
    return RECT{left, top, left + metrics_.WallEndStep,
                top + metrics_.WallEndW + metrics_.WallLift};
}

RECT CMJGameSystem::GetIndicatorRect() {
    // The place where the indicator is shown now.
    const TABLE_STATE_RECORD* state = KeptState();
    if (!state) {
        return kNoRect;
    }
    const int32_t position = state->nIndicatorPos2;
    // The position comes from the kept state, so it is checked against both the wall of the game
    // and the array before it is used as an index.
    if (position < 0 || position >= GetWallSize() || position >= kWallRecords) {
        return kNoRect;
    }
    const MJ_TILE& tile = tiles_.wall[position];
    if (!tile.bUsed || tile.nFace != 1) {
        return kNoRect;
    }
    return GetWallTileRect(position);
}

RECT CMJGameSystem::GetIndicatorZoomRect() {
    const RECT place = GetIndicatorRect();
    if (place.right == 0 && place.bottom == 0 && place.left == 0 && place.top == 0) {
        return kNoRect;
    }
    // The zoomed tile has the size of an own tile and shares its centre with the small one in the
    // wall, so it extends beyond that tile's rectangle.
    const int32_t cx = (place.left + place.right) / 2;
    const int32_t cy = (place.top + place.bottom) / 2;
    return Sized(cx - metrics_.OwnTileW / 2, cy - metrics_.OwnTileH / 2, metrics_.OwnTileW,
                 metrics_.OwnTileH);
}
