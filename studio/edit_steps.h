// SPDX-License-Identifier: MIT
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
    // Network editing (studio/network_commands.cpp).
    STEP_MODULE_PLACE,   // a module put into a free slot of the network
    STEP_MODULE_REMOVE,  // a module taken out of its slot whole
    STEP_MODULE_LINKS,   // a module's link array: before and after
    STEP_MODULE_NAME,    // a module's name
    STEP_MODULE_FLAGS,   // a module's solo and mute flags
    // Samples and module files.
    STEP_CHUNK,         // one chunk of a module: its bytes before and after
    STEP_MODULE_FILE,   // a module read from a module file's bytes into a free slot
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

// One module chunk as a step keeps it: a heap copy of its bytes and its
// flags, or none when the chunk is absent.
struct chunk_copy {
    uint8_t* bytes;  // heap block, or null
    int32_t size, flags;
    int32_t present;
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
    // STEP_MODULE_PLACE, STEP_MODULE_REMOVE (module = slot): while the module
    // is out of the networks, its records (heap, one an engine: the song's
    // first), and each network's table size before it was placed (also
    // STEP_MODULE_FILE).
    modnet_module* held;
    int32_t table_before[2];
    // STEP_MODULE_LINKS: the module's link arrays (heap or null, with their
    // entry counts).
    int32_t* old_links;
    int32_t old_links_num;
    int32_t* new_links;
    int32_t new_links_num;
    // STEP_MODULE_NAME.
    char old_module_name[MODNET_NAME_SIZE];
    char new_module_name[MODNET_NAME_SIZE];
    // STEP_MODULE_FLAGS: the solo and mute bits.
    uint32_t old_flags, new_flags;
    // STEP_CHUNK: chunk `chunk` of module `slot`.
    int32_t chunk;
    chunk_copy old_chunk, new_chunk;
    // STEP_MODULE_FILE: the file's bytes (heap), put at (new_x, new_y) into
    // module slot `slot`, the first free one.
    uint8_t* module_bytes;
    int32_t module_size;  // (table_before as for STEP_MODULE_PLACE: undo gives it back)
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

// Whether the step is one of the network's.
inline bool edit_step_in_network(const edit_step& s) { return s.kind >= STEP_MODULE_PLACE; }
// The network's steps in one engine (which: ENGINE_SONG or ENGINE_SOUND),
// their heap bytes and their freeing (studio/network_commands.cpp).
int network_step_apply(zarnow_engine* e, int which, edit_step* step, bool forward);
int64_t network_step_bytes(const edit_step* step);
void network_step_free(edit_step* step);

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
// A STEP_CHUNK of chunk `chunk` of the song's module to size bytes at bytes
// with flags (bytes null: the chunk goes); 0, or 1 for no such module or no
// memory.
int edit_step_chunk(const zarnow_engine* song, int module, int32_t chunk, const void* bytes, int32_t size,
                    int32_t flags, edit_step* out);
// The song's settings as a step keeps them; 0, or 1 without memory.
int song_settings_of(const zarnow_engine* song, song_settings* out);
// A STEP_CONTROLLER setting controller ctl of module to value (kept within
// the range its type registers); 1 when there is no such controller or it
// holds that value already.
int edit_step_controller(const zarnow_engine* song, int module, int ctl, int32_t value, edit_step* out);
