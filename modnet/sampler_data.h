// The Sampler's private data, shared with its tests so that they read the
// real layout: the five controllers, the tick counter, 16 voices of 28 int32,
// the next-voice index, then the table references and the module's mutex.
#pragma once
#include <pthread.h>

#include <cstddef>
#include <cstdint>

namespace sampler {

constexpr int VOICES = 16;

struct sampler_voice {
    int32_t playing;
    int32_t id;
    int32_t velocity;
    int32_t pos;
    int32_t pos_frac;
    int32_t delta, delta_frac;
    int32_t pitch;
    int32_t key;
    int32_t vol_env_pos, pan_env_pos;
    int32_t fadeout;
    int32_t vib_pos;
    int32_t vib_sweep;
    int32_t spare[2];
    int32_t ramp_reset;
    int32_t ramp_count;
    int32_t ramp_step_l, ramp_step_r;
    int32_t vol_l, vol_r;
    int32_t target_l, target_r;
    int32_t backwards;
    int32_t pitch_offset;
    int32_t sample_num;
    int32_t pan;
};
static_assert(sizeof(sampler_voice) == 28 * 4);

// Private data. The table references and the mutex make the block larger
// than 1856 bytes on 64-bit hosts; the int32 part keeps its offsets.
struct sampler_data {
    int32_t volume;
    int32_t panning;
    int32_t sample_interpolation;
    int32_t volume_interpolation;
    int32_t polyphony;
    int32_t tick_counter;  // frames since the last tick, or the restart mark
    sampler_voice voices[VOICES];
    int32_t next_voice;
    const uint32_t* freq;
    const uint8_t* half_sine;
    float spare;
    pthread_mutex_t mutex;
};
static_assert(offsetof(sampler_data, voices) == 24);
static_assert(offsetof(sampler_data, next_voice) == 1816);
static_assert(sizeof(void*) != 4 || sizeof(sampler_data) == 1856);

}  // namespace sampler
