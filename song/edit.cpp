// Pattern editing operations for an editor: resizing, cloning, copy and
// paste through the engine's clipboard, closing up empty slots, and a
// listing. None of them sorts; the caller sorts before playback needs it.
#include <cstdio>
#include <cstring>

#include "base/mem.h"
#include "song/song_internal.h"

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
    if (p->data_lines < lines &&
        !regrow(p, lines, p->data_channels, p->lines, p->data_channels, "zarnow_pattern_set_number_of_lines"))
        return;
    p->lines = lines;
}

void zarnow_pattern_set_number_of_channels(int slot, int32_t channels, zarnow_engine* e) {
    zarnow_pattern* p = pattern_at(e, slot);
    if (!p || channels < 0) return;
    if (p->data_channels < channels &&
        !regrow(p, p->data_lines, channels, p->lines, p->data_channels, "zarnow_pattern_set_number_of_channels"))
        return;
    p->channels = channels;
}

int zarnow_clone_pattern(int slot, int32_t x, int32_t y, zarnow_engine* e) {
    zarnow_pattern* p = pattern_at(e, slot);
    if (!p) return -1;
    int source = slot;
    if (e->pattern_infos[slot].flags & ZARNOW_INFO_CLONE)
        for (int i = 0; i < e->patterns_num; i++)
            if (e->patterns[i] == p && !(e->pattern_infos[i].flags & ZARNOW_INFO_CLONE)) {
                source = i;
                break;
            }
    int clone = zarnow_take_slot(e, 0);
    if (clone < 0) return -1;
    e->patterns[clone] = p;
    zarnow_pattern_info* info = &e->pattern_infos[clone];
    std::memset(info, 0, sizeof *info);
    info->flags = ZARNOW_INFO_CLONE;
    info->parent = source;
    info->x = x;
    info->y = y;
    info->cur_line = -1;
    zarnow_reset_voices(info);
    return clone;
}

void zarnow_clear_clipboard(zarnow_engine* e) {
    if (!e) return;
    for (int i = 0; i < e->clipboard_count; i++) mem_free(e->clipboard_patterns[i].data);
    mem_free(e->clipboard_patterns);
    mem_free(e->clipboard_infos);
    e->clipboard_patterns = nullptr;
    e->clipboard_infos = nullptr;
    e->clipboard_count = 0;
}

void zarnow_copy_selected_patterns(zarnow_engine* e) {
    if (!e) return;
    int count = 0;
    for (int i = 0; i < e->patterns_num; i++)
        if (e->patterns[i] && (e->pattern_infos[i].flags & ZARNOW_INFO_SELECTED)) count++;
    if (count == 0) return;
    zarnow_clear_clipboard(e);
    auto* records = static_cast<zarnow_pattern*>(
        mem_new(0, count * static_cast<int32_t>(sizeof(zarnow_pattern)), "zarnow_copy_selected_patterns"));
    auto* infos = static_cast<zarnow_pattern_info*>(
        mem_new(0, count * static_cast<int32_t>(sizeof(zarnow_pattern_info)), "zarnow_copy_selected_patterns"));
    if (!records || !infos) {
        mem_free(records);
        mem_free(infos);
        return;
    }
    int n = 0;
    for (int i = 0; i < e->patterns_num; i++) {
        if (!e->patterns[i] || !(e->pattern_infos[i].flags & ZARNOW_INFO_SELECTED)) continue;
        records[n] = *e->patterns[i];
        records[n].data = copy_cells(e->patterns[i]->data, "zarnow_copy_selected_patterns");
        infos[n] = e->pattern_infos[i];
        n++;
    }
    e->clipboard_patterns = records;
    e->clipboard_infos = infos;
    e->clipboard_count = n;
}

void zarnow_paste_patterns(int32_t x, int32_t y, zarnow_engine* e) {
    if (!e || e->clipboard_count == 0) return;
    int32_t min_x = e->clipboard_infos[0].x, min_y = e->clipboard_infos[0].y;
    for (int i = 1; i < e->clipboard_count; i++) {
        if (e->clipboard_infos[i].x < min_x) min_x = e->clipboard_infos[i].x;
        if (e->clipboard_infos[i].y < min_y) min_y = e->clipboard_infos[i].y;
    }
    for (int i = 0; i < e->clipboard_count; i++) {
        const zarnow_pattern& record = e->clipboard_patterns[i];
        const zarnow_pattern_info& entry = e->clipboard_infos[i];
        int slot;
        if (entry.flags & ZARNOW_INFO_CLONE) {
            // A clone shares the pattern of the slot its parent number names,
            // when that slot still holds one; otherwise it is pasted as a copy.
            zarnow_pattern* parent = pattern_at(e, entry.parent);
            if (parent) {
                slot = zarnow_take_slot(e, 0);
                if (slot < 0) return;
                e->patterns[slot] = parent;
            } else {
                slot = -1;
            }
            if (slot >= 0) {
                e->pattern_infos[slot] = entry;
                e->pattern_infos[slot].x = x + entry.x - min_x;
                e->pattern_infos[slot].y = y + entry.y - min_y;
                continue;
            }
        }
        slot = zarnow_new_pattern(0, 0, 0, 0, e);
        if (slot < 0) return;
        zarnow_pattern* p = e->patterns[slot];
        zarnow_cell* cells = copy_cells(record.data, "zarnow_paste_patterns");
        mem_free(p->data);
        *p = record;
        p->data = cells;
        if (!cells) p->data_lines = p->lines = 0;
        e->pattern_infos[slot] = entry;
        e->pattern_infos[slot].flags &= ~ZARNOW_INFO_CLONE;
        e->pattern_infos[slot].x = x + entry.x - min_x;
        e->pattern_infos[slot].y = y + entry.y - min_y;
    }
}

void zarnow_remove_empty_slots(zarnow_engine* e) {
    if (!e || !e->patterns) return;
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
