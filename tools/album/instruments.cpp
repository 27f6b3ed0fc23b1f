// SPDX-License-Identifier: MIT
// Sound design of the album: the source presets (controller settings, the
// ZuzevavIvuve spectra, the Sampler instruments with samples synthesised
// here), the effects, and the placement of every module in the picture.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "modnet/sampler.h"
#include "modnet/types.h"
#include "song/zarnow.h"
#include "tools/album/album.h"

namespace {

struct preset {
    const char* type;
    const char* settings;
};

// Indexed by sound_kind.
constexpr preset PRESETS[] = {
    {"Generator", "Type=0, Volume=110, Attack=3, Release=60, Polyphony=4"},
    {"Generator", "Type=1, Volume=70, Attack=1, Release=24, Polyphony=2"},
    {"Generator", "Type=2, Volume=50, Attack=1, Release=30, Polyphony=4"},
    {"Generator", "Type=4, Volume=80, Attack=1, Release=40, Polyphony=4"},
    {"Generator", "Type=3, Volume=30, Attack=0, Release=9, Sustain=0, Polyphony=4"},
    {"Generator", "Type=3, Volume=80, Attack=0, Release=40, Sustain=0, Polyphony=6"},
    // An FM voice plays on through the rest of its decay after the note-off,
    // so the decays are short enough that its polyphony never runs out (a
    // voice taken over by a new note stops with a step). The bass keeps
    // most of its level after the attack (sustain 230 of 256) and plucks
    // with its modulator's decay: a spike at every note that then fell away
    // would land on the kick's hits and set the mix's peak.
    {"FM", "C.Volume=200, M.Volume=6, C.Freq mul=1, M.Freq mul=1, M.Feedback=0, C.Attack=1, C.Decay=24, "
           "C.Sustain=230, C.Release=10, M.Attack=1, M.Decay=30, M.Sustain=128, M.Release=10, Polyphony=4"},
    {"FM", "C.Volume=150, M.Volume=10, C.Freq mul=1, M.Freq mul=3, C.Attack=1, C.Decay=320, C.Sustain=0, "
           "C.Release=120, M.Attack=1, M.Decay=80, M.Sustain=40, M.Release=80, Polyphony=16"},
    {"FM", "C.Volume=150, M.Volume=7, C.Freq mul=1, M.Freq mul=2, M.Feedback=0, C.Attack=2, C.Decay=50, "
           "C.Sustain=180, C.Release=24, M.Attack=2, M.Decay=70, M.Sustain=160, M.Release=24, Polyphony=4"},
    {"Kicker", "Volume=256, Release=90, Env. Accel.=300, Anticlick=1, Polyphony=2"},
    {"ZuzevavIvuve", "Volume=110, Attack=90, Release=180, Polyphony=8"},
    {"ZuzevavIvuve", "Volume=110, Attack=120, Release=220, Polyphony=8"},
    {"ZuzevavIvuve", "Volume=100, Attack=6, Release=40, Polyphony=8"},
    {"Sampler", "Volume=300, Polyphony=16"},
    {"Sampler", "Volume=300, Polyphony=16"},
    {"Sampler", "Volume=260, Polyphony=16"},
    {"Sampler", "Volume=380, Polyphony=8"},
};
static_assert(sizeof(PRESETS) / sizeof(PRESETS[0]) == SND_SMP_SNARE + 1);

// Harmonic k (1-based) of the ZuzevavIvuve tables: with an 8192-sample table
// a harmonic at ceil(1378.125 k) Hz lands on bin 256 k, so note 48 sounds at
// 256 x 8363 / 8192 = 261.3 Hz (C-4) and every harmonic is exact.
int zz_harmonic_hz(int k) { return static_cast<int>(std::ceil(1378.125 * k)); }

struct harmonic {
    int k, volume, width, type;
};

struct spectrum {
    sound_kind sound;
    harmonic h[16];
};

// Band types: 0 hsin, 1 square, 2..5 org1..org4, 6 sin. Widths are in bins
// on each side minus one, so they set how much the band beats (chorus).
constexpr spectrum SPECTRA[] = {
    // A warm pad with a little air: the upper harmonics faint and wide.
    {SND_ZZ_PAD,
     {{1, 255, 3, 0}, {2, 150, 4, 0}, {3, 110, 5, 0}, {4, 60, 6, 0}, {5, 40, 6, 0}, {6, 30, 8, 0}, {8, 22, 10, 0},
      {10, 16, 12, 0}, {12, 12, 14, 0}}},
    // An open "ah": the third to fifth harmonics stand out like formants.
    {SND_ZZ_CHOIR,
     {{1, 200, 6, 6}, {2, 150, 8, 6}, {3, 230, 10, 6}, {4, 190, 12, 6}, {5, 120, 12, 6}, {7, 50, 14, 6}, {9, 40, 16, 6},
      {11, 24, 18, 6}}},
    {SND_ZZ_ORGAN, {{1, 255, 1, 2}, {2, 120, 1, 3}, {4, 70, 1, 4}, {8, 30, 1, 5}}},
};

// Samples are synthesised at 33452 frames per second and carry relative note
// 24: note 48 then plays them at 8363 x 4 frames per second, unchanged.
constexpr int SR = 33452;
constexpr int SAMPLE_RELATIVE_NOTE = 24;
constexpr double C4 = 261.63;
constexpr double SNARE_DRIVE = 6.0;  // gain into the snare's saturation
constexpr double SNARE_BODY_HZ = 196.0, SNARE_BODY_FALL_HZ = 12.0;

uint32_t g_noise = 22222;
double noise() {
    g_noise = g_noise * 1664525u + 1013904223u;
    return (static_cast<int32_t>(g_noise >> 8) & 0xFFFF) / 32768.0 - 1.0;
}

struct sample_data {
    std::vector<int16_t> frames;
    int32_t length, loop_start, loop_length;
    uint8_t loop_type;
};

// A band-limited saw at frequency f: harmonics up to the Nyquist frequency.
double saw(double f, double t) {
    double v = 0;
    for (int k = 1; k * f < SR / 2.0; k++) v += std::sin(2 * M_PI * k * f * t) / k;
    return v * 2 / M_PI;
}

void normalise(double* x, int n, double peak) {
    double m = 1e-9;
    for (int i = 0; i < n; i++) m = std::fmax(m, std::fabs(x[i]));
    for (int i = 0; i < n; i++) x[i] *= peak / m;
}

// Start phase of partial k of n: spread on a square law so that the
// partials do not all peak together at the strike, which keeps the note's
// peak low for its loudness.
double spread_phase(int k, int n) { return M_PI * k * k / n; }

// A raised-cosine fade over the first frames of a sample: a struck sound
// still starts at once, but from zero, so that no note begins with a step.
constexpr int ONSET_FRAMES = SR / 600;
void soften_onset(double* x, int n) {
    for (int i = 0; i < ONSET_FRAMES && i < n; i++) x[i] *= 0.5 - 0.5 * std::cos(M_PI * i / ONSET_FRAMES);
}

// Fills s with the sample of a Sampler sound.
void make_sample(sound_kind sound, sample_data* s) {
    int n = 0;
    s->loop_start = s->loop_length = 0;
    s->loop_type = 0;
    std::vector<double> x;
    switch (sound) {
    case SND_SMP_BELL: {
        // Decaying sines, slightly inharmonic like a small bell; the tail
        // loops back and forth and the instrument's envelope fades it.
        // Per partial: frequency ratio, amplitude, decay (s), start phase.
        // The phases come from a search for the lowest peak against the
        // loudness of a note's first 400 ms, over two octaves of notes: the
        // partials then never all crest together while they are strong.
        n = SR * 3 / 2;
        x.assign(n, 0.0);
        const double partial[][4] = {
            {1.0, 1.0, 1.6, 0.0}, {2.0, 0.45, 0.9, 0.93}, {3.01, 0.3, 0.5, 5.10}, {4.17, 0.18, 0.3, 3.44},
            {5.43, 0.1, 0.2, 5.35}};
        for (int i = 0; i < n; i++) {
            double t = static_cast<double>(i) / SR;
            for (const auto& p : partial) x[i] += p[1] * std::exp(-t / p[2]) * std::sin(2 * M_PI * C4 * p[0] * t + p[3]);
        }
        s->loop_length = 8192;
        s->loop_start = n - s->loop_length;
        s->loop_type = SAMPLER_LOOP_PINGPONG;
        break;
    }
    case SND_SMP_PIANO: {
        // Struck string: falling partials that decay faster the higher they
        // are, a little stretch and a short felt thump at the start.
        n = SR * 2;
        x.assign(n, 0.0);
        constexpr int PARTIALS = 12;
        for (int k = 1; k <= PARTIALS; k++) {
            double f = C4 * k * (1 + 0.0004 * k * k), a = 1.0 / std::pow(k, 1.2), d = 1.4 / (0.6 + 0.3 * k);
            if (f > SR / 2.0) break;
            for (int i = 0; i < n; i++) {
                double t = static_cast<double>(i) / SR;
                x[i] += a * std::exp(-t / d) * std::sin(2 * M_PI * f * t + spread_phase(k - 1, PARTIALS));
            }
        }
        // The felt: low-passed twice, so that it thumps rather than hisses.
        double lp = 0, lp2 = 0;
        for (int i = 0; i < SR / 40; i++) {
            lp += (noise() - lp) * 0.15;
            lp2 += (lp - lp2) * 0.15;
            x[i] += 0.5 * lp2 * (1 - i / (SR / 40.0));
        }
        break;
    }
    case SND_SMP_STRINGS: {
        // Five saws at whole-hertz frequencies around C-4: the sum repeats
        // exactly after one second, so the whole sample loops seamlessly.
        n = SR;
        x.assign(n, 0.0);
        const double freqs[] = {260, 261, 262, 263, 264};
        for (int i = 0; i < n; i++) {
            double t = static_cast<double>(i) / SR;
            int j = 0;
            for (double f : freqs) x[i] += saw(f, t + 0.13 * j++);
        }
        s->loop_length = n;
        s->loop_type = SAMPLER_LOOP_FORWARD;
        break;
    }
    default: {
        // Snare: a noise burst over a body on G-3, the fifth of the C it is
        // played on (so on every key's root it rings the key's fifth),
        // falling a little as it dies, driven into a soft saturation that
        // thickens it and takes the noise's sharpest peaks off (a snare that
        // is loud for its peak).
        n = SR * 3 / 10;
        x.assign(n, 0.0);
        double ph = 0;
        for (int i = 0; i < n; i++) {
            double t = static_cast<double>(i) / SR;
            ph += 2 * M_PI * (SNARE_BODY_HZ - SNARE_BODY_FALL_HZ * t / 0.3) / SR;
            const double dry = 0.7 * noise() * std::exp(-t / 0.1) + 0.6 * std::sin(ph) * std::exp(-t / 0.07);
            x[i] = std::tanh(SNARE_DRIVE * dry);
        }
        break;
    }
    }
    soften_onset(x.data(), n);
    normalise(x.data(), n, 0.9);
    s->length = n;
    s->frames.resize(n);
    for (int i = 0; i < n; i++) s->frames[i] = static_cast<int16_t>(std::lround(x[i] * 32767));
}

// Volume envelope of a Sampler sound: (tick, level 0..64) points, the
// sustain point, and the fade-out after release.
struct envelope {
    int points[6][2];
    int count, sustain, fadeout;
};

// The bell strikes at 54 of 64 rather than at full level and falls to 44
// over its first 8 ticks: a softer strike, which a new note sounding over
// the ringing of the last ones adds less to the mix's peak. The piano's
// hammer is soft the same way: its first tick rises from 40 to full level.
envelope sample_envelope(sound_kind sound) {
    switch (sound) {
    case SND_SMP_BELL: return {{{0, 54}, {8, 44}, {40, 18}, {120, 0}}, 4, -1, 0};
    case SND_SMP_PIANO: return {{{0, 40}, {1, 62}, {2, 64}, {6, 0}}, 4, 2, 0};
    case SND_SMP_STRINGS: return {{{0, 0}, {18, 64}, {60, 0}}, 3, 1, 300};
    default: return {{{0, 64}, {4, 40}, {10, 0}}, 3, -1, 0};
    }
}

void build_sampler(int m, sound_kind sound, zarnow_engine* e) {
    modnet_net* net = e->net;
    sample_data s;
    make_sample(sound, &s);
    modnet_new_chunk(m, 1, SAMPLER_HEADER_SIZE, 0, net);
    void* h = modnet_get_chunk(m, 1, net);
    const int32_t hs = SAMPLER_HEADER_SIZE;
    sampler_chunk_put(h, hs, SAMPLER_SMP(length), 4, static_cast<uint32_t>(s.length));
    sampler_chunk_put(h, hs, SAMPLER_SMP(loop_start), 4, static_cast<uint32_t>(s.loop_start));
    sampler_chunk_put(h, hs, SAMPLER_SMP(loop_length), 4, static_cast<uint32_t>(s.loop_length));
    sampler_chunk_put(h, hs, SAMPLER_SMP(volume), 1, 64);
    sampler_chunk_put(h, hs, SAMPLER_SMP(type), 1, SAMPLER_FORMAT_16BIT | s.loop_type);
    sampler_chunk_put(h, hs, SAMPLER_SMP(panning), 1, 128);
    sampler_chunk_put(h, hs, SAMPLER_SMP(relative_note), 1, SAMPLE_RELATIVE_NOTE);
    std::memcpy(static_cast<uint8_t*>(h) + SAMPLER_SMP(name), "synth", 5);

    modnet_new_chunk(m, 2, s.length * 2, 2, net);
    uint8_t* data = static_cast<uint8_t*>(modnet_get_chunk(m, 2, net));
    for (int i = 0; i < s.length; i++)
        sampler_chunk_put(data, s.length * 2, 2 * i, 2, static_cast<uint16_t>(s.frames[i]));

    uint8_t* ins = static_cast<uint8_t*>(modnet_get_chunk(m, 0, net));
    const int32_t n = SAMPLER_INSTRUMENT_SIZE;
    std::memcpy(ins + SAMPLER_INS(name), "album", 5);
    sampler_chunk_put(ins, n, SAMPLER_INS(samples_num), 2, 1);
    envelope env = sample_envelope(sound);
    for (int k = 0; k < env.count; k++) {
        sampler_chunk_put(ins, n, SAMPLER_INS(vol_points) + 4 * k, 2, static_cast<uint32_t>(env.points[k][0]));
        sampler_chunk_put(ins, n, SAMPLER_INS(vol_points) + 4 * k + 2, 2, static_cast<uint32_t>(env.points[k][1]));
    }
    sampler_chunk_put(ins, n, SAMPLER_INS(vol_points_num), 1, static_cast<uint32_t>(env.count));
    sampler_chunk_put(ins, n, SAMPLER_INS(vol_sustain), 1, env.sustain < 0 ? 0 : static_cast<uint32_t>(env.sustain));
    sampler_chunk_put(ins, n, SAMPLER_INS(vol_type), 1, env.sustain < 0 ? 1 : 3);
    sampler_chunk_put(ins, n, SAMPLER_INS(fadeout), 2, static_cast<uint32_t>(env.fadeout));
    sampler_build_envelope_tables(ins, n);
}

void build_spectrum(int m, sound_kind sound, zarnow_engine* e) {
    modnet_net* net = e->net;
    for (const spectrum& sp : SPECTRA) {
        if (sp.sound != sound) continue;
        uint8_t* freq = static_cast<uint8_t*>(modnet_get_chunk(m, 0, net));
        uint8_t* vol = static_cast<uint8_t*>(modnet_get_chunk(m, 1, net));
        uint8_t* width = static_cast<uint8_t*>(modnet_get_chunk(m, 2, net));
        uint8_t* type = static_cast<uint8_t*>(modnet_get_chunk(m, 3, net));
        if (!freq || !vol || !width || !type) return;
        for (int i = 0; i < 16; i++) {
            const harmonic& h = sp.h[i];
            int hz = h.k ? zz_harmonic_hz(h.k) : 0;
            freq[2 * i] = static_cast<uint8_t>(hz);
            freq[2 * i + 1] = static_cast<uint8_t>(hz >> 8);
            vol[i] = static_cast<uint8_t>(h.volume);
            width[i] = static_cast<uint8_t>(h.width);
            type[i] = static_cast<uint8_t>(h.type);
        }
    }
}

// Noise drums (hats, noise snares and claps) end in a clip of their own:
// filtered noise crests far above its loudness, and those crests, meeting
// the other parts' peaks, would set the mix's peak. A hit at full velocity
// peaks at about its source's Volume / 256 of full scale times the share
// of the noise's crest its filters leave (measured: a 5 to 7 kHz high-pass
// keeps it whole, the snares' 1.1 to 5.5 kHz band about 0.7). The clip
// takes the top NOISE_CLIP_DB off that peak and keeps the gain below the
// clip at unity (the Distortion scales its clip level to Volume / 128), so
// that the drum keeps its level and its noise sound.
constexpr double NOISE_CLIP_DB = 6.0;
constexpr double HAT_CREST_KEPT = 1.0, SNARE_CREST_KEPT = 0.7;
constexpr const char* NOISE_SMOOTH = "Filter: Freq=14000";

int add_noise_clip(int source, const part_score& p, int x, int y, zarnow_engine* e) {
    const int volume_ctl = find_ctl(source, "Volume", e);
    const int volume = volume_ctl < 0 ? 256 : *e->net->modules[source].ctls[volume_ctl].value;
    const double kept = p.sound == SND_GEN_SNARE ? SNARE_CREST_KEPT : HAT_CREST_KEPT;
    const double level = volume / 256.0 * kept * std::pow(10.0, -NOISE_CLIP_DB / 20);
    char text[64], name[32];
    std::snprintf(text, sizeof text, "Distortion: Power=%ld, Volume=%ld", std::lround(256 * (1 - level)),
                  std::lround(128 * level));
    std::snprintf(name, sizeof name, "%s Clip", p.name);
    return add_effect(text, name, x, y, e);
}

const char* skip_space(const char* s) {
    while (*s == ' ') s++;
    return s;
}

// Module positions: part rows spread over the height, sources in the left
// column and their effects to the right; the shared chain on the middle row
// just before the output module at (896, 512). Rows are ROW_STEP apart at
// least, more than a box's height, and spread over SPAN when they fit.
constexpr int SOURCE_X = 64, FX_STEP = 130, MIDDLE = 512, SPAN = 672, ROW_STEP = 92;

int row_y(int row, int rows) {
    if (rows < 2) return MIDDLE;
    const int span = (rows - 1) * ROW_STEP > SPAN ? (rows - 1) * ROW_STEP : SPAN;
    return MIDDLE - span / 2 + row * span / (rows - 1);
}

}  // namespace

