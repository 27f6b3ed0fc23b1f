// The Generator's private data, shared with its tests so that they read the
// real layout: the nine controllers, 16 voices of 11 int32, then the noise
// table reference, the dirty wave, the next-voice index, the alternative saw
// mark and the frequency table.
#pragma once
#include <cstdint>

namespace generator {

constexpr int kVoices = 16;

// Phase: `phase` counts phase units (only its low bits pick the wave
// position, so it wraps freely) and `phase_frac` is a 16-bit fraction of one
// unit. A triangle or saw period is 16 units, a rectangle or alternative saw
// 32, the dirty wave 128.
struct generator_voice {
    int32_t playing;
    int32_t id;
    int32_t velocity;
    int32_t phase;
    int32_t phase_frac;
    int32_t delta;
    int32_t delta_frac;
    int32_t env;
    int32_t key;
    int32_t wave;
    int32_t pan;
};

struct generator_data {
    int32_t volume;
    int32_t type;
    int32_t panning;
    int32_t attack;
    int32_t release;
    int32_t polyphony;
    int32_t mode;
    int32_t sustain;
    int32_t pmod;
    generator_voice voices[kVoices];
    int8_t* noise;
    int8_t dirty[32];
    int32_t next_voice;
    int32_t alt_saw;
    const uint32_t* freq;
};
static_assert(sizeof(generator_voice) == 44, "a voice is 11 int32 fields");
static_assert(sizeof(void*) != 4 || sizeof(generator_data) == 788, "private data layout");

}  // namespace generator
