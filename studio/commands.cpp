// SPDX-License-Identifier: MIT
// The document's commands. Each change is built as a transaction of edit
// steps: every step is carried out in the song and the playing copy as it is
// made (later steps see the song as the earlier ones left it), all under one
// hold of the copy's renderer, and the finished list becomes a history
// entry. A step that cannot be carried out (memory) takes the whole
// transaction back, so the song never keeps half a change. Where the
// engine has an operation of its own for the change (a new pattern, a clone,
// pasting, closing up slots), it runs on the song and its result is what
// the step records and gives the copy.
#include "studio/commands.h"

#include <cstdio>
#include <cstring>

#include "base/mem.h"
#include "studio/document.h"
#include "studio/history.h"
#include "studio/module_file.h"
#include "studio/sample_commands.h"

namespace {

constexpr const char* kTag = "document_command";

// --- selection --------------------------------------------------------------

// Whether the pattern in slot (which holds one) overlaps the rectangle.
bool pattern_in_rectangle(const document* doc, int slot, const document_command& c) {
    const zarnow_pattern* p = doc->song->patterns[slot];
    const zarnow_pattern_info& info = doc->song->pattern_infos[slot];
    // Both ranges leave out their end, so patterns that only touch the rectangle are not in it: 32
    // lines at x 32 end at 64 and miss a rectangle whose first is 64. The sums are made in 64 bits
    // so that a pattern near the largest position does not overflow.
    int64_t x = info.x, y = info.y;
    return x < c.end && x + p->lines > c.first && y < c.bottom && y + p->ysize > c.top;
}

bool selected(const zarnow_pattern_info& info) { return (info.flags & ZARNOW_INFO_SELECTED) != 0; }

bool named(const document* doc, int slot, const document_command& c) {
    switch (c.area) {
        case AREA_SLOT: return slot == c.slot;
        case AREA_RECTANGLE: return pattern_in_rectangle(doc, slot, c);
        case AREA_ALL: return true;
        // Naming nothing is useful with SELECT_ONLY, which then clears the selection; the other
        // two modes leave it as it was.
        case AREA_NONE: return false;
    }
    return false;
}

// The selected state of every pattern after the command, the same for both
// engines (their slots hold the same patterns).
bool selected_after(const document* doc, int slot, const document_command& c) {
    bool was = selected(doc->song->pattern_infos[slot]);
    bool in = named(doc, slot, c);
    switch (c.mode) {
        case SELECT_ONLY: return in;
        case SELECT_ADD: return in || was;
        // Named patterns flip, the others keep their state.
        case SELECT_TOGGLE: return in != was;
    }
    return was;
}

void set_selected(zarnow_engine* e, int slot, bool on) {
    // Slots past the table and empty slots are passed over, so select_list can run through the
    // whole table without looking.
    if (slot >= e->patterns_num || !e->patterns[slot]) return;
    int32_t& flags = e->pattern_infos[slot].flags;
    flags = on ? flags | ZARNOW_INFO_SELECTED : flags & ~ZARNOW_INFO_SELECTED;
}

// Neither selection flags nor module positions are read by the renderer,
// so they change in a playing copy without a guard.
void select_in_both(document* doc, int slot, bool on) {
    set_selected(doc->song, slot, on);
    set_selected(doc->sound, slot, on);
}

int apply_selection(document* doc, const document_command& c) {
    zarnow_engine* song = doc->song;
    // A single slot must hold a pattern; otherwise SELECT_ONLY on an empty slot would clear the
    // selection and still report success. A rectangle that meets no pattern is not an error.
    if (c.area == AREA_SLOT && (c.slot < 0 || c.slot >= song->patterns_num || !song->patterns[c.slot])) return 1;
    for (int slot = 0; slot < song->patterns_num; slot++)
        if (song->patterns[slot]) select_in_both(doc, slot, selected_after(doc, slot, c));
    return 0;
}

// Makes exactly the listed slots selected.
void select_list(document* doc, const slot_list& list) {
    // Everything is cleared first, so the order of the list does not matter.
    for (int slot = 0; slot < doc->song->patterns_num; slot++) select_in_both(doc, slot, false);
    for (int32_t i = 0; i < list.count; i++) select_in_both(doc, list.slots[i], true);
}

bool occupied(const zarnow_engine* e, int slot) { return slot >= 0 && slot < e->patterns_num && e->patterns[slot]; }

bool is_clone(const zarnow_engine* e, int slot) { return (e->pattern_infos[slot].flags & ZARNOW_INFO_CLONE) != 0; }

// The ordinary slot holding the pattern slot shows (slot itself, or its
// clone parent's), -1 for none.
int owner_of(const zarnow_engine* e, int slot) {
    if (!is_clone(e, slot)) return slot;
    const int parent = e->pattern_infos[slot].parent;
    // A clone points at the same pattern block as its parent. The comparison refuses a parent
    // number that leads to some other pattern.
    return occupied(e, parent) && !is_clone(e, parent) && e->patterns[parent] == e->patterns[slot] ? parent : -1;
}

// --- transactions ------------------------------------------------------------

struct transaction {
    document* doc;
    edit_step* steps;  // heap block
    // The first count steps have been carried out, in this order; take_all_back depends on that.
    int32_t count, capacity;
    int held;          // the playing copy's renderer is held off
    // Once set, take carries out nothing more and commit takes everything back. Commands therefore
    // need not check each result, only stop early.
    bool failed;
    // Selection flags are not part of the steps, so they are kept here for a failed transaction.
    // The list belongs to the transaction until a history entry receives it.
    slot_list selection_before;
};

// Holds off the copy's renderer until commit lets it go, so each path after begin has to reach
// commit. Commands that refuse their arguments do so before calling it.
void begin(transaction* t, document* doc) {
    *t = transaction{};
    t->doc = doc;
    t->held = zarnow_edit_begin(doc->sound);
    slot_list_selected(doc->song, &t->selection_before);
}

bool room(transaction* t) {
    if (t->count < t->capacity) return true;
    // Room grows 8, 16, 32 and so on. t->steps is replaced only once the new block exists, so the
    // steps already done can still be reached and taken back.
    int32_t capacity = t->capacity ? t->capacity * 2 : 8;
    auto* grown = static_cast<edit_step*>(
        t->steps ? mem_resize(t->steps, capacity * static_cast<int32_t>(sizeof(edit_step)))
                 : mem_new(0, capacity * static_cast<int32_t>(sizeof(edit_step)), kTag));
    if (!grown) return false;
    t->steps = grown;
    t->capacity = capacity;
    return true;
}

// Carries the step out in the engines named (those it is not carried out in
// yet; the song part of a step an engine operation made is already done)
// and keeps it. On failure the step, with its song part, is taken back and
// freed, and the transaction fails.
bool take(transaction* t, edit_step* step, int engines) {
    const bool song_done = !(engines & ENGINE_SONG);
    // Room is made before the step is carried out, so no step is ever done that could not be
    // recorded.
    if (!t->failed && room(t) && edit_step_do(t->doc, step, 1, engines) == 0) {
        // The list now owns the step's blocks; clearing the caller's copy keeps them from being
        // freed twice.
        t->steps[t->count++] = *step;
        *step = edit_step{};
        return true;
    }
    // With ENGINE_SOUND an engine operation has already changed the song. The step is not in the
    // list, so take_all_back would miss that change and it is undone here.
    if (song_done) edit_step_do(t->doc, step, 0, ENGINE_SONG);
    edit_step_free(step);
    t->failed = true;
    return false;
}

// Takes a step made by a capture; a failed capture fails the transaction.
bool take_captured(transaction* t, int captured, edit_step* step, int engines) {
    // Callers pass a step they have not initialised, so after a failed capture it is neither read
    // nor freed.
    if (captured != 0) {
        t->failed = true;
        return false;
    }
    return take(t, step, engines);
}

bool needs_sort(const edit_step& s) {
    // Lists the kinds that leave the order of the patterns alone. A new kind of step is sorted for
    // unless it is added here.
    return s.kind != STEP_CELLS && s.kind != STEP_NAME && s.kind != STEP_MODULE_MOVE && s.kind != STEP_SONG &&
           s.kind != STEP_CONTROLLER && s.kind != STEP_CHUNK && s.kind != STEP_MODULE_FILE && !edit_step_in_network(s);
}

void sort_both(document* doc, const edit_step* steps, int32_t count) {
    for (int32_t i = 0; i < count; i++)
        if (needs_sort(steps[i])) {
            zarnow_sort_patterns(doc->song);
            zarnow_sort_patterns(doc->sound);
            return;
        }
}

bool any_times(const edit_step* steps, int32_t count) {
    for (int32_t i = 0; i < count; i++)
        if (edit_step_times(&steps[i])) return true;
    return false;
}

// The position changed: the changed flag follows it; the song's length is
// counted again when the steps could change it.
void after_change(document* doc, const edit_step* steps, int32_t count) {
    // Read from the history position, so history_add or history_moved must have run before this.
    doc->changed = history_changed(&doc->hist);
    // Goes up on undo as well as on a new change, unlike the history position, which moves back.
    doc->edits++;
    if (any_times(steps, count)) doc->song_frames = zarnow_get_song_length(doc->song);
}

void take_all_back(transaction* t) {
    // Last step first, because each was made in the song as the earlier ones left it. Where a slot
    // was emptied and filled again, the new pattern has to go before the old one can return.
    for (int32_t i = t->count - 1; i >= 0; i--) {
        edit_step_do(t->doc, &t->steps[i], 0, ENGINE_BOTH);
        edit_step_free(&t->steps[i]);
    }
    t->count = 0;
}

// Ends the transaction: a failed or empty one is taken back; a finished one
// becomes a history entry. 0 when the song changed, else 1.
int commit(transaction* t, const char* label) {
    document* doc = t->doc;
    int result = 1;
    if (!t->failed && t->count > 0) {
        // Sorted while the renderer is still held, so that it does not meet the patterns in a
        // stale order.
        sort_both(doc, t->steps, t->count);
        slot_list after;
        // The selection after the change is read here, so a command that selects its results must
        // do so before it calls commit.
        if (slot_list_selected(doc->song, &after) == 0 &&
            history_add(&doc->hist, t->steps, t->count, t->selection_before, after, label) == 0) {
            after_change(doc, t->steps, t->count);
            // The history entry owns the steps now; without this the mem_free below would release
            // them under it.
            t->steps = nullptr;
            t->count = 0;
            t->selection_before = slot_list{};  // the entry's now
            result = 0;
        } else {
            // The entry was not made, so the list is still this function's to free.
            slot_list_free(&after);
        }
    }
    // Also reached when no step was made: a command that found nothing to change returns 1 and
    // leaves no history entry.
    if (result) {
        take_all_back(t);
        // Taking the steps back does not restore the selection a command may already have changed.
        select_list(doc, t->selection_before);
        zarnow_sort_patterns(doc->song);
        zarnow_sort_patterns(doc->sound);
    }
    mem_free(t->steps);
    slot_list_free(&t->selection_before);
    // Let go last, when song, copy and order agree again.
    zarnow_edit_end(t->held);
    return result;
}

// The slots selected now (the list is empty without memory).
slot_list selection_now(const document* doc) {
    // The caller frees the list with slot_list_free.
    slot_list list;
    slot_list_selected(doc->song, &list);
    return list;
}

void label_count(char* out, size_t size, const char* verb, int n, const char* noun) {
    // One gives "move 1 pattern", three give "move 3 patterns". A text too long for out is cut.
    std::snprintf(out, size, "%s %d %s%s", verb, n, noun, n == 1 ? "" : "s");
}

// --- the commands ---------------------------------------------------------------

int apply_module_move(document* doc, document_command* c) {
    modnet_net* net = doc->song->net;
    if (!net || c->module < 0 || c->module >= net->modules_num || !(net->modules[c->module].flags & MODNET_FLAG_EXISTS))
        return 1;
    transaction t;
    begin(&t, doc);
    edit_step step{};
    step.kind = STEP_MODULE_MOVE;
    step.slot = c->module;
    // The old position goes into the step for undo and into the command, where the caller can read
    // it.
    step.old_x = c->old_x = net->modules[c->module].x;
    step.old_y = c->old_y = net->modules[c->module].y;
    step.new_x = c->x;
    step.new_y = c->y;
    // The result can be ignored: a failure is kept in t.failed and commit acts on it.
    take(&t, &step, ENGINE_BOTH);
    return commit(&t, c->label ? c->label : "move a module");
}

int apply_cells(document* doc, const document_command* c) {
    transaction t;
    begin(&t, doc);
    edit_step step;
    // The block's position and size are not checked here; when edit_step_cells returns non-zero,
    // the transaction fails and the command returns 1.
    take_captured(&t, edit_step_cells(doc->song, c->slot, c->line, c->track, c->lines, c->tracks, c->cells, &step),
                  &step, ENGINE_BOTH);
    return commit(&t, c->label ? c->label : "edit cells");
}

int apply_new_pattern(document* doc, document_command* c) {
    if (c->lines < 1 || c->lines > PATTERN_MAX_LINES || c->tracks < 1 || c->tracks > PATTERN_MAX_TRACKS || c->x < 0)
        return 1;
    transaction t;
    begin(&t, doc);
    // The engine makes the pattern in the song and chooses the slot. The step is captured from
    // that result, which is why it is then carried out in the playing copy only.
    const int slot = zarnow_new_pattern(c->lines, c->tracks, c->x, c->y, doc->song);
    edit_step step;
    if (slot < 0) t.failed = true;
    else if (edit_step_capture(doc->song, slot, STEP_PLACE, &step)) {
        // No step records the pattern yet, so commit could not take it back; it is removed by
        // hand.
        zarnow_remove_pattern(slot, doc->song);
        t.failed = true;
    } else {
        take(&t, &step, ENGINE_SOUND);
    }
    if (!t.failed) {
        // The new pattern alone becomes selected, before commit reads the selection for the
        // history entry.
        for (int s = 0; s < doc->song->patterns_num; s++) select_in_both(doc, s, s == slot);
        c->slot = slot;
    }
    return commit(&t, c->label ? c->label : "new pattern");
}

// Removes a slot (a clone, or a pattern without clones) as a step.
bool remove_slot(transaction* t, int slot) {
    edit_step step;
    // Captured while the slot still holds its pattern, so that undo has something to put back.
    return take_captured(t, edit_step_capture(t->doc->song, slot, STEP_REMOVE, &step), &step, ENGINE_BOTH);
}

// Puts slot back as given: an ordinary pattern with a copy of record, or a
// clone of info.parent.
bool place_slot(transaction* t, int slot, const zarnow_pattern* record, const zarnow_pattern_info& info) {
    edit_step step;
    return take_captured(t, edit_step_place(slot, record, info, &step), &step, ENGINE_BOTH);
}

// The ordinary pattern in slot goes while its clones that are not selected
// stay: the first of them takes a copy of its cells, the others share that.
bool hand_over_and_remove(transaction* t, int slot) {
    const zarnow_engine* song = t->doc->song;
    const zarnow_pattern* p = song->patterns[slot];
    int heir = -1;
    for (int s = 0; s < song->patterns_num && !t->failed; s++) {
        // Clones share the pattern block, so comparing pointers finds them. Those already moved to
        // the heir hold another block and no longer match.
        if (s == slot || song->patterns[s] != p || !is_clone(song, s)) continue;
        // A copy, not a reference, because remove_slot is about to empty the slot it describes.
        zarnow_pattern_info info = song->pattern_infos[s];
        remove_slot(t, s);
        if (heir < 0) {
            // With pattern 2 and its clones 5 and 7: slot 5 is removed and placed again as an
            // ordinary pattern with a copy of the cells, slot 7 is placed again as a clone of 5,
            // and then slot 2 goes.
            heir = s;
            info.flags &= ~ZARNOW_INFO_CLONE;
            info.parent = 0;
            place_slot(t, s, song->patterns[slot], info);
        } else {
            info.parent = heir;
            place_slot(t, s, nullptr, info);
        }
    }
    // The original goes last: the heir's cells are copied from it, and by now no clone points at
    // it.
    return !t->failed && remove_slot(t, slot);
}

int apply_delete(document* doc) {
    slot_list chosen = selection_now(doc);
    if (chosen.count == 0) return 1;
    transaction t;
    begin(&t, doc);
    // Clones first, so that each ordinary pattern knows which clones stay.
    for (int32_t i = 0; i < chosen.count && !t.failed; i++)
        if (is_clone(doc->song, chosen.slots[i])) remove_slot(&t, chosen.slots[i]);
    for (int32_t i = 0; i < chosen.count && !t.failed; i++) {
        const int s = chosen.slots[i];
        // Every chosen clone is already gone, so the clones hand_over_and_remove still finds are
        // those that stay.
        if (occupied(doc->song, s) && !is_clone(doc->song, s)) hand_over_and_remove(&t, s);
    }
    char label[HISTORY_LABEL_BYTES];
    label_count(label, sizeof label, "delete", chosen.count, "pattern");
    // Freed only after the label has used its count.
    slot_list_free(&chosen);
    return commit(&t, label);
}

// The group's move, kept so that no pattern goes before line 0 or above y 0.
void clamp_offset(const zarnow_engine* song, const slot_list& group, int32_t* dx, int32_t* dy) {
    int64_t min_x = INT32_MAX, min_y = INT32_MAX;
    for (int32_t i = 0; i < group.count; i++) {
        const zarnow_pattern_info& info = song->pattern_infos[group.slots[i]];
        if (info.x < min_x) min_x = info.x;
        if (info.y < min_y) min_y = info.y;
    }
    // The whole group gets the same shortened move, so distances within it stay: patterns at 16
    // and 40 moved by -20 move by -16, to 0 and 24.
    if (min_x + *dx < 0) *dx = static_cast<int32_t>(-min_x);
    if (min_y + *dy < 0) *dy = static_cast<int32_t>(-min_y);
}

int32_t shifted(int32_t v, int32_t by) {
    // clamp_offset guards only the lower side; here a position past the 32-bit range stops at its
    // end instead of wrapping.
    int64_t r = static_cast<int64_t>(v) + by;
    return static_cast<int32_t>(r > INT32_MAX ? INT32_MAX : r < INT32_MIN ? INT32_MIN : r);
}

int apply_move(document* doc, const document_command* c) {
    slot_list group = selection_now(doc);
    int32_t dx = c->dx, dy = c->dy;
    clamp_offset(doc->song, group, &dx, &dy);
    if (group.count == 0 || (dx == 0 && dy == 0)) {
        slot_list_free(&group);
        return 1;
    }
    transaction t;
    begin(&t, doc);
    for (int32_t i = 0; i < group.count && !t.failed; i++) {
        const zarnow_pattern_info& info = doc->song->pattern_infos[group.slots[i]];
        edit_step step{};
        step.kind = STEP_MOVE;
        step.slot = group.slots[i];
        // The old position is noted before take runs, because info refers to the song's own entry,
        // which the step changes.
        step.old_x = info.x;
        step.old_y = info.y;
        step.new_x = shifted(info.x, dx);
        step.new_y = shifted(info.y, dy);
        take(&t, &step, ENGINE_BOTH);
    }
    char label[HISTORY_LABEL_BYTES];
    label_count(label, sizeof label, "move", group.count, "pattern");
    slot_list_free(&group);
    return commit(&t, c->label ? c->label : label);
}

int apply_clone(document* doc, const document_command* c) {
    slot_list group = selection_now(doc);
    int32_t dx = c->dx, dy = c->dy;
    clamp_offset(doc->song, group, &dx, &dy);
    // Unlike a move, a zero offset is allowed: the clones then lie at the places of their
    // originals.
    if (group.count == 0) {
        slot_list_free(&group);
        return 1;
    }
    transaction t;
    begin(&t, doc);
    for (int32_t i = 0; i < group.count && !t.failed; i++) {
        const zarnow_pattern_info& info = doc->song->pattern_infos[group.slots[i]];
        const int clone = zarnow_clone_pattern(group.slots[i], shifted(info.x, dx), shifted(info.y, dy), doc->song);
        edit_step step;
        if (clone < 0) t.failed = true;
        else if (edit_step_capture(doc->song, clone, STEP_PLACE, &step)) {
            // As with a new pattern, a clone without a step has to be removed here, since commit
            // does not know of it.
            zarnow_remove_pattern(clone, doc->song);
            t.failed = true;
        } else if (take(&t, &step, ENGINE_SOUND)) {
            group.slots[i] = clone;  // the clones become the selection
        }
    }
    // Done before commit, so that the entry's selection after the change names the clones.
    if (!t.failed) select_list(doc, group);
    char label[HISTORY_LABEL_BYTES];
    label_count(label, sizeof label, "clone", group.count, "pattern");
    slot_list_free(&group);
    return commit(&t, c->label ? c->label : label);
}

int apply_independent(document* doc) {
    slot_list group = selection_now(doc);
    transaction t;
    begin(&t, doc);
    int made = 0;
    for (int32_t i = 0; i < group.count && !t.failed; i++) {
        const int s = group.slots[i];
        const int owner = is_clone(doc->song, s) ? owner_of(doc->song, s) : -1;
        // Ordinary patterns are skipped, and so are clones whose parent no longer holds the same
        // block. If that leaves nothing, the transaction is empty and commit returns 1.
        if (owner < 0) continue;
        zarnow_pattern_info info = doc->song->pattern_infos[s];
        info.flags &= ~ZARNOW_INFO_CLONE;
        info.parent = 0;
        // The clone leaves its slot first, then a copy of the owner's cells takes the same slot
        // and position. The owner is not touched, so its cells are still there to copy.
        if (remove_slot(&t, s) && place_slot(&t, s, doc->song->patterns[owner], info)) made++;
    }
    slot_list_free(&group);
    char label[HISTORY_LABEL_BYTES];
    label_count(label, sizeof label, "make", made, "clone independent");
    return commit(&t, label);
}

// Slots that hold a pattern, as flags per slot (empty without memory).
uint8_t* occupancy(const zarnow_engine* e) {
    // The extra byte keeps the request above zero for a song without slots.
    auto* taken = static_cast<uint8_t*>(mem_new(0, e->patterns_num + 1, kTag));
    if (taken)
        for (int s = 0; s < e->patterns_num; s++) taken[s] = e->patterns[s] ? 1 : 0;
    return taken;
}

int apply_paste(document* doc, const document_command* c) {
    zarnow_engine* song = doc->song;
    if (song->clipboard_count == 0 || c->x < 0) return 1;
    // The engine does not report which slots it fills, so the slots in use are noted before the
    // paste and compared afterwards.
    uint8_t* before = occupancy(song);
    if (!before) return 1;
    const int32_t slots_before = song->patterns_num;
    transaction t;
    begin(&t, doc);
    zarnow_paste_patterns(c->x, c->y < 0 ? 0 : c->y, song);
    // A slot counts as pasted when it holds a pattern now and was empty or past the end of the
    // table before. It looks in the song at each call, so a slot cleared again no longer counts.
    auto pasted = [&](int s) { return song->patterns[s] && (s >= slots_before || !before[s]); };
    // Ordinary patterns first, so that the copy's clones find their parents.
    int n = 0;
    for (int pass = 0; pass < 2; pass++)
        for (int s = 0; s < song->patterns_num; s++) {
            if (!pasted(s) || is_clone(song, s) != (pass == 1)) continue;
            edit_step step;
            // After one failure the loop makes no more steps; the patterns left over are dealt
            // with below.
            if (!t.failed && edit_step_capture(song, s, STEP_PLACE, &step) == 0 && take(&t, &step, ENGINE_SOUND)) {
                n++;
                continue;
            }
            t.failed = true;
        }
    if (t.failed) {
        // What the paste made that no step took: clones first.
        for (int pass = 0; pass < 2; pass++)
            for (int s = 0; s < song->patterns_num; s++)
                if (pasted(s) && is_clone(song, s) == (pass == 0)) {
                    // Patterns with a step are left for commit to take back; removing them here as
                    // well would undo them twice.
                    bool stepped = false;
                    for (int32_t i = 0; i < t.count; i++) stepped = stepped || t.steps[i].slot == s;
                    if (!stepped) zarnow_remove_pattern(s, song);
                }
    } else {
        // Exactly the pasted patterns become selected.
        for (int s = 0; s < song->patterns_num; s++) select_in_both(doc, s, pasted(s));
    }
    mem_free(before);
    char label[HISTORY_LABEL_BYTES];
    label_count(label, sizeof label, "paste", n, "pattern");
    return commit(&t, label);
}

int apply_close_up(document* doc) {
    zarnow_engine* song = doc->song;
    const int32_t count = song->patterns_num;
    int32_t used = 0;
    bool gap = false;
    for (int s = 0; s < count; s++) {
        if (!song->patterns[s]) continue;
        // A pattern sitting higher than the number of patterns before it has an empty slot below
        // it. Empty slots at the end alone make no gap, so the command then returns 1.
        if (used != s) gap = true;
        used++;
    }
    if (!gap) return 1;
    edit_step step{};
    step.kind = STEP_RENUMBER;
    step.forward = static_cast<int32_t*>(mem_new(0, count * static_cast<int32_t>(sizeof(int32_t)), kTag));
    step.back = static_cast<int32_t*>(mem_new(0, used * static_cast<int32_t>(sizeof(int32_t)), kTag));
    if (!step.forward || !step.back) {
        edit_step_free(&step);
        return 1;
    }
    step.forward_count = count;
    step.back_count = used;
    for (int s = 0, k = 0; s < count; s++) {
        // forward maps old slots to new ones, -1 for an empty slot, and back maps new to old.
        // Patterns in slots 0 and 2 of 3 give forward 0, -1, 1 and back 0, 2.
        step.forward[s] = song->patterns[s] ? k : -1;
        if (song->patterns[s]) step.back[k++] = s;
    }
    transaction t;
    begin(&t, doc);
    // Both maps must be complete before this, because it moves the patterns they are read from.
    zarnow_remove_empty_slots(song);
    take(&t, &step, ENGINE_SOUND);
    return commit(&t, "close up empty slots");
}

int apply_properties(document* doc, const document_command* c) {
    zarnow_engine* song = doc->song;
    if (!occupied(song, c->slot) || c->lines < 1 || c->lines > PATTERN_MAX_LINES || c->tracks < 1 ||
        c->tracks > PATTERN_MAX_TRACKS)
        return 1;
    const zarnow_pattern* p = song->patterns[c->slot];
    transaction t;
    begin(&t, doc);
    // Only as many characters are compared as a pattern can keep, so a longer name that differs
    // after them is no change. A null name leaves the name alone.
    if (c->name && std::strncmp(c->name, p->name, ZARNOW_PATTERN_NAME_SIZE - 1) != 0) {
        edit_step step{};
        step.kind = STEP_NAME;
        step.slot = c->slot;
        std::memcpy(step.old_name, p->name, sizeof step.old_name);
        // The step starts zeroed and the last byte is not written, so the stored name always ends
        // in a NUL.
        std::strncpy(step.new_name, c->name, sizeof step.new_name - 1);
        take(&t, &step, ENGINE_BOTH);
    }
    // Joins the name step in one transaction, so a single undo restores both name and size.
    if (!t.failed && (c->lines != p->lines || c->tracks != p->channels)) {
        edit_step step;
        take_captured(&t, edit_step_reshape(song, c->slot, c->lines, c->tracks, &step), &step, ENGINE_SOUND);
    }
    return commit(&t, c->label ? c->label : "pattern properties");
}

int apply_song_settings(document* doc, const document_command* c) {
    zarnow_engine* song = doc->song;
    if (c->bpm < SONG_MIN_BPM || c->bpm > SONG_MAX_BPM || c->speed < 1 || c->speed > SONG_MAX_SPEED) return 1;
    // The name block stays as it is when its text does not change.
    const char* text = c->name ? c->name : "";
    // A song without a name block counts as having an empty name.
    const bool same_name = song->name ? std::strcmp(song->name, text) == 0 : text[0] == 0;
    if (same_name && c->bpm == song->bpm && c->speed == song->speed) return 1;
    transaction t;
    begin(&t, doc);
    edit_step step;
    const char* name = same_name ? song->name : text;
    // An unchanged name is passed with the full size of its block, which may be more than its text
    // needs. A new one is its length plus the NUL, "Tune" being 5 bytes, and an empty one has size
    // 0.
    const int32_t size = same_name ? (song->name ? mem_get_size(song->name) : 0)
                                   : (text[0] ? static_cast<int32_t>(std::strlen(text)) + 1 : 0);
    take_captured(&t, edit_step_song(song, name, size, c->bpm, c->speed, &step), &step, ENGINE_BOTH);
    return commit(&t, "song settings");
}

// --- controller editing ---

int apply_controller(document* doc, const document_command* c) {
    edit_step step;
    // Prepared before begin, so a command that is refused does not hold off the renderer.
    if (edit_step_controller(doc->song, c->module, c->ctl, c->value, &step)) return 1;
    transaction t;
    begin(&t, doc);
    take(&t, &step, ENGINE_BOTH);
    return commit(&t, c->label ? c->label : "set a controller");
}

// Takes an entry's steps back (undo) or carries them out again (redo); a
// step that fails undoes what went before it. 0 or 1.
int walk(document* doc, history_entry* entry, bool back) {
    const int held = zarnow_edit_begin(doc->sound);
    int32_t done = 0;
    bool failed = false;
    for (; done < entry->count; done++) {
        // Undo runs from the last step to the first, redo the other way: of 3 steps, undo begins
        // with index 2 and redo with 0.
        edit_step* s = &entry->steps[back ? entry->count - 1 - done : done];
        if (edit_step_do(doc, s, back ? 0 : 1, ENGINE_BOTH)) {
            failed = true;
            break;
        }
    }
    if (failed)
        for (int32_t k = done - 1; k >= 0; k--)
            edit_step_do(doc, &entry->steps[back ? entry->count - 1 - k : k], back ? 1 : 0, ENGINE_BOTH);
    else
        select_list(doc, back ? entry->selection_before : entry->selection_after);
    // Needed after a failure too, since steps were done and reversed on the way.
    sort_both(doc, entry->steps, entry->count);
    zarnow_edit_end(held);
    if (failed) return 1;
    // Moves the position before after_change, which reads the changed flag from it.
    history_moved(&doc->hist, back);
    after_change(doc, entry->steps, entry->count);
    return 0;
}

}  // namespace

