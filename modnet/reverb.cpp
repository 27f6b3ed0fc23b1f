// SPDX-License-Identifier: MIT
// Reverb effect: a DC blocking filter per input channel, then a bank of eight
// parallel low-pass-feedback comb filters and four series all-pass filters
// per output channel, the right bank 23 samples longer than the left for a
// stereo spread; with freeze, stereo width and a cheaper half-filter mode.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/mem.h"
#include "modnet/dsp.h"
#include "modnet/effect.h"
#include "modnet/reverb_data.h"
#include "modnet/kernel_level.h"
#include "modnet/lanes_avx2.h"
#include "modnet/lanes_sse2.h"
#include "modnet/types.h"

namespace {

using namespace reverb;

// Loop lengths at 44100 Hz: left bank, then the right bank 23 samples longer.
constexpr int32_t kCombLengths[kCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617,
                                          1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640};
constexpr int32_t kAllpassLengths[kAllpasses] = {556, 441, 341, 225, 579, 464, 364, 248};
static_assert(kCombLengths[8] - kCombLengths[0] == 23 && kCombLengths[15] - kCombLengths[7] == 23);
static_assert(kAllpassLengths[4] - kAllpassLengths[0] == 23 && kAllpassLengths[7] - kAllpassLengths[3] == 23);

enum { kModeHQ, kModeHQMono, kModeLQ, kModeLQMono };

// Loop length of a filter at sampling rate s, scaled from its 44100 Hz length
// and kept inside the buffer's fixed capacity.
int32_t scaled_length(int32_t length, int32_t s, int32_t capacity) {
    if (s != 44100) {
        const int64_t k = static_cast<int64_t>(s) * 2048 / 44100;
        length = static_cast<int32_t>(std::min<int64_t>((length * k) >> 11, capacity));
    }
    return std::clamp(length, 1, capacity);
}

void clear_all(reverb_data* d) {
    for (reverb_comb& c : d->combs) {
        if (c.buffer) std::memset(c.buffer, 0, sizeof(float) * kCombCapacity);
        c.filter_store = 0.0f;
    }
    for (reverb_allpass& a : d->allpasses)
        if (a.buffer) std::memset(a.buffer, 0, sizeof(float) * kAllpassCapacity);
    d->dc_x[0] = d->dc_x[1] = d->dc_y[0] = d->dc_y[1] = 0.0f;
}

void init_filters(reverb_data* d, int32_t s) {
    d->combs_num = kCombs / 2;
    for (int i = 0; i < kCombs; i++) {
        reverb_comb& c = d->combs[i];
        c.buffer = static_cast<float*>(mem_new(0, sizeof(float) * kCombCapacity, "modnet_reverb"));
        c.size = scaled_length(kCombLengths[i], s, kCombCapacity);
        c.pos = 0;
        c.feedback = c.filter_store = c.damp1 = c.damp2 = 0.0f;
    }
    d->allpasses_num = kAllpasses / 2;
    for (int i = 0; i < kAllpasses; i++) {
        reverb_allpass& a = d->allpasses[i];
        a.buffer = static_cast<float*>(mem_new(0, sizeof(float) * kAllpassCapacity, "modnet_reverb"));
        a.size = scaled_length(kAllpassLengths[i], s, kAllpassCapacity);
        a.pos = 0;
        a.feedback = 0.5f;
    }
    clear_all(d);
}

bool buffers_ready(const reverb_data* d) {
    for (const reverb_comb& c : d->combs)
        if (!c.buffer) return false;
    for (const reverb_allpass& a : d->allpasses)
        if (!a.buffer) return false;
    return true;
}

// Feedback and damping of every comb from the controllers (or freeze).
void update_coefficients(reverb_data* d, int32_t s) {
    int32_t b = 256, a = 256;
    if (!d->ctl.raw[CTL_FREEZE]) {
        b = d->ctl.get(CTL_FEEDBACK) * 71 / 256 + 179;
        const double fc = (256 - d->ctl.get(CTL_DAMP)) * 128 + 128;
        const double t = 1.0 / s;
        a = static_cast<int32_t>(256.0 * t / (t + 1.0 / (2.0 * M_PI * fc)));
    }
    for (reverb_comb& c : d->combs) {
        c.feedback = static_cast<float>(b) / 256.0f;
        c.damp1 = static_cast<float>(a) / 256.0f;
        c.damp2 = 1.0f - static_cast<float>(a) / 256.0f;
    }
}

// The DC blocker's memory decays geometrically in silence and gets no noise
// of its own (the noise is added after it), so below this level (-600 dB,
// far under anything audible) it is flushed to zero instead of sinking into
// denormal numbers, which are slow on the audio thread.
constexpr float kDcFlushLevel = 1e-30f;

inline float dc_flush(float y) { return std::fabs(y) < kDcFlushLevel ? 0.0f : y; }

// The render's stages. Each has its plain loop (one channel, one filter, one
// frame and one noise draw at a time) and on x86 an SSE2 kernel beside it
// that gives the same bits and leaves the noise where the plain loop does;
// reverb_stages picks one set of them per block.

// One channel's DC blocker, adding the noise after it.
void dc_block(reverb_data* d, int c, const float* in, float* out, int frames) {
    float x_prev = d->dc_x[c], y_prev = d->dc_y[c];
    const float coef = d->dc_coef;
    for (int i = 0; i < frames; i++) {
        const float y = dc_flush(coef * y_prev + in[i] - x_prev);
        out[i] = y + denormal_noise();
        x_prev = in[i];
        y_prev = y;
    }
    d->dc_x[c] = x_prev;
    d->dc_y[c] = y_prev;
}

void reverb_dc_pair_plain(reverb_data* d, float* const* inputs, float* const* outputs, int frames) {
    for (int c = 0; c < 2; c++) dc_block(d, c, inputs[c], outputs[c], frames);
}

// The mono sum the combs take: both channels' halves, or the left channel
// alone (right null).
void reverb_mono_plain(const float* left, const float* right, float* mono, int frames) {
    for (int i = 0; i < frames; i++) mono[i] = right ? (left[i] + right[i]) * 0.5f : left[i];
}

// The combs run four to a group (see reverb_combs_sse2); the plain loop runs
// each comb over the block in turn, adding its values to its bank's sums in
// comb order.
constexpr int kGroup = 4;

struct comb_group {
    reverb_comb* comb[kGroup];
    float* sum;  // the bank sums the group adds to
};

// One frame of one comb, adding its value to *sum.
inline void comb_frame(reverb_comb* c, float* store, int32_t pos, float m, float* sum) {
    const float v = c->buffer[pos];
    *store = v * c->damp1 + *store * c->damp2;
    c->buffer[pos] = m + *store * c->feedback;
    *sum += v;
}

void reverb_combs_plain(comb_group* groups, int count, const float* m, int frames) {
    for (int g = 0; g < count; g++)
        for (reverb_comb* c : groups[g].comb) {
            int32_t pos = c->pos < c->size ? c->pos : 0;
            float store = c->filter_store;
            for (int i = 0; i < frames; i++) {
                comb_frame(c, &store, pos, m[i], groups[g].sum + i);
                if (++pos >= c->size) pos = 0;
            }
            c->filter_store = store;
            c->pos = pos;
        }
}

void reverb_allpass_plain(reverb_allpass* a, float* z, int frames) {
    int32_t pos = a->pos < a->size ? a->pos : 0;
    for (int i = 0; i < frames; i++) {
        const float v = a->buffer[pos];
        a->buffer[pos] = z[i] + v * a->feedback;
        z[i] = v - z[i];
        if (++pos >= a->size) pos = 0;
    }
    a->pos = pos;
}

// Wet bank sums and the dry input into one channel's output. Dividing by 256
// is multiplying by 2^-8: exact either way.
void reverb_output_plain(const float* bank, const float* in, float* out, float gain, float dry, int frames) {
    for (int j = 0; j < frames; j++) out[j] = bank[j] * 0.0625f * gain / 256.0f + dry * in[j] / 256.0f;
}

#if VELVANE_X86_KERNELS
// The lanes of y that the flush clears (all bits set), found on the bit
// patterns: |y| < level orders like the values for every non-negative
// float, and a NaN's bits compare above, as the float compare says no.
inline __m128 dc_flushed(f4 y) {
    const __m128i bits = _mm_and_si128(_mm_castps_si128(y.v), _mm_set1_epi32(0x7FFFFFFF));
    return _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_castps_si128(_mm_set1_ps(kDcFlushLevel)), bits));
}
inline f4 cleared(f4 y, __m128 lanes) { return {_mm_andnot_ps(lanes, y.v)}; }

