// The engine's clock and its random source. Both are process-wide and used on the engine's
// thread only; tests replace the clock with a time they set and seed the generator.
#pragma once

#include <cstdint>

// Milliseconds as an unsigned 32-bit number (wraps after about 49 days): the system tick
// count, or the time a test set. Every reading is remembered for GetLastEngineTime.
uint32_t GetEngineTime();
// The value GetEngineTime gave last (0 before the first reading).
uint32_t GetLastEngineTime();

// The process-wide clock mode: 1, the tick count (the client's mode). Any other mode reads a
// monotonic high-resolution counter from its first reading on, and the host then drives the
// frame step from a 5 ms timer procedure.
int32_t GetClockMode();
void SetClockModeForTesting(int32_t mode);

// From now on GetEngineTime returns `now` until the next call or until the tick count is
// given back with UseTickCountForEngineTime.
void SetEngineTimeForTesting(uint32_t now);
void UseTickCountForEngineTime();

// The engine's rand(): a linear congruential generator with the C runtime's contract, values
// 0 .. kEngineRandMax. Never seeded by the engine itself (it starts as if seeded with 1).
constexpr int kEngineRandMax = 0x7FFF;
int EngineRand();
void SeedEngineRand(uint32_t seed);
