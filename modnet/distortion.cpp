// Distortion effect: an amplifier with a hard limiter or a folding saturator,
// a bit-depth reducer and a sample-and-hold rate reducer, on two channels.
#include <algorithm>

#include "modnet/distortion_data.h"
#include "modnet/effect.h"
#include "modnet/types.h"

namespace {

using namespace distortion;

// Bit reduction of x to `bits` bits of a 16-bit sample. Out-of-range and
// NaN inputs are clamped before the conversion to integer.
float reduce_bits(float x, int bits) {
    float t = x * 32768.0f;
    int32_t q = t >= -32768.0f ? (t <= 32767.0f ? static_cast<int32_t>(t) : 32767) : -32768;
    int k = 16 - bits;
    return static_cast<float>((q >> k) * (1 << k)) / 32768.0f;
}

void render_channel(distortion_data* d, const float* in, float* out, int frames, int32_t hold_period, bool hold_on,
                    int32_t* phase, float* held) {
    const int32_t power = std::min(d->ctl.get(CTL_POWER), 255);
    const int32_t bitrate = d->ctl.get(CTL_BITRATE);
    const float volume = static_cast<float>(d->ctl.get(CTL_VOLUME));
    const float level = static_cast<float>(256 - power) * 128.0f / 32768.0f;
    const float norm = 255.9921875f / level;
    const bool saturate = d->ctl.raw[CTL_TYPE] == 1;
    int32_t p = *phase;
    for (int i = 0; i < frames; i++) {
        float y = in[i];
        if (bitrate < 16) y = reduce_bits(y, bitrate);
        if (hold_on) {
            p += 256;
            if (p > hold_period) {
                *held = y;
                p -= hold_period;
                // Only a hold period below one frame can leave the phase above
                // the period; limiting it keeps the phase from growing.
                if (p > hold_period) p = hold_period;
            }
            y = *held;
        }
        if (power == 0) {
            out[i] = volume * y / 128.0f;
            continue;
        }
        if (saturate) {
            if (y > level) y = 2.0f * level - y;
            if (y < -level) y = -2.0f * level - y;
        }
        y = std::clamp(y, -level, level);
        out[i] = volume * (norm * y / 256.0f) / 128.0f;
    }
    *phase = p;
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
