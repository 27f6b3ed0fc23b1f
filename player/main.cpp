// SPDX-License-Identifier: MIT
// Program entry of the album player: reads the command line before anything
// starts, then brings the engine up in a fixed order (log, configuration,
// window system, the picture's textures and the first song, sound stream),
// runs the main loop until the window manager asks to exit, and tears down
// in reverse, ending with the memory report. The log survives only failed
// or leaking runs and runs in which the sound device failed or stopped taking
// data. Which configuration, album and log folder it uses is decided first
// (base/program_paths.h: in place in the source tree, installed elsewhere).
#include <cstdio>
#include <cstring>

#include "base/dprint.h"
#include "base/mem.h"
#include "base/profile.h"
#include "base/program_paths.h"
#include "base/v3file.h"
#include "base/version.h"
#include "player/album.h"
#include "player/command_line.h"
#include "player/keys.h"
#include "player/player.h"
#include "song/zarnow.h"
#include "sound/sound_stream.h"
#include "wm/device.h"
#include "wm/window_manager.h"

window_manager g_wm;

namespace {

constexpr const char* kDefaultTitle = "Velmora";
constexpr const char* kEngineName = "Velvane Engine v1.5";
constexpr int kDefaultRate = 44100;

// 1 for a rate the engine renders; 0 after a message otherwise.
int engine_plays(int rate) {
    if (rate >= ZARNOW_MIN_RATE && rate <= ZARNOW_MAX_RATE) return 1;
    dprint("ERROR. Sampling frequency %d Hz: the engine plays %d to %d Hz\n", rate, ZARNOW_MIN_RATE, ZARNOW_MAX_RATE);
    return 0;
}

void print_banner() {
    dprint("\n");
    dprint("\n");
    dprint("%s\n", kEngineName);
    dprint("%s\n", "Mar 18 2009");
    dprint("\n");
    dprint("STARTING...\n");
    dprint("\n");
    dprint("\n");
}

// Whether the file at path is one of our logs (it starts with the banner),
// or there is none: only then may it be replaced.
bool log_replaceable(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return true;
    char start[64];
    size_t n = std::fread(start, 1, sizeof start - 1, f);
    std::fclose(f);
    start[n] = 0;
    return std::strncmp(start, "\n\n", 2) == 0 && std::strncmp(start + 2, kEngineName, std::strlen(kEngineName)) == 0;
}

// The configured rate, or the default; 0 (after a message) for a rate the
// engine does not render.
int configured_rate() {
    int rate = profile_get_int("frequency", nullptr);
    if (rate == -1) return kDefaultRate;
    if (!engine_plays(rate)) return 0;
    if (rate < kDefaultRate) dprint("ERROR. Sampling frequency must be >= 44100\n");
    return rate;
}

void print_help() {
    std::printf("%s\n", PLAYER_USAGE);
    std::printf("Plays the album Velmora by Hollowtide, synthesised as it plays.\n\n");
    std::printf("  --fullscreen  start in full screen\n");
    std::printf("  --help        show this help and end\n");
    std::printf("  --version     show the version and end\n\n");
    std::printf("Keys:\n");
    key_help_print(stdout);
    std::printf("\nvelmora(1) tells where the player keeps its configuration, log and place.\n");
}

// Runs the player from the window system's start to its close; returns 1
// when the main loop was reached and left normally, 0 when start-up failed.
// *sound_failed tells whether the sound device failed or stalled meanwhile.
int run_player(int argc, char** argv, const player_options& options, int* sound_failed) {
    const char* title = profile_get_str("windowname", nullptr);
    if (!title) title = kDefaultTitle;
    int flags = DEVICE_FLAG_FOLLOW_RESIZE;
    if (profile_get_int("noborder", nullptr) != -1) flags |= DEVICE_FLAG_NO_BORDER;
    if (options.fullscreen) flags |= DEVICE_FLAG_FULLSCREEN;
    if (win_init(title, 640, 640, flags, argc, argv, &g_wm) != 0) return 0;
    // The picture and the first song are made ready before the sound, so
    // that the stream's first buffer is already the song.
    user_prepare(&g_wm);
    int rate = configured_rate();
    if (rate == 0 || sound_stream_init(SOUND_MODE_FLOAT32, rate, 2) != 0) {
        user_close(&g_wm);
        win_close(&g_wm);
        return 0;
    }
    // The engine renders at the rate the device plays.
    if (!engine_plays(g_sound_stream.sample_rate)) {
        sound_stream_close();
        user_close(&g_wm);
        win_close(&g_wm);
        return 0;
    }
    sound_stream_unlock();
    user_start(&g_wm);
    wm_event event;
    do {
        // Every queued event before the next frame: input never waits
        // behind the frame pacing.
        for (int i = 0; i < WM_EVENTS && event_step(&event, &g_wm); i++) {
        }
        user_update(&g_wm);
        sound_stream_report();
    } while (!frame_end(&g_wm));
    // The stream first: once its thread is gone nothing renders the engines,
    // and closing them waits for no handshake.
    sound_stream_close();
    *sound_failed = sound_stream_report();
    user_close(&g_wm);
    win_close(&g_wm);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    player_options options{};
    const char* refused = nullptr;
    switch (player_read_arguments(argc, argv, &options, &refused)) {
    case PLAYER_HELP: print_help(); return 0;
    case PLAYER_VERSION: std::printf("velmora %s\n", kVelvaneVersion); return 0;
    case PLAYER_USAGE_ERROR:
        std::fprintf(stderr, "velmora: unknown argument '%s'\n%s\n", refused, PLAYER_USAGE);
        return 2;
    case PLAYER_RUN: break;
    }
    program_paths_find(PLAYER_PROGRAM_NAME, nullptr, &g_program_paths, album_in_folder);
    int no_log_folder = program_paths_make_log_folder(&g_program_paths);
    // A file of that name that is not a log of ours stays as it is.
    bool foreign_log = g_program_paths.log[0] && !log_replaceable(g_program_paths.log);
    char kept_file[PROGRAM_PATH_BYTES];
    std::snprintf(kept_file, sizeof kept_file, "%s", g_program_paths.log);
    if (foreign_log) g_program_paths.log[0] = 0;
    dprint_set_file(g_program_paths.log);
    if (g_program_paths.log[0]) dprint_remove_file();
    print_banner();
    if (no_log_folder) dprint("MAIN: no folder for the log file, messages go to standard output only\n");
    if (foreign_log) dprint("MAIN: %s is not a log of this program; it is left alone and no log is written\n", kept_file);
    v3_get_disks();
    profile_new(nullptr);
    if (g_program_paths.unread_config[0])
        dprint("MAIN: cannot read the configuration %s, reading %s instead\n", g_program_paths.unread_config,
               g_program_paths.config);
    profile_load(g_program_paths.config, nullptr);
    int sound_failed = 0;
    int completed = run_player(argc, argv, options, &sound_failed);
    profile_close(nullptr);
    dprint_free_buffer();
    int leaked = mem_free_all();
    dprint("\n");
    dprint("\n");
    dprint("BYE !\n");
    dprint("\n");
    dprint("\n");
    if (completed && !leaked && !sound_failed && g_program_paths.log[0]) dprint_remove_file();
    // A start-up that never reached the main loop is a failure for the caller.
    return completed ? 0 : 1;
}
