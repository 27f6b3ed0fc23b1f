// SPDX-License-Identifier: MIT
// Vocal filter effect: up to five formant band-pass filters in parallel per
// channel give the input a vowel colour; centre frequencies, bandwidths and
// levels come from vowel tables (a, e, i, o, u) of four voice characters,
// with a continuous morph between neighbouring vowels.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "modnet/dsp.h"
#include "modnet/effect.h"
#include "modnet/kernel_level.h"
#include "modnet/lanes_sse2.h"
#include "modnet/vocal_filter_data.h"
#include "modnet/types.h"

namespace {

using namespace vocal_filter;

// Indexed by character, then vowel; each row holds five centre frequencies in Hz, five bandwidths
// in Hz and five levels where 256 is full scale. The first formant is at 256 in every row, and the
// others are relative to it.
constexpr vowel_table kVowelTables[kCharacters] = {
    {
        {{800, 1150, 2900, 3900, 4950}, {80, 90, 120, 130, 140}, {256, 128, 6, 25, 0}},
        {{350, 2000, 2800, 3600, 4950}, {60, 100, 120, 150, 200}, {256, 25, 45, 2, 0}},
        {{270, 2140, 2950, 3900, 4950}, {60, 90, 100, 120, 120}, {256, 64, 12, 12, 1}},
        {{450, 800, 2830, 3800, 4950}, {70, 80, 100, 130, 135}, {256, 72, 20, 20, 0}},
        {{325, 700, 2700, 3800, 4950}, {50, 60, 170, 180, 200}, {256, 40, 4, 2, 0}},
    },
    {
        {{800, 1150, 2800, 3500, 4950}, {80, 90, 120, 130, 140}, {256, 161, 25, 4, 0}},
        {{400, 1600, 2700, 3300, 4950}, {60, 80, 120, 150, 200}, {256, 16, 8, 4, 0}},
        {{350, 1700, 2700, 3700, 4950}, {50, 100, 120, 150, 200}, {256, 25, 8, 4, 0}},
        {{450, 800, 2830, 3500, 4950}, {70, 80, 100, 130, 135}, {256, 90, 40, 10, 0}},
        {{325, 700, 2530, 3500, 4950}, {50, 60, 170, 180, 200}, {256, 64, 8, 2, 0}},
    },
    {
        {{650, 1080, 2650, 2900, 3250}, {80, 90, 120, 130, 140}, {256, 128, 114, 101, 20}},
        {{400, 1700, 2600, 3200, 3580}, {70, 80, 100, 120, 120}, {256, 51, 64, 51, 25}},
        {{290, 1870, 2800, 3250, 3540}, {40, 90, 100, 120, 120}, {256, 45, 32, 25, 8}},
        {{400, 800, 2600, 2800, 3000}, {40, 80, 100, 120, 120}, {256, 80, 64, 64, 12}},
        {{350, 600, 2700, 2900, 3300}, {40, 60, 100, 120, 120}, {256, 25, 36, 51, 12}},
    },
    {
        {{600, 1040, 2250, 2450, 2750}, {60, 70, 110, 120, 130}, {256, 114, 90, 90, 25}},
        {{400, 1620, 2400, 2800, 3100}, {40, 80, 100, 120, 120}, {256, 64, 90, 64, 32}},
        {{250, 1750, 2600, 3050, 3340}, {60, 90, 100, 120, 120}, {256, 8, 40, 20, 10}},
        {{400, 750, 2400, 2600, 2900}, {40, 80, 100, 120, 120}, {256, 72, 22, 25, 2}},
        {{350, 600, 2400, 2675, 2950}, {40, 80, 100, 120, 120}, {256, 25, 6, 10, 4}},
    },
};
static_assert(sizeof(kVowelTables) == kCharacters * kVowels * 3 * kFormants * sizeof(uint16_t));

// Morphed values for one formant: freq and width in Hz, level 0..512 with 256 as unity gain.
struct formant {
    int32_t freq, width, level;
};

// Formant k of the morph between two neighbouring vowels of the current
// character and vowel position.
formant formant_params(const vocal_filter_data* d, int k) {
    const int32_t v = std::min(d->ctl.get(CTL_VOWEL), 255);
    const int32_t r = v * 4 / 256, t = (v * 4) & 255, u = 256 - t;
    const vowel_row& a = (*d->tables[d->ctl.get(CTL_CHARACTER)])[r];
    const vowel_row& b = (*d->tables[d->ctl.get(CTL_CHARACTER)])[r + 1];
    formant f;
    f.freq = (b.freq[k] * t + a.freq[k] * u) >> 8;
    f.width = (b.width[k] * t + a.width[k] * u) >> 8;
    const int32_t level = std::min(d->ctl.get(CTL_AMP_ADD) + ((b.level[k] * t + a.level[k] * u) >> 8), 256);
    f.level = level * d->ctl.get(CTL_VOLUME) / 256;
    return f;
}

// Band-pass coefficients with a 0 dB peak for formant f at rate s.
void set_coefficients(formant_filter* ff, const formant& f, int32_t bandwidth, int32_t s) {
    // A bandwidth setting of 128 keeps the table width, so 80 Hz becomes 40 Hz at 64. The result
    // is held to 1..s / 2 because it is a divisor below; setting 0 therefore means 1 Hz.
    int32_t w = f.width * bandwidth / 128;
    w = std::min(w, s / 2);
    if (w <= 0) w = 1;
    const float omega = (static_cast<float>(f.freq) / static_cast<float>(s)) * 6.283184f;
    float sn, cs;
    sincosf(omega, &sn, &cs);
    // This is sin(omega) / 2Q with Q = centre / width. It is positive while the centre lies below
    // half the rate, which keeps the poles inside the unit circle.
    const float alpha = sn / (2.0f * static_cast<float>(f.freq) / static_cast<float>(w));
    const float a0 = 1.0f + alpha;
    ff->c0 = alpha / a0;
    ff->c1 = -alpha / a0;
    ff->c2 = -2.0f * cs / a0;
    ff->c3 = (1.0f - alpha) / a0;
    // Kept as an integer in 1/256 units and applied when the rows are mixed, not inside the
    // filter.
    ff->amp = f.level;
}

// Whether formant f runs at rate s: not at level 0, and not at or above half
// the sampling rate, which cannot be represented and where its filter would
// be unstable.
bool sounds(const formant& f, int32_t s) { return f.level != 0 && 2 * f.freq < s; }

// The channels a render runs: channel 0 alone in the mono mode.
int render_channels(const vocal_filter_data* d) { return d->ctl.raw[CTL_MONO] ? 1 : 2; }

// The draws of the shared noise of a render of `frames` frames: one per frame
// of every formant that runs, on every channel with buffers.
intptr_t noise_draws(const vocal_filter_data* d, float* const* inputs, float* const* outputs, int32_t frames,
                     int32_t s) {
    int count = 0;
    for (int k = 0; k < d->ctl.get(CTL_FORMANTS); k++)
        if (sounds(formant_params(d, k), s)) count++;
    return static_cast<intptr_t>(frames) * count * effect_channels_with_buffers(inputs, outputs, render_channels(d));
}

// The formants that sound are jobs: one band-pass chain each, adding its
// output at its level into its channel (the channel's first formant stores).
constexpr int kLanes = 4;
// Ten jobs at most (five formants, two channels) need (10 + 3) / 4 = 3 groups, which leaves two
// lanes idle.
constexpr int kMaxGroups = (2 * kFormants + kLanes - 1) / kLanes;
constexpr int kChunk = 512;  // frames whose rows are kept before they are mixed

// One band-pass run over one channel. Jobs of a channel must be adjacent with the first flag on
// the earliest, since the mix relies on that order.
struct formant_job {
    formant_filter* filter;
    const float* in;
    float* out;
    bool first;  // the channel's first formant: stores instead of adding
};

// Second-order section in direct form. The x[n-1] term has a zero coefficient, so x1 is kept just
// to become x2; the shifts must follow the sum and move the older value first.
template <class V> inline V formant_step(V x, V* x1, V* x2, V* y1, V* y2, V c0, V c1, V c2, V c3) {
    const V y = c0 * x + c1 * *x2 - c2 * *y1 - c3 * *y2;
    *x2 = *x1;
    *x1 = x;
    *y2 = *y1;
    *y1 = y;
    return y;
}

// The plain loop: the jobs one after another, each over the whole block.
// Noise: every frame adds the value drawn one frame before it, the call's
// very first frame nothing; the draws run on from one job into the next.
void vocal_filter_formants_plain(formant_job* jobs, int count, int frames) {
    float pending = 0.0f;
    for (int j = 0; j < count; j++) {
        formant_filter* f = jobs[j].filter;
        const float amp = static_cast<float>(f->amp) / 256.0f;
        float x1 = f->x1, x2 = f->x2, y1 = f->y1, y2 = f->y2;
        const float* in = jobs[j].in;
        float* out = jobs[j].out;
        for (int i = 0; i < frames; i++) {
            const float y = formant_step(in[i] + pending, &x1, &x2, &y1, &y2, f->c0, f->c1, f->c2, f->c3);
            pending = denormal_noise();
            if (jobs[j].first) out[i] = amp * y;
            else out[i] += amp * y;
        }
        f->x1 = x1;
        f->x2 = x2;
        f->y1 = y1;
        f->y2 = y2;
    }
}

#if VELVANE_X86_KERNELS
// The same jobs side by side (SSE2): four to a register, one job per lane,
// frame by frame; each band-pass chain is independent, so the lanes' chains
// run together. Noise: in the plain loop each job's draws follow all of the
// previous one's, so lane j starts j * frames draws on (the jump-ahead) and
// steps once per frame, and the shared state ends count * frames draws on.
// Each lane's outputs go to its own row; the rows then go into the
// channels in job order, as the plain loop adds them.
template <int G>
void formant_groups_sse2(formant_job* jobs, int count, int frames, float rows[][kChunk]) {
    formant_filter spare = {};
    formant_filter* f[G][kLanes];
    const float* in[G][kLanes];
    uint32_t start[G][kLanes];
    for (int g = 0; g < G; g++)
        for (int k = 0; k < kLanes; k++) {
            const int j = g * kLanes + k;
            f[g][k] = j < count ? jobs[j].filter : &spare;
            in[g][k] = jobs[j < count ? j : 0].in;
            start[g][k] = denormal_noise_jump(g_denormal_noise.state, static_cast<uint64_t>(j) * frames);
        }
    auto lanes = [&](int g, float formant_filter::*field) {
        return f4{_mm_setr_ps(f[g][0]->*field, f[g][1]->*field, f[g][2]->*field, f[g][3]->*field)};
    };
    f4 x1[G], x2[G], y1[G], y2[G], c0[G], c1[G], c2[G], c3[G];
    noise_lanes noise[G];
    for (int g = 0; g < G; g++) {
        x1[g] = lanes(g, &formant_filter::x1), x2[g] = lanes(g, &formant_filter::x2);
        y1[g] = lanes(g, &formant_filter::y1), y2[g] = lanes(g, &formant_filter::y2);
        c0[g] = lanes(g, &formant_filter::c0), c1[g] = lanes(g, &formant_filter::c1);
        c2[g] = lanes(g, &formant_filter::c2), c3[g] = lanes(g, &formant_filter::c3);
        noise[g] = noise_lanes(start[g], DENORMAL_NOISE_MUL, DENORMAL_NOISE_ADD);
    }
    // The call's very first frame adds nothing instead of a draw.
    const f4 first_frame = {_mm_castsi128_ps(_mm_setr_epi32(0, -1, -1, -1))};
    for (int c0_frame = 0; c0_frame < frames; c0_frame += kChunk) {
        const int n = std::min(kChunk, frames - c0_frame);
        auto frame = [&](int g, int i, f4 x) {
            f4 added = noise[g].values();
            if (g == 0 && c0_frame + i == 0) added.v = _mm_and_ps(added.v, first_frame.v);
            noise[g].step();
            return formant_step(x + added, &x1[g], &x2[g], &y1[g], &y2[g], c0[g], c1[g], c2[g], c3[g]);
        };
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            for (int g = 0; g < G; g++) {
                __m128 x[kLanes];
                for (int k = 0; k < kLanes; k++) x[k] = _mm_loadu_ps(in[g][k] + c0_frame + i);
                _MM_TRANSPOSE4_PS(x[0], x[1], x[2], x[3]);
                __m128 y[kLanes];
                for (int t = 0; t < 4; t++) y[t] = frame(g, i + t, {x[t]}).v;
                _MM_TRANSPOSE4_PS(y[0], y[1], y[2], y[3]);
                for (int k = 0; k < kLanes; k++) _mm_storeu_ps(rows[g * kLanes + k] + i, y[k]);
            }
        }
        for (; i < n; i++)
            for (int g = 0; g < G; g++) {
                const int at = c0_frame + i;
                float y[kLanes];
                const f4 x = {_mm_setr_ps(in[g][0][at], in[g][1][at], in[g][2][at], in[g][3][at])};
                _mm_storeu_ps(y, frame(g, i, x).v);
                for (int k = 0; k < kLanes; k++) rows[g * kLanes + k][i] = y[k];
            }
        // The rows into the channels, formant by formant.
        for (int j = 0; j < count; j++) {
            const float amp = static_cast<float>(jobs[j].filter->amp) / 256.0f;
            float* out = jobs[j].out + c0_frame;
            const float* y = rows[j];
            if (jobs[j].first)
                for (int t = 0; t < n; t++) out[t] = amp * y[t];
            else
                for (int t = 0; t < n; t++) out[t] += amp * y[t];
        }
    }
    for (int g = 0; g < G; g++) {
        float lane[4][kLanes];
        _mm_storeu_ps(lane[0], x1[g].v);
        _mm_storeu_ps(lane[1], x2[g].v);
        _mm_storeu_ps(lane[2], y1[g].v);
        _mm_storeu_ps(lane[3], y2[g].v);
        for (int k = 0; k < kLanes && g * kLanes + k < count; k++) {
            formant_filter* ff = f[g][k];
            ff->x1 = lane[0][k];
            ff->x2 = lane[1][k];
            ff->y1 = lane[2][k];
            ff->y2 = lane[3][k];
        }
    }
    g_denormal_noise.state = denormal_noise_jump(g_denormal_noise.state, static_cast<uint64_t>(count) * frames);
}

