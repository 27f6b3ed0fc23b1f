// Song length: frames per line from tempo and speed, tempo effects, limits.
#include <gtest/gtest.h>

#include "base/mem.h"
#include "recorder.h"
#include "sound/sound_stream.h"

namespace {

// One pattern of `lines` lines at x 0 with 2 tracks.
int one_pattern(test_engine& t, int lines) { return zarnow_new_pattern(lines, 2, 0, 0, t.e); }

}  // namespace

TEST(SongLength, SixteenLinesAtDefaultTempo) {
    test_engine t(0);
    EXPECT_EQ(zarnow_get_song_length(t.e), 0);
    one_pattern(t, 16);
    // tick = ((44100 * 60 * 256) / 125) / 24 = 225792 = 882 frames; line = 6 x 882 = 5292
    EXPECT_EQ(zarnow_get_song_length(t.e), 16 * 5292);  // 84672
}

TEST(SongLength, TempoAndSpeedEffects) {
    struct tempo_case {
        uint16_t ctl_effect, value;
        int32_t expected;
    } cases[] = {
        // bpm 150: tick = (44100 x 60 x 256 / 150) / 24 = 188160 = 735 frames; line 4410
        {0x000F, 150, 8 * 5292 + 8 * 4410},  // 77616
        // speed 3: 3 x 882 = 2646 per line
        {0x000F, 3, 8 * 5292 + 8 * 2646},
        // speed 0 and 1 both give one tick per line
        {0x000F, 0, 8 * 5292 + 8 * 882},
        {0x000F, 1, 8 * 5292 + 8 * 882},
        // in a controller column the tempo effect does not count
        {0x010F, 150, 16 * 5292},
    };
    for (const auto& c : cases) {
        test_engine t(0);
        int s = one_pattern(t, 16);
        t.cell(s, 8, 1) = {0, 0, 0, 0, c.ctl_effect, c.value};
        EXPECT_EQ(zarnow_get_song_length(t.e), c.expected) << c.ctl_effect << " " << c.value;
    }
}

TEST(SongLength, LaterPatternWinsOnTheSameLine) {
    test_engine t(0);
    int a = one_pattern(t, 16);
    int b = zarnow_new_pattern(1, 1, 8, 0, t.e);
    t.cell(a, 8, 0) = {0, 0, 0, 0, 0x000F, 150};
    t.cell(b, 0, 0) = {0, 0, 0, 0, 0x000F, 250};
    // bpm 250: (677376000 / 250) / 24 = 112896 = 441 frames; line 2646
    EXPECT_EQ(zarnow_get_song_length(t.e), 8 * 5292 + 8 * 2646);
}

TEST(SongLength, FractionsOfFramesAccumulate) {
    test_engine t(0);
    one_pattern(t, 16);
    t.e->bpm = 127;
    // tick = (677376000 / 127) / 24 = 5333669 / 24 = 222236; line = 6 x 222236 = 1333416
    // = 5208 frames + 168/256; 16 lines: 16 x 5208 + (16 x 168) / 256 = 83328 + 10
    EXPECT_EQ(zarnow_get_song_length(t.e), 83338);
}

TEST(SongLength, At48000TicksAre960Frames) {
    g_sound_stream.sample_rate = 48000;
    test_engine t(0);
    g_sound_stream.sample_rate = 0;
    one_pattern(t, 16);
    // tick = ((48000 * 60 * 256) / 125) / 24 = 245760 = 960 frames
    EXPECT_EQ(zarnow_get_song_length(t.e), 16 * 6 * 960);
}

TEST(SongLength, FarPatternSaturatesWithoutPerLineMemory) {
    test_engine t(0);
    zarnow_new_pattern(1, 1, 2000000000, 0, t.e);
    int32_t before = mem_get_usage(0);
    // 2000000001 lines x 5292 frames do not fit in 32 bits
    EXPECT_EQ(zarnow_get_song_length(t.e), INT32_MAX);
    EXPECT_EQ(mem_get_usage(0), before);
}
