// SPDX-License-Identifier: MIT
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
    // Network editing (studio/network_commands.cpp). A new module of
    // modnet_types[type] at (x, y); module is set to its slot, which becomes
    // the selected module.
    DOC_ADD_MODULE,
    // The count modules listed in modules go, with every link into or out of
    // them (the output module stays).
    DOC_REMOVE_MODULES,
    // A link from module (the source) into to; refused when it would close
    // a cycle, or when the two are linked already.
    DOC_LINK_MODULES,
    // The link between module and to, whichever way it runs.
    DOC_UNLINK_MODULES,
    // The module's name (cut to MODNET_NAME_SIZE - 1 bytes).
    DOC_RENAME_MODULE,
    // The module's solo and mute flags become those of flags.
    DOC_MODULE_FLAGS,
    // ---- samples and module files (studio/sample_commands.h) ----
    // The sample a WAV file brought becomes sample `sample` of the Sampler
    // `module`: its header and data chunk, counted in the instrument.
    DOC_IMPORT_SAMPLE,
    // A sample's loop (type, start, length), relative note and finetune.
    DOC_SAMPLE_SETTINGS,
    // The module of the module file `name` goes into the network's first
    // free slot at (x, y) (studio/module_file.h); `module` is set to it.
    DOC_LOAD_MODULE,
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
    // ---- samples (DOC_IMPORT_SAMPLE, DOC_SAMPLE_SETTINGS; also module) ----
    int sample;                     // 0..SAMPLER_MAX_SAMPLES - 1
    const struct wav_sample* wav;   // DOC_IMPORT_SAMPLE: the caller's; name is the sample's
    int32_t loop_type, loop_start, loop_length, relative_note, finetune;
    // DOC_SET_CONTROLLER: controller ctl of module to value.
    int ctl;
    int32_t value;
    // What the history calls the change ("type a note"); a default when null.
    const char* label;
    // Network editing: DOC_ADD_MODULE's type, the other end of a link, the
    // modules to remove, the solo and mute flags (DOC_MOVE_MODULE's module,
    // x and y, DOC_RENAME_MODULE's name).
    int type;
    int to;
    const int* modules;
    int count;
    uint32_t flags;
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

// Network editing (studio/network_commands.cpp).
struct edit_step;
int network_command_apply(document* doc, document_command* command);
// Why the network refuses the command, in the words the status line shows
// ("A link from X to Y would close a cycle"), or null when it does not.
const char* network_command_refusal(const document* doc, const document_command* command, char* text, int size);
// Carries out steps another file's command made, none carried out yet, as
// one entry (in order, in both engines; each freed or kept). 0, or 1 when
// one failed: then the song is as it was.
int document_take_steps(document* doc, edit_step* steps, int32_t count, const char* label);
document_command add_module(int type, int32_t x, int32_t y);
document_command remove_modules(const int* modules, int count);
document_command link_modules(document_command_kind kind, int source, int dest);
document_command rename_module(int module, const char* name);
document_command module_flags(int module, uint32_t flags);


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
