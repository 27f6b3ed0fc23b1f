// Filter effect: a resonant state-variable filter (low-pass, high-pass,
// band-pass, notch), run twice per sample in the high-quality modes, with
// frequency, resonance and volume gliding towards their controllers every
// 5 ms, an Impulse that makes the cut-off jump, and a wet/dry mix.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "modnet/dsp.h"
#include "modnet/effect.h"
#include "modnet/filter_data.h"
#include "modnet/kernel_level.h"
#include "modnet/lanes_sse2.h"
#include "modnet/types.h"

namespace {

using namespace filter;

constexpr const char* kInfo =
    "State Variable Filter\n"
    "(Chamberlin version, double sampled)\n"
    "\n"
    "References:\n"
    "Hal Chamberlin, \"Musical Applications of\n"
    "Microprocessors\", 2nd ed., Hayden Books, 1985\n"
    "Jon Dattorro, \"Effect Design, Part 1:\n"
    "Reverberator and Other Filters\",\n"
    "J. Audio Eng. Soc., vol. 45, no. 9, 1997\n"
    "\n"
    "Use low \"Response\" values\n"
    "for smooth frequency, resonance\n"
    "or volume change";

enum { kLowPass, kHighPass, kBandPass, kNotch };
enum { kModeHQ, kModeHQMono, kModeLQ, kModeLQMono };

bool mono_mode(int32_t mode) { return mode == kModeHQMono || mode == kModeLQMono; }

constexpr int32_t kVolumeMax = CTLS[CTL_VOLUME].max, kFreqMax = CTLS[CTL_FREQ].max;
constexpr int32_t kResonanceMax = CTLS[CTL_RESONANCE].max;

void clear_state(filter_data* d) {
    std::memset(d->ch, 0, sizeof d->ch);
    d->step_counter = 0;
}

// One smoothing step of c (1/256 units) towards target t by `step`, landing
// exactly on t when it would pass it.
void glide(int32_t* c, int32_t t, int32_t step) {
    if (*c / 256 > t) {
        *c -= step;
        if (*c / 256 < t) *c = t * 256;
    } else if (*c / 256 < t) {
        *c += step;
        if (*c / 256 > t) *c = t * 256;
    }
}

void smoothing_step(filter_data* d) {
    const int32_t response = d->ctl.get(CTL_RESPONSE);
    glide(&d->freq_cur, d->ctl.get(CTL_FREQ), response * kFreqMax);
    glide(&d->resonance_cur, d->ctl.get(CTL_RESONANCE), response * kResonanceMax);
    glide(&d->volume_cur, d->ctl.get(CTL_VOLUME), response * kVolumeMax);
}

// Noise carried between samples: in the two-pass modes a sample gets the
// value drawn one sample earlier (the first of a render call gets 0).
struct noise_carry {
    float pending = 0.0f;
    float next(bool delayed) {
        if (!delayed) return denormal_noise();
        float v = pending;
        pending = denormal_noise();
        return v;
    }
};

struct piece_gains {
    float f, q;   // frequency and damping coefficients
    float wet, dry;
    bool mix_dry;  // Mix below 256
};

// One sample through the passes of the mode, on a channel (float) or on a
// channel pair (f4); returns the filter value y. HQ runs two passes per
// sample and averages the chosen value across them.
template <int type, bool hq, class V>
inline V filter_sample(V* low, V* band, V* last, V x, V f, V q) {
    const V low0 = *low, band0 = *band;
    *low = *low + f * *band;
    V high = x - *low - q * *band;
    *band = *band + f * high;
    if constexpr (!hq) {
        if constexpr (type == kLowPass) return *low;
        else if constexpr (type == kHighPass) return high;
        else if constexpr (type == kBandPass) return *band;
        else return *low + high;
    } else {
        const V half = splat<V>(0.5f);  // halving by a multiply is exact
        V y;
        if constexpr (type == kLowPass) y = (low0 + *low) * half;
        else if constexpr (type == kBandPass) y = (band0 + *band) * half;
        else if constexpr (type == kHighPass) y = (*last + high) * half;
        else y = (*last + *low + high) * half;
        *low = *low + f * *band;
        high = x - *low - q * *band;
        *band = *band + f * high;
        if constexpr (type == kHighPass) *last = high;
        else if constexpr (type == kNotch) *last = *low + high;
        return y;
    }
}

// The output of filter value y and input x (the dry part only while Mix is
// below 256), on a channel (float) or four frames (f4). Multiplying by
// 1/256 gives the bits of dividing by 256: both are exact scalings by a
// power of two, rounded once.
template <class V>
inline V filter_output(const piece_gains& g, V y, V x) {
    const V scale = splat<V>(1.0f / 256.0f);
    V out = splat<V>(g.wet) * y * scale;
    if (g.mix_dry) out = out + splat<V>(g.dry) * x * scale;
    return out;
}

// One piece of one channel: the plain loop.
template <int type, bool hq>
void filter_channel_plain(filter_state* st, const float* in, float* out, int n, const piece_gains& g,
                          noise_carry* noise) {
    float band = st->band, low = st->low, last = st->last;
    for (int i = 0; i < n; i++) {
        const float y = filter_sample<type, hq>(&low, &band, &last, in[i] + noise->next(hq), g.f, g.q);
        out[i] = filter_output(g, y, in[i]);
    }
    st->band = band;
    st->low = low;
    st->last = last;
}

// One piece of both channels, channel 0 first: the plain loop, and the
// reference of filter_pair_sse2.
template <int type, bool hq>
void filter_pair_plain(filter_state st[2], const float* const in[2], float* const out[2], int n, const piece_gains& g,
                       noise_carry* noise) {
    for (int c = 0; c < 2; c++) filter_channel_plain<type, hq>(&st[c], in[c], out[c], n, g, noise);
}

#if VELVANE_X86_KERNELS
// One piece of both channels at once (SSE2). Lanes: channel 0 in lanes 0 and
// 1, channel 1 in lanes 2 and 3 (lanes_sse2.h), so that the two filter
// chains run side by side through filter_sample<f4>, each lane doing the
// plain loop's operations in its order. Noise: the plain loop draws all n of
// channel 0's values before channel 1's, so channel 1's state starts n draws
// ahead (the jump-ahead), each lane steps once per frame, and the shared
// state ends on channel 1's last draw, 2n draws on. In the two-pass modes a
// frame adds the value drawn one frame earlier: channel 0 starts with the
// value carried from the last piece, channel 1 with channel 0's last draw.
// Kept out of line: inlined into filter_pair it ran some 15 % slower.
template <int type, bool hq>
[[gnu::noinline]] void filter_pair_sse2(filter_state st[2], const float* const in[2], float* const out[2], int n,
                                        const piece_gains& g, noise_carry* noise) {
    f4 band = pair_of(st[0].band, st[1].band), low = pair_of(st[0].low, st[1].low);
    f4 last = pair_of(st[0].last, st[1].last);
    const f4 f = splat<f4>(g.f), q = splat<f4>(g.q);
    const uint32_t second_start = denormal_noise_jump(g_denormal_noise.state, n);
    __m128i state = noise_pair(g_denormal_noise.state, second_start);
    f4 drawn = pair_of(noise->pending, denormal_noise_value(second_start));
    auto sample = [&](f4 x) {
        f4 added = drawn;
        state = noise_pair_step(state);
        drawn = noise_pair_value(state);
        if constexpr (!hq) added = drawn;
        return filter_sample<type, hq>(&low, &band, &last, x + added, f, q);
    };
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 x0 = _mm_loadu_ps(in[0] + i), x1 = _mm_loadu_ps(in[1] + i);
        const f4 y0 = sample(pair_at<0>(x0, x1)), y1 = sample(pair_at<1>(x0, x1));
        const f4 y2 = sample(pair_at<2>(x0, x1)), y3 = sample(pair_at<3>(x0, x1));
        f4 y[2];
        pairs_split(y0, y1, y2, y3, &y[0].v, &y[1].v);
        const f4 x[2] = {{x0}, {x1}};
        for (int c = 0; c < 2; c++) _mm_storeu_ps(out[c] + i, filter_output(g, y[c], x[c]).v);
    }
    for (; i < n; i++) {
        const f4 y = sample(pair_of(in[0][i], in[1][i]));
        out[0][i] = filter_output(g, pair_first(y), in[0][i]);
        out[1][i] = filter_output(g, pair_second(y), in[1][i]);
    }
    st[0] = {pair_first(band), pair_first(low), pair_first(last)};
    st[1] = {pair_second(band), pair_second(low), pair_second(last)};
    g_denormal_noise.state = noise_pair_second(state);
    if constexpr (hq) noise->pending = pair_second(drawn);
}
#endif

