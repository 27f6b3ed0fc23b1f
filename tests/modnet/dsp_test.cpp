// SPDX-License-Identifier: MIT
// Shared module arithmetic: the frequency table, pitch to frequency value,
// phase increments, voice choice, pan gains and the denormal noise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "modnet/dsp.h"
#include "modnet/tables.h"

namespace {

TEST(FreqTable, RowsAndFormula) {
    struct { int index; uint32_t value; } rows[] = {
        {0, 535232}, {1, 534749}, {64, 505191}, {100, 489041}, {384, 378466}, {767, 267857},
    };
    for (auto r : rows) EXPECT_EQ(freq_table[r.index], r.value) << r.index;
    // Every entry is floor(535232 * 2^(-i / 768)).
    for (int i = 0; i < 768; i++)
        EXPECT_EQ(freq_table[i], static_cast<uint32_t>(std::floor(535232.0 * std::pow(2.0, -i / 768.0)))) << i;
}

TEST(Dsp, PitchToFrequencyValue) {
    struct { int32_t pitch; uint32_t value; } cases[] = {
        {15360, 16726},            // note 60: 535232 >> (15360 / 4 / 768 = 5)
        {0, 535232},
        {-1, 535232}, {-2, 535232}, {-3, 535232},  // pitch / 4 rounds toward zero to 0
        {-768, 636500},            // freq_table[576] << 1 = 318250 * 2
        {-3072, 1070464},          // 535232 << 1: one octave above pitch 0
        {3072, 267616},            // 535232 >> 1
        {4, 534749},               // freq_table[1]
        {400, 489041},             // freq_table[100]
        {3072 + 256, 252595},      // freq_table[64] >> 1 = 505191 >> 1
        {-4, 535714},              // q = -1, r = 30719: freq_table[767] << 1 = 267857 * 2
        {-6144, 2140928},          // 535232 << 2
    };
    for (auto c : cases) EXPECT_EQ(pitch_to_freq(c.pitch), c.value) << c.pitch;
    // Far beyond the table the value stays defined.
    EXPECT_EQ(pitch_to_freq(30720 * 4), 0u);
    EXPECT_EQ(pitch_to_freq(-200000), 0xFFFFFFFFu);
}

TEST(Dsp, PhaseIncrement) {
    struct { uint32_t f; int32_t s; int32_t delta, frac; } cases[] = {
        {16726, 44100, 0, 24856},                           // (16726 * 16384 / 44100 = 6214) * 4
        {16726, 8363, 2, 0},
        {16726, 33452, 0, 32768},                           // (16726 * 16384 / 33452) * 4 = 8192 * 4
        {535232, 44100, 12, ((6032 * 16384) / 44100) * 4},  // 535232 = 12 * 44100 + 6032
        {100, 0, 0, 0},
    };
    for (auto c : cases) {
        int32_t delta = -1, frac = -1;
        phase_increment(c.f, c.s, &delta, &frac);
        EXPECT_EQ(delta, c.delta) << c.f << "/" << c.s;
        EXPECT_EQ(frac, c.frac) << c.f << "/" << c.s;
        // The 16.16 form: the whole part in the high half.
        EXPECT_EQ(phase_increment_16_16(c.f, c.s), (uint32_t(c.delta) << 16) | uint32_t(c.frac)) << c.f << "/" << c.s;
    }
    // 16726 / 8363 = 2 units: 2 << 16.
    EXPECT_EQ(phase_increment_16_16(16726, 8363), 131072u);
    // 0xFFFFFFFF / 1000: whole part 4294967 = 0x418937, of which 0x8937 stays
    // in the high half; fraction (295 * 16384 / 1000 = 4833) * 4 = 19332 = 0x4B84.
    EXPECT_EQ(phase_increment_16_16(0xFFFFFFFFu, 1000), 0x89374B84u);
}

TEST(Dsp, EnvelopeStep) {
    struct { int32_t s, t, step; } cases[] = {
        {44100, 256, 24385},     // 44100 * 256 / 262144 = 43 frames; 1048576 / 43
        {44100, 32, 209715},     // 44100 * 32 / 262144 = 5; 1048576 / 5
        {8363, 32, 1048576},     // 8363 * 32 / 262144 = 1 frame
        {44100, 512, 12192},     // 44100 * 512 / 262144 = 86; 1048576 / 86
        {44100, 5, 1 << 30},     // 44100 * 5 / 262144 = 0 frames: the whole range at once
        {44100, 0, 1 << 30},
        {0, 256, 1 << 30},       // no rate
        {-44100, 256, 1 << 30},  // negative frame count
    };
    for (auto c : cases) EXPECT_EQ(envelope_step(c.s, c.t), c.step) << c.s << " " << c.t;
}

TEST(Dsp, AddressedVoice) {
    struct voice {
        int32_t playing, id;
    } voices[4] = {{1, 10}, {1, 11}, {0, 12}, {1, 13}};
    struct { int32_t channel, id; const voice* v; } cases[] = {
        {1, 11, &voices[1]},
        {2, 12, &voices[2]},  // found even when not playing: the caller decides
        {3, 13, &voices[3]},
        {1, 12, nullptr},  // the voice was taken over by another note
        {-1, 10, nullptr}, {4, 13, nullptr}, {1000, 0, nullptr},
    };
    for (auto c : cases) {
        modnet_event e = {};
        e.channel = c.channel;
        e.id = c.id;
        EXPECT_EQ(addressed_voice(voices, e), c.v) << c.channel << " " << c.id;
    }
}

TEST(Dsp, ChooseVoice) {
    int32_t playing[16] = {};
    int32_t next = 0;
    // Free voices are taken in turn; the index stays on the voice taken.
    for (int v = 0; v < 8; v++) {
        EXPECT_EQ(choose_voice(playing, 1, 8, &next), v);
        EXPECT_EQ(next, v);
        playing[v] = 1;
    }
    // All 8 play: the index moves one past the search start and takes over.
    EXPECT_EQ(choose_voice(playing, 1, 8, &next), 0);
    EXPECT_EQ(next, 0);
    EXPECT_EQ(choose_voice(playing, 1, 8, &next), 1);
    // A freed voice ahead of the index is found by the search.
    playing[5] = 0;
    EXPECT_EQ(choose_voice(playing, 1, 8, &next), 5);
    // Stride: voices of 3 int32 each; an index beyond the polyphony restarts at 0.
    int32_t wide[12] = {1, 9, 9, 0, 9, 9, 1, 9, 9, 1, 9, 9};
    next = 10;
    EXPECT_EQ(choose_voice(wide, 3, 4, &next), 1);
}

TEST(Dsp, PanGains) {
    struct { int32_t G, K, g0, g1; } cases[] = {
        {256, 128, 256, 256},  // centre
        {256, 0, 256, 0},      // 256 * 0 >> 7
        {256, 64, 256, 128},   // 256 * 64 >> 7
        {256, 127, 256, 254},  // 256 * 127 >> 7
        {256, 192, 128, 256},  // 256 * (256 - 192) >> 7
        {256, 256, 0, 256},
        {256, -1, 256, 0},
        {256, 300, 0, 256},
        {100, 200, 43, 100},   // 100 * (256 - 200) >> 7 = 5600 >> 7
    };
    for (auto c : cases) {
        int32_t g0 = -1, g1 = -1;
        pan_gains(c.G, c.K, &g0, &g1);
        EXPECT_EQ(g0, c.g0) << c.K;
        EXPECT_EQ(g1, c.g1) << c.K;
    }
}

TEST(Dsp, DenormalNoise) {
    denormal_noise_reset();
    uint32_t state = 1;
    for (int i = 0; i < 1000; i++) {
        state = state * 1234567u + 890123u;
        uint32_t expected = (state & 0x807F0000u) | 0x1E000000u;
        float f = denormal_noise();
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        ASSERT_EQ(bits, expected) << i;
        ASSERT_GE(std::fabs(f), std::ldexp(1.0f, -67));
        ASSERT_LT(std::fabs(f), std::ldexp(1.0f, -66));
    }
    denormal_noise_reset();
    float first = denormal_noise();
    uint32_t bits;
    std::memcpy(&bits, &first, sizeof bits);
    EXPECT_EQ(bits, ((1u * 1234567u + 890123u) & 0x807F0000u) | 0x1E000000u);
}

}  // namespace