// Both channels' DC blockers side by side in one register (the channel pair
// of lanes_sse2.h). Channel 1's draws follow all of channel 0's in the
// shared sequence, so its noise starts `frames` draws ahead and the shared
// state ends 2 * frames draws on.
void reverb_dc_pair_sse2(reverb_data* d, float* const* inputs, float* const* outputs, int frames) {
    // The memory is carried before its flush: the product coef * y of the
    // flushed value equals the product of the unflushed one with the flushed
    // lanes cleared (coef is positive), so the flush test runs beside the
    // multiply instead of after it.
    f4 x_prev = pair_of(d->dc_x[0], d->dc_x[1]), raw = pair_of(d->dc_y[0], d->dc_y[1]);
    const f4 coef = splat<f4>(d->dc_coef);
    __m128i state = noise_pair(g_denormal_noise.state, denormal_noise_jump(g_denormal_noise.state, frames));
    auto frame = [&](f4 x) {
        raw = cleared(coef * raw, dc_flushed(raw)) + x - x_prev;
        x_prev = x;
        state = noise_pair_step(state);
        return cleared(raw, dc_flushed(raw)) + noise_pair_value(state);
    };
    int i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128 x0 = _mm_loadu_ps(inputs[0] + i), x1 = _mm_loadu_ps(inputs[1] + i);
        const f4 y0 = frame(pair_at<0>(x0, x1)), y1 = frame(pair_at<1>(x0, x1));
        const f4 y2 = frame(pair_at<2>(x0, x1)), y3 = frame(pair_at<3>(x0, x1));
        __m128 o0, o1;
        pairs_split(y0, y1, y2, y3, &o0, &o1);
        _mm_storeu_ps(outputs[0] + i, o0);
        _mm_storeu_ps(outputs[1] + i, o1);
    }
    for (; i < frames; i++) {
        const f4 y = frame(pair_of(inputs[0][i], inputs[1][i]));
        outputs[0][i] = pair_first(y);
        outputs[1][i] = pair_second(y);
    }
    d->dc_x[0] = pair_first(x_prev);
    d->dc_x[1] = pair_second(x_prev);
    const f4 y_prev = cleared(raw, dc_flushed(raw));
    d->dc_y[0] = pair_first(y_prev);
    d->dc_y[1] = pair_second(y_prev);
    g_denormal_noise.state = noise_pair_second(state);
}

