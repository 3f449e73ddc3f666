// The tiles: one face per tile image column (0-8 characters, 9-17 bamboo, 18-26 dots, 27-30
// the winds, 31-33 the dragons, 34-41 and 43-45 flowers, 42 the joker, 46 the back), drawn at
// the resolution of each strip with the face above and the tile's edge below.
#pragma once

#include <QImage>
#include <QRectF>

#include "assets/gen/paint.h"

namespace assetgen {

constexpr int kTileColumns = 47;
constexpr int kBackColumn = 46;
constexpr int kJokerColumn = 42;

// Which way the face's top points: upright (own seat), turned over (top seat), to the right
// (left seat) or to the left (right seat).
enum class Turn { kUpright, kOver, kRight, kLeft };

struct TileShape {
    int face = 0;  // rows of the face; the edge takes the rest of the drawing's height
    Turn turn = Turn::kUpright;
    bool face_down = false;  // the back on top, the face's layer under it in the edge
    bool locked = false;     // greyed, for own tiles that may not be picked
};

// Draws column `column` as a whole tile into `cell` (face rows, then the edge).
void DrawTile(QPainter* painter, const QRectF& cell, int column, const TileShape& shape,
              const Style& style);
// Only the face's picture (no body) into `box`, upright.
void DrawTileFace(QPainter* painter, const QRectF& box, int column, const Style& style);

// A strip of the 47 columns: cell c drawn at x = c x pitch + inset, `draw_width` wide and the
// strip's height tall; the rest stays clear (the key after finishing).
QImage TileStrip(int width, int height, int pitch, int inset, int draw_width,
                 const TileShape& shape, const Style& style);
// One tile of `column` filling a w x h canvas.
QImage SingleTile(int width, int height, int column, const TileShape& shape, const Style& style);

// Edge-on standing tiles of the side seats (`mirror` for the right seat) and of the top seat.
QImage SideTile(int width, int height, int top_rows, bool mirror, const Style& style);
QImage TopSeatTile(int width, int height, int top_rows, const Style& style);

}  // namespace assetgen
