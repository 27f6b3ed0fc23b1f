// Requests to the renderer while a real audio thread runs (ALSA "null"
// device): answered by the audio thread when it renders the engine, and by
// the bounded wait's fallback when it renders something else.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/profile.h"
#include "recorder.h"
#include "song/shared_fields.h"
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
