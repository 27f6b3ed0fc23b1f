// SPDX-License-Identifier: MIT
// FM synthesizer module type: per voice a sine modulator (with self-feedback
// and keyboard scaling) modulates the phase of a sine carrier; both follow
// attack/decay/sustain/release envelopes kept in tables. Voices run at a fixed
// internal rate of 44100 Hz and every block is stretched to the output rate.
#include <algorithm>
#include <cstring>

#include "base/mem.h"
#include "modnet/kernel_level.h"
#include "modnet/lanes.h"
#include "modnet/dsp.h"
#include "modnet/fm_data.h"
#include "modnet/lanes_avx2.h"
#include "modnet/tables.h"
#include "modnet/types.h"

namespace {

using namespace fm;

constexpr int SINE_SIZE = 4096;
constexpr int SINE_MASK = SINE_SIZE - 1;
// 3080 bytes of 16-bit levels: attack, decay and release of up to 512 entries
// each, their end point and the neighbour that the interpolation reads.
constexpr int ENV_ENTRIES = 1540;
constexpr int INTERNAL_RATE = 44100;
// The internal clock counts 1/1024 of an internal sample.
constexpr int32_t CLOCK_PER_SECOND = INTERNAL_RATE * 1024;
static_assert(CLOCK_PER_SECOND == 45158400);

static_assert(3 * 512 + 2 <= ENV_ENTRIES);

const char FM_INFO[] =
    "FM Synthesizer.\n(Frequency Modulation)\n\"C\" - carrier\n\"M\" - modulator\nInternal sampling frequency: 44100 Hz";

// One smoothing pass: every entry in order becomes the mean of its two
// neighbours (the left one already smoothed), wrapping at size.
void smooth(int16_t* t, int size) {
    for (int m = 0; m < size; m++) {
        int left = t[(m - 1 + size) % size];
        int right = t[(m + 1) % size];
        t[m] = static_cast<int16_t>((left + right) / 2);
    }
}

// The sine: a half-sine period and its negation, smoothed, stretched by
// repeating every entry 8 times, and smoothed again to round off the steps.
void build_sine(int16_t* sine) {
    for (int i = 0; i < 256; i++) {
        sine[i] = static_cast<int16_t>(half_sine_table[i] * 128);
        sine[i + 256] = static_cast<int16_t>(-half_sine_table[i] * 128);
    }
    for (int pass = 0; pass < 16; pass++) smooth(sine, 512);
    for (int j = SINE_SIZE - 1; j >= 0; j--) sine[j] = sine[j / 8];
    for (int pass = 0; pass < 8; pass++) smooth(sine, SINE_SIZE);
}

// Writes entries a..b of a level table from a 16.16 ramp; a later ramp
// overwrites the shared boundary entry.
void ramp(int16_t* t, int a, int b, int64_t start, int64_t step) {
    int64_t v = start;
    for (int i = a; i <= b; i++) {
        t[i] = static_cast<int16_t>(v >> 16);
        v += step;
    }
}

void build_envelopes(fm_data* d) {
    std::memset(d->c_env, 0, ENV_ENTRIES * sizeof(int16_t));
    std::memset(d->m_env, 0, ENV_ENTRIES * sizeof(int16_t));

    int32_t a = d->ctl.get(CTL_C_ATTACK), dc = d->ctl.get(CTL_C_DECAY), r = d->ctl.get(CTL_C_RELEASE);
    int64_t s = d->ctl.get(CTL_C_SUSTAIN) * 64;
    ramp(d->c_env, 0, a, 0, a ? (int64_t{1} << 30) / a : int64_t{1} << 30);
    ramp(d->c_env, a, a + dc, int64_t{16384} << 16, (s - 16384) * 65536 / std::max(dc, 1));
    ramp(d->c_env, a + dc, a + dc + r, s << 16, -s * 65536 / std::max(r, 1));
    d->c_env_len = a + dc + r;

    int64_t v = d->ctl.get(CTL_M_VOLUME);
    a = d->ctl.get(CTL_M_ATTACK);
    dc = d->ctl.get(CTL_M_DECAY);
    r = d->ctl.get(CTL_M_RELEASE);
    s = (v * d->ctl.get(CTL_M_SUSTAIN) / 256) * 64;
    ramp(d->m_env, 0, a, 0, a ? (v << 22) / a : v << 22);
    ramp(d->m_env, a, a + dc, v << 22, ((s << 16) - (v << 22)) / std::max(dc, 1));
    ramp(d->m_env, a + dc, a + dc + r, s << 16, -s * 65536 / std::max(r, 1));
    d->m_env_len = a + dc + r;
}

// The rules of one internal sample, for one value (int32_t: the plain loop)
// or eight samples (i32x8: the kernel). An HQ envelope level between the
// entries here and next, at the position's fraction (1/256 entry):
template <class V> LANE_RULE V env_blend(V here, V next, V frac) { return div_pow2<8>(frac * next + (256 - frac) * here); }

// The carrier's sine entry: the modulator at sine index m_index (with
// self-feedback) at level lm shifts the carrier's index c_index.
template <class V> LANE_RULE V fm_carrier(const int16_t* sine, V m_index, V c_index, V lm, int32_t feedback) {
    V j = m_index;
    if (feedback) j = j + div_pow2<8>(feedback * lookup(sine, j & SINE_MASK));
    const V mod = lookup(sine, j & SINE_MASK);
    return lookup(sine, (div_pow2<14>(mod * lm) + c_index) & SINE_MASK);
}

// A channel's value of the carrier at its gain w and the carrier's level lc.
template <class V> LANE_RULE V fm_channel_value(V w, V carrier, V lc) { return div_pow2<14>(div_pow2<8>(w * carrier) * lc); }

template <bool HQ>
inline int32_t env_level(const int16_t* t, int32_t pos) {
    int32_t i = std::min(pos >> 8, ENV_ENTRIES - 2);
    if (!HQ) return t[i];
    return env_blend(int32_t{t[i]}, int32_t{t[i + 1]}, pos & 255);
}

// Settings of one block, limited to their ranges.
struct fm_block {
    int32_t c_mul, m_mul, feedback, scaling;
    int32_t c_hold, m_hold;  // sustain points while the key is held
    int32_t c_end;           // the voice ends when the carrier reaches it
    int32_t m_last;          // the modulator stops here after release
    int32_t c_volume, panning, polyphony;
    bool hq;
};

fm_block block_settings(const fm_data* d) {
    fm_block b;
    b.c_mul = d->ctl.get(CTL_C_FREQ_MUL);
    b.m_mul = d->ctl.get(CTL_M_FREQ_MUL);
    b.feedback = d->ctl.get(CTL_M_FEEDBACK);
    b.scaling = d->ctl.get(CTL_M_SCALING);
    b.c_hold = (d->ctl.get(CTL_C_ATTACK) + d->ctl.get(CTL_C_DECAY)) * 256;
    b.m_hold = (d->ctl.get(CTL_M_ATTACK) + d->ctl.get(CTL_M_DECAY)) * 256;
    b.c_end = d->c_env_len * 256;
    b.m_last = std::max(d->m_env_len - 1, 0) * 256;
    b.c_volume = d->ctl.get(CTL_C_VOLUME);
    b.panning = d->ctl.get(CTL_PANNING);
    b.polyphony = d->ctl.get(CTL_POLYPHONY);
    b.hq = d->ctl.get(CTL_MODE) < 2;
    return b;
}

// A wave's phase step per internal sample: the voice's increment times the
// wave's frequency multiplier, or half the increment at multiplier 0.
uint32_t phase_step(uint32_t inc, int32_t mul) { return mul ? inc * static_cast<uint32_t>(mul) : inc >> 1; }

// Renders K internal samples of one voice into the channels' buffers out[c]
// one sample at a time (the plain loop)
// (skipped where null) at their gains w[c], from the voice's stored state,
// which it leaves where the voice ends the block. Modulator, carrier and
// envelopes are computed once and serve both channels, which differ only in
// their gain. A first voice (store) that ends zero-fills the rest.
template <bool HQ>
void fm_voice_plain(const fm_data* d, const fm_block& b, fm_voice& st, int32_t nsc, const int32_t w[2], bool first,
                  float* const out[2], int K) {
    const int16_t* sine = d->sine;
    const uint32_t c_step = phase_step(st.inc, b.c_mul);
    const uint32_t m_step = phase_step(st.inc, b.m_mul);
    for (int x = 0; x < K; x++) {
        int32_t lm = env_level<HQ>(d->m_env, st.m_env_pos);
        if (b.scaling) lm = div_pow2<7>(nsc * lm);
        const int32_t carrier = fm_carrier(sine, static_cast<int32_t>(st.m_phase >> 10),
                                           static_cast<int32_t>(st.c_phase >> 10), lm, b.feedback);
        int32_t lc = env_level<HQ>(d->c_env, st.c_env_pos);
        for (int c = 0; c < 2; c++) {
            if (!out[c]) continue;
            float sample = static_cast<float>(fm_channel_value(w[c], carrier, lc)) / 32768.0f;
            if (first) out[c][x] = sample;
            else out[c][x] += sample;
        }

        st.c_phase += c_step;
        st.m_phase += m_step;
        st.c_env_pos++;
        st.m_env_pos++;
        if (st.key) {
            st.c_env_pos = std::min(st.c_env_pos, b.c_hold);
            st.m_env_pos = std::min(st.m_env_pos, b.m_hold);
        } else {
            if (st.c_env_pos >= b.c_end) {
                st.playing = 0;
                for (int c = 0; c < 2; c++)
                    if (first && out[c]) std::fill(out[c] + x, out[c] + K, 0.0f);
                return;
            }
            st.m_env_pos = std::min(st.m_env_pos, b.m_last);
        }
    }
}

#if VELVANE_X86_KERNELS
// The AVX2 kernel of a voice's samples before any end: eight internal
// samples at a time, lane k holding sample x + k and following the plain
// loop's one-sample rules. While the key is held the envelope positions run
// to their sustain points; after a release the modulator stops at its end
// and the carrier runs on, and the samples handed here stop short of the
// one where the carrier ends, which the plain loop renders. So every input
// of sample x has a closed form: positions pos0 + x (from x = 1 on limited
// by the clamps), phases phase0 + x * step. No noise is drawn.

// Envelope levels at eight positions, as env_level reads one.
template <bool HQ>
AVX2_KERNEL __m256i env_levels(const int16_t* table, __m256i pos) {
    const __m256i i = _mm256_min_epi32(_mm256_srai_epi32(pos, 8), _mm256_set1_epi32(ENV_ENTRIES - 2));
    // Entries i and i + 1 in one word (i + 1 is still inside the table).
    const __m256i pair = _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), _mm256_add_epi32(i, i), 1);
    const __m256i here = _mm256_srai_epi32(_mm256_slli_epi32(pair, 16), 16);
    if constexpr (!HQ) return here;
    const __m256i next = _mm256_srai_epi32(pair, 16);
    return env_blend(i32x8{here}, i32x8{next}, i32x8{pos} & 255).v;
}

