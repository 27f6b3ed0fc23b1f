// SPDX-License-Identifier: MIT
// Sampler: type facts, the new instrument and its envelope tables, pitch,
// loops, interpolation, levels, envelopes and ramps, vibrato, sample offset,
// the render lock, and a table of malformed chunks that must render safely.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "modnet/dsp.h"
#include "modnet/module_helper.h"
#include "modnet/sampler.h"
#include "modnet/sampler_data.h"
#include "modnet/tables.h"
#include "modnet/types.h"

namespace {

// The module's private data, as the type lays it out.
using voice_layout = sampler::sampler_voice;
using sampler_layout = sampler::sampler_data;

enum { VOLUME, PANNING, SAMPLE_INTERP, VOLUME_INTERP, POLYPHONY };

struct sampler_fixture : module_bench {
    // T frames per tick.
    explicit sampler_fixture(int rate = 44100, int T = 64) : module_bench(sampler_handler, rate) {
        net->tick_size = T * 256;
    }
    sampler_layout* d() const { return data<sampler_layout>(); }
    voice_layout& voice(int v) const { return d()->voices[v]; }
    intptr_t cmd(int command, int frames = 0) { return module_bench::command(command, frames); }
    uint8_t* instrument() const { return static_cast<uint8_t*>(modnet_get_chunk(module, 0, net)); }
    void ins_put(int32_t offset, int bytes, uint32_t v) {
        sampler_chunk_put(instrument(), SAMPLER_INSTRUMENT_SIZE, offset, bytes, v);
    }
    int32_t ins_table(int32_t table, int x) const {
        return static_cast<int16_t>(sampler_chunk_get(instrument(), SAMPLER_INSTRUMENT_SIZE, table + 2 * x, 2));
    }
    // Installs sample s: a 44-byte header and the given data bytes, and makes
    // it the instrument's only sample (all notes map to it) unless told not to.
    void add_sample(int s, uint8_t type, const std::vector<uint8_t>& data, int32_t length, int32_t loop_start = 0,
                    int32_t loop_length = 0, bool map_all = true) {
        modnet_new_chunk(module, 2 * s + 1, SAMPLER_HEADER_SIZE, 0, net);
        void* h = modnet_get_chunk(module, 2 * s + 1, net);
        sampler_chunk_put(h, SAMPLER_HEADER_SIZE, SAMPLER_SMP(length), 4, static_cast<uint32_t>(length));
        sampler_chunk_put(h, SAMPLER_HEADER_SIZE, SAMPLER_SMP(loop_start), 4, static_cast<uint32_t>(loop_start));
        sampler_chunk_put(h, SAMPLER_HEADER_SIZE, SAMPLER_SMP(loop_length), 4, static_cast<uint32_t>(loop_length));
        sampler_chunk_put(h, SAMPLER_HEADER_SIZE, SAMPLER_SMP(volume), 1, 64);
        sampler_chunk_put(h, SAMPLER_HEADER_SIZE, SAMPLER_SMP(type), 1, type);
        sampler_chunk_put(h, SAMPLER_HEADER_SIZE, SAMPLER_SMP(panning), 1, 128);
        modnet_new_chunk(module, 2 * s + 2, static_cast<int32_t>(data.size()), 0, net);
        if (!data.empty()) std::memcpy(modnet_get_chunk(module, 2 * s + 2, net), data.data(), data.size());
        uint32_t n = sampler_chunk_get(instrument(), SAMPLER_INSTRUMENT_SIZE, SAMPLER_INS(samples_num), 2);
        if (n < static_cast<uint32_t>(s + 1)) ins_put(SAMPLER_INS(samples_num), 2, s + 1);
        if (map_all)
            for (int k = 0; k < 96; k++) ins_put(SAMPLER_INS(sample_map) + k, 1, s);
    }
    int note_on(int note, int32_t pitch, int velocity = 256, int id = 7) {
        return module_bench::note_on(note, pitch, velocity, id);
    }
    int note_on(int note) { return note_on(note, (120 - note) * 256); }
    intptr_t voice_cmd(int command, int voice, int id = 7) { return voice_command(command, voice, id); }
    intptr_t render(int frames) { return cmd(MODNET_CMD_RENDER_REPLACE, frames); }
};

std::vector<uint8_t> pcm16(const std::vector<int>& values) {
    std::vector<uint8_t> b;
    for (int v : values) {
        b.push_back(static_cast<uint8_t>(v & 255));
        b.push_back(static_cast<uint8_t>((v >> 8) & 255));
    }
    return b;
}

std::vector<uint8_t> pcm_float(const std::vector<float>& values) {
    std::vector<uint8_t> b(values.size() * 4);
    std::memcpy(b.data(), values.data(), b.size());
    return b;
}

// A 16-bit ramp: frame i holds 100 * i, so the frame a voice reads is
// visible in its output.
std::vector<uint8_t> ramp16(int frames) {
    std::vector<int> v(frames);
    for (int i = 0; i < frames; i++) v[i] = 100 * i;
    return pcm16(v);
}

// At full level (velocity 256, Volume 512, sample and instrument volume 64,
// centre) a 16-bit value v reaches the output as v / 32768 exactly:
// level 1024, vol = 1024 << 12, (v * (vol >> 7)) >> 15 = v.
constexpr float kFull = 1.0f / 32768.0f;

TEST(Sampler, TypeFactsAndControllers) {
    auto h = [](int command) { return sampler_handler(nullptr, 0, nullptr, nullptr, 0, command, nullptr); };
    expect_type_answers(sampler_handler, "Sampler",
                        "Sampler.\nSupported file formats: WAV, XI\n\nAvailable local controllers:\n * Pan", 8, 0, 2);
    EXPECT_EQ(h(MODNET_CMD_GET_DATA_SIZE), static_cast<intptr_t>(sizeof(sampler_layout)));
    if (sizeof(void*) == 4) {
        EXPECT_EQ(h(MODNET_CMD_GET_DATA_SIZE), 1856);
    }

    const std::vector<modnet_ctl_desc> rows = {
        {"Volume", "", 0, 512, 256, 0},
        {"Panning", "", 0, 256, 128, 0},
        {"Sample interpolation", "off/linear", 0, 1, 1, 1},
        {"Volume interpolation", "off/linear", 0, 1, 1, 1},
        {"Polyphony", "ch.", 1, 16, 8, 1},
    };
    sampler_fixture f;
    const modnet_module& mod = f.mod();
    EXPECT_EQ(mod.outputs_num, 2);
    EXPECT_EQ(mod.inputs_num, 0);
    expect_ctl_table(f, rows);
    EXPECT_EQ(mod.ctls[0].value, &f.d()->ctl.raw[sampler::CTL_VOLUME]);
    EXPECT_EQ(mod.ctls[4].value, &f.d()->ctl.raw[sampler::CTL_POLYPHONY]);
    EXPECT_EQ(f.d()->freq, freq_table);
    EXPECT_EQ(f.d()->half_sine, half_sine_table);
    EXPECT_EQ(f.d()->tick_counter, 0);
    for (int v = 0; v < 16; v++) EXPECT_EQ(f.voice(v).playing, 0);
    // Nothing plays: the render is silent.
    EXPECT_EQ(f.render(64), 0);
}

TEST(Sampler, NewInstrument) {
    sampler_fixture f;
    int32_t size = 0, flags = -1;
    ASSERT_EQ(modnet_get_chunk_info(f.module, 0, f.net, &size, &flags), 0);
    EXPECT_EQ(size, 2364);
    const uint8_t* ins = f.instrument();
    auto get = [&](int32_t off, int bytes) { return sampler_chunk_get(ins, size, off, bytes); };
    EXPECT_EQ(get(SAMPLER_INS(name), 1), 0u);
    EXPECT_EQ(get(SAMPLER_INS(samples_num), 2), 0u);
    EXPECT_EQ(get(SAMPLER_INS(volume), 1), 64u);
    EXPECT_EQ(get(SAMPLER_INS(panning), 1), 128u);
    EXPECT_EQ(get(SAMPLER_INS(vol_points_num), 1), 4u);
    EXPECT_EQ(get(SAMPLER_INS(pan_points_num), 1), 4u);
    EXPECT_EQ(get(SAMPLER_INS(vol_sustain), 1), 1u);
    EXPECT_EQ(get(SAMPLER_INS(vol_type), 1), 0u);
    EXPECT_EQ(get(SAMPLER_INS(pan_type), 1), 0u);
    const uint32_t vol_points[8] = {0, 0, 32, 64, 128, 32, 256, 0};
    const uint32_t pan_points[8] = {0, 32, 64, 0, 128, 64, 180, 32};
    for (int k = 0; k < 8; k++) {
        EXPECT_EQ(get(SAMPLER_INS(vol_points) + 2 * k, 2), vol_points[k]) << k;
        EXPECT_EQ(get(SAMPLER_INS(pan_points) + 2 * k, 2), pan_points[k]) << k;
    }

    // Volume envelope (0,0) (32,64) (128,32) (256,0):
    //  0..32:   step (64 << 10) / 32 = 2048, entry x = (2048 x) >> 6 = 32 x;
    //  32..128: start 65536, step (-32 << 10) / 96 = -341;
    //  128..256: start 32768, step (-32 << 10) / 128 = -256, entry = 512 - 4 (x - 128).
    // Panning envelope (0,32) (64,0) (128,64) (180,32):
    //  0..64:   start 32768, step -512; 64..128: start 0, step 1024;
    //  128..180: start 65536, step (-32 << 10) / 52 = -630.
    struct entry {
        int x;
        int32_t vol, pan;
    };
    const entry entries[] = {
        {0, 0, 512},                   // pan: 32768 >> 6
        {16, 512, 384},                // 32768 >> 6; (32768 - 16 * 512) >> 6
        {32, 1024, 256},               // 64 << 4; (32768 - 32 * 512) >> 6
        {33, (65536 - 341) >> 6, 248}, // 1018; (32768 - 33 * 512) >> 6
        {64, (65536 - 32 * 341) >> 6, 0},        // 853; 0 << 4
        {80, (65536 - 48 * 341) >> 6, 256},      // 768; (16 * 1024) >> 6
        {96, (65536 - 64 * 341) >> 6, 512},      // 682
        {128, 512, 1024},              // 32 << 4; 64 << 4
        {154, 512 - 4 * 26, (65536 - 26 * 630) >> 6},  // 408; 768
        {180, 512 - 4 * 52, 512},      // 32 << 4
        {181, 512 - 4 * 53, 0},        // past the last panning point
        {192, 256, 0},
        {255, 4, 0},                   // (32768 - 127 * 256) >> 6
        {256, 0, 0},
        {300, 0, 0},
        {511, 0, 0},
    };
    for (const entry& e : entries) {
        EXPECT_EQ(f.ins_table(SAMPLER_INS(vol_table), e.x), e.vol) << "volume x " << e.x;
        EXPECT_EQ(f.ins_table(SAMPLER_INS(pan_table), e.x), e.pan) << "panning x " << e.x;
    }
}

TEST(Sampler, EnvelopeTableBuildLimits) {
    sampler_fixture f;
    // Points past the table, a backwards point, levels above 64.
    const int32_t p = SAMPLER_INS(vol_points);
    const uint32_t pts[10] = {500, 0, 520, 64, 600, 100, 10, 64, 20, 64};
    for (int k = 0; k < 10; k++) f.ins_put(p + 2 * k, 2, pts[k]);
    f.ins_put(SAMPLER_INS(vol_points_num), 1, 200);
    sampler_build_envelope_tables(f.instrument(), SAMPLER_INSTRUMENT_SIZE);
    // 500..520: step (64 << 10) / 20 = 3276; entry 500 + j = (3276 j) >> 6.
    EXPECT_EQ(f.ins_table(SAMPLER_INS(vol_table), 499), 0);
    EXPECT_EQ(f.ins_table(SAMPLER_INS(vol_table), 500), 0);
    EXPECT_EQ(f.ins_table(SAMPLER_INS(vol_table), 510), (3276 * 10) >> 6);
    EXPECT_EQ(f.ins_table(SAMPLER_INS(vol_table), 511), (3276 * 11) >> 6);
    // The third point's level 100 counts as 64, and the backwards fourth
    // point ends the build: entries 10..20 stay 0.
    EXPECT_EQ(f.ins_table(SAMPLER_INS(vol_table), 15), 0);
    // The table never spills into the panning table that follows it.
    EXPECT_EQ(f.ins_table(SAMPLER_INS(pan_table), 0), 512);

    // A chunk shorter than the tables: only the bytes present are written.
    std::vector<uint8_t> small(300, 0xAB);
    small[SAMPLER_INS(vol_points_num)] = 2;
    sampler_build_envelope_tables(small.data(), 300);
    EXPECT_EQ(small[299], 0);  // inside the volume table: cleared
    EXPECT_EQ(small[SAMPLER_INS(vol_points_num)], 2);
}

TEST(Sampler, NotePitchAndDelta) {
    struct pitch_case {
        int rate, note;
        int32_t pitch;
        int32_t delta, delta_frac;
    };
    const pitch_case cases[] = {
        // Note 48: b = 72 * 64 = 4608 = 6 octaves, f = 535232 >> 6 = 8363;
        // 8363 * 16384 / 44100 = 3107 (3106.99..), delta_frac = 3107 * 4.
        {44100, 48, (120 - 48) * 256, 0, 12428},
        // At 8363 frames per second the sample plays at its own rate.
        {8363, 48, (120 - 48) * 256, 1, 0},
        // At 16726: half a frame per frame, 8192 * 4.
        {16726, 48, (120 - 48) * 256, 0, 32768},
        // An event pitch one octave (3072) below the bare note: b = 4608 + 768,
        // f = 535232 >> 7 = 4181, 4181 * 16384 / 8363 = 8191 (8191.04), * 4.
        {8363, 48, (120 - 48) * 256 + 3072, 0, 32764},
        // Note 60, one octave up: f = 535232 >> 5 = 16726 = 2 x 8363.
        {8363, 60, (120 - 60) * 256, 2, 0},
    };
    for (const pitch_case& c : cases) {
        SCOPED_TRACE(c.rate);
        sampler_fixture f(c.rate);
        f.add_sample(0, SAMPLER_FORMAT_16BIT, ramp16(10), 10);
        int v = f.note_on(c.note, c.pitch);
        EXPECT_EQ(f.voice(v).playing, 1);
        EXPECT_EQ(f.voice(v).delta, c.delta);
        EXPECT_EQ(f.voice(v).delta_frac, c.delta_frac);
        EXPECT_EQ(f.voice(v).pitch_offset, c.pitch - f.voice(v).pitch);
        EXPECT_EQ(f.d()->tick_counter, (1 << 28) - 1);
    }

    // Relative notes and finetunes: instrument +12, sample -24, sample
    // finetune -64 (>> 1 = -32), instrument finetune 20 (>> 1 = 10):
    // g' = 48 + 12 - 24 = 36, b = 84 * 64 + 32 - 10 = 5398.
    sampler_fixture f;
    f.add_sample(0, SAMPLER_FORMAT_16BIT, ramp16(10), 10);
    f.ins_put(SAMPLER_INS(relative_note), 1, 12);
    f.ins_put(SAMPLER_INS(finetune), 1, 20);
    void* h = modnet_get_chunk(f.module, 1, f.net);
    sampler_chunk_put(h, 44, SAMPLER_SMP(relative_note), 1, static_cast<uint8_t>(-24));
    sampler_chunk_put(h, 44, SAMPLER_SMP(finetune), 1, static_cast<uint8_t>(-64));
    int v = f.note_on(48);
    EXPECT_EQ(f.voice(v).pitch, 5398 * 4);
    int32_t dl, df;
    phase_increment(freq_table[5398 % 768] >> (5398 / 768), 44100, &dl, &df);
    EXPECT_EQ(f.voice(v).delta, dl);
    EXPECT_EQ(f.voice(v).delta_frac, df);

    // A slide keeps the offset: an event pitch 256 higher moves the voice
    // pitch by 256.
    f.net->event.pitch = (120 - 48) * 256 + 256;
    f.voice_cmd(MODNET_CMD_SET_PITCH, v);
    EXPECT_EQ(f.voice(v).pitch, 5398 * 4 + 256);
}

// Reads the frame index a voice is on from the output of a ramp16 sample.
int frame_read(const sampler_fixture& f, int i) { return static_cast<int>(std::lround(f.out(0)[i] * 32768.0f)) / 100; }

TEST(Sampler, PlaysAtTheNotesRateAndEnds) {
    // Note 48 at 44100: frame k reads sample frame (k * 12428) >> 16.
    sampler_fixture f;
    f.set(VOLUME, 512);
    f.set(SAMPLE_INTERP, 0);
    f.add_sample(0, SAMPLER_FORMAT_16BIT, ramp16(300), 300);
    f.note_on(48);
    ASSERT_EQ(f.render(1024), 1);
    for (int k = 0; k < 1024; k++) ASSERT_EQ(frame_read(f, k), (k * 12428) >> 16) << k;
    // 300 frames last until output frame 1582 (1581 * 12428 >> 16 = 299.8).
    ASSERT_EQ(f.render(1024), 1);
    EXPECT_EQ(frame_read(f, 1581 - 1024), 299);
    EXPECT_EQ(f.out(0)[1582 - 1024], 0.0f);
    EXPECT_EQ(f.voice(0).playing, 0);
    EXPECT_EQ(f.render(1024), 0);
}

TEST(Sampler, ForwardLoop) {
    // 8363 Hz: one frame per frame. Start 100, length 50: frames 0..149,
    // then 100..149 over and over.
    sampler_fixture f(8363);
    f.set(VOLUME, 512);
    f.set(SAMPLE_INTERP, 0);
    f.add_sample(0, SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_FORWARD, ramp16(200), 200, 100, 50);
    f.note_on(48);
    ASSERT_EQ(f.render(1000), 1);
    for (int k = 0; k < 1000; k++) ASSERT_EQ(frame_read(f, k), k < 150 ? k : 100 + (k - 100) % 50) << k;
    EXPECT_EQ(f.voice(0).playing, 1);
}

TEST(Sampler, PingPongLoop) {
    // freq_table[64] = 505191 = 3 x 168397; at 673588 = 505191 x 4 / 3 frames
    // per second the voice moves 0.75 frame per frame (delta_frac 12288 * 4).
    // Note 48 with event pitch 256 gives b = 4608 - (18176 >> 2) = 64.
    sampler_fixture f(673588);
    f.set(VOLUME, 512);
    f.set(SAMPLE_INTERP, 0);
    f.add_sample(0, SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_PINGPONG, ramp16(200), 200, 100, 50);
    int v = f.note_on(48, 256);
    ASSERT_EQ(f.voice(v).delta, 0);
    ASSERT_EQ(f.voice(v).delta_frac, 49152);
    f.net->event.sample_offset = 148;
    ASSERT_EQ(f.voice_cmd(MODNET_CMD_SET_SAMPLE_OFFSET, v), 1);

    // Frames 0..3 sit at 148, 148.75, 149.5 and 150.25; 150.25 is past the
    // loop end and continues backwards from 149.75.
    ASSERT_EQ(f.render(3), 1);
    EXPECT_EQ(f.voice(v).pos, 150);
    EXPECT_EQ(f.voice(v).pos_frac, 16384);
    ASSERT_EQ(f.render(1), 1);
    EXPECT_EQ(frame_read(f, 0), 149);  // read at 149.75
    EXPECT_EQ(f.voice(v).backwards, 1);
    EXPECT_EQ(f.voice(v).pos, 149);  // 149.75 - 0.75
    EXPECT_EQ(f.voice(v).pos_frac, 0);

    // Backwards from 149.0: after 66 more frames the voice is at
    // 149.0 - 66 * 0.75 = 99.5, below the loop start; it goes on forward
    // from 100.5 (read there), then 101.25, 102.0.
    ASSERT_EQ(f.render(66), 1);
    EXPECT_EQ(f.voice(v).pos, 99);
    EXPECT_EQ(f.voice(v).pos_frac, 32768);
    ASSERT_EQ(f.render(3), 1);
    EXPECT_EQ(frame_read(f, 0), 100);
    EXPECT_EQ(frame_read(f, 1), 101);
    EXPECT_EQ(frame_read(f, 2), 102);
    EXPECT_EQ(f.voice(v).backwards, 0);
    EXPECT_EQ(f.voice(v).pos, 102);  // 100.5 + 3 * 0.75 = 102.75
    EXPECT_EQ(f.voice(v).pos_frac, 49152);
}

TEST(Sampler, PingPongMirrorsFarPastTheEnd) {
    // One frame per frame from an offset of 260: k = (260 - 100) / 50 = 3 is
    // odd, so 260 mirrors to 2 * 100 + 50 * 4 - 260 = 140, going backwards;
    // from 330, k = 4 is even: 330 - 200 = 130 going forward.
    for (int offset : {260, 330}) {
        sampler_fixture f(8363);
        f.set(VOLUME, 512);
        f.set(SAMPLE_INTERP, 0);
        f.add_sample(0, SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_PINGPONG, ramp16(400), 400, 100, 50);
        int v = f.note_on(48);
        f.net->event.sample_offset = offset;
        f.voice_cmd(MODNET_CMD_SET_SAMPLE_OFFSET, v);
        ASSERT_EQ(f.render(2), 1);
        if (offset == 260) {
            EXPECT_EQ(frame_read(f, 0), 140);
            EXPECT_EQ(frame_read(f, 1), 139);
        } else {
            EXPECT_EQ(frame_read(f, 0), 130);
            EXPECT_EQ(frame_read(f, 1), 131);
        }
    }
}

// The frame read at exact position x (1/65536 frames from frame 0, moving
// forward) of a ping-pong loop of P frames from S: below the loop's end
// the position itself; past it the position mirrored back and forth, with
// period 2P from S (x' = 2S + P(k + 1) - x where (x - S) / P is odd).
int64_t ping_pong_frame(int64_t x, int64_t S, int64_t P) {
    const int64_t s = S << 16, p = P << 16;
    if (x < s + p) return x >> 16;
    const int64_t y = (x - s) % (2 * p);
    return (y < p ? s + y : s + 2 * p - y) >> 16;
}

TEST(Sampler, PingPongFollowsTheExactPositionInAnyBlocks) {
    // Loops at frame 0 and loops starting fewer frames in than one step: a
    // voice turning at the loop start goes below it within a segment, and
    // the position it keeps there must carry into the next segment (tick or
    // block), so that every block partition reads the frames of the exact
    // position t x step.
    struct loop_case {
        int32_t start, length, note;
    } loops[] = {{0, 16, 97}, {0, 3, 90}, {2, 40, 106}, {5, 9, 119}};
    const std::vector<int> partitions[] = {{4096}, {1000}, {7}, {1, 63, 64, 65, 333}};
    for (int rate : {22050, 44100, 96000})
        for (const loop_case& c : loops)
            for (const std::vector<int>& blocks : partitions) {
                SCOPED_TRACE(testing::Message() << "rate " << rate << " loop " << c.start << "+" << c.length << " note "
                                                << c.note << " first block " << blocks[0]);
                sampler_fixture f(rate);
                f.set(VOLUME, 512);
                f.set(SAMPLE_INTERP, 0);
                f.add_sample(0, SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_PINGPONG, ramp16(64), 64, c.start, c.length);
                const int v = f.note_on(c.note);
                const int64_t step = int64_t{f.voice(v).delta} * 65536 + f.voice(v).delta_frac;
                ASSERT_GT(step, int64_t{c.start} << 16);  // one step passes the loop start
                int64_t t = 0;
                for (size_t k = 0; t < 6000; k++) {
                    const int n = blocks[k % blocks.size()];
                    ASSERT_EQ(f.render(n), 1);
                    for (int i = 0; i < n; i++, t++)
                        ASSERT_EQ(frame_read(f, i), ping_pong_frame(t * step, c.start, c.length)) << "frame " << t;
                }
            }
}

TEST(Sampler, Interpolation) {
    // Half a frame per frame (16726 Hz): frame 1 sits at 0.5, I = 16384,
    // J = 32767 - 16384 = 16383.
    struct interp_case {
        const char* what;
        uint8_t type;
        std::vector<uint8_t> data;
        int interpolate;
        float frame0, frame1;
    };
    const interp_case cases[] = {
        // (32767 * 1000) >> 15 = 999; (16383 * 1000 + 16384 * 2000) >> 15 = 1499.
        {"16-bit", SAMPLER_FORMAT_16BIT, pcm16({1000, 2000, 0}), 1, 999 * kFull, 1499 * kFull},
        {"16-bit off", SAMPLER_FORMAT_16BIT, pcm16({1000, 2000, 0}), 0, 1000 * kFull, 1000 * kFull},
        // Bytes times 256: (16383 * 2560 + 16384 * 5120) >> 15 = 3839.
        {"8-bit", SAMPLER_FORMAT_8BIT, {10, 20, 0}, 1, ((32767 * 2560) >> 15) * kFull, 3839 * kFull},
        {"8-bit off", SAMPLER_FORMAT_8BIT, {10, 20, 0}, 0, 2560 * kFull, 2560 * kFull},
        // 16383/32768 * 0.25 + 16384/32768 * 0.5.
        {"float", SAMPLER_FORMAT_FLOAT, pcm_float({0.25f, 0.5f, 0}), 1, 32767 / 32768.0f * 0.25f,
         16383 / 32768.0f * 0.25f + 16384 / 32768.0f * 0.5f},
    };
    for (const interp_case& c : cases) {
        SCOPED_TRACE(c.what);
        sampler_fixture f(16726);
        f.set(VOLUME, 512);
        f.set(SAMPLE_INTERP, c.interpolate);
        f.add_sample(0, c.type, c.data, 3);
        f.note_on(48);
        ASSERT_EQ(f.render(2), 1);
        EXPECT_FLOAT_EQ(f.out(0)[0], c.frame0);
        EXPECT_FLOAT_EQ(f.out(0)[1], c.frame1);
        EXPECT_FLOAT_EQ(f.out(1)[1], c.frame1);
    }

    // At the last frame the next value is the frame itself; at a forward
    // loop's end it is the loop start.
    sampler_fixture f(16726);
    f.set(VOLUME, 512);
    f.add_sample(0, SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_FORWARD, pcm16({4000, 8000, 0, 1000}), 4, 1, 2);
    f.note_on(48);
    ASSERT_EQ(f.render(7), 1);
    // Positions 0, 0.5, 1, 1.5, 2, 2.5, then 3 wraps to 1 (3 >= 1 + 2).
    // At 1.5 (pos 1 below S + P - 1 = 2) the next frame is 2 (value 0):
    // (16383 * 8000) >> 15 = 3999.
    EXPECT_FLOAT_EQ(f.out(0)[3], ((16383 * 8000) >> 15) * kFull);
    // At 2.0 and 2.5 (pos 2, the loop's last frame) the next frame is the
    // loop start: (32767 * 0) >> 15 = 0 and (16383 * 0 + 16384 * 8000) >> 15 = 4000.
    EXPECT_FLOAT_EQ(f.out(0)[4], 0.0f);
    EXPECT_FLOAT_EQ(f.out(0)[5], 4000 * kFull);
    EXPECT_FLOAT_EQ(f.out(0)[6], ((32767 * 8000) >> 15) * kFull);
}

TEST(Sampler, FullScaleLevels) {
    // Volume 256, velocity 256, sample and instrument volume 64, envelope off,
    // centre: level = 256 * (256 * ((64 * ((512 * 1024) >> 10)) / 64) / 256) / 256
    // = 512, vol = 512 << 12, vol >> 7 = 16384.
    struct level_case {
        int value, interpolate;
        float expected;
    };
    const level_case cases[] = {
        {-32768, 0, -0.5f},            // (-32768 * 16384) >> 15 = -16384
        {32767, 0, 16383 / 32768.0f},  // (32767 * 16384) >> 15 = 16383
        {1000, 0, 500 / 32768.0f},
        // Interpolated at fraction 0: (32767 * -32768) >> 15 = -32767, then
        // (-32767 * 16384) >> 15 = -16384 (rounded down): still -0.5.
        {-32768, 1, -0.5f},
        // (32767 * 1000) >> 15 = 999, (999 * 16384) >> 15 = 499.
        {1000, 1, 499 / 32768.0f},
    };
    for (const level_case& c : cases) {
        sampler_fixture f;
        f.set(SAMPLE_INTERP, c.interpolate);
        f.add_sample(0, SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_FORWARD, pcm16({c.value, c.value}), 2, 0, 2);
        f.note_on(48);
        ASSERT_EQ(f.render(256), 1);
        for (int i = 0; i < 256; i += 51) {
            EXPECT_EQ(f.out(0)[i], c.expected) << c.value;
            EXPECT_EQ(f.out(1)[i], c.expected) << c.value;
        }
    }
}

TEST(Sampler, PanningAndVelocity) {
    sampler_fixture f;
    f.set(SAMPLE_INTERP, 0);
    f.set(VOLUME_INTERP, 0);
    f.add_sample(0, SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_FORWARD, pcm16({-32768, -32768}), 2, 0, 2);
    int v = f.note_on(48, (120 - 48) * 256, 128);
    ASSERT_EQ(f.render(64), 1);
    // Velocity 128 halves level 512: 128 * 512 / 256 = 256, vol >> 7 = 8192, -0.25.
    EXPECT_EQ(f.out(0)[10], -0.25f);
    EXPECT_EQ(f.out(1)[10], -0.25f);
    // Panning 0: D = 0 + 128 + 128 + 128 - 384 = 0, right gain 0, left
    // min(4 * 256, 512) = 512: the right channel is silent from the next
    // tick (the one due at the end of the coming block).
    f.set(PANNING, 0);
    ASSERT_EQ(f.render(64), 1);
    EXPECT_EQ(f.out(1)[10], -0.25f);
    ASSERT_EQ(f.render(64), 1);
    EXPECT_EQ(f.out(0)[10], -0.25f);
    EXPECT_EQ(f.out(1)[10], 0.0f);
    // A local Pan of 32768 puts the voice pan at 256: D = 0 + 256 + 256 - 384 = 128.
    f.net->event.ctl_num = 1;
    f.net->event.ctl_val = 32768;
    EXPECT_EQ(f.voice_cmd(MODNET_CMD_SET_LOCAL_CONTROLLER, v), 1);
    EXPECT_EQ(f.voice(v).pan, 256);
    f.net->event.ctl_num = 0;
    EXPECT_EQ(f.voice_cmd(MODNET_CMD_SET_LOCAL_CONTROLLER, v), 0);
    f.render(64);
    ASSERT_EQ(f.render(64), 1);
    EXPECT_EQ(f.out(1)[10], -0.25f);
    // A stale id changes nothing.
    f.net->event.velocity = 256;
    f.voice_cmd(MODNET_CMD_SET_VELOCITY, v, 99);
    EXPECT_EQ(f.voice(v).velocity, 128);
    f.voice_cmd(MODNET_CMD_SET_VELOCITY, v);
    EXPECT_EQ(f.voice(v).velocity, 256);
}

TEST(Sampler, NoteOffWithoutEnvelopeCutsAtTheNextTick) {
    sampler_fixture f;
    f.add_sample(0, SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_FORWARD, pcm16({-32768, -32768}), 2, 0, 2);
    int v = f.note_on(48);
    ASSERT_EQ(f.render(64), 1);  // one tick of 64 frames, the next tick is due at its end
    f.voice_cmd(MODNET_CMD_NOTE_OFF, v);
    ASSERT_EQ(f.render(64), 1);
    EXPECT_EQ(f.out(0)[63], -0.5f);  // the tick already computed still plays
    EXPECT_EQ(f.voice(v).playing, 0);
    EXPECT_EQ(f.render(64), 0);
}

TEST(Sampler, VolumeEnvelopeSustainAndRelease) {
    // Default envelope with sustain on point 1 (x 32). A 16-bit 8192 at
    // Volume 512 gives level L as (8192 * (L << 5)) >> 15 = 8 L, out L / 4096,
    // with L = 256 * (512 * ((64 * ((512 * B) >> 10)) / 64) / 256) / 256 = 2 (B >> 1).
    sampler_fixture f;
    f.set(VOLUME, 512);
    f.set(SAMPLE_INTERP, 0);
    f.set(VOLUME_INTERP, 0);
    f.add_sample(0, SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_FORWARD, pcm16({8192, 8192}), 2, 0, 2);
    f.ins_put(SAMPLER_INS(vol_type), 1, 3);
    int v = f.note_on(48);
    auto level = [&](int B) { return 2 * (B >> 1) / 4096.0f; };
    // Block j plays envelope tick j: B = 32 j up to the sustain point.
    std::vector<float> seen;
    for (int j = 0; j < 40; j++) {
        ASSERT_EQ(f.render(64), 1);
        seen.push_back(f.out(0)[0]);
    }
    EXPECT_EQ(seen[0], 0.0f);
    EXPECT_EQ(seen[1], level(32));
    EXPECT_EQ(seen[16], level(512));
    EXPECT_EQ(seen[32], level(1024));
    EXPECT_EQ(seen[39], level(1024));  // held on the sustain point
    f.voice_cmd(MODNET_CMD_NOTE_OFF, v);
    // Fade-out 0: the envelope runs on. The tick for block 40 was computed
    // while held; block 41 plays entry 32 once more and block n entry n - 9.
    seen.clear();
    for (int j = 40; j < 265; j++) {
        ASSERT_EQ(f.render(64), 1) << j;
        seen.push_back(f.out(0)[0]);
    }
    EXPECT_EQ(seen[40 - 40], level(1024));
    EXPECT_EQ(seen[41 - 40], level(1024));
    EXPECT_EQ(seen[42 - 40], level((65536 - 341) >> 6));  // entry 33: 1018
    EXPECT_EQ(seen[137 - 40], level(512));                // entry 128
    EXPECT_EQ(seen[264 - 40], level(4));                  // entry 255
    // Entry 256 is the last point at level 0: the voice ends.
    EXPECT_EQ(f.voice(v).playing, 0);
    EXPECT_EQ(f.render(64), 0);
}

TEST(Sampler, FadeOutAndEnvelopeLoop) {
    sampler_fixture f;
    f.set(VOLUME, 512);
    f.set(SAMPLE_INTERP, 0);
    f.set(VOLUME_INTERP, 0);
    f.add_sample(0, SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_FORWARD, pcm16({8192, 8192}), 2, 0, 2);
    // Loop between points 1 and 2 (x 32 .. 128), fade-out 8192 per release
    // tick (twice 4096): 65536 / 8192 = 8 ticks after release.
    f.ins_put(SAMPLER_INS(vol_type), 1, 5);
    f.ins_put(SAMPLER_INS(vol_loop_start), 1, 1);
    f.ins_put(SAMPLER_INS(vol_loop_end), 1, 2);
    f.ins_put(SAMPLER_INS(fadeout), 2, 4096);
    int v = f.note_on(48);
    for (int j = 0; j < 300; j++) ASSERT_EQ(f.render(64), 1);
    // Still playing long after the envelope's last point: it loops.
    EXPECT_EQ(f.voice(v).playing, 1);
    EXPECT_GE(f.voice(v).vol_env_pos, 32);
    EXPECT_LE(f.voice(v).vol_env_pos, 129);
    f.voice_cmd(MODNET_CMD_NOTE_OFF, v);
    int blocks = 0;
    while (f.render(64) && blocks < 100) blocks++;
    // The block after the release plays the tick computed while held; the
    // fade ticks then give 65536 - 8192 k: 0 at k = 8 still plays (silent),
    // k = 9 goes below 0 and ends the voice: 9 blocks answer 1.
    EXPECT_EQ(blocks, 9);
    EXPECT_EQ(f.voice(v).fadeout, 0);
}

TEST(Sampler, PanningEnvelope) {
    // Default panning points (0,32) (64,0) (128,64) (180,32). With Panning,
    // voice and sample pan at the centre, D = c = panning table[d] >> 2;
    // R = min(4 D, 512), L = min(4 (256 - D), 512); at Volume 256 a gain of
    // 512 gives -0.5 for a -32768 sample and 256 gives -0.25.
    sampler_fixture f;
    f.set(SAMPLE_INTERP, 0);
    f.set(VOLUME_INTERP, 0);
    f.add_sample(0, SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_FORWARD, pcm16({-32768, -32768}), 2, 0, 2);
    f.ins_put(SAMPLER_INS(pan_type), 1, 1);
    f.note_on(48);
    struct pan_row {
        int block;
        float left, right;
    };
    const pan_row rows[] = {
        {0, -0.5f, -0.5f},    // table[0] = 512: c = 128
        {32, -0.5f, -0.25f},  // table[32] = 256: D = 64, R = 256
        {64, -0.5f, 0.0f},    // table[64] = 0
        {128, 0.0f, -0.5f},   // table[128] = 1024: D = 256, L = 0
        // Past the last point d stays one before it: table[179] =
        // (65536 - 51 * 630) >> 6 = 521, D = 130, L = 504: level 504,
        // (-32768 * (504 << 5)) >> 15 = -16128.
        {200, -16128 / 32768.0f, -0.5f},
    };
    int block = 0;
    for (const pan_row& r : rows) {
        for (; block <= r.block; block++) ASSERT_EQ(f.render(64), 1);
        EXPECT_EQ(f.out(0)[0], r.left) << r.block;
        EXPECT_EQ(f.out(1)[0], r.right) << r.block;
    }
}

TEST(Sampler, VolumeRamp) {
    // With "Volume interpolation" on, block 1 ramps from level 0 to 32 over the
    // tick of 64 frames: step (32 << 12) / 64 = 2048 added before each mix,
    // frame i at vol 2048 (i + 1): (8192 * (vol >> 7)) >> 15 = 4 (i + 1).
    sampler_fixture f;
    f.set(VOLUME, 512);
    f.set(SAMPLE_INTERP, 0);
    f.add_sample(0, SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_FORWARD, pcm16({8192, 8192}), 2, 0, 2);
    f.ins_put(SAMPLER_INS(vol_type), 1, 3);
    f.note_on(48);
    ASSERT_EQ(f.render(64), 1);
    for (int i = 0; i < 64; i++) ASSERT_EQ(f.out(0)[i], 0.0f);  // first tick: no ramp, level 0
    ASSERT_EQ(f.render(64), 1);
    for (int i = 0; i < 64; i++) ASSERT_EQ(f.out(0)[i], 4 * (i + 1) / 32768.0f) << i;
}

TEST(Sampler, Vibrato) {
    // Square vibrato, depth 16, rate 64: C = (16 * 127) >> 4 = 127, the pitch
    // rises by 4 * 127 on ticks with vib_pos >= 0 (0, 128) and falls on
    // ticks with vib_pos < 0 (-256, -128), vib_pos stepping by 128.
    sampler_fixture f(8363);
    f.add_sample(0, SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_FORWARD, ramp16(100), 100, 0, 100);
    f.ins_put(SAMPLER_INS(vibrato_type), 1, 2);
    f.ins_put(SAMPLER_INS(vibrato_depth), 1, 16);
    f.ins_put(SAMPLER_INS(vibrato_rate), 1, 64);
    int v = f.note_on(48);
    const int32_t base = 4608 * 4;
    const int32_t expected_pitch[5] = {base + 508, base + 508, base - 508, base - 508, base + 508};
    for (int t = 0; t < 5; t++) {
        f.render(64);
        int32_t dl, df;
        // The tick at the end of block t prepares block t + 1.
        phase_increment(pitch_to_freq(expected_pitch[(t + 1) % 4]), 8363, &dl, &df);
        EXPECT_EQ(f.voice(v).delta, dl) << t;
        EXPECT_EQ(f.voice(v).delta_frac, df) << t;
    }
    // A sweep of 8: C scaled by vib_sweep / 8 with vib_sweep 0, 2, 4 ...
    sampler_fixture g(8363);
    g.add_sample(0, SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_FORWARD, ramp16(100), 100, 0, 100);
    g.ins_put(SAMPLER_INS(vibrato_type), 1, 2);
    g.ins_put(SAMPLER_INS(vibrato_depth), 1, 16);
    g.ins_put(SAMPLER_INS(vibrato_sweep), 1, 8);
    v = g.note_on(48);
    g.render(64);  // tick 0: C = 127 * 0 / 8 = 0; tick 1: 127 * 2 / 8 = 31
    int32_t dl, df;
    phase_increment(pitch_to_freq(base + 4 * 31), 8363, &dl, &df);
    EXPECT_EQ(g.voice(v).delta_frac, df);
    EXPECT_EQ(g.voice(v).vib_sweep, 4);
}

TEST(Sampler, SampleOffsetAndStereo) {
    // An offset beyond the sample puts the voice on its last frame.
    sampler_fixture f(8363);
    f.set(VOLUME, 512);
    f.set(SAMPLE_INTERP, 0);
    f.add_sample(0, SAMPLER_FORMAT_16BIT, ramp16(200), 200);
    int v = f.note_on(48);
    f.net->event.sample_offset = 10000;
    EXPECT_EQ(f.voice_cmd(MODNET_CMD_SET_SAMPLE_OFFSET, v), 1);
    EXPECT_EQ(f.voice(v).pos, 199);
    f.net->event.sample_offset = -7;
    f.voice_cmd(MODNET_CMD_SET_SAMPLE_OFFSET, v);
    EXPECT_EQ(f.voice(v).pos, 0);
    f.net->event.sample_offset = 199;
    f.voice_cmd(MODNET_CMD_SET_SAMPLE_OFFSET, v);
    ASSERT_EQ(f.render(4), 1);
    EXPECT_EQ(frame_read(f, 0), 199);
    EXPECT_EQ(f.out(0)[1], 0.0f);
    EXPECT_EQ(f.voice(v).playing, 0);
    // Not addressed: 1 and nothing changes; no instrument: 0.
    EXPECT_EQ(f.voice_cmd(MODNET_CMD_SET_SAMPLE_OFFSET, 20), 1);
    modnet_clear_chunk(f.module, 0, f.net);
    EXPECT_EQ(f.voice_cmd(MODNET_CMD_SET_SAMPLE_OFFSET, v), 0);

    // A stereo 8-bit sample of 1000 bytes holds 500 frames, whatever the
    // header's length says; left +64, right -64 (times 256: +-16384).
    sampler_fixture s(8363);
    s.set(VOLUME, 512);
    s.set(SAMPLE_INTERP, 0);
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 500; i++) {
        bytes.push_back(64);
        bytes.push_back(static_cast<uint8_t>(-64));
    }
    s.add_sample(0, SAMPLER_FORMAT_8BIT | SAMPLER_STEREO, bytes, 1000);
    s.note_on(48);
    ASSERT_EQ(s.render(600), 1);
    EXPECT_EQ(s.out(0)[0], 0.5f);
    EXPECT_EQ(s.out(1)[0], -0.5f);
    EXPECT_EQ(s.out(0)[498], 0.5f);  // 498: next frame is 499 (same value)
    EXPECT_EQ(s.out(0)[499], 0.5f);
    EXPECT_EQ(s.out(0)[500], 0.0f);
    EXPECT_EQ(s.out(1)[500], 0.0f);
}

