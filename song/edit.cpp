// SPDX-License-Identifier: MIT
// Pattern editing operations for an editor: resizing, cloning, copy and
// paste through the engine's clipboard, closing up empty slots, and a
// listing. None of them sorts; the caller sorts before playback needs it.
// Those that move or renumber what playback reads hold the song guard, so
// they are safe while the song plays.
#include <cstdio>
#include <cstring>

#include "base/mem.h"
#include "song/song_internal.h"
#include "sound/sound_stream.h"

namespace {

zarnow_pattern* pattern_at(zarnow_engine* e, int slot) {
    if (!e || slot < 0 || slot >= e->patterns_num) return nullptr;
    return e->patterns[slot];
}

// Replaces a pattern's cells by a cleared lines x channels block holding the
// first copy_lines x copy_channels cells of the old one.
bool regrow(zarnow_pattern* p, int32_t lines, int32_t channels, int32_t copy_lines, int32_t copy_channels,
            const char* tag) {
    int64_t bytes = static_cast<int64_t>(lines) * channels * static_cast<int64_t>(sizeof(zarnow_cell));
    if (bytes > INT32_MAX) return false;
    auto* cells = static_cast<zarnow_cell*>(mem_new(0, static_cast<int32_t>(bytes), tag));
    if (!cells) return false;
    std::memset(cells, 0, static_cast<size_t>(bytes));
    if (p->data)
        for (int32_t l = 0; l < copy_lines; l++)
            std::memcpy(cells + static_cast<int64_t>(l) * channels, p->data + static_cast<int64_t>(l) * p->data_channels,
                        copy_channels * sizeof(zarnow_cell));
    mem_free(p->data);
    p->data = cells;
    p->data_lines = lines;
    p->data_channels = channels;
    return true;
}

// The slot holding slot's pattern as an ordinary (non-clone) pattern: slot
// itself unless it is a clone.
int ordinary_slot(const zarnow_engine* e, int slot) {
    if (!(e->pattern_infos[slot].flags & ZARNOW_INFO_CLONE)) return slot;
    for (int i = 0; i < e->patterns_num; i++)
        if (e->patterns[i] == e->patterns[slot] && !(e->pattern_infos[i].flags & ZARNOW_INFO_CLONE)) return i;
    return slot;
}

// Playback fields of a slot that has not played yet.
void reset_playback(zarnow_pattern_info* info) {
    info->cur_line = -1;
    info->slot = 0;
    info->note_slot = 0;
    zarnow_reset_voices(info);
}

// Makes slot a clone of the ordinary slot parent: the same pattern, a fresh
// info (position 0, 0).
void make_clone(zarnow_engine* e, int slot, int parent) {
    e->patterns[slot] = e->patterns[parent];
    zarnow_pattern_info* info = &e->pattern_infos[slot];
    std::memset(info, 0, sizeof *info);
    info->flags = ZARNOW_INFO_CLONE;
    info->parent = parent;
    reset_playback(info);
}

zarnow_cell* copy_cells(const zarnow_cell* data, const char* tag) {
    if (!data) return nullptr;
    int32_t size = mem_get_size(data);
    auto* copy = static_cast<zarnow_cell*>(mem_new(0, size, tag));
    if (copy) std::memcpy(copy, data, size);
    return copy;
}

}  // namespace

void zarnow_pattern_set_number_of_lines(int slot, int32_t lines, zarnow_engine* e) {
    zarnow_pattern* p = pattern_at(e, slot);
    if (!p || lines < 0) return;
    zarnow_song_guard guard(e);
    if (p->data_lines < lines &&
        !regrow(p, lines, p->data_channels, p->lines, p->data_channels, "zarnow_pattern_set_number_of_lines"))
        return;
    p->lines = lines;
}

void zarnow_pattern_set_number_of_channels(int slot, int32_t channels, zarnow_engine* e) {
    zarnow_pattern* p = pattern_at(e, slot);
    if (!p || channels < 0) return;
    zarnow_song_guard guard(e);
    if (p->data_channels < channels &&
        !regrow(p, p->data_lines, channels, p->lines, p->data_channels, "zarnow_pattern_set_number_of_channels"))
        return;
    p->channels = channels;
}