// Positions of samples x (lanes) for a start pos0 and a limit reached from
// sample 1 on (x = 0 keeps pos0).
AVX2_KERNEL inline __m256i env_positions(int32_t pos0, int32_t limit, __m256i x) {
    const __m256i run = _mm256_min_epi32(_mm256_add_epi32(_mm256_set1_epi32(pos0), x), _mm256_set1_epi32(limit));
    const __m256i at_start = _mm256_cmpeq_epi32(x, _mm256_setzero_si256());
    return _mm256_blendv_epi8(run, _mm256_set1_epi32(pos0), at_start);
}

// Renders `count` samples of the voice from its stored state (not changed
// here); returns the samples done, a multiple of eight.
template <bool HQ>
AVX2_KERNEL int fm_voice_avx2(const fm_data* d, const fm_block& b, const fm_voice& st, int32_t nsc,
                                  const int32_t w[2], bool first, float* const out[2], int count) {
    const uint32_t c_step = phase_step(st.inc, b.c_mul);
    const uint32_t m_step = phase_step(st.inc, b.m_mul);
    const int32_t m_limit = st.key ? b.m_hold : b.m_last;
    const int32_t c_limit = st.key ? b.c_hold : INT32_MAX;
    const __m256i lane = lanes8();
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256i xs = _mm256_add_epi32(lane, _mm256_set1_epi32(x));
        i32x8 lm = {env_levels<HQ>(d->m_env, env_positions(st.m_env_pos, m_limit, xs))};
        if (b.scaling) lm = div_pow2<7>(nsc * lm);
        const __m256i m_phase = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(st.m_phase)),
                                                 _mm256_mullo_epi32(xs, _mm256_set1_epi32(static_cast<int32_t>(m_step))));
        const __m256i c_phase = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(st.c_phase)),
                                                 _mm256_mullo_epi32(xs, _mm256_set1_epi32(static_cast<int32_t>(c_step))));
        // The phases' sine indexes: logical shifts, as of the uint32_t phases.
        const i32x8 carrier = fm_carrier(d->sine, i32x8{_mm256_srli_epi32(m_phase, 10)},
                                         i32x8{_mm256_srli_epi32(c_phase, 10)}, lm, b.feedback);
        const i32x8 lc = {env_levels<HQ>(d->c_env, env_positions(st.c_env_pos, c_limit, xs))};
        for (int c = 0; c < 2; c++) {
            if (!out[c]) continue;
            __m256 sample = _mm256_mul_ps(_mm256_cvtepi32_ps(fm_channel_value(lanes_of(w[c]), carrier, lc).v),
                                          _mm256_set1_ps(1.0f / 32768.0f));
            if (!first) sample = _mm256_add_ps(sample, _mm256_loadu_ps(out[c] + x));
            _mm256_storeu_ps(out[c] + x, sample);
        }
    }
    return x;
}

