// SPDX-License-Identifier: MIT
// Track control, carried out one step per main-loop pass (see the header).
// A song file that cannot be opened, or that loads damaged, is reported and
// passed over in the direction of travel; when none of the album's songs opens, nothing more is
// tried until the next request.
//
// The steps and the waits they make on the audio thread:
//   fade     none: the callback lowers the gain, the loop looks at it;
//   load     one stream lock (the audio thread confirms at its next buffer);
//            the standby engine is closed and loaded under it;
//   start    the engines swap and the new one is asked to play: one answer
//            of the renderer (zarnow_play_from_beginning);
//   stop     for a seek: one answer of the renderer (zarnow_stop);
//   rewind   zarnow_rewind on the stopped engine waits for nothing, then
//            zarnow_play waits for one answer.
#include "player/track_control.h"

#include "base/clock.h"
#include "base/dprint.h"
#include "base/v3file.h"
#include "player/data_files.h"
#include "player/player.h"
#include "player/screen.h"
#include "player/tracks.h"
#include "sound/sound_stream.h"

namespace {

// The fade lasts 1 / FADE_STEP frames; the wait for it gives up after this
// (the audio thread may have stopped).
constexpr int kFadeWaitMs = 2000;
// A burst is over when its keys are up, or when no press of them came for
// this long (a key release that never arrived, say after a focus change).
constexpr int kHeldKeyMs = 1000;

int32_t playing(const zarnow_engine* e) { return e->playing.load(std::memory_order_acquire); }

int sample_rate(const zarnow_engine* e) {
    return e->net && e->net->sampling_freq > 0 ? e->net->sampling_freq : zarnow_default_sample_rate();
}

int32_t frames_to_ms(int64_t frames, const zarnow_engine* e) {
    return static_cast<int32_t>(frames * 1000 / sample_rate(e));
}

int32_t line_ms(int32_t line, zarnow_engine* e) { return frames_to_ms(zarnow_get_line_frames(line, e), e); }

// The line whose start is nearest to ms (or the last whose start is not
// after it, when `nearest` is false), within the song.
int32_t line_at_ms(int32_t ms, bool nearest, zarnow_engine* e) {
    int32_t last = e->song_lines - 1;
    if (last <= 0 || ms <= 0) return 0;
    int64_t frames = static_cast<int64_t>(ms) * sample_rate(e) / 1000;
    // The last line starting at or before `frames`; line starts grow with the line.
    int32_t lo = 0, hi = last;
    while (lo < hi) {
        int32_t mid = lo + (hi - lo + 1) / 2;
        if (zarnow_get_line_frames(mid, e) <= frames) lo = mid;
        else hi = mid - 1;
    }
    if (nearest && lo < last &&
        zarnow_get_line_frames(lo + 1, e) - frames < frames - zarnow_get_line_frames(lo, e))
        lo++;
    return lo;
}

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

int wrapped(int row) {
    int count = track_count();
    return ((row % count) + count) % count;
}

// The first row from `row` on, stepping by `step` (1 or -1) round the table,
// whose song opens; -1 (all reported) when none does.
int find_track(int row, int step, char* path) {
    for (int tried = 0; tried < track_count(); tried++) {
        row = wrapped(row);
        if (song_opens(row, path)) return row;
        row += step;
    }
    dprint("ERROR: none of the album's songs can be opened\n");
    return -1;
}

bool silent() { return fade_out.load(std::memory_order_relaxed) && fade_gain.load(std::memory_order_relaxed) <= 0; }

// Fades the output out, from where a fade-in under way has got to.
void start_fade(track_control* c) {
    if (!fade_in.load(std::memory_order_relaxed)) fade_gain.store(1.0f, std::memory_order_relaxed);
    fade_in.store(0, std::memory_order_relaxed);
    fade_out.store(1, std::memory_order_release);
    c->fade_started = time_ms();
}

// Silence from the next buffer on, without a fade.
void cut(track_control* c) {
    fade_gain.store(0.0f, std::memory_order_relaxed);
    fade_in.store(0, std::memory_order_relaxed);
    fade_out.store(1, std::memory_order_release);
    c->fade_started = time_ms();
}

// The output rises back to unity from where it is.
void start_fade_in() {
    fade_in.store(1, std::memory_order_relaxed);
    fade_out.store(0, std::memory_order_release);
}

// Whether the output is silent for a move: nothing was silenced (nothing
// plays yet), the fade has reached silence, or it never will (no audio
// thread, or a device that stopped taking data), or its wait is over.
bool fade_done(const track_control* c) {
    if (!c->silenced && !c->paused) return true;
    return silent() || !sound_stream_running() || sound_stream_stalled() ||
           clock_diff(time_ms(), c->fade_started) > kFadeWaitMs;
}

bool move_asked(const track_control* c) {
    return c->pending_steps != 0 || c->jump_row >= 0 || c->seek_ms >= 0 || c->seek_line >= 0;
}

bool track_asked(const track_control* c) { return c->pending_steps != 0 || c->jump_row >= 0; }

// Silences the output for the move asked for: a forward change and a seek
// fade (begun at the request), a backward change cuts.
void silence_for_move(track_control* c, bool fade) {
    if (c->silenced || c->paused) return;
    c->silenced = 1;
    if (fade) start_fade(c);
    else cut(c);
}

// The move is over or came to nothing: the output sounds again unless paused.
void end_move(track_control* c, bool sound_back) {
    c->phase = TRACK_IDLE;
    if (c->silenced && !c->paused && sound_back) start_fade_in();
    c->silenced = 0;
}

// Starts the engine heard at `line` (0: from the beginning), or leaves it
// waiting there when paused; the clock follows.
void start_at(player_screen* s, int32_t line) {
    track_control* c = &s->control;
    zarnow_engine* e = s->engine;
    int32_t at = line_ms(line, e);
    if (c->paused) {
        c->held_position = at;
        c->held_line = line;
    } else {
        // A song started at its beginning sounds at once, as it always has;
        // one entered in the middle rises from silence.
        if (line > 0) start_fade_in();
        else fade_out.store(0, std::memory_order_release);
        hold_song.store(0, std::memory_order_relaxed);
        if (line > 0) zarnow_play(e);
        else zarnow_play_from_beginning(e);
        c->clock_origin = e->start_time - at;
    }
    e->stop_at_end = 1;
    c->track_playing = 1;
}

// The load step: the next song into the standby engine, under one stream
// lock (the standby engine is not rendered, so loading it waits for nothing
// else). A song that opens but loads damaged is reported and passed over in
// the direction of travel, as a missing one is. False when no song loads.
bool load_next(player_screen* s) {
    track_control* c = &s->control;
    char path[PLAYER_PATH_BYTES];
    int from = c->loaded_row >= 0 ? c->loaded_row : c->track_index;
    int step = c->jump_row >= 0 || c->pending_steps > 0 ? 1 : -1;
    int row = c->jump_row >= 0 ? c->jump_row : from + c->pending_steps;
    c->jump_row = -1;
    c->pending_steps = 0;
    for (int tried = 0; tried < track_count(); tried++) {
        row = find_track(row, step, path);
        if (row < 0) return false;
        sound_stream_lock();
        zarnow_engine_close(s->standby);
        zarnow_load_result loaded = zarnow_load_song(path, s->standby);
        sound_stream_unlock();
        if (loaded.status == ZARNOW_LOAD_COMPLETE) {
            c->loaded_row = row;
            return true;
        }
        dprint(loaded.status == ZARNOW_LOAD_DAMAGED ? "ERROR: song %s is damaged: %s\n"
                                                    : "ERROR: song %s cannot be read: %s\n",
               path, loaded.reason);
        row += step;
    }
    return false;
}

// The start step: the loaded song becomes the one heard and starts (at the
// line a seek asks for); the old one, no longer rendered from the next
// buffer on, waits in the standby place until the next load closes it.
void start_loaded(player_screen* s) {
    track_control* c = &s->control;
    zarnow_engine* next = s->standby;
    zarnow_sort_patterns(next);  // its length in lines, before anyone renders it
    s->standby = s->engine;
    s->engine = next;
    g_sound_stream.user_data.store(next, std::memory_order_release);
    c->track_index = c->loaded_row;
    c->loaded_row = -1;
    s->new_track = 1;
    network_offset(next->net, &s->net_offset_x, &s->net_offset_y);
    int32_t line = 0;
    if (c->seek_line >= 0) line = c->seek_line < next->song_lines ? c->seek_line : 0;
    else if (c->seek_ms > 0) line = line_at_ms(c->seek_ms, true, next);
    c->seek_line = c->seek_ms = -1;
    if (line > 0) zarnow_rewind(line, next);  // stopped: nothing to wait for
    start_at(s, line);
    c->silenced = 0;
    c->phase = TRACK_IDLE;
}

// The seek steps on the song heard: stop it, then rewind and start it again.
void seek_step(player_screen* s) {
    track_control* c = &s->control;
    zarnow_engine* e = s->engine;
    if (c->phase != TRACK_STOPPED) {
        // A held song must be rendered to take the stop; it is silent.
        hold_song.store(0, std::memory_order_relaxed);
        if (playing(e)) zarnow_stop(e);
        c->phase = TRACK_STOPPED;
        return;
    }
    int32_t line = c->seek_line >= 0 ? c->seek_line : line_at_ms(c->seek_ms, true, e);
    c->seek_line = c->seek_ms = -1;
    zarnow_rewind(line, e);
    start_at(s, line);
    end_move(c, false);
}

void pause_now(player_screen* s) {
    track_control* c = &s->control;
    c->held_position = track_position_ms(s);
    c->held_line = track_line(s);
    c->paused = 1;
    hold_song.store(1, std::memory_order_relaxed);
    if (!c->silenced) start_fade(c);
}

// Plays on from the pause: the held song continues at its frame; a song
// that waits stopped (moved to while paused) starts at its line.
void resume_now(player_screen* s) {
    track_control* c = &s->control;
    zarnow_engine* e = s->engine;
    c->paused = 0;
    if (playing(e)) {
        start_fade_in();
        hold_song.store(0, std::memory_order_relaxed);
        c->clock_origin = time_ms() - c->held_position;
        return;
    }
    hold_song.store(0, std::memory_order_relaxed);
    start_fade_in();
    zarnow_play(e);
    e->stop_at_end = 1;
    c->clock_origin = e->start_time - c->held_position;
}

bool burst_goes_on(const track_control* c) {
    return c->keys_held && clock_diff(time_ms(), c->last_key_time) < kHeldKeyMs;
}

}  // namespace

