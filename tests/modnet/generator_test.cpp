// SPDX-License-Identifier: MIT
// Generator module type: controllers, voices, the first samples of each
// waveform computed by hand, envelopes, pan, mono mode, phase modulation, the
// alternative saw and the shared noise table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/mem.h"
#include "base/random.h"
#include "modnet/module_helper.h"
#include "modnet/tables.h"
#include "modnet/types.h"

namespace {

enum { VOLUME, TYPE, PANNING, ATTACK, RELEASE, POLYPHONY, MODE, SUSTAIN, PMOD };

// Note 60 (pitch 15360) has the frequency value 16726 = 535232 >> 5. At
// 8363 Hz its phase increment is exactly 2 units per frame (16726 / 8363),
// at 33452 Hz exactly half a unit (delta 0, fraction 32768).
constexpr int32_t kPitch60 = 15360;
constexpr int32_t kRateWhole = 8363;
constexpr int32_t kRateHalf = 33452;

// One Generator in its own network, driven through its handler with the
// test's own buffers.
struct Gen : module_bench {
    std::vector<float> out[2];
    std::vector<float> in;
    float* outs[2];
    float* ins[1];

    explicit Gen(int rate = kRateWhole) : module_bench(generator_handler, rate) {
        for (auto& o : out) o.assign(MODNET_MAX_FRAMES, 7.0f);
        in.assign(MODNET_MAX_FRAMES, 0.0f);
        outs[0] = out[0].data();
        outs[1] = out[1].data();
        ins[0] = in.data();
    }
    intptr_t send(int cmd) { return command(cmd); }
    int note_on(int32_t pitch = kPitch60, int32_t velocity = 256, int32_t id = 1) {
        return module_bench::note_on(0, pitch, velocity, id);
    }
    intptr_t voice_command(int command, int channel, int32_t id = 1, int ctl = 0, int32_t value = 0) {
        net->event = {};
        net->event.channel = channel;
        net->event.id = id;
        net->event.ctl_num = ctl;
        net->event.ctl_val = value;
        return send(command);
    }
    intptr_t render(int frames) {
        return handler(mod().data, module, ins, outs, frames, MODNET_CMD_RENDER_REPLACE, net);
    }
};

// A sample by the rule: x * G / 256, x = wave value / 32768.
float sample(int32_t value, int32_t gain) { return value / 32768.0f * gain / 256.0f; }
// With the envelope: times (env >> 20) / 1024.
float sample(int32_t value, int32_t gain, int32_t env_level) { return sample(value, gain) * env_level / 1024.0f; }

// Velocity 256 and the default Volume 128: G = 256 * 128 >> 8 = 128; at the
// default Panning with voice pan 128, K = 128 and both channels keep 128.
constexpr int32_t kG = 128;

TEST(Generator, TypeFactsAndControllers) {
    Gen g;
    const modnet_module& mod = g.mod();
    EXPECT_STREQ(mod.name, "Generator");
    EXPECT_EQ(mod.flags & (MODNET_FLAG_GENERATOR | MODNET_FLAG_EFFECT), uint32_t(24));
    EXPECT_EQ(mod.inputs_num, 1);
    EXPECT_EQ(mod.outputs_num, 2);
    expect_type_answers(generator_handler, "Generator",
                        "Universal generator.\n\nAvailable local controllers:\n * Type\n * Pan", 24, 1, 2);
    if (sizeof(void*) == 4) {
        EXPECT_EQ(g.send(MODNET_CMD_GET_DATA_SIZE), 788);
    }
    const std::vector<modnet_ctl_desc> ctls = {
        {"Volume", "", 0, 256, 128, 0},
        {"Type", "tri/saw/rect/noise/dirty", 0, 4, 0, 1},
        {"Panning", "", 0, 256, 128, 0},
        {"Attack", "", 0, 512, 0, 0},
        {"Release", "", 0, 512, 0, 0},
        {"Polyphony", "ch.", 1, 16, 8, 1},
        {"Mode", "HQ/HQmono", 0, 1, 0, 1},
        {"Sustain", "off/on", 0, 1, 1, 1},
        {"P.Modulation", "", 0, 256, 0, 0},
    };
    expect_ctl_table(g, ctls);
    EXPECT_EQ(g.render(16), 0);  // no voice: silence, nothing written
    EXPECT_FLOAT_EQ(g.out[0][0], 7.0f);
}

struct WaveCase {
    const char* name;
    int type;
    int32_t rate;
    int32_t values[6];  // wave values of frames 0 to 5
};

// Phase starts at D = 4, F = 0.
const WaveCase kWaves[] = {
    // Half a unit per frame: (D, F) = (4, 0), (4, 32768), (5, 0), (5, 32768), (6, 0), (6, 32768).
    {"triangle", 0, kRateHalf,
     {4 * 8192 - 32767, (32768 >> 3) + 4 * 8192 - 32767, 5 * 8192 - 32767, (32768 >> 3) + 5 * 8192 - 32767,
      6 * 8192 - 32767, (32768 >> 3) + 6 * 8192 - 32767}},
    {"saw", 1, kRateHalf,
     {32767 - 4 * 4096, 32767 - (32768 >> 4) - 4 * 4096, 32767 - 5 * 4096, 32767 - (32768 >> 4) - 5 * 4096,
      32767 - 6 * 4096, 32767 - (32768 >> 4) - 6 * 4096}},
    // Two units per frame: D = 4, 6, 8, 10, 12, 14; bit 4 is clear throughout.
    {"rectangle", 2, kRateWhole, {-32767, -32767, -32767, -32767, -32767, -32767}},
    // Dirty wave entry (D >> 2) & 31: 1, 1, 2, 2, 3, 3.
    {"dirty", 4, kRateWhole, {-100 * 256, -100 * 256, -90 * 256, -90 * 256, 0, 0}},
};

TEST(Generator, FirstSamplesOfEachWaveform) {
    for (const WaveCase& w : kWaves) {
        Gen g(w.rate);
        g.set(TYPE, w.type);
        EXPECT_EQ(g.note_on(), 0);
        ASSERT_EQ(g.render(6), 1);
        for (int i = 0; i < 6; i++)
            for (int c = 0; c < 2; c++) EXPECT_FLOAT_EQ(g.out[c][i], sample(w.values[i], kG)) << w.name << " " << i;
        EXPECT_FLOAT_EQ(g.out[0][6], 7.0f) << "written beyond the block";
    }
}

TEST(Generator, TrianglePeaksAndRectangleFlips) {
    Gen g(kRateWhole);
    g.note_on();
    g.render(16);
    // Triangle, D = 4 + 2i: d = 8 gives 32767 - 0, d = 14 gives 32767 - 6 * 8192;
    // D = 18 (i = 7) wraps to d = 2: 2 * 8192 - 32767.
    EXPECT_FLOAT_EQ(g.out[0][2], sample(32767, kG));
    EXPECT_FLOAT_EQ(g.out[0][5], sample(32767 - 6 * 8192, kG));
    EXPECT_FLOAT_EQ(g.out[0][7], sample(2 * 8192 - 32767, kG));
    Gen r(kRateWhole);
    r.set(TYPE, 2);
    r.note_on();
    r.render(16);
    // D = 16 (i = 6) to 30 (i = 13) have bit 4 set; D = 32 (i = 14) not.
    EXPECT_FLOAT_EQ(r.out[0][5], sample(-32767, kG));
    EXPECT_FLOAT_EQ(r.out[0][6], sample(32767, kG));
    EXPECT_FLOAT_EQ(r.out[1][13], sample(32767, kG));
    EXPECT_FLOAT_EQ(r.out[1][14], sample(-32767, kG));
    EXPECT_FLOAT_EQ(r.out[0][6], 0.999969482421875f * 0.5f);
}

TEST(Generator, NoiseTableIsSharedAndRebuilt) {
    set_seed(77);
    std::vector<int8_t> table(32768);
    for (auto& b : table) b = static_cast<int8_t>(pseudo_random() & 0xFF);
    int after_table = pseudo_random();
    set_seed(77);
    int32_t usage = mem_get_usage(0);
    auto* g1 = new Gen(kRateWhole);
    int32_t one = mem_get_usage(0) - usage;
    auto* g2 = new Gen(kRateWhole);
    int32_t two = mem_get_usage(0) - usage;
    EXPECT_EQ(pseudo_random(), after_table);  // drawn once, by the first Generator
    EXPECT_EQ(two - one, one - 32768);        // the second one adds no table
    // Noise value: table byte at (X + D) & 32767 times 256; X = 16384 for channel 1.
    g2->set(TYPE, 3);
    g2->note_on();
    g2->render(3);
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(g2->out[0][i], sample(table[4 + 2 * i] * 256, kG)) << i;
        EXPECT_FLOAT_EQ(g2->out[1][i], sample(table[16384 + 4 + 2 * i] * 256, kG)) << i;
    }
    delete g1;
    delete g2;
    EXPECT_EQ(mem_get_usage(0), usage);
    // A later Generator builds a new table from the generator's current state.
    set_seed(99);
    std::vector<int8_t> fresh(32768);
    for (auto& b : fresh) b = static_cast<int8_t>(pseudo_random() & 0xFF);
    set_seed(99);
    Gen g3(kRateWhole);
    g3.set(TYPE, 3);
    g3.note_on();
    g3.render(2);
    EXPECT_FLOAT_EQ(g3.out[0][1], sample(fresh[6] * 256, kG));
    EXPECT_FLOAT_EQ(g3.out[1][0], sample(fresh[16388] * 256, kG));
}

