// SPDX-License-Identifier: MIT
// `zarnow play`: plays songs once each, in order, as an album, through the
// sound stream configured in the player's config.ini; on a terminal one
// status line shows the track, its name and the time. A song that cannot be
// loaded is skipped with its message. Ctrl-C stops. The engine plays at the
// rate the device plays. A device that fails during playback ends the command
// with the device's message; one that stops taking data is named, and the
// command still stops on the first signal.
#include <alsa/asoundlib.h>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <unistd.h>

#include "base/clock.h"
#include "base/mem.h"
#include "base/profile.h"
#include "base/program_paths.h"
#include "cli/names.h"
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

// Names a stall of the device once, when it begins.
void say_stall(bool* said, bool tty) {
    bool stalled = sound_stream_stalled() != 0;
    if (stalled && !*said) std::fprintf(stderr, "%szarnow: the sound device stopped taking data\n", tty ? "\n" : "");
    *said = stalled;
}

// What the status line says of the track playing: its place among several,
// its name (escaped: a song's name may hold control bytes) and the time.
std::string status_text(size_t track, size_t tracks, zarnow_engine* e, int32_t total) {
    std::string text;
    if (tracks > 1) text = "[" + std::to_string(track + 1) + "/" + std::to_string(tracks) + "] ";
    if (e->name && e->name[0]) text += escaped_name(e->name, static_cast<size_t>(-1), false) + "  ";
    int32_t played = clock_diff(time_ms(), e->start_time);
    return text + duration_text(played, 1000) + " / " + duration_text(total, e->net->sampling_freq) + "  line " +
           std::to_string(zarnow_get_visual(VISUAL_LINE, e));
}

// Plays the loaded song to its end, a stop signal, or a failed device,
// showing its status: on a terminal one line rewritten in place, elsewhere
// a line a second.
void play_loaded_song(size_t track, size_t tracks, bool tty, bool* said_stall) {
    zarnow_engine* e = &g_tool.engine;
    int32_t total = zarnow_get_song_length(e);
    zarnow_play_from_beginning(e);
    e->stop_at_end = 1;
    size_t shown = 0;  // the width of the status line on the terminal
    while (!g_tool.interrupted && !e->song_finished && sound_stream_running()) {
        say_stall(said_stall, tty && shown);
        if (!g_tool.quiet) {
            std::string text = status_text(track, tracks, e, total);
            if (tty) std::printf("\r%s%*s", text.c_str(), static_cast<int>(shown > text.size() ? shown - text.size() : 0), "");
            else std::printf("%s\n", text.c_str());
            shown = std::max(shown, text.size());
            std::fflush(stdout);
        }
        timespec pause{0, tty ? 200000000L : 999000000L};
        nanosleep(&pause, nullptr);
    }
    if (tty && shown) std::printf("\r%*s\r", static_cast<int>(shown), "");
    zarnow_stop(e);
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

int command_play(const std::vector<std::string>& operands) {
    std::vector<std::string> songs;
    if (collect_songs(operands, &songs)) return 1;
    // One song that cannot be played is refused before the device opens.
    if (songs.size() == 1) {
        std::string problem = check_song_file(songs[0].c_str());
        if (!problem.empty()) return fail(problem);
    }
    program_paths_find(PLAYER_PROGRAM_NAME, nullptr, &g_program_paths, album_in_folder);  // the player's configuration
    profile_load(g_program_paths.config, nullptr);
    int32_t rate = configured_rate();
    if (rate == 0 || sound_stream_init(SOUND_MODE_FLOAT32, rate, 2)) {
        profile_close(nullptr);
        return rate == 0 ? 1 : fail(device_error("cannot open the sound device"));
    }
    // The engine is created at the device's rate.
    const int32_t device_rate = g_sound_stream.sample_rate;
    if (device_rate < kMinRate || device_rate > kMaxRate) {
        sound_stream_close();
        profile_close(nullptr);
        return fail("the sound device plays " + std::to_string(device_rate) + " Hz: the engine plays " +
                    std::to_string(kMinRate) + " to " + std::to_string(kMaxRate) + " Hz");
    }
    if (device_rate != rate && !g_tool.quiet)
        std::printf("the sound device plays %d Hz, not the %d Hz of the configuration\n", device_rate, rate);
    // The audio thread renders the engine from before the first load on, so
    // that the loader's stop request is answered at once.
    zarnow_engine* e = &g_tool.engine;
    zarnow_engine_init(0, e);
    sound_stream_lock();
    g_sound_stream.user_data = e;
    sound_stream_unlock();
    bool tty = isatty(STDOUT_FILENO);
    int status = 0;
    bool device_failed = false;
    bool said_stall = false;
    bool played_any = false;
    for (size_t track = 0; track < songs.size() && !g_tool.interrupted && !device_failed; track++) {
        if (load_song(songs[track].c_str())) {
            status = 1;  // skipped, as the player skips a song it cannot load
            continue;
        }
        played_any = true;
        play_loaded_song(track, songs.size(), tty, &said_stall);
        // The audio thread ends by itself only when the device failed.
        device_failed = !g_tool.interrupted && !e->song_finished && !sound_stream_running();
    }
    sound_stream_lock();
    g_sound_stream.user_data = nullptr;
    sound_stream_unlock();
    zarnow_engine_close(e);
    sound_stream_close();
    say_stall(&said_stall, false);
    profile_close(nullptr);
    mem_free_all();
    if (device_failed) return fail(device_error("the sound device failed during playback"));
    // Nothing to report when every song was refused.
    if (!g_tool.quiet && (played_any || g_tool.interrupted))
        std::printf(g_tool.interrupted ? "stopped\n" : "finished\n");
    return status;
}
