// Program entry of the album player: brings the engine up in a fixed order
// (log, configuration, window system, sound stream, player screen), runs the
// main loop until the window manager asks to exit, and tears down in reverse,
// ending with the memory report. The log survives only failed or leaking runs
// and runs in which the sound device failed or stopped taking data.
// Which configuration, album and log folder it uses is decided first
// (base/program_paths.h: in place in the source tree, installed elsewhere).
#include "base/dprint.h"
#include "base/mem.h"
#include "base/profile.h"
#include "base/program_paths.h"
#include "base/v3file.h"
#include "player/player.h"
#include "song/zarnow.h"
#include "sound/sound_stream.h"
#include "wm/device.h"
#include "wm/window_manager.h"

window_manager g_wm;

namespace {

constexpr const char* kDefaultTitle = "Velmora. by Hollowtide 2009";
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
    dprint("%s\n", "Velvane Engine v1.5");
    dprint("%s\n", "Mar 18 2009");
    dprint("\n");
    dprint("STARTING...\n");
    dprint("\n");
    dprint("\n");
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

// Runs the player from the window system's start to its close; returns 1
// when the main loop was reached and left normally, 0 when start-up failed.
// *sound_failed tells whether the sound device failed or stalled meanwhile.
int run_player(int argc, char** argv, int* sound_failed) {
    const char* title = profile_get_str("windowname", nullptr);
    if (!title) title = kDefaultTitle;
    int flags = DEVICE_FLAG_FOLLOW_RESIZE;
    if (profile_get_int("noborder", nullptr) != -1) flags |= DEVICE_FLAG_NO_BORDER;
    if (win_init(title, 640, 640, flags, argc, argv, &g_wm) != 0) return 0;
    int rate = configured_rate();
    if (rate == 0 || sound_stream_init(SOUND_MODE_FLOAT32, rate, 2) != 0) {
        win_close(&g_wm);
        return 0;
    }
    // The engine is created at the rate the device plays.
    if (!engine_plays(g_sound_stream.sample_rate)) {
        sound_stream_close();
        win_close(&g_wm);
        return 0;
    }
    sound_stream_unlock();
    user_init(&g_wm);
    wm_event event;
    do {
        event_step(&event, &g_wm);
        user_update(&g_wm);
        sound_stream_report();
    } while (!frame_end(&g_wm));
    user_close(&g_wm);
    sound_stream_close();
    *sound_failed = sound_stream_report();
    win_close(&g_wm);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    program_paths_find(PLAYER_PROGRAM_NAME, nullptr, &g_program_paths);
    int no_log_folder = program_paths_make_log_folder(&g_program_paths);
    dprint_set_file(g_program_paths.log);
    dprint_remove_file();
    print_banner();
    if (no_log_folder) dprint("MAIN: no folder for the log file, messages go to standard output only\n");
    v3_get_disks();
    profile_new(nullptr);
    profile_load(g_program_paths.config, nullptr);
    int sound_failed = 0;
    int completed = run_player(argc, argv, &sound_failed);
    profile_close(nullptr);
    dprint_free_buffer();
    int leaked = mem_free_all();
    dprint("\n");
    dprint("\n");
    dprint("BYE !\n");
    dprint("\n");
    dprint("\n");
    if (completed && !leaked && !sound_failed) dprint_remove_file();
    // A start-up that never reached the main loop is a failure for the caller.
    return completed ? 0 : 1;
}
