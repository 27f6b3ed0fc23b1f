// SPDX-License-Identifier: MIT
// Generator module type: up to 16 oscillator voices (triangle, saw, rectangle,
// noise, a 32-step "dirty" wave and an alternative saw) with a linear
// attack/release envelope, per-voice velocity and pan, phase modulation by the
// module's input, stereo or mono output.
#include <algorithm>
#include <cstring>

#include "base/mem.h"
#include "base/random.h"
#include "modnet/kernel_level.h"
#include "modnet/lanes.h"
#include "modnet/dsp.h"
#include "modnet/generator_data.h"
#include "modnet/lanes_avx2.h"
#include "modnet/tables.h"
#include "modnet/types.h"

namespace {

using namespace generator;

// Each playing voice is a phase counter whose low bits pick a wave value, scaled by velocity,
// volume, pan and envelope and summed into the output. The handler passes events to the voices and
// render requests to render, which copies a voice's running state into a channel_state, advances
// it over the block and stores it back. Voices without phase modulation take the AVX2 route where
// available, the others a scalar loop, and both must give the same samples and end state. The
// first voice of a block stores and later ones add, so outputs need no clearing beforehand.
constexpr int kNoiseSize = 32768;
// Number of the global controller event that turns on alt_saw. It is not among the controllers
// that init registers, so it arrives only as an event.
constexpr int kAltSawCtl = 152;
constexpr int32_t kMaxVelocity = 65536;  // keeps the gain products inside 32 bits

// These values index kChannelLoops and kVoicePlayers, and 0 to 4 follow the order of the Type
// controller's list, so a new wave must keep all of them in step.
enum { WAVE_TRI, WAVE_SAW, WAVE_RECT, WAVE_NOISE, WAVE_DIRTY, WAVE_ALT_SAW, WAVES_NUM };

// Signed 8-bit steps, each held for four phase units, so the wave repeats after 128 units. Every
// module gets its own copy in init.
constexpr int8_t kDirtyWave[32] = {0,  -100, -90, 0,  90, -119, -20, 45,  2,   -20, 111, -23, 2,  -98, 60, 32,
                                   100, 50,  0,   -50, 65, 98,   50,  32,  -90, -120, 100, 90, 59, 21,  0,  54};
static_assert(sizeof kDirtyWave == 32);

const char kDescription[] = "Universal generator.\n\nAvailable local controllers:\n * Type\n * Pan";

// The noise table is shared by every Generator of the process and freed when
// the last one closes. A module whose table could not be made reads silence.
int8_t* g_noise;
// Counts only the modules that really got the table; a failed take leaves it unchanged.
int32_t g_noise_users;
int8_t g_silent_noise[kNoiseSize];

// The first taker allocates and fills the table, later ones just share it. A caller that gets null
// has not been counted and must not call drop_noise_table.
int8_t* take_noise_table() {
    if (!g_noise) {
        g_noise = static_cast<int8_t*>(mem_new(0, kNoiseSize, "modnet_generator"));
        if (!g_noise) return nullptr;
        for (int i = 0; i < kNoiseSize; i++) g_noise[i] = static_cast<int8_t>(pseudo_random() & 0xFF);
    }
    g_noise_users++;
    return g_noise;
}

void drop_noise_table() {
    if (g_noise_users > 0 && --g_noise_users == 0) {
        mem_free(g_noise);
        g_noise = nullptr;
    }
}

int32_t limit(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Everything a voice loop reads, fixed for one voice and block. The two
// channels follow one phase and envelope path and differ only in gain and in
// where they read the noise.
struct channel_params {
    float* out[2];  // null for a channel that is not rendered
    const float* input;  // phase-modulation signal
    int32_t frames;
    // Whole and fractional phase units per frame, the fraction in 1/65536.
    int32_t delta, delta_frac;
    int32_t gain[2];  // G of each channel
    int32_t attack_step, release_step;
    bool sustain;
    const int8_t* noise;
    uint32_t noise_offset[2];  // channel 1 reads the noise half a table further on
    const int8_t* dirty;
    int32_t depth, depth_frac;  // phase-modulation depth per unit of input
};

// The part of a voice that a channel loop advances.
struct channel_state {
    uint32_t phase;
    int32_t phase_frac;
    int32_t env;
    int32_t playing;
    // The voice's key state for this block. envelope_advance receives its address, so the value is
    // written back to the voice afterwards.
    int32_t held;
};

// Wave value in 1/32768 of full scale (as uint32_t bits; the caller reads
// them as int32_t) at phase unit d and fraction f, for one value (uint32_t,
// the plain loop) or eight frames (u32x8, the kernel).
template <int Wave, class V>
LANE_RULE V wave_value(V d, V f, const channel_params& p, int c) {
    if constexpr (Wave == WAVE_TRI) {
        const V q = d & 15u;
        const V ramp = (f >> 3) + (q & 7u) * 8192u;
        return select(q < 8u, ramp - 32767u, 32767u - ramp);
    } else if constexpr (Wave == WAVE_SAW) {
        return 32767u - (f >> 4) - (d & 15u) * 4096u;
    } else if constexpr (Wave == WAVE_RECT) {
        return select((d & 16u) != 0u, V{} + 32767u, V{} - 32767u);
    } else if constexpr (Wave == WAVE_NOISE) {
        return lookup(p.noise, (d + p.noise_offset[c]) & (kNoiseSize - 1u)) * 256u;
    } else if constexpr (Wave == WAVE_DIRTY) {
        return lookup(p.dirty, (d >> 2) & 31u) * 256u;
    } else {
        return 32767u - (f >> 5) - (d & 31u) * 4096u;
    }
}

template <int Wave>
inline int32_t wave_at(uint32_t phase, int32_t phase_frac, const channel_params& p, int c) {
    return static_cast<int32_t>(wave_value<Wave>(phase, static_cast<uint32_t>(phase_frac), p, c));
}

// x * G / 256, and times level / 1024 with the envelope (level = env >> 20,
// 0 to 1024), in that order, so that every loop rounds exactly alike.
inline float scaled_sample(int32_t value, int32_t gain) {
    // A gain of 256 is unity: value 16384 at gain 128 gives 0.5 * 128 / 256 = 0.25.
    return static_cast<float>(value) / 32768.0f * static_cast<float>(gain) / 256.0f;
}

inline float scaled_sample_at(int32_t value, int32_t gain, int32_t level) {
    return scaled_sample(value, gain) * static_cast<float>(level) / 1024.0f;
}

// Shifts the phase by the input sample times the depth, backwards for a negative sample. With
// depth 4 and no fraction, v = 0.25 gives k = 8192 and di = 32768, so the phase moves by half a
// unit; v = 0.5 moves it by exactly one.
inline void modulate_phase(channel_state& s, float v, const channel_params& p) {
    float magnitude = v < 0 ? -v : v;
    // The comparison comes before the cast because converting a NaN or a huge float to an integer
    // is undefined.
    int64_t k = magnitude <= 1.0f ? static_cast<int64_t>(magnitude * 32768.0f) : 32767;  // NaN counts as loud
    // A magnitude of exactly 1.0 passes the test above and yields 32768, one too many.
    if (k > 32767) k = 32767;
    int64_t di = p.depth * k;
    // The two fractional parts can add up to more than 65535; that carry goes into step below and
    // only the low 16 bits stay as the fraction.
    int64_t low = (di & 0xFFFF) + ((p.depth_frac * k) >> 16);
    uint32_t step = static_cast<uint32_t>((di >> 16) + (low >> 16));
    int32_t step_frac = static_cast<int32_t>(low & 0xFFFF);
    if (v < 0) {
        s.phase_frac -= step_frac;
        // Both fractions are below 65536, so a single borrow brings the result back into range.
        if (s.phase_frac < 0) {
            s.phase_frac += 65536;
            s.phase--;
        }
        s.phase -= step;
    } else {
        s.phase_frac += step_frac;
        if (s.phase_frac > 65535) {
            s.phase_frac -= 65536;
            s.phase++;
        }
        s.phase += step;
    }
}

// One voice over both output channels, frame by frame: the plain loop.
// First: the first voice of the block, which stores (and zero-fills what it
// leaves) instead of adding.
template <int Wave, bool Env, bool Pm, bool First>
void generator_voice_plain(const channel_params& p, channel_state& s) {
    for (int32_t i = 0; i < p.frames; i++) {
        for (int c = 0; c < 2; c++) {
            if (!p.out[c]) continue;
            int32_t value = wave_at<Wave>(s.phase, s.phase_frac, p, c);
            float sample = Env ? scaled_sample_at(value, p.gain[c], s.env >> 20) : scaled_sample(value, p.gain[c]);
            if (First) p.out[c][i] = sample;
            else p.out[c][i] += sample;
        }
        s.phase_frac += p.delta_frac;
        s.phase += static_cast<uint32_t>(p.delta);
        if (s.phase_frac > 65535) {
            s.phase_frac -= 65536;
            s.phase++;
        }
        if (Env && !envelope_advance(&s.env, &s.held, p.attack_step, p.release_step, p.sustain)) {
            s.playing = 0;
            for (int c = 0; c < 2; c++)
                if (First && p.out[c]) std::fill(p.out[c] + i, p.out[c] + p.frames, 0.0f);
            return;
        }
        if (Pm) modulate_phase(s, p.input[i], p);
    }
}

using channel_fn = void (*)(const channel_params&, channel_state&);

template <int Wave, int Variant>
constexpr channel_fn variant = generator_voice_plain<Wave, (Variant & 4) != 0, (Variant & 2) != 0, (Variant & 1) != 0>;
template <int Wave>
constexpr channel_fn variants[8] = {variant<Wave, 0>, variant<Wave, 1>, variant<Wave, 2>, variant<Wave, 3>,
                                    variant<Wave, 4>, variant<Wave, 5>, variant<Wave, 6>, variant<Wave, 7>};
constexpr const channel_fn* kChannelLoops[WAVES_NUM] = {variants<WAVE_TRI>,   variants<WAVE_SAW>,
                                                        variants<WAVE_RECT>,  variants<WAVE_NOISE>,
                                                        variants<WAVE_DIRTY>, variants<WAVE_ALT_SAW>};

#if VELVANE_X86_KERNELS
// The AVX2 kernel of a voice without phase modulation. Its envelope is
// walked once for both channels, frame by frame as the plain loop steps it
// (the phase needs no walk: frame i's is the start plus i increments, in
// closed form). Then each channel renders eight frames at a time: lane k
// holds frame i + k, its phase, its wave value by the rule wave_value
// (instantiated for u32x8) and its sample by the plain loop's scalings in
// their order. No noise is drawn (the Generator's noise wave reads a
// table); the frames after the last whole eight run as the plain loop.

// Walks the envelope over the block; returns the frames the plain loop would
// compute, and `ended` says whether the voice ended on the last of them.
int walk_envelope(const channel_params& p, channel_state& s, int32_t* env, bool* ended) {
    *ended = false;
    for (int32_t i = 0; i < p.frames; i++) {
        // The level is noted before the envelope advances, as the scalar loop uses it.
        env[i] = s.env >> 20;
        if (!envelope_advance(&s.env, &s.held, p.attack_step, p.release_step, p.sustain)) {
            s.playing = 0;
            *ended = true;
            // The ending frame is counted, because the scalar loop also computes its sample and
            // advances its phase before it stops.
            return i + 1;
        }
    }
    return p.frames;
}

// The phase n frames on: the increments' fractions carry into the phase.
void advance_phase(channel_state* s, const channel_params& p, int n) {
    // Equals n single steps: from fraction 40000 with delta_frac 30000, three steps sum to 130000,
    // which is one carry and a fraction of 64464. The sum is 64 bits wide because n fractions can
    // exceed 32 bits.
    const int64_t sum = s->phase_frac + static_cast<int64_t>(n) * p.delta_frac;
    s->phase += static_cast<uint32_t>(n) * static_cast<uint32_t>(p.delta) + static_cast<uint32_t>(sum >> 16);
    s->phase_frac = static_cast<int32_t>(sum & 0xFFFF);
}

// Frames [0, count) of both channels from the voice's start state s (not
// changed here) and the walked envelope; a first voice stores and, when the
// voice ended, zero-fills from its last frame on.
template <int Wave, bool Env>
AVX2_KERNEL void voice_frames_avx2(const channel_params& p, const channel_state& s, const int32_t* env, int count,
                            bool ended, bool first) {
    const __m256i lane = lanes8();
    const __m256 to_unit = _mm256_set1_ps(1.0f / 32768.0f), one_256th = _mm256_set1_ps(1.0f / 256.0f);
    const __m256 env_scale = _mm256_set1_ps(1.0f / 1024.0f);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i x = _mm256_add_epi32(lane, _mm256_set1_epi32(i));
        const __m256i sum = _mm256_add_epi32(_mm256_set1_epi32(s.phase_frac), _mm256_mullo_epi32(x, _mm256_set1_epi32(p.delta_frac)));
        const __m256i f = _mm256_and_si256(sum, _mm256_set1_epi32(0xFFFF));
        const __m256i d = _mm256_add_epi32(_mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(s.phase)),
                                                            _mm256_mullo_epi32(x, _mm256_set1_epi32(p.delta))),
                                           _mm256_srli_epi32(sum, 16));
        for (int c = 0; c < 2; c++) {
            if (!p.out[c]) continue;
            const __m256 value = _mm256_cvtepi32_ps(wave_value<Wave>(u32x8{d}, u32x8{f}, p, c).v);
            __m256 sample = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(value, to_unit), _mm256_set1_ps(static_cast<float>(p.gain[c]))), one_256th);
            if constexpr (Env)
                sample = _mm256_mul_ps(_mm256_mul_ps(sample, _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(env + i)))), env_scale);
            if (!first) sample = _mm256_add_ps(sample, _mm256_loadu_ps(p.out[c] + i));
            _mm256_storeu_ps(p.out[c] + i, sample);
        }
    }
    // The last frames one by one, by the loop's own formulas.
    channel_state t = s;
    advance_phase(&t, p, i);
    for (; i < count; i++) {
        for (int c = 0; c < 2; c++) {
            if (!p.out[c]) continue;
            const int32_t value = wave_at<Wave>(t.phase, t.phase_frac, p, c);
            const float sample = Env ? scaled_sample_at(value, p.gain[c], env[i]) : scaled_sample(value, p.gain[c]);
            if (first) p.out[c][i] = sample;
            else p.out[c][i] += sample;
        }
        advance_phase(&t, p, 1);
    }
    for (int c = 0; c < 2; c++)
        if (first && ended && p.out[c]) std::fill(p.out[c] + count - 1, p.out[c] + p.frames, 0.0f);
}

