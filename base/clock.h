// SPDX-License-Identifier: MIT
// Clocks: wall-clock milliseconds and process CPU time in 20 us ticks, both
// signed 32-bit values that wrap and are compared by difference.
#pragma once
#include <cstdint>

int32_t time_ms();
int32_t cpu_time_ticks();
int ticks_per_second();      // 1000
int cpu_ticks_per_second();  // 50000

// later - earlier for clock values that wrap: the difference is taken modulo
// 2^32, so it stays right across a wrap and never overflows.
inline int32_t clock_diff(int32_t later, int32_t earlier) {
    return static_cast<int32_t>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
}
