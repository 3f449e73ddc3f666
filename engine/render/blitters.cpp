#include "engine/render/blitters.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

#include "engine/core/engine_log.h"


// Each member is one specialised loop: the factor class, the matte and the source format are
// template parameters, so no inner loop branches on them. The unrotated 32-bit members, which
// cover most of a frame, work on several pixels at a time in GCC's portable vector types (two
// 8-bit channels per 16-bit lane): four in the baseline x86-64 target, which turns them into
// SSE2, and for the per-pixel alpha members eight in a copy of the loop built for AVX2, taken
// when the CPU has it. Their scalar form handles the row ends and gives the same bytes.

namespace {

BlitObserver g_observer = nullptr;

constexpr uint32_t kAlphaMask = 0xFF000000u;
constexpr uint32_t kColorMask = 0x00FFFFFFu;

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void Store32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

// The matte's colour as pixel bits (blue in the low byte), alpha byte 0.
inline uint32_t MattePixel(uint32_t back) {
    return ((back >> 16) & 0xFF) | (back & 0xFF00) | ((back & 0xFF) << 16);
}

// Blue, green and red of (s * a + d * (255 - a)) >> 8, alpha byte 0; a is 0..255.
inline uint32_t Mix(uint32_t s, uint32_t d, uint32_t a) {
    uint32_t na = 255 - a;
    uint32_t rb = (((s & 0xFF00FFu) * a + (d & 0xFF00FFu) * na) >> 8) & 0xFF00FFu;
    uint32_t g = (((s & 0xFF00u) * a + (d & 0xFF00u) * na) >> 8) & 0xFF00u;
    return rb | g;
}

// A source colour with effective alpha a (not 0) onto the destination.
inline uint32_t OntoDest(uint32_t s, uint32_t a, uint32_t d) {
    uint32_t da = d >> 24;
    if (da == 0) {
        return (s & kColorMask) | a << 24;
    }
    return Mix(s, d, a) | std::max(a, da) << 24;
}

inline uint32_t Invert(uint32_t d) {
    return (~d & kColorMask) | kAlphaMask;
}

inline uint32_t PaletteColor(const uint8_t* palette, uint32_t index) {
    const uint8_t* e = palette + index * 3;  // red, green, blue
    return e[2] | static_cast<uint32_t>(e[1]) << 8 | static_cast<uint32_t>(e[0]) << 16;
}

// Factor classes ---------------------------------------------------------------------------

struct Strength {
    bool draw;
    bool fractional;
    uint32_t f;  // trunc(factor * 255) for the fractional class
};

uint32_t FactorByte(double factor) {
    if (!(factor > 0)) {
        return 0;
    }
    if (factor >= 1) {
        return 255;
    }
    return static_cast<uint32_t>(factor * 255);
}

// Unrotated members with per-pixel alpha: fractional strictly between 0 and 1, full strength
// otherwise; a factor of 0 without matte draws nothing.
Strength UnrotatedAlphaStrength(double factor, bool matte) {
    if (factor == 0 && !matte) {
        return {false, false, 0};
    }
    bool fractional = factor > 0 && factor < 1;
    return {true, fractional, FactorByte(factor)};
}

// Rotated members with per-pixel alpha: full strength below 0 and from 1 on, fractional
// otherwise (0 included).
Strength RotatedAlphaStrength(double factor) {
    bool full = factor < 0 || factor >= 1;
    return {true, !full, FactorByte(factor)};
}

// Members without per-pixel alpha: copied from 1 on, blended with the constant factor between
// 0 and 1, nothing at 0 or below.
Strength ConstantStrength(double factor) {
    if (factor >= 1) {
        return {true, false, 255};
    }
    if (factor > 0) {
        return {true, true, FactorByte(factor)};
    }
    return {false, false, 0};
}

struct AlphaArgs {
    uint32_t f;
    uint32_t matte;      // pixel bits of the matte colour
    uint32_t threshold;  // top byte of the back colour
};

AlphaArgs MakeArgs(uint32_t f, uint32_t back) {
    return {f, MattePixel(back), back >> 24};
}

template <class Fn>
void WithBools(bool a, bool b, Fn fn) {
    if (a) {
        if (b) {
            fn(std::true_type{}, std::true_type{});
        } else {
            fn(std::true_type{}, std::false_type{});
        }
    } else if (b) {
        fn(std::false_type{}, std::true_type{});
    } else {
        fn(std::false_type{}, std::false_type{});
    }
}

// Which pixels a matte accepts.
enum class Gate {
    kAbove,    // pixel alpha > threshold
    kAtLeast,  // pixel alpha >= threshold
    kNonZero,  // pixel alpha != 0
};

// One pixel of the members with per-pixel alpha: s is the source colour, pa its alpha.
template <bool kFractional, bool kMatte, bool kOverOpaque, Gate kGate>
inline uint32_t AlphaPixel(uint32_t s, uint32_t pa, uint32_t d, const AlphaArgs& p) {
    uint32_t a = kFractional ? (pa * p.f) >> 8 : pa;
    if constexpr (kMatte) {
        bool pass = kGate == Gate::kAbove     ? pa > p.threshold
                    : kGate == Gate::kAtLeast ? pa >= p.threshold
                                              : pa != 0;
        if (!pass || (kOverOpaque && (d >> 24) != 255)) {
            return d;
        }
        return Mix(s, p.matte, a) | kAlphaMask;
    } else {
        if (a == 0) {
            return d;
        }
        if constexpr (kOverOpaque) {
            if ((d >> 24) != 255) {
                return d;
            }
            return Mix(s, d, a) | kAlphaMask;
        } else {
            return OntoDest(s, a, d);
        }
    }
}

// One visible pixel of the members without per-pixel alpha: the pixel as given at full
// strength, else the constant blend onto the destination or the matte.
template <bool kFractional, bool kMatte>
inline uint32_t ConstantPixel(uint32_t s, uint32_t d, const AlphaArgs& p) {
    if constexpr (!kFractional) {
        return s;
    } else {
        return Mix(s, kMatte ? p.matte : d, p.f) | kAlphaMask;
    }
}

// Several pixels at a time ----------------------------------------------------------------------

// Four pixels in 16 bytes (SSE2, which every x86-64 CPU has) and eight in 32 (AVX2); one kernel
// source serves both widths. The wide kernels are instantiated inside a function built for
// AVX2 while the helpers themselves are built for the baseline, so the helpers are always
// inlined and take 32-byte vectors only by reference: passed by value, such a vector changes
// the calling convention between code built with and without AVX, which compilers reject.
#define BLIT_INLINE inline __attribute__((always_inline))

struct Lanes4 {
    typedef uint32_t U32 __attribute__((vector_size(16)));
    typedef int32_t I32 __attribute__((vector_size(16)));
    typedef uint16_t U16 __attribute__((vector_size(16)));
    typedef uint8_t U8 __attribute__((vector_size(16)));
    static constexpr int kPixels = 4;
    // Each pixel's upper 16-bit lane in both of its lanes.
    BLIT_INLINE static void UpperToBoth(U16& out, const U16& x) {
        out = __builtin_shufflevector(x, x, 1, 1, 3, 3, 5, 5, 7, 7);
    }
};

struct Lanes8 {
    typedef uint32_t U32 __attribute__((vector_size(32)));
    typedef int32_t I32 __attribute__((vector_size(32)));
    typedef uint16_t U16 __attribute__((vector_size(32)));
    typedef uint8_t U8 __attribute__((vector_size(32)));
    static constexpr int kPixels = 8;
    BLIT_INLINE static void UpperToBoth(U16& out, const U16& x) {
        out = __builtin_shufflevector(x, x, 1, 1, 3, 3, 5, 5, 7, 7, 9, 9, 11, 11, 13, 13, 15, 15);
    }
};

typedef Lanes4::U32 V4;

inline V4 LoadV(const uint8_t* p) {
    V4 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

inline void StoreV(uint8_t* p, V4 v) {
    std::memcpy(p, &v, sizeof(v));
}

// Mix of a group of pixels; a2 holds each pixel's alpha in both of its 16-bit lanes. Each
// 16-bit lane carries one channel: blue and red from the low bytes, green (and alpha, which is
// dropped) from the high bytes shifted down. No sum exceeds 255 * 255.
template <class L>
BLIT_INLINE void MixV(typename L::U32& out, const typename L::U32& s, const typename L::U32& d,
                      const typename L::U16& a2) {
    using U16 = typename L::U16;
    using U32 = typename L::U32;
    U16 na2 = uint16_t{255} - a2;
    U16 rb = (reinterpret_cast<U16>(s & 0x00FF00FFu) * a2 +
              reinterpret_cast<U16>(d & 0x00FF00FFu) * na2) >>
             8;
    U16 g = (reinterpret_cast<U16>(s) >> 8) * a2 + (reinterpret_cast<U16>(d) >> 8) * na2;
    out = reinterpret_cast<U32>(rb) | (reinterpret_cast<U32>(g) & 0xFF00u);
}

// Byte-wise maximum of two groups of pixels.
template <class L>
BLIT_INLINE void MaxBytesV(typename L::U32& out, const typename L::U32& x,
                           const typename L::U32& y) {
    using U8 = typename L::U8;
    U8 bx = reinterpret_cast<U8>(x);
    U8 by = reinterpret_cast<U8>(y);
    out = reinterpret_cast<typename L::U32>(bx > by ? bx : by);
}

// A kernel's Vec draws L::kPixels pixels of the source onto the destination, Pixel one.

template <bool kFractional, bool kMatte, bool kOverOpaque>
struct Alpha32Kernel {
    AlphaArgs p;

    BLIT_INLINE uint32_t Pixel(uint32_t s, uint32_t d) const {
        return AlphaPixel<kFractional, kMatte, kOverOpaque, Gate::kAbove>(s, s >> 24, d, p);
    }

    template <class L>
    BLIT_INLINE void Vec(uint8_t* dp, const uint8_t* sp) const {
        using U16 = typename L::U16;
        using U32 = typename L::U32;
        using I32 = typename L::I32;
        U32 s;
        U32 d;
        std::memcpy(&s, sp, sizeof(s));
        std::memcpy(&d, dp, sizeof(d));
        // The pixel's alpha in both 16-bit lanes; then the effective alpha.
        U16 a2;
        L::UpperToBoth(a2, reinterpret_cast<U16>(s) >> 8);
        if constexpr (kFractional) {
            a2 = (a2 * static_cast<uint16_t>(p.f)) >> 8;
        }
        U32 a_both = reinterpret_cast<U32>(a2);  // a | a << 16: 0 exactly when a is 0
        I32 opaque_dest = (d & kAlphaMask) == kAlphaMask;
        U32 mixed;
        U32 out;
        if constexpr (kMatte) {
            I32 pass = reinterpret_cast<I32>(s >> 24) > static_cast<int32_t>(p.threshold);
            if constexpr (kOverOpaque) {
                pass &= opaque_dest;
            }
            MixV<L>(mixed, s, U32{} + p.matte, a2);
            out = pass ? mixed | kAlphaMask : d;
        } else if constexpr (kOverOpaque) {
            MixV<L>(mixed, s, d, a2);
            out = (a_both != 0u) & opaque_dest ? mixed | kAlphaMask : d;
        } else {
            // At full strength the effective alpha is the pixel's own: the larger alpha is the
            // larger alpha byte and a copy is the source pixel itself.
            U32 max_alpha;
            MaxBytesV<L>(max_alpha, kFractional ? a_both << 8 : s, d);
            MixV<L>(mixed, s, d, a2);
            U32 blended = mixed | (max_alpha & kAlphaMask);
            U32 copied = kFractional ? (s & kColorMask) | (a_both << 24) : s;
            out = (d & kAlphaMask) == 0u ? copied : blended;
            out = a_both == 0u ? d : out;
        }
        std::memcpy(dp, &out, sizeof(out));
    }
};

template <bool kFractional, bool kMatte>
struct Mask32Kernel {
    AlphaArgs p;

    BLIT_INLINE uint32_t Pixel(uint32_t s, uint32_t d) const {
        return (s >> 24) ? ConstantPixel<kFractional, kMatte>(s, d, p) : d;
    }

    template <class L>
    BLIT_INLINE void Vec(uint8_t* dp, const uint8_t* sp) const {
        using U32 = typename L::U32;
        U32 s;
        U32 d;
        std::memcpy(&s, sp, sizeof(s));
        std::memcpy(&d, dp, sizeof(d));
        auto visible = (s & kAlphaMask) != 0u;
        U32 out;
        if constexpr (!kFractional) {
            out = visible ? s : d;
        } else {
            U32 mixed;
            MixV<L>(mixed, s, kMatte ? U32{} + p.matte : d,
                    typename L::U16{} + static_cast<uint16_t>(p.f));
            out = visible ? mixed | kAlphaMask : d;
        }
        std::memcpy(dp, &out, sizeof(out));
    }
};

// A row from pixel i to pixel n: four at a time, then one at a time.
template <class Kernel>
BLIT_INLINE void RowRest(const Kernel& k, uint8_t* d, const uint8_t* s, int32_t i, int32_t n) {
    for (; i + Lanes4::kPixels <= n; i += Lanes4::kPixels) {
        k.template Vec<Lanes4>(d + 4 * i, s + 4 * i);
    }
    for (; i < n; ++i) {
        Store32(d + 4 * i, k.Pixel(Load32(s + 4 * i), Load32(d + 4 * i)));
    }
}

// Drivers ----------------------------------------------------------------------------------------

struct Box {
    int32_t x0, y0, x1, y1;
};

RECT CanvasClip(const BlitTarget& t) {
    return RECT{std::max(t.clip.left, 0), std::max(t.clip.top, 0), std::min(t.clip.right, t.width),
                std::min(t.clip.bottom, t.height)};
}

// The part of the w x h box at the target's corner that lies in the clip.
bool ClipBox(const BlitTarget& t, int32_t w, int32_t h, Box* box) {
    RECT c = CanvasClip(t);
    int64_t x0 = std::max<int64_t>(t.left, c.left);
    int64_t y0 = std::max<int64_t>(t.top, c.top);
    int64_t x1 = std::min<int64_t>(static_cast<int64_t>(t.left) + w, c.right);
    int64_t y1 = std::min<int64_t>(static_cast<int64_t>(t.top) + h, c.bottom);
    if (x0 >= x1 || y0 >= y1 || !t.pixels) {
        return false;
    }
    *box = Box{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
               static_cast<int32_t>(y1)};
    return true;
}

inline uint8_t* DestAt(const BlitTarget& t, int64_t x, int64_t y) {
    return t.pixels + (y * t.width + x) * 4;
}

template <int kBpp>
inline const uint8_t* SourceAt(const BlitSource& s, int64_t u, int64_t v) {
    return s.pixels + ((s.y + v) * s.stride + s.x + u) * kBpp;
}

// op(destination pixel, source pixel) over the clipped box.
template <int kBpp, class Op>
void Unrotated(const BlitTarget& t, const BlitSource& s, Op op) {
    Box b;
    if (!ClipBox(t, s.width, s.height, &b)) {
        return;
    }
    int32_t n = b.x1 - b.x0;
    for (int32_t y = b.y0; y < b.y1; ++y) {
        uint8_t* d = DestAt(t, b.x0, y);
        const uint8_t* sp = SourceAt<kBpp>(s, b.x0 - t.left, y - t.top);
        for (int32_t i = 0; i < n; ++i) {
            op(d + 4 * i, sp + kBpp * i);
        }
    }
}

// A 32-bit kernel over the clipped box ------------------------------------------------------------

#if defined(__x86_64__)
#define BLIT_AVX2 1
#else
#define BLIT_AVX2 0
#endif

// Cleared by SetBlitPath(BlitPath::kBaseline).
std::atomic<bool> g_wide_allowed{true};

template <class Kernel>
void Rows32Baseline(const BlitTarget& t, const BlitSource& s, const Box& b, const Kernel& k) {
    int32_t n = b.x1 - b.x0;
    for (int32_t y = b.y0; y < b.y1; ++y) {
        RowRest(k, DestAt(t, b.x0, y), SourceAt<4>(s, b.x0 - t.left, y - t.top), 0, n);
    }
}

#if BLIT_AVX2
// Only this loop and what it inlines are built for AVX2; it runs once the CPU check passed.
template <class Kernel>
__attribute__((target("avx2"))) void Rows32Avx2(const BlitTarget& t, const BlitSource& s,
                                                const Box& b, const Kernel& k) {
    int32_t n = b.x1 - b.x0;
    for (int32_t y = b.y0; y < b.y1; ++y) {
        uint8_t* d = DestAt(t, b.x0, y);
        const uint8_t* sp = SourceAt<4>(s, b.x0 - t.left, y - t.top);
        int32_t i = 0;
        for (; i + Lanes8::kPixels <= n; i += Lanes8::kPixels) {
            k.template Vec<Lanes8>(d + 4 * i, sp + 4 * i);
        }
        RowRest(k, d, sp, i, n);
    }
}
#endif

bool CpuHasAvx2() {
#if BLIT_AVX2
    // The answer never changes; a function-local static is initialised thread-safely.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

// With kWide the kernel runs eight pixels at a time when the CPU and the chosen path allow it.
template <bool kWide = false, class Kernel>
void Rows32(const BlitTarget& t, const BlitSource& s, const Kernel& k) {
    Box b;
    if (!ClipBox(t, s.width, s.height, &b)) {
        return;
    }
#if BLIT_AVX2
    if (kWide && g_wide_allowed.load(std::memory_order_relaxed) && CpuHasAvx2()) {
        Rows32Avx2(t, s, b, k);
        return;
    }
#endif
    Rows32Baseline(t, s, b, k);
}

struct Rotation {
    int64_t w, h, hw, hh, r;
    int64_t c, s;            // cosine and sine in fixed point
    int64_t i0, i1, j0, j1;  // the part of the 2R x 2R square inside the clip
};

// Half sizes, radius and the clipped square of a w x h source turned by `angle`; false when
// nothing can be drawn.
bool SetUpRotation(const BlitTarget& t, int32_t w, int32_t h, double angle, double scale,
                   Rotation* r) {
    if (w < 1 || h < 1 || !t.pixels || !std::isfinite(angle)) {
        return false;
    }
    double theta = angle * kEnginePi / 180.0;
    r->w = w;
    r->h = h;
    r->c = static_cast<int64_t>(std::cos(theta) * scale);
    r->s = static_cast<int64_t>(std::sin(theta) * scale);
    r->hw = (r->w + 1) / 2;
    r->hh = (r->h + 1) / 2;
    r->r =
        static_cast<int64_t>(std::sqrt(static_cast<double>(r->hw * r->hw + r->hh * r->hh)) + 0.5);
    RECT c = CanvasClip(t);
    r->i0 = std::max<int64_t>(0, static_cast<int64_t>(c.left) - t.left);
    r->i1 = std::min<int64_t>(2 * r->r, static_cast<int64_t>(c.right) - t.left);
    r->j0 = std::max<int64_t>(0, static_cast<int64_t>(c.top) - t.top);
    r->j1 = std::min<int64_t>(2 * r->r, static_cast<int64_t>(c.bottom) - t.top);
    return r->i0 < r->i1 && r->j0 < r->j1;
}

// Nearest rotated sampling: op(destination pixel, source pixel) for every square pixel whose
// source point lies in the rectangle. Shifts round toward minus infinity.
template <int kBpp, class Op>
void Nearest(const BlitTarget& t, const BlitSource& s, double angle, Op op) {
    Rotation r;
    if (!SetUpRotation(t, s.width, s.height, angle, 1024.0, &r)) {
        return;
    }
    for (int64_t j = r.j0; j < r.j1; ++j) {
        int64_t dy = j - r.r;
        uint8_t* row = DestAt(t, t.left, t.top + j);
        for (int64_t i = r.i0; i < r.i1; ++i) {
            int64_t dx = i - r.r;
            int64_t u = r.hw + ((r.c * dx - r.s * dy) >> 10);
            int64_t v = r.hh - ((-(r.s * dx + r.c * dy)) >> 10);
            if (u < 0 || u >= r.w || v < 0 || v >= r.h) {
                continue;
            }
            op(row + i * 4, SourceAt<kBpp>(s, u, v));
        }
    }
}

// Bilinear rotated sampling; fetch(source pixel) gives B, G, R, A. The mixed pixel is blended
// with e = alpha * f >> 8.
template <int kBpp, class Fetch>
void Smooth(const BlitTarget& t, const BlitSource& s, double angle, double factor, Fetch fetch) {
    Rotation r;
    if (!SetUpRotation(t, s.width, s.height, angle, 65536.0, &r)) {
        return;
    }
    uint32_t f = FactorByte(std::clamp(factor, 0.0, 1.0));
    for (int64_t j = r.j0; j < r.j1; ++j) {
        int64_t dy = j - r.r;
        uint8_t* row = DestAt(t, t.left, t.top + j);
        for (int64_t i = r.i0; i < r.i1; ++i) {
            int64_t dx = i - r.r;
            int64_t x16 = (r.w + 1) * 32768 + r.c * dx - r.s * dy;
            int64_t y16 = (r.h + 1) * 32768 + r.s * dx + r.c * dy;
            if (x16 < 0 || y16 < 0) {
                continue;
            }
            int64_t x = x16 >> 16;
            int64_t y = y16 >> 16;
            if (x >= r.w || y >= r.h) {
                continue;
            }
            uint32_t p;
            if (x16 < 65536 || y16 < 65536 || x == r.w - 1 || y == r.h - 1) {
                p = fetch(SourceAt<kBpp>(s, x, y));
            } else {
                uint32_t p00 = fetch(SourceAt<kBpp>(s, x, y));
                uint32_t p10 = fetch(SourceAt<kBpp>(s, x + 1, y));
                uint32_t p01 = fetch(SourceAt<kBpp>(s, x, y + 1));
                uint32_t p11 = fetch(SourceAt<kBpp>(s, x + 1, y + 1));
                uint32_t fx = static_cast<uint32_t>(x16 & 0xFFFF) >> 8;
                uint32_t fy = static_cast<uint32_t>(y16 & 0xFFFF) >> 8;
                uint32_t k = fx * fy >> 8;
                uint32_t w00 = 256 - fx - fy + k;
                uint32_t w10 = fx - k;
                uint32_t w01 = fy - k;
                uint32_t w11 = k;
                uint32_t rb = (((p00 & 0xFF00FFu) * w00 + (p10 & 0xFF00FFu) * w10 +
                                (p01 & 0xFF00FFu) * w01 + (p11 & 0xFF00FFu) * w11) >>
                               8) &
                              0xFF00FFu;
                uint32_t ag = (((p00 >> 8) & 0xFF00FFu) * w00 + ((p10 >> 8) & 0xFF00FFu) * w10 +
                               ((p01 >> 8) & 0xFF00FFu) * w01 + ((p11 >> 8) & 0xFF00FFu) * w11) &
                              0xFF00FF00u;
                p = rb | ag;
            }
            // A pixel left with no alpha is not drawn, as in every other member.
            uint32_t e = (p >> 24) * f >> 8;
            if (e == 0) {
                continue;
            }
            uint8_t* d = row + i * 4;
            Store32(d, OntoDest(p, e, Load32(d)));
        }
    }
}

uint8_t* ScaleImage(const uint8_t* pixels, int32_t stride, int32_t rows, int32_t sx, int32_t sy,
                    int32_t sw, int32_t sh, int32_t tw, int32_t th, int bpp) {
    if (tw <= 0 || th <= 0 || sw <= 0 || sh <= 0 || sx < 0 || sy < 0 || !pixels ||
        static_cast<int64_t>(sx) + sw > stride || static_cast<int64_t>(sy) + sh > rows) {
        return nullptr;
    }
    auto* out = static_cast<uint8_t*>(
        std::calloc(static_cast<size_t>(tw) * static_cast<size_t>(th), static_cast<size_t>(bpp)));
    if (!out) {
        return nullptr;
    }
    int64_t step_x = static_cast<int64_t>(sw) * 1024 / tw;
    int64_t step_y = static_cast<int64_t>(sh) * 1024 / th;
    std::unique_ptr<int32_t[]> columns(new (std::nothrow) int32_t[tw]);
    if (!columns) {
        std::free(out);
        return nullptr;
    }
    for (int32_t i = 0; i < tw; ++i) {
        columns[i] = static_cast<int32_t>(std::min<int64_t>((i * step_x) >> 10, sw - 1));
    }
    for (int32_t j = 0; j < th; ++j) {
        int64_t v = std::min<int64_t>((j * step_y) >> 10, sh - 1);
        const uint8_t* from = pixels + ((sy + v) * static_cast<int64_t>(stride) + sx) * bpp;
        uint8_t* to = out + static_cast<int64_t>(j) * tw * bpp;
        if (bpp == 4) {
            for (int32_t i = 0; i < tw; ++i) {
                std::memcpy(to + i * 4, from + columns[i] * 4, 4);
            }
        } else if (bpp == 2) {
            for (int32_t i = 0; i < tw; ++i) {
                std::memcpy(to + i * 2, from + columns[i] * 2, 2);
            }
        } else {
            for (int32_t i = 0; i < tw; ++i) {
                to[i] = from[columns[i]];
            }
        }
    }
    return out;
}

struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};

void Observe(BlitMember member) {
    if (g_observer) {
        g_observer(member);
    }
}

bool IsRotatedMember(BlitMember m) {
    switch (m) {
        case BlitMember::kBlitIndexInvert:
        case BlitMember::kBlitIndexAlphaSmooth:
        case BlitMember::kBlitIndexAlphaRotated:
        case BlitMember::kBlitIndexSmooth:
        case BlitMember::kBlitIndexRotated:
        case BlitMember::kBlit32Invert:
        case BlitMember::kBlit32Smooth:
        case BlitMember::kBlit32AlphaRotated:
        case BlitMember::kBlit32MaskRotated:
            return true;
        default:
            return false;
    }
}

BlitMember ChooseMember(const ImageData& image, const EntityProperties& p, double alpha) {
    double angle = p.angle;
    uint32_t flags = p.draw_flags;
    bool truncated_zero = std::trunc(angle) == 0;
    bool invert = (flags & kDrawInvert) && (image.flags & kImageKeyValid);
    bool over = flags & kDrawOverOpaque;
    bool smooth = flags & kDrawSmooth;
    if (IsPalettised(image)) {
        if (invert) {
            return BlitMember::kBlitIndexInvert;
        }
        if (image.flags & kImageAlpha) {
            if (angle == 0) {
                return over ? BlitMember::kBlitIndexAlphaOverOpaque : BlitMember::kBlitIndexAlpha;
            }
            return smooth ? BlitMember::kBlitIndexAlphaSmooth : BlitMember::kBlitIndexAlphaRotated;
        }
        if (truncated_zero) {
            return BlitMember::kBlitIndex;
        }
        return smooth ? BlitMember::kBlitIndexSmooth : BlitMember::kBlitIndexRotated;
    }
    if (invert) {
        return BlitMember::kBlit32Invert;
    }
    if (image.flags & kImageAlpha) {
        if (angle == 0) {
            return over ? BlitMember::kBlit32AlphaOverOpaque : BlitMember::kBlit32Alpha;
        }
        return smooth ? BlitMember::kBlit32Smooth : BlitMember::kBlit32AlphaRotated;
    }
    if (!truncated_zero) {
        return smooth ? BlitMember::kBlit32Smooth : BlitMember::kBlit32MaskRotated;
    }
    if ((image.flags & kImageKeyValid) || alpha < 1) {
        return BlitMember::kBlit32Mask;
    }
    return BlitMember::kBlit32Copy;
}

}  // namespace

void SetBlitObserver(BlitObserver observer) {
    g_observer = observer;
}

void SetBlitPath(BlitPath path) {
    g_wide_allowed.store(path == BlitPath::kDefault, std::memory_order_relaxed);
}

bool BlitWidePathAvailable() {
    return CpuHasAvx2();
}

// Palettised members ---------------------------------------------------------------------------

namespace {

template <bool kOverOpaque>
void IndexAlphaUnrotated(const BlitTarget& t, const BlitSource& s, uint32_t key,
                         const uint8_t* palette, double factor, uint32_t back) {
    bool matte = back != kNoBackColor;
    Strength st = UnrotatedAlphaStrength(factor, matte);
    if (!st.draw || !palette) {
        return;
    }
    AlphaArgs p = MakeArgs(st.f, back);
    WithBools(st.fractional, matte, [&](auto fractional, auto with_matte) {
        Unrotated<2>(t, s, [&](uint8_t* d, const uint8_t* sp) {
            if (sp[0] == key) {
                return;
            }
            Store32(
                d, AlphaPixel<decltype(fractional)::value, decltype(with_matte)::value, kOverOpaque,
                              Gate::kAtLeast>(PaletteColor(palette, sp[0]), sp[1], Load32(d), p));
        });
    });
}

template <class Sampler>
void IndexConstant(const BlitTarget& t, const BlitSource& s, uint32_t key, const uint8_t* palette,
                   double factor, uint32_t back, Sampler sample) {
    Strength st = ConstantStrength(factor);
    if (!st.draw || !palette) {
        return;
    }
    AlphaArgs p = MakeArgs(st.f, back);
    // The matte only counts with a fractional factor.
    bool matte = st.fractional && back != kNoBackColor;
    WithBools(st.fractional, matte, [&](auto fractional, auto with_matte) {
        sample(t, s, [&](uint8_t* d, const uint8_t* sp) {
            if (sp[0] == key) {
                return;
            }
            uint32_t colour = PaletteColor(palette, sp[0]) | kAlphaMask;
            Store32(d, ConstantPixel<decltype(fractional)::value, decltype(with_matte)::value>(
                           colour, Load32(d), p));
        });
    });
}

}  // namespace

void BlitIndexAlpha(const BlitTarget& t, const BlitSource& s, uint32_t key, const uint8_t* palette,
                    double factor, uint32_t back) {
    IndexAlphaUnrotated<false>(t, s, key, palette, factor, back);
}

void BlitIndexAlphaOverOpaque(const BlitTarget& t, const BlitSource& s, uint32_t key,
                              const uint8_t* palette, double factor, uint32_t back) {
    IndexAlphaUnrotated<true>(t, s, key, palette, factor, back);
}

void BlitIndexAlphaRotated(const BlitTarget& t, const BlitSource& s, uint32_t key,
                           const uint8_t* palette, double angle, double factor, uint32_t back) {
    if (!palette) {
        return;
    }
    bool matte = back != kNoBackColor;
    Strength st = RotatedAlphaStrength(factor);
    AlphaArgs p = MakeArgs(st.f, back);
    WithBools(st.fractional, matte, [&](auto fractional, auto with_matte) {
        Nearest<2>(t, s, angle, [&](uint8_t* d, const uint8_t* sp) {
            if (sp[0] == key) {
                return;
            }
            Store32(d,
                    AlphaPixel<decltype(fractional)::value, decltype(with_matte)::value, false,
                               Gate::kNonZero>(PaletteColor(palette, sp[0]), sp[1], Load32(d), p));
        });
    });
}

void BlitIndexAlphaSmooth(const BlitTarget& t, const BlitSource& s, const uint8_t* palette,
                          double angle, double factor) {
    if (!palette) {
        return;
    }
    Smooth<2>(t, s, angle, factor, [palette](const uint8_t* sp) {
        return PaletteColor(palette, sp[0]) | static_cast<uint32_t>(sp[1]) << 24;
    });
}

void BlitIndexInvert(const BlitTarget& t, const BlitSource& s, uint32_t key, double angle,
                     int bytes_per_pixel) {
    if (bytes_per_pixel == 2) {
        Nearest<2>(t, s, angle, [key](uint8_t* d, const uint8_t* sp) {
            if (sp[0] != key && sp[1] != 0) {
                Store32(d, Invert(Load32(d)));
            }
        });
    } else if (bytes_per_pixel == 1) {
        Nearest<1>(t, s, angle, [key](uint8_t* d, const uint8_t* sp) {
            if (sp[0] != key) {
                Store32(d, Invert(Load32(d)));
            }
        });
    }
}

void BlitIndex(const BlitTarget& t, const BlitSource& s, uint32_t key, const uint8_t* palette,
               double factor, uint32_t back) {
    IndexConstant(
        t, s, key, palette, factor, back,
        [](const BlitTarget& tt, const BlitSource& ss, auto op) { Unrotated<1>(tt, ss, op); });
}

void BlitIndexRotated(const BlitTarget& t, const BlitSource& s, uint32_t key,
                      const uint8_t* palette, double angle, double factor, uint32_t back) {
    IndexConstant(t, s, key, palette, factor, back,
                  [angle](const BlitTarget& tt, const BlitSource& ss, auto op) {
                      Nearest<1>(tt, ss, angle, op);
                  });
}

void BlitIndexSmooth(const BlitTarget& t, const BlitSource& s, const uint8_t* palette, double angle,
                     double factor) {
    if (!palette) {
        return;
    }
    Smooth<1>(t, s, angle, factor,
              [palette](const uint8_t* sp) { return PaletteColor(palette, sp[0]) | kAlphaMask; });
}

// 32-bit members
// ------------------------------------------------------------------------------------

namespace {

template <bool kOverOpaque>
void Alpha32Unrotated(const BlitTarget& t, const BlitSource& s, double factor, uint32_t back) {
    bool matte = back != kNoBackColor;
    Strength st = UnrotatedAlphaStrength(factor, matte);
    if (!st.draw) {
        return;
    }
    AlphaArgs p = MakeArgs(st.f, back);
    WithBools(st.fractional, matte, [&](auto fractional, auto with_matte) {
        Rows32<true>(
            t, s,
            Alpha32Kernel<decltype(fractional)::value, decltype(with_matte)::value, kOverOpaque>{
                p});
    });
}

}  // namespace

void Blit32Alpha(const BlitTarget& t, const BlitSource& s, double factor, uint32_t back) {
    Alpha32Unrotated<false>(t, s, factor, back);
}

void Blit32AlphaOverOpaque(const BlitTarget& t, const BlitSource& s, double factor, uint32_t back) {
    Alpha32Unrotated<true>(t, s, factor, back);
}

void Blit32AlphaRotated(const BlitTarget& t, const BlitSource& s, double angle, double factor,
                        uint32_t back) {
    bool matte = back != kNoBackColor;
    Strength st = RotatedAlphaStrength(factor);
    AlphaArgs p = MakeArgs(st.f, back);
    WithBools(st.fractional, matte, [&](auto fractional, auto with_matte) {
        Nearest<4>(t, s, angle, [&](uint8_t* d, const uint8_t* sp) {
            uint32_t px = Load32(sp);
            Store32(d, AlphaPixel<decltype(fractional)::value, decltype(with_matte)::value, false,
                                  Gate::kNonZero>(px, px >> 24, Load32(d), p));
        });
    });
}

void Blit32Smooth(const BlitTarget& t, const BlitSource& s, double angle, double factor) {
    Smooth<4>(t, s, angle, factor, [](const uint8_t* sp) { return Load32(sp); });
}

void Blit32Mask(const BlitTarget& t, const BlitSource& s, double factor, uint32_t back) {
    Strength st = ConstantStrength(factor);
    if (!st.draw) {
        return;
    }
    AlphaArgs p = MakeArgs(st.f, back);
    bool matte = st.fractional && back != kNoBackColor;
    WithBools(st.fractional, matte, [&](auto fractional, auto with_matte) {
        Rows32(t, s, Mask32Kernel<decltype(fractional)::value, decltype(with_matte)::value>{p});
    });
}

void Blit32MaskRotated(const BlitTarget& t, const BlitSource& s, double angle, double factor,
                       uint32_t back) {
    Strength st = ConstantStrength(factor);
    if (!st.draw) {
        return;
    }
    AlphaArgs p = MakeArgs(st.f, back);
    bool matte = st.fractional && back != kNoBackColor;
    WithBools(st.fractional, matte, [&](auto fractional, auto with_matte) {
        Nearest<4>(t, s, angle, [&](uint8_t* d, const uint8_t* sp) {
            uint32_t px = Load32(sp);
            if (px >> 24) {
                Store32(d, ConstantPixel<decltype(fractional)::value, decltype(with_matte)::value>(
                               px, Load32(d), p));
            }
        });
    });
}

void Blit32Copy(const BlitTarget& t, const BlitSource& s) {
    // Rows are copied sixteen pixels at a time rather than with memcpy: the C library's block
    // move slows down many times over on some processors when source and canvas lie at the same
    // offset within a page, as two large buffers from the allocator usually do.
    Box b;
    if (!ClipBox(t, s.width, s.height, &b)) {
        return;
    }
    int32_t n = b.x1 - b.x0;
    for (int32_t y = b.y0; y < b.y1; ++y) {
        uint8_t* d = DestAt(t, b.x0, y);
        const uint8_t* sp = SourceAt<4>(s, b.x0 - t.left, y - t.top);
        int32_t i = 0;
        for (; i + 16 <= n; i += 16) {
            V4 v0 = LoadV(sp + 4 * i);
            V4 v1 = LoadV(sp + 4 * i + 16);
            V4 v2 = LoadV(sp + 4 * i + 32);
            V4 v3 = LoadV(sp + 4 * i + 48);
            StoreV(d + 4 * i, v0);
            StoreV(d + 4 * i + 16, v1);
            StoreV(d + 4 * i + 32, v2);
            StoreV(d + 4 * i + 48, v3);
        }
        for (; i + 4 <= n; i += 4) {
            StoreV(d + 4 * i, LoadV(sp + 4 * i));
        }
        for (; i < n; ++i) {
            Store32(d + 4 * i, Load32(sp + 4 * i));
        }
    }
}

void Blit32Invert(const BlitTarget& t, const BlitSource& s, double angle) {
    Nearest<4>(t, s, angle, [](uint8_t* d, const uint8_t* sp) {
        if (sp[3] != 0) {
            Store32(d, Invert(Load32(d)));
        }
    });
}

// Scaling, clipping, points -----------------------------------------------------------------------

uint8_t* ScaleImage32(const uint8_t* pixels, int32_t stride, int32_t rows, int32_t source_x,
                      int32_t source_y, int32_t source_width, int32_t source_height,
                      int32_t target_width, int32_t target_height) {
    return ScaleImage(pixels, stride, rows, source_x, source_y, source_width, source_height,
                      target_width, target_height, 4);
}

uint8_t* ScaleImageIndexed(const uint8_t* pixels, int32_t stride, int32_t rows, int32_t source_x,
                           int32_t source_y, int32_t source_width, int32_t source_height,
                           int32_t target_width, int32_t target_height, uint32_t image_flags) {
    return ScaleImage(pixels, stride, rows, source_x, source_y, source_width, source_height,
                      target_width, target_height, (image_flags & kImageAlpha) ? 2 : 1);
}

RECT ClipToCanvas(const Canvas& canvas, const EntityProperties& p) {
    int64_t shift_x = static_cast<int64_t>(p.x) - p.screen_x;
    int64_t shift_y = static_cast<int64_t>(p.y) - p.screen_y;
    int64_t left = std::max<int64_t>(p.clip.left + shift_x, 0);
    int64_t top = std::max<int64_t>(p.clip.top + shift_y, 0);
    int64_t right = std::min<int64_t>(p.clip.right + shift_x, canvas.width);
    int64_t bottom = std::min<int64_t>(p.clip.bottom + shift_y, canvas.height);
    if (left >= right || top >= bottom) {
        return RECT{0, 0, 0, 0};
    }
    return RECT{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                static_cast<int32_t>(bottom)};
}

void DrawPoints(Canvas& canvas, POINT origin, RECT clip, const ColorPoint* points, double alpha) {
    if (!canvas.pixels) {
        return;
    }
    uint32_t f = FactorByte(alpha);
    for (const ColorPoint* pt = points; pt; pt = pt->next) {
        if (pt->x < clip.left || pt->x >= clip.right || pt->y < clip.top || pt->y >= clip.bottom) {
            continue;
        }
        int64_t x = static_cast<int64_t>(pt->x) - origin.x;
        int64_t y = static_cast<int64_t>(pt->y) - origin.y;
        if (x < 0 || x >= canvas.width || y < 0 || y >= canvas.height) {
            continue;
        }
        uint8_t* d = canvas.pixels + (y * canvas.width + x) * 4;
        uint32_t colour =
            pt->blue | static_cast<uint32_t>(pt->green) << 8 | static_cast<uint32_t>(pt->red) << 16;
        uint32_t a = f == 255 ? pt->alpha : (pt->alpha * f) >> 8;
        uint32_t out = (f == 255 && pt->alpha == 255) ? colour : Mix(colour, Load32(d), a);
        Store32(d, out | kAlphaMask);
    }
}

// DrawImage
// ----------------------------------------------------------------------------------------

void DrawImage(Canvas& canvas, EntityProperties* props, ImageData image, int32_t sx, int32_t sy,
               int32_t sw, int32_t sh, double alpha, uint32_t back) {
    // A negative corner would read before the buffer, a size of 0 or less has nothing to scale.
    if (!canvas.pixels || canvas.width <= 0 || canvas.height <= 0 || !image.pixels ||
        image.width == 0 || sx < 0 || sy < 0 || props->width <= 0 || props->height <= 0 ||
        !std::isfinite(props->angle)) {
        return;
    }
    bool palettised = IsPalettised(image);
    int bpp = static_cast<int>(BytesPerPixel(image));
    int64_t strip =
        image.frames > 1 ? static_cast<uint16_t>(image.height * image.frames) : image.height;
    // Never past the pixel buffer, whatever the frame fields say.
    int64_t rows = std::min<int64_t>(strip, image.size / (static_cast<int64_t>(image.width) * bpp));
    int64_t cut_h = std::min<int64_t>(sh, rows - sy);
    int64_t cut_w = std::min<int64_t>(sw, static_cast<int64_t>(image.width) - sx);
    if (cut_w <= 0 || cut_h <= 0) {
        return;
    }
    if (palettised && !image.palette) {
        WriteLog("256color pic without rgbquad!");
        return;
    }
    int32_t w = props->width;
    int32_t h = props->height;
    BlitMember member = ChooseMember(image, *props, alpha);
    bool rotated = IsRotatedMember(member);
    if ((props->angle != 0 || rotated) && props->radius <= 0) {
        props->radius = ComputeRadius(w, h);
    }
    int32_t left;
    int32_t top;
    if (rotated) {
        left = props->screen_x - props->radius;
        top = props->screen_y - props->radius;
    } else {
        left = props->screen_x - (w + 1) / 2;
        top = props->screen_y - (h + 1) / 2;
    }

    BlitSource src{image.pixels, sx, sy, image.width, w, h};
    std::unique_ptr<uint8_t, FreeDeleter> scaled;
    if (w != cut_w || h != cut_h) {
        auto cw = static_cast<int32_t>(cut_w);
        auto ch = static_cast<int32_t>(cut_h);
        auto nrows = static_cast<int32_t>(rows);
        scaled.reset(palettised
                         ? ScaleImageIndexed(image.pixels, image.width, nrows, sx, sy, cw, ch, w, h,
                                             image.flags)
                         : ScaleImage32(image.pixels, image.width, nrows, sx, sy, cw, ch, w, h));
        if (!scaled) {
            return;
        }
        src = BlitSource{scaled.get(), 0, 0, w, w, h};
    }
    RECT clip = (props->draw_flags & kDrawClip) ? ClipToCanvas(canvas, *props)
                                                : RECT{0, 0, canvas.width, canvas.height};
    BlitTarget t{canvas.pixels, left, top, canvas.width, canvas.height, clip};
    double angle = props->angle;
    uint32_t key = image.key;
    const uint8_t* pal = image.palette;

    if (member == BlitMember::kBlit32Invert && alpha == 0) {
        return;
    }
    Observe(member);
    switch (member) {
        case BlitMember::kBlitIndexInvert:
            BlitIndexInvert(t, src, key, angle, bpp);
            break;
        case BlitMember::kBlitIndexAlphaOverOpaque:
            BlitIndexAlphaOverOpaque(t, src, key, pal, alpha, back);
            break;
        case BlitMember::kBlitIndexAlpha:
            BlitIndexAlpha(t, src, key, pal, alpha, back);
            break;
        case BlitMember::kBlitIndexAlphaSmooth:
            BlitIndexAlphaSmooth(t, src, pal, angle, alpha);
            break;
        case BlitMember::kBlitIndexAlphaRotated:
            BlitIndexAlphaRotated(t, src, key, pal, angle, alpha, back);
            break;
        case BlitMember::kBlitIndex:
            BlitIndex(t, src, key, pal, alpha, back);
            break;
        case BlitMember::kBlitIndexSmooth:
            BlitIndexSmooth(t, src, pal, angle, alpha);
            break;
        case BlitMember::kBlitIndexRotated:
            BlitIndexRotated(t, src, key, pal, angle, alpha, back);
            break;
        case BlitMember::kBlit32Invert:
            Blit32Invert(t, src, angle);
            break;
        case BlitMember::kBlit32AlphaOverOpaque:
            Blit32AlphaOverOpaque(t, src, alpha, back);
            break;
        case BlitMember::kBlit32Alpha:
            Blit32Alpha(t, src, alpha, back);
            break;
        case BlitMember::kBlit32Smooth:
            Blit32Smooth(t, src, angle, alpha);
            break;
        case BlitMember::kBlit32AlphaRotated:
            Blit32AlphaRotated(t, src, angle, alpha, back);
            break;
        case BlitMember::kBlit32MaskRotated:
            Blit32MaskRotated(t, src, angle, alpha, back);
            break;
        case BlitMember::kBlit32Mask:
            Blit32Mask(t, src, alpha, back);
            break;
        case BlitMember::kBlit32Copy:
            Blit32Copy(t, src);
            break;
    }
}
