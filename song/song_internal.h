// Helpers shared by the song engine's units (lifetime, playback, loader,
// editing); not part of the engine's interface.
#pragma once
#include <cstdint>

#include "song/zarnow.h"

// First empty pattern slot from slot `from` on (callers that know the slots
// before it are taken skip them), growing both slot arrays by 16 (zeroed)
// when all are taken; -1 when the arrays cannot grow. The slot stays null.
int zarnow_take_slot(zarnow_engine* engine, int from);
// Frees a pattern record and its cells.
void zarnow_free_pattern(zarnow_pattern* pattern);
// Voice and module bytes of a fresh info: no active voice, no module.
void zarnow_reset_voices(zarnow_pattern_info* info);
// Last timeline line + 1 of an occupied slot, without 32-bit overflow.
int64_t zarnow_pattern_end(const zarnow_engine* engine, int slot);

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
