// Player screen: its state's lifecycle (textures, the desktop window, the
// song engine and the first track at the start; all of it again at the
// end), the application's global event handler, which hands keys to the
// track control and frames to the picture, and the main loop's hook that
// carries out track changes between frames.
#include "player/screen.h"

#include "base/mem.h"
#include "base/random.h"
#include "player/picture.h"
#include "player/player.h"
#include "player/textures.h"
#include "player/track_control.h"
#include "sound/sound_stream.h"
#include "wm/window_manager.h"

player_screen g_screen;

namespace {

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

}  // namespace

void user_init(window_manager* wm) {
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
    s->engine = static_cast<zarnow_engine*>(mem_new(0, sizeof(zarnow_engine), "user_init"));
    if (!s->engine) return;
    zarnow_engine_init(0, s->engine);
    g_sound_stream.user_data.store(s->engine, std::memory_order_release);
    track_start(s);
}

void user_close(window_manager* wm) {
    player_screen* s = &g_screen;
    sound_stream_lock();
    if (s->engine) zarnow_engine_close(s->engine);
    g_sound_stream.user_data.store(nullptr, std::memory_order_release);
    sound_stream_unlock();
    mem_free(s->engine);
    s->engine = nullptr;
    if (wm->desktop) remove_window(wm->desktop, wm);
    textures_free(s);
}

void user_update(window_manager* wm) {
    // Once the program is to end, no song is loaded any more.
    if (!wm->exit_request) track_update(&g_screen);
}

int app_event_handler(wm_event* event, window_manager* wm) {
    switch (event->type) {
    case WM_EVENT_KEY_DOWN: return track_key(&g_screen, event->key, wm);
    case WM_EVENT_DISPLAY_CLOSED:
        wm->exit_request = 1;
        return 1;
    case WM_EVENT_FRAME:
        if (g_screen.engine) picture_draw_frame(&g_screen, wm);
        return 1;
    default: return 0;
    }
}