int zarnow_clone_pattern(int slot, int32_t x, int32_t y, zarnow_engine* e) {
    zarnow_pattern* p = pattern_at(e, slot);
    if (!p) return -1;
    zarnow_song_guard guard(e);  // the slot arrays may move
    int clone = zarnow_take_slot(e, 0);
    if (clone < 0) return -1;
    make_clone(e, clone, ordinary_slot(e, slot));
    zarnow_pattern_info* info = &e->pattern_infos[clone];
    info->x = x;
    info->y = y;
    return clone;
}

void zarnow_clear_clipboard(zarnow_engine* e) {
    if (!e) return;
    for (int i = 0; i < e->clipboard_count; i++) mem_free(e->clipboard_patterns[i].data);
    mem_free(e->clipboard_patterns);
    mem_free(e->clipboard_infos);
    mem_free(e->clipboard_parents);
    e->clipboard_patterns = nullptr;
    e->clipboard_infos = nullptr;
    e->clipboard_parents = nullptr;
    e->clipboard_count = 0;
}

// The clipboard: entry i is a copy of a selected slot (its record with its
// own cells, and its info); for a clone whose parent slot was selected too,
// clipboard_parents[i] names that parent's entry, so that pasting can point
// the pasted clone at the parent's pasted copy whatever the parent's old
// slot holds by then. A clone copied alone keeps its parent's slot number
// in its info for as long as that slot holds the parent (closing up empty
// slots renumbers it); once the slot is emptied it names no slot.
void zarnow_copy_selected_patterns(zarnow_engine* e) {
    if (!e) return;
    int count = 0;
    for (int i = 0; i < e->patterns_num; i++)
        if (e->patterns[i] && (e->pattern_infos[i].flags & ZARNOW_INFO_SELECTED)) count++;
    if (count == 0) return;
    zarnow_clear_clipboard(e);
    const char* tag = "zarnow_copy_selected_patterns";
    auto* records = static_cast<zarnow_pattern*>(mem_new(0, count * static_cast<int32_t>(sizeof(zarnow_pattern)), tag));
    auto* infos = static_cast<zarnow_pattern_info*>(
        mem_new(0, count * static_cast<int32_t>(sizeof(zarnow_pattern_info)), tag));
    auto* parents = static_cast<int32_t*>(mem_new(0, count * static_cast<int32_t>(sizeof(int32_t)), tag));
    // entry_of[slot]: the entry copied from the slot, -1 = none; each clone
    // finds its parent's entry in one step, so copying costs the selection's
    // size, not its square.
    int32_t* entry_of = zarnow_new_slot_table(e, tag);
    if (!records || !infos || !parents || !entry_of) {
        mem_free(records);
        mem_free(infos);
        mem_free(parents);
        mem_free(entry_of);
        return;
    }
    int n = 0;
    for (int i = 0; i < e->patterns_num; i++) {
        entry_of[i] = -1;
        if (!e->patterns[i] || !(e->pattern_infos[i].flags & ZARNOW_INFO_SELECTED)) continue;
        records[n] = *e->patterns[i];
        records[n].data = copy_cells(e->patterns[i]->data, tag);
        infos[n] = e->pattern_infos[i];
        entry_of[i] = n;
        n++;
    }
    for (int k = 0; k < n; k++) {
        const int parent = infos[k].parent;
        const int j = parent >= 0 && parent < e->patterns_num ? entry_of[parent] : -1;
        const bool found = (infos[k].flags & ZARNOW_INFO_CLONE) && j >= 0 && !(infos[j].flags & ZARNOW_INFO_CLONE);
        parents[k] = found ? j : -1;
    }
    mem_free(entry_of);
    e->clipboard_patterns = records;
    e->clipboard_infos = infos;
    e->clipboard_parents = parents;
    e->clipboard_count = n;
}

void zarnow_clipboard_forget_parent(zarnow_engine* e, int slot) {
    for (int k = 0; k < e->clipboard_count; k++)
        if ((e->clipboard_infos[k].flags & ZARNOW_INFO_CLONE) && e->clipboard_infos[k].parent == slot)
            e->clipboard_infos[k].parent = -1;
}

