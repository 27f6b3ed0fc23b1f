// Sampler module type: one instrument of up to 16 samples (8-bit, 16-bit or
// float, mono or stereo, forward or ping-pong loops) played by up to 16 voices
// with volume and panning envelopes, fade-out, auto-vibrato and per-tick
// volume ramps. Instrument and samples live in the module's chunks.
#include <cfloat>
#include <cstring>

#include "base/mutex.h"
#include "modnet/kernel_level.h"
#include "modnet/dsp.h"
#include "modnet/lanes_avx2.h"
#include "modnet/sampler.h"
#include "modnet/sampler_data.h"
#include "modnet/tables.h"
#include "modnet/types.h"

namespace {

using namespace sampler;

constexpr int32_t RESTART_MARK = (1 << 28) - 1;
// Integer samples are handled on the 16-bit scale; float samples are clamped
// to this magnitude so that 16 voices can never sum to infinity.
constexpr float FLOAT_SAMPLE_LIMIT = 16.0f;
// Keeps positions and increments far from int32 overflow for absurd pitches
// or sampling rates: 2^24 frames per output frame is beyond any real sound.
constexpr int32_t MAX_DELTA = 1 << 24;

const char* const INFO = "Sampler.\nSupported file formats: WAV, XI\n\nAvailable local controllers:\n * Pan";

int32_t clamp32(int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(v < lo ? lo : v > hi ? hi : v); }

struct chunk_view {
    const uint8_t* p = nullptr;
    int32_t size = 0;
    uint32_t u8(int32_t off) const { return sampler_chunk_get(p, size, off, 1); }
    int32_t s8(int32_t off) const { return static_cast<int8_t>(u8(off)); }
    uint32_t u16(int32_t off) const { return sampler_chunk_get(p, size, off, 2); }
    int32_t s16(int32_t off) const { return static_cast<int16_t>(u16(off)); }
    int32_t s32(int32_t off) const { return static_cast<int32_t>(sampler_chunk_get(p, size, off, 4)); }
};

chunk_view get_chunk(int module, int n, modnet_net* net) {
    chunk_view v;
    int32_t size = 0, flags = 0;
    void* p = modnet_get_chunk(module, n, net);
    if (p && modnet_get_chunk_info(module, n, net, &size, &flags) == 0 && size > 0) {
        v.p = static_cast<const uint8_t*>(p);
        v.size = size;
    }
    return v;
}

enum { LOOP_NONE = 0, LOOP_FORWARD = 1, LOOP_PINGPONG = 2 };

// One sample as the render sees it: header fields decoded, and length and
// loop limited to the frames the data chunk really holds.
struct sample_view {
    bool have_header = false;
    bool have_data = false;
    const uint8_t* data = nullptr;
    int64_t length = 0;
    int64_t loop_start = 0;
    int64_t loop_length = 0;  // 0 when the sample does not loop
    int loop = LOOP_NONE;
    int format = 0;  // 0 8-bit, 1 16-bit, 2 float
    bool stereo = false;
    int32_t volume = 0;
    int32_t finetune = 0;
    int32_t panning = 0;
    int32_t relative_note = 0;
};

sample_view get_sample(int module, int s, modnet_net* net) {
    sample_view v;
    chunk_view h = get_chunk(module, 2 * s + 1, net);
    if (!h.p) return v;
    v.have_header = true;
    v.volume = clamp32(h.u8(SAMPLER_SMP(volume)), 0, 64);
    v.finetune = h.s8(SAMPLER_SMP(finetune));
    v.panning = static_cast<int32_t>(h.u8(SAMPLER_SMP(panning)));
    v.relative_note = h.s8(SAMPLER_SMP(relative_note));
    uint32_t type = h.u8(SAMPLER_SMP(type));
    v.format = (type >> 4) & 3;
    v.stereo = (type & SAMPLER_STEREO) != 0;
    chunk_view d = get_chunk(module, 2 * s + 2, net);
    if (!d.p) return v;
    v.have_data = true;
    v.data = d.p;
    // Format 3 has no frame size: such a sample holds no playable frames.
    static constexpr int format_bytes[4] = {1, 2, 4, 0};
    int frame = format_bytes[v.format] * (v.stereo ? 2 : 1);
    int64_t present = frame ? d.size / frame : 0;
    v.length = clamp32(h.s32(SAMPLER_SMP(length)), 0, present);
    v.loop_start = clamp32(h.s32(SAMPLER_SMP(loop_start)), 0, v.length);
    v.loop_length = clamp32(h.s32(SAMPLER_SMP(loop_length)), 0, v.length - v.loop_start);
    int loop = type & 3;
    v.loop = loop == 0 ? LOOP_NONE : loop == 2 ? LOOP_PINGPONG : LOOP_FORWARD;
    if (v.loop == LOOP_NONE || v.loop_length == 0) {
        v.loop = LOOP_NONE;
        v.loop_length = 0;
    }
    return v;
}

// Position increment for a pitch in 1/256 semitone.
void set_delta(sampler_voice* v, int32_t pitch, modnet_net* net) {
    phase_increment(pitch_to_freq(pitch), net->sampling_freq, &v->delta, &v->delta_frac);
    if (v->delta < 0 || v->delta > MAX_DELTA) v->delta = MAX_DELTA;
}

// Envelope point access with the counts and point numbers a chunk may hold
// limited to the 12 stored points, so every index stays inside the points.
struct envelope {
    chunk_view ins;
    int32_t points;  // offset of the point array
    int32_t table;   // offset of the level table
    int count;
    uint32_t type;
    int sustain, loop_start, loop_end;