int sound_relative_note(sound_kind s) {
    switch (s) {
    case SND_GEN_TRI:
    case SND_GEN_SAW: return -12;  // one period is 16 phase units: note 36 plays C-4
    case SND_GEN_DIRTY: return 24;  // 128 phase units
    case SND_FM_BASS:
    case SND_FM_BELL:
    case SND_FM_LEAD: return 12;  // 64 phase units
    default: return 0;
    }
}

int sound_ceiling(sound_kind s) {
    switch (s) {
    case SND_GEN_SAW:
    case SND_GEN_RECT:
    case SND_GEN_DIRTY:
    case SND_FM_LEAD: return 77;  // F-6, 1397 Hz
    case SND_GEN_TRI:
    case SND_ZZ_PAD:
    case SND_ZZ_CHOIR:
    case SND_ZZ_ORGAN: return 81;  // A-6, 1760 Hz
    default: return 84;  // C-7, 2093 Hz: bells and struck tones
    }
}

const char* sound_type(sound_kind s) { return PRESETS[s].type; }

int find_ctl(int m, const char* name, zarnow_engine* e) {
    modnet_module& mod = e->net->modules[m];
    for (int c = 0; c < mod.ctls_num; c++)
        if (mod.ctls[c].name && std::strcmp(mod.ctls[c].name, name) == 0) return c;
    return -1;
}

