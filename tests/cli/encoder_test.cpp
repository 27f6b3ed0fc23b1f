// SPDX-License-Identifier: MIT
// The encoder between the export and the output: 24-bit samples by the
// rule of the 16-bit ones, and the same file however the export's bytes
// are split between its writes.
#include "cli/encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/wav_file.h"

namespace {

TEST(Encoder, Int24ByTheRuleOfThe16BitOutput) {
    struct sample_case {
        float x;
        int32_t expected;
    };
    const float step = 1.0f / 8388608.0f;  // 2^-23, one 24-bit step
    const sample_case cases[] = {
        {0.0f, 0},
        {0.5f, 4194304},                  // 0.5 x 2^23
        {-0.5f, -4194304},
        {3 * step, 3},
        {-2.5f * step, -2},               // truncated toward zero
        {2.5f * step, 2},
        {1.0f - 1.0f / 16777216.0f, 8388607},  // 8388607.5: at the top, clamped
        {1.0f, 8388607},                  // 8388608 does not fit
        {-1.0f, -8388608},
        {2.0f, 8388607},
        {-3.0f, -8388608},
        {std::nanf(""), 0},
    };
    for (const sample_case& c : cases) EXPECT_EQ(to_int24(c.x), c.expected) << c.x;
}

// The export's stream of a render: its 44-byte header, then float frames.
std::vector<uint8_t> export_stream(const std::vector<float>& samples) {
    std::vector<uint8_t> bytes(44 + samples.size() * sizeof(float), 0xAA);  // the header: whatever it holds
    std::memcpy(bytes.data() + 44, samples.data(), samples.size() * sizeof(float));
    return bytes;
}

// Feeds the stream to an encoder of 24-bit WAV in pieces of at most `piece`
// bytes and returns what reached the output file.
std::vector<uint8_t> encode(const std::vector<uint8_t>& stream, int32_t frames, size_t piece, const song_tags& tags) {
    char path[] = "/tmp/encoder_test_XXXXXX";
    render_output out;
    out.fd = mkstemp(path);
    EXPECT_GE(out.fd, 0);
    audio_format format;
    format.samples = SAMPLES_INT24;
    static sound_encoder e;
    encoder_init(&e, &out, format, 22050, frames, tags);
    for (size_t at = 0; at < stream.size(); at += piece) {
        int32_t n = static_cast<int32_t>(std::min(piece, stream.size() - at));
        EXPECT_EQ(encoder_write(stream.data() + at, n, &e), 0);
    }
    EXPECT_EQ(encoder_end(&e, 0), 0);
    std::vector<uint8_t> written(static_cast<size_t>(lseek(out.fd, 0, SEEK_END)));
    EXPECT_EQ(pread(out.fd, written.data(), written.size(), 0), static_cast<ssize_t>(written.size()));
    close(out.fd);
    unlink(path);
    return written;
}

TEST(Encoder, TheSameFileHoweverTheWritesAreSplit) {
    // 5000 frames (more than one conversion buffer of 4096) of a ramp from
    // -1.25 to about 1.25, beyond full scale at both ends.
    const int32_t frames = 5000;
    std::vector<float> samples(2 * frames);
    for (int32_t i = 0; i < 2 * frames; i++) samples[i] = -1.25f + 2.5f * static_cast<float>(i) / (2 * frames);
    song_tags tags;
    tags.title = "Ramp";
    std::vector<uint8_t> stream = export_stream(samples);
    std::vector<uint8_t> whole = encode(stream, frames, stream.size(), tags);
    audio_format format;
    format.samples = SAMPLES_INT24;
    std::vector<uint8_t> header = wav_header(format, 22050, frames, tags);
    ASSERT_EQ(whole.size(), header.size() + 6 * frames);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), whole.begin()));
    for (int32_t i = 0; i < 2 * frames; i++) {
        const uint8_t* s = whole.data() + header.size() + 3 * i;
        int32_t value = static_cast<int32_t>(static_cast<uint32_t>(s[0]) << 8 | static_cast<uint32_t>(s[1]) << 16 |
                                             static_cast<uint32_t>(s[2]) << 24) >> 8;  // little-endian, sign-extended
        ASSERT_EQ(value, to_int24(samples[i])) << "sample " << i;
    }
    // Pieces that cut the header, samples and frames anywhere: 1, 3, 7 and
    // 4099 bytes.
    for (size_t piece : {1, 3, 7, 4099}) EXPECT_EQ(encode(stream, frames, piece, tags), whole) << "pieces of " << piece;
}

}  // namespace
