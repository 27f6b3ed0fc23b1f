// SPDX-License-Identifier: MIT
// ZuzevavIvuve: type facts, the chunks and the harmonic controllers, the
// wavetable built from the spectrum (bins, determinism, FFT against a direct
// transform), voices (start offsets, stereo offset, envelopes) and malformed
// chunk contents.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <vector>

#include "base/mem.h"
#include "base/random.h"
#include "modnet/module_helper.h"
#include "modnet/tables.h"
#include "modnet/types.h"
#include "modnet/zuzevav_data.h"
#include "sound/sound_stream.h"

namespace {

using zuzevav::zz_data;
using zuzevav::zz_voice;

enum { VOLUME, PANNING, ATTACK, RELEASE, POLYPHONY, MODE, SUSTAIN, SAMPLE_SIZE, HARMONIC, H_FREQ, H_VOLUME,
       H_BANDWIDTH, H_BANDTYPE };

struct zz_fixture : module_bench {
    explicit zz_fixture(int rate = 44100) : module_bench(zuzevav_handler, rate) {}
    zz_data* d() const { return data<zz_data>(); }
    intptr_t cmd(int command, int frames = 0) { return module_bench::command(command, frames); }
    uint8_t* chunk(int n) const { return static_cast<uint8_t*>(modnet_get_chunk(module, n, net)); }
    // Harmonic h straight into the chunks.
    void harmonic(int h, uint16_t freq, uint8_t volume, uint8_t width, uint8_t type) {
        std::memcpy(chunk(0) + 2 * h, &freq, 2);
        chunk(1)[h] = volume;
        chunk(2)[h] = width;
        chunk(3)[h] = type;
    }
    void build() { cmd(MODNET_CMD_SETUP_FINISHED); }
    std::vector<int16_t> table() const { return std::vector<int16_t>(d()->table, d()->table + d()->table_len); }
    int note_on(int note, int velocity = 256, int id = 3) {
        return module_bench::note_on(note, (120 - note) * 256, velocity, id);
    }
    intptr_t global(int ctl, int value) {
        net->event.ctl_num = ctl;
        net->event.ctl_val = value;
        return cmd(MODNET_CMD_SET_GLOBAL_CONTROLLER);
    }
};

// e^(-2 pi i n / N) for n = 0..N-1.
std::vector<std::complex<double>> twiddles(int N) {
    std::vector<std::complex<double>> w(N);
    for (int n = 0; n < N; n++) w[n] = std::polar(1.0, -2.0 * std::numbers::pi * n / N);
    return w;
}

// Magnitude of the table's spectrum at frequency m (cycles per table).
double dft_magnitude(const std::vector<int16_t>& t, const std::vector<std::complex<double>>& w, int m) {
    std::complex<double> sum = 0;
    size_t N = t.size();
    for (size_t n = 0; n < N; n++) sum += static_cast<double>(t[n]) * w[(m * n) % N];
    return std::abs(sum);
}

TEST(Zuzevav, TypeFactsControllersAndChunks) {
    auto h = [](int command) { return zuzevav_handler(nullptr, 0, nullptr, nullptr, 0, command, nullptr); };
    expect_type_answers(zuzevav_handler, "ZuzevavIvuve",
                        "FFT Based Synth\nMin. sample size: 4096 words\nMax. sample size: 65536 words\n\n"
                        "Available local controllers:\n * Pan", 8, 0, 2);
    EXPECT_EQ(h(MODNET_CMD_GET_DATA_SIZE), static_cast<intptr_t>(sizeof(zz_data)));

    const std::vector<modnet_ctl_desc> rows = {
        {"Volume", "", 0, 256, 128, 0},
        {"Panning", "", 0, 256, 128, 0},
        {"Attack", "", 0, 512, 10, 0},
        {"Release", "", 0, 512, 512, 0},
        {"Polyphony", "ch.", 1, 16, 8, 1},
        {"Mode", "HQ/HQmono/LQ/LQmono/Cubic", 0, 4, 4, 1},
        {"Sustain", "off/on", 0, 1, 1, 1},
        {"Sample size", "", 0, 4, 1, 1},
        {"Harmonic", "", 0, 15, 0, 1},
        {"h.freq", "Hz", 0, 22050, 1098, 1},
        {"h.volume", "", 0, 255, 255, 1},
        {"h.bandwidth", "", 0, 255, 3, 1},
        {"h.bandtype", "hsin/square/org1/2/3/4/sin", 0, 6, 0, 1},
    };
    zz_fixture f;
    expect_ctl_table(f, rows, f.d()->ctl.raw);
    // Chunks 0..3 with flags 0; harmonic 0 = 1098 Hz, 255, 3, hsin, the rest 0.
    const int32_t sizes[] = {32, 16, 16, 16};
    for (int n = 0; n < 4; n++) {
        int32_t size = -1, flags = -1;
        EXPECT_EQ(modnet_get_chunk_info(f.module, n, f.net, &size, &flags), 0);
        EXPECT_EQ(size, sizes[n]);
        EXPECT_EQ(flags, 0);
        EXPECT_EQ(f.d()->chunks[n], f.chunk(n));
    }
    uint16_t freq;
    std::memcpy(&freq, f.chunk(0), 2);
    EXPECT_EQ(freq, 1098);
    EXPECT_EQ(f.chunk(1)[0], 255);
    EXPECT_EQ(f.chunk(2)[0], 3);
    EXPECT_EQ(f.chunk(3)[0], 0);
    for (int i = 2; i < 32; i++) EXPECT_EQ(f.chunk(0)[i], 0);
    for (int n = 1; n < 4; n++)
        for (int i = 1; i < 16; i++) EXPECT_EQ(f.chunk(n)[i], 0);
    // No table until the set-up is finished: silence, and voices wait.
    EXPECT_EQ(f.d()->table, nullptr);
    EXPECT_EQ(f.d()->table_len, 0);
    EXPECT_EQ(f.d()->freq, freq_table);
    f.note_on(60);
    EXPECT_EQ(f.cmd(MODNET_CMD_RENDER_REPLACE, 256), 0);
    EXPECT_EQ(f.d()->voices[0].pos, 0);
    EXPECT_EQ(f.d()->voices[0].env, 0);
}

TEST(Zuzevav, DefaultHarmonicFillsBins199To207) {
    // N = 4096 << 1 = 8192; e = 8192 * 1098 / 22050 = 407, centre 203;
    // half-width ((512 * 4) / 256) / 2 = 4: bins 199..207. The band edges get
    // shape[0] = 0 (bin 199) and fall outside the shape (bin 207), so bins
    // 200..206 carry energy. Each bin k and its negated mirror N - 1 - k make
    // the real table's spectrum at frequencies k and k + 1: 200..207.
    zz_fixture f;
    f.build();
    ASSERT_EQ(f.d()->table_len, 8192);
    EXPECT_EQ(mem_get_size(f.d()->table), 8192 * 2);
    std::vector<int16_t> t = f.table();
    std::vector<std::complex<double>> w = twiddles(8192);
    std::vector<double> mag(4097);
    double peak = 0;
    for (int m = 0; m <= 4096; m++) peak = std::max(peak, mag[m] = dft_magnitude(t, w, m));
    for (int m = 0; m <= 4096; m++) {
        if (m >= 200 && m <= 207) EXPECT_GT(mag[m], peak * 0.05) << m;
        else EXPECT_LT(mag[m], peak * 1e-3) << m;
    }
    // Normalised to full scale.
    int16_t hi = *std::max_element(t.begin(), t.end()), lo = *std::min_element(t.begin(), t.end());
    EXPECT_EQ(std::max<int>(hi, -lo), 32767);
}

TEST(Zuzevav, BuildsAreDeterministic) {
    zz_fixture f, g;
    f.harmonic(1, 5000, 200, 30, 3);
    f.harmonic(2, 300, 100, 10, 6);
    g.harmonic(1, 5000, 200, 30, 3);
    g.harmonic(2, 300, 100, 10, 6);
    f.build();
    // The build takes the sound stream lock only around the table swap and
    // gives it back: playback goes on.
    EXPECT_EQ(g_sound_stream.lock_depth, 0);
    EXPECT_EQ(g_sound_stream.lock_request, 0);
    std::vector<int16_t> first = f.table();
    set_seed(12345);
    f.build();
    g.build();
    EXPECT_EQ(f.table(), first);
    EXPECT_EQ(g.table(), first);
    // A harmonic in another bin gives a different table.
    g.harmonic(2, 400, 100, 10, 6);
    g.build();
    EXPECT_NE(g.table(), first);
}

TEST(Zuzevav, TableMatchesADirectTransformOfTheSpectrum) {
    // One harmonic of each band shape: the spectrum is laid out here by the
    // same rules with the same seeded phases, transformed by a direct DFT in
    // double precision, normalised and compared with the module's FFT.
    struct band_case {
        uint16_t freq;
        uint8_t volume, width, type;
    };
    const band_case cases[] = {{3000, 255, 3, 1}, {1200, 180, 40, 0}, {700, 255, 20, 6}, {20000, 255, 3, 0}};
    for (const band_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.freq << " Hz type " << int(c.type));
        zz_fixture f;
        f.set(SAMPLE_SIZE, 0);
        f.harmonic(0, c.freq, c.volume, c.width, c.type);
        f.build();
        const int N = 4096;
        ASSERT_EQ(f.d()->table_len, N);

        uint8_t shape[256];
        for (int k = 0; k < 256; k++) shape[k] = c.type == 1 ? 255 : half_sine_table[k];
        if (c.type == 6)
            for (int k = 64; k < 192; k++) {
                shape[k] = 127 + half_sine_table[2 * (k - 64)] / 2;
                shape[(k + 128) % 256] = 127 - half_sine_table[2 * (k - 64)] / 2;
            }
        std::vector<int> bins;
        std::vector<std::complex<double>> x(N);
        int e = std::min(N * c.freq / 22050, N - 1);
        int half = std::max(((N / 16) * (c.width + 1) / 256) / 2, 1);
        int centre = e / 2, lo = std::max(centre - half, 0), hi = std::min(centre + half, N / 2 - 1);
        int step = 2097152 / half;
        set_seed(0);
        for (int k = lo, l = (lo - centre) * step; k <= hi; k++, l += step) {
            int s = (l >> 14) + 128;
            if (s < 0 || s > 255) continue;
            int v = (shape[s] * c.volume) >> 8;
            int r = pseudo_random() & 127;
            int cr = static_cast<int>(32767 * std::cos(r)), sr = static_cast<int>(32767 * std::sin(r));
            x[k] = {static_cast<float>((cr * v) / 256) / 32767.0f, static_cast<float>((sr * v) / 256) / 32767.0f};
            x[N - 1 - k] = -x[k];
            bins.push_back(k);
            bins.push_back(N - 1 - k);
        }
        std::vector<std::complex<double>> w = twiddles(N);
        std::vector<double> y(N);
        double peak = 0;
        for (int n = 0; n < N; n++) {
            double sum = 0;
            for (int k : bins) sum += (x[k] * w[(int64_t{k} * n) % N]).real();
            y[n] = sum;
            peak = std::max(peak, std::fabs(sum));
        }
        ASSERT_GT(peak, 0.0);
        std::vector<int16_t> t = f.table();
        for (int n = 0; n < N; n++) {
            double expect = std::clamp(std::trunc(y[n] / peak * 32768.0), -32767.0, 32767.0);
            ASSERT_NEAR(t[n], expect, 4.0) << n;
        }
    }
}

