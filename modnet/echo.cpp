// Echo effect: a feedback delay line per channel, up to one second. The right
// channel's echoes can be offset by half the delay for a stereo spread.
#include <algorithm>

#include "modnet/dsp.h"
#include "modnet/effect.h"
#include "modnet/types.h"

namespace {

// Largest buffer accepted (frames), so that its byte size fits 32 bits.
constexpr int32_t kMaxBufSize = 1 << 24;

struct echo_data {
    int32_t dry;  // 256 = unity
    int32_t wet;
    int32_t feedback;
    int32_t delay;  // 1/256 second
    int32_t stereo;
    int32_t buf_size;  // frames per buffer: one second
    float* buf[2];
    int32_t buf_ptr;  // read/write position shared by both channels
};

void clear_buffers(echo_data* d) {
    delay_lines_clear(d->buf, d->buf_size);
    d->buf_ptr = 0;
}

// Runs channel c from position p over a loop of `len` frames (h = half of
// it); returns the position reached. p may lie beyond the loop after the
// delay was shortened: that frame is still read there, then p wraps to 0.
int32_t render_channel(const echo_data* d, int c, const float* in, float* out, int frames, int32_t p, int32_t len,
                       int32_t h) {
    float* buf = d->buf[c];
    const float wet = static_cast<float>(std::clamp(d->wet, 0, 256));
    const float feedback = static_cast<float>(std::clamp(d->feedback, 0, 256));
    if (c == 1 && d->stereo) {
        for (int i = 0; i < frames; i++) {
            out[i] = wet * buf[p] / 256.0f;
            buf[p] = feedback * buf[p] / 256.0f + denormal_noise();
            int32_t q = p + h;
            if (q >= len) q -= len;
            buf[q] += in[i];
            p = p + 1 >= len ? 0 : p + 1;
        }
    } else {
        for (int i = 0; i < frames; i++) {
            out[i] = wet * buf[p] / 256.0f;
            buf[p] = feedback * buf[p] / 256.0f + denormal_noise() + in[i];
            p = p + 1 >= len ? 0 : p + 1;
        }
    }
    effect_mix_dry(in, out, frames, std::clamp(d->dry, 0, 256));
    return p;
}

}  // namespace

intptr_t echo_handler(void* data, int32_t module, float** inputs, float** outputs, int32_t frames, int32_t command,
                      modnet_net* net) {
    echo_data* d = static_cast<echo_data*>(data);
    switch (command) {
    case MODNET_CMD_INIT:
        if (!d || !net) return 0;
        modnet_register_ctl(module, "Dry", "", 0, 256, 256, MODNET_CTL_SCALED, &d->dry, net);
        modnet_register_ctl(module, "Wet", "", 0, 256, 128, MODNET_CTL_SCALED, &d->wet, net);
        modnet_register_ctl(module, "Feedback", "", 0, 256, 128, MODNET_CTL_SCALED, &d->feedback, net);
        modnet_register_ctl(module, "Delay", "", 0, 256, 256, MODNET_CTL_SCALED, &d->delay, net);
        modnet_register_ctl(module, "Stereo", "off/on", 0, 1, 1, MODNET_CTL_DIRECT, &d->stereo, net);
        d->buf_size = std::clamp(net->sampling_freq, 1, kMaxBufSize);
        delay_lines_new(d->buf, d->buf_size, "modnet_echo");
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
        const int32_t len = static_cast<int32_t>(
            std::min<int64_t>(d->buf_size, (static_cast<int64_t>(d->buf_size) * std::clamp(d->delay, 0, 256)) >> 8));
        const int32_t start = d->buf_ptr >= 0 && d->buf_ptr < d->buf_size ? d->buf_ptr : 0;
        int32_t p = start;
        for (int c = 0; c < 2; c++) {
            if (!inputs[c] || !outputs[c]) continue;
            p = render_channel(d, c, inputs[c], outputs[c], frames, start, len, len / 2);
        }
        d->buf_ptr = p;
        return 1;
    }
    case MODNET_CMD_CLOSE:
        if (!d) return 0;
        delay_lines_free(d->buf);
        return 1;
    default: return effect_describe(command, sizeof(echo_data), "Echo", "Echo.\nMax delay is one second");
    }
}
