// SPDX-License-Identifier: MIT
// The Filter's controllers and private data, shared with its tests so that
// they read the real layout.
#pragma once
#include <cstdint>

#include "modnet/modnet.h"

namespace filter {

enum { CTL_VOLUME, CTL_FREQ, CTL_RESONANCE, CTL_TYPE, CTL_RESPONSE, CTL_MODE, CTL_IMPULSE, CTL_MIX, CTLS_NUM };

// Freq and Impulse in Hz; Type low/high/band pass, notch; Mode HQ (two
// passes per sample) or LQ, stereo or mono.
inline constexpr modnet_ctl_desc CTLS[] = {
    {"Volume", "", 0, 256, 256, MODNET_CTL_SCALED},
    {"Freq", "Hz", 0, 14000, 14000, MODNET_CTL_SCALED},
    {"Resonance", "", 0, 1530, 0, MODNET_CTL_SCALED},
    {"Type", "l/h/b/n", 0, 3, 0, MODNET_CTL_DIRECT},
    {"Response", "", 0, 256, 256, MODNET_CTL_SCALED},
    {"Mode", "HQ/HQmono/LQ/LQmono", 0, 3, 0, MODNET_CTL_DIRECT},
    {"Impulse", "Hz", 0, 14000, 0, MODNET_CTL_SCALED},
    {"Mix", "", 0, 256, 256, MODNET_CTL_SCALED},
};
static_assert(sizeof(CTLS) / sizeof(CTLS[0]) == CTLS_NUM);
static_assert(CTLS[CTL_IMPULSE].max == CTLS[CTL_FREQ].max, "an Impulse sets the cut-off");

struct filter_state {
    float band, low, last;
};

struct filter_data {
    modnet_ctl_values<CTLS> ctl;
    filter_state ch[2];
    int32_t step_counter;  // frames since the last smoothing step
    // Smoothed values, 256 x the controller value.
    int32_t volume_cur, freq_cur, resonance_cur;
};

}  // namespace filter