TEST(Zuzevav, NotesStartApartAndTheRightChannelLeads) {
    zz_fixture f;
    f.build();
    const int N = 8192;
    // Successive notes start 333 table samples apart.
    EXPECT_EQ(f.note_on(60), 0);
    EXPECT_EQ(f.note_on(62), 1);
    EXPECT_EQ(f.note_on(64), 2);
    EXPECT_EQ(f.d()->voices[0].pos, 0);
    EXPECT_EQ(f.d()->voices[1].pos, 333);
    EXPECT_EQ(f.d()->voices[2].pos, 666);
    EXPECT_EQ(f.d()->note_offset, 999);
    // Note 60: frequency value 16726 at 44100 Hz: delta 0, delta_frac
    // ((16726 * 16384) / 44100) * 4 = (274038784 / 44100) * 4 = 6214 * 4.
    EXPECT_EQ(f.d()->voices[0].delta, 0);
    EXPECT_EQ(f.d()->voices[0].delta_frac, 24856);
    EXPECT_EQ(f.d()->voices[0].key, 1);
    EXPECT_EQ(f.d()->voices[0].pan, 128);

    // One voice at full gain without envelope and interpolation: every frame
    // is the table value / 32768, the right channel N / 2 samples ahead.
    zz_fixture g;
    g.set(ATTACK, 0);
    g.set(RELEASE, 0);
    g.set(MODE, 2);
    g.set(VOLUME, 256);
    g.build();
    for (int k = 0; k < 40; k++) g.note_on(60);  // start offset 40 * 333 = 13320
    EXPECT_EQ(g.d()->note_offset, 13320);
    // CLEAN only silences the voices: the next note starts where the offset
    // has got to.
    g.cmd(MODNET_CMD_CLEAN);
    EXPECT_EQ(g.d()->note_offset, 13320);
    // Note 36: pitch 21504, frequency value 535232 >> 7 = 4181, delta 0,
    // delta_frac ((4181 * 16384) / 44100) * 4 = 1553 * 4.
    const int vn = g.note_on(36);
    const zz_voice v = g.d()->voices[vn];
    EXPECT_EQ(v.pos, 13320 & (N - 1));
    EXPECT_EQ(v.delta, 0);
    EXPECT_EQ(v.delta_frac, 6212);
    std::vector<int16_t> t = g.table();
    ASSERT_EQ(g.cmd(MODNET_CMD_RENDER_REPLACE, 4096), 1);
    uint32_t pos = static_cast<uint32_t>(v.pos), frac = 0;
    for (int i = 0; i < 4096; i++) {
        ASSERT_EQ(g.out(0)[i], t[pos & (N - 1)] / 32768.0f) << i;
        ASSERT_EQ(g.out(1)[i], t[(pos + N / 2) & (N - 1)] / 32768.0f) << i;
        frac += static_cast<uint32_t>(v.delta_frac);
        pos += static_cast<uint32_t>(v.delta) + (frac >> 16);
        frac &= 0xFFFF;
    }
    EXPECT_EQ(static_cast<uint32_t>(g.d()->voices[vn].pos), pos);
    EXPECT_EQ(static_cast<uint32_t>(g.d()->voices[vn].pos_frac), frac);
    // The start of the song puts the offset and the voice search back where
    // a new module has them: the next note takes voice 0 at table position 0.
    EXPECT_EQ(g.cmd(MODNET_CMD_SONG_START), 1);
    g.cmd(MODNET_CMD_CLEAN);
    EXPECT_EQ(g.d()->note_offset, 0);
    const int first = g.note_on(36);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(g.d()->voices[first].pos, 0);
    EXPECT_EQ(g.d()->note_offset, 333);
}

