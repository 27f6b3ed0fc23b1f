// SPDX-License-Identifier: MIT
// The undo history: every change of the song a view makes is one entry, a
// list of edit steps (studio/edit_steps.h) carried out in order. Undo takes
// an entry's steps back in reverse order, redo carries them out again, so
// walking back to the start gives the song as it was opened, byte for byte.
//
// entries[0 .. count - 1] are the changes in the order made; the first
// `position` of them are in the song. A new change drops the ones after the
// position (nothing to redo) and goes at the end. "Changed since saved" is a
// place in the list: `saved` is the position whose song the file holds, -1
// when none does any more (its entries were dropped or redone differently).
//
// Which patterns are selected is the editor's, not a change of the song
// (studio/document.h saves songs without it), but an entry keeps the
// selection just before it and just after it: undo puts back the one before
// (the patterns a delete took come back selected), redo the one after.
//
// The history is bounded: at most HISTORY_MAX_ENTRIES entries and about
// HISTORY_MAX_BYTES of kept steps; beyond either the oldest entries go (the
// newest is always kept, whatever its size).
#pragma once
#include <cstdint>

#include "studio/edit_steps.h"

constexpr int32_t HISTORY_MAX_ENTRIES = 1000;
constexpr int64_t HISTORY_MAX_BYTES = 64 << 20;
constexpr int HISTORY_LABEL_BYTES = 48;

// The selected slots, in slot order.
struct slot_list {
    int32_t* slots;  // heap block, or null when empty
    int32_t count;
};

struct history_entry {
    edit_step* steps;  // heap block of count steps
    int32_t count;
    slot_list selection_before, selection_after;
    int64_t bytes;
    char label[HISTORY_LABEL_BYTES];  // what the change did ("move 3 patterns")
};

struct history {
    history_entry* entries;  // heap block
    int32_t capacity;
    int32_t count;
    int32_t position;
    int32_t saved;
    int64_t bytes;
};

// Empties the history; the song as it is now is the saved one.
void history_reset(history* h);
void history_free(history* h);
// Adds an entry whose steps were carried out (steps and selections taken
// over); 0, or 1 without memory (the caller then takes the steps back).
int history_add(history* h, edit_step* steps, int32_t count, slot_list before, slot_list after,
                const char* label);
// The entry undo would take back, or redo carry out; null for none.
history_entry* history_undo_entry(history* h);
history_entry* history_redo_entry(history* h);
// Moves the position after an undo or a redo was carried out.
void history_moved(history* h, int undone);
// The song at the position is now what the file holds / no position is.
void history_mark_saved(history* h);
void history_forget_saved(history* h);
// 1 when the song differs from its file (the position is not the saved one).
int history_changed(const history* h);

// The slots whose patterns carry the selected flag; 0, or 1 without memory
// (the list is then empty).
int slot_list_selected(const zarnow_engine* song, slot_list* out);
void slot_list_free(slot_list* list);
