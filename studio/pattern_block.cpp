// SPDX-License-Identifier: MIT
// Grid edits: the block's cells are read from the song, changed in a copy
// and written back by one DOC_SET_CELLS command.
#include "studio/pattern_block.h"

#include <cstring>

#include "base/mem.h"
#include "modnet/modnet.h"
#include "studio/commands.h"
#include "studio/document.h"

namespace {

// Looks up cells of a pattern and edits rectangles of them. A block edit runs through read_block,
// which cuts the rectangle to the pattern and copies its cells, then through a change to that
// copy, and last through write_block, which hands the result to document_apply. When the change
// turns out to alter nothing, the edit stops before write_block and no command is applied. Copying
// and pasting meet in the document's clipboard, and the module for a typed note may come from the
// document's marks.
constexpr const char* kTag = "pattern_block";

// A copy of a rectangle of cells (inside the pattern), freed at the end of
// the scope.
struct block_copy {
    zarnow_cell* cells = nullptr;
    pattern_rect r{};
    block_copy() = default;
    // Copying is forbidden because two objects holding the same cells would both free them.
    block_copy(const block_copy&) = delete;
    block_copy& operator=(const block_copy&) = delete;
    ~block_copy() { mem_free(cells); }
};

// Reads the rectangle (cut to the pattern) into copy; false when nothing is
// left of it or memory ran short.
bool read_block(const document* doc, int slot, pattern_rect r, block_copy* copy) {
    const zarnow_pattern* p = pattern_of(doc, slot);
    // From here on r is the cut rectangle, and it is also what copy->r keeps, so callers must take
    // their sizes from copy->r and not from the rectangle they asked for.
    r = pattern_rect_inside(doc, slot, r);
    if (!p || r.lines < 1 || r.tracks < 1) return false;
    const int64_t n = static_cast<int64_t>(r.lines) * r.tracks;
    // The size is worked out in 64 bits and tested first, since the allocation below casts it to
    // int32_t.
    if (n * static_cast<int64_t>(sizeof(zarnow_cell)) > INT32_MAX) return false;
    copy->cells = static_cast<zarnow_cell*>(mem_new(0, static_cast<int32_t>(n * sizeof(zarnow_cell)), kTag));
    if (!copy->cells) return false;
    copy->r = r;
    for (int32_t l = 0; l < r.lines; l++)
        std::memcpy(copy->cells + static_cast<int64_t>(l) * r.tracks,
                    p->data + static_cast<int64_t>(r.line + l) * p->data_channels + r.track,
                    static_cast<size_t>(r.tracks) * sizeof(zarnow_cell));
    return true;
}

int write_block(document* doc, int slot, const block_copy& copy, const char* label) {
    const pattern_rect& r = copy.r;
    // The command is given the copy's own cells, so it has to be applied while the copy is still
    // in scope.
    document_command c = set_cells(slot, r.line, r.track, r.lines, r.tracks, copy.cells, label);
    return document_apply(doc, &c);
}

int64_t count(const pattern_rect& r) { return static_cast<int64_t>(r.lines) * r.tracks; }

}  // namespace

const zarnow_pattern* pattern_of(const document* doc, int slot) {
    const zarnow_engine* e = doc->song;
    return slot >= 0 && slot < e->patterns_num ? e->patterns[slot] : nullptr;
}

pattern_rect pattern_rect_inside(const document* doc, int slot, pattern_rect r) {
    const zarnow_pattern* p = pattern_of(doc, slot);
    if (!p) return {0, 0, 0, 0};
    // Cuts one axis, with the end summed in 64 bits so that a huge size cannot overflow. In 64
    // lines, first -2 with size 5 becomes 0 with size 3, and first 62 with size 5 keeps 2. A first
    // beyond the limit stays where it is, with size 0.
    auto cut = [](int32_t* first, int32_t* size, int32_t limit) {
        int64_t a = *first < 0 ? 0 : *first;
        int64_t b = static_cast<int64_t>(*first) + *size;
        if (b > limit) b = limit;
        *first = static_cast<int32_t>(a);
        *size = b > a ? static_cast<int32_t>(b - a) : 0;
    };
    cut(&r.line, &r.lines, p->lines);
    cut(&r.track, &r.tracks, p->channels);
    return r;
}

zarnow_cell pattern_cell(const document* doc, int slot, int32_t line, int32_t track) {
    const zarnow_pattern* p = pattern_of(doc, slot);
    if (!p || line < 0 || line >= p->lines || track < 0 || track >= p->channels) return zarnow_cell{};
    // The bounds come from channels but the step between lines is data_channels, as the two may
    // differ.
    return p->data[static_cast<int64_t>(line) * p->data_channels + track];
}

uint8_t pattern_note_module(const document* doc, int slot, int32_t line, int32_t track, const zarnow_cell& cell) {
    if (cell.module) return cell.module;
    const modnet_net* net = doc->song->net;
    // A module byte is the slot + 1, so slots up to 254 can be named.
    auto plays = [net](int m) {
        // The null test on net and the range test on m come before the flags are read, so an unset
        // network or a selection outside the module table simply does not play.
        return net && m >= 0 && m < net->modules_num && m < 255 && (net->modules[m].flags & MODNET_FLAG_EXISTS) &&
               !(net->modules[m].flags & MODNET_FLAG_OUTPUT);
    };
    if (plays(doc->marks.selected_module)) return static_cast<uint8_t>(doc->marks.selected_module + 1);
    for (int32_t l = line - 1; l >= 0; l--) {
        const zarnow_cell above = pattern_cell(doc, slot, l, track);
        if (above.module) return above.module;
    }
    for (int m = 0; net && m < net->modules_num; m++)
        if (plays(m)) return static_cast<uint8_t>(m + 1);
    return 0;
}