// Takes over what the steps own, whatever the result: each ends up in the history or is freed. The
// array holding them stays the caller's.
int document_take_steps(document* doc, edit_step* steps, int32_t count, const char* label) {
    transaction t;
    begin(&t, doc);
    for (int32_t i = 0; i < count; i++) {
        // Steps after a failed one were never carried out, so freeing them is enough.
        if (t.failed) edit_step_free(&steps[i]);
        else take(&t, &steps[i], ENGINE_BOTH);
    }
    return commit(&t, label);
}

int document_apply(document* doc, document_command* c) {
    switch (c->kind) {
        case DOC_SELECT_PATTERNS:
            if (apply_selection(doc, *c)) return 1;
            // Selecting counts as an edit but makes no history entry and does not touch the
            // changed flag.
            doc->edits++;
            return 0;
        case DOC_COPY_PATTERNS: {
            bool any = false;
            for (int s = 0; s < doc->song->patterns_num; s++)
                any = any || (doc->song->patterns[s] && selected(doc->song->pattern_infos[s]));
            // With nothing selected the clipboard keeps what it had.
            if (!any) return 1;
            // Copying changes neither the patterns nor the history, so the edit count stays.
            zarnow_copy_selected_patterns(doc->song);
            return 0;
        }
        case DOC_MOVE_MODULE: return apply_module_move(doc, c);
        case DOC_SET_CELLS: return apply_cells(doc, c);
        case DOC_NEW_PATTERN: return apply_new_pattern(doc, c);
        case DOC_DELETE_PATTERNS: return apply_delete(doc);
        case DOC_MOVE_PATTERNS: return apply_move(doc, c);
        case DOC_CLONE_PATTERNS: return apply_clone(doc, c);
        case DOC_MAKE_INDEPENDENT: return apply_independent(doc);
        case DOC_PASTE_PATTERNS: return apply_paste(doc, c);
        case DOC_CLOSE_UP_SLOTS: return apply_close_up(doc);
        case DOC_PATTERN_PROPERTIES: return apply_properties(doc, c);
        case DOC_SONG_SETTINGS: return apply_song_settings(doc, c);
        case DOC_ADD_MODULE:
        case DOC_REMOVE_MODULES:
        case DOC_LINK_MODULES:
        case DOC_UNLINK_MODULES:
        case DOC_RENAME_MODULE:
        case DOC_MODULE_FLAGS: return network_command_apply(doc, c);
        // samples
        case DOC_IMPORT_SAMPLE:
        case DOC_SAMPLE_SETTINGS: return apply_sample_command(doc, c);
        case DOC_LOAD_MODULE: return apply_load_module(doc, c);
        case DOC_SET_CONTROLLER: return apply_controller(doc, c);
    }
    // Reached only by a kind that no case handles.
    return 1;
}

