// Where the table-rules chain gets its chance, its clock and its ini folder from. A table
// takes the defaults below unless its owner hands it others (a test, or a server that wants
// to replay a hand).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The chance of a table: dice, the random chair, the wall order and the hand id. The default
// answers with the free helpers of game_table.h, which share one generator seeded once.
class CTableRandom {
public:
    virtual ~CTableRandom() = default;
    // 0..n-1; 0 when n <= 0.
    virtual int32_t Below(int32_t n);
    // a..b; b when a == b (the generator is not touched then).
    virtual int32_t InRange(int32_t a, int32_t b);
    // Two dice 1..6. The seed tells the pairs of one throw apart.
    virtual void Dice(int32_t* d1, int32_t* d2, int32_t seed);
    // Appends 0..n-1 in random order.
    virtual void Permutation(std::vector<int32_t>* out, int32_t n, int32_t seed);
    // 30 hexadecimal characters and a NUL into text (31 bytes).
    virtual void HandId(char* text);
};

// The process-wide default source (stateless apart from the shared generator).
std::shared_ptr<CTableRandom> DefaultTableRandom();

// A 32-bit millisecond tick; elapsed times are taken modulo 2^32.
using TableTickSource = std::function<uint32_t()>;
TableTickSource DefaultTableTick();

// The folder of the program (with a trailing '/'), where "PeloSvr.ini" and "test.ini" live.
std::string DefaultTableFolder();
