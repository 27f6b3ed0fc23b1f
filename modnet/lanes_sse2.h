// SPDX-License-Identifier: MIT
// Channel pairs in one SSE register (SSE2 is part of every x86-64 processor):
// channel 0 in lanes 0 and 1, channel 1 in lanes 2 and 3. f4 has float's
// arithmetic lane by lane, so one per-sample template serves a one-channel
// loop (float) and a kernel that runs both channels together (f4): each lane
// does the scalar loop's operations in the same order and gives the same
// bits. Nothing here fuses or reorders an operation.
//
// The pair's denormal noise lives in the same layout as 32-bit states in
// lanes 0 and 2, where _mm_mul_epu32 leaves the low halves of its products;
// lanes 1 and 3 hold what the step leaves there and are never read.
#pragma once
#include <cstdint>

#include "modnet/dsp.h"
#include "modnet/kernel_level.h"
#include "modnet/lanes.h"

#if VELVANE_X86_KERNELS
#include <emmintrin.h>

struct f4 {
    __m128 v;
};
inline f4 operator+(f4 a, f4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline f4 operator-(f4 a, f4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline f4 operator*(f4 a, f4 b) { return {_mm_mul_ps(a.v, b.v)}; }

template <> inline f4 splat<f4>(float x) { return {_mm_set1_ps(x)}; }

// A channel pair: c0 in lanes 0 and 1, c1 in lanes 2 and 3.
inline f4 pair_of(float c0, float c1) { return {_mm_setr_ps(c0, c0, c1, c1)}; }
inline float pair_first(f4 p) { return _mm_cvtss_f32(p.v); }
inline float pair_second(f4 p) { return _mm_cvtss_f32(_mm_movehl_ps(p.v, p.v)); }

// Frame k (0..3) of two four-frame loads as a pair.
template <int k> inline f4 pair_at(__m128 c0, __m128 c1) { return {_mm_shuffle_ps(c0, c1, _MM_SHUFFLE(k, k, k, k))}; }

// Four pairs back into four frames of each channel.
inline void pairs_split(f4 p0, f4 p1, f4 p2, f4 p3, __m128* c0, __m128* c1) {
    const __m128 t01 = _mm_shuffle_ps(p0.v, p1.v, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 t23 = _mm_shuffle_ps(p2.v, p3.v, _MM_SHUFFLE(2, 0, 2, 0));
    *c0 = _mm_shuffle_ps(t01, t23, _MM_SHUFFLE(2, 0, 2, 0));
    *c1 = _mm_shuffle_ps(t01, t23, _MM_SHUFFLE(3, 1, 3, 1));
}

// Noise states of a pair (lanes 0 and 2).
inline __m128i noise_pair(uint32_t c0, uint32_t c1) {
    return _mm_setr_epi32(static_cast<int32_t>(c0), 0, static_cast<int32_t>(c1), 0);
}
inline __m128i noise_pair_step(__m128i state) {
    const __m128i product = _mm_mul_epu32(state, _mm_set1_epi32(static_cast<int32_t>(DENORMAL_NOISE_MUL)));
    return _mm_add_epi32(product, _mm_set1_epi32(static_cast<int32_t>(DENORMAL_NOISE_ADD)));
}
// The draws' float bits of four states, as denormal_noise_bits.
inline __m128i noise_bits(__m128i state) {
    return _mm_or_si128(_mm_and_si128(state, _mm_set1_epi32(static_cast<int32_t>(DENORMAL_NOISE_MASK))),
                        _mm_set1_epi32(static_cast<int32_t>(DENORMAL_NOISE_EXPONENT)));
}
// The draws' values, in the pair layout (each state's value in both its lanes).
inline f4 noise_pair_value(__m128i state) {
    return {_mm_castsi128_ps(_mm_shuffle_epi32(noise_bits(state), _MM_SHUFFLE(2, 2, 0, 0)))};
}
inline uint32_t noise_pair_second(__m128i state) {
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(state, _MM_SHUFFLE(2, 2, 2, 2))));
}

// Four noise states, one per lane of an f4, each advanced by its own affine
// step x -> a x + c (the draw's step, or the step composed four times for
// four consecutive draws): lanes 0 and 2 in `even`, 1 and 3 in `odd`, where
// the 32-bit products of _mm_mul_epu32 land.
struct noise_lanes {
    __m128i even, odd;
    __m128i a, c;
    noise_lanes() = default;
    noise_lanes(const uint32_t state[4], uint32_t mul, uint32_t add)
        : even(noise_pair(state[0], state[2])), odd(noise_pair(state[1], state[3])),
          a(_mm_set1_epi32(static_cast<int32_t>(mul))), c(_mm_set1_epi32(static_cast<int32_t>(add))) {}
    // The draws' values of the four states.
    f4 values() const {
        return {_mm_castsi128_ps(_mm_unpacklo_epi32(_mm_shuffle_epi32(noise_bits(even), _MM_SHUFFLE(2, 0, 2, 0)),
                                                    _mm_shuffle_epi32(noise_bits(odd), _MM_SHUFFLE(2, 0, 2, 0))))};
    }
    void step() {
        even = _mm_add_epi32(_mm_mul_epu32(even, a), c);
        odd = _mm_add_epi32(_mm_mul_epu32(odd, a), c);
    }
    uint32_t last() const { return noise_pair_second(odd); }  // lane 3's state
};

// The affine step of k draws composed: x -> mul x + add.
inline void denormal_noise_steps(uint64_t k, uint32_t* mul, uint32_t* add) {
    *add = denormal_noise_jump(0, k);
    *mul = denormal_noise_jump(1, k) - *add;
}
#endif  // VELVANE_X86_KERNELS
