// SPDX-License-Identifier: MIT
// Shared module arithmetic.
#include "modnet/dsp.h"

#include "modnet/tables.h"

// Converts pitches to phase increments, envelope times to steps and pan positions to gains, and
// picks voices. pitch_to_freq goes through freq_from_64th, and phase_increment_16_16 packs what
// phase_increment splits. Only the noise state persists here between calls.
uint32_t freq_from_64th(int32_t b) {
    if (b >= 0) {
        int shift = b / 768;
        return shift >= 32 ? 0 : freq_table[b % 768] >> shift;
    }
    // 30720 is 40 octaves of 768 steps, which keeps the table index nonnegative: b = -1 gives r =
    // 30719, entry 767 shifted left by 1.
    int32_t r = b + 30720;
    if (r < 0) r = 0;
    int shift = 40 - r / 768;
    uint64_t v = static_cast<uint64_t>(freq_table[r % 768]) << (shift > 40 ? 40 : shift);
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

uint32_t pitch_to_freq(int32_t pitch) { return freq_from_64th(pitch / 4); }

void phase_increment(uint32_t f, int32_t s, int32_t* delta, int32_t* delta_frac) {
    if (s <= 0) {
        *delta = *delta_frac = 0;
        return;
    }
    *delta = static_cast<int32_t>(f / static_cast<uint32_t>(s));
    *delta_frac = static_cast<int32_t>(((static_cast<uint64_t>(f % static_cast<uint32_t>(s)) * 16384) / s) * 4);
}

uint32_t phase_increment_16_16(uint32_t f, int32_t s) {
    int32_t delta, delta_frac;
    phase_increment(f, s, &delta, &delta_frac);
    // The fraction is at most 16383 * 4 = 65532, so it never reaches the integer half.
    return (static_cast<uint32_t>(delta) << 16) | static_cast<uint32_t>(delta_frac);
}

int32_t envelope_step(int32_t s, int32_t t) {
    // Counts in units of 1024 frames: s = 44100 and t = 256 give 43 and a step of 24385, about one
    // second to full level.
    const int64_t frames = static_cast<int64_t>(s) * t / 262144;
    return frames > 0 ? static_cast<int32_t>(1048576 / frames) : ENVELOPE_FULL;
}

int choose_voice(const int32_t* playing, int stride, int n, int32_t* next_voice) {
    if (n < 1) n = 1;
    int start = (*next_voice < 0 || *next_voice >= n) ? 0 : *next_voice;
    for (int k = 0; k < n; k++) {
        int v = (start + k) % n;
        if (!playing[v * stride]) {
            *next_voice = v;
            // The next search starts at this same voice and reuses it if it has stopped by then.
            return v;
        }
    }
    *next_voice = (start + 1) % n;
    return *next_voice;
}

void pan_gains(int32_t G, int32_t K, int32_t* gain0, int32_t* gain1) {
    *gain0 = G;
    *gain1 = G;
    if (K < 0) *gain1 = 0;
    else if (K <= 127) *gain1 = (G * K) >> 7;
    else if (K <= 256) *gain0 = (G * (256 - K)) >> 7;
    else *gain0 = 0;
}

denormal_noise_generator g_denormal_noise = {1};

uint32_t denormal_noise_jump(uint32_t state, uint64_t k) {
    // x -> a x + c composed with itself: a^2 x + (a c + c). The power's
    // factors for the set bits of k are applied to the state as they come.
    uint32_t a = DENORMAL_NOISE_MUL, c = DENORMAL_NOISE_ADD;
    for (; k; k >>= 1) {
        if (k & 1) state = a * state + c;
        // c is updated first because it needs a from before the squaring.
        c = a * c + c;
        a = a * a;
    }
    return state;
}

void denormal_noise_reset() { g_denormal_noise.state = 1; }
