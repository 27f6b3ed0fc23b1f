// SPDX-License-Identifier: MIT
// Program entry of Velvane Studio: reads the command line, finds its
// configuration as the player finds its own (base/program_paths.h, under the
// name velvane-studio: the user's ~/.config/velvane-studio/config.ini, else
// the installed default), brings the engine up (log, configuration, window
// system, sound stream), runs the main loop until the studio quits, and tears
// down in reverse, ending with the memory report. The log survives only
// failed or leaking runs.
#include <cstdio>
#include <cstring>

#include "base/dprint.h"
#include "base/mem.h"
#include "base/profile.h"
#include "base/program_paths.h"
#include "base/v3file.h"
#include "base/version.h"
#include "sound/sound_stream.h"
#include "studio/args.h"
#include "studio/studio.h"
#include "wm/device.h"
#include "wm/window_manager.h"

window_manager g_wm;

namespace {

constexpr const char* kProgramName = "velvane-studio";
constexpr const char* kTitle = "Velvane Studio";
constexpr int kWidth = 1280, kHeight = 800;
constexpr int kDefaultRate = 44100;
constexpr int kDefaultAutosaveSeconds = 60;
constexpr int kDefaultMaxFps = 60;

void print_banner() {
    dprint("\n");
    dprint("\n");
    dprint("Velvane Studio %s\n", kVelvaneVersion);
    dprint("%s\n", "Velvane Engine v1.5");
    dprint("\n");
    dprint("STARTING...\n");
    dprint("\n");
    dprint("\n");
}

int configured_rate() {
    int rate = profile_get_int("frequency", nullptr);
    if (rate == -1) return kDefaultRate;
    if (rate < kDefaultRate) dprint("ERROR. Sampling frequency must be >= 44100\n");
    return rate;
}

// Frames a second at most; 0 draws as fast as the machine can.
int max_fps() {
    int fps = profile_get_int("maxfps", nullptr);
    return fps == -1 ? kDefaultMaxFps : fps;
}

int autosave_seconds() {
    int seconds = profile_get_int("autosave", nullptr);
    return seconds == -1 ? kDefaultAutosaveSeconds : seconds;
}

// A file in one of the user's folders (folder ends with '/'), "" when there
// is no folder or the name does not fit.
void user_file(const char* folder, const char* name, char* out, size_t size) {
    out[0] = 0;
    if (!folder[0]) return;
    int n = std::snprintf(out, size, "%s%s", folder, name);
    if (n < 0 || static_cast<size_t>(n) >= size) out[0] = 0;
}

void find_user_files(studio* s) {
    program_paths* p = &g_program_paths;
    program_paths_make_folder(p->config_dir);
    program_paths_make_folder(p->state_dir);
    user_file(p->config_dir, "layout", s->layout_path, sizeof s->layout_path);
    user_file(p->config_dir, "file-dialog", s->dialog_settings, sizeof s->dialog_settings);
    std::snprintf(s->state_dir, sizeof s->state_dir, "%s", p->state_dir);
}

// Runs the studio from the window system's start to its close; returns 0
// when the main loop was reached and left normally, else the exit status.
int run_studio(const studio_args& args, int argc, char** argv) {
    studio* s = &g_studio;
    find_user_files(s);
    if (win_init(kTitle, kWidth, kHeight, DEVICE_FLAG_FOLLOW_RESIZE, argc, argv, &g_wm) != 0) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr, "%s: cannot open the display %s: is an X server with OpenGL running?\n", kProgramName,
                     display ? display : "(DISPLAY is not set)");
        return 1;
    }
    int sound = !args.no_sound;
    if (sound) {
        if (sound_stream_init(SOUND_MODE_FLOAT32, configured_rate(), 2) != 0) {
            const char* device = profile_get_str("audiodevice", nullptr);
            std::fprintf(stderr, "%s: cannot open the sound device %s: %s (start with --no-sound to edit without one)\n",
                         kProgramName, device ? device : "plughw:0,0", snd_strerror(sound_stream_error()));
            win_close(&g_wm);
            return 1;
        }
        sound_stream_unlock();
    } else {
        dprint("MAIN: no sound device (--no-sound)\n");
    }
    int status = 0;
    if (studio_init(s, &g_wm, args.song, sound, autosave_seconds(), max_fps()) != 0) {
        std::fprintf(stderr, "%s: not enough memory for the screen\n", kProgramName);
        status = 1;
    } else {
        wm_event event;
        while (!g_wm.exit_request) {
            // Events and the work they ask for, until the next frame is due.
            do {
                if (event_step(&event, &g_wm)) s->dirty = 1;
                if (studio_run_pending(s)) s->dirty = 1;
            } while (!g_wm.exit_request && !studio_frame_due(s));
            if (studio_frame_wanted(s)) frame_end(&g_wm);
        }
    }
    studio_close(s);
    if (sound) sound_stream_close();
    win_close(&g_wm);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    studio_args args = parse_studio_args(argc, argv);
    switch (args.run) {
        case STUDIO_HELP: print_studio_help(); return 0;
        case STUDIO_VERSION: std::printf("%s %s\n", kProgramName, kVelvaneVersion); return 0;
        case STUDIO_USAGE_ERROR:
            std::fprintf(stderr, "%s: unknown argument '%s'; %s", kProgramName, args.problem, kStudioUsage);
            return 2;
        case STUDIO_RUN: break;
    }
    program_paths_find(kProgramName, nullptr, &g_program_paths);
    int no_log_folder = program_paths_make_log_folder(&g_program_paths);
    dprint_set_file(g_program_paths.log);
    dprint_remove_file();
    print_banner();
    if (no_log_folder) dprint("MAIN: no folder for the log file, messages go to standard output only\n");
    v3_get_disks();
    profile_new(nullptr);
    profile_load(g_program_paths.config, nullptr);
    int status = run_studio(args, argc, argv);
    profile_close(nullptr);
    dprint_free_buffer();
    int leaked = mem_free_all();
    dprint("\n");
    dprint("\n");
    dprint("BYE !\n");
    dprint("\n");
    dprint("\n");
    if (status == 0 && !leaked) dprint_remove_file();
    return status;
}
