#include "engine/core/engine_clock.h"

#include "platform/sys/thread.h"

namespace {

uint32_t g_last_time = 0;
bool g_fixed = false;
uint32_t g_fixed_time = 0;
uint32_t g_rand_state = 1;

}  // namespace

uint32_t GetEngineTime() {
    g_last_time = g_fixed ? g_fixed_time : platform::GetTickCount();
    return g_last_time;
}

uint32_t GetLastEngineTime() {
    return g_last_time;
}

void SetEngineTimeForTesting(uint32_t now) {
    g_fixed = true;
    g_fixed_time = now;
}

void UseTickCountForEngineTime() {
    g_fixed = false;
}

int EngineRand() {
    g_rand_state = g_rand_state * 214013u + 2531011u;
    return static_cast<int>((g_rand_state >> 16) & kEngineRandMax);
}

void SeedEngineRand(uint32_t seed) {
    g_rand_state = seed;
}
