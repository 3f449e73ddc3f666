// Internal to aes.cpp: the AES-instruction loops. Round keys are the byte form of the
// schedule (encipher order, or the equivalent inverse cipher's order for decipher).
#pragma once

#include <cstdint>

namespace aes_internal {

bool CpuHasAesInstructions();
// The instructions on 256-bit registers, two blocks each (VAES with AVX2).
bool CpuHasWideAesInstructions();

void HardwareEncrypt(const uint8_t* round_keys, int rounds, const uint8_t* in, uint8_t* out,
                     int count);
void HardwareDecrypt(const uint8_t* round_keys, int rounds, const uint8_t* in, uint8_t* out,
                     int count);

// The same on the wide registers; callers check CpuHasWideAesInstructions first.
void WideEncrypt(const uint8_t* round_keys, int rounds, const uint8_t* in, uint8_t* out, int count);
void WideDecrypt(const uint8_t* round_keys, int rounds, const uint8_t* in, uint8_t* out, int count);

}  // namespace aes_internal
