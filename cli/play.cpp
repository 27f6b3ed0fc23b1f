// `zarnow play`: plays a song once through the sound stream configured in
// the player's config.ini, showing the time and line; Ctrl-C stops it. A
// device that fails during playback ends the command with the device's message.
#include <alsa/asoundlib.h>
#include <cstdio>
#include <ctime>
#include <string>
#include <unistd.h>

#include "base/clock.h"
#include "base/mem.h"
#include "base/profile.h"
#include "base/program_paths.h"
#include "cli/tool.h"
#include "player/album.h"
#include "sound/sound_stream.h"

namespace {

constexpr int32_t kDefaultRate = 44100;

// The configured `frequency`, or the default without one; 0 after a message
// when it is not a rate the engine renders.
int32_t configured_rate() {
    int32_t rate = profile_get_int("frequency", nullptr);
    if (rate == -1) return kDefaultRate;
    if (rate >= kMinRate && rate <= kMaxRate) return rate;
    fail(std::string("frequency ") + profile_get_str("frequency", nullptr) + " in the configuration: the engine plays " +
         std::to_string(kMinRate) + " to " + std::to_string(kMaxRate) + " Hz");
    return 0;
}

std::string device_error(const char* what) {
    int error = sound_stream_error();
    return error ? std::string(what) + ": " + snd_strerror(error) : std::string(what);
}

}  // namespace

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
    program_paths_find(PLAYER_PROGRAM_NAME, nullptr, &g_program_paths, album_in_folder);  // the player's configuration
    profile_load(g_program_paths.config, nullptr);
    int32_t rate = configured_rate();
    if (rate == 0 || sound_stream_init(SOUND_MODE_FLOAT32, rate, 2)) {
        profile_close(nullptr);
        return rate == 0 ? 1 : fail(device_error("cannot open the sound device"));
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
    // The audio thread ends by itself only when the device failed.
    bool device_failed = !g_tool.interrupted && !e->song_finished && !sound_stream_running();
    if (tty) std::printf("\n");
    zarnow_stop(e);
    sound_stream_lock();
    g_sound_stream.user_data = nullptr;
    sound_stream_unlock();
    zarnow_engine_close(e);
    sound_stream_close();
    profile_close(nullptr);
    mem_free_all();
    if (device_failed) return fail(device_error("the sound device failed during playback"));
    std::printf(g_tool.interrupted ? "stopped\n" : "finished\n");
    return 0;
}
