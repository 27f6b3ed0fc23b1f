// SPDX-License-Identifier: MIT
// Sampler kernel against the plain loop: the same voices rendered once with
// the run kernel (eight frames at a time between loop points) and once frame
// by frame, over sample formats, loop kinds, loop and sample lengths, pitches
// from far below to far above one frame per frame, with and without volume
// ramps, short and long ticks and random block sizes; every output bit must
// agree.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "modnet/kernel_helper.h"
#include "modnet/module_helper.h"
#include "modnet/sampler.h"
#include "modnet/sampler_data.h"
#include "modnet/types.h"

namespace {

enum { kVolume, kPanning, kSampleInterpolation, kVolumeInterpolation, kPolyphony };
// The private data up to its table references: the controllers, the tick
// counter, the voices and the next-voice index.
constexpr size_t kVoiceState = offsetof(sampler::sampler_data, next_voice) + sizeof(int32_t);

struct sampler_case {
    uint8_t type;  // format, stereo and loop bits of the sample header
    int32_t length, loop_start, loop_length;
    int tick;  // frames per tick
    bool ramp;
    uint8_t panning = 100;  // of the sample; 128 gives both sides the same level
};

// A Sampler with one sample of the case, all notes mapped to it.
struct sampler_rig : module_bench {
    explicit sampler_rig(const sampler_case& c, int rate) : module_bench(sampler_handler, rate) {
        net->tick_size = c.tick * 256;
        set(kPolyphony, 16);
        set(kVolumeInterpolation, c.ramp ? 1 : 0);
        modnet_new_chunk(module, 1, SAMPLER_HEADER_SIZE, 0, net);
        void* h = modnet_get_chunk(module, 1, net);
        const uint32_t fields[][3] = {{SAMPLER_SMP(length), 4, static_cast<uint32_t>(c.length)},
                                      {SAMPLER_SMP(loop_start), 4, static_cast<uint32_t>(c.loop_start)},
                                      {SAMPLER_SMP(loop_length), 4, static_cast<uint32_t>(c.loop_length)},
                                      {SAMPLER_SMP(volume), 1, 64},
                                      {SAMPLER_SMP(type), 1, c.type},
                                      {SAMPLER_SMP(panning), 1, c.panning}};
        for (const auto& f : fields) sampler_chunk_put(h, SAMPLER_HEADER_SIZE, f[0], f[1], f[2]);
        const int format_bytes = (c.type & SAMPLER_FORMAT_FLOAT) ? 4 : (c.type & SAMPLER_FORMAT_16BIT) ? 2 : 1;
        const int bytes = c.length * format_bytes * ((c.type & SAMPLER_STEREO) ? 2 : 1);
        modnet_new_chunk(module, 2, bytes, 0, net);
        auto* data = static_cast<uint8_t*>(modnet_get_chunk(module, 2, net));
        // From the signal's first noise on, so that even the shortest sample
        // holds sound (the signal starts in silence).
        constexpr int kNoise = 1400;
        const std::vector<float> wave = kernel_signal(kNoise + bytes, 5);
        for (int i = 0; i < bytes; i++) data[i] = static_cast<uint8_t>(static_cast<int>(wave[kNoise + i] * 127.0f));
        if (format_bytes == 4)  // float samples: whole floats
            for (int i = 0; i + 4 <= bytes; i += 4) {
                const float f = wave[kNoise + i];
                std::memcpy(data + i, &f, 4);
            }
        sampler_chunk_put(modnet_get_chunk(module, 0, net), SAMPLER_INSTRUMENT_SIZE, SAMPLER_INS(samples_num), 2, 1);
    }
};

// Plays notes of rising pitch, changes the velocity of some (a volume ramp
// at the next tick) and releases others while rendering in random blocks,
// with and without the kernel; the outputs must match, and must not be
// silence throughout.
void expect_same_as_plain(const sampler_case& c, int rate, uint32_t seed) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " length " << c.length << " loop " << c.loop_start
                                    << "+" << c.loop_length << " tick " << c.tick << " ramp " << c.ramp << " panning "
                                    << int(c.panning) << " rate " << rate);
    sampler_rig fast(c, rate), plain(c, rate);
    const std::vector<int> blocks = kernel_blocks(30000, seed, MODNET_MAX_FRAMES);
    int voice = 0;
    bool sounded = false;
    // Notes 0 .. 119 step the frame increment from about 1/90 to 90 frames
    // per output frame; finetune-like pitch offsets land between the steps.
    for (size_t b = 0; b < blocks.size(); b++) {
        const int last_voice = voice;
        for (sampler_rig* rig : {&fast, &plain}) {
            if (b % 3 == 1) {  // the note of the block before, still held
                rig->net->event.velocity = static_cast<int32_t>(40 + (b * 53) % 216);
                rig->voice_command(MODNET_CMD_SET_VELOCITY, last_voice, int(b - 1));
            }
            const int note = static_cast<int>((b * 37 + seed) % 120);
            voice = rig->note_on(note, (120 - note) * 256 - static_cast<int>(b % 7) * 31, 200, int(b));
            if (b % 3 == 2) rig->voice_command(MODNET_CMD_NOTE_OFF, voice, int(b));
        }
        const int n = blocks[b];
        const fast_and_plain answers = render_fast_and_plain(fast, plain, n);
        ASSERT_EQ(answers.fast, answers.plain) << "block " << b;
        for (int ch = 0; ch < 2; ch++) ASSERT_TRUE(same_bits(fast.out(ch), plain.out(ch), n)) << "block " << b;
        // Voices left in the same state: positions, fractions, levels and
        // ramp counts (the integer part of the private data).
        ASSERT_EQ(std::memcmp(fast.mod().data, plain.mod().data, kVoiceState), 0) << "block " << b;
        for (int i = 0; i < n && answers.fast; i++) sounded = sounded || fast.out(0)[i] != 0.0f;
    }
    EXPECT_TRUE(sounded);
}