using voice_fn = void (*)(const channel_params&, const channel_state&, const int32_t*, int, bool, bool);
template <int Wave> constexpr voice_fn kVoiceKernels[2] = {voice_frames_avx2<Wave, false>, voice_frames_avx2<Wave, true>};
constexpr const voice_fn* kVoicePlayers[WAVES_NUM] = {kVoiceKernels<WAVE_TRI>,   kVoiceKernels<WAVE_SAW>,
                                                      kVoiceKernels<WAVE_RECT>,  kVoiceKernels<WAVE_NOISE>,
                                                      kVoiceKernels<WAVE_DIRTY>, kVoiceKernels<WAVE_ALT_SAW>};

// Renders a voice without phase modulation through the kernel; s ends as the
// plain loop leaves it.
void generator_voice_avx2(const channel_params& p, channel_state& s, int wave, bool envelope, bool first) {
    int32_t env[MODNET_MAX_FRAMES];
    bool ended = false;
    const channel_state start = s;
    const int count = envelope ? walk_envelope(p, s, env, &ended) : p.frames;
    kVoicePlayers[wave][envelope ? 1 : 0](p, start, env, count, ended, first);
    advance_phase(&s, p, count);
}

#endif

int note_on(generator_data* d, modnet_net* net) {
    int n = d->ctl.get(CTL_POLYPHONY);
    int v = choose_voice(&d->voices[0].playing, sizeof(generator_voice) / sizeof(int32_t), n, &d->next_voice);
    generator_voice& voice = d->voices[v];
    const modnet_event& e = net->event;
    voice.playing = 1;
    voice.id = e.id;
    voice.velocity = e.velocity;
    voice.phase = 4;
    voice.phase_frac = 0;
    phase_increment(pitch_to_freq(e.pitch), net->sampling_freq, &voice.delta, &voice.delta_frac);
    voice.env = d->ctl.raw[CTL_ATTACK] == 0 ? ENVELOPE_FULL : 0;
    voice.key = 1;
    voice.wave = d->ctl.raw[CTL_TYPE];
    voice.pan = 128;
    return v;
}

