// SPDX-License-Identifier: MIT
// The Sampler's controllers and private data, shared with its tests so that
// they read the real layout: the five controllers, the tick counter, 16 voices of 28 int32,
// the next-voice index, then the table references and the module's mutex.
#pragma once
#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "modnet/modnet.h"

namespace sampler {

constexpr int VOICES = 16;

enum { CTL_VOLUME, CTL_PANNING, CTL_SAMPLE_INTERPOLATION, CTL_VOLUME_INTERPOLATION, CTL_POLYPHONY, CTLS_NUM };

inline constexpr modnet_ctl_desc CTLS[] = {
    {"Volume", "", 0, 512, 256, MODNET_CTL_SCALED},
    {"Panning", "", 0, 256, 128, MODNET_CTL_SCALED},
    {"Sample interpolation", "off/linear", 0, 1, 1, MODNET_CTL_DIRECT},
    {"Volume interpolation", "off/linear", 0, 1, 1, MODNET_CTL_DIRECT},
    {"Polyphony", "ch.", 1, VOICES, 8, MODNET_CTL_DIRECT},
};
static_assert(sizeof(CTLS) / sizeof(CTLS[0]) == CTLS_NUM);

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
    modnet_ctl_values<CTLS> ctl;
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