TEST(Sampler, NoteMapAndMissingChunks) {
    // Note 108 is above 95: it plays the map entry of note 95 (sample 1) at its
    // own pitch: b = 12 * 64 = 768, f = 535232 >> 1 = 267616, one frame per
    // frame at 267616 Hz.
    sampler_fixture f(267616);
    f.set(VOLUME, 512);
    f.set(SAMPLE_INTERP, 0);
    f.add_sample(0, SAMPLER_FORMAT_16BIT, pcm16({100, 100, 100, 100}), 4);
    f.add_sample(1, SAMPLER_FORMAT_16BIT, ramp16(10), 10, 0, 0, false);
    f.ins_put(SAMPLER_INS(sample_map) + 95, 1, 1);
    int v = f.note_on(108);
    EXPECT_EQ(f.voice(v).sample_num, 1);
    EXPECT_EQ(f.voice(v).delta, 1);
    EXPECT_EQ(f.voice(v).delta_frac, 0);
    ASSERT_EQ(f.render(3), 1);
    EXPECT_EQ(frame_read(f, 2), 2);

    // A map entry not below the number of samples, or a missing header,
    // starts nothing and answers 0.
    f.cmd(MODNET_CMD_CLEAN);
    f.ins_put(SAMPLER_INS(sample_map) + 10, 1, 2);
    EXPECT_EQ(f.note_on(10), 0);
    EXPECT_EQ(f.voice(0).playing + f.voice(1).playing, 0);
    modnet_clear_chunk(f.module, 2 * 1 + 1, f.net);
    EXPECT_EQ(f.note_on(95), 0);
    // A header without data: the voice exists but is silent.
    modnet_clear_chunk(f.module, 2, f.net);
    f.ins_put(SAMPLER_INS(sample_map) + 20, 1, 0);
    f.note_on(20);
    EXPECT_EQ(f.render(64), 0);
}