int document_undo(document* doc) {
    history_entry* entry = history_undo_entry(&doc->hist);
    return entry ? walk(doc, entry, true) : 1;
}

int document_redo(document* doc) {
    history_entry* entry = history_redo_entry(&doc->hist);
    return entry ? walk(doc, entry, false) : 1;
}

const char* document_undo_label(const document* doc) {
    const history* h = &doc->hist;
    // position is the number of entries in effect: at 2 of 3, undo would take back entry 1 and
    // redo would carry out entry 2.
    return h->position > 0 ? h->entries[h->position - 1].label : nullptr;
}

const char* document_redo_label(const document* doc) {
    const history* h = &doc->hist;
    return h->position < h->count ? h->entries[h->position].label : nullptr;
}

document_command select_patterns(pattern_selection_mode mode, pattern_area area, int slot) {
    // This and the builders below start from zero, so whatever they do not set is 0 or null.
    document_command c{};
    c.kind = DOC_SELECT_PATTERNS;
    c.mode = mode;
    c.area = area;
    c.slot = slot;
    return c;
}

document_command select_rectangle(pattern_selection_mode mode, int32_t first, int32_t end, int32_t top,
                                  int32_t bottom) {
    document_command c = select_patterns(mode, AREA_RECTANGLE);
    c.first = first;
    // end and bottom lie just past the rectangle, as pattern_in_rectangle compares them.
    c.end = end;
    c.top = top;
    c.bottom = bottom;
    return c;
}

