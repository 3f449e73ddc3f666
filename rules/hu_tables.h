// Outcome tables of the standard decomposition, per group of kinds: each number suit (faces
// 1..9) and the honours (31..37, no honour chows). For a group's count vector the table tells
// which (pair used, wild jokers used) outcomes some way of splitting the group into units
// reaches, under exactly the unit choices of the win test's search (rules/hu.cpp). The search
// asks the tables before each branch and takes only branches that can still succeed, so it
// finds the same first decomposition as a full depth-first search without backtracking.
//
// An outcome set is which (pair used q, jokers used k = 0..8) some split reaches. Sets are
// closed under k + 3 (a unit of three jokers takes any three more), so a row (one q) is known
// by its least k of each residue modulo 3: 2 bits each (k = r + 3v, v = 3 for none), 6 bits a
// row, and a set is a 12-bit code (row 0 low). Combining two parts and testing a joker count
// are look-ups in small tables of such codes. Count vectors are coded in base 5 with the
// group's highest face as the lowest digit.
//
// The tables of count vectors fill on first use of an entry (an entry is computed from the
// entries of its smaller vectors, and every thread computes the same value), so no start-up
// pass is needed.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace mj::hu_tables {

inline constexpr int32_t kMaxJokers = 8;
inline constexpr uint32_t kRowBits = 0x1ff;
inline constexpr int32_t kGroups = 4;  // characters, bamboo, dots, honours

// The 9-bit set of a row code, and a row code of a closed 9-bit set.
constexpr uint32_t RowSet(uint32_t row) {
    uint32_t set = 0;
    for (int32_t r = 0; r < 3; ++r) {
        const uint32_t v = (row >> (2 * r)) & 3;
        for (int32_t k = r + 3 * static_cast<int32_t>(v); v != 3 && k <= kMaxJokers; k += 3)
            set |= 1u << k;
    }
    return set;
}
constexpr uint32_t RowCode(uint32_t set) {
    uint32_t row = 0;
    for (int32_t r = 0; r < 3; ++r) {
        uint32_t v = 3;
        for (int32_t k = r; k <= kMaxJokers; k += 3) {
            if ((set >> k) & 1) {
                v = static_cast<uint32_t>(k - r) / 3;
                break;
            }
        }
        row |= v << (2 * r);
    }
    return row;
}
constexpr uint32_t Code(uint32_t row0Set, uint32_t row1Set) {
    return RowCode(row0Set) | RowCode(row1Set) << 6;
}

// No group held: no pair, no jokers. Units of jokers alone: pungs of three, one pair of two.
inline constexpr uint32_t kEmptyGroup = Code(0x49, 0);
inline constexpr uint32_t kJokersAlone = Code(0x49, 0x124);

// The group of a count index (0..3), or -1 for an index outside every group.
inline constexpr int32_t GroupOf(int32_t index) {
    if (index <= 0 || index >= 38 || index % 10 == 0)
        return -1;
    return index / 10;
}
// The weight of an index in its group's code.
inline constexpr int32_t WeightOf(int32_t index) {
    int32_t w = 1;
    for (int32_t i = index + 1; GroupOf(i) == GroupOf(index) && GroupOf(i) >= 0; ++i)
        w *= 5;
    return w;
}

inline constexpr uint16_t kKnown = 0x8000;
// Beside the outcome code, an entry tells the two outcomes without jokers: the group splits
// with no pair, and with the pair.
inline constexpr uint16_t kBare = 0x1000;
inline constexpr uint16_t kBarePair = 0x2000;
inline constexpr int32_t kSuitCodes = 1953125;  // 5^9
inline constexpr int32_t kHonourCodes = 78125;  // 5^7

// The entries: zero (not yet known) until first asked; 3.9 MB and 156 KB, of which only the
// parts that hands reach are ever touched.
extern std::atomic<uint16_t> suitTable[kSuitCodes];
extern std::atomic<uint16_t> honourTable[kHonourCodes];

// Works out an entry that is not known yet (and the entries it needs).
uint16_t Fill(int32_t g, int32_t code);

// Group g's entry of a count vector: kKnown, kBare, kBarePair and the outcome code.
inline uint32_t Entry(int32_t g, int32_t code) {
    uint16_t v = (g < 3 ? suitTable : honourTable)[code].load(std::memory_order_relaxed);
    if (!(v & kKnown)) [[unlikely]]
        v = Fill(g, code);
    return v;
}
// The outcome code of group g's count vector.
inline uint32_t Outcomes(int32_t g, int32_t code) {
    return Entry(g, code) & 0xfffu;
}

inline constexpr std::array<uint16_t, 64> kRowSet = [] {
    std::array<uint16_t, 64> t{};
    for (uint32_t a = 0; a < 64; ++a)
        t[a] = static_cast<uint16_t>(RowSet(a));
    return t;
}();
// Row codes of the closed sets, for building the tables below in few steps.
inline constexpr std::array<uint8_t, 512> kRowCodeOf = [] {
    std::array<uint8_t, 512> t{};
    for (uint32_t set = 0; set < 512; ++set)
        t[set] = static_cast<uint8_t>(RowCode(set));
    return t;
}();

// Two rows of disjoint parts together, and either of two rows.
inline constexpr std::array<uint8_t, 4096> kRowTogether = [] {
    std::array<uint8_t, 4096> t{};
    for (uint32_t a = 0; a < 64; ++a) {
        for (uint32_t b = 0; b < 64; ++b) {
            uint32_t set = 0;
            for (int32_t i = 0; i <= kMaxJokers; ++i) {
                if ((kRowSet[a] >> i) & 1)
                    set |= uint32_t{kRowSet[b]} << i;
            }
            t[a * 64 + b] = kRowCodeOf[set & kRowBits];
        }
    }
    return t;
}();
inline constexpr std::array<uint8_t, 4096> kRowEither = [] {
    std::array<uint8_t, 4096> t{};
    for (uint32_t a = 0; a < 64; ++a) {
        for (uint32_t b = 0; b < 64; ++b)
            t[a * 64 + b] = kRowCodeOf[kRowSet[a] | kRowSet[b]];
    }
    return t;
}();

// The outcomes of two disjoint parts together (at most one pair between them).
inline uint32_t Combine(uint32_t a, uint32_t b) {
    const uint32_t a0 = a & 63, a1 = a >> 6, b0 = b & 63, b1 = b >> 6;
    const uint32_t pairInB = kRowTogether[a0 * 64 + b1], pairInA = kRowTogether[a1 * 64 + b0];
    return kRowTogether[a0 * 64 + b0] | uint32_t{kRowEither[pairInB * 64 + pairInA]} << 6;
}
// Whether a whole hand with these outcomes uses exactly `jokers` jokers, with a pair only
// when one is still allowed.
inline bool Reaches(uint32_t outcomes, int32_t jokers, bool pairTaken) {
    uint32_t set = kRowSet[outcomes & 63];
    if (!pairTaken)
        set |= kRowSet[outcomes >> 6];
    return static_cast<uint32_t>(jokers) <= static_cast<uint32_t>(kMaxJokers) &&
           ((set >> jokers) & 1);
}

}  // namespace mj::hu_tables