TEST(SamplerKernel, SameAsThePlainLoop) {
    const kernel_level_keeper level;
    if (!level.machine.avx2) GTEST_SKIP() << "no AVX2 on this processor: only the plain loop runs";
    const uint8_t fwd = SAMPLER_LOOP_FORWARD, pingpong = SAMPLER_LOOP_PINGPONG;
    const uint8_t b8 = SAMPLER_FORMAT_8BIT, b16 = SAMPLER_FORMAT_16BIT;
    const sampler_case cases[] = {
        {b16 | fwd, 64, 0, 64, 882, true},
        {b16 | fwd, 3000, 1000, 1500, 882, true},
        {b16, 3000, 0, 0, 882, true},
        {b16 | pingpong, 300, 100, 50, 200, true},
        {b16 | fwd, 5, 0, 5, 882, false},
        {b16 | fwd, 3, 2, 1, 37, true},
        {b8 | fwd, 64, 0, 64, 882, true},
        {b8 | fwd, 64, 0, 64, 882, false, 128},
        {b8 | fwd, 16, 0, 16, 882, false, 128},
        {b8 | fwd, 15, 0, 15, 500, false},
        {b8 | fwd, 200, 0, 150, 882, true, 128},
        {b8 | fwd, 100, 30, 40, 37, false, 128},
        {b16 | fwd, 50, 10, 8, 882, false},
        {b16 | fwd, 64, 0, 64, 882, false, 128},
        {b16 | fwd, 8, 0, 8, 882, false},
        {b16 | fwd, 7, 0, 7, 882, false, 128},
        {b8 | fwd, 3000, 11, 2989, 3, true},
        {b8, 40000, 0, 0, 882, false},
        {b8 | pingpong, 1000, 0, 1000, 882, true},
        {b8 | fwd, 2, 0, 2, 882, true},
        {b16 | SAMPLER_STEREO | fwd, 500, 0, 500, 882, true},
        {SAMPLER_FORMAT_FLOAT | fwd, 500, 0, 500, 882, true},
    };
    uint32_t seed = 3;
    for (const sampler_case& c : cases)
        for (int rate : {22050, 44100, 48000, 96000}) expect_same_as_plain(c, rate, seed++);
}

}  // namespace