namespace {

// Pastes clipboard entry i as an ordinary pattern into the (empty) slot: a
// fresh record with its own copy of the cells. Without memory the slot stays
// empty.
void paste_copy(zarnow_engine* e, int i, int slot) {
    const zarnow_pattern& record = e->clipboard_patterns[i];
    auto* p = static_cast<zarnow_pattern*>(mem_new(0, sizeof(zarnow_pattern), "zarnow_new_pattern"));
    zarnow_cell* cells = record.data ? copy_cells(record.data, "zarnow_paste_patterns") : nullptr;
    if (!p || (record.data && !cells)) {
        mem_free(p);
        mem_free(cells);
        return;
    }
    *p = record;
    p->data = cells;
    if (!cells) p->data_lines = p->lines = 0;
    e->patterns[slot] = p;
    e->pattern_infos[slot].flags &= ~ZARNOW_INFO_CLONE;
}

// The slot whose pattern a pasted clone entry shares: its parent's pasted
// copy when the parent was copied along, else the slot its parent number
// names when that holds a pattern (as an ordinary slot); -1 when neither.
int clone_source(const zarnow_engine* e, int i, const int32_t* pasted) {
    const int parent_entry = e->clipboard_parents ? e->clipboard_parents[i] : -1;
    if (parent_entry >= 0) return pasted[parent_entry];
    const int parent = e->clipboard_infos[i].parent;
    if (parent < 0 || parent >= e->patterns_num || !e->patterns[parent]) return -1;
    return ordinary_slot(e, parent);
}

}  // namespace

// Entry i goes to the i-th empty slot, as if the entries were pasted one
// after another; the ordinary patterns are made first, so that clones can
// point at their parents' copies whatever order the entries have.
void zarnow_paste_patterns(int32_t x, int32_t y, zarnow_engine* e) {
    if (!e || e->clipboard_count == 0) return;
    zarnow_song_guard guard(e);  // the slot arrays may move
    const int count = e->clipboard_count;
    int32_t min_x = e->clipboard_infos[0].x, min_y = e->clipboard_infos[0].y;
    for (int i = 1; i < count; i++) {
        if (e->clipboard_infos[i].x < min_x) min_x = e->clipboard_infos[i].x;
        if (e->clipboard_infos[i].y < min_y) min_y = e->clipboard_infos[i].y;
    }
    auto* slots = static_cast<int32_t*>(mem_new(0, count * static_cast<int32_t>(sizeof(int32_t)), "zarnow_paste_patterns"));
    if (!slots) return;
    int taken = 0;  // entries that got a slot (all, unless the slot arrays cannot grow)
    for (; taken < count; taken++) {
        slots[taken] = zarnow_take_slot(e, taken > 0 ? slots[taken - 1] + 1 : 0);
        if (slots[taken] < 0) break;
        zarnow_pattern_info* info = &e->pattern_infos[slots[taken]];
        *info = e->clipboard_infos[taken];
        info->x = x + info->x - min_x;
        info->y = y + info->y - min_y;
        reset_playback(info);
    }
    for (int i = taken; i < count; i++) slots[i] = -1;
    for (int pass = 0; pass < 2; pass++)
        for (int i = 0; i < taken; i++) {
            const bool clone = (e->clipboard_infos[i].flags & ZARNOW_INFO_CLONE) != 0;
            if (clone != (pass == 1)) continue;
            const int source = clone ? clone_source(e, i, slots) : -1;
            if (source >= 0 && e->patterns[source]) {
                e->patterns[slots[i]] = e->patterns[source];
                e->pattern_infos[slots[i]].parent = source;
            } else {
                paste_copy(e, i, slots[i]);  // without memory the slot stays empty (below)
            }
        }
    for (int i = 0; i < taken; i++)
        if (!e->patterns[slots[i]]) std::memset(&e->pattern_infos[slots[i]], 0, sizeof(zarnow_pattern_info));
    mem_free(slots);
}

