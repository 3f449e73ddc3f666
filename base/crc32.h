// The standard CRC-32 of the packets (reflected polynomial 0xEDB88320: the CRC of zlib and
// PKZIP). The CRC of "123456789" is 0xCBF43926.
//
// Two implementations give the same CRC: slicing-by-8 tables, which every CPU runs, and
// carry-less multiplication folding (PCLMULQDQ) on x86-64 CPUs that have it (checked at run
// time). An object picks its implementation when it is made; the default takes the folding
// when the CPU has it.
#pragma once

#include <cstdint>

enum class Crc32Impl {
    kDefault,   // the folding when the CPU has it, else the tables
    kTable,     // slicing-by-8
    kHardware,  // the folding; falls back to the tables on a CPU without it
};

// True when this CPU has PCLMULQDQ and the build can use it.
bool Crc32HardwareAvailable();

class CCrc32 {
public:
    explicit CCrc32(Crc32Impl impl = Crc32Impl::kDefault);

    // The CRC of `length` bytes; 0 for no data or a length <= 0.
    uint32_t Compute(const void* data, int length) const;
    // Runs the raw register over `length` bytes: *crc is the register in and out, with no
    // initial value or final complement applied. Compute(d, n) == ~r after r = 0xFFFFFFFF and
    // Update(d, n, &r), also when the data are fed in pieces. Nothing for length <= 0.
    void Update(const void* data, int length, uint32_t* crc) const;

    bool UsesHardware() const { return hardware_; }

private:
    bool hardware_;
};