document_command move_module(int module, int32_t x, int32_t y) {
    document_command c{};
    c.kind = DOC_MOVE_MODULE;
    c.module = module;
    c.x = x;
    c.y = y;
    return c;
}

document_command set_cells(int slot, int32_t line, int32_t track, int32_t lines, int32_t tracks,
                           const zarnow_cell* cells, const char* label) {
    document_command c{};
    c.kind = DOC_SET_CELLS;
    c.slot = slot;
    c.line = line;
    c.track = track;
    c.lines = lines;
    c.tracks = tracks;
    // Only the pointer is kept, so the cells must stay valid until document_apply has run; the
    // same goes for the label.
    c.cells = cells;
    c.label = label;
    return c;
}

document_command new_pattern(int32_t x, int32_t y, int32_t lines, int32_t tracks) {
    document_command c{};
    c.kind = DOC_NEW_PATTERN;
    // No slot yet: apply_new_pattern writes the one the engine chose.
    c.slot = -1;
    c.x = x;
    c.y = y;
    c.lines = lines;
    c.tracks = tracks;
    return c;
}

// Serves the kinds that work on the selected patterns. dx and dy matter to moving and cloning;
// deleting, for one, does not read them.
document_command pattern_command(document_command_kind kind, int32_t dx, int32_t dy) {
    document_command c{};
    c.kind = kind;
    c.dx = dx;
    c.dy = dy;
    return c;
}

document_command paste_patterns(int32_t x, int32_t y) {
    document_command c{};
    c.kind = DOC_PASTE_PATTERNS;
    c.x = x;
    c.y = y;
    return c;
}

document_command pattern_properties(int slot, const char* name, int32_t lines, int32_t tracks) {
    document_command c{};
    c.kind = DOC_PATTERN_PROPERTIES;
    c.slot = slot;
    // Null here means keep the name.
    c.name = name;
    c.lines = lines;
    c.tracks = tracks;
    return c;
}

document_command song_settings_command(const char* name, int32_t bpm, int32_t speed) {
    document_command c{};
    c.kind = DOC_SONG_SETTINGS;
    // Unlike in pattern_properties, null here means an empty name and so clears the song's.
    c.name = name;
    c.bpm = bpm;
    c.speed = speed;
    return c;
}

document_command set_controller(int module, int ctl, int32_t value, const char* label) {
    document_command c{};
    c.kind = DOC_SET_CONTROLLER;
    c.module = module;
    c.ctl = ctl;
    c.value = value;
    // Null gives the history entry the label "set a controller".
    c.label = label;
    return c;
}
