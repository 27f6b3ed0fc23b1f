// SPDX-License-Identifier: MIT
// ZuzevavIvuve module type: a polyphonic source playing one looping wavetable
// built in the frequency domain. Up to sixteen harmonics (bands of energy with
// random phases) are laid into a spectrum that an FFT turns into a table of
// 4096 to 65536 samples; voices play it at the note's pitch.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "base/mem.h"
#include "base/random.h"
#include "modnet/kernel_level.h"
#include "modnet/lanes.h"
#include "modnet/dsp.h"
#include "modnet/lanes_avx2.h"
#include "modnet/tables.h"
#include "modnet/types.h"
#include "modnet/zuzevav_data.h"
#include "sound/sound_stream.h"

namespace {

using namespace zuzevav;

constexpr int HARMONICS = 16;
constexpr int32_t NOTE_START_STEP = 333;

enum { MODE_HQ, MODE_HQ_MONO, MODE_LQ, MODE_LQ_MONO, MODE_CUBIC };

// Chunk sizes in bytes: a 16-bit frequency per harmonic, a byte for the rest.
constexpr int32_t CHUNK_SIZES[CHUNKS_NUM] = {HARMONICS * 2, HARMONICS, HARMONICS, HARMONICS};

enum { BAND_HSIN, BAND_SQUARE, BAND_ORG1, BAND_ORG2, BAND_ORG3, BAND_ORG4, BAND_SIN };


// Random phases of the bins: 32767 * sin(r) and 32767 * cos(r) for r = 0..127
// radians, truncated toward zero.
constexpr int16_t PHASE_SIN[128] = {
    0, 27572, 29794, 4624, -24798, -31421, -9155, 21527, 32418, 13503, -17825, -32766,
    -17581, 13767, 32459, 21307, -9433, -31502, -24607, 4911, 29914, 27414, -290, -27728,
    -29673, -4336, 24986, 31337, 8876, -21745, -32374, -13239, 18068, 32764, 17336, -14030,
    -32497, -21086, 9711, 31580, 24415, -5197, -30031, -27254, 580, 27881, 29548, 4049,
    -25173, -31251, -8597, 21961, 32328, 12973, -18309, -32758, -17089, 14291, 32533, 20863,
    -9987, -31656, -24220, 5483, 30146, 27092, -870, -28032, -29422, -3761, 25358, 31163,
    8317, -22175, -32280, -12706, 18549, 32751, 16841, -14552, -32566, -20639, 10263, 31730,
    24024, -5769, -30258, -26928, 1159, 28181, 29293, 3472, -25540, -31072, -8036, 22388,
    32229, 12438, -18788, -32741, -16592, 14811, 32597, 20413, -10538, -31801, -23826, 6054,
    30369, 26762, -1449, -28328, -29162, -3184, 25721, 30979, 7754, -22599, -32175, -12169,
    19024, 32728, 16341, -15069, -32625, -20185, 10812, 31870,
};
constexpr int16_t PHASE_COS[128] = {
    32767, 17704, -13635, -32439, -21417, 9294, 31461, 24703, -4767, -29855, -27493, 145,
    27650, 29734, 4480, -24892, -31379, -9016, 21636, 32396, 13371, -17947, -32765, -17459,
    13899, 32478, 21197, -9572, -31541, -24511, 5054, 29973, 27334, -435, -27805, -29611,
    -4192, 25080, 31294, 8737, -21853, -32352, -13106, 18189, 32761, 17213, -14161, -32515,
    -20975, 9849, 31619, 24318, -5340, -30089, -27173, 725, 27957, 29485, 3905, -25265,
    -31207, -8457, 22068, 32304, 12839, -18429, -32755, -16965, 14422, 32550, 20751, -10125,
    -31693, -24122, 5626, 30203, 27010, -1014, -28107, -29358, -3617, 25449, 31118, 8176,
    -22282, -32255, -12572, 18669, 32746, 16716, -14682, -32582, -20526, 10401, 31766, 23925,
    -5912, -30314, -26845, 1304, 28255, 29228, 3328, -25631, -31026, -7895, 22494, 32202,
    12304, -18906, -32734, -16466, 14940, 32611, 20299, -10675, -31836, -23726, 6197, 30423,
    26678, -1594, -28401, -29096, -3039, 25811, 30931, 7613,
};
static_assert(sizeof(PHASE_SIN) == 256 && sizeof(PHASE_COS) == 256);

const char ZZ_INFO[] =
    "FFT Based Synth\nMin. sample size: 4096 words\nMax. sample size: 65536 words\n\nAvailable local controllers:\n * Pan";

// A chunk as the module sees it: its bytes and how many there are. A song
// file may carry a chunk of any size or none; entries beyond its end read 0.
struct chunk_view {
    uint8_t* bytes;
    int32_t size;
};

chunk_view get_chunk(int module, int n, modnet_net* net) {
    chunk_view v{static_cast<uint8_t*>(modnet_get_chunk(module, n, net)), 0};
    int32_t flags = 0;
    if (!v.bytes || modnet_get_chunk_info(module, n, net, &v.size, &flags) != 0 || v.size < 0) v = {nullptr, 0};
    return v;
}

struct harmonic {
    int32_t freq, volume, width, type;
};

// Entry h of chunk n: 16-bit for the frequencies, a byte for the others.
int32_t chunk_entry(const chunk_view& c, int n, int h) {
    if (n == CHUNK_FREQ) {
        if (!c.bytes || c.size < (h + 1) * 2) return 0;
        uint16_t f;
        std::memcpy(&f, c.bytes + h * 2, 2);
        return f;
    }
    if (!c.bytes || c.size < h + 1) return 0;
    return c.bytes[h];
}

void set_chunk_entry(const chunk_view& c, int n, int h, int32_t v) {
    if (n == CHUNK_FREQ) {
        if (!c.bytes || c.size < (h + 1) * 2) return;
        uint16_t f = static_cast<uint16_t>(v);
        std::memcpy(c.bytes + h * 2, &f, 2);
        return;
    }
    if (c.bytes && c.size >= h + 1) c.bytes[h] = static_cast<uint8_t>(v);
}

void fetch_chunks(zz_data* d, int module, modnet_net* net, chunk_view* views) {
    for (int n = 0; n < CHUNKS_NUM; n++) {
        views[n] = get_chunk(module, n, net);
        d->chunks[n] = views[n].bytes;
    }
}

// Band shapes: 256 levels across one band, index 128 at its centre.
void build_shape(uint8_t* shape, int type) {
    if (type == BAND_SQUARE) {
        std::memset(shape, 255, 256);
    } else if (type == BAND_SIN) {
        // One raised-cosine period: 0 at the edges, 254 at the centre.
        for (int k = 64; k < 192; k++) {
            int half = half_sine_table[2 * (k - 64)] / 2;
            shape[k] = static_cast<uint8_t>(127 + half);
            shape[(k + 128) & 255] = static_cast<uint8_t>(127 - half);
        }
    } else {
        std::memcpy(shape, half_sine_table, 256);
    }
}

// Lays one harmonic into the spectrum re/im of N bins (only bins below N/2),
// drawing one random phase per bin inside the band.
void add_harmonic(float* re, float* im, int N, harmonic h, uint8_t* shape) {
    // Band types beyond the last one count as the last one.
    int type = std::min(h.type, static_cast<int32_t>(BAND_SIN));
    build_shape(shape, type);
    int partials = (type >= BAND_ORG1 && type <= BAND_ORG4) ? 8 : 1;
    int64_t e0 = std::min<int64_t>(int64_t{N} * h.freq / 22050, N - 1);
    int32_t width = h.width;
    for (int j = 0; j < partials; j++) {
        int64_t e = e0;
        if (j >= 1) {
            e = e0 * (j + 1);
            if (type == BAND_ORG2) width += 2;
            if (type == BAND_ORG3) width += 4;
            if (type == BAND_ORG4) width += 8;
        }
        int32_t f = std::max((((N / 16) * (width + 1)) / 256) / 2, 1);
        int64_t c = e / 2;
        int64_t lo = std::max<int64_t>(c - f, 0);
        int64_t hi = std::min<int64_t>(c + f, N / 2 - 1);
        if (hi < lo) continue;
        int32_t step = 2097152 / f;
        int32_t l = static_cast<int32_t>(lo - c) * step;
        for (int64_t k = lo; k <= hi; k++, l += step) {
            int32_t s = (l >> 14) + 128;
            if (s < 0 || s > 255) continue;
            int32_t v = (shape[s] * h.volume) >> 8;
            int r = pseudo_random() & 127;
            re[k] += static_cast<float>((PHASE_COS[r] * v) / 256) / 32767.0f;
            im[k] += static_cast<float>((PHASE_SIN[r] * v) / 256) / 32767.0f;
        }
    }
}

// In-place iterative radix-2 forward transform, X[k] = sum x[n] e^(-2 pi i k n / N).
// The twiddle factor of each stage advances by a recurrence kept in double
// precision; N is a power of two.
void fft(float* re, float* im, int N) {
    for (int i = 1, j = 0; i < N; i++) {
        int bit = N >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (int m = 1; m < N; m <<= 1) {
        double theta = std::numbers::pi / m;
        double half = std::sin(theta / 2);
        double wpr = -2.0 * half * half;  // cos(theta) - 1
        double wpi = -std::sin(theta);
        double wr = 1.0, wi = 0.0;
        for (int j = 0; j < m; j++) {
            float fr = static_cast<float>(wr), fi = static_cast<float>(wi);
            for (int p = j; p < N; p += 2 * m) {
                int q = p + m;
                float tr = fr * re[q] - fi * im[q];
                float ti = fr * im[q] + fi * re[q];
                re[q] = re[p] - tr;
                im[q] = im[p] - ti;
                re[p] += tr;
                im[p] += ti;
            }
            double t = wr;
            wr += wr * wpr - wi * wpi;
            wi += wi * wpr + t * wpi;
        }
    }
}

// Rebuilds the sample table from the harmonics in the chunks. Only the swap
// of the table block happens under the sound stream lock; the samples are
// computed afterwards, so a rebuild during playback never stalls the audio
// thread (it may be heard as it happens).
void recalc_samples(zz_data* d, int module, modnet_net* net) {
    chunk_view views[CHUNKS_NUM];
    fetch_chunks(d, module, net, views);

    int N = 4096 << d->ctl.get(CTL_SAMPLE_SIZE);
    sound_stream_lock();
    mem_storage_write_begin();
    if (N != d->table_len || !d->table) {
        mem_free(d->table);
        d->table = static_cast<int16_t*>(mem_new(1, N * static_cast<int32_t>(sizeof(int16_t)), "recalc_samples"));
        d->table_len = d->table ? N : 0;
        if (d->table) std::memset(d->table, 0, N * sizeof(int16_t));
    }
    mem_storage_write_end();
    sound_stream_unlock();
    if (!d->table) return;

    mem_storage_write_begin();
    float* re = static_cast<float*>(mem_new(1, N * static_cast<int32_t>(sizeof(float)), "recalc_samples"));
    float* im = static_cast<float*>(mem_new(1, N * static_cast<int32_t>(sizeof(float)), "recalc_samples"));
    uint8_t* shape = static_cast<uint8_t*>(mem_new(0, 256, "recalc_samples"));
    if (re && im && shape) {
        std::memset(re, 0, N * sizeof(float));
        std::memset(im, 0, N * sizeof(float));
        std::memset(shape, 0, 256);
        set_seed(0);
        for (int i = 0; i < HARMONICS; i++) {
            harmonic h{chunk_entry(views[CHUNK_FREQ], CHUNK_FREQ, i), chunk_entry(views[CHUNK_VOLUME], CHUNK_VOLUME, i),
                       chunk_entry(views[CHUNK_WIDTH], CHUNK_WIDTH, i), chunk_entry(views[CHUNK_TYPE], CHUNK_TYPE, i)};
            add_harmonic(re, im, N, h, shape);
        }
        for (int k = 0; k < N / 2; k++) {
            re[N - 1 - k] = -re[k];
            im[N - 1 - k] = -im[k];
        }
        fft(re, im, N);
        float peak = 0.0f;
        for (int k = 0; k < N; k++) peak = std::max(peak, std::fabs(re[k]));
        // A spectrum without energy leaves the table silent.
        for (int k = 0; k < N; k++) {
            float v = peak > 0.0f && std::isfinite(peak) ? re[k] / peak * 32768.0f : 0.0f;
            d->table[k] = static_cast<int16_t>(std::clamp(v, -32767.0f, 32767.0f));
        }
    }
    mem_free(re);
    mem_free(im);
    mem_free(shape);
    mem_storage_write_end();
}

enum interp { INTERP_NONE, INTERP_LINEAR, INTERP_CUBIC };

// The interpolation rules, for one value (int32_t, float: the plain loop)
// or eight frames (i32x8, f32x8: the kernel). Linear: the entries a and b
// at the position's 16-bit fraction U, weighted in 15 bits.
template <class V> LANE_RULE V linear_value(V a, V b, V U) {
    const V u = U >> 1;
    return (a * (32767 - u) + u * b) >> 15;
}

// Cubic through the four entries around the position, at x = U / 65536.
// Halving by a multiply is exact.
template <class F> LANE_RULE F cubic_value(F ym1, F y0, F y1, F y2, F x) {
    const F half = splat<F>(0.5f);
    const F a = (splat<F>(3.0f) * (y0 - y1) - ym1 + y2) * half;
    const F b = ym1 + splat<F>(2.0f) * y1 - (splat<F>(5.0f) * y0 + y2) * half;
    const F c = (y1 - ym1) * half;
    return ((a * x + b) * x + c) * x + y0;
}

// The sample of table value y at the voice's gain, and at its envelope
// level (env >> 20) when the module has an envelope.
template <class V> LANE_RULE V voice_value(V y, V gain, V level, bool envelope) {
    const V v = div_pow2<8>(gain * y);
    return envelope ? div_pow2<10>(v * level) : v;
}

template <interp I>
inline int32_t table_value(const int16_t* L, uint32_t p, uint32_t mask, int32_t U) {
    if constexpr (I == INTERP_NONE) {
        return L[p & mask];
    } else if constexpr (I == INTERP_LINEAR) {
        return linear_value<int32_t>(L[p & mask], L[(p + 1) & mask], U);
    } else {
        return to_int(cubic_value<float>(L[(p - 1) & mask], L[p & mask], L[(p + 1) & mask], L[(p + 2) & mask],
                                         static_cast<float>(U) * (1.0f / 65536.0f)));
    }
}

struct zz_block {
    const int16_t* table;
    uint32_t mask;
    int32_t attack_step, release_step;
    bool envelope, sustain;
};

// Moves the voice one frame on through the table.
inline void advance_position(zz_voice* st) {
    st->pos_frac += st->delta_frac;
    uint32_t pos = static_cast<uint32_t>(st->pos) + static_cast<uint32_t>(st->delta);
    if (st->pos_frac > 0xFFFF) {
        st->pos_frac -= 0x10000;
        pos++;
    }
    st->pos = static_cast<int32_t>(pos);
}

// Renders one voice into one channel from the state in st, frame by frame
// (the plain loop), leaving the state it ends in there. A first voice
// (store) that ends zero-fills the rest.
template <interp I>
void zuzevav_voice_plain(const zz_block& b, zz_voice& st, int32_t gain, uint32_t offset, bool first, float* out, int N) {
    constexpr float SCALE = 1.0f / 32768.0f;
    for (int i = 0; i < N; i++) {
        uint32_t p = offset + static_cast<uint32_t>(st.pos);
        int32_t y = table_value<I>(b.table, p, b.mask, st.pos_frac);
        float sample;
        bool ended = false;
        if (b.envelope) {
            sample = static_cast<float>(voice_value(y, gain, st.env >> 20, true)) * SCALE;
            if (!envelope_advance(&st.env, &st.key, b.attack_step, b.release_step, b.sustain)) {
                st.playing = 0;
                ended = true;
            }
        } else {
            if (!b.sustain || !st.key) {
                st.playing = 0;
                if (first) std::fill(out + i, out + N, 0.0f);
                return;
            }
            sample = static_cast<float>(voice_value(y, gain, 0, false)) * SCALE;
        }
        if (first) out[i] = sample;
        else out[i] += sample;
        if (ended) {
            if (first) std::fill(out + i + 1, out + N, 0.0f);
            return;
        }
        advance_position(&st);
    }
}

#if VELVANE_X86_KERNELS
// The AVX2 kernel: the voice's path through the block (positions,
// fractions, envelope factors and where it ends) is walked once for both
// channels, frame by frame as the plain loop steps it; the channels differ
// only in their table offset and gain. Then each channel reads and
// interpolates the table eight frames at a time, lane k holding frame i + k
// and computing its value and sample by the plain loop's rules. No noise is
// drawn; the frames after the last whole eight run as the plain loop.
struct voice_path {
    uint32_t pos[MODNET_MAX_FRAMES];
    int32_t frac[MODNET_MAX_FRAMES];
    int32_t env[MODNET_MAX_FRAMES];  // env >> 20 at the frame
};

// Walks the voice through up to N frames as the plain loop does, recording
// every frame that sounds, and leaves st where the plain loop leaves it.
// Returns the frames that sound; a first voice zero-fills the rest.
int walk_voice(const zz_block& b, zz_voice& st, int N, voice_path* path) {
    for (int i = 0; i < N; i++) {
        if (!b.envelope && (!b.sustain || !st.key)) {
            st.playing = 0;
            return i;
        }
        path->pos[i] = static_cast<uint32_t>(st.pos);
        path->frac[i] = st.pos_frac;
        path->env[i] = st.env >> 20;
        if (b.envelope && !envelope_advance(&st.env, &st.key, b.attack_step, b.release_step, b.sustain)) {
            st.playing = 0;
            return i + 1;
        }
        advance_position(&st);
    }
    return N;
}

template <interp I>
AVX2_KERNEL inline __m256i table_values(const int16_t* L, __m256i p, __m256i mask, __m256i U) {
    const __m256i one = _mm256_set1_epi32(1);
    const auto at = [L, mask](__m256i q) AVX2_KERNEL { return table16_at(L, _mm256_and_si256(q, mask)); };
    if constexpr (I == INTERP_NONE) {
        return at(p);
    } else if constexpr (I == INTERP_LINEAR) {
        return linear_value(i32x8{at(p)}, i32x8{at(_mm256_add_epi32(p, one))}, i32x8{U}).v;
    } else {
        // Two neighbouring entries come in one word, unless the pair would
        // cross the table's end: when no frame of the eight sits at entry 0
        // or N - 2, the words at p - 1 and p + 1 hold all four entries.
        __m256i before, after;  // (y-1, y0) and (y1, y2), the first in the low half
        const __m256i first = _mm256_and_si256(_mm256_sub_epi32(p, one), mask);
        const __m256i third = _mm256_and_si256(_mm256_add_epi32(p, one), mask);
        const __m256i edge = _mm256_or_si256(_mm256_cmpeq_epi32(first, mask), _mm256_cmpeq_epi32(third, mask));
        if (_mm256_testz_si256(edge, edge)) {
            before = _mm256_i32gather_epi32(reinterpret_cast<const int*>(L), _mm256_add_epi32(first, first), 1);
            after = _mm256_i32gather_epi32(reinterpret_cast<const int*>(L), _mm256_add_epi32(third, third), 1);
        } else {
            before = _mm256_or_si256(_mm256_and_si256(at(_mm256_sub_epi32(p, one)), _mm256_set1_epi32(0xFFFF)),
                                     _mm256_slli_epi32(at(p), 16));
            after = _mm256_or_si256(_mm256_and_si256(at(_mm256_add_epi32(p, one)), _mm256_set1_epi32(0xFFFF)),
                                    _mm256_slli_epi32(at(_mm256_add_epi32(p, _mm256_set1_epi32(2))), 16));
        }
        const auto low = [](__m256i pair) AVX2_KERNEL { return to_float(i32x8{_mm256_srai_epi32(_mm256_slli_epi32(pair, 16), 16)}); };
        const auto high = [](__m256i pair) AVX2_KERNEL { return to_float(i32x8{_mm256_srai_epi32(pair, 16)}); };
        const f32x8 x = to_float(i32x8{U}) * splat<f32x8>(1.0f / 65536.0f);
        return to_int(cubic_value(low(before), high(before), low(after), high(after), x)).v;
    }
}

// One channel of a walked voice: count frames from the table at `offset`,
// stored (first voice, which also zero-fills the frames after count) or
// added into out.
template <interp I>
AVX2_KERNEL void play_path(const zz_block& b, const voice_path& path, int count, uint32_t offset,
                                               int32_t gain, bool first, float* out, int N) {
    constexpr float SCALE = 1.0f / 32768.0f;
    const __m256i mask = _mm256_set1_epi32(static_cast<int32_t>(b.mask)), shift = _mm256_set1_epi32(static_cast<int32_t>(offset));
    const __m256i g = _mm256_set1_epi32(gain);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i p = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(path.pos + i)), shift);
        const __m256i U = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(path.frac + i));
        const i32x8 level = {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(path.env + i))};
        const i32x8 v = voice_value(i32x8{table_values<I>(b.table, p, mask, U)}, i32x8{g}, level, b.envelope);
        __m256 sample = _mm256_mul_ps(_mm256_cvtepi32_ps(v.v), _mm256_set1_ps(SCALE));
        if (!first) sample = _mm256_add_ps(sample, _mm256_loadu_ps(out + i));
        _mm256_storeu_ps(out + i, sample);
    }
    for (; i < count; i++) {
        const int32_t y = table_value<I>(b.table, offset + path.pos[i], b.mask, path.frac[i]);
        const float sample = static_cast<float>(voice_value(y, gain, path.env[i], b.envelope)) * SCALE;
        if (first) out[i] = sample;
        else out[i] += sample;
    }
    if (first) std::fill(out + count, out + N, 0.0f);
}

