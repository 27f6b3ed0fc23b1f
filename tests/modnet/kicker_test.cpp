// SPDX-License-Identifier: MIT
// Kicker: type facts, the first frames of a note, the envelope path with
// "Env. Accel." and "Vol. Add", anticlick, release 0, voice commands, and
// safety with values no controller range allows.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "modnet/kicker_data.h"
#include "modnet/module_helper.h"
#include "modnet/tables.h"
#include "modnet/types.h"

namespace {

// The module's private data.
using voice_layout = kicker::kicker_voice;
using kicker_layout = kicker::kicker_data;

enum { VOLUME, TYPE, PANNING, ATTACK, RELEASE, VOL_ADD, ENV_ACCEL, POLYPHONY, ANTICLICK };

struct kicker_fixture : module_bench {
    explicit kicker_fixture(int rate = 44100) : module_bench(kicker_handler, rate) {}
    kicker_layout* d() const { return data<kicker_layout>(); }
    voice_layout& voice(int v) const { return d()->voices[v]; }
    intptr_t cmd(int command, int frames = 0) { return module_bench::command(command, frames); }
    int note_on(int note, int id = 7, int32_t pitch = INT32_MIN, int velocity = 256) {
        return module_bench::note_on(note, pitch == INT32_MIN ? (120 - note) * 256 : pitch, velocity, id);
    }
    intptr_t voice_cmd(int command, int voice, int id = 7) { return voice_command(command, voice, id); }
    intptr_t render(int frames) { return cmd(MODNET_CMD_RENDER_REPLACE, frames); }
};

TEST(Kicker, TypeFactsAndControllers) {
    auto h = [](int command) { return kicker_handler(nullptr, 0, nullptr, nullptr, 0, command, nullptr); };
    expect_type_answers(kicker_handler, "Kicker", "Kicker.\n\nAvailable local controllers:\n * Type", 8, 0, 2);
    EXPECT_EQ(h(MODNET_CMD_GET_DATA_SIZE), static_cast<intptr_t>(sizeof(kicker_layout)));
    if (sizeof(void*) == 4) {
        EXPECT_EQ(h(MODNET_CMD_GET_DATA_SIZE), 188);
    }
    EXPECT_EQ(h(MODNET_CMD_SET_GLOBAL_CONTROLLER), 0);

    const std::vector<modnet_ctl_desc> rows = {
        {"Volume", "", 0, 256, 256, 0},       {"Type", "tri/rect", 0, 1, 0, 1},
        {"Panning", "", 0, 256, 128, 0},      {"Attack", "", 0, 512, 0, 0},
        {"Release", "", 0, 512, 32, 0},       {"Vol. Add", "", 0, 1024, 0, 0},
        {"Env. Accel.", "", 0, 1024, 256, 0}, {"Polyphony", "ch.", 1, 4, 1, 1},
        {"Anticlick", "off/on", 0, 1, 0, 1},
    };
    kicker_fixture f;
    EXPECT_EQ(f.mod().outputs_num, 2);
    EXPECT_EQ(f.mod().inputs_num, 0);
    expect_ctl_table(f, rows, f.d()->ctl.raw);
    EXPECT_EQ(f.d()->freq, freq_table);
    EXPECT_EQ(f.d()->next_voice, 0);
    EXPECT_EQ(f.render(64), 0);
}

TEST(Kicker, FirstFramesOfANote) {
    // Note 60: f = 16726; inc = (16726 / 44100) << 16 | ((16726 * 16384 / 44100) << 2)
    // = 6214 << 2 = 24856. Release 32: r = 44100 * 32 / 262144 = 5,
    // Fr = 1048576 / 5 = 209715; Env. Accel. 256: Sa = 768.
    kicker_fixture f;
    int v = f.note_on(60);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(f.voice(v).inc, 24856u);
    EXPECT_EQ(f.voice(v).phase, 0u);
    EXPECT_EQ(f.voice(v).env, 0);
    EXPECT_EQ(f.voice(v).attack, 1);
    EXPECT_EQ(f.voice(v).key, 1);
    ASSERT_EQ(f.render(4), 1);
    // Frame 0: level 0, no phase advance; the attack (step 2^30) fills the
    // envelope. Frame 1: full level at phase 0: -32767/32768; the fall starts
    // at double speed: env = 2^30 - 2 * 209715 = 1073322394, level 1023.
    // Frame 2: phase 24856 (D 0, C 24856): (24856 >> 3) - 32767 = -29660.
    // Frame 3: phase += (24856 * 1023) >> 10 = 24831 -> 49687: 6210 - 32767 = -26557;
    // env 1073322394 - 419430 = 1072902964, still level 1023.
    const float expected[4] = {0.0f, -32767 / 32768.0f, -29660 / 32768.0f * 1023 / 1024.0f,
                               -26557 / 32768.0f * 1023 / 1024.0f};
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(f.out(0)[i], expected[i]) << i;
        EXPECT_FLOAT_EQ(f.out(1)[i], expected[i]) << i;
    }
    EXPECT_EQ(f.voice(v).phase, 49687u + ((24856u * 1023) >> 10));
    EXPECT_EQ(f.voice(v).env, 1072902964 - 419430);
}

