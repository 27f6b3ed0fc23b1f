// SPDX-License-Identifier: MIT
// Flanger effect: a short feedback delay line per channel (at most 1/64
// second) whose delay time follows a slow vibrato oscillator and glides
// towards its target at a set speed, with dry, wet and feedback levels.
#include <algorithm>

#include "modnet/dsp.h"
#include "modnet/effect.h"
#include "modnet/flanger_data.h"
#include "modnet/tables.h"
#include "modnet/types.h"

namespace {

using namespace flanger;

constexpr int32_t kDelayMin = CTLS[CTL_DELAY].min, kDelayMax = CTLS[CTL_DELAY].max;  // 1/1024 of the buffer
constexpr int kFracBits = 19;                        // delay_cur = delay units << 19

void clear_buffers(flanger_data* d) {
    delay_lines_clear(d->buf, d->buf_size);
    d->buf_ptr = 0;
    d->step_counter = 0;
    d->vib_phase = 0;
}

// Target delay of the current vibrato step, in delay units (8..1000).
int32_t target_delay(const flanger_data* d) {
    const int32_t power = d->ctl.get(CTL_VIB_POWER);
    const int32_t phase = d->vib_phase & 4095;
    int32_t e;
    if (d->ctl.raw[CTL_VIB_TYPE] == 1) e = phase <= 2047 ? d->sine[phase >> 3] : -d->sine[(phase >> 3) & 255];
    else e = d->sine[phase >> 4] * 2 - 256;
    e = e * power / 256;
    int32_t h = d->ctl.get(CTL_DELAY);
    if (h - power < kDelayMin) h = power + kDelayMin;
    if (h + power > kDelayMax) h = kDelayMax - power;
    return e + h;
}

struct channel_pos {
    int32_t t;  // write position
    int64_t o;  // delay, units << 19
};

// Runs one piece of channel c from pos towards target T with glide step g
// per frame; pos is left where the channel ended. The delay never exceeds
// 1000 units, so both read positions lie less than one buffer behind t.
void render_channel(const flanger_data* d, int c, const float* in, float* out, int n, int32_t T, int64_t g,
                    channel_pos* pos) {
    const int32_t b = d->buf_size;
    float* buf = d->buf[c];
    const float wet = static_cast<float>(d->ctl.get(CTL_WET));
    const float dry = static_cast<float>(d->ctl.get(CTL_DRY));
    const float feedback = static_cast<float>(d->ctl.get(CTL_FEEDBACK));
    int32_t t = pos->t;
    int64_t o = pos->o;
    for (int i = 0; i < n; i++) {
        const int32_t D = static_cast<int32_t>(o >> kFracBits);
        int32_t i1 = t - b * D / 1024;
        int32_t i2 = t - b * (D + 1) / 1024;
        if (i1 < 0) i1 += b;
        if (i2 < 0) i2 += b;
        const int32_t w = static_cast<int32_t>(o >> 9) & 1023;
        const float y = (static_cast<float>(1023 - w) * buf[i1] + static_cast<float>(w) * buf[i2]) / 1024.0f;
        out[i] = wet * y / 256.0f + dry * in[i] / 256.0f;
        buf[t] = feedback * y / 256.0f + denormal_noise() + in[i];
        if (++t >= b) t = 0;
        if (T < D) {
            o -= g;
            if ((o >> kFracBits) < T) o = static_cast<int64_t>(T) << kFracBits;
        } else if (T > D) {
            o += g;
            if ((o >> kFracBits) > T) o = static_cast<int64_t>(T) << kFracBits;
        }
    }
    pos->t = t;
    pos->o = o;
}

}  // namespace

intptr_t flanger_handler(void* data, int32_t module, float** inputs, float** outputs, int32_t frames,
                         int32_t command, modnet_net* net) {
    flanger_data* d = static_cast<flanger_data*>(data);
    switch (command) {
    case MODNET_CMD_INIT:
        if (!d || !net) return 0;
        d->ctl.register_all(module, net);
        d->buf_size = std::max(1, net->sampling_freq / 64);
        delay_lines_new(d->buf, d->buf_size, "modnet_flanger");
        clear_buffers(d);
        d->delay_cur = kDelayMax << kFracBits;
        d->sine = half_sine_table;
        return 1;
    case MODNET_CMD_CLEAN:
        if (!d) return 0;
        clear_buffers(d);
        return 1;
    case MODNET_CMD_SET_GLOBAL_CONTROLLER:
        if (d && net && net->event.ctl_num == CTL_SET_VIB_PHASE) d->vib_phase = (net->event.ctl_val / 8) & 4095;
        return 0;
    case MODNET_CMD_NOISE_DRAWS:
        // One draw per frame of every channel it renders.
        if (!d || !net || !effect_render_args_ok(inputs, outputs, frames) || !d->buf[0] || !d->buf[1]) return 0;
        return frames * effect_channels_with_buffers(inputs, outputs, 2);
    case MODNET_CMD_RENDER_REPLACE: {
        // Without its buffers (failed allocation) the module stays silent.
        if (!d || !net || !effect_render_args_ok(inputs, outputs, frames) || !d->buf[0] || !d->buf[1])
            return 0;
        const int64_t s = std::max(net->sampling_freq, 1);
        const int32_t period = static_cast<int32_t>(std::max<int64_t>(s / 200, 1));
        if (d->step_counter < 0 || d->step_counter >= period) d->step_counter = 0;
        const int64_t g = ((int64_t{1} << 27) / s) * (d->ctl.get(CTL_RESPONSE) * 4);
        channel_pos start{d->buf_ptr >= 0 && d->buf_ptr < d->buf_size ? d->buf_ptr : 0,
                          std::clamp<int64_t>(d->delay_cur, 0, (int64_t{kDelayMax + 1} << kFracBits) - 1)};
        for (int i0 = 0; i0 < frames;) {
            const int n = std::min(frames - i0, period - d->step_counter);
            const int32_t T = target_delay(d);
            channel_pos end = start;
            for (int c = 0; c < 2; c++) {
                if (!inputs[c] || !outputs[c]) continue;
                end = start;
                render_channel(d, c, inputs[c] + i0, outputs[c] + i0, n, T, g, &end);
            }
            start = end;
            i0 += n;
            d->step_counter += n;
            if (d->step_counter >= period) {
                d->step_counter = 0;
                d->vib_phase = (d->vib_phase + d->ctl.get(CTL_VIB_SPEED)) & 4095;
            }
        }
        d->buf_ptr = start.t;
        d->delay_cur = static_cast<int32_t>(start.o);
        return 1;
    }
    case MODNET_CMD_CLOSE:
        if (!d) return 0;
        delay_lines_free(d->buf);
        return 1;
    default:
        return effect_describe(
            command, sizeof(flanger_data), "Flanger",
            "Flanger.\nMax delay is 1/64 second\n\nUse low \"response\" values\nfor smooth delay changing");
    }
}
