// SPDX-License-Identifier: MIT
// WAV export: header fields, data size, progress reports, the abort flag,
// and the answer: 0 for a complete file, else the first failure's errno.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "modnet/dsp.h"
#include "modnet/types.h"
#include "recorder.h"

namespace {

uint32_t le32(const std::vector<uint8_t>& f, size_t at) {
    return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& f, size_t at) { return static_cast<uint16_t>(f[at] | f[at + 1] << 8); }

std::vector<int32_t> g_progress;
void record_progress(void*, int32_t p) { g_progress.push_back(p); }
void abort_at_first_report(void*, int32_t) { zarnow_export_abort = 1; }

// A writer that takes `allowed` calls and then answers `answer`, counting
// every call and byte it saw.
struct failing_writer {
    int allowed;
    int answer;
    int calls = 0;
    int64_t bytes = 0;
};
int write_until_failure(const void*, int32_t size, void* target) {
    auto* w = static_cast<failing_writer*>(target);
    w->calls++;
    if (w->calls > w->allowed) return w->answer;
    w->bytes += size;
    return 0;
}

bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

TEST(Export, HeaderOfEmptySong) {
    test_engine t(0);
    std::string path = temp_path("empty.wav");
    EXPECT_EQ(zarnow_export_to_wav(path.c_str(), 0, nullptr, nullptr, t.e), 0);
    std::vector<uint8_t> f = read_file(path);
    ASSERT_EQ(f.size(), 44u);
    EXPECT_EQ(std::memcmp(&f[0], "RIFF", 4), 0);
    EXPECT_EQ(le32(f, 4), 36u);
    EXPECT_EQ(le32(f, 40), 0u);
    EXPECT_EQ(t.e->playing, 0);  // nothing rendered: no play request is left behind
}

TEST(Export, HeaderFieldsBothFormats) {
    struct format_case {
        int format;
        uint16_t tag, align, bits;
    } cases[] = {{0, 1, 4, 16}, {1, 3, 8, 32}};
    for (const auto& c : cases) {
        test_engine t;
        int s = zarnow_new_pattern(4, 1, 0, 0, t.e);
        t.cell(s, 0, 0) = {61, 0, 2, 0, 0, 0};
        std::string path = temp_path("four_lines.wav");
        zarnow_export_to_wav(path.c_str(), c.format, nullptr, nullptr, t.e);
        std::vector<uint8_t> f = read_file(path);
        const uint32_t frames = 4 * 5292;
        const uint32_t data = frames * c.align;
        ASSERT_EQ(f.size(), 44 + data);
        EXPECT_EQ(std::memcmp(&f[8], "WAVEfmt ", 8), 0);
        EXPECT_EQ(le32(f, 4), data + 36);
        EXPECT_EQ(le32(f, 16), 16u);
        EXPECT_EQ(le16(f, 20), c.tag);
        EXPECT_EQ(le16(f, 22), 2);
        EXPECT_EQ(le32(f, 24), 44100u);
        EXPECT_EQ(le32(f, 28), 44100u * c.align);
        EXPECT_EQ(le16(f, 32), c.align);
        EXPECT_EQ(le16(f, 34), c.bits);
        EXPECT_EQ(std::memcmp(&f[36], "data", 4), 0);
        EXPECT_EQ(le32(f, 40), data);
        // the note sounds from the first frame: 0.5 -> 16384 (16-bit) or 0.5f
        if (c.format == 0) EXPECT_EQ(le16(f, 44), 16384);
        else EXPECT_EQ(le32(f, 44), 0x3F000000u);
        EXPECT_EQ(t.e->playing, 0);
    }
}

TEST(Export, ProgressAndAbort) {
    test_engine t;
    zarnow_new_pattern(64, 1, 0, 0, t.e);  // 64 x 5292 = 338688 frames
    std::string path = temp_path("long.wav");
    g_progress.clear();
    zarnow_export_to_wav(path.c_str(), 0, record_progress, nullptr, t.e);
    // 32768-frame chunks; a report once more than 64000 frames have passed, i.e. every second chunk:
    // after 65536, 131072, 196608, 262144 and 327680 frames, each divided by 338688 / 256 = 1323:
    // 65536 / 1323 = 49, 131072 / 1323 = 99, 148, 198, 327680 / 1323 = 247
    EXPECT_EQ(g_progress, (std::vector<int32_t>{49, 99, 148, 198, 247}));
    EXPECT_EQ(zarnow_export_to_wav(path.c_str(), 0, abort_at_first_report, nullptr, t.e), EINTR);
    EXPECT_EQ(read_file(path).size(), 44u + 65536u * 4);
    EXPECT_EQ(zarnow_export_abort, 0);
}

TEST(Export, TwoExportsAreIdentical) {
    test_engine t;
    int s = zarnow_new_pattern(8, 1, 0, 0, t.e);
    t.cell(s, 0, 0) = {61, 0, 2, 0, 8, 0x0304};
    std::string a = temp_path("a.wav"), b = temp_path("b.wav");
    zarnow_export_to_wav(a.c_str(), 1, nullptr, nullptr, t.e);
    zarnow_export_to_wav(b.c_str(), 1, nullptr, nullptr, t.e);
    EXPECT_EQ(read_file(a), read_file(b));
}

TEST(Export, AnswersTheFirstFailure) {
    test_engine t;
    zarnow_new_pattern(64, 1, 0, 0, t.e);  // 338688 frames: the header and 11 chunks of at most 32768
    std::string folder = temp_path("folder");
    mkdir(folder.c_str(), 0700);
    struct file_case {
        std::string path;
        int answer;
    } files[] = {
        {temp_path("no/such/folder.wav"), ENOENT},
        {folder, EISDIR},
        {"/dev/full", ENOSPC},  // the header waits in the stream's buffer; the first chunk fails
    };
    for (const auto& c : files) {
        EXPECT_EQ(zarnow_export_to_wav(c.path.c_str(), 0, nullptr, nullptr, t.e), c.answer) << c.path;
        EXPECT_EQ(t.e->playing, 0) << c.path;
    }
    EXPECT_FALSE(file_exists(temp_path("no/such/folder.wav")));

    // The writer's own answer comes back, and nothing is rendered or written after it.
    struct writer_case {
        int allowed;
        int64_t bytes;
    } writers[] = {{0, 0}, {1, 44}, {3, 44 + 2 * 32768 * 4}};
    for (const auto& c : writers) {
        failing_writer w{c.allowed, EPIPE};
        g_recorded.clear();
        EXPECT_EQ(zarnow_export_wav(write_until_failure, &w, 0, nullptr, nullptr, t.e), EPIPE);
        EXPECT_EQ(w.calls, c.allowed + 1);
        EXPECT_EQ(w.bytes, c.bytes);
        int64_t rendered = 0;
        for (const auto& r : recorded(MODNET_CMD_RENDER_REPLACE)) rendered += r.frames;
        // After the header each call carries one rendered chunk; the chunk
        // whose write failed is the last one rendered.
        EXPECT_EQ(rendered, c.allowed * 32768) << c.allowed;
        EXPECT_EQ(t.e->playing, 0);
    }
}

TEST(Export, RefusesASongLongerThanAWavFile) {
    // The RIFF size (data + 36) is a signed 32-bit field: 16-bit stereo holds
    // (2147483647 - 36) / 4 = 536870902 frames, float (2147483647 - 36) / 8 = 268435451.
    EXPECT_EQ(zarnow_wav_max_frames(0), 536870902);
    EXPECT_EQ(zarnow_wav_max_frames(1), 268435451);
    // At speed 1 a line is one tick: ((44100 x 60 x 256 / 125) / 24) / 256 = 882 frames.
    // 536870902 / 882 = 608697.1 lines fit in 16 bits, 268435451 / 882 = 304348.6 in float.
    struct length_case {
        int format;
        int32_t lines;
        bool fits;
    } cases[] = {{0, 608697, true}, {0, 608698, false}, {1, 304348, true}, {1, 304349, false}};
    for (const auto& c : cases) {
        test_engine t;
        t.e->speed = 1;
        zarnow_new_pattern(1, 1, c.lines - 1, 0, t.e);  // one line at the song's last line
        ASSERT_EQ(zarnow_get_song_length(t.e), 882 * c.lines);
        failing_writer w{0, EIO};
        EXPECT_EQ(zarnow_export_wav(write_until_failure, &w, c.format, nullptr, nullptr, t.e), c.fits ? EIO : EFBIG);
        EXPECT_EQ(w.calls, c.fits ? 1 : 0) << c.lines;
        std::string path = temp_path("too_long.wav");
        if (!c.fits) {
            EXPECT_EQ(zarnow_export_to_wav(path.c_str(), c.format, nullptr, nullptr, t.e), EFBIG);
            EXPECT_FALSE(file_exists(path));  // refused before the file was made
        }
    }
}

TEST(Export, NoiseOfEarlierRendersDoesNotReachTheFile) {
    // An Echo fed nothing still passes on its denormal noise; two exports of
    // equal engines are equal whatever was drawn from the noise in between.
    std::vector<uint8_t> files[2];
    for (auto& file : files) {
        test_engine t(0);
        int echo = modnet_add_synth(echo_handler, nullptr, 0, 0, 0, 0, t.e->net);
        modnet_make_link(0, echo, t.e->net);
        zarnow_new_pattern(16, 1, 0, 0, t.e);
        std::string path = temp_path("noise.wav");
        ASSERT_EQ(zarnow_export_to_wav(path.c_str(), 1, nullptr, nullptr, t.e), 0);
        file = read_file(path);
        for (int i = 0; i < 12345; i++) denormal_noise();
    }
    ASSERT_EQ(files[0].size(), 44u + 16 * 5292 * 8);
    bool heard = false;
    for (size_t i = 44; i < files[0].size(); i++) heard = heard || files[0][i] != 0;
    EXPECT_TRUE(heard) << "the noise reaches the file, so the comparison can fail";
    EXPECT_EQ(files[0], files[1]);
}