    envelope(const chunk_view& c, bool pan) : ins(c) {
        points = pan ? SAMPLER_INS(pan_points) : SAMPLER_INS(vol_points);
        table = pan ? SAMPLER_INS(pan_table) : SAMPLER_INS(vol_table);
        int32_t base = pan ? SAMPLER_INS(pan_sustain) : SAMPLER_INS(vol_sustain);
        count = clamp32(c.u8(pan ? SAMPLER_INS(pan_points_num) : SAMPLER_INS(vol_points_num)), 1, SAMPLER_ENV_POINTS);
        type = c.u8(pan ? SAMPLER_INS(pan_type) : SAMPLER_INS(vol_type));
        sustain = static_cast<int>(c.u8(base));
        loop_start = static_cast<int>(c.u8(base + 1));
        loop_end = static_cast<int>(c.u8(base + 2));
    }
    int32_t x(int point) const { return static_cast<int32_t>(ins.u16(points + 4 * clamp32(point, 0, count - 1))); }
    int32_t last() const { return x(count - 1); }
    // Positions past the table's end hold the last entry's level.
    int32_t level(int32_t pos) const { return ins.s16(table + 2 * clamp32(pos, 0, SAMPLER_ENV_TABLE - 1)); }
    bool on() const { return type & 1; }
    bool sustained() const { return type & 2; }
    bool looped() const { return type & 4; }
};

int32_t vibrato_offset(sampler_data* d, sampler_voice* v, const chunk_view& ins) {
    int32_t depth = static_cast<int32_t>(ins.u8(SAMPLER_INS(vibrato_depth)));
    if (!depth) return 0;
    int32_t w = v->vib_pos;
    int32_t c = 0;
    switch (ins.u8(SAMPLER_INS(vibrato_type)) & 3) {
    case 0:
        c = (d->half_sine[w & 255] * depth) >> 8;
        if (w > 0) c = -c;
        break;
    case 1: c = (depth * (-w >> 1)) >> 4; break;
    case 2:
        c = (depth * 127) >> 4;
        if (w < 0) c = -c;
        break;
    default: break;
    }
    int32_t sweep = static_cast<int32_t>(ins.u8(SAMPLER_INS(vibrato_sweep)));
    if (sweep) {
        c = c * v->vib_sweep / sweep;
        v->vib_sweep = v->vib_sweep + 2 > sweep ? sweep : v->vib_sweep + 2;
    }
    v->vib_pos += 2 * static_cast<int32_t>(ins.u8(SAMPLER_INS(vibrato_rate)));
    if (v->vib_pos > 255) v->vib_pos -= 512;
    return c;
}

// Once per tick: envelopes, fade-out, pan, volume ramp targets, vibrato.
// May end the voice (playing = 0).
void tick_update(sampler_data* d, sampler_voice* v, const chunk_view& ins, const sample_view& smp, int32_t T,
                 modnet_net* net) {
    int32_t B;
    envelope ve(ins, false);
    if (ve.on()) {
        int32_t pos = v->vol_env_pos;
        if (ve.looped() && pos >= ve.x(ve.loop_end)) pos = ve.x(ve.loop_start);
        bool ended = false;
        if (pos >= ve.last()) {
            pos = ve.last();
            ended = true;
        }
        if (!v->key) {
            v->fadeout -= 2 * static_cast<int32_t>(ins.u16(SAMPLER_INS(fadeout)));
            if (v->fadeout < 0) {
                v->fadeout = 0;
                v->playing = 0;
                return;
            }
        }
        B = clamp32((static_cast<int64_t>(ve.level(pos)) * v->fadeout) >> 16, 0, 1024);
        if (!ve.looped() && ended && B == 0) {
            v->playing = 0;
            return;
        }
        if (!(v->key && ve.sustained() && pos >= ve.x(ve.sustain))) pos++;
        v->vol_env_pos = pos;
    } else {
        if (!v->key) {
            v->playing = 0;
            return;
        }
        B = 1024;
    }

    int32_t c = 128;
    envelope pe(ins, true);
    if (pe.on()) {
        int32_t pos = v->pan_env_pos;
        if (pe.looped() && pos >= pe.x(pe.loop_end)) pos = pe.x(pe.loop_start);
        if (pos >= pe.last()) pos--;
        c = clamp32(pe.level(pos) >> 2, 0, 256);
        v->pan_env_pos = (v->key && pe.sustained() && pos >= pe.x(pe.sustain)) ? pos : pos + 1;
    }

    int64_t D = clamp32(static_cast<int64_t>(d->ctl.get(CTL_PANNING)) + v->pan + smp.panning + c - 384, 0, 256);
    int32_t right = static_cast<int32_t>(D * 4 > 512 ? 512 : D * 4);
    int32_t left = static_cast<int32_t>((256 - D) * 4 > 512 ? 512 : (256 - D) * 4);

    int32_t ins_volume = static_cast<int32_t>(ins.u8(SAMPLER_INS(volume)));
    int32_t G = ins_volume >= 64 ? B : (B * ins_volume) >> 6;
    int32_t volume = d->ctl.get(CTL_VOLUME);
    auto level = [&](int32_t gain) {
        return v->velocity * (volume * ((smp.volume * ((gain * G) >> 10)) / 64) / 256) / 256;
    };
    int32_t new_l = level(left), new_r = level(right);
    if (d->ctl.raw[CTL_VOLUME_INTERPOLATION]) {
        if (v->ramp_reset) {
            v->target_l = new_l;
            v->target_r = new_r;
            v->ramp_reset = 0;
        }
        v->ramp_count = T;
        v->ramp_step_l = (new_l - v->target_l) * 4096 / T;
        v->ramp_step_r = (new_r - v->target_r) * 4096 / T;
        v->vol_l = v->target_l << 12;
        v->vol_r = v->target_r << 12;
        v->target_l = new_l;
        v->target_r = new_r;
    } else {
        v->vol_l = new_l << 12;
        v->vol_r = new_r << 12;
    }

    set_delta(v, clamp32(static_cast<int64_t>(v->pitch) + 4 * vibrato_offset(d, v, ins), INT32_MIN, INT32_MAX), net);
}

// Sample values on the 16-bit scale (8-bit bytes times 256) or as floats;
// element i counts single-channel values.
template <int FORMAT>
inline auto sample_value(const uint8_t* p, int64_t i) {
    if constexpr (FORMAT == 0) {
        return static_cast<int32_t>(static_cast<int8_t>(p[i])) * 256;
    } else if constexpr (FORMAT == 1) {
        return static_cast<int32_t>(static_cast<int16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
    } else {
        uint32_t bits = p[4 * i] | (p[4 * i + 1] << 8) | (p[4 * i + 2] << 16) | (static_cast<uint32_t>(p[4 * i + 3]) << 24);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        if (f >= -FLOAT_SAMPLE_LIMIT && f <= FLOAT_SAMPLE_LIMIT) return f;
        // NaN and the infinities carry no level: they read as silence.
        if (f != f || f > FLT_MAX || f < -FLT_MAX) return 0.0f;
        return f > 0 ? FLOAT_SAMPLE_LIMIT : -FLOAT_SAMPLE_LIMIT;
    }
}

#if VELVANE_X86_KERNELS
// A run: frames of a forward-playing voice that reach neither a loop point
// nor the sample's end, so that each frame reads its frame and the next one
// and no wrap decides anything. Such a run of an 8- or 16-bit mono sample
// with interpolation is rendered eight frames at a time.
struct mono_run {
    const uint8_t* data;
    int64_t pos;  // frame of the run's first output frame
    int32_t frac;
    int32_t delta, delta_frac;
    int32_t vol_l, vol_r;    // before the run's first frame
    int32_t step_l, step_r;  // added before every frame's mix (0 without a ramp)
    int64_t length;          // frames of the sample
    // The last frame a run may reach (the loop's last frame, or the sample's)
    // interpolates towards the loop start or towards itself: its pair of
    // values, this frame's in the low half, stands ready.
    int64_t last;
    int32_t last_pair;
};

// Frames from the voice's current position that stay below `limit`.
int64_t frames_below(int64_t pos, int32_t frac, int32_t delta, int32_t delta_frac, int64_t limit, int64_t most) {
    if (pos >= limit) return 0;
    const int64_t step = static_cast<int64_t>(delta) * 65536 + delta_frac;
    if (step <= 0) return most;
    const int64_t room = (limit - pos) * 65536 - frac;  // frames k with frac + k * step < room
    const int64_t k = (room + step - 1) / step;
    return k < most ? k : most;
}

// Frames in one 16-byte load of 8-bit (FORMAT 0) or 16-bit (FORMAT 1) data.
template <int FORMAT>
constexpr int window_frames = 16 / (FORMAT + 1);

// Sample pairs (this frame, next frame) as two 16-bit values on the 16-bit
// scale, for eight frames at the offsets `rel` from the run's first frame;
// lanes outside `lanes` are not read.
template <int FORMAT>
AVX2_KERNEL inline __m256i gathered_pairs(const mono_run& r, __m256i rel, __m256i lanes, int32_t first) {
    if constexpr (FORMAT == 1) {
        return _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(r.data + 2 * r.pos),
                                           _mm256_add_epi32(rel, rel), lanes, 1);
    } else {
        // The word of bytes pos - 2 .. pos + 1 of every frame, whose bytes 2
        // and 3 are this frame and the next; a group starting at frame 0 or 1
        // takes the word pos .. pos + 3 instead (bytes 0 and 1), which stays
        // inside the data there (see play_segment).
        const bool low = r.pos + first < 2;
        const __m256i w = _mm256_mask_i32gather_epi32(
            _mm256_setzero_si256(), reinterpret_cast<const int*>(r.data + r.pos - (low ? 0 : 2)), rel, lanes, 1);
        const __m256i bytes = low ? _mm256_slli_epi32(w, 16) : w;
        return _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(bytes, 8), _mm256_set1_epi32(0xFF00)),
                               _mm256_and_si256(bytes, _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u))));
    }
}

