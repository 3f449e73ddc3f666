// The halftone stretch: separable, a horizontal pass into 16-bit rows, then a vertical pass
// back to bytes.
//
// Fixed point: weights have 14 fraction bits and the weights of one destination pixel add up
// to exactly 2^14. The horizontal pass gives each channel with 8 fraction bits, rounded
// ((sum + 32) >> 6, at most 255 * 256); the vertical pass rounds ((sum + 2^21) >> 22). The
// intermediate values are kept minus 32768, as signed 16-bit numbers: then both passes are
// sums of 16 x 16-bit products in pairs, which PMADDWD computes exactly, and a uniform colour
// stays exactly that colour.
//
// Per call only the taps of the visible columns and rows are made, and the horizontal rows
// live in a ring just deep enough for one destination row's taps, so a clipped stretch costs
// what it draws. The loops run on 128-bit registers (SSE2, every x86-64 CPU) or 256-bit ones
// (AVX2, where the CPU has it); a scalar form does the row ends and other CPUs.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "platform/gdi/surface.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define PELO_STRETCH_SIMD 1
#else
#define PELO_STRETCH_SIMD 0
#endif

namespace platform {

namespace {

constexpr int kWeightBits = 14;
constexpr int32_t kWeightOne = 1 << kWeightBits;
constexpr int32_t kBias = 32768;  // subtracted from the intermediate values
// Horizontal: (sum + 32) >> 6, minus the bias, in one arithmetic shift.
constexpr int32_t kHorizontalAdd = (1 << (kWeightBits - 9)) - (kBias << (kWeightBits - 8));
constexpr int kHorizontalShift = kWeightBits - 8;
// Vertical: the bias times the weights' sum comes back, plus half of the last unit.
constexpr int kVerticalShift = kWeightBits + 8;
constexpr int32_t kVerticalAdd = (kBias << kWeightBits) + (1 << (kVerticalShift - 1));

// Which loops run; cleared by SetStretchPath(StretchPath::kBaseline).
std::atomic<bool> g_wide_allowed{true};

bool CpuHasAvx2() {
#if PELO_STRETCH_SIMD
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

// The taps of destination index i along an axis of n source pixels drawn onto m; each tap is
// (source index, weight), the weights add up to kWeightOne.
void AxisTaps(int i, int n, int m, std::vector<std::pair<int, int32_t>>* taps) {
    taps->clear();
    if (m == n) {
        taps->push_back({i, kWeightOne});
    } else if (m < n) {
        // Area average: destination pixel i covers [i n, (i + 1) n) in units where each
        // source pixel is m wide.
        int64_t lo = static_cast<int64_t>(i) * n, hi = lo + n;
        int64_t k0 = lo / m, k1 = (hi - 1) / m;
        int32_t sum = 0;
        size_t biggest = 0;
        for (int64_t k = k0; k <= k1; ++k) {
            int64_t overlap = std::min((k + 1) * m, hi) - std::max(k * m, lo);
            int32_t w = static_cast<int32_t>(overlap * kWeightOne / n);
            taps->push_back({static_cast<int>(k), w});
            sum += w;
            if (w > (*taps)[biggest].second) {
                biggest = taps->size() - 1;
            }
        }
        (*taps)[biggest].second += kWeightOne - sum;
    } else {
        // Bilinear between the two source centres around the destination centre:
        // x = (i + 0.5) n / m - 0.5, here scaled by 2m.
        int64_t num = static_cast<int64_t>(2 * i + 1) * n - m;
        if (num <= 0) {
            taps->push_back({0, kWeightOne});
        } else {
            int64_t k = num / (2 * m);
            int64_t frac = num - k * 2 * m;
            if (k >= n - 1) {
                taps->push_back({n - 1, kWeightOne});
            } else {
                int32_t w1 = static_cast<int32_t>((frac * kWeightOne + m) / (2 * m));
                taps->push_back({static_cast<int>(k), kWeightOne - w1});
                taps->push_back({static_cast<int>(k + 1), w1});
            }
        }
    }
}

// The taps of the destination indices [i0, i1) of an axis, in pairs (an odd tap is paired with
// itself at weight 0). Pair p of index i is pairs[first[i - i0] + p].
struct PairedTaps {
    struct Pair {
        int a;
        int b;
        uint32_t weights;  // weight of a | weight of b << 16
    };
    std::vector<int> first;  // i1 - i0 + 1 entries
    std::vector<Pair> pairs;
    int lowest = 0;  // the lowest and highest source index any tap reads
    int highest = 0;
    int widest = 0;      // the most source indices one destination index spans
    bool single = true;  // every index has one pair

    int Count(int k) const { return first[k + 1] - first[k]; }
};

PairedTaps MakePairedTaps(int n, int m, int i0, int i1) {
    PairedTaps t;
    t.first.reserve(static_cast<size_t>(i1 - i0) + 1);
    t.pairs.reserve(static_cast<size_t>(i1 - i0));
    std::vector<std::pair<int, int32_t>> taps;
    t.lowest = n;
    t.highest = 0;
    for (int i = i0; i < i1; ++i) {
        AxisTaps(i, n, m, &taps);
        t.first.push_back(static_cast<int>(t.pairs.size()));
        for (size_t k = 0; k < taps.size(); k += 2) {
            const auto& a = taps[k];
            const auto& b = k + 1 < taps.size() ? taps[k + 1] : std::pair<int, int32_t>{a.first, 0};
            t.pairs.push_back(
                {a.first, b.first,
                 static_cast<uint32_t>(a.second) | static_cast<uint32_t>(b.second) << 16});
        }
        t.lowest = std::min(t.lowest, taps.front().first);
        t.highest = std::max(t.highest, taps.back().first);
        t.widest = std::max(t.widest, taps.back().first - taps.front().first + 1);
        t.single = t.single && taps.size() <= 2;
    }
    t.first.push_back(static_cast<int>(t.pairs.size()));
    return t;
}

// The columns again when each reads two neighbouring source pixels (a pixel read alone is
// paired with a neighbour at weight 0): one 8-byte load gives both. Empty when some column
// reads more, or the source is one pixel wide.
struct AdjacentColumns {
    std::vector<int32_t> offset;    // byte offset of the left pixel in the source row
    std::vector<uint32_t> weights;  // left | right << 16
    bool usable() const { return !offset.empty(); }
};

AdjacentColumns MakeAdjacentColumns(const PairedTaps& fx, int n, int cols) {
    AdjacentColumns c;
    if (!fx.single || n < 2) {
        return c;
    }
    c.offset.reserve(static_cast<size_t>(cols));
    c.weights.reserve(static_cast<size_t>(cols));
    for (int k = 0; k < cols; ++k) {
        const PairedTaps::Pair& p = fx.pairs[fx.first[k]];
        const uint32_t wa = p.weights & 0xFFFF, wb = p.weights >> 16;
        int left;
        uint32_t weights;
        if (p.b == p.a + 1) {
            left = p.a;
            weights = p.weights;
        } else if (wb == 0 && p.a + 1 < n) {
            left = p.a;
            weights = wa;
        } else if (wb == 0 && p.a >= 1) {
            left = p.a - 1;
            weights = wa << 16;
        } else {
            return AdjacentColumns{};
        }
        c.offset.push_back(4 * left);
        c.weights.push_back(weights);
    }
    return c;
}

// ---- The horizontal pass: one source row (`in`, 4 bytes a pixel, at the rectangle's left) to
// `cols` intermediate pixels of 4 values.

inline int32_t Weight(uint32_t weights, int which) {
    return static_cast<int32_t>(which == 0 ? weights & 0xFFFF : weights >> 16);
}

void HorizontalScalar(const PairedTaps& fx, int from, int to, const uint8_t* in, int16_t* out) {
    for (int k = from; k < to; ++k) {
        int32_t acc[4] = {0, 0, 0, 0};
        for (int p = fx.first[k]; p < fx.first[k + 1]; ++p) {
            const PairedTaps::Pair& pair = fx.pairs[p];
            const uint8_t* a = in + 4 * pair.a;
            const uint8_t* b = in + 4 * pair.b;
            const int32_t wa = Weight(pair.weights, 0), wb = Weight(pair.weights, 1);
            for (int c = 0; c < 4; ++c) {
                acc[c] += a[c] * wa + b[c] * wb;
            }
        }
        for (int c = 0; c < 4; ++c) {
            out[4 * k + c] = static_cast<int16_t>((acc[c] + kHorizontalAdd) >> kHorizontalShift);
        }
    }
}

// Vertical: out[v] from the rows' values [from, to) and the row taps of one destination row.
void VerticalScalar(const int16_t* const* rows, const uint32_t* weights, int pairs, int from,
                    int to, uint8_t* out) {
    for (int v = from; v < to; ++v) {
        int32_t acc = kVerticalAdd;
        for (int p = 0; p < pairs; ++p) {
            acc +=
                rows[2 * p][v] * Weight(weights[p], 0) + rows[2 * p + 1][v] * Weight(weights[p], 1);
        }
        out[v] = static_cast<uint8_t>(std::min(acc >> kVerticalShift, 255));
    }
}

#if PELO_STRETCH_SIMD

inline __m128i LoadPixel(const uint8_t* p) {
    int v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

// One pair of taps of one pixel: the two source pixels' channels interleaved as 16-bit values
// times their weights, as four 32-bit sums.
inline __m128i PairSums(const uint8_t* in, const PairedTaps::Pair& pair, __m128i zero) {
    const __m128i a = LoadPixel(in + 4 * pair.a);
    const __m128i b = LoadPixel(in + 4 * pair.b);
    const __m128i ab = _mm_unpacklo_epi8(_mm_unpacklo_epi8(a, b), zero);
    return _mm_madd_epi16(ab, _mm_set1_epi32(static_cast<int>(pair.weights)));
}

inline __m128i PixelSums(const PairedTaps& fx, int k, const uint8_t* in, __m128i zero) {
    int p = fx.first[k];
    const int end = fx.first[k + 1];
    __m128i acc = PairSums(in, fx.pairs[p], zero);
    for (++p; p < end; ++p) {
        acc = _mm_add_epi32(acc, PairSums(in, fx.pairs[p], zero));
    }
    return acc;
}

inline __m128i Load64(const uint8_t* p) {
    int64_t v;
    std::memcpy(&v, p, 8);
    return _mm_cvtsi64_si128(v);
}

// Two neighbouring pixels (8 bytes, as loaded) to their channels interleaved as 16-bit values.
inline __m128i Interleave(__m128i x, __m128i zero) {
    return _mm_unpacklo_epi8(_mm_unpacklo_epi8(x, _mm_srli_si128(x, 4)), zero);
}

void HorizontalSse2(const PairedTaps& fx, const AdjacentColumns& adjacent, int cols,
                    const uint8_t* in, int16_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i add = _mm_set1_epi32(kHorizontalAdd);
    int k = 0;
    if (adjacent.usable()) {
        const int32_t* offset = adjacent.offset.data();
        const uint32_t* weights = adjacent.weights.data();
        for (; k + 2 <= cols; k += 2) {
            const __m128i x0 = Interleave(Load64(in + offset[k]), zero);
            const __m128i x1 = Interleave(Load64(in + offset[k + 1]), zero);
            __m128i s0 = _mm_madd_epi16(x0, _mm_set1_epi32(static_cast<int>(weights[k])));
            __m128i s1 = _mm_madd_epi16(x1, _mm_set1_epi32(static_cast<int>(weights[k + 1])));
            s0 = _mm_srai_epi32(_mm_add_epi32(s0, add), kHorizontalShift);
            s1 = _mm_srai_epi32(_mm_add_epi32(s1, add), kHorizontalShift);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * k), _mm_packs_epi32(s0, s1));
        }
    } else if (fx.single) {
        for (; k + 2 <= cols; k += 2) {
            const int p = fx.first[k];
            __m128i s0 = _mm_add_epi32(PairSums(in, fx.pairs[p], zero), add);
            __m128i s1 = _mm_add_epi32(PairSums(in, fx.pairs[p + 1], zero), add);
            s0 = _mm_srai_epi32(s0, kHorizontalShift);
            s1 = _mm_srai_epi32(s1, kHorizontalShift);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * k), _mm_packs_epi32(s0, s1));
        }
    } else {
        for (; k + 2 <= cols; k += 2) {
            __m128i s0 = _mm_add_epi32(PixelSums(fx, k, in, zero), add);
            __m128i s1 = _mm_add_epi32(PixelSums(fx, k + 1, in, zero), add);
            s0 = _mm_srai_epi32(s0, kHorizontalShift);
            s1 = _mm_srai_epi32(s1, kHorizontalShift);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * k), _mm_packs_epi32(s0, s1));
        }
    }
    HorizontalScalar(fx, k, cols, in, out);
}