// A rectangle kick at note 0 (f = 535232 >> 10 = 522, inc = (522 * 16384 /
// 44100 = 193) << 2 = 772) stays below bit 20 of the phase for the frames
// looked at, so every output is -32767/32768 times the level a / 1024.
int level_at(const kicker_fixture& f, int i) {
    return static_cast<int>(std::lround(-f.out(0)[i] * 32768.0 / 32767.0 * 1024.0));
}

TEST(Kicker, EnvelopePath) {
    // Release 32: Fr = 209715. Fast fall: env(k) = 2^30 - 2 (k - 1) Fr.
    //  Env. Accel. 256 (Sa 768): frame 638: 806564914 >> 20 = 769; its step
    //  gives t1 >> 20 = 806355199 >> 20 = 769 > 768: one more fast step to
    //  806145484 (768.8); then t1 = 805935769 (768) snaps to 768 << 20 at
    //  frame 640; normal speed after: frame 700 = (805306368 - 60 Fr) >> 20 = 756.
    //  Env. Accel. 0 (Sa 1024): frame 1 snaps back to 2^30, then
    //  env(k) = 2^30 - (k - 2) Fr: frame 700 = 927360754 >> 20 = 884.
    //  Env. Accel. 1024 (Sa 0): double speed all the way: frame 700 =
    //  (2^30 - 1398 Fr) >> 20 = 780560254 >> 20 = 744.
    // Vol. Add adds to the level, at most 1024.
    struct path_case {
        int accel, vol_add, frame, level;
    };
    const path_case cases[] = {
        {256, 0, 0, 0},     {256, 0, 1, 1024},  {256, 0, 2, 1023},  {256, 0, 638, 769},
        {256, 0, 639, 768}, {256, 0, 640, 768}, {256, 0, 641, 767}, {256, 0, 700, 756},
        {0, 0, 1, 1024},    {0, 0, 2, 1024},    {0, 0, 3, 1023},    {0, 0, 700, 884},
        {1024, 0, 2, 1023}, {1024, 0, 700, 744},
        {256, 300, 0, 300}, {256, 300, 1, 1024}, {256, 300, 700, 1024}, {256, 200, 700, 956},
    };
    for (const path_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "accel " << c.accel << " add " << c.vol_add << " frame " << c.frame);
        kicker_fixture f;
        f.set(TYPE, 1);
        f.set(ENV_ACCEL, c.accel);
        f.set(VOL_ADD, c.vol_add);
        f.note_on(0);
        ASSERT_EQ(f.voice(0).inc, 772u);
        ASSERT_EQ(f.render(1024), 1);
        EXPECT_EQ(level_at(f, c.frame), c.level);
    }

    // Env. Accel. 1024: env(2558) = 1259314, its t1 = 1049599 (level 1) is
    // still fast: frame 2559 = 839884, t1 = 630169 (level 0) snaps to 0; at
    // frame 2560 t1 is negative and the voice ends.
    kicker_fixture f;
    f.set(TYPE, 1);
    f.set(ENV_ACCEL, 1024);
    f.note_on(0);
    ASSERT_EQ(f.render(2560), 1);
    EXPECT_EQ(f.voice(0).playing, 1);
    EXPECT_EQ(f.voice(0).env, 0);
    EXPECT_EQ(f.voice(0).key, 0);
    ASSERT_EQ(f.render(4), 1);
    EXPECT_EQ(f.voice(0).playing, 0);
    EXPECT_EQ(f.render(4), 0);

    // Attack 256: a = 44100 * 256 / 262144 = 43, Ea = 1048576 / 43 = 24385;
    // frame 1000 plays level (1000 * 24385) >> 20 = 23.
    kicker_fixture g;
    g.set(TYPE, 1);
    g.set(ATTACK, 256);
    g.note_on(0);
    ASSERT_EQ(g.render(1024), 1);
    EXPECT_EQ(level_at(g, 1000), 23);
    EXPECT_EQ(g.voice(0).attack, 1);
}

