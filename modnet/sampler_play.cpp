// SPDX-License-Identifier: MIT
// The Sampler's segment players: a voice over the frames of one segment (no
// tick inside), adding into both channels. The plain loop steps frame by
// frame: it folds the position into the loop, reads the frame (and the next
// one when interpolating), steps the position and the volume ramp and mixes.
// Beside it, for 8- and 16-bit mono samples with interpolation, the AVX2
// kernels render runs of frames at once.
#include <cfloat>
#include <cstring>

#include "modnet/kernel_level.h"
#include "modnet/lanes_avx2.h"
#include "modnet/sampler_parts.h"

namespace sampler {

namespace {

// Integer samples are handled on the 16-bit scale; float samples are clamped
// to this magnitude so that 16 voices can never sum to infinity.
constexpr float FLOAT_SAMPLE_LIMIT = 16.0f;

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
// The AVX2 kernels. Lanes: eight output frames of one voice, lane k holding
// frame i + k; a mono sample gives both channels the same eight values,
// each side at its own level. A frame's two samples (this frame, the next)
// travel as one lane of two 16-bit values: gathered from the data, or
// picked by a byte shuffle out of one 16-byte load when the eight frames
// lie in it, and blended with the fraction's 15-bit weights in one
// multiply-add, which is the plain loop's (J a + I b) >> 15 exactly. The
// levels scale them as the plain loop does, ((value * (vol >> 7)) >> 15) /
// 32768 (a multiply by 2^-15 is the same division). No noise is drawn.
//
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
        // inside the data there (see sampler_run_avx2).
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
int sampler_run_avx2(sampler_voice* v, const sample_view& sv, int64_t& pos, int32_t& frac, float* out0, float* out1, int n,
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

// Where a voice stands in its sample: frame, 16-bit fraction and direction.
// The frame is signed: a ping-pong voice may stand below the loop start
// (by at most one step) until the next frame mirrors it.
struct cursor {
    int64_t pos;
    int32_t frac;
    int32_t backwards;
    int64_t delta;  // the voice's step, frames and 16-bit fraction
    int32_t delta_frac;
};

// Folds the position into the loop (forward loops wrap, ping-pong loops
// mirror back and forth: x' = 2S + P(k + 1) - x for odd k); returns false
// when it lies past the sample's end, where the voice ends.
// (Both are always inlined: the cursor then stays in registers, as the
// frame loop's own locals.)
[[gnu::always_inline]] inline bool fold_into_loop(cursor& c, const sample_view& sv) {
    const int64_t len = sv.length, S = sv.loop_start, P = sv.loop_length;
    if (P && c.pos >= S + P) {
        if (sv.loop == LOOP_FORWARD) {
            // Mostly just past the loop's end: one subtraction, no division.
            c.pos -= P;
            if (c.pos >= S + P) c.pos = S + (c.pos - S) % P;
        } else {
            int64_t k = (c.pos - S) / P;
            if (k & 1) {
                // Mirror x into the loop: x' = 2S + P(k + 1) - x.
                int64_t base = 2 * S + P * (k + 1);
                if (c.frac) {
                    c.pos = base - c.pos - 1;
                    c.frac = 65536 - c.frac;
                } else {
                    c.pos = base - c.pos;
                }
                c.backwards = 1;
            } else {
                c.pos -= P * k;
                c.backwards = 0;
            }
        }
    }
    if (c.backwards && c.pos < S) {
        // d = S - x, split into frames and fraction.
        int64_t dpos = c.frac ? S - c.pos - 1 : S - c.pos;
        int32_t dfrac = c.frac ? 65536 - c.frac : 0;
        int64_t k = dpos / P;
        if (!(k & 1)) {
            c.pos = S + dpos - P * k;
            c.frac = dfrac;
            c.backwards = 0;
        } else {
            int64_t base = S + P * (k + 1);
            c.pos = dfrac ? base - dpos - 1 : base - dpos;
            c.frac = dfrac ? 65536 - dfrac : 0;
        }
    }
    return static_cast<uint64_t>(c.pos) < static_cast<uint64_t>(len);
}

// One frame at the (folded) cursor: the frame's value (interpolated towards
// the next frame, which is the loop start at a forward loop's end and the
// frame itself at a turn or the sample's end), the step, the volume ramp,
// and the mix into out0/out1.
template <int FORMAT, bool STEREO, bool INTERPOLATE>
[[gnu::always_inline]] inline void play_frame(sampler_voice* v, const sample_view& sv, cursor& c, float* out0, float* out1,
                       bool volume_ramp) {
    constexpr int CH = STEREO ? 2 : 1;
    const uint8_t* data = sv.data;
    const int64_t len = sv.length, S = sv.loop_start, P = sv.loop_length;
    const int64_t pos = c.pos;
    using value_t = decltype(sample_value<FORMAT>(data, 0));
    value_t l, r;
    if constexpr (INTERPOLATE) {
        int64_t next = pos < len - 1 ? pos + 1 : pos;
        if (P && pos >= S + P - 1) next = sv.loop == LOOP_FORWARD ? S : pos;
        const int32_t I = c.frac >> 1, J = 32767 - I;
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

    if (c.backwards) {
        c.frac -= c.delta_frac;
        c.pos -= c.delta;
        if (c.frac < 0) {
            c.frac += 65536;
            c.pos--;
        }
    } else {
        c.frac += c.delta_frac;
        c.pos += c.delta + (c.frac >> 16);
        c.frac &= 65535;
    }

    if (volume_ramp && v->ramp_count > 0) {
        v->vol_l += v->ramp_step_l;
        v->vol_r += v->ramp_step_r;
        v->ramp_count--;
    }

    if constexpr (FORMAT == 2) {
        *out0 += static_cast<float>(v->vol_l >> 7) / 32768.0f * l;
        *out1 += static_cast<float>(v->vol_r >> 7) / 32768.0f * r;
    } else {
        *out0 += static_cast<float>((l * (v->vol_l >> 7)) >> 15) / 32768.0f;
        *out1 += static_cast<float>((r * (v->vol_r >> 7)) >> 15) / 32768.0f;
    }
}

cursor cursor_of(const sampler_voice* v, const sample_view& sv) {
    return {v->pos, v->pos_frac, sv.loop == LOOP_PINGPONG ? v->backwards : 0, v->delta, v->delta_frac};
}

// Stores the cursor in the voice: the exact position, signed (see cursor),
// so that the next segment goes on from there as this one would have; or
// the end, when the voice passed it.
void store_cursor(sampler_voice* v, const sample_view& sv, cursor c, bool ended) {
    if (ended) {
        c.pos = sv.length;
        v->playing = 0;
    }
    v->pos = clamp32(c.pos, INT32_MIN, INT32_MAX);
    v->pos_frac = c.frac;
    v->backwards = c.backwards;
}

// The plain loop: frame by frame.
template <int FORMAT, bool STEREO, bool INTERPOLATE>
void sampler_segment_plain(sampler_voice* v, const sample_view& view, float* out0, float* out1, int n,
                           bool volume_ramp) {
    // A copy of the view, which no store to the voice can touch, so that its
    // fields stay in registers through the loop.
    const sample_view sv = view;
    cursor c = cursor_of(v, sv);
    bool ended = false;
    for (int i = 0; i < n; i++) {
        if (!fold_into_loop(c, sv)) {
            ended = true;
            break;
        }
        play_frame<FORMAT, STEREO, INTERPOLATE>(v, sv, c, out0 + i, out1 + i, volume_ramp);
    }
    store_cursor(v, sv, c, ended);
}

#if VELVANE_X86_KERNELS
// An 8- or 16-bit mono voice with interpolation (AVX2): frame by frame as the
// plain loop, except that a forward-playing voice hands what it can to
// sampler_run_avx2, which renders whole runs (inside a forward loop at
// steady levels: the whole segment) and moves the cursor on.
template <int FORMAT>
void sampler_segment_avx2(sampler_voice* v, const sample_view& sv, float* out0, float* out1, int n, bool volume_ramp) {
    cursor c = cursor_of(v, sv);
    bool ended = false;
    for (int i = 0; i < n;) {
        if (!fold_into_loop(c, sv)) {
            ended = true;
            break;
        }
        if (!c.backwards) {
            const int done = sampler_run_avx2<FORMAT>(v, sv, c.pos, c.frac, out0 + i, out1 + i, n - i, volume_ramp);
            if (done > 0) {
                i += done;
                continue;
            }
        }
        play_frame<FORMAT, false, true>(v, sv, c, out0 + i, out1 + i, volume_ramp);
        i++;
    }
    store_cursor(v, sv, c, ended);
}
#endif

// Indexed by [format][stereo][interpolation].
constexpr segment_player PLAIN_PLAYERS[3][2][2] = {
    {{sampler_segment_plain<0, false, false>, sampler_segment_plain<0, false, true>},
     {sampler_segment_plain<0, true, false>, sampler_segment_plain<0, true, true>}},
    {{sampler_segment_plain<1, false, false>, sampler_segment_plain<1, false, true>},
     {sampler_segment_plain<1, true, false>, sampler_segment_plain<1, true, true>}},
    {{sampler_segment_plain<2, false, false>, sampler_segment_plain<2, false, true>},
     {sampler_segment_plain<2, true, false>, sampler_segment_plain<2, true, true>}},
};

}  // namespace

segment_player choose_segment_player(const sample_view& smp, bool interpolate) {
#if VELVANE_X86_KERNELS
    if (g_kernel_level.avx2 && smp.format < 2 && !smp.stereo && interpolate)
        return smp.format == 0 ? sampler_segment_avx2<0> : sampler_segment_avx2<1>;
#endif
    return PLAIN_PLAYERS[smp.format][smp.stereo][interpolate];
}

}  // namespace sampler
