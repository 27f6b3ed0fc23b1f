// SPDX-License-Identifier: MIT
// seed = seed * 1103515245 + 12345 (mod 2^32); result = bits 16..30.
#include "base/random.h"

// The state lives for the whole process, so reseeding with the same value replays the sequence.
static uint32_t g_seed = RANDOM_START_SEED;

void set_seed(uint32_t seed) { g_seed = seed; }

int pseudo_random() {
    g_seed = g_seed * 1103515245u + 12345u;
    return static_cast<int>((g_seed >> 16) & 0x7FFF);
}
