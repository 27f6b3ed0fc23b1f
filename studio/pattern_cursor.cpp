// SPDX-License-Identifier: MIT
// Cursor moves and the marked block.
#include "studio/pattern_cursor.h"

#include "studio/cell_edit.h"

namespace {

// Works out where a cursor step lands and which cells are marked. pattern_cursor_move keeps the
// anchor and the marking flag and lets pattern_moved do the arithmetic, on sizes the caller passes
// in. pattern_cursor_block later turns anchor and cursor into a rectangle.
int32_t clamp(int64_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : static_cast<int32_t>(v); }

}  // namespace

pattern_place pattern_clamped(pattern_place p, int32_t lines, int32_t tracks) {
    p.line = clamp(p.line, 0, lines > 0 ? lines - 1 : 0);
    p.track = clamp(p.track, 0, tracks > 0 ? tracks - 1 : 0);
    p.column = clamp(p.column, 0, CELL_COLUMNS - 1);
    return p;
}

pattern_place pattern_moved(pattern_place p, pattern_move move, int32_t lines, int32_t tracks, int32_t page) {
    p = pattern_clamped(p, lines, tracks);
    if (page < 1) page = 1;
    switch (move) {
        case MOVE_UP: p.line--; break;
        case MOVE_DOWN: p.line++; break;
        case MOVE_PAGE_UP: p.line = static_cast<int32_t>(p.line - static_cast<int64_t>(page) < 0 ? 0 : p.line - page); break;
        case MOVE_PAGE_DOWN: p.line = clamp(static_cast<int64_t>(p.line) + page, 0, lines - 1); break;
        case MOVE_HOME: p.line = 0; break;
        case MOVE_END: p.line = lines - 1; break;
        case MOVE_LEFT:
            if (p.column > 0) p.column--;
            else if (p.track > 0) p.track--, p.column = CELL_COLUMNS - 1;
            break;
        case MOVE_RIGHT:
            if (p.column < CELL_COLUMNS - 1) p.column++;
            else if (p.track < tracks - 1) p.track++, p.column = 0;
            break;
        case MOVE_NEXT_TRACK:
            p.track = p.track + 1 < tracks ? p.track + 1 : 0;
            p.column = 0;
            break;
        case MOVE_PREVIOUS_TRACK:
            // From a later column the first press only returns to column 0; the next one changes
            // track, wrapping from the first to the last.
            if (p.column == 0) p.track = p.track > 0 ? p.track - 1 : tracks - 1;
            p.column = 0;
            break;
    }
    return pattern_clamped(p, lines, tracks);
}

void pattern_cursor_move(pattern_cursor* c, pattern_move move, int mark, int32_t lines, int32_t tracks, int32_t page) {
    // The anchor is taken before the cursor moves and only when marking begins, so further marked
    // moves stretch the same block.
    if (mark && !c->marking) {
        c->anchor = c->at;
        c->marking = 1;
    }
    if (!mark) c->marking = 0;
    c->at = pattern_moved(c->at, move, lines, tracks, page);
}

pattern_rect pattern_cursor_block(const pattern_cursor& c) {
    if (!c.marking) return {c.at.line, c.at.track, 1, 1};
    const pattern_place& a = c.anchor;
    const pattern_place& b = c.at;
    int32_t line = a.line < b.line ? a.line : b.line, track = a.track < b.track ? a.track : b.track;
    int32_t last_line = a.line < b.line ? b.line : a.line, last_track = a.track < b.track ? b.track : a.track;
    return {line, track, last_line - line + 1, last_track - track + 1};
}

bool pattern_rect_holds(const pattern_rect& r, int32_t line, int32_t track) {
    return line >= r.line && line - r.line < r.lines && track >= r.track && track - r.track < r.tracks;
}