TEST(Generator, AlternativeSawFromTheNextBlock) {
    Gen g(kRateHalf);
    g.set(TYPE, 1);
    g.note_on();
    g.render(2);
    int32_t before[9];
    for (int c = 0; c < 9; c++) before[c] = g.get(c);
    g.net->event = {};
    g.net->event.ctl_num = 152;
    g.net->event.ctl_val = 0;
    EXPECT_EQ(g.send(MODNET_CMD_SET_GLOBAL_CONTROLLER), 0);
    for (int c = 0; c < 9; c++) EXPECT_EQ(g.get(c), before[c]) << c;
    g.render(3);
    // (D, F) continue at (5, 0), (5, 32768), (6, 0): 32767 - (F >> 5) - (D & 31) * 4096.
    EXPECT_FLOAT_EQ(g.out[0][0], sample(32767 - 5 * 4096, kG));
    EXPECT_FLOAT_EQ(g.out[0][1], sample(32767 - (32768 >> 5) - 5 * 4096, kG));
    EXPECT_FLOAT_EQ(g.out[1][2], sample(32767 - 6 * 4096, kG));
    // D = 31 reaches far below -1: 32767 - (32768 >> 5) - 31 * 4096.
    Gen low(kRateWhole);
    low.set(TYPE, 1);
    low.net->event.ctl_num = 152;
    low.send(MODNET_CMD_SET_GLOBAL_CONTROLLER);
    low.note_on(kPitch60 - 2 * 3072 + 0);  // 4 * 16726 = 66904: 8 units per frame at 8363 Hz
    low.render(4);
    // D = 4, 12, 20, 28.
    EXPECT_FLOAT_EQ(low.out[0][3], sample(32767 - 28 * 4096, kG));
    EXPECT_LT(low.out[0][3], -1.0f);
}