int apply_settings(int m, const char* text, zarnow_engine* e) {
    if (!text) return 0;
    const char* s = text;
    while (*s) {
        s = skip_space(s);
        const char* eq = std::strchr(s, '=');
        if (!eq) break;
        char name[40];
        int len = static_cast<int>(eq - s);
        if (len >= static_cast<int>(sizeof name)) len = sizeof name - 1;
        std::memcpy(name, s, len);
        name[len] = 0;
        char* end;
        long v = std::strtol(eq + 1, &end, 10);
        int c = find_ctl(m, name, e);
        if (c < 0) {
            std::fprintf(stderr, "album: module %s has no controller \"%s\"\n", e->net->modules[m].name, name);
            return 1;
        }
        const modnet_ctl& ctl = e->net->modules[m].ctls[c];
        if (v < ctl.min || v > ctl.max) {
            std::fprintf(stderr, "album: %s %s=%ld is outside %d..%d\n", e->net->modules[m].name, name, v, ctl.min,
                         ctl.max);
            return 1;
        }
        *ctl.value = static_cast<int32_t>(v);
        s = skip_space(end);
        if (*s == ',') s++;
    }
    return 0;
}

int add_effect(const char* text, const char* name, int x, int y, zarnow_engine* e) {
    const char* colon = std::strchr(text, ':');
    char type[32];
    int len = colon ? static_cast<int>(colon - text) : static_cast<int>(std::strlen(text));
    if (len >= static_cast<int>(sizeof type)) len = sizeof type - 1;
    std::memcpy(type, text, len);
    type[len] = 0;
    modnet_handler h = modnet_find_type(type);
    if (!h) {
        std::fprintf(stderr, "album: no module type \"%s\"\n", type);
        return -1;
    }
    int m = modnet_add_synth(h, name, 0, x, y, 0, e->net);
    if (m < 0 || (colon && apply_settings(m, colon + 1, e))) return -1;
    return m;
}

