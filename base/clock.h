// Clocks: wall-clock milliseconds and process CPU time in 20 us ticks, both
// signed 32-bit values that wrap and are compared by difference.
#pragma once
#include <cstdint>

int32_t time_ms();
int32_t cpu_time_ticks();
int ticks_per_second();      // 1000
int cpu_ticks_per_second();  // 50000