TEST(Generator, AttackRampsTheEnvelope) {
    // Attack 32 at 8363 Hz: a = 8363 * 32 / 262144 = 1 frame, step u = 1048576 / 1,
    // so env >> 20 is i at frame i until it reaches 1024.
    Gen g(kRateWhole);
    g.set(TYPE, 2);
    g.set(ATTACK, 32);
    g.note_on();
    ASSERT_EQ(g.render(1100), 1);
    EXPECT_FLOAT_EQ(g.out[0][0], 0.0f);
    EXPECT_FLOAT_EQ(g.out[0][1], sample(-32767, kG, 1));
    EXPECT_FLOAT_EQ(g.out[1][5], sample(-32767, kG, 5));
    EXPECT_FLOAT_EQ(g.out[0][6], sample(32767, kG, 6));  // D = 16
    // Frame 1023 uses 1023; the step at 1023 reaches 2^30 and Sustain holds it.
    EXPECT_FLOAT_EQ(std::abs(g.out[0][1023]), std::abs(sample(32767, kG, 1023)));
    EXPECT_FLOAT_EQ(std::abs(g.out[0][1024]), std::abs(sample(32767, kG)));
    EXPECT_FLOAT_EQ(std::abs(g.out[0][1099]), std::abs(sample(32767, kG)));
}