// ((value * level) >> 15) / 32768 for eight frames, level being vol >> 7
// (value and level lie within 2^15, so the product fits 32 bits).
AVX2_KERNEL inline __m256 run_scaled(__m256i value, __m256i level) {
    const __m256i product = _mm256_srai_epi32(_mm256_mullo_epi32(value, level), 15);
    return _mm256_mul_ps(_mm256_cvtepi32_ps(product), _mm256_set1_ps(1.0f / 32768.0f));
}
AVX2_KERNEL inline __m256 run_level(__m256i value, __m256i vol) { return run_scaled(value, _mm256_srai_epi32(vol, 7)); }

// Adds eight frames to out, or only the lanes `lanes` selects when not whole.
AVX2_KERNEL inline void run_add(float* out, __m256 add, bool whole, __m256i lanes) {
    if (whole) _mm256_storeu_ps(out, _mm256_add_ps(_mm256_loadu_ps(out), add));
    else _mm256_maskstore_ps(out, lanes, _mm256_add_ps(_mm256_maskload_ps(out, lanes), add));
}

// A byte shuffle control that gives each 32-bit lane the bytes of its own
// that `pattern` numbers 0 to 3 (0x80: a zero byte).
AVX2_KERNEL inline __m256i own_bytes(int32_t pattern) {
    const __m256i lane_offsets = _mm256_setr_epi32(0, 0x04040404, 0x08080808, 0x0C0C0C0C, 0, 0x04040404, 0x08080808, 0x0C0C0C0C);
    return _mm256_add_epi8(_mm256_set1_epi32(pattern), lane_offsets);
}

// 16 bytes of sample data in both halves of a register.
AVX2_KERNEL inline __m256i load_window(const uint8_t* at) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
}

// Eight frames blended out of 16 bytes of data, `at` holding each lane's
// position from the bytes' first frame times 65536 (below 2^24). Byte 2 of
// a lane's position is its frame L there: for 8-bit data the pair is zero,
// byte L, zero, byte L + 1 (both samples times 256); for 16-bit data bytes
// 2L .. 2L + 3. Bytes 0 and 1 are its fraction f, whose weights are
// 32767 - (f >> 1) and f >> 1: f >> 1 is below 2^15, so 32767 - (f >> 1) is
// f >> 1 with its 15 bits flipped. Answers (J * a + I * b) >> 15 per lane.
template <int FORMAT>
AVX2_KERNEL inline __m256i window_pairs_at(__m256i bytes, __m256i at) {
    __m256i control = _mm256_shuffle_epi8(at, own_bytes(FORMAT == 0 ? 0x02800280 : 0x02020202));
    if constexpr (FORMAT == 1) control = _mm256_add_epi8(control, control);
    return _mm256_shuffle_epi8(bytes, _mm256_add_epi32(control, _mm256_set1_epi32(FORMAT == 0 ? 0x01800080 : 0x03020100)));
}
AVX2_KERNEL inline __m256i blend_pairs(__m256i pairs, __m256i at) {
    const __m256i halves = _mm256_srli_epi16(_mm256_shuffle_epi8(at, own_bytes(0x01000100)), 1);
    const __m256i weights = _mm256_xor_si256(halves, _mm256_set1_epi32(0x7FFF));
    return _mm256_srai_epi32(_mm256_madd_epi16(pairs, weights), 15);
}

// The pairs of gathered_pairs picked out of the 16 bytes of data that start
// `base` frames from the run's first frame, for groups whose frames and next
// frames lie in them (a lane's frame at the run's last frame may pick
// anything for its next one, and lanes past the run anything at all).
template <int FORMAT>
AVX2_KERNEL inline __m256i window_pairs(const mono_run& r, __m256i rel, int64_t base) {
    const __m256i at = _mm256_slli_epi32(_mm256_sub_epi32(rel, _mm256_set1_epi32(static_cast<int32_t>(base))), 16);
    return window_pairs_at<FORMAT>(load_window(r.data + (r.pos + base) * (FORMAT + 1)), at);
}

// Levels that stay put through a stretch: vol >> 7 of both sides, each as
// two 16-bit halves that add up to it (it may be 2^15), so that one 16-bit
// multiply-add of a value held twice gives value * level.
struct steady_levels {
    __m256i left, right;
    bool same;  // a voice in the centre: one product serves both sides
};
// Levels run 0 to 2^15 (full scale 1024 times 4096, shifted by 7); any
// level from 0 to 2 x 32767 splits into two halves that fit.
inline bool halves_hold(int32_t vol_l, int32_t vol_r) {
    return vol_l >= 0 && vol_r >= 0 && vol_l >> 7 <= 2 * 32767 && vol_r >> 7 <= 2 * 32767;
}
AVX2_KERNEL inline __m256i level_halves(int32_t vol) {
    const int32_t level = vol >> 7, half = level >> 1;
    return _mm256_set1_epi32(half | static_cast<int32_t>(static_cast<uint32_t>(level - half) << 16));
}
AVX2_KERNEL inline steady_levels levels_of(int32_t vol_l, int32_t vol_r) {
    return {level_halves(vol_l), level_halves(vol_r), vol_l >> 7 == vol_r >> 7};
}