// Eight values of one destination row: the sums over the row pairs, rounded to bytes in the
// low 8 bytes.
inline __m128i VerticalSums8(const int16_t* const* rows, const __m128i* weights, int pairs, int v) {
    __m128i lo = _mm_set1_epi32(kVerticalAdd);
    __m128i hi = lo;
    for (int p = 0; p < pairs; ++p) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p] + v));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p + 1] + v));
        lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), weights[p]));
        hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), weights[p]));
    }
    lo = _mm_srli_epi32(lo, kVerticalShift);
    hi = _mm_srli_epi32(hi, kVerticalShift);
    return _mm_packs_epi32(lo, hi);
}

// Values [from, values) of one destination row.
void VerticalSse2(const int16_t* const* rows, const uint32_t* weights, int pairs, int from,
                  int values, uint8_t* out) {
    __m128i w[64];
    for (int p = 0; p < pairs; ++p) {
        w[p] = _mm_set1_epi32(static_cast<int>(weights[p]));
    }
    int v = from;
    for (; v + 16 <= values; v += 16) {
        const __m128i x = VerticalSums8(rows, w, pairs, v);
        const __m128i y = VerticalSums8(rows, w, pairs, v + 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + v), _mm_packus_epi16(x, y));
    }
    VerticalScalar(rows, weights, pairs, v, values, out);
}