TEST(Generator, ReleaseAfterNoteOff) {
    // Attack 0: env starts at 2^30. Release 32: step 2^20 per frame.
    Gen g(kRateWhole);
    g.set(TYPE, 2);
    g.set(RELEASE, 32);
    int v = g.note_on(kPitch60, 256, 42);
    g.render(4);
    EXPECT_FLOAT_EQ(g.out[0][3], sample(-32767, kG, 1024));
    EXPECT_EQ(g.voice_command(MODNET_CMD_NOTE_OFF, v, 41), 1);  // stale id: ignored
    g.render(4);
    EXPECT_FLOAT_EQ(g.out[0][3], sample(32767, kG, 1024));  // D = 18
    g.voice_command(MODNET_CMD_NOTE_OFF, v, 42);
    // Frame i of the release uses env = 2^30 - i * 2^20: level 1024 - i. At
    // frame 1024 env is 0, the step goes below 0 and the voice ends there.
    ASSERT_EQ(g.render(1030), 1);
    EXPECT_FLOAT_EQ(std::abs(g.out[0][0]), std::abs(sample(32767, kG, 1024)));
    EXPECT_FLOAT_EQ(std::abs(g.out[1][100]), std::abs(sample(32767, kG, 924)));
    EXPECT_FLOAT_EQ(std::abs(g.out[0][1023]), std::abs(sample(32767, kG, 1)));
    for (int i = 1024; i < 1030; i++) EXPECT_EQ(g.out[0][i], 0.0f) << i;
    EXPECT_EQ(g.render(8), 0);  // the voice is free
}

TEST(Generator, SustainOffReleasesWhileHeld) {
    // Sustain off, Release 256 at 44100 Hz: r = 44100 * 256 / 262144 = 43,
    // v = 1048576 / 43 = 24385. Frame 0 reaches full level and ends the hold;
    // frame k >= 1 starts at 2^30 - (k - 1) * 24385, so the step of frame
    // 44033 (2^30 - 44033 * 24385 < 0) ends the voice: about one second.
    Gen g(44100);
    g.set(TYPE, 2);
    g.set(SUSTAIN, 0);
    g.set(RELEASE, 256);
    g.note_on();
    int frames = 0;
    int last_sound = -1;
    while (frames < 50000) {
        if (!g.render(1000)) break;
        for (int i = 0; i < 1000; i++)
            if (g.out[0][i] != 0.0f) last_sound = frames + i;
        frames += 1000;
    }
    EXPECT_EQ(frames, 45000);
    // env >> 20 is 0 once env < 2^20: from frame k = 43991 on (1073741824 - 43990 * 24385 < 1048576).
    EXPECT_EQ(last_sound, 43990);
}

TEST(Generator, AttackWithoutSustainFallsAtOnce) {
    // Attack 32 and Release 32 at 8363 Hz: one level step of 2^20 per frame
    // each way. The step of frame 1023 reaches 2^30 and, Sustain off, starts
    // the release: frame 1024 is at 1024, frame 1025 at 1023, frame 2048 at 0.
    Gen g(kRateWhole);
    g.set(TYPE, 2);
    g.set(ATTACK, 32);
    g.set(RELEASE, 32);
    g.set(SUSTAIN, 0);
    g.note_on();
    ASSERT_EQ(g.render(2100), 1);
    const struct { int frame, level; } rows[] = {{1, 1}, {1023, 1023}, {1024, 1024}, {1025, 1023}, {2047, 1}};
    for (auto r : rows) EXPECT_FLOAT_EQ(std::abs(g.out[0][r.frame]), std::abs(sample(32767, kG, r.level))) << r.frame;
    for (int i = 2048; i < 2100; i++) EXPECT_EQ(g.out[1][i], 0.0f) << i;
    EXPECT_EQ(g.render(4), 0);
}

// A voice mixed after a silent first voice (velocity 0) must give the very
// samples it gives alone: the storing and the adding loops agree for every
// waveform, with and without envelope and phase modulation.
TEST(Generator, AddingLoopsMatchStoringLoops) {
    struct { int attack, release, pmod; } modes[] = {{0, 0, 0}, {16, 8, 0}, {0, 0, 128}, {16, 8, 200}};
    for (int wave = 0; wave < 6; wave++) {
        for (auto mode : modes) {
            Gen alone(44100), mixed(44100);
            for (Gen* g : {&alone, &mixed}) {
                g->set(TYPE, wave == 5 ? 1 : wave);
                g->set(ATTACK, mode.attack);
                g->set(RELEASE, mode.release);
                g->set(PMOD, mode.pmod);
                g->set(PANNING, 100);
                for (int i = 0; i < MODNET_MAX_FRAMES; i++) g->in[i] = (i % 37 - 18) / 15.0f;
                if (wave == 5) {
                    g->net->event.ctl_num = 152;
                    g->send(MODNET_CMD_SET_GLOBAL_CONTROLLER);
                }
            }
            mixed.note_on(kPitch60, 0, 1);
            int va = alone.note_on(kPitch60 - 1000, 200, 2);
            int vm = mixed.note_on(kPitch60 - 1000, 200, 2);
            for (int block = 0; block < 3; block++) {
                if (block == 2) {
                    alone.voice_command(MODNET_CMD_NOTE_OFF, va, 2);
                    mixed.voice_command(MODNET_CMD_NOTE_OFF, vm, 2);
                }
                alone.render(3000);
                mixed.render(3000);
                for (int c = 0; c < 2; c++)
                    for (int i = 0; i < 3000; i++)
                        ASSERT_EQ(alone.out[c][i], mixed.out[c][i])
                            << "wave " << wave << " attack " << mode.attack << " pm " << mode.pmod << " block "
                            << block << " channel " << c << " frame " << i;
            }
        }
    }
}