// ((value * level) >> 15) / 32768, as run_scaled, from each value held in
// both 16-bit halves of its lane and the level's halves.
AVX2_KERNEL inline __m256 scaled_twice(__m256i twice, __m256i halves) {
    const __m256i product = _mm256_srai_epi32(_mm256_madd_epi16(twice, halves), 15);
    return _mm256_mul_ps(_mm256_cvtepi32_ps(product), _mm256_set1_ps(1.0f / 32768.0f));
}
// Adds eight values (each within 16 bits) at those levels to out0/out1, or
// only the lanes `lanes` selects when not whole.
AVX2_KERNEL inline void mix_steady(float* out0, float* out1, __m256i value, const steady_levels& levels, bool whole,
                                   __m256i lanes) {
    const __m256i twice = _mm256_shuffle_epi8(value, own_bytes(0x01000100));
    const __m256 left = scaled_twice(twice, levels.left);
    run_add(out0, left, whole, lanes);
    run_add(out1, levels.same ? left : scaled_twice(twice, levels.right), whole, lanes);
}

// Whether eight frames and their next ones, `step` apart, always lie in a
// window of 16 bytes: below two frames per frame for 8-bit data, below 6/7
// of one for 16-bit.
template <int FORMAT>
bool narrow_step(int64_t step) {
    return 7 * step < (window_frames<FORMAT> - 2) * 65536;
}

// The steady part of a run: whole groups of eight frames at levels that stay
// put (no ramp), every frame below the run's last one, so that each frame
// blends its own frame with the next, and a narrow step. The window starts
// at the group's first frame, or at the last 16 bytes of the data near its
// end, so no group of such a run gathers. Renders those groups from the
// run's start and answers the frames done (a multiple of eight).
template <int FORMAT>
AVX2_KERNEL int play_steady_groups(const mono_run& r, float* out0, float* out1, int m) {
    const int64_t step = static_cast<int64_t>(r.delta) * 65536 + r.delta_frac;
    if (r.step_l || r.step_r || !halves_hold(r.vol_l, r.vol_r) || r.length < window_frames<FORMAT> || !narrow_step<FORMAT>(step))
        return 0;
    // A group whose first frame lies (times 65536, from the run's start)
    // below `bound` ends below the last frame.
    const int64_t bound = (r.last - r.pos) * 65536 - 7 * step;
    const int64_t last_base = r.length - window_frames<FORMAT> - r.pos;  // the last window, from the run's start
    const __m256i lane_step = _mm256_mullo_epi32(lanes8(), _mm256_set1_epi32(static_cast<int32_t>(step)));
    const steady_levels levels = levels_of(r.vol_l, r.vol_r);
    int k = 0;
    for (int64_t group_start = r.frac; k + 8 <= m && group_start < bound; k += 8, group_start += 8 * step) {
        const int64_t first = group_start >> 16;
        const int64_t base = first < last_base ? first : last_base;
        const __m256i at = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(group_start - base * 65536)), lane_step);
        const __m256i bytes = load_window(r.data + (r.pos + base) * (FORMAT + 1));
        const __m256i value = blend_pairs(window_pairs_at<FORMAT>(bytes, at), at);
        mix_steady(out0 + k, out1 + k, value, levels, true, _mm256_setzero_si256());
    }
    return k;
}

// A voice inside a forward loop at levels that stay put, its step narrow
// and its loop at least 16 bytes long. Position x (65536 x frames) of
// output frame j is then the first frame's plus j steps, less the loop's
// length once it reaches the loop's end: a step adds less than the loop's
// length, so one subtraction is what the frame-by-frame wrap does.
struct loop_run {
    const uint8_t* data;
    int64_t start, end;  // the loop's first frame and the frame after its last
    int64_t x;           // the first output frame's position, inside the loop
    int64_t step;
    int32_t vol_l, vol_r;
    int32_t last_pair;  // the loop's last frame and, as its next, the loop's first
};

template <int FORMAT>
bool fits_loop_kernel(int64_t loop_length, int64_t step) {
    return loop_length >= window_frames<FORMAT> && narrow_step<FORMAT>(step);
}

// Renders n frames of such a voice, eight at a time (the last group masked),
// across as many loop passes as they take; answers the position after the
// last frame as the frame-by-frame loop leaves it (advanced, not wrapped).
// Whole groups below the loop's last 16 bytes read a window at their first
// frame; those after them and below the loop's last frame read the loop's
// last window. Any other group (one that reaches the loop's last frame, or
// the last group) takes the lanes past the loop's end from the window at
// the loop start, and those on the last frame from the ready pair.
template <int FORMAT>
AVX2_KERNEL int64_t play_forward_loop(const loop_run& r, float* out0, float* out1, int n) {
    constexpr int32_t window_x = window_frames<FORMAT> * 65536;
    const uint8_t* const data = r.data;
    const int64_t step = r.step, group_step = 8 * step;
    const int64_t start_x = r.start * 65536, end_x = r.end * 65536, loop_x = end_x - start_x;
    const int64_t last_base = r.end - window_frames<FORMAT>;
    const int64_t window_limit_x = last_base * 65536;  // a group starting below it has its own window
    const int64_t edge_x = (r.end - 1) * 65536 - 7 * step;  // a group starting below it ends below the last frame
    const __m256i end_bytes = load_window(data + last_base * (FORMAT + 1));
    const __m256i start_bytes = load_window(data + r.start * (FORMAT + 1));
    const __m256i lane = lanes8();
    const __m256i lane_step = _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int32_t>(step)));
    const __m256i group_step_x = _mm256_set1_epi32(static_cast<int32_t>(group_step));
    const steady_levels levels = levels_of(r.vol_l, r.vol_r);
    const __m256i none = _mm256_setzero_si256();
    const int whole_end = n & ~7;
    int64_t x = r.x;  // the group's first frame
    for (int k = 0; k < n;) {
        for (; k < whole_end && x < window_limit_x; k += 8, x += group_step) {
            const __m256i at = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(x & 0xFFFF)), lane_step);
            const __m256i bytes = load_window(data + (x >> 16) * (FORMAT + 1));
            mix_steady(out0 + k, out1 + k, blend_pairs(window_pairs_at<FORMAT>(bytes, at), at), levels, true, none);
        }
        if (k < whole_end && x < edge_x) {
            __m256i at = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(x - window_limit_x)), lane_step);
            for (; k < whole_end && x < edge_x; k += 8, x += group_step, at = _mm256_add_epi32(at, group_step_x))
                mix_steady(out0 + k, out1 + k, blend_pairs(window_pairs_at<FORMAT>(end_bytes, at), at), levels, true,
                           none);
        }
        if (x >= end_x) {
            x -= loop_x;
            continue;
        }
        if (k >= n) break;
        const bool whole = n - k >= 8;
        const __m256i lanes = whole ? none : _mm256_cmpgt_epi32(_mm256_set1_epi32(n - k), lane);
        __m256i value;
        if (x < edge_x) {
            const int64_t first = x >> 16;
            const int64_t base = first < last_base ? first : last_base;
            const __m256i at = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(x - base * 65536)), lane_step);
            value = blend_pairs(window_pairs_at<FORMAT>(load_window(data + base * (FORMAT + 1)), at), at);
        } else {
            __m256i at = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(x - window_limit_x)), lane_step);
            const __m256i wrapped = _mm256_cmpgt_epi32(at, _mm256_set1_epi32(window_x - 1));
            at = _mm256_sub_epi32(at, _mm256_and_si256(wrapped, _mm256_set1_epi32(window_x)));
            const __m256i on_last = _mm256_cmpeq_epi32(_mm256_srli_epi32(at, 16), _mm256_set1_epi32(window_frames<FORMAT> - 1));
            const __m256i read = _mm256_blendv_epi8(window_pairs_at<FORMAT>(end_bytes, at),
                                                    window_pairs_at<FORMAT>(start_bytes, at), wrapped);
            value = blend_pairs(_mm256_blendv_epi8(read, _mm256_set1_epi32(r.last_pair), on_last), at);
        }
        mix_steady(out0 + k, out1 + k, value, levels, whole, lanes);
        k += 8;
        x += group_step;
        if (x >= end_x) x -= loop_x;
    }
    // The last frame's position, brought into the loop, then one step on.
    int64_t last = r.x + (n - 1) * step;
    if (last >= end_x) last = start_x + (last - start_x) % loop_x;
    return last + step;
}

