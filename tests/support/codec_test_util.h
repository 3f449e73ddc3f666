// Small helpers shared by the codec and transform tests.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace codec_test {

using Bytes = std::vector<uint8_t>;

inline Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

inline Bytes RandomBytes(std::mt19937& rng, size_t n) {
    Bytes out(n);
    for (auto& b : out) {
        b = static_cast<uint8_t>(rng());
    }
    return out;
}

// A record-like, compressible pattern: small little-endian words with some variation.
inline Bytes PatternBytes(size_t n, uint32_t seed = 1) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = (i % 4 == 0) ? static_cast<uint8_t>((i / 4 * seed) % 37) : 0;
    }
    return out;
}

// The tests' own 16-byte key (not any key of the product).
inline const uint8_t* TestKey() {
    static const uint8_t key[32] = {0x5a, 0x31, 0xc4, 0x07, 0x9e, 0x22, 0x68, 0xf1,
                                    0x3d, 0xb0, 0x47, 0x8c, 0x15, 0xe9, 0x76, 0xab,
                                    0x02, 0x13, 0x24, 0x35, 0x46, 0x57, 0x68, 0x79,
                                    0x8a, 0x9b, 0xac, 0xbd, 0xce, 0xdf, 0xe0, 0xf1};
    return key;
}

}  // namespace codec_test
