// SPDX-License-Identifier: MIT
// Distortion effect: an amplifier with a hard limiter or a folding saturator,
// a bit-depth reducer and a sample-and-hold rate reducer, on two channels.
#include <algorithm>

#include "modnet/distortion_data.h"
#include "modnet/effect.h"
#include "modnet/kernel_level.h"
#include "modnet/lanes_avx2.h"
#include "modnet/types.h"

namespace {

using namespace distortion;

// A channel renders in two stages: the values to shape (the input itself,
// its bit reduction, or the values the sample-and-hold keeps), then the
// shaping and gain. Both rules are written once for a value (the plain
// loops) and for eight frames (the AVX2 kernels, lane k holding frame i + k;
// no lane depends on another). The sample-and-hold runs frame by frame in
// every build: each frame's value depends on the phase the frames before it
// reached.

// The shaping of one render: gain, clip level and normaliser, and whether it
// clips (Power above 0) and folds first (type sat).
struct shaping {
    float volume, level, norm;
    bool clips, folds;
};

// Bit reduction of x to `bits` bits of a 16-bit sample. Out-of-range and
// NaN inputs are clamped before the conversion to integer. Multiplying by
// 1/32768 gives the bits of dividing by 32768 (an exact power of two).
template <class V, class I = decltype(to_int(V{}))> LANE_RULE V reduced(V x, int bits) {
    const V t = x * splat<V>(32768.0f);
    const V clamped = select(t >= splat<V>(-32768.0f), select(t <= splat<V>(32767.0f), t, splat<V>(32767.0f)),
                             splat<V>(-32768.0f));
    const int k = 16 - bits;
    const I q = to_int(clamped);
    return to_float((q >> k) * (1 << k)) * splat<V>(1.0f / 32768.0f);
}

// The shaped output of value y. As everywhere here, dividing by 128 and 256
// is multiplying by their exact inverses.
template <class V> LANE_RULE V shaped(const shaping& s, V y) {
    const V volume = splat<V>(s.volume);
    if (!s.clips) return volume * y * splat<V>(1.0f / 128.0f);
    const V level = splat<V>(s.level), low = splat<V>(-s.level);
    if (s.folds) {
        y = select(y > level, splat<V>(2.0f * s.level) - y, y);
        y = select(y < low, splat<V>(-2.0f * s.level) - y, y);
    }
    y = select(y < low, low, select(level < y, level, y));
    return volume * (splat<V>(s.norm) * y * splat<V>(1.0f / 256.0f)) * splat<V>(1.0f / 128.0f);
}

void distortion_bits_plain(const float* in, float* out, int frames, int bits) {
    for (int i = 0; i < frames; i++) out[i] = reduced(in[i], bits);
}

void distortion_shape_plain(const shaping& s, const float* in, float* out, int frames) {
    for (int i = 0; i < frames; i++) out[i] = shaped(s, in[i]);
}

#if VELVANE_X86_KERNELS
AVX2_KERNEL void distortion_bits_avx2(const float* in, float* out, int frames, int bits) {
    int i = 0;
    for (; i + 8 <= frames; i += 8) _mm256_storeu_ps(out + i, reduced(f32x8{_mm256_loadu_ps(in + i)}, bits).v);
    distortion_bits_plain(in + i, out + i, frames - i, bits);
}

AVX2_KERNEL void distortion_shape_avx2(const shaping& s, const float* in, float* out, int frames) {
    int i = 0;
    for (; i + 8 <= frames; i += 8) _mm256_storeu_ps(out + i, shaped(s, f32x8{_mm256_loadu_ps(in + i)}).v);
    distortion_shape_plain(s, in + i, out + i, frames - i);
}
#endif

void distortion_bits(const float* in, float* out, int frames, int bits) {
#if VELVANE_X86_KERNELS
    if (g_kernel_level.avx2) return distortion_bits_avx2(in, out, frames, bits);
#endif
    distortion_bits_plain(in, out, frames, bits);
}

void distortion_shape(const shaping& s, const float* in, float* out, int frames) {
#if VELVANE_X86_KERNELS
    if (g_kernel_level.avx2) return distortion_shape_avx2(s, in, out, frames);
#endif
    distortion_shape_plain(s, in, out, frames);
}

// The values the sample-and-hold keeps, from phase *phase (1/256 frame),
// with the bit reduction of the value it takes when bits is below 16.
void hold_values(const float* in, float* out, int frames, int bits, int32_t hold_period, int32_t* phase,
                 float* held) {
    int32_t p = *phase;
    for (int i = 0; i < frames; i++) {
        p += 256;
        if (p > hold_period) {
            *held = bits < 16 ? reduced(in[i], bits) : in[i];
            p -= hold_period;
            // Only a hold period below one frame can leave the phase above
            // the period; limiting it keeps the phase from growing.
            if (p > hold_period) p = hold_period;
        }
        out[i] = *held;
    }
    *phase = p;
}

void render_channel(distortion_data* d, const float* in, float* out, int frames, int32_t hold_period, bool hold_on,
                    int32_t* phase, float* held) {
    const int32_t power = std::min(d->ctl.get(CTL_POWER), 255);
    const int32_t bitrate = d->ctl.get(CTL_BITRATE);
    shaping s;
    s.volume = static_cast<float>(d->ctl.get(CTL_VOLUME));
    s.level = static_cast<float>(256 - power) * 128.0f / 32768.0f;
    s.norm = 255.9921875f / s.level;
    s.clips = power != 0;
    s.folds = d->ctl.raw[CTL_TYPE] == 1;
    float staged[MODNET_MAX_FRAMES];
    const float* y = in;
    if (hold_on) {
        hold_values(in, staged, frames, bitrate, hold_period, phase, held);
        y = staged;
    } else if (bitrate < 16) {
        distortion_bits(in, staged, frames, bitrate);
        y = staged;
    }
    distortion_shape(s, y, out, frames);
}

}  // namespace

intptr_t distortion_handler(void* data, int32_t module, float** inputs, float** outputs, int32_t frames,
                            int32_t command, modnet_net* net) {
    distortion_data* d = static_cast<distortion_data*>(data);
    switch (command) {
    case MODNET_CMD_INIT:
        if (!d) return 0;
        d->ctl.register_all(module, net);
        d->held[0] = d->held[1] = 0.0f;
        d->hold_phase = 0;
        return 1;
    case MODNET_CMD_RENDER_REPLACE: {
        if (!d || !effect_render_args_ok(inputs, outputs, frames))
            return 0;
        const int64_t s = net ? net->sampling_freq : 44100;
        const int32_t freq = d->ctl.get(CTL_FREQ);
        const bool hold_on = freq < CTLS[CTL_FREQ].max;
        int64_t period = freq < 1 ? s * 256 : s * 256 / freq;
        const int32_t hold_period = static_cast<int32_t>(std::clamp<int64_t>(period, 0, INT32_MAX - 256));
        int32_t phase = 0;
        for (int c = 0; c < 2; c++) {
            if (!inputs[c] || !outputs[c]) continue;
            phase = d->hold_phase;
            render_channel(d, inputs[c], outputs[c], frames, hold_period, hold_on, &phase, &d->held[c]);
        }
        if (hold_on) d->hold_phase = phase;
        return 1;
    }
    case MODNET_CMD_CLOSE: return 1;
    default: return effect_describe(command, sizeof(distortion_data), "Distortion", "Distortion and Amplifier");
    }
}
