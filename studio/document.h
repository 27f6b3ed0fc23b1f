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
// in `sound`, so that an edit is heard at once, also while the song plays.
#pragma once
#include <climits>
#include <cstdint>

#include "song/zarnow.h"

constexpr int DOCUMENT_MESSAGE_BYTES = 512;

// Editing marks shared by the views; not part of the song.
struct document_marks {
    int32_t cursor_line;  // where "play from the cursor" starts
    int32_t loop_first;   // marked lines first .. loop_end - 1; none while loop_end <= loop_first
    int32_t loop_end;
    int selected_module;  // module slot the Module view shows, -1 for none
};

struct document {
    zarnow_engine* song;   // heap block; views read it, commands change it
    zarnow_engine* sound;  // heap block; the sound stream's user data
    char path[PATH_MAX];   // the song's file; "" for a song never saved
    int changed;           // edits since the last save or open
    uint32_t edits;        // counts every change, so that others can tell a new one
    int32_t song_frames;   // one pass of the song, recomputed after every change
    document_marks marks;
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

// The file name without its folder, or "Untitled" for a new song.
const char* document_name(const document* doc);
// Called after every change of the song: counts it; a change of the content
// (one that saving keeps and the user would not want to lose) also marks the
// song changed and recomputes what the views show of the whole song.
void document_changed(document* doc, int content);

// The last line of the song + 1 (0 for a song without patterns).
int32_t document_song_lines(const document* doc);
