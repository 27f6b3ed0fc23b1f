// Keys and track control. A forward change fades the output to silence
// before the next song is loaded; a backward one cuts the old song.
#include "player/track_control.h"

#include <unistd.h>

#include "base/clock.h"
#include "player/data_files.h"
#include "player/player.h"
#include "player/screen.h"
#include "player/tracks.h"
#include "sound/sound_stream.h"
#include "wm/window_manager.h"

namespace {

// A volume key changes the master volume by a tenth of unity.
constexpr double kVolumeStep = 0.1;
// The fade lasts 1 / FADE_STEP frames; the wait for it gives up after this
// (the audio thread may have stopped).
constexpr int kFadeWaitSeconds = 2;
constexpr useconds_t kFadePollMicroseconds = 500;

void load_track(player_screen* s) {
    s->new_track = 1;
    const char* file = track_table[s->track_index].file;
    char path[PLAYER_PATH_BYTES];
    if (!file || !file[0] || player_data_file(file, path) != 0) return;
    zarnow_load_song(path, s->engine);
    network_offset(s->engine->net, &s->net_offset_x, &s->net_offset_y);
    fade_out.store(0, std::memory_order_relaxed);
    zarnow_play_from_beginning(s->engine);
    s->engine->stop_at_end = 1;
}

// Fades the output to silence. The wait follows the audio thread; when that
// thread no longer runs nothing would lower the gain, so the wait ends at
// once (and is bounded in any case).
void wait_for_fade() {
    fade_gain.store(1.0f, std::memory_order_relaxed);
    fade_out.store(1, std::memory_order_relaxed);
    int32_t start = time_ms();
    while (fade_gain.load(std::memory_order_relaxed) > 0 && sound_stream_running()) {
        if (clock_diff(time_ms(), start) > kFadeWaitSeconds * ticks_per_second()) break;
        usleep(kFadePollMicroseconds);
    }
}

void next_track(player_screen* s) {
    s->track_index++;
    if (s->track_index >= track_count()) s->track_index = 0;
    wait_for_fade();
    load_track(s);
}

void prev_track(player_screen* s) {
    s->track_index--;
    if (s->track_index < 0) s->track_index = track_count() - 1;
    load_track(s);
}

void step_volume(double step) {
    float volume = master_volume.load(std::memory_order_relaxed);
    master_volume.store(static_cast<float>(volume + step), std::memory_order_relaxed);
}

}  // namespace

int track_key(player_screen* s, int key, window_manager* wm) {
    switch (key) {
    case KEY_UP:
        step_volume(kVolumeStep);  // no ceiling
        s->volume_text_alpha = 1;
        break;
    case KEY_DOWN:
        // Stops once at or below 0: ten steps from unity end a hair below it.
        if (master_volume.load(std::memory_order_relaxed) > 0) step_volume(-kVolumeStep);
        s->volume_text_alpha = 1;
        break;
    case KEY_RIGHT: s->requested_move = TRACK_NEXT; break;
    case KEY_LEFT: s->requested_move = TRACK_PREV; break;
    case KEY_ESCAPE: wm->exit_request = 1; break;
    default: break;
    }
    return 1;
}

void track_start(player_screen* s) { load_track(s); }

void track_update(player_screen* s) {
    if (!s->engine) return;
    track_move move = s->requested_move;
    s->requested_move = TRACK_STAY;
    if (move == TRACK_STAY && s->engine->song_finished) move = TRACK_NEXT;
    if (move == TRACK_NEXT) next_track(s);
    else if (move == TRACK_PREV) prev_track(s);
}

void network_offset(const modnet_net* net, int* offset_x, int* offset_y) {
    int min_x = 999999, max_x = -999999, min_y = 999999, max_y = -999999;
    int count = 0;
    for (int i = 0; net && i < net->modules_num; i++) {
        const modnet_module& m = net->modules[i];
        if (!(m.flags & MODNET_FLAG_EXISTS)) continue;
        int x = m.x - PLAYER_FIELD_CENTRE, y = m.y - PLAYER_FIELD_CENTRE;
        if (x < min_x) min_x = x;
        if (x > max_x) max_x = x;
        if (y < min_y) min_y = y;
        if (y > max_y) max_y = y;
        count++;
    }
    if (count == 0) {
        *offset_x = *offset_y = 0;
        return;
    }
    // Minus the box's centre; the halving rounds towards zero.
    *offset_x = (max_x - min_x) / -2 - min_x;
    *offset_y = (max_y - min_y) / -2 - min_y;
}