#define PELO_AVX2 __attribute__((target("avx2")))

PELO_AVX2 inline __m128i LoadTwo64(const uint8_t* p, const uint8_t* q) {
    int64_t a, b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, q, 8);
    return _mm_insert_epi64(_mm_cvtsi64_si128(a), b, 1);
}

PELO_AVX2 void HorizontalAvx2(const PairedTaps& fx, const AdjacentColumns& adjacent, int cols,
                              const uint8_t* in, int16_t* out) {
    if (!adjacent.usable()) {
        HorizontalSse2(fx, adjacent, cols, in, out);
        return;
    }
    const int32_t* offset = adjacent.offset.data();
    const uint32_t* weights = adjacent.weights.data();
    const __m256i add = _mm256_set1_epi32(kHorizontalAdd);
    // Each lane holds two pixels' neighbour pairs; the shuffles spread the first or the second
    // pair to interleaved 16-bit channels.
    const int8_t z = -128;
    const __m256i first = _mm256_setr_epi8(0, z, 4, z, 1, z, 5, z, 2, z, 6, z, 3, z, 7, z,  //
                                           0, z, 4, z, 1, z, 5, z, 2, z, 6, z, 3, z, 7, z);
    const __m256i second =
        _mm256_setr_epi8(8, z, 12, z, 9, z, 13, z, 10, z, 14, z, 11, z, 15, z,  //
                         8, z, 12, z, 9, z, 13, z, 10, z, 14, z, 11, z, 15, z);
    const __m256i pick_first = _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2);
    const __m256i pick_second = _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3);
    int k = 0;
    for (; k + 4 <= cols; k += 4) {
        // Lane 0: pixels k and k + 1; lane 1: k + 2 and k + 3.
        const __m256i x = _mm256_set_m128i(LoadTwo64(in + offset[k + 2], in + offset[k + 3]),
                                           LoadTwo64(in + offset[k], in + offset[k + 1]));
        const __m256i w =
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + k)));
        __m256i s0 = _mm256_madd_epi16(_mm256_shuffle_epi8(x, first),
                                       _mm256_permutevar8x32_epi32(w, pick_first));
        __m256i s1 = _mm256_madd_epi16(_mm256_shuffle_epi8(x, second),
                                       _mm256_permutevar8x32_epi32(w, pick_second));
        s0 = _mm256_srai_epi32(_mm256_add_epi32(s0, add), kHorizontalShift);
        s1 = _mm256_srai_epi32(_mm256_add_epi32(s1, add), kHorizontalShift);
        // In-lane pack: k, k + 1 | k + 2, k + 3.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * k), _mm256_packs_epi32(s0, s1));
    }
    HorizontalScalar(fx, k, cols, in, out);
}

