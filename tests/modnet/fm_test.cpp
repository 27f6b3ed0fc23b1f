// SPDX-License-Identifier: MIT
// FM synthesizer: type facts, the sine and envelope tables, the internal
// clock and the stretch to the output rate, pitch, keyboard scaling, panning,
// release and the mono modes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/mem.h"
#include "modnet/fm_data.h"
#include "modnet/module_helper.h"
#include "modnet/tables.h"
#include "modnet/types.h"

namespace {

// The module's private data.
using fm_voice_layout = fm::fm_voice;
using fm_layout = fm::fm_data;

enum { C_VOLUME, M_VOLUME, PANNING, C_FREQ_MUL, M_FREQ_MUL, M_FEEDBACK, C_ATTACK, C_DECAY, C_SUSTAIN, C_RELEASE,
       M_ATTACK, M_DECAY, M_SUSTAIN, M_RELEASE, M_SCALING, POLYPHONY, MODE };

struct fm_fixture : module_bench {
    explicit fm_fixture(int rate) : module_bench(fm_handler, rate) {}
    fm_layout* d() const { return data<fm_layout>(); }
    intptr_t cmd(int command, int frames = 0) { return module_bench::command(command, frames); }
    void set(int ctl, int32_t v) {
        module_bench::set(ctl, v);
        d()->rebuild = 1;
    }
    int note_on(int note, int velocity = 256, int id = 7) {
        return module_bench::note_on(note, (120 - note) * 256, velocity, id);
    }
    void note_off(int voice, int id = 7) { voice_command(MODNET_CMD_NOTE_OFF, voice, id); }
    // Renders frames and returns both channels.
    std::vector<float> render(int frames, int c = 0) {
        cmd(MODNET_CMD_RENDER_REPLACE, frames);
        return std::vector<float>(out(c), out(c) + frames);
    }
};

TEST(Fm, TypeFactsAndControllers) {
    auto h = [](int command) { return fm_handler(nullptr, 0, nullptr, nullptr, 0, command, nullptr); };
    expect_type_answers(fm_handler, "FM",
                        "FM Synthesizer.\n(Frequency Modulation)\n\"C\" - carrier\n\"M\" - modulator\n"
                        "Internal sampling frequency: 44100 Hz", 8, 0, 2);
    EXPECT_EQ(h(MODNET_CMD_GET_DATA_SIZE), static_cast<intptr_t>(sizeof(fm_layout)));
    EXPECT_EQ(h(7), 0);

    const std::vector<modnet_ctl_desc> rows = {
        {"C.Volume", "", 0, 256, 128, 0},   {"M.Volume", "", 0, 256, 48, 0},   {"Panning", "", 0, 256, 128, 0},
        {"C.Freq mul", "", 0, 16, 1, 0},    {"M.Freq mul", "", 0, 16, 1, 0},   {"M.Feedback", "", 0, 256, 0, 0},
        {"C.Attack", "", 0, 512, 32, 0},    {"C.Decay", "", 0, 512, 32, 0},    {"C.Sustain", "", 0, 256, 128, 0},
        {"C.Release", "", 0, 512, 64, 0},   {"M.Attack", "", 0, 512, 32, 0},   {"M.Decay", "", 0, 512, 32, 0},
        {"M.Sustain", "", 0, 256, 128, 0},  {"M.Release", "", 0, 512, 64, 0},  {"M.Scaling", "", 0, 4, 0, 0},
        {"Polyphony", "ch.", 1, 16, 4, 1},  {"Mode", "HQ/HQmono/LQ/LQmono", 0, 3, 0, 1},
    };
    fm_fixture f(44100);
    const modnet_module& mod = f.mod();
    EXPECT_EQ(mod.outputs_num, 2);
    EXPECT_EQ(mod.inputs_num, 0);
    EXPECT_EQ(mod.flags & MODNET_FLAG_GENERATOR, MODNET_FLAG_GENERATOR);
    expect_ctl_table(f, rows, f.d()->ctl.raw);
    EXPECT_EQ(f.d()->freq, freq_table);
    EXPECT_EQ(f.d()->rebuild, 1);
    EXPECT_EQ(f.d()->clock, 0u);
}

// One in-order smoothing pass as the table's construction defines it.
void smooth_ref(std::vector<int>& t) {
    int n = static_cast<int>(t.size());
    for (int m = 0; m < n; m++) t[m] = (t[(m - 1 + n) % n] + t[(m + 1) % n]) / 2;
}

TEST(Fm, SineTable) {
    std::vector<int> half(512);
    for (int i = 0; i < 256; i++) {
        half[i] = half_sine_table[i] * 128;
        half[i + 256] = -half_sine_table[i] * 128;
    }
    for (int p = 0; p < 16; p++) smooth_ref(half);
    std::vector<int> full(4096);
    for (int j = 0; j < 4096; j++) full[j] = half[j / 8];  // every entry 8 times
    for (int j = 0; j < 4096; j += 8)
        for (int k = 1; k < 8; k++) ASSERT_EQ(full[j + k], full[j]);
    for (int p = 0; p < 8; p++) smooth_ref(full);

    fm_fixture f(44100);
    const int16_t* sine = f.d()->sine;
    ASSERT_NE(sine, nullptr);
    EXPECT_EQ(mem_get_size(sine), 4096 * 2);
    for (int j = 0; j < 4096; j++) ASSERT_EQ(sine[j], full[j]) << j;
    // Half a period later the wave is (almost) negated; the quarter points
    // are the extremes.
    for (int j = 0; j < 2048; j++) EXPECT_LE(std::abs(sine[j] + sine[j + 2048]), 64) << j;
    EXPECT_GT(sine[1024], 32000);
    EXPECT_LT(sine[3072], -32000);
    EXPECT_LE(std::abs(sine[0]), 400);
}

TEST(Fm, EnvelopeTables) {
    fm_fixture f(44100);
    f.render(16);
    EXPECT_EQ(f.d()->rebuild, 0);
    const int16_t* c = f.d()->c_env;
    const int16_t* m = f.d()->m_env;
    // Carrier, A 32, D 32, S 128 * 64 = 8192, R 64: attack step 2^30 / 32 =
    // 2^25 gives 512 per entry; decay step ((8192 - 16384) << 16) / 32 gives
    // -256 per entry; release step (-8192 << 16) / 64 gives -128 per entry.
    for (int k = 0; k <= 32; k++) EXPECT_EQ(c[k], 512 * k) << k;
    for (int k = 0; k <= 32; k++) EXPECT_EQ(c[32 + k], 16384 - 256 * k) << k;
    for (int k = 0; k <= 64; k++) EXPECT_EQ(c[64 + k], 8192 - 128 * k) << k;
    EXPECT_EQ(f.d()->c_env_len, 128);
    // Modulator, V 48: full level 48 * 64 = 3072, attack (48 << 22) / 32 gives
    // 96 per entry; S = (48 * 128 / 256) * 64 = 1536, decay -48 per entry;
    // release (-1536 << 16) / 64 gives -24 per entry.
    for (int k = 0; k <= 32; k++) EXPECT_EQ(m[k], 96 * k) << k;
    for (int k = 0; k <= 32; k++) EXPECT_EQ(m[32 + k], 3072 - 48 * k) << k;
    for (int k = 0; k <= 64; k++) EXPECT_EQ(m[64 + k], 1536 - 24 * k) << k;
    EXPECT_EQ(f.d()->m_env_len, 128);

    // C.Attack 0: the decay ramp starts at full level in entry 0. M.Volume 0:
    // the modulator table is silent.
    f.set(C_ATTACK, 0);
    f.set(M_VOLUME, 0);
    f.render(16);
    EXPECT_EQ(c[0], 16384);
    EXPECT_EQ(c[32], 8192);
    EXPECT_EQ(f.d()->c_env_len, 96);
    for (int k = 0; k < 1540; k++) ASSERT_EQ(m[k], 0) << k;

    // A controller event marks the tables for rebuilding; the core stores the
    // value after the handler declined it.
    f.net->event.ctl_num = C_ATTACK;
    f.net->event.ctl_val = 32768;
    EXPECT_EQ(f.cmd(MODNET_CMD_SET_GLOBAL_CONTROLLER), 0);
    EXPECT_EQ(f.d()->rebuild, 1);
    EXPECT_EQ(f.cmd(MODNET_CMD_SET_LOCAL_CONTROLLER), 0);
}

TEST(Fm, InternalClockAndBlockLength) {
    struct clock_case {
        int rate, frames;
        uint32_t start;
        int32_t internal;  // internal samples the block renders
    };
    const clock_case cases[] = {
        {44100, 1024, 0, 1024},                 // 45158400 / 44100 = 1024: K = N
        {48000, 1024, 0, 940},                  // 45158400 / 48000 = 940
        {96000, 1, 0, 1},                       // (0 + 470) >> 10 = 0: at least one sample
        {44100, 1024, 0xFFFFFFFFu - 511, 1024}, // the block spans the wrap of the clock
        {22050, 1024, 0, 2048},                 // 45158400 / 22050 = 2048
        {22050, 4096, 0, 8192},                 // more than a buffer: rendered in pieces
        {8000, 4096, 0, 22576},                 // 4096 * 5644 = 23117824 = 22576 * 1024
        {8000, 3000, 0, 16535},                 // 3000 * 5644 = 16932000, >> 10 = 16535
        {8000, 3000, 1023, 16536},              // (1023 + 16932000) >> 10: the remainder adds one
    };
    for (const clock_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.frames << " frames");
        fm_fixture f(c.rate);
        f.set(C_ATTACK, 512);  // the sustain point lies far beyond this block
        f.d()->clock = c.start;
        f.note_on(60);
        EXPECT_EQ(f.cmd(MODNET_CMD_RENDER_REPLACE, c.frames), 1);
        EXPECT_EQ(f.d()->voices[0].c_env_pos, c.internal);
        EXPECT_EQ(f.d()->clock, c.start + static_cast<uint32_t>(c.frames) * (45158400u / c.rate));
    }
}