TEST(Sampler, VoiceChoiceAndPolyphony) {
    sampler_fixture f;
    f.set(POLYPHONY, 2);
    f.add_sample(0, SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_FORWARD, pcm16({1, 1}), 2, 0, 2);
    EXPECT_EQ(f.note_on(48, 18432, 256, 1), 0);
    EXPECT_EQ(f.note_on(48, 18432, 256, 2), 1);
    // Both play: the voice after the search start (voice 1) is taken over.
    EXPECT_EQ(f.note_on(48, 18432, 256, 3), 0);
    EXPECT_EQ(f.voice(0).id, 3);
    f.cmd(MODNET_CMD_ALL_NOTES_OFF);
    EXPECT_EQ(f.voice(0).key, 0);
    EXPECT_EQ(f.voice(1).key, 0);
    EXPECT_EQ(f.cmd(MODNET_CMD_CLEAN), 1);
    EXPECT_EQ(f.voice(0).playing, 0);
}

TEST(Sampler, RenderThatCannotLockIsSilent) {
    sampler_fixture f;
    f.add_sample(0, SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_FORWARD, pcm16({-32768, -32768}), 2, 0, 2);
    f.note_on(48);
    ASSERT_EQ(pthread_mutex_lock(&f.d()->mutex), 0);
    EXPECT_EQ(f.render(64), 0);
    EXPECT_EQ(f.d()->tick_counter, (1 << 28) - 1);  // nothing advanced
    pthread_mutex_unlock(&f.d()->mutex);
    EXPECT_EQ(f.render(64), 1);
    EXPECT_EQ(f.out(0)[0], -0.5f);
}

