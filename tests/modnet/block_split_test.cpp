// SPDX-License-Identifier: MIT
// Block-size independence: a module of every type renders the same sound
// whether a stretch of time comes as one block of 4096 frames or as random
// shorter blocks, wherever the type's arithmetic does not depend on the
// block. Notes start and end on 4096-frame boundaries, which both ways
// share.
//
// Excused:
// - The FM synthesizer at rates where an output frame is not a whole number
//   of internal samples (48000 Hz here). It renders each block at its
//   internal rate of 44100 Hz as a whole number of internal samples and
//   stretches those to the block's frames, interpolating within the block;
//   where a block ends, its last frames take its last internal sample. A
//   split then changes each block's internal sample count and where the
//   interpolation restarts: the same note, not the same samples. At 44100 Hz
//   (one internal sample per frame) and 22050 Hz (exactly two) it is held to
//   the rule.
// - The denormal noise of the Echo, Filter, Vocal filter, Flanger and Reverb:
//   its draws are handed out per block (a channel's frames, then the next
//   channel's; the Filter's high-quality modes add each sample the draw of
//   the sample before, and a block's first sample none). Where the signal is
//   far above the noise (2^-66) the noise vanishes in the rounding and the
//   samples are equal; in a silent tail the samples are the noise itself and
//   may differ. These types must match to within 2^-50 (-300 dB).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/mem.h"
#include "support/playable_type.h"

namespace {

constexpr int kChunk = MODNET_MAX_FRAMES;
constexpr int kChunks = 10;

struct note_event {
    int chunk;  // the event happens at the start of this 4096-frame chunk
    bool on;
    int32_t note, id;
};

// Two notes of a chord, one released early, a note that takes over, then
// everything released, and a tail to hear the releases and effects out.
const note_event kEvents[] = {
    {0, true, 48, 1}, {0, true, 55, 2}, {2, false, 0, 1}, {3, true, 60, 3}, {5, false, 0, 2}, {6, false, 0, 3},
};

struct split_net {
    modnet_net* net;
    playable_type p;
    int voice[4] = {};
    std::vector<float> mix[2];

    split_net(modnet_handler type, int rate) {
        net = static_cast<modnet_net*>(mem_new(0, sizeof(modnet_net), "block_split_test"));
        modnet_init(0, rate, net);
        net->global_volume = 256;
        net->tick_size = (rate * 60 * 256 / 125) / 24;  // bpm 125, as the song engine sets it
        net->ticks_per_line = 6;
        p = add_playable(net, type);
    }
    ~split_net() { modnet_close(net); }
    split_net(const split_net&) = delete;
    split_net& operator=(const split_net&) = delete;

    void send(const note_event& ev) {
        modnet_module& m = net->modules[p.played];
        net->event = {};
        net->event.id = ev.id;
        if (ev.on) {
            net->event.note = ev.note;
            net->event.pitch = (120 - ev.note) * 256;
            net->event.velocity = 256;
            voice[ev.id] = static_cast<int>(m.handler(m.data, p.played, nullptr, nullptr, 0, MODNET_CMD_NOTE_ON, net));
        } else {
            net->event.channel = voice[ev.id];
            m.handler(m.data, p.played, nullptr, nullptr, 0, MODNET_CMD_NOTE_OFF, net);
        }
    }

    void render(int frames) {
        modnet_render_begin(frames, net);
        modnet_render_module(0, frames, net);
        const modnet_module& out = net->modules[0];
        for (int c = 0; c < 2; c++)
            mix[c].insert(mix[c].end(), out.in[c], out.in[c] + frames);
    }

    // Every chunk in blocks of the given lengths (all 4096 when none).
    void play(std::mt19937* random) {
        for (int chunk = 0; chunk < kChunks; chunk++) {
            for (const note_event& ev : kEvents)
                if (ev.chunk == chunk) send(ev);
            for (int done = 0; done < kChunk;) {
                int n = random ? std::uniform_int_distribution<int>(1, kChunk)(*random) : kChunk;
                if (random && (*random)() % 3 == 0) n = 1 + n % 64;  // short blocks too
                n = std::min(n, kChunk - done);
                render(n);
                done += n;
            }
        }
    }
};

// Frames where the two mixes differ by more than `tolerance`.
int differing_frames(const split_net& a, const split_net& b, double tolerance = 0) {
    int n = 0;
    for (size_t i = 0; i < a.mix[0].size(); i++)
        if (std::fabs(a.mix[0][i] - b.mix[0][i]) > tolerance || std::fabs(a.mix[1][i] - b.mix[1][i]) > tolerance) n++;
    return n;
}

bool uses_denormal_noise(modnet_handler type) {
    return type == echo_handler || type == filter_handler || type == vocal_filter_handler ||
           type == flanger_handler || type == reverb_handler;
}

}  // namespace

TEST(BlockSplit, EveryTypeSoundsTheSameInAnyBlocks) {
    for (modnet_handler type : modnet_types) {
        for (int rate : {44100, 22050, 48000}) {
            SCOPED_TRACE(testing::Message() << modnet_type_name(type) << " at " << rate << " Hz");
            if (type == fm_handler && rate == 48000) continue;  // excused, see above
            split_net whole(type, rate), split(type, rate);
            std::mt19937 random(1234);
            whole.play(nullptr);
            split.play(&random);
            ASSERT_EQ(whole.mix[0].size(), split.mix[0].size());
            double energy = 0;
            for (float v : whole.mix[0]) energy += static_cast<double>(v) * v;
            EXPECT_GT(energy, 1.0);  // it sounded
            EXPECT_EQ(differing_frames(whole, split, uses_denormal_noise(type) ? std::ldexp(1.0, -50) : 0.0), 0);
        }
    }
}

// The FM at 48000 Hz: blocks change the samples, not the note; the level of
// every 4096 frames stays within 5 %.
TEST(BlockSplit, FmKeepsItsNoteInAnyBlocks) {
    split_net whole(fm_handler, 48000), split(fm_handler, 48000);
    std::mt19937 random(99);
    whole.play(nullptr);
    split.play(&random);
    auto rms = [](const std::vector<float>& x, size_t from, size_t to) {
        double s = 0;
        for (size_t i = from; i < to; i++) s += static_cast<double>(x[i]) * x[i];
        return std::sqrt(s / static_cast<double>(to - from));
    };
    for (int chunk = 0; chunk < 7; chunk++) {
        const size_t from = static_cast<size_t>(chunk) * kChunk, to = from + kChunk;
        const double a = rms(whole.mix[0], from, to), b = rms(split.mix[0], from, to);
        EXPECT_NEAR(b, a, 0.05 * a + 1e-4) << "chunk " << chunk;
    }
    EXPECT_GT(differing_frames(whole, split), 0);  // the samples do differ
}
