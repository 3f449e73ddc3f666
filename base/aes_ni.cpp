// The AES-instruction paths. Only these functions are compiled for the instructions (target
// attributes), so the rest of the build runs on any x86-64 CPU; callers check
// CpuHasAesInstructions (and CpuHasWideAesInstructions for the 256-bit loops) first.
#include "base/aes_ni.h"

#if defined(__x86_64__)

#include <cpuid.h>
#include <immintrin.h>

// An intrinsic can only be inlined into a function whose target attributes cover it, so every
// function below that uses one carries one of these two macros.
#define PELO_AES_TARGET __attribute__((target("aes,sse2")))
#define PELO_VAES_TARGET __attribute__((target("vaes,avx2,aes")))

namespace aes_internal {

// CPUID leaf 1 reports the AES instructions in ECX; __get_cpuid returns 0 when the CPU has no such
// leaf.
bool CpuHasAesInstructions() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    return (ecx & bit_AES) != 0;
}

bool CpuHasWideAesInstructions() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // OSXSAVE has to be tested before the xgetbv below, which raises an invalid-opcode fault where
    // the system has not enabled it.
    if (!CpuHasAesInstructions() || __get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 ||
        (ecx & bit_OSXSAVE) == 0) {
        return false;
    }
    // The system must save the 256-bit registers (XCR0: SSE and AVX state).
    unsigned xcr0_low = 0, xcr0_high = 0;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    // Both state bits, 2 and 4, must be set: a low word of 7 passes, 3 (no AVX state) does not.
    // Leaf 7 then overwrites ebx and ecx, so the final test reads the extended feature bits and no
    // longer those of leaf 1.
    if ((xcr0_low & 6) != 6 || __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    return (ebx & bit_AVX2) != 0 && (ecx & bit_VAES) != 0;
}

namespace {

// Blocks are independent in ECB, so several run interleaved to hide the latency of each
// round instruction.
template <int N>
PELO_AES_TARGET inline void EncryptGroup(const __m128i* rk, int rounds, const uint8_t* in,
                                         uint8_t* out) {
    // All N blocks are loaded before the first one is stored, so `in` and `out` may be the same
    // buffer.
    __m128i b[N];
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) {
        b[k] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * k)), rk[0]);
    }
    // With 10 rounds, rk[0] is the initial XOR, rk[1] to rk[9] go through aesenc, and rk[10] goes
    // to aesenclast, which leaves out MixColumns.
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

// Same shape as EncryptGroup, but aesdec works as the equivalent inverse cipher. The keys must
// therefore come in decipher order with InvMixColumns already applied to the inner ones; the
// encipher schedule, even reversed, would give wrong plaintext.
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

// Loads rounds + 1 keys with the aligned load, which faults unless `bytes` lies on a 16-byte
// boundary.
PELO_AES_TARGET inline void LoadRoundKeys(const uint8_t* bytes, int rounds, __m128i* rk) {
    for (int r = 0; r <= rounds; ++r) {
        rk[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes + 16 * r));
    }
}

}  // namespace

PELO_AES_TARGET void HardwareEncrypt(const uint8_t* round_keys, int rounds, const uint8_t* in,
                                     uint8_t* out, int count) {
    // 15 slots cover the longest schedule: 14 rounds plus the initial key.
    __m128i rk[15];
    LoadRoundKeys(round_keys, rounds, rk);
    int i = 0;
    // Groups of eight, then at most one of four, then singles: a count of 15 runs as 8 + 4 + 1 + 1
    // + 1. A count of zero or less writes nothing.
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
    // Same split into groups as HardwareEncrypt; `round_keys` must be the decipher schedule.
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

namespace {

// N registers of two blocks each, interleaved as in the 128-bit loops.
template <int N, bool kEncrypt>
PELO_VAES_TARGET inline void WideGroup(const __m256i* rk, int rounds, const uint8_t* in,
                                       uint8_t* out) {
    // As in the narrow groups, all 2 * N blocks are read before any is written, which keeps
    // in-place use correct.
    __m256i b[N];
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) {
        b[k] = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * k)),
                                rk[0]);
    }
    for (int r = 1; r < rounds; ++r) {
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k) {
            // kEncrypt is a template constant, so the direction is settled at compile time and
            // costs no branch per round.
            b[k] = kEncrypt ? _mm256_aesenc_epi128(b[k], rk[r]) : _mm256_aesdec_epi128(b[k], rk[r]);
        }
    }
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * k),
                            kEncrypt ? _mm256_aesenclast_epi128(b[k], rk[rounds])
                                     : _mm256_aesdeclast_epi128(b[k], rk[rounds]));
    }
}