PELO_AVX2 inline __m256i VerticalSums16(const int16_t* const* rows, const __m256i* weights,
                                        int pairs, int v) {
    __m256i lo = _mm256_set1_epi32(kVerticalAdd);
    __m256i hi = lo;
    for (int p = 0; p < pairs; ++p) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * p] + v));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * p + 1] + v));
        lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), weights[p]));
        hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), weights[p]));
    }
    lo = _mm256_srli_epi32(lo, kVerticalShift);
    hi = _mm256_srli_epi32(hi, kVerticalShift);
    return _mm256_packs_epi32(lo, hi);  // in-lane: values v .. v + 15 in order
}

PELO_AVX2 void VerticalAvx2(const int16_t* const* rows, const uint32_t* weights, int pairs,
                            int values, uint8_t* out) {
    __m256i w[64];
    for (int p = 0; p < pairs; ++p) {
        w[p] = _mm256_set1_epi32(static_cast<int>(weights[p]));
    }
    int v = 0;
    for (; v + 32 <= values; v += 32) {
        const __m256i x = VerticalSums16(rows, w, pairs, v);
        const __m256i y = VerticalSums16(rows, w, pairs, v + 16);
        // The in-lane pack interleaves the halves by 64 bits; the permute restores the order.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(x, y), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + v), bytes);
    }
    VerticalSse2(rows, weights, pairs, v, values, out);
}

