// Keys and track control. A forward change fades the output to silence
// before the next song is loaded; a backward one cuts the old song. A song
// file that cannot be opened, or that loads damaged, is reported and passed
// over in the direction of travel; when none of the album's songs opens,
// nothing more is tried until the next key.
#include "player/track_control.h"

#include <unistd.h>

#include "base/clock.h"
#include "base/dprint.h"
#include "base/v3file.h"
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

// Whether the row's song file can be opened; reported when not.
bool song_opens(int row, char* path) {
    const char* file = track_table[row].file;
    if (!file || !file[0]) return false;
    if (player_data_file(file, path) != 0) {
        dprint("ERROR: song path too long: %s\n", file);
        return false;
    }
    v3_file f = v3_open(path, "rb");
    if (!f) {
        dprint("ERROR: song %s is missing or cannot be read\n", path);
        return false;
    }
    v3_close(f);
    return true;
}

// The first row from `row` on, stepping by `step` (1 or -1) round the table,
// whose song opens; -1 (all reported) when none does.
int find_track(int row, int step, char* path) {
    int count = track_count();
    for (int tried = 0; tried < count; tried++) {
        row = ((row % count) + count) % count;
        if (song_opens(row, path)) return row;
        row += step;
    }
    dprint("ERROR: none of the album's songs can be opened\n");
    return -1;
}

// Loads the row's song and starts it; false, reported, when the file is
// damaged or cannot be read to its end: the track is then passed over.
bool load_track(player_screen* s, int row, const char* path) {
    zarnow_load_result loaded = zarnow_load_song(path, s->engine);
    if (loaded.status != ZARNOW_LOAD_COMPLETE) {
        dprint(loaded.status == ZARNOW_LOAD_DAMAGED ? "ERROR: song %s is damaged: %s\n"
                                                    : "ERROR: song %s cannot be read: %s\n",
               path, loaded.reason);
        return false;
    }
    s->track_index = row;
    s->new_track = 1;
    network_offset(s->engine->net, &s->net_offset_x, &s->net_offset_y);
    fade_out.store(0, std::memory_order_relaxed);
    zarnow_play_from_beginning(s->engine);
    s->engine->stop_at_end = 1;
    s->track_playing = 1;
    return true;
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

// Loads and starts the first track from `row` on, stepping by `step` round
// the table, whose song opens and loads whole; the others are reported and
// passed over. fade: the output fades to silence before the first load.
void start_track(player_screen* s, int row, int step, bool fade) {
    char path[PLAYER_PATH_BYTES];
    for (int tried = 0; tried < track_count(); tried++) {
        const int found = find_track(row, step, path);
        if (found < 0) return;
        if (fade) wait_for_fade();
        fade = false;
        if (load_track(s, found, path)) return;
        row = found + step;
    }
}

void next_track(player_screen* s) { start_track(s, s->track_index + 1, 1, true); }

void prev_track(player_screen* s) { start_track(s, s->track_index - 1, -1, false); }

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

void track_start(player_screen* s) {
    s->new_track = 1;
    start_track(s, s->track_index, 1, false);
}

void track_update(player_screen* s) {
    if (!s->engine) return;
    track_move move = s->requested_move;
    s->requested_move = TRACK_STAY;
    if (move == TRACK_STAY && s->track_playing && s->engine->song_finished) move = TRACK_NEXT;
    if (move == TRACK_STAY) return;
    // A move that finds no song leaves nothing playing towards an end.
    s->track_playing = 0;
    if (move == TRACK_NEXT) next_track(s);
    else prev_track(s);
}

void network_offset(const modnet_net* net, int64_t* offset_x, int64_t* offset_y) {
    int64_t min_x = INT64_MAX, max_x = INT64_MIN, min_y = INT64_MAX, max_y = INT64_MIN;
    int count = 0;
    for (int i = 0; net && i < net->modules_num; i++) {
        const modnet_module& m = net->modules[i];
        if (!(m.flags & MODNET_FLAG_EXISTS)) continue;
        int64_t x = m.x - PLAYER_FIELD_CENTRE, y = m.y - PLAYER_FIELD_CENTRE;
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