// Renders the m frames of a run into out0/out1, eight at a time (the last
// group masked): its steady part first, then groups whose frames fit a
// 16-byte window of the data take their samples from one load, the others
// gather them.
template <int FORMAT>
AVX2_KERNEL void play_mono_run(const mono_run& r, float* out0, float* out1, int m) {
    const int steady = play_steady_groups<FORMAT>(r, out0, out1, m);
    if (steady == m) return;
    const __m256i lane = lanes8(), one = _mm256_set1_epi32(1);
    const __m256i frame = _mm256_add_epi32(lane, _mm256_set1_epi32(steady));  // of each lane's first group
    __m256i frac = _mm256_add_epi32(_mm256_set1_epi32(r.frac), _mm256_mullo_epi32(frame, _mm256_set1_epi32(r.delta_frac)));
    __m256i whole = _mm256_mullo_epi32(frame, _mm256_set1_epi32(r.delta));
    __m256i vol_l = _mm256_add_epi32(_mm256_set1_epi32(r.vol_l), _mm256_mullo_epi32(_mm256_add_epi32(frame, one), _mm256_set1_epi32(r.step_l)));
    __m256i vol_r = _mm256_add_epi32(_mm256_set1_epi32(r.vol_r), _mm256_mullo_epi32(_mm256_add_epi32(frame, one), _mm256_set1_epi32(r.step_r)));
    const __m256i frac_step = _mm256_set1_epi32(8 * r.delta_frac), whole_step = _mm256_set1_epi32(8 * r.delta);
    const __m256i step_l = _mm256_set1_epi32(8 * r.step_l), step_r = _mm256_set1_epi32(8 * r.step_r);
    // Frames from the run's start of each group's first and last frame.
    const int64_t step = static_cast<int64_t>(r.delta) * 65536 + r.delta_frac;
    // The last 16 bytes of the data, from the run's start: a group whose
    // window would pass them takes these, which hold all its frames up to
    // the run's last one.
    const int64_t last_base = r.length - window_frames<FORMAT> - r.pos;
    const bool windows = r.length >= window_frames<FORMAT>;
    // Equal levels (a voice in the centre) are computed once for both sides.
    const bool same_levels = r.vol_l == r.vol_r && r.step_l == r.step_r;
    // Eight frames span at most floor(7 * step) + 1 frames: below the window's
    // size for every group when the step is small enough.
    const bool narrow = narrow_step<FORMAT>(step);
    const __m256i last_rel = _mm256_set1_epi32(static_cast<int32_t>(r.last - r.pos));
    int64_t group_start = r.frac + steady * step;  // 65536 x the frames from the run's start to the group's first
    for (int k = steady; k < m; k += 8, group_start += 8 * step) {
        const bool whole_group = m - k >= 8;
        const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(m - k), lane);
        const __m256i rel = _mm256_add_epi32(whole, _mm256_srli_epi32(frac, 16));
        const int32_t first = static_cast<int32_t>(group_start >> 16);
        const bool spans = narrow || ((group_start + 7 * step) >> 16) - first < window_frames<FORMAT> - 1;
        // Frames on the run's last frame take its ready pair (and are not read).
        const __m256i at_last = _mm256_cmpeq_epi32(rel, last_rel);
        const __m256i read = windows && spans ? window_pairs<FORMAT>(r, rel, first < last_base ? first : last_base)
                                    : gathered_pairs<FORMAT>(r, rel, _mm256_andnot_si256(at_last, lanes), first);
        const __m256i pairs = _mm256_blendv_epi8(read, _mm256_set1_epi32(r.last_pair), at_last);
        const __m256i value = blend_pairs(pairs, frac);  // the low 16 bits of frac are the fraction
        const __m256 left = run_level(value, vol_l);
        run_add(out0 + k, left, whole_group, lanes);
        run_add(out1 + k, same_levels ? left : run_level(value, vol_r), whole_group, lanes);
        frac = _mm256_add_epi32(frac, frac_step);
        whole = _mm256_add_epi32(whole, whole_step);
        vol_l = _mm256_add_epi32(vol_l, step_l);
        vol_r = _mm256_add_epi32(vol_r, step_r);
    }
}