TEST(Zuzevav, InterpolationModes) {
    // At an integer position linear interpolation scales by 32767 / 32768
    // and cubic interpolation gives the table value itself.
    zz_fixture f;
    f.set(ATTACK, 0);
    f.set(RELEASE, 0);
    f.set(VOLUME, 256);
    f.build();
    f.note_on(60);
    f.d()->voices[0].delta = 1;  // whole samples per frame
    f.d()->voices[0].delta_frac = 0;
    std::vector<int16_t> t = f.table();
    const int32_t p0 = f.d()->voices[0].pos;
    for (int mode : {0, 4, 2}) {
        f.set(MODE, mode);
        f.d()->voices[0].pos = p0;
        f.cmd(MODNET_CMD_RENDER_REPLACE, 64);
        for (int i = 0; i < 64; i++) {
            int32_t y = t[(p0 + i) & 8191];
            int32_t expect = mode == 0 ? (y * 32767) >> 15 : y;
            ASSERT_EQ(f.out(0)[i], expect / 32768.0f) << mode << " " << i;
        }
    }
    // Halfway between two samples the cubic curve through four neighbours:
    // (-y(-1) + 9 y0 + 9 y1 - y2) / 16.
    f.set(MODE, 4);
    f.d()->voices[0].pos = p0;
    f.d()->voices[0].pos_frac = 32768;
    f.cmd(MODNET_CMD_RENDER_REPLACE, 1);
    double ym1 = t[(p0 - 1) & 8191], y0 = t[p0 & 8191], y1 = t[(p0 + 1) & 8191], y2 = t[(p0 + 2) & 8191];
    EXPECT_NEAR(f.out(0)[0] * 32768.0, (-ym1 + 9 * y0 + 9 * y1 - y2) / 16, 1.0);
}