void vocal_filter_formants_sse2(formant_job* jobs, int count, int frames) {
    float rows[kMaxGroups * kLanes][kChunk];
    if (count <= kLanes) formant_groups_sse2<1>(jobs, count, frames, rows);
    else if (count <= 2 * kLanes) formant_groups_sse2<2>(jobs, count, frames, rows);
    else formant_groups_sse2<3>(jobs, count, frames, rows);
}
#endif

void run_formants(formant_job* jobs, int count, int frames) {
#if VELVANE_X86_KERNELS
    if (g_kernel_level.sse2) return vocal_filter_formants_sse2(jobs, count, frames);
#endif
    vocal_filter_formants_plain(jobs, count, frames);
}

// Leaves the coefficients alone, since each render recomputes those it uses.
void clear_history(vocal_filter_data* d) {
    for (formant_filter& f : d->filters) f.x1 = f.x2 = f.y1 = f.y2 = 0.0f;
}

}  // namespace

intptr_t vocal_filter_handler(void* data, int32_t module, float** inputs, float** outputs, int32_t frames,
                              int32_t command, modnet_net* net) {
    vocal_filter_data* d = static_cast<vocal_filter_data*>(data);
    switch (command) {
    case MODNET_CMD_INIT:
        if (!d) return 0;
        d->ctl.register_all(module, net);
        std::memset(d->filters, 0, sizeof d->filters);
        for (int i = 0; i < kCharacters; i++) d->tables[i] = &kVowelTables[i];
        return 1;
    case MODNET_CMD_CLEAN:
        if (!d) return 0;
        clear_history(d);
        return 1;
    case MODNET_CMD_NOISE_DRAWS:
        if (!d || !net || !effect_render_args_ok(inputs, outputs, frames)) return 0;
        return noise_draws(d, inputs, outputs, frames, std::max(net->sampling_freq, 1));
    case MODNET_CMD_RENDER_REPLACE: {
        if (!d || !net || !effect_render_args_ok(inputs, outputs, frames))
            return 0;
        modnet_set_number_of_outputs(render_channels(d), module, net);
        const int channels = std::clamp(modnet_get_number_of_outputs(module, net), 0, 2);
        const int32_t s = std::max(net->sampling_freq, 1);
        const int32_t formants = d->ctl.get(CTL_FORMANTS);
        const int32_t bandwidth = d->ctl.get(CTL_BANDWIDTH);
        formant params[kFormants];
        for (int k = 0; k < formants; k++) params[k] = formant_params(d, k);
        formant_job jobs[2 * kFormants];
        int count = 0;
        for (int c = 0; c < channels; c++) {
            if (!inputs[c] || !outputs[c]) continue;
            bool first = true;
            for (int k = 0; k < formants; k++) {
                formant_filter* ff = &d->filters[2 * k + c];
                set_coefficients(ff, params[k], bandwidth, s);
                if (!sounds(params[k], s)) continue;
                jobs[count++] = {ff, inputs[c], outputs[c], first};
                first = false;
            }
        }
        const bool any = count > 0;
        if (any) run_formants(jobs, count, frames);
        return any ? 1 : 0;
    }
    case MODNET_CMD_CLOSE: return 1;
    default:
        return effect_describe(command, sizeof(vocal_filter_data), "Vocal filter",
                               "Vocal filter.\n(Five formants)");
    }
}