TEST(Fm, PitchAndFrequencyMultipliers) {
    // Note 60: pitch 15360, frequency value 16726 = 535232 >> 5; inc =
    // (16726 / 44100) << 16 | ((16726 << 14) / 44100) << 2, and
    // (16726 << 14) / 44100 = 274038784 / 44100 = 6214, so inc = 24856.
    fm_fixture f(48000);
    EXPECT_EQ(f.note_on(60), 0);
    EXPECT_EQ(f.d()->voices[0].inc, 24856u);
    EXPECT_EQ(f.d()->voices[0].note, 60);
    EXPECT_EQ(f.d()->voices[0].key, 1);

    struct mul_case {
        int mul;
        uint32_t per_sample;
    };
    const mul_case cases[] = {{1, 24856}, {0, 24856 >> 1}, {2, 24856 * 2}};
    for (const mul_case& c : cases) {
        fm_fixture g(44100);
        g.set(C_FREQ_MUL, c.mul);
        g.set(M_FREQ_MUL, c.mul);
        g.note_on(60);
        g.render(1000);
        EXPECT_EQ(g.d()->voices[0].c_phase, 1000 * c.per_sample) << c.mul;
        EXPECT_EQ(g.d()->voices[0].m_phase, 1000 * c.per_sample) << c.mul;
    }

    // With M.Volume 0 the carrier is a plain sine, one period per 64 * 65536
    // phase units, so at inc 24856 per internal sample it sounds at
    // 44100 * 24856 / 2^22 = 261.34 Hz (16726 / 64), whatever the output rate
    // and block length; only the clock's whole units per frame,
    // 45158400 / s, shift it by a hair (at 192000 Hz 235 for 235.2: 261.12 Hz).
    // Measured over 2 s from the first to the last rising zero crossing,
    // each placed between its two samples.
    struct rate_case {
        int rate, block;
    };
    const rate_case rates[] = {{8000, 4096},  {11025, 4096}, {16000, 4096}, {22050, 4096}, {32000, 4096},
                               {44100, 4096}, {48000, 4096}, {96000, 4096}, {192000, 4096}, {22050, 1000},
                               {44100, 1000}, {48000, 1000}, {8000, 333}};
    for (const rate_case& c : rates) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << c.block);
        fm_fixture g(c.rate);
        g.set(M_VOLUME, 0);
        g.set(C_ATTACK, 0);
        g.set(C_DECAY, 0);
        g.set(C_SUSTAIN, 256);
        g.note_on(60);
        double first = -1, last_crossing = -1;
        int crossings = 0;
        float last = 0.0f;
        for (int frame = 0; frame < 2 * c.rate;) {
            std::vector<float> s = g.render(c.block);
            for (float v : s) {
                if (last < 0.0f && v >= 0.0f) {
                    double t = frame - 1 + last / (last - v);
                    if (first < 0) first = t;
                    last_crossing = t;
                    crossings++;
                }
                last = v;
                frame++;
            }
        }
        const double per_frame = 45158400 / c.rate;  // whole clock units per frame
        const double expected = 44100.0 * 24856 / 4194304 * (c.rate * per_frame / 45158400.0);
        ASSERT_GT(crossings, 2);
        EXPECT_NEAR((crossings - 1) * c.rate / (last_crossing - first), expected, 0.05);
    }
}