void track_step(player_screen* s, int steps) {
    track_control* c = &s->control;
    c->pending_steps += steps;
    // A change of track makes a seek asked for in the old one moot.
    c->seek_ms = -1;
    if (c->pending_steps > 0) silence_for_move(c, true);
}

void track_seek_by(player_screen* s, int32_t ms) {
    track_control* c = &s->control;
    if (!s->engine || !s->engine->net) return;
    int64_t target = static_cast<int64_t>(track_position_ms(s)) + ms;
    int32_t length = track_length_ms(s);
    c->seek_ms = static_cast<int32_t>(target < 0 ? 0 : target > length ? length : target);
    c->seek_line = -1;
    c->held_line = line_at_ms(c->seek_ms, false, s->engine);
    silence_for_move(c, true);
}

void track_seek_to(player_screen* s, int32_t ms) { track_seek_by(s, ms - track_position_ms(s)); }

void track_set_paused(player_screen* s, int paused) { s->control.pause_wanted = paused ? 1 : 0; }

void track_key_held(player_screen* s, int key_bit, int down) {
    track_control* c = &s->control;
    if (down) {
        c->keys_held |= key_bit;
        c->last_key_time = time_ms();
    } else {
        c->keys_held &= ~key_bit;
    }
}

void track_start(player_screen* s, int row, int32_t line) {
    track_control* c = &s->control;
    *c = track_control{};
    c->jump_row = wrapped(row);
    c->seek_ms = -1;
    c->seek_line = line > 0 ? line : -1;
    c->loaded_row = -1;
    s->new_track = 1;
}

