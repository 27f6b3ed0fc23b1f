// WAV export: header fields, data size, progress reports and the abort flag.
#include <gtest/gtest.h>

#include <cstring>

#include "recorder.h"

namespace {

uint32_t le32(const std::vector<uint8_t>& f, size_t at) {
    return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& f, size_t at) { return static_cast<uint16_t>(f[at] | f[at + 1] << 8); }

std::vector<int32_t> g_progress;
void record_progress(void*, int32_t p) { g_progress.push_back(p); }
void abort_at_first_report(void*, int32_t) { zarnow_export_abort = 1; }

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
    zarnow_export_to_wav(path.c_str(), 0, abort_at_first_report, nullptr, t.e);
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
