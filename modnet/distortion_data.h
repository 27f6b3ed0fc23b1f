// SPDX-License-Identifier: MIT
// The Distortion's controllers and private data, shared with its tests so
// that they read the real layout (32 bytes).
#pragma once
#include <cstdint>

#include "modnet/modnet.h"

namespace distortion {

enum { CTL_VOLUME, CTL_TYPE, CTL_POWER, CTL_BITRATE, CTL_FREQ, CTLS_NUM };

// Volume 128 = unity; Type 0 limits, 1 saturates.
inline constexpr modnet_ctl_desc CTLS[] = {
    {"Volume", "", 0, 256, 128, MODNET_CTL_SCALED},
    {"Type", "lim/sat", 0, 1, 0, MODNET_CTL_DIRECT},
    {"Power", "", 0, 256, 0, MODNET_CTL_SCALED},
    {"Bitrate", "bits", 1, 16, 16, MODNET_CTL_DIRECT},
    {"Freq", "Hz", 0, 44100, 44100, MODNET_CTL_SCALED},
};
static_assert(sizeof(CTLS) / sizeof(CTLS[0]) == CTLS_NUM);

struct distortion_data {
    modnet_ctl_values<CTLS> ctl;
    int32_t hold_phase;  // 1/256 frame
    float held[2];
};
static_assert(sizeof(distortion_data) == 32);

}  // namespace distortion