// Internal samples the voice renders before the one at which its carrier
// ends (all K while the key is held or when it does not end in the block).
int samples_before_end(const fm_block& b, const fm_voice& st, int K) {
    if (st.key) return K;
    const int64_t end = static_cast<int64_t>(b.c_end) - st.c_env_pos - 1;  // the sample that ends it
    return static_cast<int>(std::clamp<int64_t>(end, 0, K));
}

// Moves the voice on by n samples rendered by the fast path (none of them
// the ending one), as n single steps would.
void advance_voice(const fm_block& b, fm_voice& st, int n) {
    if (n == 0) return;
    const uint32_t c_step = phase_step(st.inc, b.c_mul);
    const uint32_t m_step = phase_step(st.inc, b.m_mul);
    st.c_phase += static_cast<uint32_t>(n) * c_step;
    st.m_phase += static_cast<uint32_t>(n) * m_step;
    st.m_env_pos = std::min(st.m_env_pos + n, st.key ? b.m_hold : b.m_last);
    st.c_env_pos = st.key ? std::min(st.c_env_pos + n, b.c_hold) : st.c_env_pos + n;
}

#endif

// Renders K internal samples of every playing voice into dst[0..C-1] (a
// missing channel is skipped): the first voice stores, later ones add.
// Returns whether a voice played.
bool render_voices(fm_data* d, const fm_block& b, float* const* dst, int C, int K) {
    bool written = false;
    float* const out[2] = {C > 0 ? dst[0] : nullptr, C > 1 ? dst[1] : nullptr};
    for (int n = 0; n < b.polyphony; n++) {
        fm_voice& v = d->voices[n];
        if (!v.playing) continue;
        int32_t nsc = 0;
        if (b.scaling > 0) {
            int32_t kv = 128 - std::clamp(v.note, 0, 127);
            nsc = kv;
            for (int k = 1; k < b.scaling; k++) nsc = nsc * kv / 128;
        }
        int32_t gains[2];
        pan_gains((std::clamp(v.velocity, 0, 256) * b.c_volume) >> 8, b.panning, &gains[0], &gains[1]);
        int done = 0;
#if VELVANE_X86_KERNELS
        if (g_kernel_level.avx2) {
            const int count = samples_before_end(b, v, K);
            done = b.hq ? fm_voice_avx2<true>(d, b, v, nsc, gains, !written, out, count)
                        : fm_voice_avx2<false>(d, b, v, nsc, gains, !written, out, count);
            advance_voice(b, v, done);
        }
#endif
        float* const rest[2] = {out[0] ? out[0] + done : nullptr, out[1] ? out[1] + done : nullptr};
        if (b.hq) fm_voice_plain<true>(d, b, v, nsc, gains, !written, rest, K - done);
        else fm_voice_plain<false>(d, b, v, nsc, gains, !written, rest, K - done);
        written = true;
    }
    return written;
}

