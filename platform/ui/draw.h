// Small drawing helpers over QPainter and QImage in the manner of the GDI calls the panes and
// dialogs were written against.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <string_view>

#include "platform/ui/ui_types.h"

namespace platform {

inline QColor ToQColor(COLORREF colour) {
    return QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}
inline COLORREF ToColorRef(const QColor& colour) {
    return RGB(static_cast<uint8_t>(colour.red()), static_cast<uint8_t>(colour.green()),
               static_cast<uint8_t>(colour.blue()));
}

// Copies (sx, sy, width, height) of the source to (x, y) of the painter's device, leaving the
// destination unchanged where the source has the key colour (alpha is not compared). Parts of
// the rectangle outside the source leave the destination unchanged too.
void DrawTransparent(QPainter& dest, int x, int y, int width, int height, const QImage& source,
                     int sx, int sy, COLORREF key);

// Covers the rectangle with copies of the bitmap on a grid anchored at the painter's origin
// (tile corners at multiples of its size), clipped to the rectangle; a null or empty bitmap
// fills the rectangle with the colour instead.
void TileBitmap(QPainter& painter, const RECT& rect, const QPixmap* bitmap, COLORREF colour);

// Width and height of the whole text on one line in that font.
SIZE GetTextExtentSize(const QFont& font, std::string_view text);

}  // namespace platform