TEST(Fm, FirstSamplesOfAVoiceWithFeedback) {
    // LQ mode, both attacks 0: for the first 256 internal samples the
    // carrier level is c_env[0] = 16384 and the modulator level m_env[0] =
    // 48 * 64 = 3072 (the decay ramps start at full level). Gain W = 256 *
    // 128 >> 8 = 128. Each sample follows from the phases x * inc.
    for (int feedback : {0, 128, 256}) {
        SCOPED_TRACE(feedback);
        fm_fixture f(44100);
        f.set(MODE, 2);
        f.set(C_ATTACK, 0);
        f.set(M_ATTACK, 0);
        f.set(M_FEEDBACK, feedback);
        f.note_on(60);
        const uint32_t inc = f.d()->voices[0].inc;
        std::vector<float> out = f.render(200);
        const int16_t* sine = f.d()->sine;
        ASSERT_EQ(f.d()->c_env[0], 16384);
        ASSERT_EQ(f.d()->m_env[0], 3072);
        for (int x = 0; x < 200; x++) {
            int32_t phase = static_cast<int32_t>((x * inc) >> 10);
            int32_t j = phase + feedback * sine[phase & 4095] / 256;
            int32_t mod = sine[j & 4095];
            int32_t carrier = sine[(mod * 3072 / 16384 + phase) & 4095];
            float expect = static_cast<float>(((128 * carrier) / 256) * 16384 / 16384) / 32768.0f;
            ASSERT_EQ(out[x], expect) << x;
        }
    }
}

