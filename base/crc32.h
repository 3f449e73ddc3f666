// The standard CRC-32 of the packets (reflected polynomial 0xEDB88320: the CRC of zlib and
// PKZIP). The CRC of "123456789" is 0xCBF43926.
#pragma once

#include <cstdint>

class CCrc32 {
public:
    // The CRC of `length` bytes; 0 for no data or a length <= 0.
    uint32_t Compute(const void* data, int length) const;
    // Runs the raw register over `length` bytes: *crc is the register in and out, with no
    // initial value or final complement applied. Compute(d, n) == ~r after r = 0xFFFFFFFF and
    // Update(d, n, &r), also when the data are fed in pieces. Nothing for length <= 0.
    void Update(const void* data, int length, uint32_t* crc) const;
};
