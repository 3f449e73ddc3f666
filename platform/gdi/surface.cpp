#include "platform/gdi/surface.h"

#include <algorithm>
#include <cstring>

namespace platform {

bool Surface::Create(int width, int height, int depth) {
    Release();
    if (width < 1 || height < 1 || (depth != 16 && depth != 24 && depth != 32)) {
        return false;
    }
    width_ = width;
    height_ = height;
    depth_ = depth;
    bits_.assign(static_cast<size_t>(width) * height * (depth / 8), 0);
    return true;
}

void Surface::Release() {
    width_ = 0;
    height_ = 0;
    depth_ = 32;
    bits_.clear();
    bits_.shrink_to_fit();
}

size_t Surface::GetBits(void* out, size_t count) const {
    size_t n = std::min(count, bits_.size());
    if (n) {
        std::memcpy(out, bits_.data(), n);
    }
    return n;
}

size_t Surface::SetBits(const void* in, size_t count) {
    size_t n = std::min(count, bits_.size());
    if (n) {
        std::memcpy(bits_.data(), in, n);
    }
    return n;
}

bool CopyRect(Surface& dst, int dx, int dy, int width, int height, const Surface& src, int sx,
              int sy) {
    if (dst.empty() || src.empty() || dst.depth() != src.depth()) {
        return false;
    }
    // Work in 64 bits so that no sum of caller values can overflow.
    int64_t left = 0, top = 0, right = width, bottom = height;  // offsets into the rectangle
    auto clip = [&](int64_t origin, int64_t size, int64_t& lo, int64_t& hi) {
        lo = std::max(lo, -origin);
        hi = std::min(hi, size - origin);
    };
    clip(sx, src.width(), left, right);
    clip(sy, src.height(), top, bottom);
    clip(dx, dst.width(), left, right);
    clip(dy, dst.height(), top, bottom);
    if (right <= left || bottom <= top) {
        return false;
    }
    const int bpp = dst.bytesPerPixel();
    const size_t run = static_cast<size_t>(right - left) * bpp;
    for (int64_t y = top; y < bottom; ++y) {
        const uint8_t* from = src.row(static_cast<int>(sy + y)) + (sx + left) * bpp;
        uint8_t* to = dst.row(static_cast<int>(dy + y)) + (dx + left) * bpp;
        std::memmove(to, from, run);
    }
    return true;
}

namespace {

constexpr int kWeightBits = 14;
constexpr int32_t kWeightOne = 1 << kWeightBits;

// The source pixels (relative to the rectangle) and weights of one destination pixel; the
// weights add up to kWeightOne.
struct Taps {
    int first;  // index into the shared arrays
    int count;
};

struct AxisFilter {
    std::vector<Taps> taps;  // per destination index
    std::vector<int> source;
    std::vector<int32_t> weight;

