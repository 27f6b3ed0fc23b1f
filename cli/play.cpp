// `zarnow play`: plays a song once through the sound stream configured in
// the player's config.ini, showing the time and line; Ctrl-C stops it.
#include <cstdio>
#include <ctime>
#include <string>
#include <unistd.h>

#include "base/clock.h"
#include "base/mem.h"
#include "base/profile.h"
#include "base/program_paths.h"
#include "cli/tool.h"
#include "sound/sound_stream.h"

// The audio thread's request for sound: renders the engine it was given.
int user_sound_callback(sound_stream* stream) {
    auto* e = static_cast<zarnow_engine*>(stream->user_data.load());
    if (!e || !e->initialized) return 0;
    zarnow_render((stream->mode & SOUND_MODE_FLOAT32) != 0, stream->buffer, stream->frames, stream->channels,
                  stream->sample_rate, stream->out_time, e);
    return 1;
}

int command_play(const char* song) {
    std::string problem = check_song_file(song);
    if (!problem.empty()) return fail(problem);
    program_paths_find("velmora", nullptr, &g_program_paths);  // the player's configuration
    profile_load(g_program_paths.config, nullptr);
    int rate = profile_get_int("frequency", nullptr);
    if (rate <= 0) rate = 44100;
    if (sound_stream_init(SOUND_MODE_FLOAT32, rate, 2)) {
        profile_close(nullptr);
        return fail("cannot open the sound device");
    }
    catch_stop_signals(true);
    // The audio thread renders the engine from before the load on, so that
    // the loader's stop request is answered at once.
    zarnow_engine* e = &g_tool.engine;
    zarnow_engine_init(0, e);
    sound_stream_lock();
    g_sound_stream.user_data = e;
    sound_stream_unlock();
    zarnow_load_song(song, e);
    int32_t total = zarnow_get_song_length(e);
    zarnow_play_from_beginning(e);
    e->stop_at_end = 1;
    bool tty = isatty(1);
    while (!g_tool.interrupted && !e->song_finished && sound_stream_running()) {
        int32_t played = clock_diff(time_ms(), e->start_time);
        std::printf("%s%s / %s  line %d%s", tty ? "\r" : "", duration_text(played, 1000).c_str(),
                    duration_text(total, e->net->sampling_freq).c_str(), e->line, tty ? "" : "\n");
        std::fflush(stdout);
        timespec pause{0, tty ? 200000000L : 999000000L};
        nanosleep(&pause, nullptr);
    }
    if (tty) std::printf("\n");
    zarnow_stop(e);
    sound_stream_lock();
    g_sound_stream.user_data = nullptr;
    sound_stream_unlock();
    zarnow_engine_close(e);
    sound_stream_close();
    profile_close(nullptr);
    mem_free_all();
    std::printf(g_tool.interrupted ? "stopped\n" : "finished\n");
    return 0;
}