void zarnow_remove_empty_slots(zarnow_engine* e) {
    if (!e || !e->patterns) return;
    zarnow_song_guard guard(e);
    for (int i = 0; i < e->patterns_num; i++) {
        if (e->patterns[i]) continue;
        int j = 0;
        while (i + j < e->patterns_num && !e->patterns[i + j]) j++;
        int moved = i + j;  // first occupied slot after the run
        if (moved >= e->patterns_num) break;
        int n = e->patterns_num - moved;
        std::memmove(&e->patterns[i], &e->patterns[moved], n * sizeof(zarnow_pattern*));
        std::memmove(&e->pattern_infos[i], &e->pattern_infos[moved], n * sizeof(zarnow_pattern_info));
        for (int k = e->patterns_num - j; k < e->patterns_num; k++) {
            e->patterns[k] = nullptr;
            std::memset(&e->pattern_infos[k], 0, sizeof e->pattern_infos[k]);
        }
        for (int k = 0; k < e->patterns_num; k++)
            if ((e->pattern_infos[k].flags & ZARNOW_INFO_CLONE) && e->pattern_infos[k].parent >= moved)
                e->pattern_infos[k].parent -= j;
        for (int k = 0; k < e->clipboard_count; k++)
            if ((e->clipboard_infos[k].flags & ZARNOW_INFO_CLONE) && e->clipboard_infos[k].parent >= moved)
                e->clipboard_infos[k].parent -= j;
        for (int k = 0; k < e->sorted_count; k++)
            if (e->sorted_patterns[k] >= moved) e->sorted_patterns[k] -= j;
        // The looped pattern keeps being looped; a loop that named one of
        // the empty slots named no pattern and ends.
        if (e->pattern_loop >= moved) e->pattern_loop -= j;
        else if (e->pattern_loop >= i) e->pattern_loop = -1;
    }
}

void zarnow_print_patterns(zarnow_engine* e) {
    if (!e) return;
    for (int i = 0; i < e->patterns_num; i++) {
        const zarnow_pattern_info& info = e->pattern_infos[i];
        std::printf("%03d ptr:%08x x:%04d y:%04d ", i,
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(e->patterns[i])), info.x, info.y);
        if (!e->patterns[i]) std::printf("EMPTY ");
        else if (info.flags & ZARNOW_INFO_CLONE) std::printf("CLONE (parent %d) ", info.parent);
        std::printf("\n");
    }
}

// --- operations for an editor's undo --------------------------------------

int zarnow_edit_begin(zarnow_engine* e) {
    if (!e || !e->playing.load(std::memory_order_acquire)) return 0;
    sound_stream_lock();
    return 1;
}

void zarnow_edit_end(int held) {
    if (held) sound_stream_unlock();
}

namespace {

// Makes the pattern in slot use at least lines lines and tracks tracks;
// false when memory is short.
bool reach(zarnow_engine* e, int slot, int64_t lines, int64_t tracks) {
    if (lines > INT32_MAX || tracks > INT32_MAX) return false;
    zarnow_pattern* p = e->patterns[slot];
    if (p->channels < tracks) zarnow_pattern_set_number_of_channels(slot, static_cast<int32_t>(tracks), e);
    if (p->lines < lines) zarnow_pattern_set_number_of_lines(slot, static_cast<int32_t>(lines), e);
    return p->channels >= tracks && p->lines >= lines && (lines == 0 || tracks == 0 || p->data);
}

// Copies rows x tracks cells from rows of `from_stride` cells into rows of
// `to_stride` cells.
void copy_block(zarnow_cell* to, int64_t to_stride, const zarnow_cell* from, int64_t from_stride, int32_t rows,
                int32_t tracks) {
    for (int32_t l = 0; l < rows; l++)
        std::memcpy(to + l * to_stride, from + l * from_stride, static_cast<size_t>(tracks) * sizeof(zarnow_cell));
}

// Slot arrays long enough that slot is one of them; false when they cannot
// grow.
bool reach_slot(zarnow_engine* e, int64_t slot) {
    while (e->patterns_num <= slot)
        if (zarnow_take_slot(e, e->patterns_num) < 0) return false;
    return true;
}

bool is_ordinary(const zarnow_engine* e, int slot) {
    return slot >= 0 && slot < e->patterns_num && e->patterns[slot] &&
           !(e->pattern_infos[slot].flags & ZARNOW_INFO_CLONE);
}

}  // namespace

