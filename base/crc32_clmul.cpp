// The PCLMULQDQ path of CRC-32. Only these functions are compiled for the instructions
// (target attribute), so the rest of the build runs on any x86-64 CPU; callers check
// CpuHasClmul first.
//
// Folding: four 128-bit lanes each carry a running remainder; every 64 bytes each lane is
// multiplied (carry-less) by x^(512+64) and x^512 mod P in its two halves and the next input
// block is added. The lanes are then folded into one, further 16-byte blocks folded in, and
// the 128-bit remainder reduced to 32 bits with a Barrett step. All constants are in the
// bit-reflected domain of P = 0x104C11DB7.
#include "base/crc32_clmul.h"

#if defined(__x86_64__)

#include <cpuid.h>
#include <emmintrin.h>
#include <wmmintrin.h>

#define PELO_CLMUL_TARGET __attribute__((target("pclmul,sse2")))

namespace crc32_internal {

bool CpuHasClmul() {
    static const bool has = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
            return false;
        }
        return (ecx & bit_PCLMUL) != 0 && (edx & bit_SSE2) != 0;
    }();
    return has;
}

namespace {

// x^(4*128+64) and x^(4*128) mod P: one lane over 64 bytes.
constexpr uint64_t kFold4Low = 0x0154442bd4;
constexpr uint64_t kFold4High = 0x01c6e41596;
// x^(128+64) and x^128 mod P: one lane over 16 bytes.
constexpr uint64_t kFold1Low = 0x01751997d0;
constexpr uint64_t kFold1High = 0x00ccaa009e;
// x^64 mod P: 64 bits down to 32 (with 32 zero bits appended).
constexpr uint64_t kFold64 = 0x0163cd6124;
// P and floor(x^64 / P), reflected, for the Barrett reduction.
constexpr uint64_t kPoly = 0x01db710641;
constexpr uint64_t kMu = 0x01f7011641;

PELO_CLMUL_TARGET inline __m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The lane times (low constant, high constant), halves apart, plus the block that follows.
PELO_CLMUL_TARGET inline __m128i Fold(__m128i lane, __m128i k, __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(lane, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(lane, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

}  // namespace

PELO_CLMUL_TARGET uint32_t ClmulUpdate(uint32_t crc, const uint8_t* p, size_t n) {
    __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = Load(p + 16);
    __m128i x3 = Load(p + 32);
    __m128i x4 = Load(p + 48);
    p += 64;
    n -= 64;

    __m128i k =
        _mm_set_epi64x(static_cast<long long>(kFold4High), static_cast<long long>(kFold4Low));
    while (n >= 64) {
        x1 = Fold(x1, k, Load(p));
        x2 = Fold(x2, k, Load(p + 16));
        x3 = Fold(x3, k, Load(p + 32));
        x4 = Fold(x4, k, Load(p + 48));
        p += 64;
        n -= 64;
    }

    k = _mm_set_epi64x(static_cast<long long>(kFold1High), static_cast<long long>(kFold1Low));
    x1 = Fold(x1, k, x2);
    x1 = Fold(x1, k, x3);
    x1 = Fold(x1, k, x4);
    while (n >= 16) {
        x1 = Fold(x1, k, Load(p));
        p += 16;
        n -= 16;
    }

    // 128 bits to 64: the low half times x^128 mod P onto the high half.
    const __m128i mask32 = _mm_set_epi32(0, ~0, 0, ~0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k, 0x10));
    // 64 bits to 32 more: the low 32 bits times x^64 mod P onto the rest.
    const __m128i k64 = _mm_set_epi64x(0, static_cast<long long>(kFold64));
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4),
                       _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k64, 0x00));
    // Barrett: the quotient's estimate from mu, times P, removed.
    const __m128i poly = _mm_set_epi64x(static_cast<long long>(kMu), static_cast<long long>(kPoly));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly, 0x00);
    x1 = _mm_xor_si128(x1, t);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

}  // namespace crc32_internal

#else  // not x86-64: the tables are the only path

namespace crc32_internal {

bool CpuHasClmul() {
    return false;
}

uint32_t ClmulUpdate(uint32_t crc, const uint8_t*, size_t) {
    return crc;
}

}  // namespace crc32_internal

#endif
