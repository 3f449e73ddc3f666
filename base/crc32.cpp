#include "base/crc32.h"

#include <cstddef>
#include <cstring>

#include "base/crc32_clmul.h"

namespace {

// Slicing by eight: table[0] is the classic byte table, built bit by bit from the reflected
// polynomial; table[k][b] is the CRC of byte b followed by k zero bytes, so eight input bytes
// fold in with eight independent look-ups. The tables are made at compile time, once.
struct CrcTables {
    uint32_t t[8][256];
};

constexpr CrcTables MakeCrcTables() {
    CrcTables tables{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t c = b;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        }
        tables.t[0][b] = c;
    }
    for (uint32_t b = 0; b < 256; ++b) {
        for (int k = 1; k < 8; ++k) {
            uint32_t prev = tables.t[k - 1][b];
            tables.t[k][b] = (prev >> 8) ^ tables.t[0][prev & 0xff];
        }
    }
    return tables;
}

constexpr CrcTables kCrc = MakeCrcTables();

static_assert(kCrc.t[0][1] == 0x77073096u && kCrc.t[0][255] == 0x2D02EF8Du);

inline uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void TableUpdate(const uint8_t* p, size_t n, uint32_t* crc) {
    uint32_t c = *crc;
    const auto& t = kCrc.t;
    while (n >= 8) {
        uint32_t lo = LoadLe32(p) ^ c;
        uint32_t hi = LoadLe32(p + 4);
        c = t[7][lo & 0xff] ^ t[6][(lo >> 8) & 0xff] ^ t[5][(lo >> 16) & 0xff] ^ t[4][lo >> 24] ^
            t[3][hi & 0xff] ^ t[2][(hi >> 8) & 0xff] ^ t[1][(hi >> 16) & 0xff] ^ t[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    while (n > 0) {
        c = (c >> 8) ^ t[0][(c ^ *p) & 0xff];
        ++p;
        --n;
    }
    *crc = c;
}

}  // namespace

bool Crc32HardwareAvailable() {
    return crc32_internal::CpuHasClmul();
}

CCrc32::CCrc32(Crc32Impl impl)
    : hardware_(impl != Crc32Impl::kTable && crc32_internal::CpuHasClmul()) {}

void CCrc32::Update(const void* data, int length, uint32_t* crc) const {
    if (data == nullptr || length <= 0 || crc == nullptr) {
        return;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t n = static_cast<size_t>(length);
    if (hardware_ && n >= crc32_internal::kClmulMinimum) {
        // The folding takes whole 16-byte blocks; the tables finish the rest.
        const size_t folded = n - n % 16;
        *crc = crc32_internal::ClmulUpdate(*crc, p, n);
        p += folded;
        n -= folded;
    }
    TableUpdate(p, n, crc);
}

uint32_t CCrc32::Compute(const void* data, int length) const {
    if (data == nullptr || length <= 0) {
        return 0;
    }
    uint32_t crc = 0xFFFFFFFFu;
    Update(data, length, &crc);
    return ~crc;
}