intptr_t render(generator_data* d, int32_t module, float** inputs, float** outputs, int32_t frames,
                modnet_net* net) {
    if (!outputs || !outputs[0]) return 0;
    // The envelope's frames are staged on the stack, and the buffers hold
    // MODNET_MAX_FRAMES: a longer call renders what fits.
    if (frames < 0) frames = 0;
    if (frames > MODNET_MAX_FRAMES) frames = MODNET_MAX_FRAMES;
    modnet_set_number_of_outputs(d->ctl.raw[CTL_MODE] == 1 ? 1 : 2, module, net);
    int channels = modnet_get_number_of_outputs(module, net);
    int32_t rate = net->sampling_freq;
    int32_t attack = d->ctl.get(CTL_ATTACK);
    int32_t release = d->ctl.get(CTL_RELEASE);
    bool envelope = attack || release;
    bool sustain = d->ctl.raw[CTL_SUSTAIN] != 0;
    int32_t pmod = d->ctl.get(CTL_PMOD);
    const float* input = inputs ? inputs[0] : nullptr;
    bool pm = pmod && input;
    int32_t depth = 0, depth_frac = 0;
    if (pm && rate > 0) {
        int64_t a = d->freq[100];
        int64_t m = pmod * 32;
        int64_t hi = (a / rate) * m;
        int64_t lo = ((((a % rate) * 16384 / rate) * 4) * m) >> 16;
        int64_t sum = (hi & 0xFFFF) + lo;
        depth = static_cast<int32_t>((hi >> 16) + (sum >> 16));
        depth_frac = static_cast<int32_t>(sum & 0xFFFF);
    }
    channel_params p{};
    p.input = input;
    p.frames = frames;
    p.attack_step = envelope_step(rate, attack);
    p.release_step = envelope_step(rate, release);
    p.sustain = sustain;
    p.dirty = d->dirty;
    p.depth = depth;
    p.depth_frac = depth_frac;
    p.noise = d->noise ? d->noise : g_silent_noise;
    int32_t volume = d->ctl.get(CTL_VOLUME);
    int32_t panning = d->ctl.get(CTL_PANNING);
    int polyphony = d->ctl.get(CTL_POLYPHONY);
    bool written = false;
    for (int vn = 0; vn < polyphony; vn++) {
        generator_voice& v = d->voices[vn];
        if (!v.playing) continue;
        int32_t gain = limit(v.velocity, 0, kMaxVelocity) * volume >> 8;
        int32_t gains[2];
        pan_gains(gain, v.pan + panning - 128, &gains[0], &gains[1]);
        int wave = v.wave == WAVE_SAW && d->alt_saw ? WAVE_ALT_SAW : v.wave;
        if (wave < 0 || wave >= WAVES_NUM) wave = WAVE_TRI;
        int32_t held = (attack || release || sustain) ? v.key : 0;
        channel_state s = {static_cast<uint32_t>(v.phase), v.phase_frac, v.env, v.playing, held};
        for (int c = 0; c < 2; c++) {
            p.out[c] = c < channels ? outputs[c] : nullptr;
            p.gain[c] = gains[c];
            p.noise_offset[c] = static_cast<uint32_t>(c * (kNoiseSize / 2));
        }
        if (!envelope && !held) {
            s.playing = 0;
            for (float* out : p.out)
                if (out && !written) std::memset(out, 0, frames * sizeof(float));
        } else {
            p.delta = v.delta;
            p.delta_frac = v.delta_frac;
#if VELVANE_X86_KERNELS
            if (g_kernel_level.avx2 && !pm) {
                generator_voice_avx2(p, s, wave, envelope, !written);
            } else
#endif
            {
                int variant_index = (envelope ? 4 : 0) | (pm ? 2 : 0) | (written ? 0 : 1);
                kChannelLoops[wave][variant_index](p, s);
            }
        }
        v.phase = static_cast<int32_t>(s.phase);
        v.phase_frac = s.phase_frac;
        v.env = s.env;
        v.key = s.held;
        v.playing = s.playing;
        written = true;
    }
    return written ? 1 : 0;
}