// Plays what a kernel can of the n frames of a forward-playing voice from
// pos/frac (which it moves on), adding into out0/out1, and answers the
// frames done (0 when no kernel fits). Inside a forward loop at steady
// levels and a narrow step that is the whole segment; otherwise a run, which
// reaches at most the loop's last frame (or the sample's), whose neighbour
// is the loop start, or itself at a ping-pong turn or the sample's end.
template <int FORMAT>
int play_kernel(sampler_voice* v, const sample_view& sv, int64_t& pos, int32_t& frac, float* out0, float* out1, int n,
                bool volume_ramp) {
    const uint8_t* data = sv.data;
    const int64_t len = sv.length, S = sv.loop_start, P = sv.loop_length;
    const int64_t last = P ? S + P - 1 : len - 1;
    const int64_t last_next = P && sv.loop == LOOP_FORWARD ? S : last;
    const int ramp_left = volume_ramp ? v->ramp_count : 0;
    const int64_t delta = v->delta, step = delta * 65536 + v->delta_frac;
    auto last_pair = [&] {
        return (sample_value<FORMAT>(data, last) & 0xFFFF) |
               static_cast<int32_t>(static_cast<uint32_t>(sample_value<FORMAT>(data, last_next)) << 16);
    };
    const bool steady =
        (ramp_left == 0 || (v->ramp_step_l == 0 && v->ramp_step_r == 0)) && halves_hold(v->vol_l, v->vol_r);
    if (sv.loop == LOOP_FORWARD && pos >= S && steady && fits_loop_kernel<FORMAT>(P, step)) {
        // Inside the loop: the caller's wrap has run.
        const loop_run r = {data, S, S + P, pos * 65536 + frac, step, v->vol_l, v->vol_r, last_pair()};
        const int64_t x = play_forward_loop<FORMAT>(r, out0, out1, n);
        pos = x >> 16;
        frac = static_cast<int32_t>(x & 65535);
        if (ramp_left > 0) v->ramp_count = ramp_left > n ? ramp_left - n : 0;
        return n;
    }
    // An 8-bit group of frames that starts at frame 0 or 1 reads 3 bytes on
    // from each frame (see gathered_pairs); below 2 frames per frame its
    // frames end by frame 15, so 24 frames of sample hold it.
    const bool start_ok = FORMAT == 1 || pos >= 2 || (len >= 24 && delta < 2);
    if (!start_ok) return 0;
    int64_t m = frames_below(pos, frac, static_cast<int32_t>(delta), v->delta_frac, last + 1, n);
    if (ramp_left > 0 && m > ramp_left) m = ramp_left;
    if (m < 1) return 0;
    const int32_t step_l = ramp_left > 0 ? v->ramp_step_l : 0, step_r = ramp_left > 0 ? v->ramp_step_r : 0;
    const mono_run r = {data, pos, frac, static_cast<int32_t>(delta), v->delta_frac, v->vol_l, v->vol_r,
                        step_l, step_r, len, last, last_pair()};
    const int done = static_cast<int>(m);
    play_mono_run<FORMAT>(r, out0, out1, done);
    const int64_t moved = frac + done * step;
    pos += moved >> 16;
    frac = static_cast<int32_t>(moved & 65535);
    v->vol_l += done * step_l;
    v->vol_r += done * step_r;
    if (ramp_left > 0) v->ramp_count -= done;
    return done;
}

#endif

// Plays a voice over n frames, adding into out0/out1. Stops early when the
// position passes the sample's end (the voice then ends).
template <int FORMAT, bool STEREO, bool INTERPOLATE>
void play_segment(sampler_voice* v, const sample_view& sv, float* out0, float* out1, int n, bool volume_ramp) {
    constexpr int CH = STEREO ? 2 : 1;
    const uint8_t* data = sv.data;
    const int64_t len = sv.length, S = sv.loop_start, P = sv.loop_length;
    const int loop = sv.loop;
    int64_t pos = v->pos;
    int32_t frac = v->pos_frac;
    int32_t backwards = loop == LOOP_PINGPONG ? v->backwards : 0;
    const int64_t delta = v->delta;
    const int32_t delta_frac = v->delta_frac;
    for (int i = 0; i < n;) {
        if (P && pos >= S + P) {
            if (loop == LOOP_FORWARD) {
                // Mostly just past the loop's end: one subtraction, no division.
                pos -= P;
                if (pos >= S + P) pos = S + (pos - S) % P;
            } else {
                int64_t k = (pos - S) / P;
                if (k & 1) {
                    // Mirror x into the loop: x' = 2S + P(k + 1) - x.
                    int64_t base = 2 * S + P * (k + 1);
                    if (frac) {
                        pos = base - pos - 1;
                        frac = 65536 - frac;
                    } else {
                        pos = base - pos;
                    }
                    backwards = 1;
                } else {
                    pos -= P * k;
                    backwards = 0;
                }
            }
        }
        if (backwards && pos < S) {
            // d = S - x, split into frames and fraction.
            int64_t dpos = frac ? S - pos - 1 : S - pos;
            int32_t dfrac = frac ? 65536 - frac : 0;
            int64_t k = dpos / P;
            if (!(k & 1)) {
                pos = S + dpos - P * k;
                frac = dfrac;
                backwards = 0;
            } else {
                int64_t base = S + P * (k + 1);
                pos = dfrac ? base - dpos - 1 : base - dpos;
                frac = dfrac ? 65536 - dfrac : 0;
            }
        }
        if (static_cast<uint64_t>(pos) >= static_cast<uint64_t>(len)) {
            pos = len;
            v->playing = 0;
            break;
        }
#if VELVANE_X86_KERNELS
        if constexpr (FORMAT != 2 && !STEREO && INTERPOLATE) {
            if (g_kernel_level.avx2 && !backwards) {
                const int done = play_kernel<FORMAT>(v, sv, pos, frac, out0 + i, out1 + i, n - i, volume_ramp);
                if (done > 0) {
                    i += done;
                    continue;
                }
            }
        }
#endif

        using value_t = decltype(sample_value<FORMAT>(data, 0));
        value_t l, r;
        if constexpr (INTERPOLATE) {
            int64_t next = pos < len - 1 ? pos + 1 : pos;
            if (P && pos >= S + P - 1) next = loop == LOOP_FORWARD ? S : pos;
            const int32_t I = frac >> 1, J = 32767 - I;
            value_t a = sample_value<FORMAT>(data, pos * CH), b = sample_value<FORMAT>(data, next * CH);
            if constexpr (FORMAT == 2) {
                l = J / 32768.0f * a + I / 32768.0f * b;
            } else {
                l = (J * a + I * b) >> 15;
            }
            if constexpr (STEREO) {
                a = sample_value<FORMAT>(data, pos * CH + 1);
                b = sample_value<FORMAT>(data, next * CH + 1);
                if constexpr (FORMAT == 2) {
                    r = J / 32768.0f * a + I / 32768.0f * b;
                } else {
                    r = (J * a + I * b) >> 15;
                }
            } else {
                r = l;
            }
        } else {
            l = sample_value<FORMAT>(data, pos * CH);
            r = STEREO ? sample_value<FORMAT>(data, pos * CH + 1) : l;
        }

        if (backwards) {
            frac -= delta_frac;
            pos -= delta;
            if (frac < 0) {
                frac += 65536;
                pos--;
            }
        } else {
            frac += delta_frac;
            pos += delta + (frac >> 16);
            frac &= 65535;
        }

        if (volume_ramp && v->ramp_count > 0) {
            v->vol_l += v->ramp_step_l;
            v->vol_r += v->ramp_step_r;
            v->ramp_count--;
        }

        if constexpr (FORMAT == 2) {
            out0[i] += static_cast<float>(v->vol_l >> 7) / 32768.0f * l;
            out1[i] += static_cast<float>(v->vol_r >> 7) / 32768.0f * r;
        } else {
            out0[i] += static_cast<float>((l * (v->vol_l >> 7)) >> 15) / 32768.0f;
            out1[i] += static_cast<float>((r * (v->vol_r >> 7)) >> 15) / 32768.0f;
        }
        i++;
    }
    // The exact position, signed: a ping-pong voice may stand below the loop
    // start (at most one step, 2^24 frames), and the next segment mirrors it
    // from there as this one would have.
    v->pos = clamp32(pos, INT32_MIN, INT32_MAX);
    v->pos_frac = frac;
    v->backwards = backwards;
}

