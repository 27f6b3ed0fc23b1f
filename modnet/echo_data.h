// SPDX-License-Identifier: MIT
// The Echo's controllers and private data, shared with its tests so that
// they read the real layout.
#pragma once
#include <cstdint>

#include "modnet/modnet.h"

namespace echo {

enum { CTL_DRY, CTL_WET, CTL_FEEDBACK, CTL_DELAY, CTL_STEREO, CTLS_NUM };

// Levels: 256 = unity; Delay in 1/256 second.
inline constexpr modnet_ctl_desc CTLS[] = {
    {"Dry", "", 0, 256, 256, MODNET_CTL_SCALED},
    {"Wet", "", 0, 256, 128, MODNET_CTL_SCALED},
    {"Feedback", "", 0, 256, 128, MODNET_CTL_SCALED},
    {"Delay", "", 0, 256, 256, MODNET_CTL_SCALED},
    {"Stereo", "off/on", 0, 1, 1, MODNET_CTL_DIRECT},
};
static_assert(sizeof(CTLS) / sizeof(CTLS[0]) == CTLS_NUM);

struct echo_data {
    modnet_ctl_values<CTLS> ctl;
    int32_t buf_size;  // frames per buffer: one second
    float* buf[2];
    int32_t buf_ptr;  // read/write position shared by both channels
};

}  // namespace echo
