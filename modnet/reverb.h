// The Reverb's private data, shared with its tests so that they read the
// real layout: controllers, 16 combs (8 per channel, the right bank 23 frames
// longer), 8 all-passes, the coefficient mark and the DC blockers' state.
#pragma once
#include <cstdint>

namespace reverb {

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
    int32_t dry;  // 256 = unity
    int32_t wet;
    int32_t feedback;
    int32_t damp;
    int32_t width;
    int32_t freeze;
    int32_t mode;  // HQ/HQmono/LQ/LQmono
    reverb_comb combs[kCombs];
    int32_t combs_num;  // per channel
    reverb_allpass allpasses[kAllpasses];
    int32_t allpasses_num;  // per channel
    int32_t recalc;  // recompute the comb coefficients before the next render
    float dc_coef;
    float dc_x[2], dc_y[2];  // previous input and output per channel
};

}  // namespace reverb