void reverb_mono_sse2(const float* left, const float* right, float* mono, int frames) {
    const f4 half = splat<f4>(0.5f);
    int i = 0;
    if (right)
        for (; i + 4 <= frames; i += 4)
            _mm_storeu_ps(mono + i, ((f4{_mm_loadu_ps(left + i)} + f4{_mm_loadu_ps(right + i)}) * half).v);
    reverb_mono_plain(left + i, right ? right + i : nullptr, mono + i, frames - i);
}

// Lanes: one comb per lane, four combs to a group, frame by frame across the
// group: every comb's filter chain is independent, so the groups' chains run
// side by side. Within a stretch where no comb of the groups wraps, frame i
// reads and then writes position pos + i of each buffer and nothing else, so
// four frames of a comb load and store as one vector and a transpose turns
// them into four frames across the group. The bank sums take each comb's
// value in comb order, as the plain loop adds them. No noise is drawn here.
template <int G>
void comb_groups_sse2(comb_group* groups, const float* m, int frames) {
    float store[G][kGroup];
    int32_t pos[G][kGroup];
    for (int g = 0; g < G; g++)
        for (int k = 0; k < kGroup; k++) {
            const reverb_comb* c = groups[g].comb[k];
            store[g][k] = c->filter_store;
            pos[g][k] = c->pos < c->size ? c->pos : 0;
        }
    for (int i = 0; i < frames;) {
        int stretch = frames - i;
        for (int g = 0; g < G; g++)
            for (int k = 0; k < kGroup; k++) stretch = std::min(stretch, groups[g].comb[k]->size - pos[g][k]);
        f4 st[G], damp1[G], damp2[G], feedback[G];
        for (int g = 0; g < G; g++) {
            reverb_comb* const* c = groups[g].comb;
            st[g] = {_mm_loadu_ps(store[g])};
            damp1[g] = {_mm_setr_ps(c[0]->damp1, c[1]->damp1, c[2]->damp1, c[3]->damp1)};
            damp2[g] = {_mm_setr_ps(c[0]->damp2, c[1]->damp2, c[2]->damp2, c[3]->damp2)};
            feedback[g] = {_mm_setr_ps(c[0]->feedback, c[1]->feedback, c[2]->feedback, c[3]->feedback)};
        }
        int j = 0;
        for (; j + 4 <= stretch; j += 4) {
            const __m128 mv = _mm_loadu_ps(m + i + j);
            const f4 mt[4] = {{_mm_shuffle_ps(mv, mv, 0x00)}, {_mm_shuffle_ps(mv, mv, 0x55)},
                              {_mm_shuffle_ps(mv, mv, 0xAA)}, {_mm_shuffle_ps(mv, mv, 0xFF)}};
#pragma GCC unroll 4
            for (int g = 0; g < G; g++) {
                reverb_comb* const* c = groups[g].comb;
                float* const at[kGroup] = {c[0]->buffer + pos[g][0] + j, c[1]->buffer + pos[g][1] + j,
                                           c[2]->buffer + pos[g][2] + j, c[3]->buffer + pos[g][3] + j};
                __m128 v0 = _mm_loadu_ps(at[0]), v1 = _mm_loadu_ps(at[1]), v2 = _mm_loadu_ps(at[2]);
                __m128 v3 = _mm_loadu_ps(at[3]);
                float* const sum_at = groups[g].sum + i + j;
                _mm_storeu_ps(sum_at, (f4{_mm_loadu_ps(sum_at)} + f4{v0} + f4{v1} + f4{v2} + f4{v3}).v);
                _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
                st[g] = f4{v0} * damp1[g] + st[g] * damp2[g];
                __m128 w0 = (mt[0] + st[g] * feedback[g]).v;
                st[g] = f4{v1} * damp1[g] + st[g] * damp2[g];
                __m128 w1 = (mt[1] + st[g] * feedback[g]).v;
                st[g] = f4{v2} * damp1[g] + st[g] * damp2[g];
                __m128 w2 = (mt[2] + st[g] * feedback[g]).v;
                st[g] = f4{v3} * damp1[g] + st[g] * damp2[g];
                __m128 w3 = (mt[3] + st[g] * feedback[g]).v;
                _MM_TRANSPOSE4_PS(w0, w1, w2, w3);
                _mm_storeu_ps(at[0], w0);
                _mm_storeu_ps(at[1], w1);
                _mm_storeu_ps(at[2], w2);
                _mm_storeu_ps(at[3], w3);
            }
        }
        for (int g = 0; g < G; g++) _mm_storeu_ps(store[g], st[g].v);
        for (; j < stretch; j++)
            for (int g = 0; g < G; g++)
                for (int k = 0; k < kGroup; k++)
                    comb_frame(groups[g].comb[k], &store[g][k], pos[g][k] + j, m[i + j], groups[g].sum + i + j);
        for (int g = 0; g < G; g++)
            for (int k = 0; k < kGroup; k++) {
                pos[g][k] += stretch;
                if (pos[g][k] >= groups[g].comb[k]->size) pos[g][k] = 0;
            }
        i += stretch;
    }
    for (int g = 0; g < G; g++)
        for (int k = 0; k < kGroup; k++) {
            groups[g].comb[k]->filter_store = store[g][k];
            groups[g].comb[k]->pos = pos[g][k];
        }
}