int zarnow_pattern_write_cells(int slot, int32_t line, int32_t track, int32_t lines, int32_t tracks,
                               const zarnow_cell* cells, zarnow_engine* e) {
    zarnow_pattern* p = pattern_at(e, slot);
    if (!p || line < 0 || track < 0 || lines < 0 || tracks < 0 || (lines > 0 && tracks > 0 && !cells)) return 1;
    if (lines == 0 || tracks == 0) return 0;
    zarnow_song_guard guard(e);
    if (!reach(e, slot, static_cast<int64_t>(line) + lines, static_cast<int64_t>(track) + tracks)) return 1;
    copy_block(p->data + static_cast<int64_t>(line) * p->data_channels + track, p->data_channels, cells, tracks, lines,
               tracks);
    return 0;
}

namespace {

// A heap copy of a record's whole data block (null for a record without
// one); false when the record breaks the invariants or memory is short.
bool copy_data(const zarnow_pattern* record, const char* tag, zarnow_cell** out) {
    *out = nullptr;
    const int64_t bytes =
        static_cast<int64_t>(record->data_lines) * record->data_channels * static_cast<int64_t>(sizeof(zarnow_cell));
    if (record->data_lines < record->lines || record->data_channels < record->channels || record->lines < 0 ||
        record->channels < 0 || bytes > INT32_MAX || bytes < 0)
        return false;
    if (!record->data) return true;
    *out = static_cast<zarnow_cell*>(mem_new(0, static_cast<int32_t>(bytes), tag));
    if (!*out) return false;
    std::memcpy(*out, record->data, static_cast<size_t>(bytes));
    return true;
}

}  // namespace

int zarnow_pattern_match(int slot, const zarnow_pattern* source, zarnow_engine* e) {
    zarnow_pattern* p = pattern_at(e, slot);
    zarnow_cell* cells;
    if (!p || !source || !copy_data(source, "zarnow_pattern_match", &cells)) return 1;
    zarnow_song_guard guard(e);
    zarnow_cell* old = p->data;
    *p = *source;
    p->data = cells;
    mem_free(old);
    return 0;
}

int zarnow_place_pattern(int slot, const zarnow_pattern* record, const zarnow_pattern_info* info, zarnow_engine* e) {
    if (!e || !info || slot < 0) return 1;
    const bool clone = (info->flags & ZARNOW_INFO_CLONE) != 0;
    if (clone ? !is_ordinary(e, info->parent) : !record) return 1;
    zarnow_song_guard guard(e);  // the slot arrays may move
    if (!reach_slot(e, slot) || e->patterns[slot]) return 1;
    zarnow_pattern* p = clone ? e->patterns[info->parent] : nullptr;
    if (!clone) {
        zarnow_cell* cells;
        if (!copy_data(record, "zarnow_place_pattern", &cells)) return 1;
        p = static_cast<zarnow_pattern*>(mem_new(0, sizeof(zarnow_pattern), "zarnow_new_pattern"));
        if (!p) {
            mem_free(cells);
            return 1;
        }
        *p = *record;
        p->data = cells;
    }
    e->patterns[slot] = p;
    zarnow_pattern_info* placed = &e->pattern_infos[slot];
    std::memset(placed, 0, sizeof *placed);
    placed->flags = info->flags;
    placed->parent = info->parent;
    placed->x = info->x;
    placed->y = info->y;
    reset_playback(placed);
    return 0;
}

void zarnow_pattern_set_place(int slot, int32_t x, int32_t y, zarnow_engine* e) {
    if (!pattern_at(e, slot)) return;
    zarnow_song_guard guard(e);  // playback reads x
    e->pattern_infos[slot].x = x;
    e->pattern_infos[slot].y = y;
}

void zarnow_pattern_set_name(int slot, const char* name, zarnow_engine* e) {
    zarnow_pattern* p = pattern_at(e, slot);
    if (!p) return;
    std::memset(p->name, 0, sizeof p->name);
    if (name) std::strncpy(p->name, name, sizeof p->name - 1);
}

