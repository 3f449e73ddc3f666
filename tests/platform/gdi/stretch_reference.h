// The halftone stretch as it was before its SIMD form: one axis filter per call, a full
// intermediate image and scalar loops. Kept as the reference the new path must match byte for
// byte.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/gdi/surface.h"

namespace stretch_reference {

using platform::CopyRect;
using platform::StretchClip;
using platform::Surface;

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
inline AxisFilter MakeAxisFilter(int n, int m) {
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

inline bool StretchHalftone(Surface& dst, int dx, int dy, int dw, int dh, const Surface& src,
                            int sx, int sy, int sw, int sh) {
    return StretchHalftone(dst, dx, dy, dw, dh, src, sx, sy, sw, sh,
                           StretchClip{0, 0, dst.width(), dst.height()});
}

inline bool StretchHalftone(Surface& dst, int dx, int dy, int dw, int dh, const Surface& src,
                            int sx, int sy, int sw, int sh, const StretchClip& clip) {
    if (dst.empty() || src.empty() || dst.depth() != 32 || src.depth() != 32 || dw < 1 || dh < 1 ||
        sw < 1 || sh < 1) {
        return false;
    }
    if (sx < 0 || sy < 0 || static_cast<int64_t>(sx) + sw > src.width() ||
        static_cast<int64_t>(sy) + sh > src.height()) {
        return false;
    }
    // The visible destination columns and rows (inside the surface and the clip), as indices
    // into the destination rectangle.
    const int64_t left = std::max(0, clip.left), top = std::max(0, clip.top);
    const int64_t right = std::min(dst.width(), clip.right);
    const int64_t bottom = std::min(dst.height(), clip.bottom);
    const int i0 = static_cast<int>(std::clamp<int64_t>(left - dx, 0, dw));
    const int i1 = static_cast<int>(std::clamp<int64_t>(right - dx, 0, dw));
    const int j0 = static_cast<int>(std::clamp<int64_t>(top - dy, 0, dh));
    const int j1 = static_cast<int>(std::clamp<int64_t>(bottom - dy, 0, dh));
    if (i1 <= i0 || j1 <= j0) {
        return false;
    }
    if (dw == sw && dh == sh) {
        return CopyRect(dst, dx + i0, dy + j0, i1 - i0, j1 - j0, src, sx + i0, sy + j0);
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
    constexpr int32_t kRound = 1 << (kWeightBits - 9);
    bool two_taps = true;
    for (int i = i0; i < i1 && two_taps; ++i) {
        two_taps = fx.taps[i].count <= 2;
    }
    if (two_taps) {
        // Growing (or barely shrinking): every column reads at most two neighbours, so the
        // taps are laid out flat for a tight loop.
        std::vector<int32_t> first(cols), second(cols), w0(cols), w1(cols);
        for (int i = i0; i < i1; ++i) {
            const Taps& t = fx.taps[i];
            first[i - i0] = fx.source[t.first] * 4;
            w0[i - i0] = fx.weight[t.first];
            second[i - i0] = t.count == 2 ? fx.source[t.first + 1] * 4 : first[i - i0];
            w1[i - i0] = t.count == 2 ? fx.weight[t.first + 1] : 0;
        }
        for (int r = r0; r < r1; ++r) {
            const uint8_t* in = src.row(sy + r) + static_cast<size_t>(sx) * 4;
            uint16_t* out = mid.data() + static_cast<size_t>(r - r0) * cols * 4;
            for (int i = 0; i < cols; ++i, out += 4) {
                const uint8_t* p = in + first[i];
                const uint8_t* q = in + second[i];
                const int32_t a = w0[i], b = w1[i];
                for (int c = 0; c < 4; ++c) {
                    out[c] =
                        static_cast<uint16_t>((p[c] * a + q[c] * b + kRound) >> (kWeightBits - 8));
                }
            }
        }
    }
    for (int r = r0; r < r1 && !two_taps; ++r) {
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
    // Vertical pass back to bytes, rounded, a whole row at a time. The sum stays below 2^31:
    // values are at most 255 * 256 and the weights of a row add up to 2^14.
    constexpr int kShift = kWeightBits + 8;
    const size_t row_values = static_cast<size_t>(cols) * 4;
    std::vector<int32_t> acc(row_values);
    constexpr int32_t kHalf = int32_t{1} << (kShift - 1);
    auto row_of = [&](const Taps& t, int k) {
        return mid.data() + static_cast<size_t>(fy.source[t.first + k] - r0) * row_values;
    };
    for (int j = j0; j < j1; ++j) {
        const Taps& t = fy.taps[j];
        uint8_t* out = dst.row(dy + j) + static_cast<size_t>(dx + i0) * 4;
        if (t.count <= 2) {
            // One or two rows (growing, or shrinking by less than half): no accumulator.
            const uint16_t* a = row_of(t, 0);
            const uint16_t* b = t.count == 2 ? row_of(t, 1) : a;
            // Weights fit 16 bits: the products are plain 16 x 16 -> 32-bit multiplies.
            const uint16_t wa = static_cast<uint16_t>(fy.weight[t.first]);
            const uint16_t wb = static_cast<uint16_t>(t.count == 2 ? fy.weight[t.first + 1] : 0);
            for (size_t i = 0; i < row_values; ++i) {
                uint32_t v =
                    (uint32_t{kHalf} + uint32_t{a[i]} * wa + uint32_t{b[i]} * wb) >> kShift;
                out[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
            }
            continue;
        }
        std::fill(acc.begin(), acc.end(), kHalf);
        for (int k = 0; k < t.count; ++k) {
            const uint16_t* in =
                mid.data() + static_cast<size_t>(fy.source[t.first + k] - r0) * row_values;
            const int32_t w = fy.weight[t.first + k];
            for (size_t i = 0; i < row_values; ++i) {
                acc[i] += static_cast<int32_t>(in[i]) * w;
            }
        }
        for (size_t i = 0; i < row_values; ++i) {
            out[i] = static_cast<uint8_t>(std::min(acc[i] >> kShift, 255));
        }
    }
    return true;
}

}  // namespace stretch_reference
