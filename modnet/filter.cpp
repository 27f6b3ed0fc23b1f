// SPDX-License-Identifier: MIT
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
#include "modnet/lanes_avx2.h"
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

// One pass of the state-variable filter over x (the input with its noise),
// on one value or on lanes of them; returns the high-pass value.
template <class V> LANE_RULE V filter_pass(V* low, V* band, V x, V f, V q) {
    *low = *low + f * *band;
    const V high = x - *low - q * *band;
    *band = *band + f * high;
    return high;
}

// One sample through the passes of the mode, on a channel (float) or on a
// channel pair (f4); returns the filter value y. HQ runs two passes per
// sample and averages the chosen value across them.
template <int type, bool hq, class V>
LANE_RULE V filter_sample(V* low, V* band, V* last, V x, V f, V q) {
    const V low0 = *low, band0 = *band;
    V high = filter_pass(low, band, x, f, q);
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
        high = filter_pass(low, band, x, f, q);
        if constexpr (type == kHighPass) *last = high;
        else if constexpr (type == kNotch) *last = *low + high;
        return y;
    }
}

// The same sample on lanes of any types: a lane's type is given by its two
// bits, `odd` (high-pass and notch: the pass's high-pass value takes part)
// and `upper` (band-pass and notch). Each lane computes what filter_sample
// computes for its type, the same operations on the same values; the
// choices between them are selections, outside the filter's recursion.
template <bool hq, class V, class M>
LANE_RULE V filter_sample_any(V* low, V* band, V* last, V x, V f, V q, M odd, M upper) {
    const V low0 = *low, band0 = *band;
    V high = filter_pass(low, band, x, f, q);
    if constexpr (!hq) {
        return select(upper, select(odd, *low + high, *band), select(odd, high, *low));
    } else {
        // y = (a + b) / 2: (low0 + low), (last + high), (band0 + band) or
        // ((last + low) + high).
        const V a = select(upper, select(odd, *last + *low, band0), select(odd, *last, low0));
        const V b = select(odd, high, select(upper, *band, *low));
        const V y = (a + b) * splat<V>(0.5f);
        high = filter_pass(low, band, x, f, q);
        *last = select(odd, select(upper, *low + high, high), *last);
        return y;
    }
}

// The output of filter value y (its wet part at gain `wet`) and the dry part
// of input x at gain `dry`. Multiplying by 1/256 gives the bits of dividing
// by 256: both are exact scalings by a power of two, rounded once.
template <class V> LANE_RULE V filter_wet(V wet, V y) { return wet * y * splat<V>(1.0f / 256.0f); }
template <class V> LANE_RULE V filter_with_dry(V out, V dry, V x) { return out + dry * x * splat<V>(1.0f / 256.0f); }