TEST(Zuzevav, EnvelopeAndSustain) {
    struct env_case {
        int attack, release, sustain;
        bool sounds;
    };
    const env_case cases[] = {{0, 0, 0, false}, {0, 0, 1, true}, {10, 512, 1, true}, {0, 256, 0, true}};
    for (const env_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.attack << "/" << c.release << "/" << c.sustain);
        zz_fixture f;
        f.set(ATTACK, c.attack);
        f.set(RELEASE, c.release);
        f.set(SUSTAIN, c.sustain);
        f.build();
        f.note_on(60);
        f.cmd(MODNET_CMD_RENDER_REPLACE, 4096);
        float peak = 0;
        for (int i = 0; i < 4096; i++) peak = std::max(peak, std::fabs(f.out(0)[i]));
        EXPECT_EQ(peak > 0.0f, c.sounds);
        EXPECT_EQ(f.d()->voices[0].playing != 0, c.sounds);
    }
    // Attack 256 at 44100 Hz: a = 44100 * 256 / 262144 = 43, so the envelope
    // rises by 1048576 / 43 = 24385 per frame.
    zz_fixture f;
    f.set(ATTACK, 256);
    f.set(RELEASE, 1);  // a = 44100 / 262144 = 0: release jumps to 0 at once
    f.build();
    int v = f.note_on(60);
    f.cmd(MODNET_CMD_RENDER_REPLACE, 100);
    EXPECT_EQ(f.d()->voices[v].env, 100 * 24385);
    f.net->event.channel = v;
    f.cmd(MODNET_CMD_NOTE_OFF);
    EXPECT_EQ(f.cmd(MODNET_CMD_RENDER_REPLACE, 100), 1);
    EXPECT_EQ(f.d()->voices[v].playing, 0);
    EXPECT_EQ(f.cmd(MODNET_CMD_RENDER_REPLACE, 100), 0);
}