// The fast render of one voice into its C channels (those not null): walks
// it once, leaving st where the plain loop leaves it, then plays each
// channel's path. The path lives in this frame only, so that the plain
// loop's render does not carry its 48 KB on the audio thread's stack.
void zuzevav_voice_avx2(const zz_block& b, interp kind, zz_voice& st, const int32_t gains[2], uint32_t half, bool first,
                 float* const* outputs, int C, int N) {
    voice_path walked;
    const int count = walk_voice(b, st, N, &walked);
    for (int c = 0; c < C; c++) {
        if (!outputs[c]) continue;
        const uint32_t offset = c == 1 ? half : 0;
        if (kind == INTERP_CUBIC) play_path<INTERP_CUBIC>(b, walked, count, offset, gains[c], first, outputs[c], N);
        else if (kind == INTERP_NONE) play_path<INTERP_NONE>(b, walked, count, offset, gains[c], first, outputs[c], N);
        else play_path<INTERP_LINEAR>(b, walked, count, offset, gains[c], first, outputs[c], N);
    }
}

#endif

intptr_t zz_render(zz_data* d, int module, float** outputs, int N, modnet_net* net) {
    // Until its first table is built the module is silent and its voices wait.
    if (!outputs || !outputs[0] || !d->table || d->table_len <= 0 || N <= 0 || N > MODNET_MAX_FRAMES) return 0;
    int32_t mode = d->ctl.get(CTL_MODE);
    modnet_set_number_of_outputs((mode == MODE_HQ_MONO || mode == MODE_LQ_MONO) ? 1 : 2, module, net);
    int C = std::min(modnet_get_number_of_outputs(module, net), 2);

    int32_t s = net->sampling_freq;
    zz_block b;
    b.table = d->table;
    b.mask = static_cast<uint32_t>(d->table_len - 1);
    int32_t attack = d->ctl.get(CTL_ATTACK), release = d->ctl.get(CTL_RELEASE);
    b.attack_step = envelope_step(s, attack);
    b.release_step = envelope_step(s, release);
    b.envelope = attack || release;
    b.sustain = d->ctl.get(CTL_SUSTAIN) != 0;
    int32_t volume = d->ctl.get(CTL_VOLUME), panning = d->ctl.get(CTL_PANNING);
    uint32_t half = static_cast<uint32_t>(d->table_len / 2);

    bool written = false;
    int polyphony = d->ctl.get(CTL_POLYPHONY);
    for (int n = 0; n < polyphony; n++) {
        zz_voice& v = d->voices[n];
        if (!v.playing) continue;
        int32_t G = (std::clamp(v.velocity, 0, 256) * volume) >> 8;
        int32_t gains[2];
        pan_gains(G, panning + std::clamp(v.pan, -512, 512) - 128, &gains[0], &gains[1]);
        const interp kind = mode == MODE_CUBIC ? INTERP_CUBIC
                            : mode == MODE_LQ || mode == MODE_LQ_MONO ? INTERP_NONE
                                                                       : INTERP_LINEAR;
        zz_voice st = v;
#if VELVANE_X86_KERNELS
        if (g_kernel_level.avx2) {
            zuzevav_voice_avx2(b, kind, st, gains, half, !written, outputs, C, N);
        } else
#endif
        {
            for (int c = 0; c < C; c++) {
                if (!outputs[c]) continue;
                st = v;
                const uint32_t offset = c == 1 ? half : 0;
                if (kind == INTERP_CUBIC) zuzevav_voice_plain<INTERP_CUBIC>(b, st, gains[c], offset, !written, outputs[c], N);
                else if (kind == INTERP_NONE) zuzevav_voice_plain<INTERP_NONE>(b, st, gains[c], offset, !written, outputs[c], N);
                else zuzevav_voice_plain<INTERP_LINEAR>(b, st, gains[c], offset, !written, outputs[c], N);
            }
        }
        v.pos = st.pos;
        v.pos_frac = st.pos_frac;
        v.env = st.env;
        v.key = st.key;
        v.playing = st.playing;
        written = true;
    }
    return written ? 1 : 0;
}

