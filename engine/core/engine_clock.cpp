/*
 * Gives the engine one 32-bit millisecond clock and one random sequence, both kept in plain
 * file-level state without locks. GetEngineTime picks its source, a fixed time first and then the
 * clock mode, and stores the result so that GetLastEngineTime can repeat it without a new reading.
 */
#include "engine/core/engine_clock.h"

#include <chrono>

#include "platform/sys/thread.h"

namespace {

uint32_t g_last_time = 0;
bool g_fixed = false;
uint32_t g_fixed_time = 0;
uint32_t g_rand_state = 1;
int32_t g_clock_mode = 1;

// The counter mode: milliseconds since its first reading, in 64 bits. A counter that went
// backwards falls back to the tick count since that first reading.
uint32_t CounterTime() {
    using Clock = std::chrono::steady_clock;
    // The starting points are taken inside the first call, so the first counter reading is about
    // 0.
    static const Clock::time_point start = Clock::now();
    static const uint32_t start_ticks = platform::GetTickCount();
    static uint32_t previous = 0;
    int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    uint32_t value = static_cast<uint32_t>(ms);
    if (value < previous) {
        value = platform::GetTickCount() - start_ticks;
    }
    previous = value;
    return value;
}

}  // namespace

uint32_t GetEngineTime() {
    if (g_fixed) {
        g_last_time = g_fixed_time;
    } else {
        g_last_time = g_clock_mode == 1 ? platform::GetTickCount() : CounterTime();
    }
    return g_last_time;
}

uint32_t GetLastEngineTime() {
    return g_last_time;
}

int32_t GetClockMode() {
    return g_clock_mode;
}

void SetClockModeForTesting(int32_t mode) {
    g_clock_mode = mode;
}

void SetEngineTimeForTesting(uint32_t now) {
    g_fixed = true;
    g_fixed_time = now;
}

void UseTickCountForEngineTime() {
    g_fixed = false;
}

int EngineRand() {
    // Unsigned arithmetic wraps modulo 2^32. From state 1 the new state is 2745024, and its bits
    // 16 to 30 give 41.
    g_rand_state = g_rand_state * 214013u + 2531011u;
    return static_cast<int>((g_rand_state >> 16) & kEngineRandMax);
}

void SeedEngineRand(uint32_t seed) {
    g_rand_state = seed;
}