void init(generator_data* d, int32_t module, modnet_net* net) {
    d->ctl.register_all(module, net);
    std::memset(d->voices, 0, sizeof d->voices);
    d->noise = take_noise_table();
    std::memcpy(d->dirty, kDirtyWave, sizeof d->dirty);
    d->next_voice = 0;
    d->alt_saw = 0;
    d->freq = freq_table;
}

}  // namespace

intptr_t generator_handler(void* data, int32_t module, float** inputs, float** outputs, int32_t frames,
                           int32_t command, modnet_net* net) {
    auto* d = static_cast<generator_data*>(data);
    switch (command) {
    case MODNET_CMD_GET_DATA_SIZE: return sizeof(generator_data);
    case MODNET_CMD_GET_NAME: return reinterpret_cast<intptr_t>("Generator");
    case MODNET_CMD_GET_INFO: return reinterpret_cast<intptr_t>(kDescription);
    case MODNET_CMD_GET_INPUTS_NUM: return 1;
    case MODNET_CMD_GET_OUTPUTS_NUM: return 2;
    case MODNET_CMD_GET_FLAGS: return MODNET_FLAG_GENERATOR | MODNET_FLAG_EFFECT;
    default: break;
    }
    if (!d || !net) return 0;
    switch (command) {
    case MODNET_CMD_INIT: init(d, module, net); return 1;
    case MODNET_CMD_CLEAN:
        for (generator_voice& v : d->voices) v.playing = 0;
        return 1;
    case MODNET_CMD_SONG_START: d->next_voice = 0; return 1;
    case MODNET_CMD_RENDER_REPLACE: return render(d, module, inputs, outputs, frames, net);
    case MODNET_CMD_NOTE_ON: return note_on(d, net);
    case MODNET_CMD_SET_PITCH:
        if (generator_voice* v = addressed_voice(d->voices, net->event))
            phase_increment(pitch_to_freq(net->event.pitch), net->sampling_freq, &v->delta, &v->delta_frac);
        return 1;
    case MODNET_CMD_SET_VELOCITY:
        if (generator_voice* v = addressed_voice(d->voices, net->event)) v->velocity = net->event.velocity;
        return 1;
    case MODNET_CMD_NOTE_OFF:
        if (generator_voice* v = addressed_voice(d->voices, net->event)) v->key = 0;
        return 1;
    case MODNET_CMD_ALL_NOTES_OFF:
        for (generator_voice& v : d->voices) v.key = 0;
        return 1;
    case MODNET_CMD_SET_LOCAL_CONTROLLER: {
        int ctl = net->event.ctl_num;
        if (ctl != CTL_TYPE && ctl != CTL_PANNING) return 0;
        if (generator_voice* v = addressed_voice(d->voices, net->event)) {
            if (ctl == CTL_TYPE) v->wave = net->event.ctl_val;
            else v->pan = net->event.ctl_val >> 7;
        }
        return 1;
    }
    case MODNET_CMD_SET_GLOBAL_CONTROLLER:
        if (net->event.ctl_num == kAltSawCtl) d->alt_saw = 1;
        return 0;
    case MODNET_CMD_CLOSE:
        if (d->noise) drop_noise_table();
        d->noise = nullptr;
        return 1;
    default: return 0;
    }
}
