// SPDX-License-Identifier: MIT
// Delay effect: a short plain delay (no feedback, up to 1/64 second) with its
// own time and level per channel, a mono mode, optional inversion of the
// delayed signal and dry/wet levels up to double gain.
#include <algorithm>

#include "modnet/delay_data.h"
#include "modnet/effect.h"
#include "modnet/types.h"

namespace {

using namespace delay;

void clear_buffers(delay_data* d) {
    delay_lines_clear(d->buf, d->buf_size);
    d->buf_ptr = 0;
}

// Delay of one channel in frames (its controller's value, limited): a
// fraction of the buffer, at most b - 1 so that the read position stays
// behind the one just written.
int32_t delay_frames(int32_t ctl, int32_t b) {
    int32_t d = (b * ctl) >> 8;
    return d >= b ? b - 1 : d;
}

// Runs one channel from the write position p; returns the position reached.
int32_t render_channel(const delay_data* d, int c, const float* in, float* out, int frames, int32_t p) {
    const int32_t b = d->buf_size;
    float* buf = d->buf[c];
    const int32_t wet = d->ctl.get(CTL_WET);
    const int32_t gain = wet * d->ctl.get(c == 0 ? CTL_VOLUME_L : CTL_VOLUME_R) / 256;
    const int32_t delay = delay_frames(d->ctl.get(c == 0 ? CTL_DELAY_L : CTL_DELAY_R), b);
    if (gain != 0) {
        const float g = static_cast<float>(gain);
        for (int i = 0; i < frames; i++) {
            buf[p] = in[i];
            int32_t k = p - delay;
            if (k < 0) k += b;
            out[i] = g * buf[k] / 256.0f;
            if (++p >= b) p = 0;
        }
        if (d->ctl.raw[CTL_INVERSE])
            for (int i = 0; i < frames; i++) out[i] = -out[i];
    } else {
        for (int i = 0; i < frames; i++) {
            buf[p] = in[i];
            out[i] = 0.0f;
            if (++p >= b) p = 0;
        }
    }
    effect_mix_dry(in, out, frames, d->ctl.get(CTL_DRY));
    return p;
}

}  // namespace

intptr_t delay_handler(void* data, int32_t module, float** inputs, float** outputs, int32_t frames, int32_t command,
                       modnet_net* net) {
    delay_data* d = static_cast<delay_data*>(data);
    switch (command) {
    case MODNET_CMD_INIT:
        if (!d || !net) return 0;
        d->ctl.register_all(module, net);
        // Below 64 Hz the buffer would be empty; one frame keeps every index valid.
        d->buf_size = std::max(1, net->sampling_freq / 64);
        delay_lines_new(d->buf, d->buf_size, "modnet_delay");
        clear_buffers(d);
        return 1;
    case MODNET_CMD_CLEAN:
        if (!d) return 0;
        clear_buffers(d);
        return 1;
    case MODNET_CMD_RENDER_REPLACE: {
        // Without its buffers (failed allocation) the module stays silent.
        if (!d || !effect_render_args_ok(inputs, outputs, frames) || !d->buf[0] || !d->buf[1])
            return 0;
        modnet_set_number_of_outputs(d->ctl.raw[CTL_MONO] ? 1 : 2, module, net);
        const int channels = std::min(modnet_get_number_of_outputs(module, net), 2);
        int32_t p = d->buf_ptr >= 0 && d->buf_ptr < d->buf_size ? d->buf_ptr : 0;
        int32_t end = channels < 1 ? 0 : p;
        for (int c = 0; c < channels; c++) {
            if (!inputs[c] || !outputs[c]) continue;
            end = render_channel(d, c, inputs[c], outputs[c], frames, p);
        }
        d->buf_ptr = end;
        return 1;
    }
    case MODNET_CMD_CLOSE:
        if (!d) return 0;
        delay_lines_free(d->buf);
        return 1;
    default: return effect_describe(command, sizeof(delay_data), "Delay", "Delay.\nMax delay is 1/64 second");
    }
}
