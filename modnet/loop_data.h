// SPDX-License-Identifier: MIT
// The Loop's controllers and private data, shared with its tests so that
// they read the real layout.
#pragma once
#include <cstdint>

#include "modnet/modnet.h"

namespace loop {

enum { CTL_VOLUME, CTL_DELAY, CTL_STEREO, CTL_REPEATS, CTLS_NUM };

// Volume 256 = unity; Delay: the segment's length in 1/128 line.
inline constexpr modnet_ctl_desc CTLS[] = {
    {"Volume", "", 0, 256, 256, MODNET_CTL_SCALED},
    {"Delay", "", 0, 256, 256, MODNET_CTL_SCALED},
    {"Stereo", "off/on", 0, 1, 1, MODNET_CTL_DIRECT},
    {"Repeats", "", 0, 64, 0, MODNET_CTL_DIRECT},
};
static_assert(sizeof(CTLS) / sizeof(CTLS[0]) == CTLS_NUM);

struct loop_data {
    modnet_ctl_values<CTLS> ctl;
    int32_t repeat_count;  // 0 while recording, 1.. while repeating
    int32_t buf_size;      // frames per buffer, sampling_freq / 3
    float* buf[2];
    int32_t buf_ptr;  // position in the segment, shared by both channels
};

}  // namespace loop
