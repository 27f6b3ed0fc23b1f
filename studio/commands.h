// Document commands: every change a view makes to the song is one of these
// small records, carried out by document_apply in both of the document's
// engines (studio/document.h). A command that changes the song becomes one
// entry of the undo history (studio/history.h): the edit steps it was made
// of, which document_undo takes back and document_redo carries out again.
// Selecting patterns and copying them to the engine's clipboard change no
// part of the song a user would miss, and are not entries.
#pragma once
#include <cstdint>

#include "song/zarnow.h"

struct document;

enum document_command_kind {
    // Sets the engine's selected flag of patterns (what copying takes). The
    // selection is the view's, so it does not count as a change of the song.
    DOC_SELECT_PATTERNS,
    // Moves a module box of the network to a stored position.
    DOC_MOVE_MODULE,
    // Writes a block of cells into a pattern (inside its lines and tracks).
    DOC_SET_CELLS,
    // A new pattern of lines x tracks at (x, y); it becomes the selection.
    DOC_NEW_PATTERN,
    // The selected patterns go. A pattern whose clones stay hands its cells
    // to the first of them, which the others then share.
    DOC_DELETE_PATTERNS,
    // The selected patterns move by dx lines and dy display units (the
    // group stops at line 0 and y 0).
    DOC_MOVE_PATTERNS,
    // A clone of each selected pattern, dx lines and dy units away; the
    // clones become the selection.
    DOC_CLONE_PATTERNS,
    // Each selected clone gets a copy of the cells it shared.
    DOC_MAKE_INDEPENDENT,
    // The selected patterns go to the engine's clipboard (not a change).
    DOC_COPY_PATTERNS,
    // The clipboard's patterns, the group's top-left corner at (x, y); they
    // become the selection.
    DOC_PASTE_PATTERNS,
    // Pattern slots are renumbered so that no empty slot is left between
    // them.
    DOC_CLOSE_UP_SLOTS,
    // A pattern's name, lines and tracks (a clone's are its parent's).
    DOC_PATTERN_PROPERTIES,
    // The song's name, bpm and speed (the stored ones playback starts from).
    DOC_SONG_SETTINGS,
    // Controller editing.
    // A module's controller to a value (kept within its registered range),
    // heard at once while the song plays.
    DOC_SET_CONTROLLER,
};

enum pattern_selection_mode {
    SELECT_ONLY,    // the patterns named, and no others
    SELECT_ADD,     // the patterns named, and those selected before
    SELECT_TOGGLE,  // the patterns named change their state, the others keep it
};

// Which patterns a selection names: one slot, every pattern that overlaps a
// rectangle of the timeline (lines first .. end - 1, timeline y top ..
// bottom - 1, each pattern as high as its stored display height), or all.
enum pattern_area { AREA_SLOT, AREA_RECTANGLE, AREA_ALL, AREA_NONE };

// Limits of a pattern's size and of the song's tempo that the commands keep.
constexpr int32_t PATTERN_MAX_LINES = 4096;
constexpr int32_t PATTERN_MAX_TRACKS = 64;
constexpr int32_t SONG_MIN_BPM = 32;  // a tempo effect's values below 32 set the speed
constexpr int32_t SONG_MAX_BPM = 255;
constexpr int32_t SONG_MAX_SPEED = 31;

struct document_command {
    document_command_kind kind;
    // DOC_SELECT_PATTERNS
    pattern_selection_mode mode;
    pattern_area area;
    int slot;  // also DOC_SET_CELLS, DOC_PATTERN_PROPERTIES; DOC_NEW_PATTERN: the new one's (set)
    int32_t first, end, top, bottom;
    // DOC_MOVE_MODULE
    int module;
    int32_t x, y;  // also DOC_NEW_PATTERN, DOC_PASTE_PATTERNS
    int32_t old_x, old_y;
    // DOC_SET_CELLS: lines x tracks cells (the caller's) at (line, track).
    int32_t line, track;
    int32_t lines, tracks;  // also DOC_NEW_PATTERN, DOC_PATTERN_PROPERTIES
    const zarnow_cell* cells;
    // DOC_MOVE_PATTERNS, DOC_CLONE_PATTERNS
    int32_t dx, dy;
    // DOC_PATTERN_PROPERTIES, DOC_SONG_SETTINGS
    const char* name;
    int32_t bpm, speed;
    // DOC_SET_CONTROLLER: controller ctl of module to value.
    int ctl;
    int32_t value;
    // What the history calls the change ("type a note"); a default when null.
    const char* label;
};

// Carries the command out; 0, or 1 when it changes nothing (it names nothing
// there is, nothing is selected, the values are out of range, or memory ran
// short: then the song is as it was).
int document_apply(document* doc, document_command* command);
// Takes the last change back, or carries the one taken back last out again;
// 0, or 1 when there is none (or memory ran short: the song stays as it is).
int document_undo(document* doc);
int document_redo(document* doc);
// What undo or redo would do ("move 2 patterns"), or null when nothing.
const char* document_undo_label(const document* doc);
const char* document_redo_label(const document* doc);

// The commands views make most.
document_command select_patterns(pattern_selection_mode mode, pattern_area area, int slot = -1);
document_command select_rectangle(pattern_selection_mode mode, int32_t first, int32_t end, int32_t top,
                                  int32_t bottom);
document_command move_module(int module, int32_t x, int32_t y);
document_command set_cells(int slot, int32_t line, int32_t track, int32_t lines, int32_t tracks,
                           const zarnow_cell* cells, const char* label);
document_command new_pattern(int32_t x, int32_t y, int32_t lines, int32_t tracks);
document_command pattern_command(document_command_kind kind, int32_t dx = 0, int32_t dy = 0);
document_command paste_patterns(int32_t x, int32_t y);
document_command pattern_properties(int slot, const char* name, int32_t lines, int32_t tracks);
document_command song_settings_command(const char* name, int32_t bpm, int32_t speed);
// Controller editing.
document_command set_controller(int module, int ctl, int32_t value, const char* label = nullptr);
