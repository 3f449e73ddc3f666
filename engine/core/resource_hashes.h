// The string hashes that resource ids are made of, and the hashes of the resource categories.
#pragma once

#include <cstdint>
#include <string_view>

// The three hashes of resource keys, in 32-bit arithmetic with wrap-around.
constexpr int32_t HashRS(std::string_view text) {
    uint32_t h = 0;
    uint32_t a = 63689;
    for (char c : text) {
        h = h * a + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
        a *= 378551;
    }
    return static_cast<int32_t>(h & 0x7FFFFFFFu);
}

constexpr int32_t HashJS(std::string_view text) {
    uint32_t h = 1315423911u;
    for (char c : text) {
        uint32_t b = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
        h ^= (h << 5) + (h >> 2) + b;
    }
    return static_cast<int32_t>(h & 0x7FFFFFFFu);
}

constexpr int32_t Hash31(std::string_view text) {
    uint32_t h = 0;
    for (char c : text) {
        h = h * 31 + static_cast<uint8_t>(c);
    }
    return static_cast<int32_t>(h);
}

// Hashes of the resource categories (and of the ".pps" extension) that records are compared
// with. ".unkown" is the category's own spelling.
struct CategoryKeys {
    static constexpr int32_t kImage = HashRS(".imge");
    static constexpr int32_t kScript = HashRS(".script");
    static constexpr int32_t kSound = HashRS(".sound");
    static constexpr int32_t kQuad = HashRS(".quad");
    static constexpr int32_t kUnknown = HashRS(".unkown");
    static constexpr int32_t kPps = HashRS(".pps");
};