TEST(Fm, KeyboardScalingDividesTheModulationDepth) {
    // With M.Scaling 1 at note 64, kv = 128 - 64 = 64 halves the modulator
    // level; M.Scaling 2 gives 64 * 64 / 128 = 32, a quarter. The modulator
    // table is exactly proportional to M.Volume, so a scaled voice at
    // M.Volume 96 (or 192) sounds as an unscaled one at 48.
    struct scaling_case {
        int scaling, m_volume, mode;
    };
    const scaling_case cases[] = {{1, 96, 0}, {2, 192, 0}, {1, 96, 2}};
    for (const scaling_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scaling " << c.scaling << " mode " << c.mode);
        fm_fixture plain(44100), scaled(44100);
        plain.set(MODE, c.mode);
        scaled.set(MODE, c.mode);
        scaled.set(M_SCALING, c.scaling);
        scaled.set(M_VOLUME, c.m_volume);
        plain.note_on(64);
        scaled.note_on(64);
        for (int block = 0; block < 4; block++) {
            std::vector<float> a = plain.render(4096), b = scaled.render(4096);
            ASSERT_EQ(a, b);
        }
        // Without scaling the doubled volume really does change the sound.
        fm_fixture loud(44100);
        loud.set(MODE, c.mode);
        loud.set(M_VOLUME, c.m_volume);
        loud.note_on(64);
        loud.render(4096);
        EXPECT_NE(loud.render(4096), scaled.render(4096));
    }
}