// One piece of both channels by the kernel level.
template <int type, bool hq>
void filter_pair(filter_state st[2], const float* const in[2], float* const out[2], int n, const piece_gains& g,
                 noise_carry* noise) {
#if VELVANE_X86_KERNELS
    if (g_kernel_level.sse2) return filter_pair_sse2<type, hq>(st, in, out, n, g, noise);
#endif
    filter_pair_plain<type, hq>(st, in, out, n, g, noise);
}

// Runs the loop `body` for the filter type given at run time.
template <class Body> void for_type(int type, Body body) {
    switch (type) {
    case kLowPass: body(std::integral_constant<int, kLowPass>()); break;
    case kHighPass: body(std::integral_constant<int, kHighPass>()); break;
    case kBandPass: body(std::integral_constant<int, kBandPass>()); break;
    default: body(std::integral_constant<int, kNotch>()); break;
    }
}

// Frequency coefficient F (f = F / 1024) of the smoothed frequency at rate s.
int32_t freq_coef(int32_t freq_cur, int64_t s, bool hq) {
    int64_t f = hq ? (static_cast<int64_t>(freq_cur / 256) * 32768 / (2 * s)) * 6433 / 32768
                   : (static_cast<int64_t>(freq_cur / 512) * 32768 / s) * 6433 / 32768;
    return static_cast<int32_t>(std::clamp<int64_t>(f, 0, 1023));
}