void reverb_combs_sse2(comb_group* groups, int count, const float* m, int frames) {
    switch (count) {
    case 1: comb_groups_sse2<1>(groups, m, frames); break;
    case 2: comb_groups_sse2<2>(groups, m, frames); break;
    default: comb_groups_sse2<kCombs / kGroup>(groups, m, frames); break;
    }
}

// An all-pass over the block. Within a stretch where its buffer does not
// wrap, every frame reads and writes its own position only, so the frames
// run four at a time, lane k holding frame j + k.
void reverb_allpass_sse2(reverb_allpass* a, float* z, int frames) {
    float* buf = a->buffer;
    int32_t pos = a->pos < a->size ? a->pos : 0;
    const f4 feedback = splat<f4>(a->feedback);
    for (int i = 0; i < frames;) {
        const int stretch = std::min(frames - i, a->size - pos);
        float* b = buf + pos;
        float* zi = z + i;
        int j = 0;
        for (; j + 4 <= stretch; j += 4) {
            const f4 v = {_mm_loadu_ps(b + j)}, x = {_mm_loadu_ps(zi + j)};
            _mm_storeu_ps(b + j, (x + v * feedback).v);
            _mm_storeu_ps(zi + j, (v - x).v);
        }
        for (; j < stretch; j++) {
            const float v = b[j];
            b[j] = zi[j] + v * a->feedback;
            zi[j] = v - zi[j];
        }
        pos += stretch;
        if (pos >= a->size) pos = 0;
        i += stretch;
    }
    a->pos = pos;
}