TEST(Fm, PanningAndMonoModes) {
    struct pan_case {
        int panning;
        bool left_silent, right_silent;
    };
    const pan_case cases[] = {{0, false, true}, {256, true, false}, {128, false, false}};
    for (const pan_case& c : cases) {
        fm_fixture f(44100);
        f.set(PANNING, c.panning);
        f.note_on(60);
        f.cmd(MODNET_CMD_RENDER_REPLACE, 2048);
        float left = 0, right = 0;
        for (int i = 0; i < 2048; i++) {
            left = std::max(left, std::fabs(f.out(0)[i]));
            right = std::max(right, std::fabs(f.out(1)[i]));
        }
        EXPECT_EQ(left == 0.0f, c.left_silent) << c.panning;
        EXPECT_EQ(right == 0.0f, c.right_silent) << c.panning;
    }
    fm_fixture f(44100);
    f.note_on(60);
    f.cmd(MODNET_CMD_RENDER_REPLACE, 2048);
    EXPECT_EQ(std::memcmp(f.out(0), f.out(1), 2048 * sizeof(float)), 0);  // centre: equal gains

    for (int mode : {1, 3}) {
        fm_fixture g(44100);
        g.set(MODE, mode);
        g.note_on(60);
        std::fill(g.out(1), g.out(1) + 4096, 0.5f);
        EXPECT_EQ(g.cmd(MODNET_CMD_RENDER_REPLACE, 512), 1);
        EXPECT_EQ(g.mod().outputs_num, 1);
        EXPECT_EQ(g.out(1)[0], 0.5f);  // channel 1 untouched
        g.set(MODE, mode - 1);
        g.cmd(MODNET_CMD_RENDER_REPLACE, 512);
        EXPECT_EQ(g.mod().outputs_num, 2);
    }
}

TEST(Fm, ReleaseEndsTheVoice) {
    // Envelope of 1 + 1 + 1 entries: held, the carrier stops at (1 + 1) * 256;
    // after note-off it runs to the end of the table, 3 * 256, and the voice
    // ends there: 256 internal samples of release.
    fm_fixture f(44100);
    f.set(C_ATTACK, 1);
    f.set(C_DECAY, 1);
    f.set(C_RELEASE, 1);
    int v = f.note_on(60);
    f.render(1000);
    EXPECT_EQ(f.d()->voices[v].c_env_pos, 512);
    EXPECT_EQ(f.d()->voices[v].m_env_pos, 1000);  // its sustain point (32 + 32) * 256 is further on
    f.note_off(v);
    EXPECT_EQ(f.d()->voices[v].key, 0);
    f.render(255);
    EXPECT_EQ(f.d()->voices[v].playing, 1);
    EXPECT_EQ(f.d()->voices[v].c_env_pos, 767);
    // The voice ends on the first sample of the next block; that block's
    // output is zero from there on.
    std::fill(f.out(0), f.out(0) + 64, 1.0f);
    EXPECT_EQ(f.cmd(MODNET_CMD_RENDER_REPLACE, 64), 1);
    EXPECT_EQ(f.d()->voices[v].playing, 0);
    for (int i = 0; i < 64; i++) EXPECT_EQ(f.out(0)[i], 0.0f) << i;
    EXPECT_EQ(f.cmd(MODNET_CMD_RENDER_REPLACE, 64), 0);

    // A stale id leaves the voice alone; CLEAN stops everything.
    fm_fixture g(44100);
    v = g.note_on(60, 256, 5);
    g.note_off(v, 6);
    EXPECT_EQ(g.d()->voices[v].key, 1);
    g.net->event.channel = 16;
    g.net->event.id = 5;
    EXPECT_EQ(g.cmd(MODNET_CMD_NOTE_OFF), 1);
    EXPECT_EQ(g.d()->voices[v].key, 1);
    g.render(100);
    EXPECT_EQ(g.cmd(MODNET_CMD_CLEAN), 1);
    EXPECT_EQ(g.d()->voices[v].playing, 0);
    EXPECT_EQ(g.d()->clock, 0u);
}