typedef void (*segment_player)(sampler_voice*, const sample_view&, float*, float*, int, bool);

// Indexed by [format][stereo][interpolation].
constexpr segment_player SEGMENT_PLAYERS[3][2][2] = {
    {{play_segment<0, false, false>, play_segment<0, false, true>},
     {play_segment<0, true, false>, play_segment<0, true, true>}},
    {{play_segment<1, false, false>, play_segment<1, false, true>},
     {play_segment<1, true, false>, play_segment<1, true, true>}},
    {{play_segment<2, false, false>, play_segment<2, false, true>},
     {play_segment<2, true, false>, play_segment<2, true, true>}},
};

void new_instrument(int module, modnet_net* net) {
    modnet_new_chunk(module, 0, SAMPLER_INSTRUMENT_SIZE, 0, net);
    void* ins = modnet_get_chunk(module, 0, net);
    if (!ins) return;
    const int32_t n = SAMPLER_INSTRUMENT_SIZE;
    static constexpr uint16_t vol_points[4][2] = {{0, 0}, {32, 64}, {128, 32}, {256, 0}};
    static constexpr uint16_t pan_points[4][2] = {{0, 32}, {64, 0}, {128, 64}, {180, 32}};
    for (int k = 0; k < 4; k++) {
        for (int c = 0; c < 2; c++) {
            sampler_chunk_put(ins, n, SAMPLER_INS(vol_points) + 4 * k + 2 * c, 2, vol_points[k][c]);
            sampler_chunk_put(ins, n, SAMPLER_INS(pan_points) + 4 * k + 2 * c, 2, pan_points[k][c]);
        }
    }
    sampler_chunk_put(ins, n, SAMPLER_INS(vol_points_num), 1, 4);
    sampler_chunk_put(ins, n, SAMPLER_INS(pan_points_num), 1, 4);
    sampler_chunk_put(ins, n, SAMPLER_INS(vol_sustain), 1, 1);
    sampler_chunk_put(ins, n, SAMPLER_INS(volume), 1, 64);
    sampler_chunk_put(ins, n, SAMPLER_INS(panning), 1, 128);
    sampler_build_envelope_tables(ins, n);
}

intptr_t note_on(sampler_data* d, int module, modnet_net* net) {
    const modnet_event& ev = net->event;
    int voice = choose_voice(&d->voices[0].playing, sizeof(sampler_voice) / 4, d->ctl.get(CTL_POLYPHONY),
                             &d->next_voice);
    sampler_voice* v = &d->voices[voice];
    chunk_view ins = get_chunk(module, 0, net);
    int64_t n = ev.note;
    int32_t samples = clamp32(ins.u16(SAMPLER_INS(samples_num)), 0, SAMPLER_MAX_SAMPLES);
    if (!ins.p || samples == 0) return 0;
    int32_t s = static_cast<int32_t>(ins.u8(SAMPLER_INS(sample_map) + clamp32(n, 0, 95)));
    if (s >= samples) return 0;
    v->sample_num = s;
    sample_view smp = get_sample(module, s, net);
    if (!smp.have_header) return 0;

    v->playing = 1;
    v->pos = 0;
    v->pos_frac = 0;
    v->velocity = clamp32(ev.velocity, 0, 256);
    v->vol_env_pos = 0;
    v->pan_env_pos = 0;
    v->key = 1;
    v->fadeout = 65536;
    v->vib_pos = 0;
    v->vib_sweep = 0;
    v->ramp_reset = 1;
    v->ramp_count = 0;
    v->id = ev.id;
    v->backwards = 0;
    v->pan = 128;

    // Pitch in 1/64 semitone: the note with both relative notes and
    // finetunes, minus what the event pitch adds on top of the bare note
    // (the module's own tuning and any slide).
    int64_t g = n < 0 ? 0 : n;
    g += ins.s8(SAMPLER_INS(relative_note)) + smp.relative_note;
    if (g < 0) g = 0;
    int64_t b = (120 - g) * 64 - (smp.finetune >> 1) - (ins.s8(SAMPLER_INS(finetune)) >> 1) -
                (((120 - n) * 256 - ev.pitch) >> 2);
    b = clamp32(b, -(1 << 28), 1 << 28);
    v->pitch = static_cast<int32_t>(b * 4);
    set_delta(v, v->pitch, net);
    v->pitch_offset = clamp32(static_cast<int64_t>(ev.pitch) - b * 4, INT32_MIN, INT32_MAX);
    d->tick_counter = RESTART_MARK;
    return voice;
}

intptr_t set_sample_offset(sampler_data* d, int module, modnet_net* net) {
    if (!modnet_get_chunk(module, 0, net)) return 0;
    sampler_voice* v = addressed_voice(d->voices, net->event);
    if (!v) return 1;
    sample_view smp = get_sample(module, v->sample_num, net);
    if (!smp.have_header || !smp.have_data) return 0;
    v->pos = clamp32(net->event.sample_offset, 0, smp.length > 0 ? smp.length - 1 : 0);
    v->pos_frac = 0;
    return 1;
}

// The sample views of one render call, each read from its chunks when a
// playing voice first needs it.
struct sample_views {
    int module;
    modnet_net* net;
    uint32_t read = 0;  // bit s: views[s] holds sample s
    sample_view views[SAMPLER_MAX_SAMPLES];
    const sample_view& of(const sampler_voice& v) {
        const int s = v.sample_num & (SAMPLER_MAX_SAMPLES - 1);
        if (!(read & (1u << s))) {
            views[s] = get_sample(module, s, net);
            read |= 1u << s;
        }
        return views[s];
    }
};

intptr_t render(sampler_data* d, int module, float** outputs, int frames, modnet_net* net) {
    if (!outputs || !outputs[0] || !outputs[1] || frames <= 0) return 0;
    if (frames > MODNET_MAX_FRAMES) frames = MODNET_MAX_FRAMES;
    if (mutex_trylock(&d->mutex) != 0) return 0;
    chunk_view ins = get_chunk(module, 0, net);
    const int poly = d->ctl.get(CTL_POLYPHONY);
    bool any = false;
    for (int k = 0; k < poly; k++) any = any || d->voices[k].playing;
    if (!ins.p || !any) {
        mutex_unlock(&d->mutex);
        return 0;
    }
    sample_views samples = {module, net};
    bool sounded = false;
    for (int k = 0; k < poly; k++) {
        if (!d->voices[k].playing) continue;
        const sample_view& smp = samples.of(d->voices[k]);
        sounded = sounded || (smp.have_header && smp.have_data);
    }

    float* out0 = outputs[0];
    float* out1 = outputs[1];
    std::memset(out0, 0, sizeof(float) * frames);
    std::memset(out1, 0, sizeof(float) * frames);
    // A tick shorter than one frame would never let a segment advance.
    const int32_t T = net->tick_size / 256 > 0 ? net->tick_size / 256 : 1;
    if (d->tick_counter == RESTART_MARK) d->tick_counter = T;
    const bool interpolate = d->ctl.raw[CTL_SAMPLE_INTERPOLATION] != 0;
    const bool ramp = d->ctl.raw[CTL_VOLUME_INTERPOLATION] != 0;
    for (int i = 0; i < frames;) {
        int len = T - d->tick_counter;
        if (len < 0) len = 0;
        if (len > frames - i) len = frames - i;
        for (int k = 0; k < poly; k++) {
            sampler_voice* v = &d->voices[k];
            if (!v->playing || len == 0) continue;
            const sample_view& smp = samples.of(*v);
            if (!smp.have_header || !smp.have_data) continue;
            if (smp.format == 3) {
                v->playing = 0;  // holds no frames: ends like a finished sample
                continue;
            }
            SEGMENT_PLAYERS[smp.format][smp.stereo][interpolate](v, smp, out0 + i, out1 + i, len, ramp);
        }
        d->tick_counter += len;
        if (d->tick_counter >= T) {
            for (int k = 0; k < VOICES; k++) {
                sampler_voice* v = &d->voices[k];
                if (!v->playing) continue;
                const sample_view& smp = samples.of(*v);
                if (smp.have_header) tick_update(d, v, ins, smp, T, net);
            }
            d->tick_counter = 0;
        }
        i += len;
    }
    mutex_unlock(&d->mutex);
    return sounded ? 1 : 0;
}