// Shared body of WideEncrypt and WideDecrypt. It takes the same 16-byte round keys as the 128-bit
// loops, so the caller needs no separate schedule for the wide path.
template <bool kEncrypt>
PELO_VAES_TARGET void WideBlocks(const uint8_t* round_keys, int rounds, const uint8_t* in,
                                 uint8_t* out, int count) {
    __m256i rk[15];
    for (int r = 0; r <= rounds; ++r) {
        // The 256-bit instructions work on each 128-bit lane separately, so both lanes need a copy
        // of the same round key.
        rk[r] = _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(round_keys + 16 * r)));
    }
    int i = 0;
    // `i` counts blocks, not registers: eight registers take 16 blocks. A count of 31 runs as 16 +
    // 8, then three pairs, then one single block.
    for (; i + 16 <= count; i += 16) {
        WideGroup<8, kEncrypt>(rk, rounds, in + 16 * i, out + 16 * i);
    }
    if (i + 8 <= count) {
        WideGroup<4, kEncrypt>(rk, rounds, in + 16 * i, out + 16 * i);
        i += 8;
    }
    for (; i + 2 <= count; i += 2) {
        WideGroup<1, kEncrypt>(rk, rounds, in + 16 * i, out + 16 * i);
    }
    // A 256-bit load and store here would touch 16 bytes past the end of both buffers. The low
    // lane of each broadcast key is the plain round key, so the 128-bit instructions can use it
    // directly.
    if (i < count) {
        // The odd block on the low half of the registers.
        const uint8_t* from = in + 16 * i;
        __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)),
                                  _mm256_castsi256_si128(rk[0]));
        for (int r = 1; r < rounds; ++r) {
            const __m128i k = _mm256_castsi256_si128(rk[r]);
            b = kEncrypt ? _mm_aesenc_si128(b, k) : _mm_aesdec_si128(b, k);
        }
        const __m128i last = _mm256_castsi256_si128(rk[rounds]);
        b = kEncrypt ? _mm_aesenclast_si128(b, last) : _mm_aesdeclast_si128(b, last);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), b);
    }
}

}  // namespace

void WideEncrypt(const uint8_t* round_keys, int rounds, const uint8_t* in, uint8_t* out,
                 int count) {
    WideBlocks<true>(round_keys, rounds, in, out, count);
}

void WideDecrypt(const uint8_t* round_keys, int rounds, const uint8_t* in, uint8_t* out,
                 int count) {
    WideBlocks<false>(round_keys, rounds, in, out, count);
}

}  // namespace aes_internal

#else  // not x86-64: the tables are the only path

namespace aes_internal {

// Answering false here steers callers that check first to the tables.
bool CpuHasAesInstructions() {
    return false;
}

bool CpuHasWideAesInstructions() {
    return false;
}

// These empty bodies only satisfy the linker; a call would leave `out` unwritten.
void HardwareEncrypt(const uint8_t*, int, const uint8_t*, uint8_t*, int) {}
void HardwareDecrypt(const uint8_t*, int, const uint8_t*, uint8_t*, int) {}
void WideEncrypt(const uint8_t*, int, const uint8_t*, uint8_t*, int) {}
void WideDecrypt(const uint8_t*, int, const uint8_t*, uint8_t*, int) {}

}  // namespace aes_internal

#endif
