// SPDX-License-Identifier: MIT
// Loop effect: records a segment of its input whose length follows the song
// tempo (up to two pattern lines, at most a third of a second of buffer),
// then plays it back a set number of times instead of the input, with a
// one-millisecond crossfade at the start of each repeat.
#include <algorithm>

#include "modnet/effect.h"
#include "modnet/loop_data.h"
#include "modnet/types.h"

namespace {

using namespace loop;

void restart(loop_data* d) {
    d->buf_ptr = 0;
    d->repeat_count = 0;
}

void clear_buffers(loop_data* d) {
    delay_lines_clear(d->buf, d->buf_size);
    restart(d);
}

// Volume 256 copies the value exactly.
float at_volume(int32_t volume, float v) { return volume == 256 ? v : static_cast<float>(volume) * v / 256.0f; }

// Segment length in frames at the current tempo, cut to the buffer.
int32_t segment_length(const loop_data* d, const modnet_net* net) {
    int64_t line = static_cast<int64_t>(net->ticks_per_line) * net->tick_size / 256;
    int64_t len = line * d->ctl.get(CTL_DELAY) / 128;
    return static_cast<int32_t>(std::clamp<int64_t>(len, 0, d->buf_size));
}

// Runs one channel from position a and repeat count r over a segment of len
// frames (len >= 1); both are left where the channel ended. A position beyond
// a segment that was shortened by a tempo change still lies inside the
// buffer and wraps at the next frame.
void render_channel(const loop_data* d, int c, const float* in, float* out, int frames, int32_t len, int32_t fade,
                    int32_t* pos, int32_t* count) {
    float* buf = d->buf[c];
    const int32_t volume = d->ctl.get(CTL_VOLUME);
    const int32_t repeats = d->ctl.get(CTL_REPEATS);
    int32_t a = *pos;
    int32_t r = *count;
    for (int i = 0; i < frames; i++) {
        float v;
        if (r == 0) {
            v = buf[a] = in[i];
        } else if (a < fade) {
            const int32_t g = a * 256 / fade;
            v = buf[a] * static_cast<float>(g) / 256.0f + buf[len - 1] * static_cast<float>(256 - g) / 256.0f;
        } else {
            v = buf[a];
        }
        out[i] = at_volume(volume, v);
        if (++a >= len) {
            a = 0;
            if (++r > repeats) r = 0;
        }
    }
    *pos = a;
    *count = r;
}

}  // namespace

intptr_t loop_handler(void* data, int32_t module, float** inputs, float** outputs, int32_t frames, int32_t command,
                      modnet_net* net) {
    loop_data* d = static_cast<loop_data*>(data);
    switch (command) {
    case MODNET_CMD_INIT:
        if (!d || !net) return 0;
        d->ctl.register_all(module, net);
        d->buf_size = std::max(1, net->sampling_freq / 3);
        delay_lines_new(d->buf, d->buf_size, "modnet_loop");
        clear_buffers(d);
        return 1;
    case MODNET_CMD_CLEAN:
        if (!d) return 0;
        clear_buffers(d);
        return 1;
    case MODNET_CMD_SET_GLOBAL_CONTROLLER:
        if (d && net && net->event.ctl_num == CTL_REPEATS) restart(d);
        return 0;
    case MODNET_CMD_RENDER_REPLACE: {
        // Without its buffers (failed allocation) the module stays silent.
        if (!d || !net || !effect_render_args_ok(inputs, outputs, frames) || !d->buf[0] || !d->buf[1])
            return 0;
        modnet_set_number_of_outputs(d->ctl.raw[CTL_STEREO] ? 2 : 1, module, net);
        const int channels = std::min(modnet_get_number_of_outputs(module, net), 2);
        const int32_t len = segment_length(d, net);
        if (d->ctl.raw[CTL_VOLUME] <= 0) return 0;
        const int32_t start_pos = d->buf_ptr >= 0 && d->buf_ptr < d->buf_size ? d->buf_ptr : 0;
        const int32_t start_count = std::max(d->repeat_count, 0);
        int32_t a = start_pos, r = start_count;
        for (int c = 0; c < channels; c++) {
            if (!inputs[c] || !outputs[c]) continue;
            a = start_pos;
            r = start_count;
            if (len == 0) {
                // No segment to loop (Delay 0 or no tempo): plain pass-through
                // at Volume, and recording restarts once a length returns.
                const int32_t volume = std::min(d->ctl.raw[CTL_VOLUME], CTLS[CTL_VOLUME].max);
                for (int i = 0; i < frames; i++) outputs[c][i] = at_volume(volume, inputs[c][i]);
                a = r = 0;
            } else {
                render_channel(d, c, inputs[c], outputs[c], frames, len, net->sampling_freq / 1000, &a, &r);
            }
        }
        d->buf_ptr = a;
        d->repeat_count = r;
        return 1;
    }
    case MODNET_CMD_CLOSE:
        if (!d) return 0;
        delay_lines_free(d->buf);
        return 1;
    default: return effect_describe(command, sizeof(loop_data), "Loop", "Loop.\nMax delay is 2 lines");
    }
}