void init(sampler_data* d, int module, modnet_net* net) {
    std::memset(static_cast<void*>(d), 0, sizeof *d);
    d->ctl.register_all(module, net);
    d->freq = freq_table;
    d->half_sine = half_sine_table;
    mutex_create(&d->mutex);
    new_instrument(module, net);
}

}  // namespace

uint32_t sampler_chunk_get(const void* chunk, int32_t size, int32_t offset, int bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(chunk);
    uint32_t v = 0;
    for (int k = bytes - 1; k >= 0; k--) {
        int64_t at = static_cast<int64_t>(offset) + k;
        v = (v << 8) | ((p && at >= 0 && at < size) ? p[at] : 0u);
    }
    return v;
}

void sampler_chunk_put(void* chunk, int32_t size, int32_t offset, int bytes, uint32_t value) {
    uint8_t* p = static_cast<uint8_t*>(chunk);
    for (int k = 0; k < bytes; k++, value >>= 8) {
        int64_t at = static_cast<int64_t>(offset) + k;
        if (p && at >= 0 && at < size) p[at] = static_cast<uint8_t>(value);
    }
}

void sampler_build_envelope_tables(void* instrument, int32_t size) {
    for (int pan = 0; pan < 2; pan++) {
        const int32_t table = pan ? SAMPLER_INS(pan_table) : SAMPLER_INS(vol_table);
        const int32_t points = pan ? SAMPLER_INS(pan_points) : SAMPLER_INS(vol_points);
        auto put = [&](int32_t x, int32_t level) {
            if (x < SAMPLER_ENV_TABLE) sampler_chunk_put(instrument, size, table + 2 * x, 2, static_cast<uint32_t>(level));
        };
        for (int32_t x = 0; x < SAMPLER_ENV_TABLE; x++) put(x, 0);
        int32_t count = static_cast<int32_t>(
            sampler_chunk_get(instrument, size, pan ? SAMPLER_INS(pan_points_num) : SAMPLER_INS(vol_points_num), 1));
        if (count > SAMPLER_ENV_POINTS) count = SAMPLER_ENV_POINTS;
        auto x_of = [&](int k) { return static_cast<int32_t>(sampler_chunk_get(instrument, size, points + 4 * k, 2)); };
        // Levels outside 0..64 are limited so that every entry fits 0..1024.
        auto y_of = [&](int k) {
            return clamp32(static_cast<int16_t>(sampler_chunk_get(instrument, size, points + 4 * k + 2, 2)), 0, 64);
        };
        for (int k = 0; k + 1 < count; k++) {
            int32_t x0 = x_of(k), x1 = x_of(k + 1), y0 = y_of(k), y1 = y_of(k + 1);
            if (x1 < x0) break;
            if (x1 > x0) {
                int32_t value = y0 << 10;
                const int32_t step = ((y1 - y0) * 1024) / (x1 - x0);
                for (int32_t x = x0; x < x1 && x < SAMPLER_ENV_TABLE; x++, value += step) put(x, value >> 6);
            }
            put(x1, y1 << 4);
        }
    }
}

intptr_t sampler_handler(void* data, int32_t module, float**, float** outputs, int32_t frames, int32_t command,
                         modnet_net* net) {
    switch (command) {
    case MODNET_CMD_GET_DATA_SIZE: return sizeof(sampler_data);
    case MODNET_CMD_GET_NAME: return reinterpret_cast<intptr_t>("Sampler");
    case MODNET_CMD_GET_INFO: return reinterpret_cast<intptr_t>(INFO);
    case MODNET_CMD_GET_OUTPUTS_NUM: return 2;
    case MODNET_CMD_GET_FLAGS: return MODNET_FLAG_GENERATOR;
    default: break;
    }
    sampler_data* d = static_cast<sampler_data*>(data);
    if (!d || !net) return 0;
    const modnet_event& ev = net->event;
    switch (command) {
    case MODNET_CMD_INIT: init(d, module, net); return 1;
    case MODNET_CMD_CLEAN:
        // The voice search starts over too: which voice a note takes decides
        // the order in which voices are summed.
        for (sampler_voice& v : d->voices) v.playing = 0;
        d->next_voice = 0;
        return 1;
    case MODNET_CMD_RENDER_REPLACE: return render(d, module, outputs, frames, net);
    case MODNET_CMD_NOTE_ON: return note_on(d, module, net);
    case MODNET_CMD_SET_PITCH:
        if (sampler_voice* v = addressed_voice(d->voices, ev); v && v->playing) {
            v->pitch = clamp32(static_cast<int64_t>(ev.pitch) - v->pitch_offset, -(1 << 30), 1 << 30);
            set_delta(v, v->pitch, net);
        }
        return 1;
    case MODNET_CMD_SET_VELOCITY:
        if (sampler_voice* v = addressed_voice(d->voices, ev)) v->velocity = clamp32(ev.velocity, 0, 256);
        return 1;
    case MODNET_CMD_SET_SAMPLE_OFFSET: return set_sample_offset(d, module, net);
    case MODNET_CMD_NOTE_OFF:
        if (sampler_voice* v = addressed_voice(d->voices, ev)) v->key = 0;
        return 1;
    case MODNET_CMD_ALL_NOTES_OFF:
        for (sampler_voice& v : d->voices) v.key = 0;
        return 1;
    case MODNET_CMD_SET_LOCAL_CONTROLLER:
        if (ev.ctl_num != CTL_PANNING) return 0;
        if (sampler_voice* v = addressed_voice(d->voices, ev)) v->pan = ev.ctl_val >> 7;
        return 1;
    case MODNET_CMD_CLOSE: mutex_destroy(&d->mutex); return 1;
    default: return 0;
    }
}
