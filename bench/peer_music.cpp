// SPDX-License-Identifier: MIT
// The 8-voice piece of the peer comparison in both file formats (see
// peer_music.h).
#include "bench/peer_music.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "modnet/sampler.h"
#include "modnet/types.h"
#include "song/zarnow.h"

namespace {

constexpr int kChannels = 8;
constexpr int kLines = 64;
constexpr int kPatterns = 32;
constexpr int kSampleFrames = 64;  // one period of the instrument's wave
constexpr int kBpm = 125, kSpeed = 6;
constexpr int kNotes = 36;  // three octaves of the module format
// Module note n (0 = its lowest C) is this engine's note n + 36: both then
// play the sample near 8363 frames per second at their middle C.
constexpr int kNoteOffset = 36;

// Lines between two notes of each channel: a bass, held chord tones and
// quicker arpeggios, so that all eight voices sound almost all the time.
constexpr int kEvery[kChannels] = {16, 8, 8, 4, 4, 2, 2, 1};
constexpr int kDegrees[kChannels] = {0, 12, 16, 19, 24, 28, 31, 26};
constexpr int kChord[4] = {0, 5, 7, 3};

// The note (0..35) that channel c starts on line r of pattern p, or -1.
int note_at(int p, int c, int r) {
    if (r % kEvery[c]) return -1;
    const int movement = c >= 5 ? 2 * ((r / kEvery[c]) % 3) : 0;
    const int n = kChord[(p / 2) % 4] + kDegrees[c] + movement;
    return n >= kNotes ? n - 12 : n;
}

// The instrument: a sine with a saw mixed in, 8-bit signed.
int8_t wave_at(int i) {
    const double phase = static_cast<double>(i) / kSampleFrames;
    return static_cast<int8_t>(std::lround(60 * std::sin(2 * M_PI * phase) + 40 * (2 * phase - 1)));
}

// Amiga periods of the three octaves at finetune 0.
constexpr uint16_t kPeriods[kNotes] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
};

zarnow_engine g_engine;  // large: never on the stack

void put_big16(std::vector<uint8_t>& out, int v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

int set_ctl_by_name(modnet_net* net, int module, const char* name, int32_t value) {
    modnet_module& m = net->modules[module];
    for (int i = 0; i < m.ctls_num; i++) {
        if (std::strcmp(m.ctls[i].name, name) == 0) {
            *m.ctls[i].value = value;
            return 0;
        }
    }
    return 1;
}

// The Sampler's one instrument: the wave as an 8-bit forward loop, every
// note mapped to it, no envelopes.
void put_instrument(modnet_net* net, int m) {
    modnet_new_chunk(m, 1, SAMPLER_HEADER_SIZE, 0, net);
    void* h = modnet_get_chunk(m, 1, net);
    sampler_chunk_put(h, SAMPLER_HEADER_SIZE, SAMPLER_SMP(length), 4, kSampleFrames);
    sampler_chunk_put(h, SAMPLER_HEADER_SIZE, SAMPLER_SMP(loop_start), 4, 0);
    sampler_chunk_put(h, SAMPLER_HEADER_SIZE, SAMPLER_SMP(loop_length), 4, kSampleFrames);
    sampler_chunk_put(h, SAMPLER_HEADER_SIZE, SAMPLER_SMP(volume), 1, 64);
    sampler_chunk_put(h, SAMPLER_HEADER_SIZE, SAMPLER_SMP(type), 1, SAMPLER_FORMAT_8BIT | SAMPLER_LOOP_FORWARD);
    sampler_chunk_put(h, SAMPLER_HEADER_SIZE, SAMPLER_SMP(panning), 1, 128);
    modnet_new_chunk(m, 2, kSampleFrames, 0, net);
    auto* data = static_cast<int8_t*>(modnet_get_chunk(m, 2, net));
    for (int i = 0; i < kSampleFrames; i++) data[i] = wave_at(i);
    void* ins = modnet_get_chunk(m, 0, net);
    sampler_chunk_put(ins, SAMPLER_INSTRUMENT_SIZE, SAMPLER_INS(samples_num), 2, 1);
}

}  // namespace

double peer_music_seconds() {
    const double line_seconds = kSpeed * 2.5 / kBpm;  // a tick lasts 2.5 / bpm seconds
    return kPatterns * kLines * line_seconds;
}

bool write_peer_song(const std::string& path) {
    zarnow_engine* e = &g_engine;
    zarnow_engine_init(0, e);
    modnet_net* net = e->net;
    net->global_volume = 64;
    e->bpm = kBpm;
    e->speed = kSpeed;
    const int m = modnet_add_synth(sampler_handler, nullptr, 0, 384, 512, 0, net);
    modnet_make_link(0, m, net);
    int failed = set_ctl_by_name(net, m, "Polyphony", 16);
    put_instrument(net, m);
    for (int p = 0; p < kPatterns && !failed; p++) {
        const int slot = zarnow_new_pattern(kLines, kChannels, p * kLines, 0, e);
        if (slot < 0) {
            failed = 1;
            break;
        }
        zarnow_pattern* pat = e->patterns[slot];
        for (int r = 0; r < kLines; r++)
            for (int c = 0; c < kChannels; c++) {
                const int n = note_at(p, c, r);
                if (n >= 0)
                    pat->data[r * pat->data_channels + c] = {static_cast<uint8_t>(n + kNoteOffset + 1), 0,
                                                             static_cast<uint8_t>(m + 1), 0, 0, 0};
            }
    }
    zarnow_sort_patterns(e);
    if (!failed) zarnow_save_song(path.c_str(), e);
    zarnow_engine_close(e);
    std::FILE* f = failed ? nullptr : std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

bool write_peer_module(const std::string& path) {
    std::vector<uint8_t> out(20, 0);  // title
    std::memcpy(out.data(), "peer eight voices", 17);
    for (int s = 0; s < 31; s++) {
        // Name, length in words, finetune, volume, loop start and length in words.
        out.insert(out.end(), 22, 0);
        put_big16(out, s == 0 ? kSampleFrames / 2 : 0);
        out.push_back(0);
        out.push_back(s == 0 ? 64 : 0);
        put_big16(out, 0);
        put_big16(out, s == 0 ? kSampleFrames / 2 : 1);
    }
    out.push_back(kPatterns);  // orders
    out.push_back(127);
    for (int o = 0; o < 128; o++) out.push_back(static_cast<uint8_t>(o < kPatterns ? o : 0));
    for (char ch : {'8', 'C', 'H', 'N'}) out.push_back(static_cast<uint8_t>(ch));
    for (int p = 0; p < kPatterns; p++)
        for (int r = 0; r < kLines; r++)
            for (int c = 0; c < kChannels; c++) {
                const int n = note_at(p, c, r);
                const int period = n >= 0 ? kPeriods[n] : 0;
                const int sample = n >= 0 ? 1 : 0;
                out.push_back(static_cast<uint8_t>((sample & 0xF0) | (period >> 8)));
                out.push_back(static_cast<uint8_t>(period & 0xFF));
                out.push_back(static_cast<uint8_t>((sample & 0x0F) << 4));
                out.push_back(0);
            }
    for (int i = 0; i < kSampleFrames; i++) out.push_back(static_cast<uint8_t>(wave_at(i)));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}
