// SPDX-License-Identifier: MIT
// Player screen: its state's lifecycle (textures, the desktop window, the
// song engines and the first track at the kept place before the sound
// stream starts, so that the stream's first buffers already hold the song;
// all of it again at the end), the application's global event
// handler, which hands keys to player/keys.cpp and frames to the picture,
// and the main loop's work between frames: the track control, the desktop's
// media-player interface, the window title and the kept place.
#include "player/screen.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "base/clock.h"
#include "base/dprint.h"
#include "base/mem.h"
#include "base/profile.h"
#include "base/program_paths.h"
#include "base/random.h"
#include "desktop/velmora_icon.h"
#include "player/keys.h"
#include "player/mpris.h"
#include "player/picture.h"
#include "player/player.h"
#include "player/readouts.h"
#include "player/resume_state.h"
#include "player/textures.h"
#include "player/track_control.h"
#include "player/tracks.h"
#include "sound/sound_stream.h"
#include "wm/device.h"
#include "wm/window_manager.h"

player_screen g_screen;

namespace {

// The kept place is written this often while it changes, and at the end.
constexpr int kKeepEveryMs = 5000;

// What the main loop keeps besides the screen: the kept place's file and
// what was last written to it, and the row the window title names.
struct screen_upkeep {
    bool resume;                           // the configuration did not turn resuming off
    char resume_file[PROGRAM_PATH_BYTES];  // "" when there is no state folder
    resume_state written;
    int32_t checked_at;  // time_ms of the last look at the place
    bool write_failed;  // reported once
    resume_state start;  // where the run started
    bool titles;     // the title names the track (no windowname configured)
    int titled_row;  // the row the title names, -1 before the first
};

screen_upkeep g_upkeep;

// The desktop is the player's only window; it draws nothing (the frame hook
// draws the whole picture).
int desktop_handler(wm_event* event, window_manager*) {
    switch (event->type) {
    case WM_EVENT_CREATED:
    case WM_EVENT_CLOSING:
    case WM_EVENT_DRAW: return 1;
    default: return 0;
    }
}

// An engine that is not initialised (its song loads into it later).
zarnow_engine* new_engine() {
    void* block = mem_new(0, sizeof(zarnow_engine), "user_init");
    return block ? new (block) zarnow_engine{} : nullptr;
}

resume_state current_place(const player_screen* s) {
    return {s->control.track_index, track_line(s), master_volume.load(std::memory_order_relaxed)};
}

bool same_place(const resume_state& a, const resume_state& b) {
    return a.track == b.track && a.line == b.line && a.volume == b.volume;
}

// Writes the kept place when it changed, at most every kKeepEveryMs (at once
// when `now` is set); a failure is reported once per run.
void keep_place(const player_screen* s, bool now) {
    screen_upkeep* u = &g_upkeep;
    if (!u->resume || !u->resume_file[0] || !s->control.track_playing) return;
    if (!now && clock_diff(time_ms(), u->checked_at) < kKeepEveryMs) return;
    u->checked_at = time_ms();
    resume_state place = current_place(s);
    if (same_place(place, u->written)) return;
    int error = resume_write(u->resume_file, place);
    if (error == 0) {
        u->written = place;
    } else if (!u->write_failed) {
        u->write_failed = true;
        dprint("MAIN: cannot keep the place in %s: error %d\n", u->resume_file, error);
    }
}

// Where the run starts: the kept place, unless the configuration says
// `resume 0` or there is none.
resume_state starting_place() {
    screen_upkeep* u = &g_upkeep;
    resume_state place{0, 0, 1.0f};
    u->resume = profile_get_int("resume", nullptr) != 0;
    u->resume_file[0] = 0;
    if (!u->resume) return place;
    if (program_paths_make_folder(g_program_paths.state_dir) == 0) {
        int n = std::snprintf(u->resume_file, sizeof u->resume_file, "%s%s", g_program_paths.state_dir, RESUME_FILE);
        if (n < 0 || n >= static_cast<int>(sizeof u->resume_file)) u->resume_file[0] = 0;
    }
    if (u->resume_file[0] && resume_read(u->resume_file, &place))
        dprint("MAIN: resuming at track %d, line %d\n", place.track, static_cast<int>(place.line));
    u->written = place;
    u->checked_at = time_ms();
    return place;
}

// Loads and starts the run's first track at its place, all of it now:
// before the stream starts, each request to the engine is carried out at
// once; after it, this waits twice on the audio thread.
void start_first_track(player_screen* s) {
    track_start(s, g_upkeep.start.track, g_upkeep.start.line);
    for (int step = 0; step < 4 && !track_settled(s); step++) track_update(s);
}

void update_title(const player_screen* s, window_manager* wm) {
    screen_upkeep* u = &g_upkeep;
    int row = s->control.track_index;
    if (!u->titles || row == u->titled_row || !s->control.track_playing) return;
    u->titled_row = row;
    char title[128];
    format_window_title(row, track_table[row].title, title, sizeof title);
    device_set_title(wm, title);
}

}  // namespace