TEST(Kicker, AnticlickStart) {
    // Vol. Add 1024 makes frame 0 audible. Anticlick: phase 2^18 (D 4, C 0):
    // 0 + 4 * 8192 - 32767 = 1. Off: phase 0 gives -32767.
    for (int anticlick : {0, 1}) {
        kicker_fixture f;
        f.set(VOL_ADD, 1024);
        f.set(ANTICLICK, anticlick);
        f.note_on(60);
        EXPECT_EQ(f.voice(0).phase, anticlick ? 1u << 18 : 0u);
        ASSERT_EQ(f.render(2), 1);
        EXPECT_EQ(f.out(0)[0], anticlick ? 1 / 32768.0f : -32767 / 32768.0f);
        EXPECT_EQ(f.out(0)[1], f.out(0)[0]);  // level 0 on frame 0: no phase advance
    }
}

TEST(Kicker, ReleaseZeroEndsWithinTwoFrames) {
    // Release 0: Fr = 2^30. Frame 0 attacks to full, frame 1 plays 1024 and
    // its t1 = 0 snaps to Sa = 768; frame 2 would play 768 (phase 24856,
    // wave -29660), but its envelope step, 768 << 20 - 2^30 < 0, ends the
    // voice, and the channel is zeroed from that frame on.
    kicker_fixture f;
    f.set(RELEASE, 0);
    f.note_on(60);
    ASSERT_EQ(f.render(64), 1);
    EXPECT_EQ(f.out(0)[0], 0.0f);
    EXPECT_EQ(f.out(0)[1], -32767 / 32768.0f);
    for (int i = 2; i < 64; i++) {
        ASSERT_EQ(f.out(0)[i], 0.0f) << i;
        ASSERT_EQ(f.out(1)[i], 0.0f) << i;
    }
    EXPECT_EQ(f.voice(0).playing, 0);
    EXPECT_EQ(f.render(64), 0);

    // A later voice has already added its ending frame's sample and zeroes
    // nothing. Two such notes with Vol. Add 1024 (level 768 + 1024, capped at
    // 1024): voice 0 stores -32767 at frame 1, voice 1 adds the same; at
    // frame 2 voice 0 ends and zeroes frames 2.., voice 1 then adds its
    // -29660 at full level and ends.
    kicker_fixture g;
    g.set(RELEASE, 0);
    g.set(POLYPHONY, 2);
    g.set(VOL_ADD, 1024);
    g.note_on(60, 1);
    g.note_on(60, 2);
    ASSERT_EQ(g.render(4), 1);
    EXPECT_FLOAT_EQ(g.out(0)[1], 2 * -32767 / 32768.0f);
    EXPECT_FLOAT_EQ(g.out(0)[2], -29660 / 32768.0f);
    EXPECT_EQ(g.out(0)[3], 0.0f);
}

TEST(Kicker, GainAndPanning) {
    // G = velocity * Volume >> 8. Panning above 127 lowers channel 0 by
    // (256 - P) / 128, at or below 127 channel 1 by P / 128.
    struct gain_case {
        int volume, velocity, panning;
        float ch0, ch1;  // times -32767/32768 at full level
    };
    const gain_case cases[] = {
        {256, 256, 128, 1.0f, 1.0f},
        {256, 256, 0, 1.0f, 0.0f},
        {256, 256, 256, 0.0f, 1.0f},
        {256, 256, 192, 0.5f, 1.0f},     // 256 * 64 >> 7 = 128
        {128, 256, 64, 0.5f, 0.25f},     // G 128; 128 * 64 >> 7 = 64
        {256, 64, 127, 0.25f, 63 / 256.0f},  // G 64; 64 * 127 >> 7 = 63
    };
    for (const gain_case& c : cases) {
        kicker_fixture f;
        f.set(VOL_ADD, 1024);
        f.set(VOLUME, c.volume);
        f.set(PANNING, c.panning);
        f.note_on(60, 7, INT32_MIN, c.velocity);
        ASSERT_EQ(f.render(1), 1);
        EXPECT_FLOAT_EQ(f.out(0)[0], -32767 / 32768.0f * c.ch0) << c.panning;
        EXPECT_FLOAT_EQ(f.out(1)[0], -32767 / 32768.0f * c.ch1) << c.panning;
    }
}