// Malformed chunks and values as a song file may hold them. Each case sets
// up a sampler, plays notes and renders several blocks; the outputs must stay
// finite and bounded (and the sanitizer builds must stay quiet).
TEST(Sampler, MalformedChunksRenderSafely) {
    auto resize = [](sampler_fixture& f, int chunk, int32_t size) {
        ASSERT_NE(modnet_resize_chunk(f.module, chunk, size, f.net), nullptr);
    };
    auto header = [](sampler_fixture& f, int s, int32_t off, int bytes, uint32_t v) {
        sampler_chunk_put(modnet_get_chunk(f.module, 2 * s + 1, f.net), SAMPLER_HEADER_SIZE, off, bytes, v);
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct bad_case {
        const char* what;
        std::function<void(sampler_fixture&)> setup;
    };
    const bad_case cases[] = {
        {"no instrument", [](sampler_fixture& f) { modnet_clear_chunk(f.module, 0, f.net); }},
        {"instrument of 30 bytes",
         [&](sampler_fixture& f) {
             f.add_sample(0, SAMPLER_FORMAT_16BIT, ramp16(100), 100);
             resize(f, 0, 30);
         }},
        {"instrument cut inside the tables, envelopes on",
         [&](sampler_fixture& f) {
             f.add_sample(0, SAMPLER_FORMAT_16BIT, ramp16(100), 100);
             f.ins_put(SAMPLER_INS(vol_type), 1, 7);
             f.ins_put(SAMPLER_INS(pan_type), 1, 7);
             resize(f, 0, 1000);
         }},
        {"header of 6 bytes",
         [&](sampler_fixture& f) {
             f.add_sample(0, SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_FORWARD, ramp16(100), 100, 10, 50);
             resize(f, 1, 6);
         }},
        {"header of 0 bytes",
         [&](sampler_fixture& f) {
             f.add_sample(0, SAMPLER_FORMAT_16BIT, ramp16(100), 100);
             modnet_new_chunk(f.module, 1, 0, 0, f.net);
         }},
        {"data shorter than the length (odd bytes of 16-bit stereo)",
         [&](sampler_fixture& f) {
             f.add_sample(0, SAMPLER_FORMAT_16BIT | SAMPLER_STEREO | SAMPLER_LOOP_PINGPONG, {1, 2, 3, 4, 5, 6, 7},
                          1000000, 0, 1000000);
         }},
        {"empty data chunk", [&](sampler_fixture& f) { f.add_sample(0, SAMPLER_FORMAT_FLOAT, {}, 50, 0, 50); }},
        {"loop start past the data",
         [&](sampler_fixture& f) {
             f.add_sample(0, SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_FORWARD, ramp16(100), 100, 5000, 20);
         }},
        {"loop longer than the sample",
         [&](sampler_fixture& f) {
             f.add_sample(0, SAMPLER_FORMAT_8BIT | SAMPLER_LOOP_PINGPONG, std::vector<uint8_t>(64, 100), 64, 60,
                          0x7FFFFFFF);
         }},
        {"negative length and loop",
         [&](sampler_fixture& f) {
             f.add_sample(0, SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_FORWARD, ramp16(100), -1, -50, -3);
         }},
        {"negative loop start, huge loop, interpolation at the end",
         [&](sampler_fixture& f) {
             f.add_sample(0, SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_FORWARD, ramp16(3), 3, -2, 0x40000000);
         }},
        {"one-frame ping-pong loop at a high pitch",
         [&](sampler_fixture& f) {
             f.add_sample(0, SAMPLER_FORMAT_FLOAT | SAMPLER_STEREO | SAMPLER_LOOP_PINGPONG,
                          pcm_float({0.1f, -0.1f, 0.2f, -0.2f}), 2, 1, 1);
             f.ins_put(SAMPLER_INS(relative_note), 1, 127);
         }},
        {"loop type 3 and format 3",
         [&](sampler_fixture& f) { f.add_sample(0, 0x33, ramp16(100), 100, 10, 10); }},
        {"float NaN, infinities and huge values",
         [&](sampler_fixture& f) {
             f.add_sample(0, SAMPLER_FORMAT_FLOAT | SAMPLER_LOOP_FORWARD,
                          pcm_float({nan, inf, -inf, 3e38f, -3e38f, 1e-42f, 0.5f, nan}), 8, 0, 8);
         }},
        {"envelope points past 512, counts above 12, wild points",
         [&](sampler_fixture& f) {
             f.add_sample(0, SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_FORWARD, ramp16(100), 100, 0, 100);
             for (int k = 0; k < 48; k += 2) {
                 f.ins_put(SAMPLER_INS(vol_points) + k, 2, 0xFFFF - 100 * k);
                 f.ins_put(SAMPLER_INS(pan_points) + k, 2, 600 + 100 * k);
             }
             f.ins_put(SAMPLER_INS(vol_points_num), 1, 255);
             f.ins_put(SAMPLER_INS(pan_points_num), 1, 13);
             for (int k = SAMPLER_INS(vol_sustain); k <= SAMPLER_INS(pan_loop_end); k++) f.ins_put(k, 1, 200);
             f.ins_put(SAMPLER_INS(vol_type), 1, 7);
             f.ins_put(SAMPLER_INS(pan_type), 1, 7);
             f.ins_put(SAMPLER_INS(fadeout), 2, 0xFFFF);
             for (int x = 0; x < 1024; x++) f.ins_put(SAMPLER_INS(vol_table) + 2 * x, 2, x * 977);
         }},
        {"envelope with no points",
         [&](sampler_fixture& f) {
             f.add_sample(0, SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_FORWARD, ramp16(100), 100, 0, 100);
             f.ins_put(SAMPLER_INS(vol_points_num), 1, 0);
             f.ins_put(SAMPLER_INS(pan_points_num), 1, 0);
             f.ins_put(SAMPLER_INS(vol_type), 1, 7);
             f.ins_put(SAMPLER_INS(pan_type), 1, 3);
         }},
        {"sample map entries and sample count beyond 16",
         [&](sampler_fixture& f) {
             f.add_sample(15, SAMPLER_FORMAT_16BIT, ramp16(100), 100);
             f.ins_put(SAMPLER_INS(samples_num), 2, 300);
             for (int k = 0; k < 96; k++) f.ins_put(SAMPLER_INS(sample_map) + k, 1, 16 + k);
             f.ins_put(SAMPLER_INS(sample_map) + 48, 1, 15);
         }},
        {"wild header bytes and vibrato",
         [&](sampler_fixture& f) {
             f.add_sample(0, SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_FORWARD, ramp16(100), 100, 0, 100);
             header(f, 0, SAMPLER_SMP(volume), 1, 255);
             header(f, 0, SAMPLER_SMP(panning), 1, 255);
             header(f, 0, SAMPLER_SMP(relative_note), 1, 0x80);
             header(f, 0, SAMPLER_SMP(finetune), 1, 0x80);
             f.ins_put(SAMPLER_INS(vibrato_depth), 1, 255);
             f.ins_put(SAMPLER_INS(vibrato_rate), 1, 255);
             f.ins_put(SAMPLER_INS(vibrato_sweep), 1, 255);
             f.ins_put(SAMPLER_INS(volume), 1, 255);
         }},
        {"tick_size 0",
         [&](sampler_fixture& f) {
             f.add_sample(0, SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_FORWARD, ramp16(100), 100, 0, 100);
             f.net->tick_size = 0;
         }},
        {"negative tick_size",
         [&](sampler_fixture& f) {
             f.add_sample(0, SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_FORWARD, ramp16(100), 100, 0, 100);
             f.net->tick_size = -100000;
         }},
        {"sampling rate 1",
         [&](sampler_fixture& f) {
             f.add_sample(0, SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_PINGPONG, ramp16(100), 100, 3, 90);
             f.net->sampling_freq = 1;
         }},
        {"sampling rate 0",
         [&](sampler_fixture& f) {
             f.add_sample(0, SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_FORWARD, ramp16(100), 100, 3, 90);
             f.net->sampling_freq = 0;
         }},
        {"controllers outside their ranges",
         [&](sampler_fixture& f) {
             f.add_sample(0, SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_FORWARD, ramp16(100), 100, 0, 100);
             f.set(VOLUME, 0x7FFFFFFF);
             f.set(PANNING, -0x7FFFFFFF);
             f.set(POLYPHONY, 1000);
             f.set(SAMPLE_INTERP, -3);
         }},
        {"polyphony 0 and negative",
         [&](sampler_fixture& f) {
             f.add_sample(0, SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_FORWARD, ramp16(100), 100, 0, 100);
             f.set(POLYPHONY, -5);
         }},
    };
    const int32_t pitches[] = {18432, INT32_MIN, INT32_MAX, -30720 * 4, 0};
    const int notes[] = {48, -1000000, 1000000, 95, 0};
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.what);
        sampler_fixture f;
        c.setup(f);
        for (int n = 0; n < 5; n++) {
            int v = f.note_on(notes[n], pitches[n], n == 2 ? 100000 : 256, n);
            f.net->event.sample_offset = n == 1 ? INT32_MIN : INT32_MAX;
            f.voice_cmd(MODNET_CMD_SET_SAMPLE_OFFSET, v, n);
            f.net->event.ctl_num = 1;
            f.net->event.ctl_val = n == 3 ? INT32_MIN : INT32_MAX;
            f.voice_cmd(MODNET_CMD_SET_LOCAL_CONTROLLER, v, n);
            f.net->event.pitch = pitches[(n + 1) % 5];
            f.voice_cmd(MODNET_CMD_SET_PITCH, v, n);
            for (int b = 0; b < 3; b++) {
                if (!f.render(4096)) continue;
                for (int i = 0; i < 4096; i++) {
                    ASSERT_TRUE(std::isfinite(f.out(0)[i]) && std::isfinite(f.out(1)[i])) << i;
                    ASSERT_LE(std::fabs(f.out(0)[i]), 16.0f * 16 * 2);
                    ASSERT_LE(std::fabs(f.out(1)[i]), 16.0f * 16 * 2);
                }
            }
            if (n == 3) f.voice_cmd(MODNET_CMD_NOTE_OFF, v, n);
        }
    }
}

