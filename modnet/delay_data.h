// SPDX-License-Identifier: MIT
// The Delay's controllers and private data, shared with its tests so that
// they read the real layout.
#pragma once
#include <cstdint>

#include "modnet/modnet.h"

namespace delay {

enum { CTL_DRY, CTL_WET, CTL_DELAY_L, CTL_DELAY_R, CTL_VOLUME_L, CTL_VOLUME_R, CTL_MONO, CTL_INVERSE, CTLS_NUM };

// Dry and Wet: 256 = unity, 512 = double; delays in 1/256 of the buffer.
inline constexpr modnet_ctl_desc CTLS[] = {
    {"Dry", "", 0, 512, 256, MODNET_CTL_SCALED},
    {"Wet", "", 0, 512, 256, MODNET_CTL_SCALED},
    {"Delay L", "", 0, 256, 128, MODNET_CTL_SCALED},
    {"Delay R", "", 0, 256, 160, MODNET_CTL_SCALED},
    {"Volume L", "", 0, 256, 256, MODNET_CTL_SCALED},
    {"Volume R", "", 0, 256, 256, MODNET_CTL_SCALED},
    {"Mono", "off/on", 0, 1, 0, MODNET_CTL_DIRECT},
    {"Inverse amplitude", "off/on", 0, 1, 0, MODNET_CTL_DIRECT},
};
static_assert(sizeof(CTLS) / sizeof(CTLS[0]) == CTLS_NUM);

struct delay_data {
    modnet_ctl_values<CTLS> ctl;
    int32_t buf_size;  // frames per buffer, sampling_freq / 64
    float* buf[2];
    int32_t buf_ptr;  // write position shared by both channels
};

}  // namespace delay
