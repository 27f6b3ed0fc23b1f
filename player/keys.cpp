// SPDX-License-Identifier: MIT
// Keys of the player. Track and seek keys only ask the track control for a
// change (carried out between frames, never inside the event handler); their
// key-up ends a burst of auto-repeats.
#include "player/keys.h"

#include "player/player.h"
#include "player/screen.h"
#include "player/track_control.h"
#include "wm/device.h"
#include "wm/window_manager.h"

namespace {

// A volume key changes the master volume by a tenth of unity.
constexpr double kVolumeStep = 0.1;
// Shift with LEFT or RIGHT seeks by this much.
constexpr int32_t kSeekMs = 10000;
constexpr int kKeyF11 = KEY_F1 + 10;
// Bits of the track control's held keys.
constexpr int kHeldLeft = 1, kHeldRight = 2;

struct key_help {
    const char* screen;    // in the player font: capitals, digits, space and / -
    const char* terminal;  // as a keyboard names them
    const char* action;
};

constexpr key_help kKeys[] = {
    {"LEFT/RIGHT", "Left, Right", "previous/next track"},
    {"UP/DOWN", "Up, Down", "volume up/down"},
    {"SPACE", "Space", "pause/play"},
    {"SHIFT LEFT/RIGHT", "Shift+Left, Shift+Right", "10 s back/on"},
    {"HOME", "Home", "start of the track"},
    {"F/F11", "F, F11", "full screen"},
    {"F1", "F1, ?", "these keys"},
    {"ESCAPE", "Escape", "quit"},
};

constexpr const char* kHelpHeading = "\n\n\nControl keys:\n";

void toggle_pause(player_screen* s) { track_set_paused(s, !s->control.pause_wanted); }

void arrow(player_screen* s, int key, int modifiers) {
    int forward = key == KEY_RIGHT;
    track_key_held(s, forward ? kHeldRight : kHeldLeft, 1);
    if (modifiers & MOD_SHIFT) track_seek_by(s, forward ? kSeekMs : -kSeekMs);
    else track_step(s, forward ? 1 : -1);
}

}  // namespace

void player_volume_step(player_screen* s, int up) {
    float volume = master_volume.load(std::memory_order_relaxed);
    // No ceiling; a step down stops once at or below 0 (ten steps from unity
    // end a hair below it).
    if (up || volume > 0)
        master_volume.store(static_cast<float>(volume + (up ? kVolumeStep : -kVolumeStep)), std::memory_order_relaxed);
    s->volume_text_alpha = 1;
}

int player_key_down(player_screen* s, int key, int modifiers, window_manager* wm) {
    switch (key) {
    case KEY_UP: player_volume_step(s, 1); break;
    case KEY_DOWN: player_volume_step(s, 0); break;
    case KEY_RIGHT:
    case KEY_LEFT: arrow(s, key, modifiers); break;
    case KEY_HOME: track_seek_to(s, 0); break;
    case ' ':
    case KEY_MEDIA_PLAY:
    case KEY_MEDIA_PAUSE: toggle_pause(s); break;
    case KEY_MEDIA_STOP:
        track_set_paused(s, 1);
        track_seek_to(s, 0);
        break;
    case KEY_MEDIA_NEXT: track_step(s, 1); break;
    case KEY_MEDIA_PREV: track_step(s, -1); break;
    case 'f':
    case kKeyF11: device_toggle_fullscreen(wm); break;
    case KEY_F1:
    case '?': s->key_help_from = s->prev_seconds; break;
    case '/':
        // '?' where it is Shift and '/'.
        if (modifiers & MOD_SHIFT) s->key_help_from = s->prev_seconds;
        break;
    case KEY_ESCAPE: wm->exit_request = 1; break;
    default: break;
    }
    return 1;
}

void player_key_up(player_screen* s, int key) {
    if (key == KEY_RIGHT) track_key_held(s, kHeldRight, 0);
    if (key == KEY_LEFT) track_key_held(s, kHeldLeft, 0);
}

const char* key_help_text() {
    static char text[512];
    if (!text[0]) {
        size_t n = std::snprintf(text, sizeof text, "%s", kHelpHeading);
        for (const key_help& k : kKeys)
            if (n < sizeof text) n += std::snprintf(text + n, sizeof text - n, "%s - %s\n", k.screen, k.action);
    }
    return text;
}

void key_help_print(std::FILE* out) {
    for (const key_help& k : kKeys) std::fprintf(out, "  %-24s %s\n", k.terminal, k.action);
}
