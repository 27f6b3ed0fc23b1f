// Edit steps: the primitive changes every document command is made of, each
// carried out in both of the document's engines (the song and its playing
// copy) and able to take itself back exactly. A step holds what it needs in
// both directions: the cells before and after, a pattern's whole record
// with a copy of all its cells (rows and tracks beyond those in use too), a
// slot's place before and after. Applying a step to the playing copy goes
// through the engine's own edit operations, which hold the renderer off
// while the song plays, so an edit or an undo never stops playback.
#pragma once
#include <cstdint>

#include "song/zarnow.h"

struct document;

enum edit_step_kind {
    STEP_CELLS,         // a block of cells of one pattern: before and after
    STEP_SHAPE,         // a pattern's lines and tracks: its whole record before and after
    STEP_PLACE,         // a pattern (or a clone) put into an empty slot
    STEP_REMOVE,        // a pattern (without clones) or a clone taken out of its slot
    STEP_MOVE,          // a pattern's place on the timeline
    STEP_NAME,          // a pattern's name
    STEP_RENUMBER,      // slots moved (closing up empty slots)
    STEP_SONG,          // the song's name, bpm and speed
    STEP_MODULE_MOVE,   // a module box's place in the network
    // Controller editing.
    STEP_CONTROLLER,    // one controller of a module: its value before and after
};

// Which engines a step is carried out in.
enum { ENGINE_SONG = 1, ENGINE_SOUND = 2, ENGINE_BOTH = 3 };

// A song's settings as a step keeps them: the name as the engine's block
// holds it (size bytes, 0 for none), so that taking a change back gives the
// block as it was.
struct song_settings {
    char* name;  // heap block or null
    int32_t name_size;
    int32_t bpm, speed;
};

struct edit_step {
    edit_step_kind kind;
    int slot;
    // STEP_CELLS: the block at (line, track), lines x tracks cells each (heap).
    int32_t line, track, lines, tracks;
    zarnow_cell* before;
    zarnow_cell* after;
    // STEP_PLACE, STEP_REMOVE: the slot's contents (record.data is the
    // step's own heap copy of the whole data block; unused for a clone).
    // STEP_SHAPE: the pattern before (record) and after (shaped), each with
    // its own copy of the whole data block, so that rows and tracks beyond
    // those in use come back as they were.
    zarnow_pattern record;
    zarnow_pattern shaped;
    zarnow_pattern_info info;
    // STEP_MOVE, STEP_MODULE_MOVE (module = slot).
    int32_t old_x, old_y, new_x, new_y;
    // STEP_NAME.
    char old_name[ZARNOW_PATTERN_NAME_SIZE];
    char new_name[ZARNOW_PATTERN_NAME_SIZE];
    // STEP_RENUMBER: slot s goes to forward[s] (s < forward_count) and back
    // from back[k] (k < back_count); both heap.
    int32_t* forward;
    int32_t forward_count;
    int32_t* back;
    int32_t back_count;
    // STEP_SONG.
    song_settings old_song, new_song;
    // STEP_CONTROLLER (module = slot): controller ctl's stored values.
    int ctl;
    int32_t old_value, new_value;
};

// Carries the step out (forward = 1) or takes it back (0) in the engines
// named; 0, or 1 when memory ran short (then nothing of it changed).
int edit_step_do(document* doc, edit_step* step, int forward, int engines);
// Heap bytes the step keeps, for the history's bound.
int64_t edit_step_bytes(const edit_step* step);
void edit_step_free(edit_step* step);
// Whether the step can move patterns in time or change the song's tempo
// (then the song's length is counted again).
bool edit_step_times(const edit_step* step);

// Steps as the song is now; each returns 0, or 1 (nothing to keep: an empty
// slot, a block outside the pattern, no memory). A step made here is not
// carried out yet.
// The slot's contents, for a STEP_REMOVE (or a STEP_PLACE of what is there).
int edit_step_capture(const zarnow_engine* song, int slot, edit_step_kind kind, edit_step* out);
// A STEP_PLACE of a copy of record and info into slot.
int edit_step_place(int slot, const zarnow_pattern* record, const zarnow_pattern_info& info, edit_step* out);
// A STEP_CELLS writing cells (lines x tracks) at (line, track) of slot's
// pattern, which must hold the whole block.
int edit_step_cells(const zarnow_engine* song, int slot, int32_t line, int32_t track, int32_t lines, int32_t tracks,
                    const zarnow_cell* cells, edit_step* out);
// A STEP_SHAPE of slot's pattern to lines x tracks, carried out in the song
// by the engine's resizing (the copy takes the result); 0, or 1 (an empty
// slot, no memory: the song then as it was).
int edit_step_reshape(zarnow_engine* song, int slot, int32_t lines, int32_t tracks, edit_step* out);
// A STEP_SONG from the song's settings to the ones given (name_size bytes
// of name, 0 for none).
int edit_step_song(const zarnow_engine* song, const char* name, int32_t name_size, int32_t bpm, int32_t speed,
                   edit_step* out);
// The song's settings as a step keeps them; 0, or 1 without memory.
int song_settings_of(const zarnow_engine* song, song_settings* out);
// A STEP_CONTROLLER setting controller ctl of module to value (kept within
// the range its type registers); 1 when there is no such controller or it
// holds that value already.
int edit_step_controller(const zarnow_engine* song, int module, int ctl, int32_t value, edit_step* out);