// Stretches K internal samples from src to N frames at dst by linear
// interpolation (K == N copies them unchanged). src and dst may be the same
// buffer: growing then works from the end backwards and shrinking from the
// start forwards, so every source sample is read before it is overwritten.
void stretch(const float* src, int K, float* dst, int N) {
    if (K == N) {
        if (src != dst) std::copy(src, src + N, dst);
        return;
    }
    int64_t q = (int64_t{K} << 15) / N;
    auto value = [&](int i) {
        int64_t p = i * q;
        int64_t s = p >> 15;
        if (s >= K - 1) return src[s];
        float f = static_cast<float>(p & 32767);
        return (f * src[s + 1] + (32767.0f - f) * src[s]) / 32768.0f;
    };
    if (K < N) {
        for (int i = N - 1; i >= 0; i--) dst[i] = value(i);
    } else {
        for (int i = 0; i < N; i++) dst[i] = value(i);
    }
}

// Internal samples of a block that advances the clock by J from `clock`:
// the whole internal samples it crosses (modulo 2^22, so that a block
// spanning the clock's wrap counts right), at least one.
int internal_samples(uint32_t clock, uint32_t J) {
    int K = static_cast<int>((((clock + J) >> 10) - (clock >> 10)) & ((1u << 22) - 1));
    return K == 0 ? 1 : K;
}

