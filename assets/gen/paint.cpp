/*
 * Supplies what the drawings share: two colour sets, one font family for the whole process,
 * repeatable random numbers, text as filled outlines and a last pass over the pixels. A drawing
 * starts on a clear premultiplied canvas, gets its text through FitText or TextAt, which both
 * scale the outline from TextPath, and ends in one of the Finish functions. Those build a new
 * image and leave their input as it was. The family is read whenever a font is made, so it must be
 * set before text is drawn or measured.
 */
#include "assets/gen/paint.h"

#include <QFont>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace assetgen {

namespace {

QString g_family = "WenQuanYi Zen Hei";

constexpr QRgb kMagenta = 0xffff00ff;

// Moves a colour one step away from `avoid` when it equals it.
QRgb AwayFrom(QRgb colour, QRgb avoid) {
    // Alpha plays no part in the comparison, so a half-transparent magenta counts as magenta.
    if ((colour & 0xffffff) != (avoid & 0xffffff)) {
        return colour;
    }
    // Only green moves, by one level: magenta (255, 0, 255) becomes (255, 1, 255), and pure green
    // 255 becomes 254.
    int g = qGreen(colour);
    return qRgba(qRed(colour), g > 0 ? g - 1 : 1, qBlue(colour), qAlpha(colour));
}

}  // namespace

const Style& ClassicStyle() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const Style style{
        "Classic",
        QColor(38, 122, 70), QColor(14, 64, 36), QColor(58, 150, 92),
        QColor(246, 178, 88), QColor(222, 132, 44), QColor(150, 78, 22),
        QColor(214, 172, 92), QColor(104, 70, 26),
    };
    return style;
}

const Style& JadeStyle() {
    static const Style style{
        "Jade",
        QColor(30, 94, 112), QColor(10, 42, 58), QColor(58, 132, 150),
        QColor(132, 220, 178), QColor(56, 164, 118), QColor(20, 96, 66),
        QColor(150, 214, 196), QColor(24, 84, 80),
    };
    return style;
}

const Style& StyleOf(const std::string& group) {
    // Any other group, an unknown one included, gets the Classic colours.
    return group == "Jade" || group == "skin2" ? JadeStyle() : ClassicStyle();
}

void SetFontFamily(const QString& family) {
    g_family = family;
}

QFont Font(double pixel_size, bool bold) {
    QFont font(g_family);
    // Qt wants a whole pixel size above zero, so 0.3 is raised to 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixel_size))));
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    // Hinting would bend outlines towards the pixel grid of this size, which shows once they are
    // scaled.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

uint64_t Rng::Next() {
    // The state itself only steps by a constant, modulo 2^64; the mixing works on a copy. The n-th
    // result thus depends on the seed and n alone.
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

double Rng::Uniform() {
    // The top 53 bits fill a double's precision, and the divisor is 2^53, so the largest result
    // stays just below 1.
    return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0);
}

uint64_t SeedOf(const std::string& text) {
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    // Reading bytes as unsigned keeps the hash of non-ASCII text the same whether plain char is
    // signed or not.
    for (unsigned char c : text) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    return hash;
}

QImage Canvas(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::transparent);
    return image;
}

void Prepare(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
}

QPainterPath TextPath(const QString& text, bool bold) {
    QPainterPath path;
    // The size of 100 is only a working size, as callers scale the outline. addText puts the
    // baseline at y 0, so the ink lies mostly above it until it is shifted.
    path.addText(0, 0, Font(100, bold), text);
    QRectF ink = path.boundingRect();
    return path.translated(-ink.topLeft());
}

double FitScale(const QRectF& box, const QString& text, bool bold) {
    QRectF ink = TextPath(text, bold).boundingRect();
    // Blank text has no ink, and dividing by its size would fail.
    if (ink.isEmpty()) {
        return 1;
    }
    return std::min(box.width() / ink.width(), box.height() / ink.height());
}

