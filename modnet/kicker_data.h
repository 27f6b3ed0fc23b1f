// SPDX-License-Identifier: MIT
// The Kicker's controllers and private data, shared with its tests so that
// they read the real layout: the nine controllers, 4 voices of 9 int32, the
// next-voice index and the frequency table.
#pragma once
#include <cstddef>
#include <cstdint>

#include "modnet/modnet.h"

namespace kicker {

constexpr int VOICES = 4;

enum {
    CTL_VOLUME, CTL_TYPE, CTL_PANNING, CTL_ATTACK, CTL_RELEASE, CTL_VOL_ADD, CTL_ENV_ACCEL, CTL_POLYPHONY,
    CTL_ANTICLICK, CTLS_NUM
};

// Type 0 triangle, 1 rectangle; Vol. Add and Env. Accel. in 1/1024 of full.
inline constexpr modnet_ctl_desc CTLS[] = {
    {"Volume", "", 0, 256, 256, MODNET_CTL_SCALED},
    {"Type", "tri/rect", 0, 1, 0, MODNET_CTL_DIRECT},
    {"Panning", "", 0, 256, 128, MODNET_CTL_SCALED},
    {"Attack", "", 0, 512, 0, MODNET_CTL_SCALED},
    {"Release", "", 0, 512, 32, MODNET_CTL_SCALED},
    {"Vol. Add", "", 0, 1024, 0, MODNET_CTL_SCALED},
    {"Env. Accel.", "", 0, 1024, 256, MODNET_CTL_SCALED},
    {"Polyphony", "ch.", 1, VOICES, 1, MODNET_CTL_DIRECT},
    {"Anticlick", "off/on", 0, 1, 0, MODNET_CTL_DIRECT},
};
static_assert(sizeof(CTLS) / sizeof(CTLS[0]) == CTLS_NUM);

struct kicker_voice {
    int32_t playing;
    int32_t id;
    int32_t velocity;
    uint32_t phase;  // 16.16 phase units
    uint32_t inc;    // 16.16 per frame at full envelope
    int32_t env;     // 0 .. 2^30
    int32_t attack;
    int32_t key;  // set until the envelope first reaches the acceleration level
    int32_t wave;
};
static_assert(sizeof(kicker_voice) == 9 * 4);

// Private data; the table reference makes it 192 bytes instead of 188 on
// 64-bit hosts.
struct kicker_data {
    modnet_ctl_values<CTLS> ctl;
    kicker_voice voices[VOICES];
    int32_t next_voice;
    const uint32_t* freq;
};
static_assert(offsetof(kicker_data, voices) == 36 && offsetof(kicker_data, next_voice) == 180);
static_assert(sizeof(void*) != 4 || sizeof(kicker_data) == 188);

}  // namespace kicker