void track_update(player_screen* s) {
    track_control* c = &s->control;
    if (!s->engine) return;
    if (fade_in.load(std::memory_order_relaxed) && fade_gain.load(std::memory_order_relaxed) >= 1)
        fade_in.store(0, std::memory_order_relaxed);
    if (c->pause_wanted && !c->paused) pause_now(s);
    // A loaded song starts, unless another change came meanwhile: then the
    // newer one is loaded in its place, counted from it.
    if (c->loaded_row >= 0 && !track_asked(c)) return start_loaded(s);
    if (c->phase == TRACK_IDLE && !move_asked(c) && !c->silenced) {
        if (!c->pause_wanted && c->paused) resume_now(s);
        else if (!c->paused && c->track_playing && s->engine->song_finished) track_step(s, 1);
        if (!move_asked(c)) return;
    }
    if (c->phase == TRACK_STOPPED) {
        if (track_asked(c)) c->phase = TRACK_FADING;
        else return seek_step(s);
    }
    if (burst_goes_on(c)) return;
    if (!track_asked(c) && c->seek_ms < 0 && c->seek_line < 0) {
        // The burst came back to where it began.
        end_move(c, true);
        return;
    }
    // A move from the start has nothing to silence.
    if (c->jump_row < 0) silence_for_move(c, c->pending_steps > 0 || !track_asked(c));
    c->phase = TRACK_FADING;
    if (!fade_done(c)) return;
    if (!track_asked(c)) return seek_step(s);
    // A move that finds no song leaves nothing playing towards an end.
    c->track_playing = 0;
    if (!load_next(s)) {
        c->seek_ms = c->seek_line = -1;
        end_move(c, true);
    }
}

int track_settled(const player_screen* s) {
    const track_control* c = &s->control;
    return c->phase == TRACK_IDLE && c->loaded_row < 0 && !move_asked(c) && !c->silenced &&
           c->paused == c->pause_wanted;
}

int32_t track_position_ms(const player_screen* s) {
    const track_control* c = &s->control;
    if (c->seek_ms >= 0) return c->seek_ms;
    if (c->paused || !c->track_playing) return c->held_position;
    int32_t ms = clock_diff(time_ms(), c->clock_origin);
    return ms < 0 ? 0 : ms;
}

int32_t track_length_ms(const player_screen* s) {
    const zarnow_engine* e = s->engine;
    return e && e->net ? frames_to_ms(e->song_frames, e) : 0;
}

int32_t track_line(const player_screen* s) {
    zarnow_engine* e = s->engine;
    if (!e || !e->net) return 0;
    if (s->control.paused || s->control.seek_ms >= 0) return s->control.held_line;
    return zarnow_get_visual(VISUAL_LINE, e);
}

int track_shown_row(const player_screen* s) {
    const track_control* c = &s->control;
    if (c->jump_row >= 0) return c->jump_row;
    return wrapped((c->loaded_row >= 0 ? c->loaded_row : c->track_index) + c->pending_steps);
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