// A song saved and loaded again gives the Sampler the same controller
// values and the same chunks, byte for byte, with their flags.
TEST(Sampler, SaveAndReloadKeepControllersAndChunks) {
    reload_bench r("sampler_reload.zarnow");
    modnet_net* net = r.a->net;
    int m = modnet_add_synth(sampler_handler, "Loops", 0, 300, 400, 0, net);
    modnet_make_link(0, m, net);
    const int32_t values[5] = {300, 17, 0, 0, 12};
    for (int c = 0; c < 5; c++) *net->modules[m].ctls[c].value = values[c];
    const int32_t sizes[5] = {44, 301, 44, 0, 44};  // chunks 1..5: header, odd data, header, empty, header only
    for (int c = 0; c < 5; c++) {
        modnet_new_chunk(m, c + 1, sizes[c], c + 1, net);
        uint8_t* p = static_cast<uint8_t*>(modnet_get_chunk(m, c + 1, net));
        for (int i = 0; i < sizes[c]; i++) p[i] = static_cast<uint8_t>(i * 7 + c);
    }
    uint8_t* ins = static_cast<uint8_t*>(modnet_get_chunk(m, 0, net));
    for (int i = 0; i < SAMPLER_INSTRUMENT_SIZE; i += 5) ins[i] = static_cast<uint8_t>(i);

    int n = r.reload("Loops");
    ASSERT_GT(n, 0);
    const modnet_module& mb = r.b->net->modules[n];
    EXPECT_EQ(mb.handler, &sampler_handler);
    for (int c = 0; c < 5; c++) EXPECT_EQ(*mb.ctls[c].value, values[c]) << c;
    for (int c = 0; c <= 5; c++) {
        SCOPED_TRACE(c);
        int32_t sa = -1, fa = -1, sb = -1, fb = -1;
        ASSERT_EQ(modnet_get_chunk_info(m, c, net, &sa, &fa), 0);
        ASSERT_EQ(modnet_get_chunk_info(n, c, r.b->net, &sb, &fb), 0);
        EXPECT_EQ(sa, sb);
        EXPECT_EQ(fa, fb);
        const void* pa = modnet_get_chunk(m, c, net);
        const void* pb = modnet_get_chunk(n, c, r.b->net);
        if (sa > 0) {
            ASSERT_NE(pb, nullptr);
            EXPECT_EQ(std::memcmp(pa, pb, sa), 0);
        }
    }
}

}  // namespace
