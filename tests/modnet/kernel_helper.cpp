// SPDX-License-Identifier: MIT
// Shared part of the kernel tests (see kernel_helper.h).
#include "modnet/kernel_helper.h"

#include <cmath>
#include <cstring>

#include "modnet/dsp.h"
#include "modnet/module_helper.h"

// Steps the state modulo 2^32, then builds a float from it: the mask keeps the sign and the top
// seven mantissa bits, and the fixed exponent field of 60 puts every magnitude from 2^-67 to just
// under 2^-66.
float plain_noise::draw() {
    state = state * 1234567u + 890123u;
    const uint32_t bits = (state & 0x807F0000u) | 0x1E000000u;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

std::vector<kernel_level> kernel_levels_to_test() {
    std::vector<kernel_level> levels = {g_kernel_level};
    if (g_kernel_level.avx2) levels.push_back({true, false});
    return levels;
}

uint32_t shared_noise_state() { return g_denormal_noise.state; }
void set_shared_noise_state(uint32_t state) { g_denormal_noise.state = state; }

uint32_t next_random(uint32_t* seed) {
    *seed = *seed * 1664525u + 1013904223u;
    // The low bits of such a sequence repeat soonest (bit 0 merely alternates), and callers take
    // remainders, so the low eight are dropped.
    return *seed >> 8;
}

int32_t random_in(uint32_t* seed, int32_t low, int32_t high) {
    return low + static_cast<int32_t>(next_random(seed) % static_cast<uint32_t>(high - low + 1));
}

std::vector<float> kernel_signal(int frames, uint32_t seed, float amplitude) {
    std::vector<float> x(frames);
    for (int i = 0; i < frames; i++) {
        // The pattern repeats every 2800 frames: 0 to 699 silent, 700 to 1399 sine, 1400 to 2799
        // noise. Only noise frames advance the seed, which is a local copy.
        const int part = (i / 700) % 4;  // silence, sine, noise, noise
        if (part == 0) continue;
        if (part == 1) {
            x[i] = amplitude * static_cast<float>(std::sin(i * 0.01));
            continue;
        }
        // A draw of 0 gives -amplitude and 65535 gives 32767/32768 of it, so +amplitude itself is
        // not reached.
        x[i] = amplitude * (static_cast<float>(next_random(&seed) % 65536) / 32768.0f - 1.0f);
    }
    return x;
}

std::vector<int> kernel_blocks(int total, uint32_t seed, int max_block) {
    std::vector<int> blocks;
    const int edges[] = {1, max_block, 13};
    for (int done = 0, k = 0; done < total; k++) {
        int n = k < 3 ? edges[k] : 1 + static_cast<int>(next_random(&seed) % static_cast<uint32_t>(max_block));
        // Trims the last block so that the lengths sum to exactly total; callers advance through
        // their source by these lengths.
        if (n > total - done) n = total - done;
        blocks.push_back(n);
        done += n;
    }
    return blocks;
}

testing::AssertionResult same_bits(const float* a, const float* b, int n) {
    for (int i = 0; i < n; i++) {
        // Comparing bytes tells -0.0 from 0.0 and accepts identical NaNs, where == would do the
        // opposite.
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return testing::AssertionFailure() << "frame " << i << ": " << a[i] << " vs " << b[i];
    }
    return testing::AssertionSuccess();
}

effect_buffers::effect_buffers(bool second_input) {
    for (int c = 0; c < 2; c++) {
        in[c].assign(MODNET_MAX_FRAMES, 0.0f);
        out[c].assign(MODNET_MAX_FRAMES, 0.0f);
        plain_out[c].assign(MODNET_MAX_FRAMES, 0.0f);
        // These pointers stay valid because load() overwrites the vectors in place without
        // resizing them.
        inputs[c] = c == 0 || second_input ? in[c].data() : nullptr;
        outputs[c] = out[c].data();
        plain_outputs[c] = plain_out[c].data();
    }
}

void effect_buffers::load(const std::vector<float> source[2], int start, int n) {
    for (int c = 0; c < 2; c++) std::copy(source[c].begin() + start, source[c].begin() + start + n, in[c].begin());
}

fast_and_plain render_fast_and_plain(module_bench& fast, module_bench& plain, float** inputs, float** fast_outputs,
                                     float** plain_outputs, int n) {
    const kernel_level_keeper level;
    const uint32_t start = g_denormal_noise.state;
    fast_and_plain answers;
    answers.fast = fast.handler(fast.mod().data, fast.module, inputs,
                                fast_outputs ? fast_outputs : fast.mod().out, n, MODNET_CMD_RENDER_REPLACE, fast.net);
    answers.fast_noise = g_denormal_noise.state;
    // Rewinds the noise so that the plain render draws from the same place as the fast one.
    g_denormal_noise.state = start;
    // Lowered only after the fast render; the keeper above restores the level on return.
    g_kernel_level = kernel_level{};
    answers.plain = plain.handler(plain.mod().data, plain.module, inputs,
                                  plain_outputs ? plain_outputs : plain.mod().out, n, MODNET_CMD_RENDER_REPLACE,
                                  plain.net);
    answers.plain_noise = g_denormal_noise.state;
    g_denormal_noise.state = answers.fast_noise;
    return answers;
}

fast_and_plain render_fast_and_plain(module_bench& fast, module_bench& plain, int n) {
    return render_fast_and_plain(fast, plain, nullptr, nullptr, nullptr, n);
}
