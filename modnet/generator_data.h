// SPDX-License-Identifier: MIT
// The Generator's controllers and private data, shared with its tests (and
// the network core's starter network) so that they read the real layout:
// the nine controllers, 16 voices of 11 int32, then the noise
// table reference, the dirty wave, the next-voice index, the alternative saw
// mark and the frequency table.
#pragma once
#include <cstdint>

#include "modnet/modnet.h"

namespace generator {

constexpr int kVoices = 16;

enum {
    CTL_VOLUME, CTL_TYPE, CTL_PANNING, CTL_ATTACK, CTL_RELEASE, CTL_POLYPHONY, CTL_MODE, CTL_SUSTAIN, CTL_PMOD,
    CTLS_NUM
};

inline constexpr modnet_ctl_desc CTLS[] = {
    {"Volume", "", 0, 256, 128, MODNET_CTL_SCALED},
    {"Type", "tri/saw/rect/noise/dirty", 0, 4, 0, MODNET_CTL_DIRECT},
    {"Panning", "", 0, 256, 128, MODNET_CTL_SCALED},
    {"Attack", "", 0, 512, 0, MODNET_CTL_SCALED},
    {"Release", "", 0, 512, 0, MODNET_CTL_SCALED},
    {"Polyphony", "ch.", 1, kVoices, 8, MODNET_CTL_DIRECT},
    {"Mode", "HQ/HQmono", 0, 1, 0, MODNET_CTL_DIRECT},
    {"Sustain", "off/on", 0, 1, 1, MODNET_CTL_DIRECT},
    {"P.Modulation", "", 0, 256, 0, MODNET_CTL_SCALED},
};
static_assert(sizeof(CTLS) / sizeof(CTLS[0]) == CTLS_NUM);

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
    modnet_ctl_values<CTLS> ctl;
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
