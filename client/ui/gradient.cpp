/*
 * Turns a list of colours into bands of solid colour and paints them as filled rectangles. The
 * work goes in layers: MakeTwoColourBands blends one pair, MakeStopBands joins the pairs along the
 * length, and MakeBands rotates the result by an offset. CGradient holds the colours and sizes,
 * and its Bands, Fills and Draw turn positions along the length into rectangles for its direction.
 * Bands are half-open: the end of one is the start of the next.
 */
#include "client/ui/gradient.h"

#include <algorithm>
#include <cstdlib>

#include "platform/ui/draw.h"

using platform::COLORREF;
using platform::RECT;

namespace {

// Integer blend at step i of m. As i stays below m, the second colour itself isn't reached: 0 to
// 100 in 4 steps gives 0, 25, 50, 75.
int Channel(int a, int b, int i, int m) {
    return a + (b - a) * i / m;
}

}  // namespace

std::vector<GradientBand> MakeTwoColourBands(COLORREF a, COLORREF b, int length, int budget,
                                             int base) {
    std::vector<GradientBand> bands;
    if (length <= 0) {
        return bands;
    }
    const int ar = platform::GetRValue(a), ag = platform::GetGValue(a), ab = platform::GetBValue(a);
    const int br = platform::GetRValue(b), bg = platform::GetGValue(b), bb = platform::GetBValue(b);
    int m = std::max({std::abs(br - ar), std::abs(bg - ag), std::abs(bb - ab)});
    // More bands than the largest channel difference would repeat colours, and more than the
    // length would be empty. From black to blue 10 over 100 pixels with a budget of 50, m is 10.
    // Equal colours give a difference of 0, and the lower bound of 1 turns that into one solid
    // band and prevents a division by zero.
    m = std::max(1, std::min({m, budget, length}));
    bands.reserve(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) {
        GradientBand band;
        // The product is taken in 64 bits so that a long length can't overflow. Length 10 in 3
        // bands gives 0-3, 3-6 and 6-10.
        band.start = base + static_cast<int>(static_cast<int64_t>(length) * i / m);
        band.end = i == m - 1 ? base + length
                              : base + static_cast<int>(static_cast<int64_t>(length) * (i + 1) / m);
        band.colour = platform::RGB(static_cast<uint8_t>(Channel(ar, br, i, m)),
                                    static_cast<uint8_t>(Channel(ag, bg, i, m)),
                                    static_cast<uint8_t>(Channel(ab, bb, i, m)));
        bands.push_back(band);
    }
    return bands;
}

// Sizes are percentages of the length, one for each pair of neighbouring colours; a missing one
// counts as 0 and its segment gets no bands. With sizes 50 and 50 over 200 pixels, the segments
// are 0-100 and 100-200.
std::vector<GradientBand> MakeStopBands(const std::vector<COLORREF>& stops,
                                        const std::vector<double>& sizes, int length,
                                        int budget) {
    std::vector<GradientBand> bands;
    if (stops.empty() || length <= 0) {
        return bands;
    }
    if (stops.size() == 1) {
        bands.push_back({0, length, stops[0]});
        return bands;
    }
    const int segments = static_cast<int>(stops.size()) - 1;
    // The budget is split evenly, whatever the segment sizes, with at least one band for each.
    const int share = std::max(1, budget / segments);
    double sum = 0;
    int from = 0;
    for (int s = 0; s < segments; ++s) {
        double size = s < static_cast<int>(sizes.size()) ? sizes[static_cast<size_t>(s)] : 0.0;
        sum += size;
        // The last segment takes all that remains, so rounding or sizes that add up to less than
        // 100 leave no gap. The clamp keeps the others in order and inside the length.
        int to = s == segments - 1 ? length
                                   : std::clamp(static_cast<int>(sum * length * 0.01), from, length);
        std::vector<GradientBand> part =
            MakeTwoColourBands(stops[static_cast<size_t>(s)], stops[static_cast<size_t>(s) + 1],
                               to - from, share, from);
        bands.insert(bands.end(), part.begin(), part.end());
        from = to;
    }
    return bands;
}