TEST(Kicker, VoiceCommands) {
    // Polyphony 1: a new note takes over the only voice and restarts at 0.
    kicker_fixture f;
    EXPECT_EQ(f.note_on(60, 1), 0);
    f.render(100);
    EXPECT_EQ(f.note_on(48, 2), 0);
    EXPECT_EQ(f.voice(0).env, 0);
    EXPECT_EQ(f.voice(0).id, 2);
    f.render(2);
    EXPECT_EQ(f.out(0)[0], 0.0f);

    // A local Type for voice 0 switches only that voice: with anticlick the
    // triangle starts at +1, the rectangle (bit 20 clear) at -32767.
    kicker_fixture g;
    g.set(POLYPHONY, 2);
    g.set(ANTICLICK, 1);
    g.set(VOL_ADD, 1024);
    EXPECT_EQ(g.note_on(60, 1), 0);
    EXPECT_EQ(g.note_on(60, 2), 1);
    g.net->event.ctl_num = 1;
    g.net->event.ctl_val = 1;
    EXPECT_EQ(g.voice_cmd(MODNET_CMD_SET_LOCAL_CONTROLLER, 0, 1), 1);
    EXPECT_EQ(g.voice_cmd(MODNET_CMD_SET_LOCAL_CONTROLLER, 1, 99), 1);  // stale id: ignored
    EXPECT_EQ(g.voice_cmd(MODNET_CMD_SET_LOCAL_CONTROLLER, 4, 1), 1);   // no such voice
    g.net->event.ctl_num = 0;
    EXPECT_EQ(g.voice_cmd(MODNET_CMD_SET_LOCAL_CONTROLLER, 0, 1), 0);
    EXPECT_EQ(g.voice(0).wave, 1);
    EXPECT_EQ(g.voice(1).wave, 0);
    ASSERT_EQ(g.render(1), 1);
    EXPECT_EQ(g.out(0)[0], (-32767 + 1) / 32768.0f);

    // Set pitch and velocity reach the addressed voice only.
    g.net->event.pitch = 30720;
    g.voice_cmd(MODNET_CMD_SET_PITCH, 1, 2);
    EXPECT_EQ(g.voice(1).inc, 772u);
    g.net->event.velocity = 100;
    g.voice_cmd(MODNET_CMD_SET_VELOCITY, 1, 1);
    EXPECT_EQ(g.voice(1).velocity, 256);
    g.voice_cmd(MODNET_CMD_SET_VELOCITY, 1, 2);
    EXPECT_EQ(g.voice(1).velocity, 100);
    // Note-off only ends the attack; CLEAN leaves voices running;
    // ALL_NOTES_OFF stops them at once.
    g.voice_cmd(MODNET_CMD_NOTE_OFF, 0, 1);
    EXPECT_EQ(g.voice(0).attack, 0);
    EXPECT_EQ(g.voice(0).playing, 1);
    EXPECT_EQ(g.cmd(MODNET_CMD_CLEAN), 1);
    EXPECT_EQ(g.voice(1).playing, 1);
    EXPECT_EQ(g.cmd(MODNET_CMD_ALL_NOTES_OFF), 1);
    EXPECT_EQ(g.voice(0).playing + g.voice(1).playing, 0);
    EXPECT_EQ(g.render(16), 0);
}

TEST(Kicker, OutOfRangeValuesRenderSafely) {
    struct bad_case {
        int32_t wave, pitch, rate, ctl_value;
    };
    const bad_case cases[] = {
        {-5, 0, 44100, -1000},           {1000, INT32_MIN, 44100, 100000},
        {INT32_MIN, INT32_MAX, 1, 0},    {2, -30720 * 8, 0, INT32_MAX},
        {1, -30720 * 8, 2000000000, 7},  {INT32_MAX, 30720 * 4, 44100, INT32_MIN},
    };
    for (const bad_case& c : cases) {
        kicker_fixture f(c.rate);
        for (int ctl = 0; ctl < 9; ctl++) f.set(ctl, c.ctl_value);
        for (int n = 0; n < 5; n++) {
            int v = f.note_on(60, n, c.pitch, n * 1000);
            f.net->event.ctl_num = 1;
            f.net->event.ctl_val = c.wave;
            f.voice_cmd(MODNET_CMD_SET_LOCAL_CONTROLLER, v, n);
            for (int frames : {4096, 1, 0, -3, 9999}) {
                if (!f.render(frames)) continue;
                int written = frames > 4096 ? 4096 : frames;
                for (int i = 0; i < written; i++) {
                    ASSERT_TRUE(std::isfinite(f.out(0)[i]) && std::isfinite(f.out(1)[i]));
                    ASSERT_LE(std::fabs(f.out(0)[i]), 4.0f);
                    ASSERT_LE(std::fabs(f.out(1)[i]), 4.0f);
                }
            }
        }
    }
}

TEST(Kicker, SaveAndReloadKeepControllers) {
    reload_bench r("kicker_reload.zarnow");
    int m = modnet_add_synth(kicker_handler, "Kick", 0, 300, 400, 0, r.a->net);
    modnet_make_link(0, m, r.a->net);
    const int32_t values[9] = {200, 1, 40, 7, 300, 512, 1000, 3, 1};
    for (int c = 0; c < 9; c++) *r.a->net->modules[m].ctls[c].value = values[c];
    int n = r.reload("Kick");
    ASSERT_GT(n, 0);
    EXPECT_EQ(r.b->net->modules[n].handler, &kicker_handler);
    for (int c = 0; c < 9; c++) EXPECT_EQ(*r.b->net->modules[n].ctls[c].value, values[c]) << c;
}

}  // namespace