TEST(Generator, WithoutEnvelope) {
    {
        // Sustain off: held is 0, the note makes no sound and its voice is free.
        Gen g;
        g.set(SUSTAIN, 0);
        g.note_on();
        EXPECT_EQ(g.render(8), 1);
        for (int i = 0; i < 8; i++) EXPECT_EQ(g.out[0][i], 0.0f);
        EXPECT_EQ(g.render(8), 0);
    }
    {
        // Sustain on: full level until note-off, then silent at once.
        Gen g;
        g.set(TYPE, 2);
        int v = g.note_on();
        for (int block = 0; block < 3; block++) {
            EXPECT_EQ(g.render(64), 1);
            EXPECT_FLOAT_EQ(std::abs(g.out[1][63]), std::abs(sample(32767, kG)));
        }
        g.voice_command(MODNET_CMD_NOTE_OFF, v);
        EXPECT_EQ(g.render(64), 1);
        EXPECT_EQ(g.out[0][0], 0.0f);
        EXPECT_EQ(g.render(64), 0);
    }
}

TEST(Generator, PanningAndLocalPan) {
    struct { int32_t panning; int32_t local; int32_t g0, g1; } cases[] = {
        {0, -1, kG, 0},                  // K = 128 + 0 - 128 = 0: channel 1 gets G * 0 >> 7
        {256, -1, 0, kG},                // K = 256: channel 0 gets G * 0 >> 7
        {64, -1, kG, 64},                // K = 64: 128 * 64 >> 7
        {128, 32768, 0, kG},             // local pan 32768 >> 7 = 256: K = 256
        {128, 128 * 128, kG, kG},        // local pan 128: centre
        {64, 0, kG, 0},                  // K = 0 + 64 - 128 < 0: channel 1 silent
    };
    for (auto c : cases) {
        Gen g;
        g.set(TYPE, 2);
        g.set(PANNING, c.panning);
        int v = g.note_on();
        if (c.local >= 0) {
            EXPECT_EQ(g.voice_command(MODNET_CMD_SET_LOCAL_CONTROLLER, v, 1, 2, c.local), 1);
        }
        g.render(2);
        EXPECT_FLOAT_EQ(g.out[0][1], sample(-32767, c.g0)) << c.panning << " " << c.local;
        EXPECT_FLOAT_EQ(g.out[1][1], sample(-32767, c.g1)) << c.panning << " " << c.local;
    }
}

TEST(Generator, LocalControllers) {
    Gen g(kRateHalf);
    int v = g.note_on();
    // Type: the voice plays a saw from the next block; the module's Type stays.
    EXPECT_EQ(g.voice_command(MODNET_CMD_SET_LOCAL_CONTROLLER, v, 1, 1, 1), 1);
    EXPECT_EQ(g.get(TYPE), 0);
    g.render(1);
    EXPECT_FLOAT_EQ(g.out[0][0], sample(32767 - 4 * 4096, kG));
    // Controllers 1 and 2 are answered 1 even for a stale id or voice 16; others 0.
    EXPECT_EQ(g.voice_command(MODNET_CMD_SET_LOCAL_CONTROLLER, v, 9, 1, 2), 1);
    EXPECT_EQ(g.voice_command(MODNET_CMD_SET_LOCAL_CONTROLLER, 16, 1, 2, 0), 1);
    EXPECT_EQ(g.voice_command(MODNET_CMD_SET_LOCAL_CONTROLLER, v, 1, 0, 100), 0);
    // A waveform number outside 0..4 plays as the triangle. (D, F) = (4, 32768).
    g.voice_command(MODNET_CMD_SET_LOCAL_CONTROLLER, v, 1, 1, 77);
    g.render(1);
    EXPECT_FLOAT_EQ(g.out[0][0], sample((32768 >> 3) + 4 * 8192 - 32767, kG));
    // A new note takes the module's Type.
    g.set(TYPE, 2);
    g.note_on(kPitch60, 256, 5);
    g.render(1);
    // Voice 0 (wave 77) is at (5, 0), the new voice 1 starts at (4, 0).
    EXPECT_FLOAT_EQ(g.out[0][0], sample(5 * 8192 - 32767, kG) + sample(-32767, kG));
}