void TextAt(QPainter* painter, const QPointF& centre, double scale, const QString& text,
            const QBrush& fill, const QPen& halo, bool bold) {
    QPainterPath path = TextPath(text, bold);
    QRectF ink = path.boundingRect();
    painter->save();
    // The shift comes before the scale, so it is in the caller's units: ink of 80 by 60 at scale
    // 0.5 round (50, 50) starts at (30, 35).
    painter->translate(centre.x() - ink.width() * scale / 2, centre.y() - ink.height() * scale / 2);
    painter->scale(scale, scale);
    if (halo.style() != Qt::NoPen) {
        QPen pen = halo;
        // The painter scales the pen as well, so a halo of 2 at scale 0.5 is set to 4. The fill
        // then covers the inner half of the stroke.
        pen.setWidthF(halo.widthF() / scale);
        pen.setJoinStyle(Qt::RoundJoin);
        painter->strokePath(path, pen);
    }
    painter->fillPath(path, fill);
    painter->restore();
}

void FitText(QPainter* painter, const QRectF& box, const QString& text, const QBrush& fill,
             const QPen& halo, bool stretch, bool bold) {
    QPainterPath path = TextPath(text, bold);
    QRectF ink = path.boundingRect();
    if (ink.isEmpty()) {
        return;
    }
    double sx = box.width() / ink.width();
    double sy = box.height() / ink.height();
    // Ink of 80 by 80 in a box of 40 by 20 gives 0.5 and 0.25; the smaller one is used for both
    // axes.
    if (!stretch) {
        sx = sy = std::min(sx, sy);
    }
    painter->save();
    painter->translate(box.center().x() - ink.width() * sx / 2,
                       box.center().y() - ink.height() * sy / 2);
    painter->scale(sx, sy);
    if (halo.style() != Qt::NoPen) {
        QPen pen = halo;
        // Under a stretch the halo has its asked width along the less scaled axis and is wider
        // along the other.
        pen.setWidthF(halo.widthF() / std::min(sx, sy));
        pen.setJoinStyle(Qt::RoundJoin);
        painter->strokePath(path, pen);
    }
    painter->fillPath(path, fill);
    painter->restore();
}

QColor Mix(const QColor& a, const QColor& b, double t) {
    // t runs from 0 for a to 1 for b and is not clamped; values outside can leave the range
    // fromRgbF accepts.
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                            static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

QLinearGradient Vertical(const QRectF& r, const QColor& top, const QColor& bottom) {
    QLinearGradient gradient(r.topLeft(), r.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    return gradient;
}

QImage FinishKeyed(const QImage& drawn, QRgb key, const QColor& matte, int threshold) {
    QImage in = drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out(in.size(), QImage::Format_ARGB32);
    const int mr = matte.red(), mg = matte.green(), mb = matte.blue();
    for (int y = 0; y < in.height(); ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(in.constScanLine(y));
        QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < in.width(); ++x) {
            const QRgb p = src[x];
            const int a = qAlpha(p);
            if (a < threshold) {
                // The key may come without alpha, as KeyRgb returns it, so full alpha is added
                // here.
                dst[x] = key | 0xff000000u;
                continue;
            }
            // Premultiplied: colour + matte x (1 - coverage).
            const int rest = 255 - a;
            // White at alpha 128 over a matte red of 40 gives 128 + (40 x 127 + 127) / 255 = 148.
            // Adding 127 rounds to nearest. A premultiplied channel is at most its alpha, so no
            // sum passes 255.
            QRgb c = qRgb(qRed(p) + (mr * rest + 127) / 255, qGreen(p) + (mg * rest + 127) / 255,
                          qBlue(p) + (mb * rest + 127) / 255);
            dst[x] = AwayFrom(c, key);
        }
    }
    return out;
}

QImage FinishAlpha(const QImage& drawn) {
    QImage out = drawn.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // Straight alpha lets a clear pixel keep a colour, which a premultiplied format could
            // not hold. Alpha 1 already counts as visible.
            line[x] = qAlpha(line[x]) == 0 ? (kMagenta & 0x00ffffffu) : AwayFrom(line[x], kMagenta);
        }
    }
    return out;
}

QImage FinishOpaque(const QImage& drawn, bool no_black) {
    QImage out = drawn.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            if (qAlpha(line[x]) != 255) {
                std::fprintf(stderr, "pelo-assetgen: an opaque drawing left pixel %d,%d clear\n",
                             x, y);
                std::abort();
            }
            QRgb c = AwayFrom(line[x], kMagenta);
            // The two corrections cannot undo each other: a moved magenta is not black, and (1, 1,
            // 1) is not magenta.
            if (no_black && (c & 0xffffff) == 0) {
                c = qRgb(1, 1, 1);
            }
            line[x] = c;
        }
    }
    return out;
}

}  // namespace assetgen