int zz_note_on(zz_data* d, const modnet_event& e, modnet_net* net) {
    int n = choose_voice(&d->voices[0].playing, sizeof(zz_voice) / sizeof(int32_t), d->ctl.get(CTL_POLYPHONY),
                         &d->next_voice);
    zz_voice& v = d->voices[n];
    v.playing = 1;
    v.velocity = e.velocity;
    phase_increment(pitch_to_freq(e.pitch), net->sampling_freq, &v.delta, &v.delta_frac);
    v.pos = static_cast<int32_t>(static_cast<uint32_t>(d->note_offset) & static_cast<uint32_t>(d->table_len - 1));
    v.pos_frac = 0;
    v.env = 0;
    v.key = 1;
    v.id = e.id;
    v.pan = 128;
    d->note_offset = static_cast<int32_t>(static_cast<uint32_t>(d->note_offset) + NOTE_START_STEP);
    return n;
}

// Controller 8 selects the harmonic that controllers 9..12 show and edit.
intptr_t zz_global_controller(zz_data* d, int module, modnet_net* net) {
    const modnet_event& e = net->event;
    if (e.ctl_num < CTL_HARMONIC || e.ctl_num > CTL_H_BANDTYPE) return 0;
    chunk_view views[CHUNKS_NUM];
    fetch_chunks(d, module, net, views);
    if (e.ctl_num == CTL_HARMONIC) {
        // Out-of-range harmonic numbers are limited like a direct controller.
        int h = std::clamp(e.ctl_val, 0, HARMONICS - 1);
        d->ctl.raw[CTL_HARMONIC] = h;
        for (int n = 0; n < CHUNKS_NUM; n++) d->ctl.raw[CTL_H_FREQ + n] = chunk_entry(views[n], n, h);
        net->change_flag = 1;
        return 1;
    }
    int n = e.ctl_num - CTL_H_FREQ;
    set_chunk_entry(views[n], n, d->ctl.get(CTL_HARMONIC), e.ctl_val);
    return 0;
}