TEST(Generator, VelocityAndVolume) {
    Gen g;
    g.set(TYPE, 2);
    g.set(VOLUME, 200);
    int v = g.note_on(kPitch60, 100);
    g.render(1);
    // G = 100 * 200 >> 8 = 78.
    EXPECT_FLOAT_EQ(g.out[0][0], sample(-32767, 78));
    g.net->event = {};
    g.net->event.channel = v;
    g.net->event.id = 1;
    g.net->event.velocity = 256;
    EXPECT_EQ(g.send(MODNET_CMD_SET_VELOCITY), 1);
    g.render(1);
    EXPECT_FLOAT_EQ(g.out[1][0], sample(-32767, 200));  // 256 * 200 >> 8
}

TEST(Generator, MonoMode) {
    Gen g;
    g.set(TYPE, 2);
    g.set(MODE, 1);
    g.set(PANNING, 256);  // channel 0 is the one that exists; the left rule applies
    g.note_on();
    EXPECT_EQ(g.render(4), 1);
    EXPECT_EQ(modnet_get_number_of_outputs(g.module, g.net), 1);
    EXPECT_EQ(g.out[0][0], 0.0f);
    EXPECT_EQ(g.out[1][0], 7.0f);
    g.set(MODE, 0);
    g.set(PANNING, 128);
    g.render(4);
    EXPECT_EQ(modnet_get_number_of_outputs(g.module, g.net), 2);
    EXPECT_FLOAT_EQ(g.out[1][0], sample(-32767, kG));
}

TEST(Generator, VoicesAndPolyphony) {
    Gen g;
    for (int v = 0; v < 8; v++) EXPECT_EQ(g.note_on(kPitch60, 256, v), v);
    EXPECT_EQ(g.note_on(kPitch60, 256, 8), 0);  // the one after the search start (7), wrapped
    EXPECT_EQ(g.note_on(kPitch60, 256, 9), 1);
    // Voices at or above Polyphony are neither chosen nor rendered.
    Gen p;
    p.set(TYPE, 2);
    p.set(POLYPHONY, 2);
    EXPECT_EQ(p.note_on(), 0);
    EXPECT_EQ(p.note_on(), 1);
    EXPECT_EQ(p.note_on(), 0);
    p.render(1);
    EXPECT_FLOAT_EQ(p.out[0][0], 2 * sample(-32767, kG));
    // Clean stops everything at once.
    EXPECT_EQ(p.send(MODNET_CMD_CLEAN), 1);
    EXPECT_EQ(p.render(1), 0);
    // All notes off moves every voice to release (no envelope: silent next block).
    Gen a;
    a.note_on();
    a.note_on();
    EXPECT_EQ(a.send(MODNET_CMD_ALL_NOTES_OFF), 1);
    a.render(4);
    EXPECT_EQ(a.out[0][0], 0.0f);
    EXPECT_EQ(a.render(4), 0);
}

TEST(Generator, SetPitch) {
    Gen g(kRateHalf);
    g.set(TYPE, 1);
    int v = g.note_on();
    g.voice_command(MODNET_CMD_SET_PITCH, v);
    g.net->event.pitch = kPitch60 - 3072;  // 33452: one unit per frame
    EXPECT_EQ(g.send(MODNET_CMD_SET_PITCH), 1);
    g.render(3);
    EXPECT_FLOAT_EQ(g.out[0][1], sample(32767 - 5 * 4096, kG));
    EXPECT_FLOAT_EQ(g.out[0][2], sample(32767 - 6 * 4096, kG));
}

