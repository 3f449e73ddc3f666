// Outcome tables of the standard decomposition, per group of kinds: each number suit (faces
// 1..9) and the honours (31..37, no honour chows). For a group's count vector the table tells
// which (pair used, wild jokers used) outcomes some way of splitting the group into units
// reaches, under exactly the unit choices of the win test's search (rules/hu.cpp). The search
// asks the tables before each branch and takes only branches that can still succeed, so it
// finds the same first decomposition as a full depth-first search without backtracking.
//
// An outcome set is 18 bits, bit q * 9 + k: the pair used (q) and k = 0..8 jokers in the
// group's units. Sets are closed under k + 3 (a unit of three jokers takes any three more), so
// a set is known by its least k of each residue modulo 3 per row; the tables store that as a
// 12-bit code. Count vectors are coded in base 5 with the group's highest face as the lowest
// digit, so the part of a group above the search's position has a small code.
//
// The tables fill on first use of an entry (an entry is computed from the entries of its
// smaller vectors, and every thread computes the same value), so no start-up pass is needed.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace mj::hu_tables {

inline constexpr int32_t kMaxJokers = 8;
inline constexpr uint32_t kRowBits = 0x1ff;
// No group held: no pair, no jokers (closed: 0, 3, 6).
inline constexpr uint32_t kEmptyGroup = 0x49;
// Units of jokers alone: pungs of three, and one pair of two.
inline constexpr uint32_t kJokersAlone = 0x49 | (0x124u << 9);

inline constexpr int32_t kGroups = 4;  // characters, bamboo, dots, honours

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
inline constexpr int32_t kSuitCodes = 1953125;  // 5^9
inline constexpr int32_t kHonourCodes = 78125;  // 5^7

// The entries: zero (not yet known) until first asked; 3.9 MB and 156 KB, of which only the
// parts that hands reach are ever touched.
extern std::atomic<uint16_t> suitTable[kSuitCodes];
extern std::atomic<uint16_t> honourTable[kHonourCodes];
// Code to outcome set.
extern const std::array<uint32_t, 4096> kDecode;

// Works out an entry that is not known yet (and the entries it needs).
uint16_t Fill(int32_t g, int32_t code);

// The outcome set of group g's count vector (base-5 code as above).
inline uint32_t Outcomes(int32_t g, int32_t code) {
    uint16_t v = (g < 3 ? suitTable : honourTable)[code].load(std::memory_order_relaxed);
    if (!(v & kKnown)) [[unlikely]]
        v = Fill(g, code);
    return kDecode[v & 0xfff];
}

// Bit i of a row set to bit 8 - i.
inline constexpr std::array<uint16_t, 512> kReversed = [] {
    std::array<uint16_t, 512> t{};
    for (uint32_t row = 0; row < 512; ++row) {
        for (int32_t i = 0; i < 9; ++i) {
            if ((row >> i) & 1)
                t[row] = static_cast<uint16_t>(t[row] | 1u << (8 - i));
        }
    }
    return t;
}();

// One part's outcomes turned around, so that whether another part with outcomes o completes
// it with exactly `jokers` jokers in all is a test of a few bits (Completes).
struct Complement {
    uint32_t noPair;  // reversed row 0
    uint32_t any;     // reversed rows 0 and 1
};
inline Complement ComplementOf(uint32_t outcomes) {
    return {kReversed[outcomes & kRowBits], kReversed[(outcomes | (outcomes >> 9)) & kRowBits]};
}
// Whether the part with outcomes o and the other part (its complement c) together use
// exactly `jokers` jokers (0..8) and at most one pair, none when pairTaken.
inline bool Completes(uint32_t o, const Complement& c, int32_t jokers, bool pairTaken) {
    const int32_t shift = kMaxJokers - jokers;
    const uint32_t o0 = o & kRowBits;
    if (pairTaken)
        return (o0 & (c.noPair >> shift)) != 0;
    return ((o0 & (c.any >> shift)) | ((o >> 9) & (c.noPair >> shift))) != 0;
}

// The outcomes of two disjoint parts together (sets closed under k + 3).
inline uint32_t CombineRow(uint32_t a, uint32_t b) {
    uint32_t r = 0;
    for (uint32_t least = a & ~(a << 3) & kRowBits; least; least &= least - 1)
        r |= b << __builtin_ctz(least);
    return r & kRowBits;
}
inline uint32_t Combine(uint32_t a, uint32_t b) {
    const uint32_t a0 = a & kRowBits, a1 = a >> 9, b0 = b & kRowBits, b1 = b >> 9;
    return CombineRow(a0, b0) | ((CombineRow(a0, b1) | CombineRow(a1, b0)) << 9);
}
// Whether a whole hand with these outcomes uses exactly `jokers` jokers, with a pair only
// when one is still allowed.
inline bool Reaches(uint32_t outcomes, int32_t jokers, bool pairTaken) {
    const uint32_t rows = pairTaken ? (outcomes & kRowBits) : (outcomes | (outcomes >> 9));
    return static_cast<uint32_t>(jokers) <= static_cast<uint32_t>(kMaxJokers) &&
           ((rows >> jokers) & 1);
}

}  // namespace mj::hu_tables
