// SPDX-License-Identifier: MIT
// The LFO's controllers and private data, shared with its tests so that they
// read the real layout.
#pragma once
#include <cstdint>

#include "modnet/modnet.h"

namespace lfo {

enum { CTL_VOLUME, CTL_TYPE, CTL_POWER, CTL_FREQUENCY, CTL_SHAPE, CTL_SET_PHASE, CTLS_NUM };

// Volume 256 = unity; Type 0 amplitude, 1 pan; Frequency in 1/64 Hz; Shape 0
// sine, 1 square.
inline constexpr modnet_ctl_desc CTLS[] = {
    {"Volume", "", 0, 512, 256, MODNET_CTL_SCALED},
    {"Type", "amp/pan", 0, 1, 0, MODNET_CTL_DIRECT},
    {"Power", "", 0, 256, 256, MODNET_CTL_SCALED},
    {"Frequency", "", 1, 2048, 256, MODNET_CTL_SCALED},
    {"Shape", "sin/square", 0, 1, 0, MODNET_CTL_DIRECT},
    {"Set phase", "", 0, 256, 0, MODNET_CTL_SCALED},
};
static_assert(sizeof(CTLS) / sizeof(CTLS[0]) == CTLS_NUM);

struct lfo_data {
    modnet_ctl_values<CTLS> ctl;
    uint8_t* sine;       // 512 steps of 127 + 127 cos, built from the half sine
    uint32_t lfo_phase;  // one cycle is 2^26
};

}  // namespace lfo