TEST(Generator, PhaseModulation) {
    // P.Modulation 256 at 8363 Hz: a = 489041 = 58 * 8363 + 3987, m = 8192;
    // hi = 58 * 8192 = 475136; lo = ((3987 * 16384 / 8363 = 7811) * 4 * 8192) >> 16 = 3905;
    // sum = 475136 % 65536 + 3905 = 20289: Di = 7 + 0, Df = 20289.
    // Input 0.5: k = 16384; Di * k = 114688; low = 49152 + (20289 * 16384 >> 16 = 5072) = 54224;
    // step = 1 + 0 with fraction 54224, added after the phase advance of 2.
    Gen g(kRateWhole);
    g.set(TYPE, 1);
    g.set(PMOD, 256);
    for (float& v : g.in) v = 0.5f;
    g.note_on();
    g.render(3);
    // Frame 0: (4, 0). Frame 1: (4 + 2 + 1, 54224). Frame 2: (7 + 2, 54224 + 54224 = 108448
    // -> 42912 and a carry) + 1 = (11, 42912).
    EXPECT_FLOAT_EQ(g.out[0][0], sample(32767 - 4 * 4096, kG));
    EXPECT_FLOAT_EQ(g.out[0][1], sample(32767 - (54224 >> 4) - 7 * 4096, kG));
    EXPECT_FLOAT_EQ(g.out[1][2], sample(32767 - (42912 >> 4) - 11 * 4096, kG));
    // A negative input subtracts: (4 + 2, 0) - (1, 54224) = (4, 11312) after the borrow.
    Gen n(kRateWhole);
    n.set(TYPE, 1);
    n.set(PMOD, 256);
    for (float& v : n.in) v = -0.5f;
    n.note_on();
    n.render(2);
    EXPECT_FLOAT_EQ(n.out[0][1], sample(32767 - (11312 >> 4) - 4 * 4096, kG));
    // |v| above 1 counts as 32767: Di * k = 229369, low = (229369 & 65535 = 32761) + (20289 * 32767 >> 16 = 10144)
    // = 42905; step = 3 + 0. Frame 1: (4 + 2 + 3, 42905).
    Gen big(kRateWhole);
    big.set(TYPE, 1);
    big.set(PMOD, 256);
    for (float& v : big.in) v = 3.0f;
    big.note_on();
    big.render(2);
    EXPECT_FLOAT_EQ(big.out[0][1], sample(32767 - (42905 >> 4) - 9 * 4096, kG));
}

TEST(Generator, InsideTheNetwork) {
    // The starter network: Generator -> Echo -> output, Release 512, Sustain off.
    auto* net = static_cast<modnet_net*>(mem_new(0, sizeof(modnet_net), "test net"));
    modnet_init(1, 44100, net);
    int gen = modnet_get_synth_by_name("Generator", net);
    int echo = modnet_get_synth_by_name("Echo", net);
    ASSERT_EQ(gen, 1);
    ASSERT_EQ(echo, 2);
    EXPECT_EQ(net->modules[gen].x, 128);
    EXPECT_EQ(net->modules[echo].x, 512);
    EXPECT_EQ(*net->modules[gen].ctls[RELEASE].value, 512);
    EXPECT_EQ(*net->modules[gen].ctls[SUSTAIN].value, 0);
    EXPECT_EQ(net->modules[0].links[0], echo);
    EXPECT_EQ(net->modules[echo].links[0], gen);
    modnet_close(net);
    // A Generator straight into the output, mono, with global volume 256.
    net = static_cast<modnet_net*>(mem_new(0, sizeof(modnet_net), "test net"));
    modnet_init(0, kRateWhole, net);
    net->global_volume = 256;
    gen = modnet_add_synth(generator_handler, nullptr, 0, 0, 0, 0, net);
    *net->modules[gen].ctls[TYPE].value = 2;
    *net->modules[gen].ctls[MODE].value = 1;
    modnet_make_link(0, gen, net);
    net->event = {};
    net->event.pitch = kPitch60;
    net->event.velocity = 256;
    generator_handler(net->modules[gen].data, gen, nullptr, nullptr, 0, MODNET_CMD_NOTE_ON, net);
    modnet_render_begin(8, net);
    modnet_render_module(0, 8, net);
    EXPECT_FLOAT_EQ(net->modules[0].in[0][7], sample(32767, kG));  // D = 18
    EXPECT_FLOAT_EQ(net->modules[0].in[1][7], sample(32767, kG));  // the mono channel feeds both
    modnet_close(net);
}

}  // namespace
