// The AES-instruction path. Only these functions are compiled for the instructions (target
// attribute), so the rest of the build runs on any x86-64 CPU; callers check
// CpuHasAesInstructions first.
#include "base/aes_ni.h"

#if defined(__x86_64__)

#include <cpuid.h>
#include <emmintrin.h>
#include <wmmintrin.h>

#define PELO_AES_TARGET __attribute__((target("aes,sse2")))

namespace aes_internal {

bool CpuHasAesInstructions() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    return (ecx & bit_AES) != 0;
}

namespace {

// Blocks are independent in ECB, so several run interleaved to hide the latency of each
// round instruction.
template <int N>
PELO_AES_TARGET inline void EncryptGroup(const __m128i* rk, int rounds, const uint8_t* in,
                                         uint8_t* out) {
    __m128i b[N];
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) {
        b[k] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * k)), rk[0]);
    }
    for (int r = 1; r < rounds; ++r) {
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k) {
            b[k] = _mm_aesenc_si128(b[k], rk[r]);
        }
    }
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k),
                         _mm_aesenclast_si128(b[k], rk[rounds]));
    }
}

template <int N>
PELO_AES_TARGET inline void DecryptGroup(const __m128i* rk, int rounds, const uint8_t* in,
                                         uint8_t* out) {
    __m128i b[N];
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) {
        b[k] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * k)), rk[0]);
    }
    for (int r = 1; r < rounds; ++r) {
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k) {
            b[k] = _mm_aesdec_si128(b[k], rk[r]);
        }
    }
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k),
                         _mm_aesdeclast_si128(b[k], rk[rounds]));
    }
}

PELO_AES_TARGET inline void LoadRoundKeys(const uint8_t* bytes, int rounds, __m128i* rk) {
    for (int r = 0; r <= rounds; ++r) {
        rk[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes + 16 * r));
    }
}

}  // namespace

PELO_AES_TARGET void HardwareEncrypt(const uint8_t* round_keys, int rounds, const uint8_t* in,
                                     uint8_t* out, int count) {
    __m128i rk[15];
    LoadRoundKeys(round_keys, rounds, rk);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        EncryptGroup<8>(rk, rounds, in + 16 * i, out + 16 * i);
    }
    if (i + 4 <= count) {
        EncryptGroup<4>(rk, rounds, in + 16 * i, out + 16 * i);
        i += 4;
    }
    for (; i < count; ++i) {
        EncryptGroup<1>(rk, rounds, in + 16 * i, out + 16 * i);
    }
}

PELO_AES_TARGET void HardwareDecrypt(const uint8_t* round_keys, int rounds, const uint8_t* in,
                                     uint8_t* out, int count) {
    __m128i rk[15];
    LoadRoundKeys(round_keys, rounds, rk);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        DecryptGroup<8>(rk, rounds, in + 16 * i, out + 16 * i);
    }
    if (i + 4 <= count) {
        DecryptGroup<4>(rk, rounds, in + 16 * i, out + 16 * i);
        i += 4;
    }
    for (; i < count; ++i) {
        DecryptGroup<1>(rk, rounds, in + 16 * i, out + 16 * i);
    }
}

}  // namespace aes_internal

#else  // not x86-64: the tables are the only path

namespace aes_internal {

bool CpuHasAesInstructions() {
    return false;
}

void HardwareEncrypt(const uint8_t*, int, const uint8_t*, uint8_t*, int) {}
void HardwareDecrypt(const uint8_t*, int, const uint8_t*, uint8_t*, int) {}

}  // namespace aes_internal

#endif
