#include "rules/hu_tables.h"

#include <array>
#include <atomic>

namespace mj::hu_tables {
namespace {

constexpr int32_t kSuitFaces = 9;
constexpr int32_t kHonourFaces = 7;

constexpr uint32_t Closed(uint32_t row) {
    for (int32_t k = 0; k + 3 <= kMaxJokers; ++k) {
        if ((row >> k) & 1)
            row |= 1u << (k + 3);
    }
    return row & kRowBits;
}

// Code bits 2 * (3q + r): the least k = r + 3v of the residue, v = 3 when there is none.
constexpr uint16_t Encode(uint32_t outcomes) {
    uint16_t code = 0;
    for (int32_t q = 0; q < 2; ++q) {
        const uint32_t row = (outcomes >> (9 * q)) & kRowBits;
        for (int32_t r = 0; r < 3; ++r) {
            uint32_t v = 3;
            for (int32_t k = r; k <= kMaxJokers; k += 3) {
                if ((row >> k) & 1) {
                    v = static_cast<uint32_t>(k - r) / 3;
                    break;
                }
            }
            code = static_cast<uint16_t>(code | v << (2 * (3 * q + r)));
        }
    }
    return code;
}

}  // namespace

std::atomic<uint16_t> suitTable[kSuitCodes];
std::atomic<uint16_t> honourTable[kHonourCodes];

constexpr std::array<uint32_t, 4096> kDecode = [] {
    std::array<uint32_t, 4096> t{};
    for (uint32_t code = 0; code < 4096; ++code) {
        uint32_t o = 0;
        for (int32_t q = 0; q < 2; ++q) {
            uint32_t row = 0;
            for (int32_t r = 0; r < 3; ++r) {
                const uint32_t v = (code >> (2 * (3 * q + r))) & 3;
                if (v != 3)
                    row |= 1u << (r + 3 * static_cast<int32_t>(v));
            }
            o |= Closed(row) << (9 * q);
        }
        t[code] = o;
    }
    return t;
}();

namespace {

// A unit's outcome added to a part's: jokers more, and the pair when the unit is one (a
// second pair is no outcome).
uint32_t Shift(uint32_t o, int32_t jokers, bool pair) {
    const uint32_t noPair = o & kRowBits, withPair = o >> 9;
    if (pair)
        return ((noPair << jokers) & kRowBits) << 9;
    return ((noPair << jokers) & kRowBits) | (((withPair << jokers) & kRowBits) << 9);
}

uint16_t FillIn(std::atomic<uint16_t>* table, int32_t faces, bool chows, int32_t code);

uint32_t Known(std::atomic<uint16_t>* table, int32_t faces, bool chows, int32_t code) {
    uint16_t v = table[code].load(std::memory_order_relaxed);
    if (!(v & kKnown))
        v = FillIn(table, faces, chows, code);
    return kDecode[v & 0xfff];
}

// The units the search may take for the lowest held face f of a group (count n): the same
// choices as the search, each as the held tiles it takes and its jokers.
uint16_t FillIn(std::atomic<uint16_t>* table, int32_t faces, bool chows, int32_t code) {
    uint32_t o = 0;
    if (code == 0) {
        o = kEmptyGroup;
    } else {
        int32_t digit[kSuitFaces + 3] = {};
        int32_t weight[kSuitFaces + 3] = {};
        for (int32_t f = faces, c = code, w = 1; f >= 1; --f, c /= 5, w *= 5) {
            digit[f] = c % 5;
            weight[f] = w;
        }
        int32_t f = 1;
        while (digit[f] == 0)
            ++f;
        const int32_t n = digit[f];
        const int32_t w = weight[f];
        auto add = [&](int32_t child, int32_t jokers, bool pair) {
            o |= Shift(Known(table, faces, chows, child), jokers, pair);
        };
        if (n == 4)
            add(code - 4 * w, 0, false);
        if (n >= 3)
            add(code - 3 * w, 0, false);
        if (n >= 2)
            add(code - 2 * w, 1, false);
        add(code - w, 2, false);
        if (n >= 2)
            add(code - 2 * w, 0, true);
        add(code - w, 1, true);
        if (chows) {
            if (f <= 7 && digit[f + 1] > 0 && digit[f + 2] > 0)
                add(code - w - weight[f + 1] - weight[f + 2], 0, false);
            if (f <= 8 && digit[f + 1] > 0)
                add(code - w - weight[f + 1], 1, false);
            if (f <= 7 && digit[f + 2] > 0)
                add(code - w - weight[f + 2], 1, false);
        }
    }
    const uint16_t v = static_cast<uint16_t>(Encode(o) | kKnown);
    table[code].store(v, std::memory_order_relaxed);
    return v;
}

}  // namespace

uint16_t Fill(int32_t g, int32_t code) {
    if (g < 3)
        return FillIn(suitTable, kSuitFaces, true, code);
    return FillIn(honourTable, kHonourFaces, false, code);
}

}  // namespace mj::hu_tables
