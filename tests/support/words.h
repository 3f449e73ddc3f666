// Message bodies written as 32-bit words, little-endian as the wire carries them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace test_support {

inline std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    out.reserve(words.size() * 4);
    for (uint32_t w : words) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<uint8_t>(w >> (8 * i)));
        }
    }
    return out;
}

}  // namespace test_support