int zarnow_move_slots(const int32_t* to, int32_t count, zarnow_engine* e) {
    if (!e || !to || count < 0) return 1;
    int64_t reach = 0;
    for (int s = 0; s < e->patterns_num; s++) {
        if (!e->patterns[s]) continue;
        if (s >= count || to[s] < 0) return 1;
        if (to[s] + int64_t(1) > reach) reach = to[s] + int64_t(1);
    }
    if (reach > INT32_MAX / static_cast<int64_t>(sizeof(zarnow_pattern_info))) return 1;
    const char* tag = "zarnow_move_slots";
    const int32_t old_count = e->patterns_num;
    auto* taken = static_cast<uint8_t*>(mem_new(0, static_cast<int32_t>(reach) + 1, tag));
    auto* patterns = static_cast<zarnow_pattern**>(mem_new(0, (old_count + 1) * static_cast<int32_t>(sizeof(zarnow_pattern*)), tag));
    auto* infos = static_cast<zarnow_pattern_info*>(
        mem_new(0, (old_count + 1) * static_cast<int32_t>(sizeof(zarnow_pattern_info)), tag));
    bool ok = taken && patterns && infos;
    if (ok) std::memset(taken, 0, static_cast<size_t>(reach) + 1);
    for (int s = 0; ok && s < old_count; s++)
        if (e->patterns[s]) {
            ok = !taken[to[s]];
            taken[to[s]] = 1;
        }
    int result = 1;
    if (ok) {
        zarnow_song_guard guard(e);  // the slot arrays may move
        if (reach_slot(e, reach - 1)) {
            std::memcpy(patterns, e->patterns, old_count * sizeof(zarnow_pattern*));
            std::memcpy(infos, e->pattern_infos, old_count * sizeof(zarnow_pattern_info));
            for (int s = 0; s < old_count; s++) {
                if (!patterns[s]) continue;
                e->patterns[s] = nullptr;
                std::memset(&e->pattern_infos[s], 0, sizeof(zarnow_pattern_info));
            }
            auto moved = [&](int32_t slot) { return slot >= 0 && slot < old_count && patterns[slot] ? to[slot] : slot; };
            for (int s = 0; s < old_count; s++) {
                if (!patterns[s]) continue;
                zarnow_pattern_info info = infos[s];
                if (info.flags & ZARNOW_INFO_CLONE) info.parent = moved(info.parent);
                e->patterns[to[s]] = patterns[s];
                e->pattern_infos[to[s]] = info;
            }
            for (int k = 0; k < e->clipboard_count; k++)
                if (e->clipboard_infos[k].flags & ZARNOW_INFO_CLONE)
                    e->clipboard_infos[k].parent = moved(e->clipboard_infos[k].parent);
            for (int k = 0; k < e->sorted_count; k++) e->sorted_patterns[k] = moved(e->sorted_patterns[k]);
            const int loop = e->pattern_loop;
            e->pattern_loop = loop >= 0 && loop < old_count && patterns[loop] ? to[loop] : -1;
            result = 0;
        }
    }
    mem_free(taken);
    mem_free(patterns);
    mem_free(infos);
    return result;
}

int zarnow_set_song_name(const char* bytes, int32_t size, zarnow_engine* e) {
    if (!e || size < 0) return 1;
    char* name = nullptr;
    if (size > 0 && bytes) {
        const bool ends = bytes[size - 1] == 0;
        name = static_cast<char*>(mem_new(0, size + (ends ? 0 : 1), "zarnow_set_song_name"));
        if (!name) return 1;
        std::memcpy(name, bytes, static_cast<size_t>(size));
        if (!ends) name[size] = 0;
    }
    mem_free(e->name);
    e->name = name;
    return 0;
}

// --- module chunks ------------------------------------------------------------

