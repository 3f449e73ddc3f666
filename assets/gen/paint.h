// Drawing helpers of the generator: the styles' colours, a seeded random source, text as
// outlines fitted into boxes, and the finishing steps that turn an antialiased drawing into
// the pixels a file of each key kind must hold.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cstdint>

namespace assetgen {

// The colours of a table style: cloth, tile backs and the trim of bars and buttons.
struct Style {
    const char* name;
    QColor cloth_centre, cloth_edge, cloth_line;
    QColor back_light, back, back_dark;
    QColor trim, trim_dark;  // bar and button frames
};
const Style& ClassicStyle();
const Style& JadeStyle();
// "Classic", "Jade"; the window skins skin1 and skin2 take Classic and Jade.
const Style& StyleOf(const std::string& group);

// The face the drawings use; main() sets it after loading the font file.
void SetFontFamily(const QString& family);
QFont Font(double pixel_size, bool bold = false);

// splitmix64: a fixed sequence for a fixed seed on every machine.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t Next();
    double Uniform();  // [0, 1)
    double Range(double low, double high) { return low + (high - low) * Uniform(); }
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }

private:
    uint64_t state_;
};
uint64_t SeedOf(const std::string& text);

// A transparent premultiplied canvas and a painter with antialiasing on.
QImage Canvas(int width, int height);
void Prepare(QPainter* painter);

// The outline of `text` in the drawing face, its ink box at the origin's top-left.
QPainterPath TextPath(const QString& text, bool bold = false);
// Fills the text's outline scaled into `box` (centred; the aspect kept unless `stretch`),
// with an optional outline pen drawn first (under the fill) for a halo.
void FitText(QPainter* painter, const QRectF& box, const QString& text, const QBrush& fill,
             const QPen& halo = Qt::NoPen, bool stretch = false, bool bold = false);
// The scale FitText would use, for lining several texts up at one size.
double FitScale(const QRectF& box, const QString& text, bool bold = false);
// Draws the text at `scale` centred on `centre`.
void TextAt(QPainter* painter, const QPointF& centre, double scale, const QString& text,
            const QBrush& fill, const QPen& halo = Qt::NoPen, bool bold = false);

QColor Mix(const QColor& a, const QColor& b, double t);
QLinearGradient Vertical(const QRectF& r, const QColor& top, const QColor& bottom);

// Finishing, from a premultiplied drawing to Format_ARGB32:
// a keyed .bmp: covered pixels (alpha at least `threshold`) become opaque, blended over
// `matte` by their coverage; the rest become the key colour; a drawn pixel equal to the key
// is moved one step off it.
QImage FinishKeyed(const QImage& drawn, QRgb key, const QColor& matte, int threshold = 110);
// PNG and .pps with alpha: clear pixels become magenta at alpha 0, no visible pixel is magenta.
QImage FinishAlpha(const QImage& drawn);
// Opaque pictures: every pixel opaque (a missed one is a drawing fault and aborts), none
// magenta, and with `no_black` none pure black.
QImage FinishOpaque(const QImage& drawn, bool no_black);

}  // namespace assetgen