// The output of filter value y and input x (the dry part only while Mix is
// below 256), on a channel (float) or four frames (f4).
template <class V>
LANE_RULE V filter_output(const piece_gains& g, V y, V x) {
    const V out = filter_wet(splat<V>(g.wet), y);
    return g.mix_dry ? filter_with_dry(out, splat<V>(g.dry), x) : out;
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

// The coefficients and gains of a piece from the smoothed values.
piece_gains gains_of(const filter_data* d, int64_t s, bool hq) {
    const int32_t volume = d->volume_cur / 256;
    const int32_t mix = d->ctl.get(CTL_MIX);
    piece_gains g;
    g.f = static_cast<float>(freq_coef(d->freq_cur, s, hq)) / 1024.0f;
    g.q = static_cast<float>(1536 - d->resonance_cur / 256) / 1024.0f;
    g.wet = static_cast<float>(mix * volume / 256);
    g.dry = static_cast<float>((256 - mix) * volume / 256);
    g.mix_dry = mix < 256;
    return g;
}

bool hq_mode(int32_t mode) { return mode == kModeHQ || mode == kModeHQMono; }

void render_piece(filter_data* d, float** inputs, float** outputs, int i0, int n, int channels, int64_t s,
                  noise_carry* noise) {
    const bool hq = hq_mode(d->ctl.get(CTL_MODE));
    const int32_t type = d->ctl.get(CTL_TYPE);
    const int32_t volume = d->volume_cur / 256;
    const int32_t mix = d->ctl.get(CTL_MIX);
    const piece_gains g = gains_of(d, s, hq);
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

// What a render does before its pieces: the output count of the mode, the
// Impulse's jump, the smoothing period of rate s (returned) and a step
// counter inside it.
int32_t render_start(filter_data* d, int32_t module, int64_t s, modnet_net* net) {
    modnet_set_number_of_outputs(mono_mode(d->ctl.get(CTL_MODE)) ? 1 : 2, module, net);
    if (d->ctl.raw[CTL_IMPULSE] != 0) {
        d->freq_cur = d->ctl.get(CTL_IMPULSE) * 256;
        d->ctl.raw[CTL_IMPULSE] = 0;
    }
    const int32_t period = static_cast<int32_t>(std::max<int64_t>(s / 200, 1));
    if (d->step_counter < 0 || d->step_counter >= period) d->step_counter = 0;
    return period;
}

// What follows a piece of n frames: the smoothing step when the period is
// full.
void piece_end(filter_data* d, int n, int32_t period) {
    d->step_counter += n;
    if (d->step_counter >= period) {
        smoothing_step(d);
        d->step_counter = 0;
    }
}

// The render of one module (MODNET_CMD_RENDER_REPLACE).
intptr_t render(filter_data* d, int32_t module, float** inputs, float** outputs, int32_t frames, modnet_net* net) {
    if (!d || !net || !effect_render_args_ok(inputs, outputs, frames)) return 0;
    const int64_t s = std::max(net->sampling_freq, 1);
    const int32_t period = render_start(d, module, s, net);
    noise_carry noise;
    for (int i0 = 0; i0 < frames;) {
        const int n = std::min(frames - i0, period - d->step_counter);
        const int channels = std::clamp(modnet_get_number_of_outputs(module, net), 0, 2);
        render_piece(d, inputs, outputs, i0, n, channels, s, &noise);
        i0 += n;
        piece_end(d, n, period);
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

#if VELVANE_X86_KERNELS
// Sibling Filters together (AVX2): up to four Filters of one batch class in
// one eight-lane register, five to eight in two. Lanes: Filter k's channel 0
// in lane 2k and its channel 1 in lane 2k + 1 (of a mono Filter, and of the
// places no Filter takes, the lanes run on silence into a scratch buffer and
// are never kept). Each lane does the plain loop's operations in its order
// (filter_sample_any: the four types differ only in which values make y and
// `last`), so every Filter's chain runs beside the others' and the chains'
// latency, which bounds one Filter, is paid once for all of them. Eight
// frames of each lane's channel load as a row and a transpose turns the rows
// into frames across the lanes; the outputs go back the same way.
//
// Pieces: every Filter keeps its own 5 ms pieces, so the block runs in spans
// between the piece ends of any of them; where a Filter's piece ends it takes
// its smoothing step and its next piece's coefficients, as the plain loop
// does between pieces.
//
// Noise: a Filter's plain render draws, piece by piece, all of channel 0's
// values and then all of channel 1's, from its own place in the sequence
// (the batch's noise entry). So in a piece that starts i0 frames into the
// call and lasts n frames, with C channels filtered, channel 0's lane starts
// C i0 draws after that place and channel 1's C i0 + n draws after it (the
// jump-ahead), and each lane steps once per frame. In the two-pass modes a
// frame adds the value drawn one draw earlier in the Filter's sequence: the
// value of the state its lane starts from, or 0 for the call's first frame.
constexpr int kLanes = 8, kFiltersPerRegister = kLanes / 2, kMaxRegisters = 2;
constexpr int kBatchFilters = kFiltersPerRegister * kMaxRegisters;  // Filters per kernel call

// A span's lanes: what it reads and what it leaves, lane l of register r at
// r * kLanes + l.
struct alignas(32) batch_lanes {
    float band[kMaxRegisters * kLanes], low[kMaxRegisters * kLanes], last[kMaxRegisters * kLanes];
    float f[kMaxRegisters * kLanes], q[kMaxRegisters * kLanes];
    float wet[kMaxRegisters * kLanes], dry[kMaxRegisters * kLanes];
    float drawn[kMaxRegisters * kLanes];     // the value the next frame adds in the two-pass modes
    uint32_t noise[kMaxRegisters * kLanes];  // the lane's noise state
    // Lane masks (all bits set or clear): the type's two bits, and a dry part.
    int32_t odd[kMaxRegisters * kLanes], upper[kMaxRegisters * kLanes], with_dry[kMaxRegisters * kLanes];
    const float* in[kMaxRegisters * kLanes];
    float* out[kMaxRegisters * kLanes];
};

// One register of a span: the lanes' memories and noise, and their
// coefficients for the span.
struct span_register {
    f32x8 band, low, last, drawn, f, q, wet, dry;
    u32x8 noise;
    mask8 odd, upper, with_dry;
};

AVX2_KERNEL inline f32x8 lanes_at(const float* a, int r) { return {_mm256_load_ps(a + r * kLanes)}; }
AVX2_KERNEL inline mask8 masks_at(const int32_t* a, int r) {
    return {_mm256_load_si256(reinterpret_cast<const __m256i*>(a + r * kLanes))};
}

AVX2_KERNEL inline span_register span_start(const batch_lanes& L, int r) {
    return {lanes_at(L.band, r), lanes_at(L.low, r), lanes_at(L.last, r), lanes_at(L.drawn, r),
            lanes_at(L.f, r), lanes_at(L.q, r), lanes_at(L.wet, r), lanes_at(L.dry, r),
            {_mm256_load_si256(reinterpret_cast<const __m256i*>(L.noise + r * kLanes))},
            masks_at(L.odd, r), masks_at(L.upper, r), masks_at(L.with_dry, r)};
}

AVX2_KERNEL inline void span_end(const span_register& g, batch_lanes* L, int r) {
    _mm256_store_ps(L->band + r * kLanes, g.band.v);
    _mm256_store_ps(L->low + r * kLanes, g.low.v);
    _mm256_store_ps(L->last + r * kLanes, g.last.v);
    _mm256_store_ps(L->drawn + r * kLanes, g.drawn.v);
    _mm256_store_si256(reinterpret_cast<__m256i*>(L->noise + r * kLanes), g.noise.v);
}

// One frame of a register's lanes: input x, the output returned.
template <bool hq, bool any_dry> AVX2_KERNEL inline __m256 span_frame(span_register* g, __m256 in) {
    f32x8 added = g->drawn;
    g->noise = denormal_noise_step(g->noise);
    g->drawn = bits_as_float(denormal_noise_bits(g->noise));
    if constexpr (!hq) added = g->drawn;
    const f32x8 x = {in};
    const f32x8 y = filter_sample_any<hq>(&g->low, &g->band, &g->last, x + added, g->f, g->q, g->odd, g->upper);
    f32x8 out = filter_wet(g->wet, y);
    if constexpr (any_dry) out = select(g->with_dry, filter_with_dry(out, g->dry, x), out);
    return out.v;
}

// Frames [from, to) of every lane of R registers.
template <int R, bool hq, bool any_dry>
[[gnu::noinline]] AVX2_KERNEL void filter_span_avx2(batch_lanes* L, int from, int to) {
    span_register g[R];
    for (int r = 0; r < R; r++) g[r] = span_start(*L, r);
    for (int i = from; i < to; i += kLanes) {
        const int t = std::min(kLanes, to - i);
        __m256 rows[R][kLanes];
        for (int r = 0; r < R; r++) {
            for (int l = 0; l < kLanes; l++) rows[r][l] = load_frames(L->in[r * kLanes + l] + i, t);
            transpose8(rows[r]);
        }
        if (t == kLanes) {
#pragma GCC unroll 8
            for (int j = 0; j < kLanes; j++)
                for (int r = 0; r < R; r++) rows[r][j] = span_frame<hq, any_dry>(&g[r], rows[r][j]);
        } else {
            for (int j = 0; j < t; j++)
                for (int r = 0; r < R; r++) rows[r][j] = span_frame<hq, any_dry>(&g[r], rows[r][j]);
        }
        for (int r = 0; r < R; r++) {
            transpose8(rows[r]);
            for (int l = 0; l < kLanes; l++) store_frames(L->out[r * kLanes + l] + i, rows[r][l], t);
        }
    }
    for (int r = 0; r < R; r++) span_end(g[r], L, r);
}

using span_kernel = void (*)(batch_lanes*, int, int);
// By register count, pass count and dry part.
constexpr span_kernel kSpanKernels[kMaxRegisters][2][2] = {
    {{filter_span_avx2<1, false, false>, filter_span_avx2<1, false, true>},
     {filter_span_avx2<1, true, false>, filter_span_avx2<1, true, true>}},
    {{filter_span_avx2<2, false, false>, filter_span_avx2<2, false, true>},
     {filter_span_avx2<2, true, false>, filter_span_avx2<2, true, true>}},
};

// Silence for the lanes without a channel, and where their outputs go.
alignas(32) constexpr float kSilence[MODNET_MAX_FRAMES] = {};

// One Filter of a kernel call.
struct batch_filter {
    filter_data* d;
    int channels;        // filtered: 1 in the mono modes, else 2
    int32_t period;      // smoothing period
    uint32_t noise;      // its place in the noise sequence
    int i0, n;           // its current piece
    uint32_t period_mul, period_add;  // the noise step of a whole period's draws
};

// Filter k's piece from frame i0 on: its length, coefficients and gains, and
// its lanes' noise. Channel 0's lane starts at the Filter's place for the
// call's first piece (with nothing drawn before it), else C i0 draws after
// it, where the piece before left the lane of the last channel (a mono
// Filter's one lane simply goes on); channel 1's lane starts n draws after
// channel 0's, by the whole period's step composed once or by the jump.
void start_piece(batch_filter* F, int k, int i0, int frames, int64_t s, bool hq, batch_lanes* L) {
    batch_filter& b = F[k];
    b.i0 = i0;
    b.n = std::min(frames - i0, b.period - b.d->step_counter);
    const piece_gains g = gains_of(b.d, s, hq);
    for (int c = 0; c < b.channels; c++) {
        const int l = 2 * k + c;
        L->f[l] = g.f, L->q[l] = g.q, L->wet[l] = g.wet, L->dry[l] = g.dry;
        L->with_dry[l] = g.mix_dry ? -1 : 0;
    }
    const int l = 2 * k;
    if (i0 == 0) {
        L->noise[l] = b.noise;
        L->drawn[l] = 0.0f;
    } else if (b.channels == 2) {
        L->noise[l] = L->noise[l + 1];
        L->drawn[l] = L->drawn[l + 1];
    }
    if (b.channels == 2) {
        L->noise[l + 1] = b.n == b.period ? L->noise[l] * b.period_mul + b.period_add
                                          : denormal_noise_jump(L->noise[l], static_cast<uint64_t>(b.n));
        L->drawn[l + 1] = denormal_noise_value(L->noise[l + 1]);
    }
}

// Up to kBatchFilters Filters of one class (the batch's entries first to
// first + count) in one kernel call.
void filter_group_avx2(const modnet_batch& batch, int first, int count, int32_t frames, modnet_net* net) {
    const int64_t s = std::max(net->sampling_freq, 1);
    const bool hq = hq_mode(static_cast<filter_data*>(net->modules[batch.modules[first]].data)->ctl.get(CTL_MODE));
    const int registers = count <= kFiltersPerRegister ? 1 : 2;
    alignas(32) float scratch[MODNET_MAX_FRAMES];
    batch_lanes L = {};
    for (int l = 0; l < registers * kLanes; l++) L.in[l] = kSilence, L.out[l] = scratch;
    batch_filter F[kBatchFilters];
    bool any_dry = false;
    for (int k = 0; k < count; k++) {
        const int32_t module = batch.modules[first + k];
        modnet_module& m = net->modules[module];
        filter_data* d = static_cast<filter_data*>(m.data);
        F[k] = {d, mono_mode(d->ctl.get(CTL_MODE)) ? 1 : 2, render_start(d, module, s, net), batch.noise[first + k],
                0, 0, 0, 0};
        denormal_noise_steps(static_cast<uint64_t>(F[k].period), &F[k].period_mul, &F[k].period_add);
        const int32_t type = d->ctl.get(CTL_TYPE);
        for (int c = 0; c < F[k].channels; c++) {
            const int l = 2 * k + c;
            L.in[l] = m.in[c], L.out[l] = m.out[c];
            L.band[l] = d->ch[c].band, L.low[l] = d->ch[c].low, L.last[l] = d->ch[c].last;
            L.odd[l] = type & 1 ? -1 : 0;
            L.upper[l] = type & 2 ? -1 : 0;
        }
        any_dry = any_dry || d->ctl.get(CTL_MIX) < 256;
        start_piece(F, k, 0, frames, s, hq, &L);
        batch.answers[first + k] = 1;
    }
    const span_kernel span = kSpanKernels[registers - 1][hq][any_dry];
    for (int i = 0; i < frames;) {
        int end = frames;
        for (int k = 0; k < count; k++) end = std::min(end, F[k].i0 + F[k].n);
        span(&L, i, end);
        for (int k = 0; k < count; k++) {
            if (F[k].i0 + F[k].n != end) continue;
            piece_end(F[k].d, F[k].n, F[k].period);
            if (end < frames) start_piece(F, k, end, frames, s, hq, &L);
        }
        i = end;
    }
    for (int k = 0; k < count; k++)
        for (int c = 0; c < F[k].channels; c++) {
            const int l = 2 * k + c;
            F[k].d->ch[c] = {L.band[l], L.low[l], L.last[l]};
        }
}

void filter_batch_avx2(const modnet_batch& batch, int32_t frames, modnet_net* net) {
    for (int first = 0; first < batch.count; first += kBatchFilters)
        filter_group_avx2(batch, first, std::min(kBatchFilters, batch.count - first), frames, net);
}
#endif

// A batch by the kernel level.
void filter_batch(const modnet_batch& batch, int32_t frames, modnet_net* net) {
#if VELVANE_X86_KERNELS
    if (g_kernel_level.avx2) return filter_batch_avx2(batch, frames, net);
#endif
    filter_batch_plain(batch, frames, net);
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
        filter_batch(*net->batch, frames, net);
        return 1;
    case MODNET_CMD_CLOSE: return 1;
    default: return effect_describe(command, sizeof(filter_data), "Filter", kInfo);
    }
}