void render_piece(filter_data* d, float** inputs, float** outputs, int i0, int n, int channels, int64_t s,
                  noise_carry* noise) {
    const int32_t mode = d->ctl.get(CTL_MODE);
    const bool hq = mode == kModeHQ || mode == kModeHQMono;
    const int32_t type = d->ctl.get(CTL_TYPE);
    const int32_t volume = d->volume_cur / 256;
    const int32_t mix = d->ctl.get(CTL_MIX);
    piece_gains g;
    g.f = static_cast<float>(freq_coef(d->freq_cur, s, hq)) / 1024.0f;
    g.q = static_cast<float>(1536 - d->resonance_cur / 256) / 1024.0f;
    g.wet = static_cast<float>(mix * volume / 256);
    g.dry = static_cast<float>((256 - mix) * volume / 256);
    g.mix_dry = mix < 256;
    if (mix == 0) {
        for (int c = 0; c < channels; c++) {
            if (!inputs[c] || !outputs[c]) continue;
            const float* in = inputs[c] + i0;
            float* out = outputs[c] + i0;
            if (volume == 256) std::memcpy(out, in, sizeof(float) * n);
            else
                for (int i = 0; i < n; i++) out[i] = static_cast<float>(volume) * in[i] / 256.0f;
        }
        return;
    }
    if (channels == 2 && inputs[0] && inputs[1] && outputs[0] && outputs[1]) {
        const float* const in[2] = {inputs[0] + i0, inputs[1] + i0};
        float* const out[2] = {outputs[0] + i0, outputs[1] + i0};
        for_type(type, [&](auto t) {
            if (hq) filter_pair<decltype(t)::value, true>(d->ch, in, out, n, g, noise);
            else filter_pair<decltype(t)::value, false>(d->ch, in, out, n, g, noise);
        });
        return;
    }
    for (int c = 0; c < channels; c++) {
        if (!inputs[c] || !outputs[c]) continue;
        for_type(type, [&](auto t) {
            if (hq) filter_channel_plain<decltype(t)::value, true>(&d->ch[c], inputs[c] + i0, outputs[c] + i0, n, g, noise);
            else filter_channel_plain<decltype(t)::value, false>(&d->ch[c], inputs[c] + i0, outputs[c] + i0, n, g, noise);
        });
    }
}

