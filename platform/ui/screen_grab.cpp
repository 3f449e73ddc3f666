/*
 * Copies the primary screen into a plain byte buffer, clearing the result first so that a failed
 * grab leaves it empty.
 */
#include "platform/ui/screen_grab.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstring>

namespace platform {

bool GrabScreen(ScreenGrab* out) {
    *out = ScreenGrab();
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return false;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return false;
    }
    QImage image = screen->grabWindow(0).toImage();
    if (image.isNull()) {
        return false;
    }
    if (image.format() == QImage::Format_RGB555) {
        out->bits = 16;
    } else {
        // Little-endian 0xffRRGGBB: the bytes blue, green, red, alpha.
        image = image.convertToFormat(QImage::Format_RGB32);
        out->bits = 32;
    }
    out->width = image.width();
    out->height = image.height();
    // The stride is Qt's row length, including padding to a multiple of four bytes: three RGB555
    // pixels take 6 bytes but a stride of 8. The buffer is sized with the same stride, so each row
    // can be copied whole, and readers must step by stride rather than by width.
    out->stride = static_cast<int>(image.bytesPerLine());
    out->pixels.resize(static_cast<size_t>(out->stride) * static_cast<size_t>(out->height));
    for (int y = 0; y < out->height; ++y) {
        std::memcpy(out->pixels.data() + static_cast<size_t>(y) * out->stride,
                    image.constScanLine(y), static_cast<size_t>(out->stride));
    }
    return true;
}

}  // namespace platform
