// Arithmetic shared by the module types: pitch to frequency value, phase
// increments, envelope steps, the voice addressing and search of the polyphonic sources, pan gains and the
// process-wide denormal noise.
#pragma once
#include <cstdint>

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

// One draw of the shared denormal noise: a float of magnitude 2^-67..2^-66
// with a random sign, added to signals feeding recursive filters and delay
// lines. Audio thread only.
float denormal_noise();
// Restarts the noise sequence at its initial state (the song engine's
// clean-all, and tests).
void denormal_noise_reset();
