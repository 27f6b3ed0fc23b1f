// SPDX-License-Identifier: MIT
// Arithmetic shared by the module types: pitch to frequency value, phase
// increments, envelope steps, the voice addressing and search of the polyphonic sources, pan gains and the
// process-wide denormal noise.
#pragma once
#include <cstdint>
#include <cstring>

#include "modnet/lanes.h"
#include "modnet/modnet.h"

// Frequency value of a pitch in 1/64 semitone (0 = the top table entry,
// 535232; every 768 steps halve it, negative values double it per octave).
// Results beyond 32 bits saturate; pitches far below the table count as its
// highest octave.
uint32_t freq_from_64th(int32_t b);
// Frequency value of an event pitch in 1/256 semitone (pitch / 4 rounded
// toward zero, then freq_from_64th).
uint32_t pitch_to_freq(int32_t pitch);
// Phase increment for frequency value f at sampling rate s: integer part
// f / s and a 14-bit fraction placed in 16 bits. s <= 0 gives 0.
void phase_increment(uint32_t f, int32_t s, int32_t* delta, int32_t* delta_frac);
// The same increment as one 16.16 value (integer part in the high half;
// increments of 2^16 units and more wrap like a 32-bit phase).
uint32_t phase_increment_16_16(uint32_t f, int32_t s);

// Envelope level 1.0 of the sources.
constexpr int32_t ENVELOPE_FULL = 1 << 30;
// Envelope step per frame (level 1.0 = ENVELOPE_FULL) for a time
// controller t at sampling rate s: 1048576 / (s * t / 262144), or
// ENVELOPE_FULL (the whole range in one frame) when that frame count is 0 or less.
int32_t envelope_step(int32_t s, int32_t t);

// One frame's envelope step of a source voice (level 0 .. ENVELOPE_FULL):
// held, it rises by `attack` and stops at full level, where the hold ends
// unless sustained; released, it falls by `release`. Returns false when it
// falls below 0: the level is then 0 and the voice ends.
inline bool envelope_advance(int32_t* env, int32_t* held, int32_t attack, int32_t release, bool sustain) {
    if (*held) {
        if (*env >= ENVELOPE_FULL - attack) {
            *env = ENVELOPE_FULL;
            if (!sustain) *held = 0;
        } else {
            *env += attack;
        }
        return true;
    }
    *env -= release;
    if (*env >= 0) return true;
    *env = 0;
    return false;
}

// The voice an event addresses: voices[channel] when channel is a voice
// number and that voice still carries the event's note id, else null.
template <class Voice, int N> Voice* addressed_voice(Voice (&voices)[N], const modnet_event& e) {
    if (e.channel < 0 || e.channel >= N) return nullptr;
    return voices[e.channel].id == e.id ? &voices[e.channel] : nullptr;
}

// Voice choice: from *next_voice, look at up to n voices (wrapping at n) for
// one not playing and leave *next_voice on it; when all play, *next_voice
// advances by one past the search start and that voice is taken over.
// playing points at the first voice's `playing` field; stride is the voice
// size in int32 units.
int choose_voice(const int32_t* playing, int stride, int n, int32_t* next_voice);

// Pan rule of the sources: gain G split by pan position K (128 = centre):
// K < 0 silences channel 1, K > 256 channel 0, in between the far channel
// falls linearly.
void pan_gains(int32_t G, int32_t K, int32_t* gain0, int32_t* gain1);

// The shared denormal noise: one process-wide 32-bit state, used only on the
// audio thread. A draw advances it by the affine step state * 1234567 +
// 890123 (modulo 2^32) and yields the float whose bits are (state AND
// 0x807F0000) OR 0x1E000000: magnitude 2^-67..2^-66, random sign, added to
// signals feeding recursive filters and delay lines. The draw is inline so
// that a filter loop keeps its state in registers; kernels that run several
// channels side by side start each lane at its place in the one sequence
// with denormal_noise_jump and leave the state where the plain loops would.
struct denormal_noise_generator {
    uint32_t state;
};
extern denormal_noise_generator g_denormal_noise;

constexpr uint32_t DENORMAL_NOISE_MUL = 1234567u, DENORMAL_NOISE_ADD = 890123u;
// A draw's float: the state's sign bit and top seven mantissa bits (its
// best-mixed high bits) under the fixed exponent 60 - 127 = -67. That is a
// normal float, far above the denormal range that the noise keeps recursive
// filter states out of, and some 400 dB below full scale, so it is never
// heard.
constexpr uint32_t DENORMAL_NOISE_MASK = 0x807F0000u;
constexpr uint32_t DENORMAL_NOISE_EXPONENT = 0x1E000000u;

// A draw's step and its float's bits, of one state (uint32_t) or of a lane
// each (u32x8).
template <class U> LANE_RULE U denormal_noise_step(U state) { return state * DENORMAL_NOISE_MUL + DENORMAL_NOISE_ADD; }
template <class U> LANE_RULE U denormal_noise_bits(U state) {
    return (state & DENORMAL_NOISE_MASK) | DENORMAL_NOISE_EXPONENT;
}
inline float denormal_noise_value(uint32_t state) {
    const uint32_t bits = denormal_noise_bits(state);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
// One draw of the shared noise.
inline float denormal_noise() {
    g_denormal_noise.state = denormal_noise_step(g_denormal_noise.state);
    return denormal_noise_value(g_denormal_noise.state);
}
// The state after k draws from `state`: the affine step composed k times,
// by binary powers (k = 0 gives the state itself).
uint32_t denormal_noise_jump(uint32_t state, uint64_t k);
// Restarts the noise sequence at its initial state (the song engine, when a
// song starts from its beginning; tests).
void denormal_noise_reset();
