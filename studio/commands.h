// Document commands: every change a view makes to the song is one of these
// small records, carried out by document_apply in both of the document's
// engines (studio/document.h). A command keeps what it replaced (the `old_`
// fields, filled when applied), so that it can be taken back.
#pragma once
#include <cstdint>

struct document;

enum document_command_kind {
    // Sets the engine's selected flag of patterns (what copying takes). The
    // selection is the view's, so it does not count as a change of the song.
    DOC_SELECT_PATTERNS,
    // Moves a module box of the network to a stored position.
    DOC_MOVE_MODULE,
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

struct document_command {
    document_command_kind kind;
    // DOC_SELECT_PATTERNS
    pattern_selection_mode mode;
    pattern_area area;
    int slot;
    int32_t first, end, top, bottom;
    // DOC_MOVE_MODULE
    int module;
    int32_t x, y;
    int32_t old_x, old_y;
};

// Carries the command out; 0, or 1 when it names nothing there is (a module
// slot without a module, a pattern slot out of range): nothing changes then.
int document_apply(document* doc, document_command* command);

// The commands views make most.
document_command select_patterns(pattern_selection_mode mode, pattern_area area, int slot = -1);
document_command select_rectangle(pattern_selection_mode mode, int32_t first, int32_t end, int32_t top,
                                  int32_t bottom);
document_command move_module(int module, int32_t x, int32_t y);
