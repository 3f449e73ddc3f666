/*
 * Colour-keyed copying, tiling and text measuring over QPainter; each function works from its
 * arguments alone and keeps no state between calls.
 */
#include "platform/ui/draw.h"

#include <QFontMetrics>
#include <QString>

namespace platform {

void DrawTransparent(QPainter& dest, int x, int y, int width, int height, const QImage& source,
                     int sx, int sy, COLORREF key) {
    if (width <= 0 || height <= 0) {
        return;
    }
    // The part of the source rectangle that exists; the rest draws nothing.
    QRect wanted(sx, sy, width, height);
    // Clipping can move the left or top edge, so the drawing position moves with it: sx = -2 with
    // width 5 leaves source columns 0 to 2, drawn from x + 2.
    QRect present = wanted.intersected(source.rect());
    if (present.isEmpty()) {
        return;
    }
    QImage copy = source.copy(present).convertToFormat(QImage::Format_ARGB32);
    const QRgb key_rgb = qRgb(GetRValue(key), GetGValue(key), GetBValue(key)) & 0xFFFFFF;
    for (int row = 0; row < copy.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(copy.scanLine(row));
        for (int col = 0; col < copy.width(); ++col) {
            // Source alpha is ignored: a pixel is either cleared to fully transparent or forced
            // opaque.
            line[col] = (line[col] & 0xFFFFFF) == key_rgb ? 0 : (line[col] | 0xFF000000u);
        }
    }
    // Cleared pixels leave the destination alone only under SourceOver; the caller's mode comes
    // back afterwards.
    QPainter::CompositionMode mode = dest.compositionMode();
    dest.setCompositionMode(QPainter::CompositionMode_SourceOver);
    dest.drawImage(x + (present.left() - sx), y + (present.top() - sy), copy);
    dest.setCompositionMode(mode);
}

void TileBitmap(QPainter& painter, const RECT& rect, const QPixmap* bitmap, COLORREF colour) {
    QRect target(rect.left, rect.top, rect.Width(), rect.Height());
    if (target.isEmpty()) {
        return;
    }
    if (!bitmap || bitmap->width() <= 0 || bitmap->height() <= 0) {
        painter.fillRect(target, ToQColor(colour));
        return;
    }
    const int w = bitmap->width();
    const int h = bitmap->height();
    // Offset inside the bitmap of the rectangle's corner on a grid anchored at the origin.
    QPoint offset(((rect.left % w) + w) % w, ((rect.top % h) + h) % h);
    // C++ remainders keep the sign of the dividend, hence the added size and second remainder:
    // left = -3 with w = 8 gives -3, then 5, an offset inside the bitmap.
    painter.drawTiledPixmap(target, *bitmap, offset);
}

SIZE GetTextExtentSize(const QFont& font, std::string_view text) {
    QFontMetrics metrics(font);
    QString value = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    return SIZE{metrics.horizontalAdvance(value), metrics.height()};
}

}  // namespace platform
