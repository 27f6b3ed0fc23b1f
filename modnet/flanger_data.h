// SPDX-License-Identifier: MIT
// The Flanger's controllers and private data, shared with its tests so that
// they read the real layout.
#pragma once
#include <cstdint>

#include "modnet/modnet.h"

namespace flanger {

enum {
    CTL_DRY, CTL_WET, CTL_FEEDBACK, CTL_DELAY, CTL_RESPONSE, CTL_VIB_SPEED, CTL_VIB_POWER, CTL_VIB_TYPE,
    CTL_SET_VIB_PHASE, CTLS_NUM
};

// Levels: 256 = unity; Delay in 1/1024 of the buffer; Vibrato type 0 half
// sine, 1 sine.
inline constexpr modnet_ctl_desc CTLS[] = {
    {"Dry", "", 0, 256, 256, MODNET_CTL_SCALED},
    {"Wet", "", 0, 256, 128, MODNET_CTL_SCALED},
    {"Feedback", "", 0, 256, 128, MODNET_CTL_SCALED},
    {"Delay", "", 8, 1000, 200, MODNET_CTL_SCALED},
    {"Response", "", 0, 256, 10, MODNET_CTL_SCALED},
    {"Vibrato speed", "", 0, 512, 8, MODNET_CTL_SCALED},
    {"Vibrato power", "", 0, 256, 32, MODNET_CTL_SCALED},
    {"Vibrato type", "hsin/sin", 0, 1, 0, MODNET_CTL_DIRECT},
    {"Set vib. phase", "", 0, 256, 0, MODNET_CTL_SCALED},
};
static_assert(sizeof(CTLS) / sizeof(CTLS[0]) == CTLS_NUM);

struct flanger_data {
    modnet_ctl_values<CTLS> ctl;
    int32_t buf_size;  // frames per buffer, sampling_freq / 64
    float* buf[2];
    int32_t buf_ptr;       // write position shared by both channels
    int32_t step_counter;  // frames since the last vibrato step
    int32_t delay_cur;     // current delay, delay units << 19
    int32_t vib_phase;     // 0..4095
    const uint8_t* sine;
};

}  // namespace flanger
