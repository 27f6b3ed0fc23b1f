// SPDX-License-Identifier: MIT
// The undo history's list: adding (dropping what could be redone, then the
// oldest entries beyond the bounds), walking the position, and the saved
// position that the changed flag follows.
#include "studio/history.h"

#include <cstdio>
#include <cstring>

#include "base/mem.h"

namespace {

// Keeps edits in one array split by position: entries before it can be undone, those from it on
// can be redone. A caller fetches an entry, applies it, then reports the step with history_moved.
// saved is the position that matches the saved song, or -1 when no position does, and must be
// shifted or dropped whenever entries go.
constexpr const char* kTag = "history";

void free_entry(history_entry* e) {
    for (int32_t i = 0; i < e->count; i++) edit_step_free(&e->steps[i]);
    mem_free(e->steps);
    slot_list_free(&e->selection_before);
    slot_list_free(&e->selection_after);
    *e = history_entry{};
}

// Drops the entries from index `from` to the end.
void drop_tail(history* h, int32_t from) {
    for (int32_t i = from; i < h->count; i++) {
        h->bytes -= h->entries[i].bytes;
        free_entry(&h->entries[i]);
    }
    h->count = from;
    // The saved state lay among the dropped entries and cannot be reached again. With saved at 4,
    // dropping from 2 gives -1; a saved position of exactly 2 stays.
    if (h->saved > from) h->saved = -1;
}

void drop_oldest(history* h) {
    history_entry oldest = h->entries[0];
    h->bytes -= oldest.bytes;
    free_entry(&oldest);
    std::memmove(h->entries, h->entries + 1, static_cast<size_t>(h->count - 1) * sizeof(history_entry));
    h->count--;
    h->position--;
    // Positions slide down with the entries, so 3 becomes 2. From 0 it becomes -1, since the state
    // before the oldest entry is lost.
    h->saved = h->saved > 0 ? h->saved - 1 : -1;
}

bool make_room(history* h) {
    if (h->count < h->capacity) return true;
    int32_t capacity = h->capacity ? h->capacity * 2 : 64;
    // One more than the bound, because history_add appends first and drops the oldest afterwards.
    if (capacity > HISTORY_MAX_ENTRIES + 1) capacity = HISTORY_MAX_ENTRIES + 1;
    auto* grown = static_cast<history_entry*>(
        h->entries ? mem_resize(h->entries, capacity * static_cast<int32_t>(sizeof(history_entry)))
                   : mem_new(0, capacity * static_cast<int32_t>(sizeof(history_entry)), kTag));
    if (!grown) return false;
    h->entries = grown;
    h->capacity = capacity;
    return true;
}

}  // namespace

void history_reset(history* h) { history_free(h); }

void history_free(history* h) {
    drop_tail(h, 0);
    mem_free(h->entries);
    *h = history{};
}

int history_add(history* h, edit_step* steps, int32_t count, slot_list before, slot_list after,
                const char* label) {
    // From here the redo entries are gone, even if make_room then fails. On that failure steps and
    // both lists stay the caller's; on success the entry owns them.
    drop_tail(h, h->position);
    if (!make_room(h)) return 1;
    history_entry* e = &h->entries[h->count++];
    *e = history_entry{};
    e->steps = steps;
    e->count = count;
    e->selection_before = before;
    e->selection_after = after;
    e->bytes = sizeof(history_entry) + (static_cast<int64_t>(before.count) + after.count) * 4;
    for (int32_t i = 0; i < count; i++) e->bytes += edit_step_bytes(&steps[i]);
    std::snprintf(e->label, sizeof e->label, "%s", label ? label : "");
    h->bytes += e->bytes;
    // Set before the loop below, as drop_oldest lowers position along with count. The loop spares
    // the newest entry, even one larger than the byte bound by itself.
    h->position = h->count;
    while (h->count > 1 && (h->count > HISTORY_MAX_ENTRIES || h->bytes > HISTORY_MAX_BYTES)) drop_oldest(h);
    return 0;
}

history_entry* history_undo_entry(history* h) { return h->position > 0 ? &h->entries[h->position - 1] : nullptr; }

history_entry* history_redo_entry(history* h) { return h->position < h->count ? &h->entries[h->position] : nullptr; }

// Does not check bounds, so call it only after the matching entry was found. Undoing from position
// 3 uses entries[2]; at position 2 that same entry is the one to redo.
void history_moved(history* h, int undone) { h->position += undone ? -1 : 1; }

void history_mark_saved(history* h) { h->saved = h->position; }

void history_forget_saved(history* h) { h->saved = -1; }

int history_changed(const history* h) { return h->position != h->saved ? 1 : 0; }

// Counts first to allocate exactly, then fills in ascending slot order. out is overwritten without
// being freed; no selection gives an empty list and 0, and 1 means the allocation failed.
int slot_list_selected(const zarnow_engine* song, slot_list* out) {
    *out = slot_list{};
    int32_t n = 0;
    for (int s = 0; s < song->patterns_num; s++)
        n += song->patterns[s] && (song->pattern_infos[s].flags & ZARNOW_INFO_SELECTED) ? 1 : 0;
    if (n == 0) return 0;
    out->slots = static_cast<int32_t*>(mem_new(0, n * static_cast<int32_t>(sizeof(int32_t)), kTag));
    if (!out->slots) return 1;
    for (int s = 0; s < song->patterns_num; s++)
        if (song->patterns[s] && (song->pattern_infos[s].flags & ZARNOW_INFO_SELECTED)) out->slots[out->count++] = s;
    return 0;
}

void slot_list_free(slot_list* list) {
    mem_free(list->slots);
    *list = slot_list{};
}