TEST(Zuzevav, HarmonicControllers) {
    zz_fixture f;
    f.harmonic(3, 4400, 77, 12, 5);
    f.net->change_flag = 0;
    // Controller 8 selects harmonic 3 and loads it into controllers 9..12.
    EXPECT_EQ(f.global(HARMONIC, 3), 1);
    EXPECT_EQ(f.d()->ctl.raw[HARMONIC], 3);
    EXPECT_EQ(f.d()->ctl.raw[H_FREQ], 4400);
    EXPECT_EQ(f.d()->ctl.raw[H_VOLUME], 77);
    EXPECT_EQ(f.d()->ctl.raw[H_BANDWIDTH], 12);
    EXPECT_EQ(f.d()->ctl.raw[H_BANDTYPE], 5);
    EXPECT_EQ(f.net->change_flag, 1);
    // Controllers 9..12 write into the selected harmonic and let the core
    // store the value too.
    EXPECT_EQ(f.global(H_FREQ, 9000), 0);
    EXPECT_EQ(f.global(H_VOLUME, 0x1FF), 0);  // one byte: 0xFF
    EXPECT_EQ(f.global(H_BANDWIDTH, 9), 0);
    EXPECT_EQ(f.global(H_BANDTYPE, 2), 0);
    uint16_t freq;
    std::memcpy(&freq, f.chunk(0) + 6, 2);
    EXPECT_EQ(freq, 9000);
    EXPECT_EQ(f.chunk(1)[3], 0xFF);
    EXPECT_EQ(f.chunk(2)[3], 9);
    EXPECT_EQ(f.chunk(3)[3], 2);
    // Other controllers are left to the core; no table is built by events.
    EXPECT_EQ(f.global(VOLUME, 100), 0);
    EXPECT_EQ(f.d()->table, nullptr);
    // Harmonic numbers beyond 15 select the last harmonic.
    f.harmonic(15, 123, 1, 2, 3);
    EXPECT_EQ(f.global(HARMONIC, 400), 1);
    EXPECT_EQ(f.d()->ctl.raw[HARMONIC], 15);
    EXPECT_EQ(f.d()->ctl.raw[H_FREQ], 123);

    // The local Panning controller sets the addressed voice's pan only.
    f.build();
    int v = f.note_on(60, 256, 9);
    f.net->event.channel = v;
    f.net->event.ctl_num = PANNING;
    f.net->event.ctl_val = 32768;
    EXPECT_EQ(f.cmd(MODNET_CMD_SET_LOCAL_CONTROLLER), 1);
    EXPECT_EQ(f.d()->voices[v].pan, 256);
    f.net->event.ctl_num = VOLUME;
    EXPECT_EQ(f.cmd(MODNET_CMD_SET_LOCAL_CONTROLLER), 0);
    f.net->event.ctl_num = PANNING;
    f.net->event.id = 10;  // stale id
    f.net->event.ctl_val = 0;
    EXPECT_EQ(f.cmd(MODNET_CMD_SET_LOCAL_CONTROLLER), 1);
    EXPECT_EQ(f.d()->voices[v].pan, 256);
}

