// SPDX-License-Identifier: MIT
// Helpers shared by the song engine's units (lifetime, playback, loader,
// editing); not part of the engine's interface.
#pragma once
#include <cstdint>
#include <functional>

#include "song/zarnow.h"

// First empty pattern slot from slot `from` on (callers that know the slots
// before it are taken skip them), growing both slot arrays by 16 (zeroed)
// when all are taken; -1 when the arrays cannot grow. The slot stays null.
int zarnow_take_slot(zarnow_engine* engine, int from);
// The slot is being emptied: clipboard clones copied without their parent
// that name it as their parent's slot name none from now on, so that a
// paste gives them a pattern of their own instead of sharing whatever the
// slot holds later.
void zarnow_clipboard_forget_parent(zarnow_engine* engine, int slot);
// A working block of one int32_t per slot, its contents not cleared; null
// without memory.
int32_t* zarnow_new_slot_table(const zarnow_engine* engine, const char* tag);
// Address order of pattern records, which brings the slots sharing one (a
// parent and its clones) together in a sort. std::less orders any two
// pointers; a plain < between records of unrelated blocks is unspecified.
inline bool zarnow_pattern_address_before(const zarnow_pattern* a, const zarnow_pattern* b) {
    return std::less<const zarnow_pattern*>()(a, b);
}
// Frees a pattern record and its cells.
void zarnow_free_pattern(zarnow_pattern* pattern);
// Voice and module bytes of a fresh info: no active voice, no module.
void zarnow_reset_voices(zarnow_pattern_info* info);
// Last timeline line + 1 of an occupied slot, without 32-bit overflow.
int64_t zarnow_pattern_end(const zarnow_engine* engine, int slot);
// Play order of two occupied slots: by x, then by length, then by slot
// number. The sorted list follows it, and so do the patterns playing on a
// line, so it is also the order in which their cells take effect.
bool zarnow_plays_before(const zarnow_engine* engine, int a, int b);

// Pattern number in the note ids of notes from the event queue.
constexpr int ZARNOW_LIVE_SLOT = 0xFFFF;

// While it lives, keeps the renderer off the song when the renderer may be
// using the patterns, that is while the song plays (a stopped song's
// patterns are not read until a play request, which this thread sends).
// Every operation that changes what playback reads holds one. Nests.
struct zarnow_song_guard {
    explicit zarnow_song_guard(const zarnow_engine* engine);
    ~zarnow_song_guard();
    zarnow_song_guard(const zarnow_song_guard&) = delete;
    zarnow_song_guard& operator=(const zarnow_song_guard&) = delete;
    bool locked;
};

// Playback lists while patterns change under a guard. zarnow_forget_slot
// stops a slot that plays (its voices released, its track-state block
// freed) and takes it out of the playing and the sorted list, before the
// slot is emptied. zarnow_playing_slots writes the slots of the playing
// patterns (at most ZARNOW_TRACK_STATE_BLOCKS) and returns their number;
// after the sorted list was rebuilt, zarnow_relist_playing points the
// playing list at those slots again and counts every pattern that starts
// at or before the current line as already looked at, so that only
// patterns further on start later.
void zarnow_forget_slot(zarnow_engine* engine, int slot);
int zarnow_playing_slots(const zarnow_engine* engine, int32_t* slots);
void zarnow_relist_playing(zarnow_engine* engine, const int32_t* slots, int count);

// The tempo playback has on reaching `line` from line 0: the song's bpm and
// speed, changed by every tempo effect on the lines before it in the order
// playback carries them out. The song's own when memory for the look-up is
// short.
zarnow_tempo zarnow_tempo_at_line(zarnow_engine* engine, int64_t line);

// Carries out every queued event at once on this thread, the way the
// renderer would. The caller keeps the renderer away (no audio thread, or
// the sound stream lock).
void zarnow_carry_out_requests(zarnow_engine* engine);

// Frames x 256 per tick at a tempo; never below one frame so that the render
// always advances.
int32_t zarnow_tick_size(int32_t bpm, int32_t sample_rate);
// Empties the playing list and fills it with the patterns covering line.
void zarnow_rebuild_playing(int32_t line, zarnow_engine* engine);
// Clears flags and volume slide of every track state.
void zarnow_clear_track_effects(zarnow_engine* engine);
// Marks every track-state block free.
void zarnow_free_track_blocks(zarnow_engine* engine);

// Level snapshots (song/snapshots.cpp), on the rendering thread: a render
// call starts the next slot at the output time of its buffer; each rendered
// block of w frames at buffer frame pos adds the entries it covers.
void zarnow_begin_snapshots(zarnow_engine* engine, int32_t time);
void zarnow_take_snapshots(zarnow_engine* engine, int float_output, const void* buffer, int32_t channels,
                           int32_t sample_rate, int32_t pos, int32_t w);
