// SPDX-License-Identifier: MIT
// WAV headers: the export's 44 bytes without tags, and the INFO list with
// them, byte for byte as the layout gives them.
#include "cli/wav_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/dprint.h"
#include "base/mem.h"
#include "song/zarnow.h"

namespace {

uint32_t le32(const std::vector<uint8_t>& h, size_t at) {
    return h[at] | h[at + 1] << 8 | h[at + 2] << 16 | static_cast<uint32_t>(h[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& h, size_t at) { return static_cast<uint16_t>(h[at] | h[at + 1] << 8); }
std::string text(const std::vector<uint8_t>& h, size_t at, size_t n) {
    return std::string(reinterpret_cast<const char*>(h.data() + at), n);
}

int capture(const void* bytes, int32_t size, void* target) {
    auto* into = static_cast<std::vector<uint8_t>*>(target);
    into->insert(into->end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
    return 0;
}

zarnow_engine g_engine;

TEST(WavFile, WithoutTagsTheHeaderIsTheExports) {
    // An engine without patterns exports a song of 0 frames: its header alone.
    dprint_set_file(nullptr);  // as the tool does: no log file
    zarnow_engine_init(0, &g_engine);
    for (int format : {0, 1}) {
        std::vector<uint8_t> exported;
        ASSERT_EQ(zarnow_export_wav(capture, &exported, format, nullptr, nullptr, &g_engine), 0);
        audio_format f;
        f.samples = format == 1 ? SAMPLES_FLOAT32 : SAMPLES_INT16;
        EXPECT_EQ(wav_header(f, g_engine.net->sampling_freq, 0, song_tags{}), exported) << "format " << format;
    }
    zarnow_engine_close(&g_engine);
    mem_free_all();
}

TEST(WavFile, TagsGoIntoAnInfoListBeforeTheData) {
    // 1000 frames of 24-bit stereo at 48000 Hz: block align 2 x 3 = 6, byte
    // rate 48000 x 6 = 288000, data 1000 x 6 = 6000 bytes.
    audio_format f;
    f.samples = SAMPLES_INT24;
    song_tags tags;
    tags.title = "Tide";
    tags.artist = "Hollowtide";
    tags.album = "Velmora";
    tags.track = 4;
    std::vector<uint8_t> h = wav_header(f, 48000, 1000, tags);
    // Entries: 8 bytes of ID and size, the text with its NUL, a pad byte
    // when that is odd. INAM "Tide": 5 + 1 pad -> 14; IART "Hollowtide":
    // 11 + 1 -> 20; IPRD "Velmora": 8 -> 16; IPRT "4": 2 -> 10. The list:
    // "INFO" and 14 + 20 + 16 + 10 = 60 bytes, its size 64, 72 with its own
    // ID and size; the header 44 + 72 = 116 bytes; RIFF size 116 - 8 + 6000.
    ASSERT_EQ(h.size(), 116u);
    EXPECT_EQ(text(h, 0, 4), "RIFF");
    EXPECT_EQ(le32(h, 4), 108u + 6000u);
    EXPECT_EQ(text(h, 8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(h, 16), 16u);
    EXPECT_EQ(le16(h, 20), 1u);  // integer PCM
    EXPECT_EQ(le16(h, 22), 2u);
    EXPECT_EQ(le32(h, 24), 48000u);
    EXPECT_EQ(le32(h, 28), 288000u);
    EXPECT_EQ(le16(h, 32), 6u);
    EXPECT_EQ(le16(h, 34), 24u);
    EXPECT_EQ(text(h, 36, 4), "LIST");
    EXPECT_EQ(le32(h, 40), 64u);
    EXPECT_EQ(text(h, 44, 4), "INFO");
    EXPECT_EQ(text(h, 48, 8), std::string("INAM\x05\0\0\0", 8));
    EXPECT_EQ(text(h, 56, 6), std::string("Tide\0\0", 6));
    EXPECT_EQ(text(h, 62, 8), std::string("IART\x0B\0\0\0", 8));
    EXPECT_EQ(text(h, 70, 12), std::string("Hollowtide\0\0", 12));
    EXPECT_EQ(text(h, 82, 8), std::string("IPRD\x08\0\0\0", 8));
    EXPECT_EQ(text(h, 90, 8), std::string("Velmora\0", 8));
    EXPECT_EQ(text(h, 98, 8), std::string("IPRT\x02\0\0\0", 8));
    EXPECT_EQ(text(h, 106, 2), std::string("4\0", 2));
    EXPECT_EQ(text(h, 108, 4), "data");
    EXPECT_EQ(le32(h, 112), 6000u);
}

TEST(WavFile, EmptyTagsAreLeftOut) {
    audio_format f;
    song_tags tags;
    tags.title = "ab";  // 3 with the NUL, padded to 4: the entry is 12, the list 8 + 4 + 12 = 24
    std::vector<uint8_t> h = wav_header(f, 44100, 0, tags);
    ASSERT_EQ(h.size(), 44u + 24u);
    EXPECT_EQ(text(h, 36, 4), "LIST");
    EXPECT_EQ(le32(h, 40), 16u);
    EXPECT_EQ(text(h, 48, 4), "INAM");
    EXPECT_EQ(text(h, 60, 4), "data");
}

TEST(WavFile, MostFramesKeepTheRiffSizeSigned) {
    struct limit_case {
        sample_kind samples;
        bool tagged;
        int32_t most;
    };
    // The RIFF size, header - 8 + data, stays within 2^31 - 1 = 2147483647.
    // Plain: (2147483647 - 36) / 4 = 536870902, / 8 = 268435451, / 6 =
    // 357913935. With the 72-byte list above: (2147483647 - 108) / 6 =
    // 357913923.
    const limit_case cases[] = {
        {SAMPLES_INT16, false, 536870902},
        {SAMPLES_FLOAT32, false, 268435451},
        {SAMPLES_INT24, false, 357913935},
        {SAMPLES_INT24, true, 357913923},
    };
    song_tags tags;
    tags.title = "Tide";
    tags.artist = "Hollowtide";
    tags.album = "Velmora";
    tags.track = 4;
    for (const limit_case& c : cases) {
        audio_format f;
        f.samples = c.samples;
        EXPECT_EQ(wav_max_frames(f, c.tagged ? tags : song_tags{}), c.most);
    }
    // The export's own limits are the plain ones.
    EXPECT_EQ(zarnow_wav_max_frames(0), 536870902);
    EXPECT_EQ(zarnow_wav_max_frames(1), 268435451);
}

}  // namespace