void reverb_output_sse2(const float* bank, const float* in, float* out, float gain, float dry, int frames) {
    const f4 wet_scale = splat<f4>(0.0625f), gain4 = splat<f4>(gain), dry4 = splat<f4>(dry);
    const f4 one_256th = splat<f4>(1.0f / 256.0f);
    int j = 0;
    for (; j + 4 <= frames; j += 4) {
        const f4 b = {_mm_loadu_ps(bank + j)}, x = {_mm_loadu_ps(in + j)};
        _mm_storeu_ps(out + j, (b * wet_scale * gain4 * one_256th + dry4 * x * one_256th).v);
    }
    reverb_output_plain(bank + j, in + j, out + j, gain, dry, frames - j);
}
#endif

#if VELVANE_X86_KERNELS
// Eight frames of a comb's loop from position pos on, wrapping at its end
// when they reach it (a loop of at least 8 frames, so that no position
// comes twice).
AVX2_KERNEL inline __m256 comb_row(const reverb_comb* c, int32_t pos) {
    if (pos + 8 <= c->size) return _mm256_loadu_ps(c->buffer + pos);
    const __m256i at = _mm256_add_epi32(_mm256_set1_epi32(pos), lanes8());
    const __m256i wrapped = _mm256_sub_epi32(at, _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(c->size), at),
                                                                     _mm256_set1_epi32(c->size)));
    return _mm256_i32gather_ps(c->buffer, wrapped, 4);
}

AVX2_KERNEL inline void comb_row_store(reverb_comb* c, int32_t pos, __m256 v) {
    if (pos + 8 <= c->size) return _mm256_storeu_ps(c->buffer + pos, v);
    alignas(32) float row[8];
    _mm256_store_ps(row, v);
    for (int l = 0; l < 8; l++) c->buffer[pos + l < c->size ? pos + l : pos + l - c->size] = row[l];
}