#endif  // PELO_STRETCH_SIMD

}  // namespace

void SetStretchPath(StretchPath path) {
    g_wide_allowed.store(path == StretchPath::kDefault, std::memory_order_relaxed);
}

bool StretchWidePathAvailable() {
    return CpuHasAvx2();
}

bool StretchHalftone(Surface& dst, int dx, int dy, int dw, int dh, const Surface& src, int sx,
                     int sy, int sw, int sh) {
    return StretchHalftone(dst, dx, dy, dw, dh, src, sx, sy, sw, sh,
                           StretchClip{0, 0, dst.width(), dst.height()});
}

bool StretchHalftone(Surface& dst, int dx, int dy, int dw, int dh, const Surface& src, int sx,
                     int sy, int sw, int sh, const StretchClip& clip) {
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
    const PairedTaps fx = MakePairedTaps(sw, dw, i0, i1);
    const PairedTaps fy = MakePairedTaps(sh, dh, j0, j1);
    const int cols = i1 - i0;
    const int values = 4 * cols;
    const AdjacentColumns adjacent = MakeAdjacentColumns(fx, sw, cols);
#if PELO_STRETCH_SIMD
    const bool wide = g_wide_allowed.load(std::memory_order_relaxed) && CpuHasAvx2();
#endif

    // The horizontal rows in a ring as deep as one destination row's span of source rows:
    // source rows are taken in rising order, so a row is only overwritten once no later
    // destination row reads it.
    const int depth = fy.widest;
    std::vector<int16_t> ring(static_cast<size_t>(depth) * values + 16);
    auto slot = [&](int r) { return ring.data() + static_cast<size_t>(r % depth) * values; };
    int next = fy.lowest;  // the next source row to filter

    std::vector<const int16_t*> rows;
    std::vector<uint32_t> weights;
    for (int j = j0; j < j1; ++j) {
        const int k = j - j0;
        const int pairs = fy.Count(k);
        const PairedTaps::Pair* taps = &fy.pairs[fy.first[k]];
        const int needed = std::max(taps[pairs - 1].a, taps[pairs - 1].b);
        for (; next <= needed; ++next) {
            const uint8_t* in = src.row(sy + next) + static_cast<size_t>(sx) * 4;
            int16_t* out = slot(next);
#if PELO_STRETCH_SIMD
            if (wide) {
                HorizontalAvx2(fx, adjacent, cols, in, out);
            } else {
                HorizontalSse2(fx, adjacent, cols, in, out);
            }
#else
            HorizontalScalar(fx, 0, cols, in, out);
#endif
        }
        rows.clear();
        weights.clear();
        for (int p = 0; p < pairs; ++p) {
            rows.push_back(slot(taps[p].a));
            rows.push_back(slot(taps[p].b));
            weights.push_back(taps[p].weights);
        }
        uint8_t* out = dst.row(dy + j) + static_cast<size_t>(dx + i0) * 4;
#if PELO_STRETCH_SIMD
        if (pairs <= 64) {
            if (wide) {
                VerticalAvx2(rows.data(), weights.data(), pairs, values, out);
            } else {
                VerticalSse2(rows.data(), weights.data(), pairs, 0, values, out);
            }
            continue;
        }
#endif
        VerticalScalar(rows.data(), weights.data(), pairs, 0, values, out);
    }
    return true;
}

}  // namespace platform