    void Add(int s, int32_t w) {
        source.push_back(s);
        weight.push_back(w);
    }
};

// Weights for one axis: n source pixels onto m destination pixels.
AxisFilter MakeAxisFilter(int n, int m) {
    AxisFilter f;
    f.taps.resize(m);
    for (int i = 0; i < m; ++i) {
        f.taps[i].first = static_cast<int>(f.source.size());
        if (m == n) {
            f.Add(i, kWeightOne);
        } else if (m < n) {
            // Area average: destination pixel i covers [i n, (i + 1) n) in units where each
            // source pixel is m wide.
            int64_t lo = static_cast<int64_t>(i) * n, hi = lo + n;
            int64_t k0 = lo / m, k1 = (hi - 1) / m;
            int32_t sum = 0;
            size_t biggest = f.weight.size();
            for (int64_t k = k0; k <= k1; ++k) {
                int64_t overlap = std::min((k + 1) * m, hi) - std::max(k * m, lo);
                int32_t w = static_cast<int32_t>(overlap * kWeightOne / n);
                f.Add(static_cast<int>(k), w);
                sum += w;
                if (w > f.weight[biggest]) {
                    biggest = f.weight.size() - 1;
                }
            }
            f.weight[biggest] += kWeightOne - sum;
        } else {
            // Bilinear between the two source centres around the destination centre:
            // x = (i + 0.5) n / m - 0.5, here scaled by 2m.
            int64_t num = static_cast<int64_t>(2 * i + 1) * n - m;
            if (num <= 0) {
                f.Add(0, kWeightOne);
            } else {
                int64_t k = num / (2 * m);
                int64_t frac = num - k * 2 * m;
                if (k >= n - 1) {
                    f.Add(n - 1, kWeightOne);
                } else {
                    int32_t w1 = static_cast<int32_t>((frac * kWeightOne + m) / (2 * m));
                    f.Add(static_cast<int>(k), kWeightOne - w1);
                    f.Add(static_cast<int>(k + 1), w1);
                }
            }
        }
        f.taps[i].count = static_cast<int>(f.source.size()) - f.taps[i].first;
    }
    return f;
}

}  // namespace

bool StretchHalftone(Surface& dst, int dx, int dy, int dw, int dh, const Surface& src, int sx,
                     int sy, int sw, int sh) {
    if (dst.empty() || src.empty() || dst.depth() != 32 || src.depth() != 32 || dw < 1 || dh < 1 ||
        sw < 1 || sh < 1) {
        return false;
    }
    if (sx < 0 || sy < 0 || static_cast<int64_t>(sx) + sw > src.width() ||
        static_cast<int64_t>(sy) + sh > src.height()) {
        return false;
    }
    // The visible destination columns and rows, as indices into the destination rectangle.
    const int i0 = std::max(0, -dx);
    const int i1 = static_cast<int>(std::min<int64_t>(dw, static_cast<int64_t>(dst.width()) - dx));
    const int j0 = std::max(0, -dy);
    const int j1 = static_cast<int>(std::min<int64_t>(dh, static_cast<int64_t>(dst.height()) - dy));
    if (i1 <= i0 || j1 <= j0) {
        return false;
    }
    if (dw == sw && dh == sh) {
        return CopyRect(dst, dx, dy, dw, dh, src, sx, sy);
    }
    const AxisFilter fx = MakeAxisFilter(sw, dw);
    const AxisFilter fy = MakeAxisFilter(sh, dh);

    // Source rows that the visible destination rows read.
    const int r0 = fy.source[fy.taps[j0].first];
    const Taps& last = fy.taps[j1 - 1];
    const int r1 = fy.source[last.first + last.count - 1] + 1;

    // Horizontal pass: channel values with 8 fraction bits (a uniform colour v stays v * 256).
    const int cols = i1 - i0;
    std::vector<uint16_t> mid(static_cast<size_t>(r1 - r0) * cols * 4);
    for (int r = r0; r < r1; ++r) {
        const uint8_t* in = src.row(sy + r) + static_cast<size_t>(sx) * 4;
        uint16_t* out = mid.data() + static_cast<size_t>(r - r0) * cols * 4;
        for (int i = i0; i < i1; ++i) {
            const Taps& t = fx.taps[i];
            int32_t acc[4] = {0, 0, 0, 0};
            for (int k = 0; k < t.count; ++k) {
                const uint8_t* p = in + static_cast<size_t>(fx.source[t.first + k]) * 4;
                int32_t w = fx.weight[t.first + k];
                acc[0] += p[0] * w;
                acc[1] += p[1] * w;
                acc[2] += p[2] * w;
                acc[3] += p[3] * w;
            }
            for (int c = 0; c < 4; ++c) {
                *out++ =
                    static_cast<uint16_t>((acc[c] + (1 << (kWeightBits - 9))) >> (kWeightBits - 8));
            }
        }
    }
    // Vertical pass back to bytes, rounded.
    constexpr int kShift = kWeightBits + 8;
    for (int j = j0; j < j1; ++j) {
        const Taps& t = fy.taps[j];
        uint8_t* out = dst.row(dy + j) + static_cast<size_t>(dx + i0) * 4;
        for (int i = 0; i < cols * 4; ++i) {
            int64_t acc = 0;
            for (int k = 0; k < t.count; ++k) {
                const uint16_t* in =
                    mid.data() + static_cast<size_t>(fy.source[t.first + k] - r0) * cols * 4;
                acc += static_cast<int64_t>(in[i]) * fy.weight[t.first + k];
            }
            int64_t v = (acc + (int64_t{1} << (kShift - 1))) >> kShift;
            out[i] = static_cast<uint8_t>(std::min<int64_t>(v, 255));
        }
    }
    return true;
}

void DrawLine(Surface& dst, int x0, int y0, int x1, int y1, uint32_t color) {
    if (dst.empty() || dst.depth() != 32) {
        return;
    }
    // Bresenham in 64 bits; every point but the last is set.
    int64_t x = x0, y = y0;
    const int64_t dx = x1 > x0 ? int64_t{x1} - x0 : int64_t{x0} - x1;
    const int64_t dy = y1 > y0 ? int64_t{y1} - y0 : int64_t{y0} - y1;
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    int64_t err = dx - dy;
    while (x != x1 || y != y1) {
        if (x >= 0 && y >= 0 && x < dst.width() && y < dst.height()) {
            uint8_t* p = dst.row(static_cast<int>(y)) + x * 4;
            p[0] = static_cast<uint8_t>(color);
            p[1] = static_cast<uint8_t>(color >> 8);
            p[2] = static_cast<uint8_t>(color >> 16);
            p[3] = static_cast<uint8_t>(color >> 24);
        }
        const int64_t e2 = 2 * err;
        if (e2 > -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 < dx) {
            err += dx;
            y += sy;
        }
    }
}

}  // namespace platform