TEST(Fm, StretchToTheOutputRate) {
    // The same voice rendered at 44100 Hz gives the internal samples directly;
    // at other rates the block is those samples stretched by linear
    // interpolation: source position p = i * q, q = (K << 15) / N.
    fm_fixture ref(44100);
    ref.note_on(60);
    std::vector<float> internal = ref.render(2048);

    struct stretch_case {
        int rate, frames, K;
    };
    const stretch_case cases[] = {{48000, 1024, 940}, {22050, 1024, 2048}, {96000, 2048, 940}};
    for (const stretch_case& c : cases) {
        SCOPED_TRACE(c.rate);
        fm_fixture f(c.rate);
        f.note_on(60);
        std::vector<float> out = f.render(c.frames);
        EXPECT_EQ(f.d()->voices[0].c_env_pos, c.K);
        int64_t q = (int64_t{c.K} << 15) / c.frames;
        for (int i = 0; i < c.frames; i++) {
            int64_t p = i * q;
            int64_t s = p >> 15;
            float frac = static_cast<float>(p & 32767);
            float expect = s >= c.K - 1 ? internal[s]
                                        : (frac * internal[s + 1] + (32767.0f - frac) * internal[s]) / 32768.0f;
            ASSERT_NEAR(out[i], expect, 1e-6f) << i;
        }
    }
}

TEST(Fm, LongBlocksAtLowRatesRenderInPieces) {
    // A block whose internal samples would not fit a buffer renders as equal
    // pieces, each one exactly as a block of its own length would: at
    // 22050 Hz a 4096-frame block needs 8192 internal samples; pieces may
    // have at most (4096 * 1024 - 1023) / 2048 = 2047 frames, so there are
    // three: 1365, 1365 and 1366 frames (4096 * k / 3 apart). At 8000 Hz
    // pieces have at most (4096 * 1024 - 1023) / 5644 = 743 frames: a
    // 3000-frame block is five pieces of 600.
    struct piece_case {
        int rate, block;
        std::vector<int> pieces;
    };
    const piece_case cases[] = {{22050, 4096, {1365, 1365, 1366}}, {8000, 3000, {600, 600, 600, 600, 600}}};
    for (const piece_case& c : cases) {
        SCOPED_TRACE(c.rate);
        fm_fixture whole(c.rate), split(c.rate);
        for (fm_fixture* f : {&whole, &split}) {
            // Sustain from the start; the release (4 * 256 internal samples)
            // ends the voice early in the second block.
            f->set(C_ATTACK, 0);
            f->set(C_DECAY, 0);
            f->set(C_RELEASE, 4);
            f->note_on(60);
        }
        // Both channels of one render call; silence when it answers 0.
        auto render = [](fm_fixture& f, int n, std::vector<float>* left, std::vector<float>* right) {
            const bool sound = f.cmd(MODNET_CMD_RENDER_REPLACE, n) != 0;
            for (int i = 0; i < n; i++) {
                left->push_back(sound ? f.out(0)[i] : 0.0f);
                right->push_back(sound ? f.out(1)[i] : 0.0f);
            }
        };
        for (int round = 0; round < 2; round++) {
            if (round == 1) {
                whole.note_off(0);
                split.note_off(0);
            }
            std::vector<float> a, a1, b, b1;
            render(whole, c.block, &a, &a1);
            for (int n : c.pieces) render(split, n, &b, &b1);
            ASSERT_EQ(a, b) << "round " << round;
            ASSERT_EQ(a1, b1) << "round " << round;
            EXPECT_EQ(whole.d()->clock, split.d()->clock);
        }
        EXPECT_EQ(whole.d()->voices[0].playing, 0);
    }
}

TEST(Fm, VoiceChoiceAndOutOfRangeControllers) {
    fm_fixture f(44100);
    // Polyphony 4: four notes take voices 0..3 and leave the search on 3; a
    // fifth takes over the voice after it, 0, and a sixth voice 1.
    for (int n = 0; n < 4; n++) EXPECT_EQ(f.note_on(60 + n), n);
    EXPECT_EQ(f.note_on(70), 0);
    EXPECT_EQ(f.note_on(71), 1);
    // Values written straight into the controllers (as a song file may hold
    // them) are used within their ranges.
    const int32_t absurd[] = {-99999, 99999, 1 << 30, -(1 << 30)};
    for (int32_t v : absurd) {
        for (int c = 0; c < 17; c++) f.set(c, v);
        f.note_on(0);
        f.note_on(127);
        for (int frames : {1, 4096}) {
            f.cmd(MODNET_CMD_RENDER_REPLACE, frames);
            for (int i = 0; i < frames; i++) ASSERT_TRUE(std::isfinite(f.out(0)[i]));
        }
    }
}

}  // namespace
