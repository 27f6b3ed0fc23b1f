// SPDX-License-Identifier: MIT
// The one process-wide pseudo-random generator (linear congruential).
#pragma once
#include <cstdint>

// The generator's state when a process starts.
constexpr uint32_t RANDOM_START_SEED = 1;

void set_seed(uint32_t seed);
int pseudo_random();  // 0..32767