// Eight frames of eight combs, from mono input m: the rows (one comb's eight
// frames each) into the bank sums in comb order, then transposed into frames
// across the combs for the recursions, and back. Without `wrapping`, no
// comb's loop ends inside the eight frames and each row is a plain load and
// store at `at`; else the rows wrap where the loops end.
template <bool wrapping>
AVX2_KERNEL inline void comb_chunk_avx2(reverb_comb* const* comb, const int32_t* pos, float* const* at,
                                        float* const sum[2], const float* m, f32x8* st, f32x8 damp1, f32x8 damp2,
                                        f32x8 feedback) {
    __m256 rows[8];
    for (int k = 0; k < 8; k++) rows[k] = wrapping ? comb_row(comb[k], pos[k]) : _mm256_loadu_ps(at[k]);
    // Both groups of a bank add to one sum, loaded and stored once.
    const bool one_bank = sum[0] == sum[1];
    for (int h = 0; h < 2; h += one_bank ? 2 : 1) {
        f32x8 s = {_mm256_loadu_ps(sum[h])};
        for (int k = kGroup * h; k < (one_bank ? 8 : kGroup * (h + 1)); k++) s = s + f32x8{rows[k]};
        _mm256_storeu_ps(sum[h], s.v);
    }
    transpose8(rows);
#pragma GCC unroll 8
    for (int f = 0; f < 8; f++) {
        *st = f32x8{rows[f]} * damp1 + *st * damp2;
        rows[f] = (f32x8{_mm256_broadcast_ss(m + f)} + *st * feedback).v;
    }
    transpose8(rows);
    for (int k = 0; k < 8; k++) {
        if (wrapping) comb_row_store(comb[k], pos[k], rows[k]);
        else _mm256_storeu_ps(at[k], rows[k]);
    }
}

// Eight combs in one register (AVX2): groups g and g + 1, comb k of a group
// in lane 4 (its group - g) + k, eight frames at a time: eight frames of
// each comb load as a row and a transpose turns the rows into frames across
// the combs, as in comb_groups_sse2. Runs of eight frames inside which no
// loop ends load and store whole rows; the eight frames in which some loop
// ends gather their rows and store them element by element, wrapping. The
// bank sums take each comb's value in comb order, the first group's four
// rows, then the second's. The frames after the last whole eight, and combs
// of loops shorter than eight frames (sampling rates below some 320 Hz), run
// as the plain loop. Sixteen combs run as two such passes: their rows and
// coefficients in one loop would not fit the registers, and the spills cost
// more than the overlap of the two recursions gains.
AVX2_KERNEL void comb_octet_avx2(comb_group* groups, const float* m, int frames) {
    reverb_comb* comb[8];
    alignas(32) float store[8], damp1[8], damp2[8], feedback[8];
    int32_t pos[8];
    for (int k = 0; k < 8; k++) {
        reverb_comb* c = comb[k] = groups[k / kGroup].comb[k % kGroup];
        if (c->size < 8) return reverb_combs_plain(groups, 2, m, frames);
        store[k] = c->filter_store;
        pos[k] = c->pos < c->size ? c->pos : 0;
        damp1[k] = c->damp1, damp2[k] = c->damp2, feedback[k] = c->feedback;
    }
    const f32x8 d1 = {_mm256_load_ps(damp1)}, d2 = {_mm256_load_ps(damp2)}, fb = {_mm256_load_ps(feedback)};
    f32x8 st = {_mm256_load_ps(store)};
    auto advance = [&](int n) {
        for (int k = 0; k < 8; k++) {
            pos[k] += n;
            if (pos[k] >= comb[k]->size) pos[k] -= comb[k]->size;
        }
    };
    int i = 0;
    while (i + 8 <= frames) {
        int run = frames - i;
        for (int k = 0; k < 8; k++) run = std::min(run, comb[k]->size - pos[k]);
        float* at[8];
        for (int k = 0; k < 8; k++) at[k] = comb[k]->buffer + pos[k];
        float* sum[2] = {groups[0].sum + i, groups[1].sum + i};
        if (run < 8) {
            comb_chunk_avx2<true>(comb, pos, at, sum, m + i, &st, d1, d2, fb);
            advance(8);
            i += 8;
            continue;
        }
        const int whole = run / 8 * 8;
        for (int j = 0; j < whole; j += 8) {
            comb_chunk_avx2<false>(comb, pos, at, sum, m + i + j, &st, d1, d2, fb);
            for (float*& a : at) a += 8;
            sum[0] += 8, sum[1] += 8;
        }
        advance(whole);
        i += whole;
    }
    _mm256_store_ps(store, st.v);
    for (int k = 0; k < 8; k++) {
        reverb_comb* c = comb[k];
        for (int f = i; f < frames; f++) {
            comb_frame(c, &store[k], pos[k], m[f], groups[k / kGroup].sum + f);
            if (++pos[k] >= c->size) pos[k] = 0;
        }
        c->filter_store = store[k];
        c->pos = pos[k];
    }
}