int pattern_write_cell(document* doc, int slot, int32_t line, int32_t track, const zarnow_cell& cell, const char* label) {
    if (!pattern_of(doc, slot) || pattern_rect_inside(doc, slot, {line, track, 1, 1}).lines != 1) return 1;
    document_command c = set_cells(slot, line, track, 1, 1, &cell, label);
    return document_apply(doc, &c);
}

int pattern_block_edit(document* doc, int slot, pattern_rect r, block_operation op, int amount) {
    block_copy b;
    if (!read_block(doc, slot, r, &b)) return 1;
    const int64_t n = count(b.r);
    int changed = 0;
    const char* label = "edit cells";
    switch (op) {
        case BLOCK_CLEAR:
            // Counted before the memset wipes the cells, so that clearing an empty block reports
            // no change.
            for (int64_t i = 0; i < n; i++) changed += !cell_is_empty(b.cells[i]);
            std::memset(b.cells, 0, static_cast<size_t>(n) * sizeof(zarnow_cell));
            label = "clear cells";
            break;
        case BLOCK_TRANSPOSE:
            changed = block_transpose(b.cells, n, amount);
            label = "transpose";
            break;
        case BLOCK_SET_VELOCITY:
            changed = block_set_velocity(b.cells, n, amount);
            label = "set velocity";
            break;
        case BLOCK_SCALE_VELOCITY:
            changed = block_scale_velocity(b.cells, n, amount);
            label = "scale velocity";
            break;
        case BLOCK_INTERPOLATE:
            // For this operation amount is a field number, so it is checked before the cast to
            // cell_field; the early return still frees the copy.
            if (amount <= FIELD_NOTE || amount >= CELL_FIELDS) return 1;
            changed = block_interpolate(b.cells, b.r.lines, b.r.tracks, static_cast<cell_field>(amount));
            label = "interpolate";
            break;
    }
    return changed ? write_block(doc, slot, b, label) : 1;
}

int pattern_copy_block(document* doc, int slot, pattern_rect r) {
    block_copy b;
    if (!read_block(doc, slot, r, &b)) return 1;
    return document_copy_cells(doc, b.cells, b.r.lines, b.r.tracks);
}

int pattern_cut_block(document* doc, int slot, pattern_rect r) {
    if (pattern_copy_block(doc, slot, r) != 0) return 1;
    // The result is not passed on: cutting an empty block clears nothing, yet its cells have
    // reached the clipboard.
    pattern_block_edit(doc, slot, r, BLOCK_CLEAR, 0);
    return 0;
}

int pattern_paste(document* doc, int slot, int32_t line, int32_t track, int mix) {
    const cell_clipboard& clip = doc->clipboard;
    if (!clip.cells) return 1;
    block_copy b;
    if (!read_block(doc, slot, {line, track, clip.lines, clip.tracks}, &b)) return 1;
    // The part of the clipboard that lands inside the pattern.
    int changed = 0;
    for (int32_t l = 0; l < b.r.lines; l++) {
        zarnow_cell* target = b.cells + static_cast<int64_t>(l) * b.r.tracks;
        // The source steps by the clipboard's width and the target by the cut width. Four tracks
        // pasted at track 6 of 8 leave 2, so each row takes the first 2 of its 4 cells.
        const zarnow_cell* source = clip.cells + static_cast<int64_t>(l) * clip.tracks;
        if (mix) {
            changed += block_mix(target, source, b.r.tracks);
        } else {
            // Compared before it is overwritten; this counts changed rows, and only whether the
            // sum is 0 matters.
            changed += std::memcmp(target, source, static_cast<size_t>(b.r.tracks) * sizeof(zarnow_cell)) != 0;
            std::memcpy(target, source, static_cast<size_t>(b.r.tracks) * sizeof(zarnow_cell));
        }
    }
    return changed ? write_block(doc, slot, b, mix ? "mix paste" : "paste cells") : 1;
}

int pattern_shift_lines(document* doc, int slot, int32_t line, int32_t track, int32_t tracks, int down) {
    const zarnow_pattern* p = pattern_of(doc, slot);
    if (!p) return 1;
    block_copy b;
    // Reaches from line to the pattern's last line; a line at or past the end leaves nothing to
    // read and returns 1.
    if (!read_block(doc, slot, {line, track, p->lines - line, tracks}, &b)) return 1;
    const int64_t n = count(b.r);
    bool any = false;
    // Shifting empty cells gives empty cells again, so such a block ends here without a command.
    for (int64_t i = 0; i < n && !any; i++) any = !cell_is_empty(b.cells[i]);
    if (!any) return 1;
    if (down) block_shift_down(b.cells, b.r.lines, b.r.tracks);
    else block_shift_up(b.cells, b.r.lines, b.r.tracks);
    return write_block(doc, slot, b, down ? "insert a line" : "remove a line");
}