void zz_init(zz_data* d, int module, modnet_net* net) {
    d->ctl.register_all(module, net);
    std::memset(d->voices, 0, sizeof d->voices);
    d->table = nullptr;
    d->table_len = 0;
    for (int n = 0; n < CHUNKS_NUM; n++) modnet_new_chunk(module, n, CHUNK_SIZES[n], 0, net);
    chunk_view views[CHUNKS_NUM];
    fetch_chunks(d, module, net, views);
    set_chunk_entry(views[CHUNK_FREQ], CHUNK_FREQ, 0, 1098);
    set_chunk_entry(views[CHUNK_VOLUME], CHUNK_VOLUME, 0, 255);
    set_chunk_entry(views[CHUNK_WIDTH], CHUNK_WIDTH, 0, 3);
    set_chunk_entry(views[CHUNK_TYPE], CHUNK_TYPE, 0, BAND_HSIN);
    d->note_offset = 0;
    d->next_voice = 0;
    d->freq = freq_table;
}

void zz_close(zz_data* d) {
    mem_storage_write_begin();
    mem_free(d->table);
    mem_storage_write_end();
    d->table = nullptr;
    d->table_len = 0;
}

}  // namespace

intptr_t zuzevav_handler(void* data, int32_t module, float**, float** outputs, int32_t frames, int32_t command,
                         modnet_net* net) {
    zz_data* d = static_cast<zz_data*>(data);
    switch (command) {
    case MODNET_CMD_GET_DATA_SIZE: return sizeof(zz_data);
    case MODNET_CMD_GET_NAME: return reinterpret_cast<intptr_t>("ZuzevavIvuve");
    case MODNET_CMD_GET_INFO: return reinterpret_cast<intptr_t>(ZZ_INFO);
    case MODNET_CMD_GET_OUTPUTS_NUM: return 2;
    case MODNET_CMD_GET_FLAGS: return MODNET_FLAG_GENERATOR;
    default: break;
    }
    if (!d || !net) return 0;
    switch (command) {
    case MODNET_CMD_INIT: zz_init(d, module, net); return 1;
    case MODNET_CMD_SETUP_FINISHED: recalc_samples(d, module, net); return 1;
    case MODNET_CMD_CLEAN:
        for (zz_voice& v : d->voices) v.playing = 0;
        return 1;
    case MODNET_CMD_SONG_START:
        d->note_offset = 0;
        d->next_voice = 0;
        return 1;
    case MODNET_CMD_RENDER_REPLACE: return zz_render(d, module, outputs, frames, net);
    case MODNET_CMD_NOTE_ON: return zz_note_on(d, net->event, net);
    case MODNET_CMD_SET_PITCH:
        if (zz_voice* v = addressed_voice(d->voices, net->event))
            phase_increment(pitch_to_freq(net->event.pitch), net->sampling_freq, &v->delta, &v->delta_frac);
        return 1;
    case MODNET_CMD_SET_VELOCITY:
        if (zz_voice* v = addressed_voice(d->voices, net->event)) v->velocity = net->event.velocity;
        return 1;
    case MODNET_CMD_NOTE_OFF:
        if (zz_voice* v = addressed_voice(d->voices, net->event)) v->key = 0;
        return 1;
    case MODNET_CMD_ALL_NOTES_OFF:
        for (zz_voice& v : d->voices) v.key = 0;
        return 1;
    case MODNET_CMD_SET_LOCAL_CONTROLLER:
        if (net->event.ctl_num != CTL_PANNING) return 0;
        if (zz_voice* v = addressed_voice(d->voices, net->event)) v->pan = net->event.ctl_val >> 7;
        return 1;
    case MODNET_CMD_SET_GLOBAL_CONTROLLER: return zz_global_controller(d, module, net);
    case MODNET_CMD_CLOSE: zz_close(d); return 1;
    default: return 0;
    }
}