int zarnow_set_module_chunk(int module, int chunk, const void* bytes, int32_t size, int32_t flags, zarnow_engine* e) {
    modnet_net* net = e ? e->net : nullptr;
    if (!net || module < 0 || module >= net->modules_num || !(net->modules[module].flags & MODNET_FLAG_EXISTS) ||
        chunk < 0 || size < 0)
        return 1;
    if (!bytes) {
        modnet_clear_chunk(module, chunk, net);
        return 0;
    }
    if (size == 0) {
        modnet_new_chunk(module, chunk, 0, flags, net);
        return chunk < modnet_get_chunks_num(module, net) ? 0 : 1;
    }
    // The copy is made first, so that a short memory leaves the old chunk.
    void* copy = mem_new(0, size, "zarnow_set_module_chunk");
    if (!copy) return 1;
    std::memcpy(copy, bytes, static_cast<size_t>(size));
    modnet_new_chunk(module, chunk, 0, flags, net);  // grows the table, frees the old chunk
    modnet_module* m = &net->modules[module];
    if (chunk >= modnet_get_chunks_num(module, net)) {
        mem_free(copy);
        return 1;
    }
    mem_free(m->chunks[chunk]);
    m->chunks[chunk] = copy;
    m->chunk_flags[chunk] = flags;
    return 0;
}

// --- controllers ------------------------------------------------------------

modnet_ctl* zarnow_controller(int module, int ctl, const zarnow_engine* e) {
    modnet_net* net = e ? e->net : nullptr;
    if (!net || module < 0 || module >= net->modules_num || module > 254) return nullptr;
    modnet_module& m = net->modules[module];
    if (!(m.flags & MODNET_FLAG_EXISTS) || ctl < 0 || ctl >= m.ctls_num || ctl > 254 || !m.ctls[ctl].value)
        return nullptr;
    return &m.ctls[ctl];
}

namespace {

// What a scaled controller stores for event value v (modnet_store_ctl_value's rule).
int64_t scaled_value(const modnet_ctl& c, int64_t v) {
    return c.min + ((v * (static_cast<int64_t>(c.max) - c.min)) >> MODNET_CTL_EVENT_SHIFT);
}

}  // namespace

int32_t zarnow_controller_event(int module, int ctl, int32_t value, const zarnow_engine* e) {
    const modnet_ctl* c = zarnow_controller(module, ctl, e);
    if (!c) return -1;
    const int64_t lo = c->min, hi = c->max < c->min ? c->min : c->max;
    const int64_t v = value < lo ? lo : value > hi ? hi : value;
    if (c->type != MODNET_CTL_SCALED) return static_cast<int32_t>(v < 0 ? 0 : v > MODNET_CTL_EVENT_FULL ? MODNET_CTL_EVENT_FULL : v);
    const int64_t span = hi - lo;
    if (span == 0) return 0;
    // The event values on either side of v; the nearer wins (they meet v
    // exactly whenever the range has no more steps than the events have).
    int64_t below = ((v - lo) << MODNET_CTL_EVENT_SHIFT) / span;
    int64_t above = below < MODNET_CTL_EVENT_FULL ? below + 1 : below;
    return static_cast<int32_t>(v - scaled_value(*c, below) <= scaled_value(*c, above) - v ? below : above);
}

int zarnow_apply_controller_event(int module, int ctl, int32_t event_value, zarnow_engine* e) {
    const modnet_ctl* c = zarnow_controller(module, ctl, e);
    if (!c) return 1;
    modnet_net* net = e->net;
    modnet_module& m = net->modules[module];
    net->event.ctl_num = ctl;
    net->event.ctl_val = event_value;
    const intptr_t taken = m.handler ? m.handler(m.data, module, nullptr, nullptr, 0, MODNET_CMD_SET_GLOBAL_CONTROLLER, net) : 0;
    if (taken == 0) modnet_store_ctl_value(module, ctl, event_value, net);
    return 0;
}

void zarnow_send_controller_event(int module, int ctl, int32_t event_value, int32_t track, zarnow_engine* e) {
    if (!zarnow_controller(module, ctl, e) || event_value < 0 || event_value > 0xFFFF) return;
    zarnow_cell cell{0, 0, static_cast<uint8_t>(module + 1), 0, static_cast<uint16_t>((ctl + 1) << 8),
                     static_cast<uint16_t>(event_value)};
    zarnow_send_event(&cell, track, e);
}
