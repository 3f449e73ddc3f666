// Internal to crc32.cpp: the carry-less multiplication folding of the CRC-32 register.
#pragma once

#include <cstddef>
#include <cstdint>

namespace crc32_internal {

bool CpuHasClmul();

// Smallest input the folding takes; shorter inputs (and the tail after the last 16-byte
// block) go to the tables.
constexpr size_t kClmulMinimum = 64;

// Folds the raw register over the first n - n % 16 bytes (n >= kClmulMinimum) and gives the
// register after them.
uint32_t ClmulUpdate(uint32_t crc, const uint8_t* data, size_t n);

}  // namespace crc32_internal
