// The one process-wide pseudo-random generator (linear congruential).
#pragma once
#include <cstdint>

void set_seed(uint32_t seed);
int pseudo_random();  // 0..32767