// The render of one module (MODNET_CMD_RENDER_REPLACE).
intptr_t render(filter_data* d, int32_t module, float** inputs, float** outputs, int32_t frames, modnet_net* net) {
    if (!d || !net || !effect_render_args_ok(inputs, outputs, frames)) return 0;
    const int32_t mode = d->ctl.get(CTL_MODE);
    modnet_set_number_of_outputs(mono_mode(mode) ? 1 : 2, module, net);
    if (d->ctl.raw[CTL_IMPULSE] != 0) {
        d->freq_cur = d->ctl.get(CTL_IMPULSE) * 256;
        d->ctl.raw[CTL_IMPULSE] = 0;
    }
    const int64_t s = std::max(net->sampling_freq, 1);
    const int32_t period = static_cast<int32_t>(std::max<int64_t>(s / 200, 1));
    if (d->step_counter < 0 || d->step_counter >= period) d->step_counter = 0;
    noise_carry noise;
    for (int i0 = 0; i0 < frames;) {
        const int n = std::min(frames - i0, period - d->step_counter);
        const int channels = std::clamp(modnet_get_number_of_outputs(module, net), 0, 2);
        render_piece(d, inputs, outputs, i0, n, channels, s, &noise);
        i0 += n;
        d->step_counter += n;
        if (d->step_counter >= period) {
            smoothing_step(d);
            d->step_counter = 0;
        }
    }
    return 1;
}

// The draws of the shared noise of a render: one per frame of every channel
// it filters (none while Mix is 0).
intptr_t noise_draws(const filter_data* d, float* const* inputs, float* const* outputs, int32_t frames,
                     const modnet_net* net) {
    if (!d || !net || !effect_render_args_ok(inputs, outputs, frames) || d->ctl.get(CTL_MIX) == 0) return 0;
    return static_cast<intptr_t>(frames) *
           effect_channels_with_buffers(inputs, outputs, mono_mode(d->ctl.get(CTL_MODE)) ? 1 : 2);
}

// Batch classes: the renders that filter every channel they have, one class
// per pass count (two in the HQ modes, one in LQ).
enum { kAlone, kBatchHQ, kBatchLQ };

intptr_t batch_class(const filter_data* d, float* const* inputs, float* const* outputs, int32_t frames,
                     const modnet_net* net) {
    if (!d || !net || !effect_render_args_ok(inputs, outputs, frames) || d->ctl.get(CTL_MIX) == 0) return kAlone;
    const int32_t mode = d->ctl.get(CTL_MODE);
    if (!mono_mode(mode) && (!inputs[1] || !outputs[1])) return kAlone;
    return mode == kModeHQ || mode == kModeHQMono ? kBatchHQ : kBatchLQ;
}

// A batch, the plain form: each module rendered alone in turn, from its own
// place in the noise sequence.
void filter_batch_plain(const modnet_batch& batch, int32_t frames, modnet_net* net) {
    for (int32_t b = 0; b < batch.count; b++) {
        modnet_module& m = net->modules[batch.modules[b]];
        g_denormal_noise.state = batch.noise[b];
        batch.answers[b] = render(static_cast<filter_data*>(m.data), batch.modules[b], m.in, m.out, frames, net);
    }
}

}  // namespace

intptr_t filter_handler(void* data, int32_t module, float** inputs, float** outputs, int32_t frames, int32_t command,
                        modnet_net* net) {
    filter_data* d = static_cast<filter_data*>(data);
    switch (command) {
    case MODNET_CMD_INIT:
        if (!d) return 0;
        d->ctl.register_all(module, net);
        clear_state(d);
        d->volume_cur = kVolumeMax * 256;
        d->freq_cur = kFreqMax * 256;
        d->resonance_cur = 0;
        return 1;
    case MODNET_CMD_CLEAN:
    case MODNET_CMD_ALL_NOTES_OFF:
        if (!d) return 0;
        clear_state(d);
        return 1;
    case MODNET_CMD_RENDER_REPLACE: return render(d, module, inputs, outputs, frames, net);
    case MODNET_CMD_NOISE_DRAWS: return noise_draws(d, inputs, outputs, frames, net);
    case MODNET_CMD_BATCH_CLASS: return batch_class(d, inputs, outputs, frames, net);
    case MODNET_CMD_RENDER_BATCH:
        if (!net || !net->batch) return 0;
        filter_batch_plain(*net->batch, frames, net);
        return 1;
    case MODNET_CMD_CLOSE: return 1;
    default: return effect_describe(command, sizeof(filter_data), "Filter", kInfo);
    }
}
