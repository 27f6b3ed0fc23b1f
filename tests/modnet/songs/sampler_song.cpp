// SPDX-License-Identifier: MIT
// Test song with one Sampler of two samples: a 16-bit sine of 32 frames in
// a forward loop (notes below 60) and a float stereo ramp of 64 frames in a
// ping-pong loop (notes from 60 on), left rising, right falling. Line 0 plays
// note 48 (C-4: 8363 frames per second, a 261.3 Hz tone) for 8 lines; line 12
// plays note 72 on the ramp until line 24. With a second path it instead
// loads the first song and saves it again (the reload check); --damaged
// writes the song with malformed chunks (a loader fuzz seed).
#include <cmath>
#include <cstring>

#include "modnet/sampler.h"
#include "modnet/types.h"
#include "song/zarnow.h"
#include "song_maker.h"

namespace {

constexpr int SINE_FRAMES = 32;
constexpr int RAMP_FRAMES = 64;

void put_sample(int m, int s, uint8_t type, int32_t frames, int32_t data_bytes, int32_t flags, modnet_net* net) {
    modnet_new_chunk(m, 2 * s + 1, SAMPLER_HEADER_SIZE, 0, net);
    void* h = modnet_get_chunk(m, 2 * s + 1, net);
    sampler_chunk_put(h, SAMPLER_HEADER_SIZE, SAMPLER_SMP(length), 4, static_cast<uint32_t>(frames));
    sampler_chunk_put(h, SAMPLER_HEADER_SIZE, SAMPLER_SMP(loop_start), 4, 0);
    sampler_chunk_put(h, SAMPLER_HEADER_SIZE, SAMPLER_SMP(loop_length), 4, static_cast<uint32_t>(frames));
    sampler_chunk_put(h, SAMPLER_HEADER_SIZE, SAMPLER_SMP(volume), 1, 64);
    sampler_chunk_put(h, SAMPLER_HEADER_SIZE, SAMPLER_SMP(type), 1, type);
    sampler_chunk_put(h, SAMPLER_HEADER_SIZE, SAMPLER_SMP(panning), 1, 128);
    std::memcpy(static_cast<uint8_t*>(h) + SAMPLER_SMP(name), "test", 4);
    modnet_new_chunk(m, 2 * s + 2, data_bytes, flags, net);
}

int build(zarnow_engine* e) {
    modnet_net* net = e->net;
    net->global_volume = 256;
    int m = modnet_add_synth(sampler_handler, nullptr, 0, 384, 512, 0, net);
    modnet_make_link(0, m, net);

    put_sample(m, 0, SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_FORWARD, SINE_FRAMES, SINE_FRAMES * 2, 2, net);
    uint8_t* sine = static_cast<uint8_t*>(modnet_get_chunk(m, 2, net));
    for (int i = 0; i < SINE_FRAMES; i++) {
        int v = static_cast<int>(std::lround(29491 * std::sin(2 * M_PI * i / SINE_FRAMES)));
        sampler_chunk_put(sine, SINE_FRAMES * 2, 2 * i, 2, static_cast<uint32_t>(v));
    }
    put_sample(m, 1, SAMPLER_FORMAT_FLOAT | SAMPLER_STEREO | SAMPLER_LOOP_PINGPONG, RAMP_FRAMES, RAMP_FRAMES * 8, 4 + 8,
               net);
    uint8_t* ramp = static_cast<uint8_t*>(modnet_get_chunk(m, 4, net));
    for (int i = 0; i < RAMP_FRAMES; i++) {
        float up = -0.9f + 1.8f * i / (RAMP_FRAMES - 1), down = -up;
        uint32_t bits;
        std::memcpy(&bits, &up, 4);
        sampler_chunk_put(ramp, RAMP_FRAMES * 8, 8 * i, 4, bits);
        std::memcpy(&bits, &down, 4);
        sampler_chunk_put(ramp, RAMP_FRAMES * 8, 8 * i + 4, 4, bits);
    }

    uint8_t* ins = static_cast<uint8_t*>(modnet_get_chunk(m, 0, net));
    const int32_t n = SAMPLER_INSTRUMENT_SIZE;
    std::memcpy(ins + SAMPLER_INS(name), "loops", 5);
    sampler_chunk_put(ins, n, SAMPLER_INS(samples_num), 2, 2);
    for (int k = 60; k < 96; k++) sampler_chunk_put(ins, n, SAMPLER_INS(sample_map) + k, 1, 1);

    zarnow_pattern* pat = song_pattern(e, 32, 4);
    song_note(pat, m, 0, 0, 48, 8);
    song_note(pat, m, 0, 12, 72, 24);
    zarnow_sort_patterns(e);
    return 0;
}

// The same song with chunks a damaged file could carry: an instrument cut
// inside its envelope tables, a header cut before its type byte, sample
// data shorter than the header's length and an odd byte count, envelope
// points past the tables and map entries past the samples.
void damage(zarnow_engine* e) {
    modnet_net* net = e->net;
    int m = 1;
    uint8_t* ins = static_cast<uint8_t*>(modnet_get_chunk(m, 0, net));
    sampler_chunk_put(ins, SAMPLER_INSTRUMENT_SIZE, SAMPLER_INS(vol_type), 1, 7);
    sampler_chunk_put(ins, SAMPLER_INSTRUMENT_SIZE, SAMPLER_INS(vol_points_num), 1, 3);
    sampler_chunk_put(ins, SAMPLER_INSTRUMENT_SIZE, SAMPLER_INS(vol_loop_start), 1, 1);
    sampler_chunk_put(ins, SAMPLER_INSTRUMENT_SIZE, SAMPLER_INS(vol_loop_end), 1, 1);
    sampler_chunk_put(ins, SAMPLER_INSTRUMENT_SIZE, SAMPLER_INS(vol_points) + 8, 2, 9000);
    sampler_chunk_put(ins, SAMPLER_INSTRUMENT_SIZE, SAMPLER_INS(sample_map) + 60, 1, 200);
    modnet_resize_chunk(m, 0, 700, net);
    modnet_resize_chunk(m, 1, 13, net);  // up to the volume: no type byte
    modnet_resize_chunk(m, 4, RAMP_FRAMES * 8 - 3, net);
    void* h = modnet_get_chunk(m, 3, net);
    sampler_chunk_put(h, SAMPLER_HEADER_SIZE, SAMPLER_SMP(length), 4, 0x7FFFFFFF);
    sampler_chunk_put(h, SAMPLER_HEADER_SIZE, SAMPLER_SMP(loop_start), 4, 0xFFFFFFF0u);
}

}  // namespace

int main(int argc, char** argv) {
    return song_maker_main({"sampler_song", build, true, "--damaged", damage}, argc, argv);
}