constexpr int FM_PIECE_CHANNELS = 2;

// Internal clock units per output frame (1024 at 44100 Hz).
uint32_t clock_per_frame(const modnet_net* net) {
    int32_t s = net->sampling_freq > 0 ? net->sampling_freq : INTERNAL_RATE;
    return static_cast<uint32_t>(CLOCK_PER_SECOND / s);
}

// Frames of the longest piece whose internal samples fit a buffer wherever
// the clock stands: n * per_frame + 1023 < (MODNET_MAX_FRAMES + 1) * 1024.
int piece_frames(uint32_t per_frame) {
    return static_cast<int>((static_cast<uint32_t>(MODNET_MAX_FRAMES) * 1024 - 1023) / per_frame);
}

intptr_t fm_render(fm_data* d, int module, float** outputs, int N, modnet_net* net) {
    if (!outputs || !outputs[0] || N <= 0 || N > MODNET_MAX_FRAMES) return 0;
    int32_t mode = d->ctl.get(CTL_MODE);
    modnet_set_number_of_outputs((mode == 1 || mode == 3) ? 1 : 2, module, net);
    int C = std::min(modnet_get_number_of_outputs(module, net), FM_PIECE_CHANNELS);
    if (d->rebuild) {
        build_envelopes(d);
        d->rebuild = 0;
    }
    const fm_block b = block_settings(d);

    const uint32_t per_frame = clock_per_frame(net);
    const int K = internal_samples(d->clock, static_cast<uint32_t>(N) * per_frame);
    if (K <= MODNET_MAX_FRAMES) {
        // The whole block at once, stretched in place.
        d->clock += static_cast<uint32_t>(N) * per_frame;
        if (!render_voices(d, b, outputs, C, K)) return 0;
        for (int c = 0; c < C; c++)
            if (outputs[c]) stretch(outputs[c], K, outputs[c], N);
        return 1;
    }

    // A long block at a low rate: pieces of equal length short enough that
    // each renders and stretches as a block of its own, so the pitch holds.
    if (!d->scratch) {
        d->clock += static_cast<uint32_t>(N) * per_frame;
        return 0;
    }
    float* piece_out[FM_PIECE_CHANNELS] = {d->scratch, d->scratch + MODNET_MAX_FRAMES};
    const int pieces = (N + piece_frames(per_frame) - 1) / piece_frames(per_frame);
    for (int i = 0, start = 0; i < pieces; i++) {
        const int end = static_cast<int>(static_cast<int64_t>(N) * (i + 1) / pieces);
        const int n = end - start;
        const int k = internal_samples(d->clock, static_cast<uint32_t>(n) * per_frame);
        d->clock += static_cast<uint32_t>(n) * per_frame;
        const bool played = render_voices(d, b, piece_out, C, k);
        if (i == 0 && !played) {
            // No voice at the start of the block: none can start within it.
            d->clock += static_cast<uint32_t>(N - end) * per_frame;
            return 0;
        }
        for (int c = 0; c < C; c++) {
            if (!outputs[c]) continue;
            if (played) stretch(piece_out[c], k, outputs[c] + start, n);
            else std::fill(outputs[c] + start, outputs[c] + end, 0.0f);
        }
        start = end;
    }
    return 1;
}

// Phase increment per internal sample for an event pitch, 16.16: the
// integer part of f / 44100 and a 14-bit fraction placed in 16 bits.
uint32_t pitch_inc(int32_t pitch) { return phase_increment_16_16(pitch_to_freq(pitch), INTERNAL_RATE); }