void user_prepare(window_manager* wm) {
    player_screen* s = &g_screen;
    *s = player_screen{};
    s->new_track = 1;
    s->first_frame = 1;
    // Two draws advance the shared generator as the engine's start always has.
    set_seed(2);
    pseudo_random();
    pseudo_random();
    textures_build(s);
    window* desktop = new_window("Desktop", 0, 0, wm->screen_xsize, wm->screen_ysize, 0xFFFFFFFF, nullptr,
                                 desktop_handler, wm);
    show_window(desktop);
    recalc_regions(wm);
    draw_window(desktop, wm);
    device_set_icon(wm, VELMORA_ICON, static_cast<int>(sizeof VELMORA_ICON / sizeof VELMORA_ICON[0]));
    g_upkeep = screen_upkeep{};
    g_upkeep.titles = profile_get_str("windowname", nullptr) == nullptr;
    g_upkeep.titled_row = -1;
    s->engine = new_engine();
    s->standby = new_engine();
    if (!s->engine || !s->standby) return;
    zarnow_engine_init(0, s->engine);
    g_upkeep.start = starting_place();
    master_volume.store(g_upkeep.start.volume, std::memory_order_relaxed);
    start_first_track(s);
}

void user_start(window_manager* wm) {
    player_screen* s = &g_screen;
    if (!s->engine) return;
    g_sound_stream.user_data.store(s->engine, std::memory_order_release);
    // The engine renders at the rate it was made for; a stream at another
    // one (the device took another) has the song made again at its rate.
    const modnet_net* net = s->engine->net;
    if (net && net->sampling_freq != zarnow_default_sample_rate()) start_first_track(s);
    mpris_start(s, wm);
}

void user_close(window_manager* wm) {
    player_screen* s = &g_screen;
    keep_place(s, true);
    mpris_stop();
    sound_stream_lock();
    if (s->engine) zarnow_engine_close(s->engine);
    if (s->standby) zarnow_engine_close(s->standby);
    g_sound_stream.user_data.store(nullptr, std::memory_order_release);
    sound_stream_unlock();
    mem_free(s->engine);
    mem_free(s->standby);
    s->engine = s->standby = nullptr;
    if (wm->desktop) remove_window(wm->desktop, wm);
    textures_free(s);
}

void user_update(window_manager* wm) {
    player_screen* s = &g_screen;
    // Once the program is to end, no song is loaded any more.
    if (wm->exit_request || !s->engine) return;
    track_update(s);
    mpris_serve();
    update_title(s, wm);
    keep_place(s, false);
}

int app_event_handler(wm_event* event, window_manager* wm) {
    switch (event->type) {
    case WM_EVENT_KEY_DOWN: return player_key_down(&g_screen, event->key, event->event_flags, wm);
    case WM_EVENT_KEY_UP:
        player_key_up(&g_screen, event->key);
        return 1;
    case WM_EVENT_DISPLAY_CLOSED:
    case WM_EVENT_CLOSE_REQUEST:
        wm->exit_request = 1;
        return 1;
    case WM_EVENT_FRAME:
        // Nothing is drawn while the window cannot be seen.
        if (g_screen.engine && device_window_shown()) picture_draw_frame(&g_screen, wm);
        return 1;
    default: return 0;
    }
}
