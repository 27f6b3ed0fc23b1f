// SPDX-License-Identifier: MIT
// The document: the song being edited, its file, whether it changed since it
// was last saved, and the marks the views share (cursor line, marked lines,
// selected module). Every view reads the song from here and changes it only
// through document_apply (studio/commands.h).
//
// A song engine changes while it plays: tempo effects rewrite its bpm and
// speed, controller effects its controllers' values and chunks. So the
// document keeps two engines: `song`, the song as the user made it, which is
// never played and is what is saved, exported and shown; and `sound`, a copy
// the sound stream plays, made afresh from `song` at every start of playback
// (and before an export). A command changes `song` and makes the same change
// in `sound`, so that an edit is heard at once, also while the song plays;
// the copy is never made anew in the middle of playing.
//
// The document also keeps the undo history of the song's changes (which the
// changed flag follows) and the clipboard of cells the pattern grid copies,
// apart from the engine's clipboard of whole patterns.
#pragma once
#include <climits>
#include <cstdint>

#include "song/zarnow.h"
#include "studio/history.h"

constexpr int DOCUMENT_MESSAGE_BYTES = 512;

// Editing marks shared by the views; not part of the song.
struct document_marks {
    int32_t cursor_line;  // where "play from the cursor" starts
    int32_t loop_first;   // marked lines first .. loop_end - 1; none while loop_end <= loop_first
    int32_t loop_end;
    int selected_module;  // module slot the Module view shows, -1 for none
};

// Cells copied from a pattern: lines rows of tracks cells.
struct cell_clipboard {
    zarnow_cell* cells;  // heap block, or null when empty
    int32_t lines, tracks;
};

struct document {
    zarnow_engine* song;   // heap block; views read it, commands change it
    zarnow_engine* sound;  // heap block; the sound stream's user data
    char path[PATH_MAX];   // the song's file; "" for a song never saved
    int changed;           // the song differs from its file (as the history's position says)
    uint32_t edits;        // counts every change, so that others can tell a new one
    int32_t song_frames;   // one pass of the song, recomputed after every change
    document_marks marks;
    history hist;
    cell_clipboard clipboard;
};

// Makes the document an empty, unchanged song; 0, or 1 without memory.
int document_init(document* doc);
// Frees both engines (the sound stream's user data is cleared first).
void document_close(document* doc);

// Replaces the song with an empty one; 0, or 1 without memory (then nothing
// changed).
int document_new(document* doc, char* why);
// Replaces the song with the file's. When the file is missing, unreadable,
// a folder or no song file, the current song stays and why says so; 0 on
// success, 1 on failure.
int document_open(document* doc, const char* path, char* why);
// Saves the song to its file, or to path (which then becomes its file).
// On success the song counts as unchanged; on failure it stays changed, the
// old file is as it was, and why says what went wrong. 0 or 1.
int document_save(document* doc, char* why);
int document_save_as(document* doc, const char* path, char* why);

// Makes `sound` a fresh copy of `song` (its playback stopped first); 0, or
// 1 when no copy could be made (sound then stays as it was).
int document_refresh_sound(document* doc);

// Writing a song as the studio saves it: without the selected flags of its
// patterns (which ones are selected is the editor's, not the song's), so
// that selecting changes no file and the sound copy made from the writing
// holds the song alone. Answers as zarnow_write_song and zarnow_save_song.
int document_write_song(zarnow_engine* e, zarnow_wav_writer write, void* target);
int document_save_song(const char* path, zarnow_engine* e);

// The file name without its folder, or "Untitled" for a new song.
const char* document_name(const document* doc);
// The song holds changes its file does not, whatever the history says (a
// copy restored after a crash); undoing cannot make it unchanged again.
void document_mark_unsaved(document* doc);

// The cell clipboard takes a copy of lines x tracks cells; 0, or 1 without
// memory (the clipboard then stays as it was).
int document_copy_cells(document* doc, const zarnow_cell* cells, int32_t lines, int32_t tracks);

// The last line of the song + 1 (0 for a song without patterns).
int32_t document_song_lines(const document* doc);