int fm_note_on(fm_data* d, const modnet_event& e) {
    int n = choose_voice(&d->voices[0].playing, sizeof(fm_voice) / sizeof(int32_t), d->ctl.get(CTL_POLYPHONY),
                         &d->next_voice);
    fm_voice& v = d->voices[n];
    v.playing = 1;
    v.velocity = e.velocity;
    v.c_phase = v.m_phase = 0;
    v.c_env_pos = v.m_env_pos = 0;
    v.inc = pitch_inc(e.pitch);
    v.id = e.id;
    v.key = 1;
    v.note = e.note;
    return n;
}

void fm_init(fm_data* d, int module, modnet_net* net) {
    d->ctl.register_all(module, net);
    for (fm_voice& v : d->voices) {
        v.playing = 0;
        v.c_phase = v.m_phase = 0;
        v.c_env_pos = v.m_env_pos = 0;
        v.key = 0;
        v.id = v.velocity = v.note = 0;
        v.inc = 0;
    }
    d->next_voice = 0;
    d->clock = 0;
    d->freq = freq_table;
    d->c_env = static_cast<int16_t*>(mem_new(0, ENV_ENTRIES * sizeof(int16_t), "modnet_fm"));
    d->m_env = static_cast<int16_t*>(mem_new(0, ENV_ENTRIES * sizeof(int16_t), "modnet_fm"));
    d->c_env_len = d->m_env_len = 0;
    mem_storage_write_begin();
    d->sine = static_cast<int16_t*>(mem_new(1, SINE_SIZE * sizeof(int16_t), "modnet_fm"));
    if (d->sine) build_sine(d->sine);
    mem_storage_write_end();
    d->scratch = nullptr;
    if (clock_per_frame(net) > 1024)
        d->scratch = static_cast<float*>(
            mem_new(0, FM_PIECE_CHANNELS * MODNET_MAX_FRAMES * static_cast<int32_t>(sizeof(float)), "modnet_fm"));
    d->rebuild = 1;
}

void fm_close(fm_data* d) {
    mem_storage_write_begin();
    mem_free(d->sine);
    mem_storage_write_end();
    mem_free(d->c_env);
    mem_free(d->m_env);
    mem_free(d->scratch);
    d->sine = d->c_env = d->m_env = nullptr;
    d->scratch = nullptr;
}

}  // namespace

intptr_t fm_handler(void* data, int32_t module, float**, float** outputs, int32_t frames, int32_t command,
                    modnet_net* net) {
    fm_data* d = static_cast<fm_data*>(data);
    switch (command) {
    case MODNET_CMD_GET_DATA_SIZE: return sizeof(fm_data);
    case MODNET_CMD_GET_NAME: return reinterpret_cast<intptr_t>("FM");
    case MODNET_CMD_GET_INFO: return reinterpret_cast<intptr_t>(FM_INFO);
    case MODNET_CMD_GET_OUTPUTS_NUM: return 2;
    case MODNET_CMD_GET_FLAGS: return MODNET_FLAG_GENERATOR;
    default: break;
    }
    if (!d || !net) return 0;
    switch (command) {
    case MODNET_CMD_INIT: fm_init(d, module, net); return 1;
    case MODNET_CMD_CLEAN:
        for (fm_voice& v : d->voices) v.playing = 0;
        d->clock = 0;
        return 1;
    case MODNET_CMD_SONG_START: d->next_voice = 0; return 1;
    case MODNET_CMD_RENDER_REPLACE:
        // Without its tables (a failed allocation) the module stays silent.
        if (!d->sine || !d->c_env || !d->m_env) return 0;
        return fm_render(d, module, outputs, frames, net);
    case MODNET_CMD_NOTE_ON: return fm_note_on(d, net->event);
    case MODNET_CMD_SET_PITCH:
        if (fm_voice* v = addressed_voice(d->voices, net->event)) v->inc = pitch_inc(net->event.pitch);
        return 1;
    case MODNET_CMD_SET_VELOCITY:
        if (fm_voice* v = addressed_voice(d->voices, net->event)) v->velocity = net->event.velocity;
        return 1;
    case MODNET_CMD_NOTE_OFF:
        if (fm_voice* v = addressed_voice(d->voices, net->event)) v->key = 0;
        return 1;
    case MODNET_CMD_ALL_NOTES_OFF:
        for (fm_voice& v : d->voices) v.key = 0;
        return 1;
    case MODNET_CMD_SET_LOCAL_CONTROLLER:
    case MODNET_CMD_SET_GLOBAL_CONTROLLER: d->rebuild = 1; return 0;
    case MODNET_CMD_CLOSE: fm_close(d); return 1;
    default: return 0;
    }
}
