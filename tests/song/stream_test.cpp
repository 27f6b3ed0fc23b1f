// SPDX-License-Identifier: MIT
// Requests to the renderer while a real audio thread runs (ALSA "null"
// device): answered by the audio thread when it renders the engine, and by
// the bounded wait's fallback when it renders something else. And what
// programs do meanwhile; make test runs these under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "base/clock.h"
#include "base/profile.h"
#include "recorder.h"
#include "song/shared_fields.h"
#include "support/playable_type.h"
#include "sound/sound_stream.h"

// The test program's audio callback: renders the engine it was given.
int user_sound_callback(sound_stream* stream) {
    auto* e = static_cast<zarnow_engine*>(stream->user_data.load());
    if (!e) return 0;
    zarnow_render(1, stream->buffer, stream->frames, stream->channels, stream->sample_rate, stream->out_time, e);
    return 1;
}

TEST(Stream, RequestsReachTheAudioThreadOrFallBack) {
    profile_add_value("audiodevice", "null", nullptr);
    ASSERT_EQ(sound_stream_init(SOUND_MODE_FLOAT32, 44100, 2), 0);
    ASSERT_TRUE(sound_stream_running());
    {
        test_engine t(0);  // no recorder: its log is not for two threads
        zarnow_new_pattern(16, 1, 0, 0, t.e);
        sound_stream_lock();
        g_sound_stream.user_data = t.e;
        sound_stream_unlock();
        zarnow_play(t.e);
        EXPECT_EQ(t.e->playing, 1);
        // the unpaced device makes the audio thread render as fast as it can
        int32_t start = time_ms();
        while (shared_peek(&t.e->line) < 3 && time_ms() - start < 5000) {
        }
        EXPECT_GE(shared_peek(&t.e->line), 3);
        zarnow_stop(t.e);
        EXPECT_EQ(t.e->playing, 0);
        sound_stream_lock();
        g_sound_stream.user_data = nullptr;
        sound_stream_unlock();
    }
    {
        // nobody renders this engine: the requests are carried out here after the bounded wait
        test_engine t(0);
        zarnow_new_pattern(16, 1, 0, 0, t.e);
        int32_t start = time_ms();
        zarnow_play(t.e);
        EXPECT_EQ(t.e->playing, 1);
        zarnow_stop(t.e);
        EXPECT_EQ(t.e->playing, 0);
        EXPECT_LT(time_ms() - start, 5000);
    }
    sound_stream_close();
}

namespace {

// 16 lines of notes into an Echo, from line 8 at 150 bpm.
void echo_song(test_engine& t) {
    const uint8_t mod = static_cast<uint8_t>(add_playable(t.e->net, echo_handler).played + 1);
    const int s = zarnow_new_pattern(16, 2, 0, 0, t.e);
    for (int line = 0; line < 16; line += 3) t.cell(s, line, 0) = {static_cast<uint8_t>(49 + line), 0, mod, 0, 0, 0};
    t.cell(s, 8, 1) = {0, 0, 0, 0, ZARNOW_EFFECT_TEMPO, 150};
}

}  // namespace

// While the audio thread renders the engine, the picture reads what is
// heard (levels, line, a module's level) and the tempo, the transport jumps
// and restarts, and an export renders the same engine with the audio thread
// held off: the export has the bytes of one made before any thread ran, and
// a jump starts at the tempo of the line it jumps to.
TEST(Stream, ProgramsWatchAndDrivePlaybackWhileTheAudioThreadRenders) {
    test_engine before(0), t(0);
    echo_song(before);
    echo_song(t);
    const std::vector<uint8_t> expected = export_bytes(before.e, 1);
    profile_add_value("audiodevice", "null", nullptr);
    ASSERT_EQ(sound_stream_init(SOUND_MODE_FLOAT32, 44100, 2), 0);
    sound_stream_lock();
    g_sound_stream.user_data = t.e;
    sound_stream_unlock();

    zarnow_play_from_beginning(t.e);
    ASSERT_EQ(t.e->playing, 1);
    int32_t start = time_ms();
    int32_t loudest = 0;
    while (clock_diff(time_ms(), start) < 200) {
        const int32_t left = zarnow_get_visual(VISUAL_LEFT, t.e), line = zarnow_get_visual(VISUAL_LINE, t.e);
        EXPECT_TRUE(left >= 0 && left <= 255) << left;
        EXPECT_TRUE(line >= -1 && line < 16) << line;
        loudest = std::max(loudest, zarnow_get_visual(VISUAL_MODULE + 1, t.e));
        const int32_t bpm = t.e->play_bpm;
        EXPECT_TRUE(bpm == 125 || bpm == 150) << bpm;
    }
    EXPECT_GT(loudest, 0);
    zarnow_rewind(9, t.e);
    EXPECT_EQ(t.e->playing, 1);
    EXPECT_EQ(t.e->play_bpm, 150);  // the tempo from line 8 on

    EXPECT_EQ(export_bytes(t.e, 1), expected);
    EXPECT_EQ(t.e->playing, 0);

    zarnow_play_from_beginning(t.e);
    t.e->stop_at_end = 1;
    start = time_ms();
    while (!t.e->song_finished && clock_diff(time_ms(), start) < 5000) std::this_thread::yield();
    EXPECT_EQ(t.e->song_finished, 1);
    EXPECT_EQ(t.e->playing, 0);

    sound_stream_lock();
    g_sound_stream.user_data = nullptr;
    sound_stream_unlock();
    sound_stream_close();
}