// Eight combs to a pass, a group of four (LQmono) by the SSE2 kernel.
void reverb_combs_avx2(comb_group* groups, int count, const float* m, int frames) {
    int g = 0;
    for (; g + 2 <= count; g += 2) comb_octet_avx2(groups + g, m, frames);
    if (g < count) reverb_combs_sse2(groups + g, count - g, m, frames);
}

// An all-pass over the block, eight frames at a time within a stretch where
// its buffer does not wrap (as reverb_allpass_sse2 four at a time).
AVX2_KERNEL void reverb_allpass_avx2(reverb_allpass* a, float* z, int frames) {
    float* buf = a->buffer;
    int32_t pos = a->pos < a->size ? a->pos : 0;
    const f32x8 feedback = splat<f32x8>(a->feedback);
    for (int i = 0; i < frames;) {
        const int stretch = std::min(frames - i, a->size - pos);
        float* b = buf + pos;
        float* zi = z + i;
        for (int j = 0; j < stretch; j += 8) {
            const int t = std::min(8, stretch - j);
            const f32x8 v = {load_frames(b + j, t)}, x = {load_frames(zi + j, t)};
            store_frames(b + j, (x + v * feedback).v, t);
            store_frames(zi + j, (v - x).v, t);
        }
        pos += stretch;
        if (pos >= a->size) pos = 0;
        i += stretch;
    }
    a->pos = pos;
}
#endif

struct reverb_stages {
    void (*dc_pair)(reverb_data*, float* const*, float* const*, int);
    void (*mono)(const float*, const float*, float*, int);
    void (*combs)(comb_group*, int, const float*, int);
    void (*allpass)(reverb_allpass*, float*, int);
    void (*output)(const float*, const float*, float*, float, float, int);
};
constexpr reverb_stages kPlainStages = {reverb_dc_pair_plain, reverb_mono_plain, reverb_combs_plain,
                                        reverb_allpass_plain, reverb_output_plain};
#if VELVANE_X86_KERNELS
constexpr reverb_stages kSse2Stages = {reverb_dc_pair_sse2, reverb_mono_sse2, reverb_combs_sse2, reverb_allpass_sse2,
                                       reverb_output_sse2};
constexpr reverb_stages kAvx2Stages = {reverb_dc_pair_sse2, reverb_mono_sse2, reverb_combs_avx2, reverb_allpass_avx2,
                                       reverb_output_sse2};
#endif

const reverb_stages& stages() {
#if VELVANE_X86_KERNELS
    if (g_kernel_level.avx2) return kAvx2Stages;
    if (g_kernel_level.sse2) return kSse2Stages;
#endif
    return kPlainStages;
}

// The active combs are both banks or one (kCombs / 2 combs each), all of
// them or every second one: 4, 8 or 16 combs, which fill 1, 2 or 4 whole
// groups, each inside one bank. Those are the counts reverb_combs_sse2
// dispatches.
static_assert(kCombs == 4 * kGroup, "the active combs fill 1, 2 or 4 whole groups");

// The active combs (every step-th of each bank) in groups; returns the count.
int comb_groups(reverb_data* d, float* const* bank, int channels, int step, comb_group* groups) {
    int count = 0, in_group = 0;
    for (int k = 0; k < d->combs_num * channels; k += step) {
        if (in_group == 0) groups[count].sum = bank[k < kCombs / 2 ? 0 : 1];
        groups[count].comb[in_group] = &d->combs[k];
        if (++in_group == kGroup) in_group = 0, count++;
    }
    return count;
}

bool mono_mode(const reverb_data* d) {
    const int32_t mode = d->ctl.get(CTL_MODE);
    return mode == kModeHQMono || mode == kModeLQMono;
}

// The channels a render runs: one in the mono modes or without a second
// input or output buffer, else two.
int render_channels(const reverb_data* d, float* const* inputs, float* const* outputs) {
    return mono_mode(d) || !inputs[1] || !outputs[1] ? 1 : 2;
}