int add_part_modules(const part_score& p, int row, int rows, zarnow_engine* e, int* tail) {
    const preset& pr = PRESETS[p.sound];
    int y = row_y(row, rows);
    int m = modnet_add_synth(modnet_find_type(pr.type), p.name, 0, SOURCE_X, y, 0, e->net);
    if (m < 0 || apply_settings(m, pr.settings, e) || apply_settings(m, p.settings, e)) return -1;
    e->net->modules[m].relative_note = sound_relative_note(p.sound);
    if (p.sound >= SND_SMP_BELL) build_sampler(m, p.sound, e);
    if (p.sound >= SND_ZZ_PAD && p.sound <= SND_ZZ_ORGAN) build_spectrum(m, p.sound, e);
    int last = m, k = 0;
    for (; k < MAX_FX && p.fx[k]; k++) {
        char name[32];
        const char* colon = std::strchr(p.fx[k], ':');
        int len = colon ? static_cast<int>(colon - p.fx[k]) : static_cast<int>(std::strlen(p.fx[k]));
        std::snprintf(name, sizeof name, "%s %.*s", p.name, len, p.fx[k]);
        int fx = add_effect(p.fx[k], name, SOURCE_X + (k + 1) * FX_STEP, y, e);
        if (fx < 0) return -1;
        modnet_make_link(fx, last, e->net);
        last = fx;
    }
    if (p.sound == SND_GEN_HAT || p.sound == SND_GEN_SNARE) {
        int clip = add_noise_clip(m, p, SOURCE_X + (k + 1) * FX_STEP, y, e);
        if (clip < 0) return -1;
        modnet_make_link(clip, last, e->net);
        // The clipped noise steps between its clip levels from one sample to
        // the next; a low-pass at the Filter's top takes the energy near the
        // Nyquist frequency off, whose overshoot between samples would set the
        // mix's true peak.
        char name[32];
        std::snprintf(name, sizeof name, "%s Smooth", p.name);
        int smooth = add_effect(NOISE_SMOOTH, name, SOURCE_X + (k + 2) * FX_STEP, y, e);
        if (smooth < 0) return -1;
        modnet_make_link(smooth, clip, e->net);
        last = smooth;
    }
    *tail = last;
    return m;
}
