// SPDX-License-Identifier: MIT
// The Reverb's controllers and private data, shared with its tests so that
// they read the real layout: controllers, 16 combs (8 per channel, the right bank 23 frames
// longer), 8 all-passes, the coefficient mark and the DC blockers' state.
#pragma once
#include <cstdint>

#include "modnet/modnet.h"

namespace reverb {

enum { CTL_DRY, CTL_WET, CTL_FEEDBACK, CTL_DAMP, CTL_WIDTH, CTL_FREEZE, CTL_MODE, CTLS_NUM };

// Dry 256 = unity; Mode HQ/HQmono/LQ/LQmono (LQ runs every second filter).
inline constexpr modnet_ctl_desc CTLS[] = {
    {"Dry", "", 0, 256, 256, MODNET_CTL_SCALED},
    {"Wet", "", 0, 256, 64, MODNET_CTL_SCALED},
    {"Feedback", "", 0, 256, 256, MODNET_CTL_SCALED},
    {"Damp", "", 0, 256, 128, MODNET_CTL_SCALED},
    {"Width", "", 0, 256, 256, MODNET_CTL_SCALED},
    {"Freeze", "", 0, 1, 0, MODNET_CTL_DIRECT},
    {"Mode", "HQ/HQmono/LQ/LQmono", 0, 3, 0, MODNET_CTL_DIRECT},
};
static_assert(sizeof(CTLS) / sizeof(CTLS[0]) == CTLS_NUM);

constexpr int kCombs = 16, kAllpasses = 8;
constexpr int32_t kCombCapacity = 17000, kAllpassCapacity = 6000;  // floats per buffer

struct reverb_comb {
    float* buffer;
    int32_t size;  // loop length in frames
    int32_t pos;
    float feedback;
    float filter_store;
    float damp1, damp2;
};

struct reverb_allpass {
    float* buffer;
    int32_t size;
    int32_t pos;
    float feedback;
};

struct reverb_data {
    modnet_ctl_values<CTLS> ctl;
    reverb_comb combs[kCombs];
    int32_t combs_num;  // per channel
    reverb_allpass allpasses[kAllpasses];
    int32_t allpasses_num;  // per channel
    int32_t recalc;  // recompute the comb coefficients before the next render
    float dc_coef;
    float dc_x[2], dc_y[2];  // previous input and output per channel
};

}  // namespace reverb
