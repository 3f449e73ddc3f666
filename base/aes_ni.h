// Internal to aes.cpp: the AES-instruction loops. Round keys are the byte form of the
// schedule (encipher order, or the equivalent inverse cipher's order for decipher).
#pragma once

#include <cstdint>

namespace aes_internal {

bool CpuHasAesInstructions();

void HardwareEncrypt(const uint8_t* round_keys, int rounds, const uint8_t* in, uint8_t* out,
                     int count);
void HardwareDecrypt(const uint8_t* round_keys, int rounds, const uint8_t* in, uint8_t* out,
                     int count);

}  // namespace aes_internal
