// SPDX-License-Identifier: MIT
// Shared part of the kernel tests. Each kernel of a module type (both
// channels in one register, several samples at a time, stretches between
// wraps) is held against the type's own plain loop beside it: one module
// renders at the processor's kernel level, a twin of it in the plain loops
// only (one channel, one sample, one noise draw at a time). The two must
// agree in every output bit, in the state they keep and in the shared
// denormal noise they leave, over every mode, type, rate and block size.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "modnet/kernel_level.h"
#include "modnet/modnet.h"

struct module_bench;

// The shared denormal noise drawn from its rule, for the plain loops.
struct plain_noise {
    uint32_t state;
    float draw();
};

// Keeps the processor's kernel level and gives it back when it goes, so that
// a test that lowers the level (to run the plain loops) leaves it as found
// even when an assertion ends the test early.
struct kernel_level_keeper {
    const kernel_level machine = g_kernel_level;
    ~kernel_level_keeper() { g_kernel_level = machine; }
};

// The kernel levels to hold against the plain loops: the process's own, and
// SSE2 alone below it when it has AVX2 (whose kernels then stand in for some
// SSE2 ones), so that every kernel the processor can run is tested.
std::vector<kernel_level> kernel_levels_to_test();

// Reads and sets the process-wide noise state.
uint32_t shared_noise_state();
void set_shared_noise_state(uint32_t state);

// The tests' random choices, reproducible from a seed: the next value (24
// bits) of a linear congruential sequence, and one in [low, high].
uint32_t next_random(uint32_t* seed);
int32_t random_in(uint32_t* seed, int32_t low, int32_t high);

// A deterministic test signal of `frames` values: noise of the given
// amplitude from seed, with stretches of silence (the first 700 frames among
// them, so that the noise a call starts with shows) and of a slow sine, so
// that the filters meet loud, quiet and silent input.
std::vector<float> kernel_signal(int frames, uint32_t seed, float amplitude = 1.0f);

// Block lengths (1 to max_block) summing to total, drawn from seed; the first
// few blocks are 1, max_block and a prime so that edges are always met.
std::vector<int> kernel_blocks(int total, uint32_t seed, int max_block);

// Whether a and b hold the same n floats bit for bit; names the first frame
// that differs.
testing::AssertionResult same_bits(const float* a, const float* b, int n);

// The buffers of an effect's render calls and of its plain model's: the
// inputs (without the second when second_input is false), the module's
// outputs and the model's, each one block long.
struct effect_buffers {
    std::vector<float> in[2], out[2], plain_out[2];
    float* inputs[MODNET_MAX_CHANNELS] = {};
    float* outputs[MODNET_MAX_CHANNELS] = {};
    float* plain_outputs[2] = {};
    explicit effect_buffers(bool second_input = true);
    // Copies n frames of both sources from `start` into the inputs.
    void load(const std::vector<float> source[2], int start, int n);
};

// Renders n frames with the module `fast` at the processor's kernel level
// and with `plain` in the plain loops only, each from the shared noise state
// found at the call (which then goes on from where the fast render left
// it); returns both answers and the noise states they left. Without output
// buffers given, each module renders into its own (and without inputs).
struct fast_and_plain {
    intptr_t fast, plain;
    uint32_t fast_noise, plain_noise;
};
fast_and_plain render_fast_and_plain(module_bench& fast, module_bench& plain, int n);
fast_and_plain render_fast_and_plain(module_bench& fast, module_bench& plain, float** inputs, float** fast_outputs,
                                     float** plain_outputs, int n);
