// SPDX-License-Identifier: MIT
// Shared part of the test-song makers: the program entry that builds a song
// (or reloads one, or builds a variant), saves it and checks that the file
// was written, and small helpers that write patterns and controllers.
#pragma once
#include <cstdint>

#include "modnet/modnet.h"
#include "song/zarnow.h"

// What one maker offers on its command line:
//   PROGRAM OUT.zarnow             builds the song
//   PROGRAM SONG RESAVED.zarnow    loads SONG and saves it again (reload)
//   PROGRAM FLAG OUT.zarnow        builds the song, then applies variant
struct song_maker {
    const char* program;
    int (*build)(zarnow_engine* e);  // 0 = built
    bool reload = false;
    const char* flag = nullptr;
    void (*variant)(zarnow_engine* e) = nullptr;
};

// Runs the maker on a fresh engine; returns the program's exit status.
int song_maker_main(const song_maker& maker, int argc, char** argv);

// Saves the engine's song to out unless failed, closes the engine and checks
// that the file exists (reported under the program's name). Returns the exit
// status.
int song_maker_finish(zarnow_engine* e, bool failed, const char* program, const char* out);

// A new pattern of the given size at the start of the timeline (null when
// it cannot be made).
zarnow_pattern* song_pattern(zarnow_engine* e, int lines, int channels);

// A note (0-based note number, full velocity) on `track` at `line`, and its
// note off at `off_line` (none when negative).
void song_note(zarnow_pattern* p, int module, int track, int line, int note, int off_line);

// Writes a controller value as the song loader does.
void song_set(modnet_net* net, int module, int ctl, int32_t value);