std::vector<GradientBand> MakeBands(const std::vector<COLORREF>& stops,
                                    const std::vector<double>& sizes, int length, int budget,
                                    int offset) {
    std::vector<GradientBand> bands = MakeStopBands(stops, sizes, length, budget);
    if (length <= 0) {
        return bands;
    }
    // Brings the offset into 0 to length - 1, negative ones too: with length 100, -30 becomes 70
    // and 250 becomes 50.
    const int shift = static_cast<int>(((static_cast<int64_t>(offset) % length) + length) % length);
    if (shift == 0) {
        return bands;
    }
    std::vector<GradientBand> rotated;
    rotated.reserve(bands.size() + 1);
    for (const GradientBand& band : bands) {
        int start = band.start + shift;
        int end = band.end + shift;
        if (start >= length) {
            rotated.push_back({start - length, end - length, band.colour});
        } else if (end > length) {
            // A band across the end is split in two: with length 100 and shift 30, band 60-80
            // moves to 90-110 and becomes 90-100 and 0-10. Only one band can straddle the end,
            // hence the single extra place reserved.
            rotated.push_back({start, length, band.colour});
            rotated.push_back({0, end - length, band.colour});
        } else {
            rotated.push_back({start, end, band.colour});
        }
    }
    std::sort(rotated.begin(), rotated.end(),
              [](const GradientBand& x, const GradientBand& y) { return x.start < y.start; });
    return rotated;
}

void CGradient::SetColours(std::initializer_list<COLORREF> colours) {
    SetColours(std::vector<COLORREF>(colours));
}

void CGradient::SetColours(const std::vector<COLORREF>& colours) {
    stops_ = colours;
    sizes_.clear();
    if (stops_.size() > 1) {
        // Equal shares: three colours make two segments of 50 percent. A single colour needs no
        // sizes, as MakeStopBands paints it solid.
        sizes_.assign(stops_.size() - 1, 100.0 / static_cast<double>(stops_.size() - 1));
    }
}

int CGradient::Budget(int length) const {
    // At least 1, so a small factor or length still leaves one band to paint.
    return std::max(1, static_cast<int>(static_cast<float>(length) * factor));
}

std::vector<GradientBand> CGradient::Bands(const RECT& rect, int offset, int end) const {
    const bool vertical = direction == kTopToBottom || direction == kBottomToTop;
    const int length = vertical ? rect.Height() : rect.Width();
    std::vector<GradientBand> bands = MakeBands(stops_, sizes_, length, Budget(length), offset);
    // Cuts after the rotation, at a position along the gradient: with end 50, band 40-60 is kept
    // as 40-50. An end of 0 or less, or one at or past the length, paints everything.
    if (end > 0 && end < length) {
        std::vector<GradientBand> kept;
        for (GradientBand band : bands) {
            if (band.start < end) {
                band.end = std::min(band.end, end);
                kept.push_back(band);
            }
        }
        bands.swap(kept);
    }
    return bands;
}

std::vector<CGradient::Fill> CGradient::Fills(const RECT& rect, int offset, int end) const {
    std::vector<Fill> fills;
    for (const GradientBand& band : Bands(rect, offset, end)) {
        // Starting from the full rectangle leaves the cross direction untouched. The reversed
        // directions measure from the far edge: in a rectangle from 0 to 100, band 0-10 becomes
        // 90-100 for right to left.
        RECT r = rect;
        switch (direction) {
            case kLeftToRight:
                r.left = rect.left + band.start;
                r.right = rect.left + band.end;
                break;
            case kRightToLeft:
                r.left = rect.right - band.end;
                r.right = rect.right - band.start;
                break;
            case kBottomToTop:
                r.top = rect.bottom - band.end;
                r.bottom = rect.bottom - band.start;
                break;
            default:
                r.top = rect.top + band.start;
                r.bottom = rect.top + band.end;
                break;
        }
        fills.push_back({r, band.colour});
    }
    return fills;
}

void CGradient::Draw(QPainter& painter, const RECT& rect, int offset, int end, int depth) const {
    if (stops_.empty() || rect.Width() <= 0 || rect.Height() <= 0) {
        return;
    }
    // Below a depth of 8 the whole rectangle gets the first colour, and offset and end are
    // ignored.
    if (depth < 8) {
        painter.fillRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()),
                         platform::ToQColor(stops_.front()));
        return;
    }
    for (const Fill& fill : Fills(rect, offset, end)) {
        painter.fillRect(QRect(fill.rect.left, fill.rect.top, fill.rect.Width(), fill.rect.Height()),
                         platform::ToQColor(fill.colour));
    }
}