void render(reverb_data* d, float** inputs, float** outputs, int frames, int channels, int step) {
    const reverb_stages& run = stages();
    float mono[MODNET_MAX_FRAMES];
    float bank_sums[2][MODNET_MAX_FRAMES];
    float* const bank[2] = {bank_sums[0], bank_sums[1]};
    if (channels == 2) run.dc_pair(d, inputs, outputs, frames);
    else dc_block(d, 0, inputs[0], outputs[0], frames);
    run.mono(outputs[0], channels == 2 ? outputs[1] : nullptr, mono, frames);
    std::memset(bank_sums, 0, sizeof(float) * MODNET_MAX_FRAMES * channels);
    comb_group groups[kCombs / kGroup];
    run.combs(groups, comb_groups(d, bank, channels, step, groups), mono, frames);
    for (int k = 0; k < d->allpasses_num * channels; k += step) run.allpass(&d->allpasses[k], bank[k <= 3 ? 0 : 1], frames);
    const float gain = static_cast<float>(d->ctl.get(CTL_WET) * (step == 2 ? 2 : 1));
    const float dry = static_cast<float>(d->ctl.get(CTL_DRY));
    for (int c = 0; c < channels; c++) run.output(bank[c], inputs[c], outputs[c], gain, dry, frames);
    const int32_t width = d->ctl.get(CTL_WIDTH);
    if (channels == 2 && width < 256) {
        const int32_t w = width / 2 + 128;
        const float near = static_cast<float>(w), far = static_cast<float>(256 - w);
        for (int j = 0; j < frames; j++) {
            const float l = outputs[0][j], r = outputs[1][j];
            outputs[0][j] = near * l / 256.0f + far * r / 256.0f;
            outputs[1][j] = near * r / 256.0f + far * l / 256.0f;
        }
    }
}

}  // namespace

intptr_t reverb_handler(void* data, int32_t module, float** inputs, float** outputs, int32_t frames, int32_t command,
                        modnet_net* net) {
    reverb_data* d = static_cast<reverb_data*>(data);
    switch (command) {
    case MODNET_CMD_INIT: {
        if (!d || !net) return 0;
        d->ctl.register_all(module, net);
        const int32_t s = std::max(net->sampling_freq, 1);
        init_filters(d, s);
        d->recalc = 1;
        d->dc_coef = 1.0f - 31.415928f / static_cast<float>(s);
        return 1;
    }
    case MODNET_CMD_CLEAN:
        if (!d) return 0;
        clear_all(d);
        return 1;
    case MODNET_CMD_SET_LOCAL_CONTROLLER:
    case MODNET_CMD_SET_GLOBAL_CONTROLLER:
        if (d) d->recalc = 1;
        return 0;
    case MODNET_CMD_NOISE_DRAWS:
        // The DC blockers draw once per frame of every channel.
        if (!d || !net || !effect_render_args_ok(inputs, outputs, frames) || !buffers_ready(d)) return 0;
        return frames * render_channels(d, inputs, outputs);
    case MODNET_CMD_RENDER_REPLACE: {
        // Without all its buffers (failed allocation) the module stays silent.
        if (!d || !net || !effect_render_args_ok(inputs, outputs, frames) || !buffers_ready(d))
            return 0;
        modnet_set_number_of_outputs(mono_mode(d) ? 1 : 2, module, net);
        const int channels = render_channels(d, inputs, outputs);
        const int32_t mode = d->ctl.get(CTL_MODE);
        if (d->recalc) {
            update_coefficients(d, std::max(net->sampling_freq, 1));
            d->recalc = 0;
        }
        render(d, inputs, outputs, frames, channels, mode >= kModeLQ ? 2 : 1);
        return 1;
    }
    case MODNET_CMD_CLOSE:
        if (!d) return 0;
        for (reverb_comb& c : d->combs) {
            mem_free(c.buffer);
            c.buffer = nullptr;
        }
        for (reverb_allpass& a : d->allpasses) {
            mem_free(a.buffer);
            a.buffer = nullptr;
        }
        return 1;
    default:
        return effect_describe(command, sizeof(reverb_data), "Reverb",
                               "Reverb + DC Blocking Filter.\n(Based on FreeVerb)");
    }
}