TEST(Zuzevav, MalformedChunksAndSilentSpectra) {
    // Every harmonic silent: an all-zero table, silent voices.
    {
        zz_fixture f;
        f.harmonic(0, 1098, 0, 3, 0);
        f.build();
        for (int16_t s : f.table()) ASSERT_EQ(s, 0);
        f.note_on(60);
        EXPECT_EQ(f.cmd(MODNET_CMD_RENDER_REPLACE, 512), 1);
        for (int i = 0; i < 512; i++) ASSERT_EQ(f.out(0)[i], 0.0f);
    }
    // Chunks of the wrong size, missing chunks, absurd harmonics and
    // controller values: the builds and renders stay inside their blocks
    // (checked under the sanitizers) and produce finite samples.
    struct bad_case {
        int32_t sizes[4];  // -1 = chunk removed
        int32_t sample_size;
        int32_t mode;
    };
    const bad_case cases[] = {
        {{3, 16, 16, 16}, 4, 4},    {{32, -1, 16, 16}, 0, 0},  {{1, 1, 1, 1}, 99, 2},
        {{0, 0, 0, 0}, -5, 1},      {{64, 100, 100, 100}, 2, 77}, {{-1, -1, -1, -1}, 1, 4},
    };
    for (const bad_case& c : cases) {
        zz_fixture f;
        for (int h = 0; h < 16; h++) f.harmonic(h, static_cast<uint16_t>(h * 4500), 255, static_cast<uint8_t>(h * 17),
                                                static_cast<uint8_t>(h * 33));
        f.harmonic(0, 0, 255, 255, 200);
        f.harmonic(1, 65535, 255, 255, 5);
        for (int n = 0; n < 4; n++) {
            if (c.sizes[n] < 0) modnet_clear_chunk(f.module, n, f.net);
            else ASSERT_NE(modnet_resize_chunk(f.module, n, c.sizes[n], f.net), nullptr);
        }
        f.set(SAMPLE_SIZE, c.sample_size);
        f.set(MODE, c.mode);
        f.set(POLYPHONY, 999);
        f.set(VOLUME, 1 << 20);
        f.build();
        ASSERT_NE(f.d()->table, nullptr);
        EXPECT_GE(f.d()->table_len, 4096);
        EXPECT_LE(f.d()->table_len, 65536);
        for (int note : {0, 60, 127, 200, -50}) f.note_on(note);
        EXPECT_EQ(f.global(HARMONIC, 7), 1);
        f.global(H_FREQ, 30000);
        f.global(H_BANDTYPE, 99);
        f.build();
        for (int block = 0; block < 3; block++) {
            f.cmd(MODNET_CMD_RENDER_REPLACE, 4096);
            for (int ch = 0; ch < 2; ch++)
                for (int i = 0; i < 4096; i++) ASSERT_TRUE(std::isfinite(f.out(ch)[i]));
        }
    }
}

}  // namespace
