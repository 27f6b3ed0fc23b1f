// SPDX-License-Identifier: MIT
// Echo effect: a feedback delay line per channel, up to one second. The right
// channel's echoes can be offset by half the delay for a stereo spread.
#include <algorithm>

#include "modnet/dsp.h"
#include "modnet/echo_data.h"
#include "modnet/effect.h"
#include "modnet/kernel_level.h"
#include "modnet/lanes_sse2.h"
#include "modnet/types.h"

namespace {

using namespace echo;

// Largest buffer accepted (frames), so that its byte size fits 32 bits.
constexpr int32_t kMaxBufSize = 1 << 24;

void clear_buffers(echo_data* d) {
    delay_lines_clear(d->buf, d->buf_size);
    d->buf_ptr = 0;
}

// One frame of channel c at position p (the plain rule); returns the next
// position.
inline int32_t echo_frame(float* buf, bool spread, float wet, float feedback, float x, float* out, int32_t p,
                          int32_t len, int32_t h) {
    *out = wet * buf[p] / 256.0f;
    if (spread) {
        buf[p] = feedback * buf[p] / 256.0f + denormal_noise();
        int32_t q = p + h;
        if (q >= len) q -= len;
        buf[q] += x;
    } else {
        buf[p] = feedback * buf[p] / 256.0f + denormal_noise() + x;
    }
    return p + 1 >= len ? 0 : p + 1;
}

// Runs channel c from position p over a loop of `len` frames (h = half of
// it) frame by frame, without the dry part: the plain loop. Returns the
// position reached. p may lie beyond the loop after the delay was shortened:
// that frame is still read there, then p wraps to 0.
int32_t echo_channel_plain(float* buf, bool spread, float wet, float feedback, const float* in, float* out, int frames,
                           int32_t p, int32_t len, int32_t h) {
    for (int i = 0; i < frames; i++) p = echo_frame(buf, spread, wet, feedback, in[i], &out[i], p, len, h);
    return p;
}

#if VELVANE_X86_KERNELS
// The same four frames at a time (SSE2). Within a stretch where neither the
// read position nor (for the spread right channel) the position half a loop
// on wraps, every frame reads and writes its own position, and the input it
// adds half a loop on is read only by a frame at least half a loop later:
// four frames then run at once, lane k holding frame j + k, unless half a
// loop is shorter than four. Noise: lane k holds the state of the plain
// loop's draw j + k of the stretch (the jump-ahead gives the first four),
// each lane steps by the draw composed four times, and the shared state
// follows lane 3, the last draw made. Other frames run as the plain loop.
int32_t echo_channel_sse2(float* buf, bool spread, float wet, float feedback, const float* in, float* out, int frames,
                          int32_t p, int32_t len, int32_t h) {
    const f4 wet4 = splat<f4>(wet), feedback4 = splat<f4>(feedback), one_256th = splat<f4>(1.0f / 256.0f);
    uint32_t mul4, add4;
    denormal_noise_steps(4, &mul4, &add4);
    for (int i = 0; i < frames;) {
        int32_t stretch = p < len ? std::min(frames - i, len - p) : 0;
        int32_t q = p + h >= len ? p + h - len : p + h;
        if (spread) stretch = h > 0 && h < 4 ? 0 : std::min(stretch, len - q);
        if (stretch < 4) {
            p = echo_frame(buf, spread, wet, feedback, in[i], &out[i], p, len, h);
            i++;
            continue;
        }
        const uint32_t s0 = g_denormal_noise.state;
        const uint32_t starts[4] = {denormal_noise_step(s0), denormal_noise_jump(s0, 2), denormal_noise_jump(s0, 3),
                                    denormal_noise_jump(s0, 4)};
        noise_lanes noise(starts, mul4, add4);
        int32_t j = 0;
        for (; j + 4 <= stretch; j += 4) {
            const f4 v = {_mm_loadu_ps(buf + p + j)}, x = {_mm_loadu_ps(in + i + j)};
            _mm_storeu_ps(out + i + j, (wet4 * v * one_256th).v);
            const f4 kept = feedback4 * v * one_256th + noise.values();
            if (spread) {
                _mm_storeu_ps(buf + p + j, kept.v);
                _mm_storeu_ps(buf + q + j, (f4{_mm_loadu_ps(buf + q + j)} + x).v);
            } else {
                _mm_storeu_ps(buf + p + j, (kept + x).v);
            }
            g_denormal_noise.state = noise.last();
            noise.step();
        }
        p += j;
        i += j;
        if (p >= len) p = 0;
    }
    return p;
}
#endif

// Runs channel c over the block by the kernel level and adds the dry part;
// returns the position reached.
int32_t render_channel(const echo_data* d, int c, const float* in, float* out, int frames, int32_t p, int32_t len,
                       int32_t h) {
    float* buf = d->buf[c];
    const bool spread = c == 1 && d->ctl.raw[CTL_STEREO];
    const float wet = static_cast<float>(d->ctl.get(CTL_WET));
    const float feedback = static_cast<float>(d->ctl.get(CTL_FEEDBACK));
#if VELVANE_X86_KERNELS
    const auto channel = g_kernel_level.sse2 ? echo_channel_sse2 : echo_channel_plain;
#else
    const auto channel = echo_channel_plain;
#endif
    p = channel(buf, spread, wet, feedback, in, out, frames, p, len, h);
    effect_mix_dry(in, out, frames, d->ctl.get(CTL_DRY));
    return p;
}

}  // namespace

intptr_t echo_handler(void* data, int32_t module, float** inputs, float** outputs, int32_t frames, int32_t command,
                      modnet_net* net) {
    echo_data* d = static_cast<echo_data*>(data);
    switch (command) {
    case MODNET_CMD_INIT:
        if (!d || !net) return 0;
        d->ctl.register_all(module, net);
        d->buf_size = std::clamp(net->sampling_freq, 1, kMaxBufSize);
        delay_lines_new(d->buf, d->buf_size, "modnet_echo");
        clear_buffers(d);
        return 1;
    case MODNET_CMD_CLEAN:
        if (!d) return 0;
        clear_buffers(d);
        return 1;
    case MODNET_CMD_NOISE_DRAWS:
        // One draw per frame of every channel it renders.
        if (!d || !effect_render_args_ok(inputs, outputs, frames) || !d->buf[0] || !d->buf[1]) return 0;
        return frames * effect_channels_with_buffers(inputs, outputs, 2);
    case MODNET_CMD_RENDER_REPLACE: {
        // Without its buffers (failed allocation) the module stays silent.
        if (!d || !effect_render_args_ok(inputs, outputs, frames) || !d->buf[0] || !d->buf[1])
            return 0;
        const int32_t len = static_cast<int32_t>(
            std::min<int64_t>(d->buf_size, (static_cast<int64_t>(d->buf_size) * d->ctl.get(CTL_DELAY)) >> 8));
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
