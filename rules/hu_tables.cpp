#include "rules/hu_tables.h"

#include <array>
#include <atomic>

namespace mj::hu_tables {
namespace {

constexpr int32_t kSuitFaces = 9;
constexpr int32_t kHonourFaces = 7;

}  // namespace

std::atomic<uint16_t> suitTable[kSuitCodes];
std::atomic<uint16_t> honourTable[kHonourCodes];

namespace {

// A unit's outcomes added to a part's: jokers more, and the pair when the unit is one (a
// second pair is no outcome).
constexpr std::array<uint16_t, 4096 * 3 * 2> kShifted = [] {
    std::array<uint16_t, 4096 * 3 * 2> t{};
    for (uint32_t code = 0; code < 4096; ++code) {
        for (int32_t jokers = 0; jokers < 3; ++jokers) {
            const uint32_t noPair = (uint32_t{kRowSet[code & 63]} << jokers) & kRowBits;
            const uint32_t withPair = (uint32_t{kRowSet[code >> 6]} << jokers) & kRowBits;
            t[(code * 3 + jokers) * 2] =
                static_cast<uint16_t>(kRowCodeOf[noPair] | kRowCodeOf[withPair] << 6);
            t[(code * 3 + jokers) * 2 + 1] =
                static_cast<uint16_t>(kRowCodeOf[0] | kRowCodeOf[noPair] << 6);
        }
    }
    return t;
}();

uint16_t FillIn(std::atomic<uint16_t>* table, int32_t faces, bool chows, int32_t code);

uint32_t Known(std::atomic<uint16_t>* table, int32_t faces, bool chows, int32_t code) {
    uint16_t v = table[code].load(std::memory_order_relaxed);
    if (!(v & kKnown))
        v = FillIn(table, faces, chows, code);
    return v & 0xfffu;
}

// The units the search may take for the lowest held face f of a group (count n): the same
// choices as the search, each as the held tiles it takes and its jokers.
uint16_t FillIn(std::atomic<uint16_t>* table, int32_t faces, bool chows, int32_t code) {
    uint32_t o = Code(0, 0);  // nothing reached yet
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
            const uint32_t shifted = kShifted[(Known(table, faces, chows, child) * 3 + jokers) * 2 + pair];
            o = (kRowEither[(o & 63) * 64 + (shifted & 63)]) |
                uint32_t{kRowEither[(o >> 6) * 64 + (shifted >> 6)]} << 6;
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
    // Row 0's and row 1's least count of jokers of residue 0 is 0.
    const uint32_t bare = ((o & 3) == 0 ? kBare : 0) | ((o & 0xc0) == 0 ? kBarePair : 0);
    const uint16_t v = static_cast<uint16_t>(o | bare | kKnown);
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
