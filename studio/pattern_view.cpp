// SPDX-License-Identifier: MIT
// The pattern view: drawing the grid from the song, turning keys and the
// mouse into cursor moves, live notes and document commands.
//
// The grid is drawn in the fixed 8 x 8 font, a character cell per column,
// so that every number of a column stands under the one above. A track's
// group is "C-4 40 01 0A03 0100 ": the note, the velocity byte, the module
// byte, the controller byte (controller number + 1) with the effect byte,
// and the value, every number in hexadecimal as the file stores it.
#include "studio/pattern_view.h"

#include <cstdio>
#include <cstring>

#include "studio/cell_edit.h"
#include "studio/document.h"
#include "studio/layout.h"
#include "studio/live_notes.h"
#include "studio/palette.h"
#include "studio/pattern_block.h"
#include "studio/pattern_cursor.h"
#include "studio/pattern_keys.h"
#include "studio/transport.h"
#include "studio/view_draw.h"
#include "wm/draw.h"

namespace {

constexpr int kChar = 8;                    // the fixed font's advance
constexpr int kRow = 10;                    // a line of the grid
constexpr int kTextDown = 1;                // text within its row
// 36 pixels. The grid's first row starts here, and place_at and rows_in_view count from the same
// edge.
constexpr int kHeader = 3 * kRow + 6;       // two rows of facts and the tracks' titles
constexpr int kNumbersWidth = 5 * kChar;    // line numbers, four digits and a gap
// Characters 0 to 18 hold the group and 19 is the gap, so tracks start 160 pixels apart.
constexpr int kTrackChars = 20;             // a track's group and the gap after it
constexpr int kTrackWidth = kTrackChars * kChar;
constexpr int kWheelLines = 4;
constexpr int kBeatsPerBar = 4;
constexpr int kMaxStep = 16;
constexpr int kMaxLinesPerBeat = 32;
constexpr int kVelocityStep = 16;
constexpr int kMaxVelocity = 129;           // full loudness
constexpr int kLouderPercent = 125, kSofterPercent = 80;

// Where each cursor column's character stands in the track's group, and how
// many characters the cursor covers there.
constexpr int kColumnChar[CELL_COLUMNS] = {0, 4, 5, 7, 8, 10, 11, 12, 13, 15, 16, 17, 18};
static_assert(sizeof kColumnChar / sizeof kColumnChar[0] == CELL_COLUMNS);

// Each field's characters in the group, and the colour it is drawn in.
struct field_look {
    // The note has no entry in the table, because draw_cells draws it by itself.
    cell_field field;
    int first_char;
    wm_color color;
};
// Each first_char equals the kColumnChar entry of the field's first digit (4, 7, 10, 12, 15). The
// titles in draw_facts follow the same positions, so a change of layout has to touch all three.
constexpr field_look kFieldLooks[] = {
    {FIELD_VELOCITY, 4, palette::kGridVelocity}, {FIELD_MODULE, 7, palette::kGridModule},
    {FIELD_CONTROLLER, 10, palette::kGridEffect}, {FIELD_EFFECT, 12, palette::kGridEffect},
    {FIELD_VALUE, 15, palette::kGridValue},
};

// Kept in the window's own data, whose size the handler reports. Input changes the cursor and the
// settings here and leaves requests in reveal and follow_line; the next drawing turns those into
// scroll positions.
struct pattern_state {
    document* doc;
    transport* tr;
    int slot;  // -1: no pattern shown
    pattern_cursor cursor;
    int32_t top_line;    // the first line in view
    int32_t first_track; // the first track in view
    int reveal;          // keep the cursor in view at the next drawing
    int32_t follow_line; // a pattern line to bring into view, -1 for none
    int octave;
    int step;            // lines the cursor moves after an entry
    int velocity;        // the velocity byte typed notes get, 0 for none
    // At least 1, since draw takes line numbers modulo this.
    int lines_per_beat;
    int edit;            // typing writes into the grid
    int dragging;        // the left button marks a block
    // Emptied at the start of each action, so a message stays until the next one.
    char said[64];       // what the last block command did, beside the facts
    live_notes live;
};

// Only a window with this handler has a pattern_state as its data, so the handler is compared
// before the cast. Anything else gives null, which callers test for.
pattern_state* state_of(window* win) {
    return win && win->win_handler == pattern_view_handler ? static_cast<pattern_state*>(win->data) : nullptr;
}

const zarnow_pattern* shown(const pattern_state* s) { return pattern_of(s->doc, s->slot); }

// Counts whole rows only: a window 236 pixels high shows (236 - 36) / 10 = 20. The minimum of 1
// keeps page moves and scrolling from working with zero or a negative count in a tiny window.
int32_t rows_in_view(const window* win) {
    int32_t rows = (win->ysize - kHeader) / kRow;
    return rows > 1 ? rows : 1;
}

// Counts whole tracks: 700 pixels give (700 - 40) / 160 = 4. A fifth, partly visible track is not
// counted, so the drawing code goes one track further.
int32_t tracks_in_view(const window* win) {
    int32_t tracks = (win->xsize - kNumbersWidth) / kTrackWidth;
    return tracks > 1 ? tracks : 1;
}

// The cursor inside the pattern (which may have shrunk since).
void keep_inside(pattern_state* s) {
    const zarnow_pattern* p = shown(s);
    if (!p) return;
    s->cursor.at = pattern_clamped(s->cursor.at, p->lines, p->channels);
    s->cursor.anchor = pattern_clamped(s->cursor.anchor, p->lines, p->channels);
}

// Moves the view as little as possible: with first 10 and 20 shown, place 35 gives first 16. The
// limit at zero comes last because total - shown_count is negative when everything fits. Passing
// *first as the place applies the limits alone.
void scroll_to(int32_t* first, int32_t place, int32_t shown_count, int32_t total) {
    if (place < *first) *first = place;
    if (place >= *first + shown_count) *first = place - shown_count + 1;
    if (*first > total - shown_count) *first = total - shown_count;
    if (*first < 0) *first = 0;
}

// Carries out the pending scroll requests and clears them. The play position is handled first, so
// when both are pending the cursor has the last word.
void reveal(window* win, pattern_state* s) {
    const zarnow_pattern* p = shown(s);
    if (!p) return;
    const int32_t rows = rows_in_view(win);
    if (s->follow_line >= 0) {
        // The play position a few lines below the top, as the song runs on.
        if (s->follow_line < s->top_line || s->follow_line >= s->top_line + rows) s->top_line = s->follow_line - rows / 4;
        // Used up even when the line was already in view, so that the wheel can scroll away
        // afterwards.
        s->follow_line = -1;
    }
    if (s->reveal) scroll_to(&s->top_line, s->cursor.at.line, rows, p->lines);
    if (s->reveal) scroll_to(&s->first_track, s->cursor.at.track, tracks_in_view(win), p->channels);
    scroll_to(&s->top_line, s->top_line, rows, p->lines);  // only the limits
    s->reveal = 0;
}

void advance(pattern_state* s, int32_t lines) {
    const zarnow_pattern* p = shown(s);
    if (!p || lines <= 0) return;
    // Added in 64 bits so that the sum cannot overflow before it is limited.
    int64_t line = static_cast<int64_t>(s->cursor.at.line) + lines;
    s->cursor.at.line = static_cast<int32_t>(line < p->lines ? line : p->lines - 1);
    s->cursor.marking = 0;
    s->reveal = 1;
}

// Works on a copy of the cell, so nothing reaches the song before pattern_write_cell. Values up to
// 127 also get a module and velocity and are sounded; higher ones change only the note and leave
// the cell's other fields.
int type_note(pattern_state* s, int key, uint8_t note) {
    const pattern_place& at = s->cursor.at;
    zarnow_cell cell = pattern_cell(s->doc, s->slot, at.line, at.track);
    cell.note = note;
    if (note <= 127) {
        cell.module = pattern_note_module(s->doc, s->slot, at.line, at.track, cell);
        // With no velocity set, the cell keeps the one it already has.
        if (s->velocity) cell.velocity = static_cast<uint8_t>(s->velocity);
        // Struck under the key that was pressed, so that pattern_view_key_up can release it by the
        // same key. This comes before the edit test, so notes are heard in play only mode as well.
        live_notes_strike(&s->live, s->doc, key, &cell, 1);
    }
    // The key still counts as used, although nothing was written.
    if (!s->edit) return 1;
    pattern_write_cell(s->doc, s->slot, at.line, at.track, cell, "type a note");
    advance(s, s->step);
    return 1;
}

// Reads the whole field, puts the typed digit at the cursor's digit and writes the cell back. The
// cursor then moves down by the step but keeps its column, so the next digit goes into the same
// column of a later line.
int type_digit(pattern_state* s, int hex) {
    const pattern_place& at = s->cursor.at;
    cell_column column = cell_column_at(at.column);
    zarnow_cell cell = pattern_cell(s->doc, s->slot, at.line, at.track);
    uint32_t value = with_hex_digit(cell_field_value(cell, column.field), cell_field_digits(column.field), column.digit, hex);
    cell_set_field(&cell, column.field, value);
    pattern_write_cell(s->doc, s->slot, at.line, at.track, cell, "type a number");
    advance(s, s->step);
    return 1;
}

// A marked block is cleared as whole cells and stays marked. Without one, only the field under the
// cursor is cleared, and the cursor moves on as after typing.
void clear(pattern_state* s) {
    if (s->cursor.marking) {
        pattern_block_edit(s->doc, s->slot, pattern_cursor_block(s->cursor), BLOCK_CLEAR, 0);
        return;
    }
    const pattern_place& at = s->cursor.at;
    zarnow_cell cell = pattern_cell(s->doc, s->slot, at.line, at.track);
    cell_set_field(&cell, cell_column_at(at.column).field, 0);
    pattern_write_cell(s->doc, s->slot, at.line, at.track, cell, "clear a field");
    advance(s, s->step);
}

// Insert and Backspace: the cursor's track (or the marked tracks) from the
// cursor's line, or for Backspace from the line above it.
void shift_lines(pattern_state* s, bool down) {
    // Only the tracks come from the block. The starting line is the cursor's, even when the block
    // begins higher up.
    pattern_rect block = pattern_cursor_block(s->cursor);
    int32_t line = s->cursor.at.line;
    if (!down && line > 0) line--;
    pattern_shift_lines(s->doc, s->slot, line, block.track, block.tracks, down);
    s->cursor.at.line = line;
    s->cursor.marking = 0;
    s->reveal = 1;
}

void play_line(pattern_state* s) {
    const zarnow_pattern* p = shown(s);
    if (!p) return;
    // Rows lie data_channels cells apart, which can be more than the channels shown, so the stride
    // must not be p->channels. The product is taken in 64 bits to avoid overflow.
    const zarnow_cell* row = p->data + static_cast<int64_t>(s->cursor.at.line) * p->data_channels;
    // Struck under the Enter key, so releasing Enter lets the line go. Only the pattern's current
    // tracks are passed, not the hidden ones.
    live_notes_strike(&s->live, s->doc, KEY_ENTER, row, p->channels);
    // Goes on by one line whatever the step is, so repeated presses play line after line.
    advance(s, 1);
}

void play_pattern(pattern_state* s) {
    const zarnow_engine* e = s->doc->song;
    if (!shown(s)) return;
    // The pattern's start on the timeline plus the cursor's line: a pattern at 128 with the cursor
    // on 16 plays from 144.
    int64_t line = static_cast<int64_t>(e->pattern_infos[s->slot].x) + s->cursor.at.line;
    if (transport_play(s->tr, s->doc, static_cast<int32_t>(line)) != 0) {
        std::snprintf(s->said, sizeof s->said, "No sound device: started with --no-sound");
        return;
    }
    // The loop is set only once playback has started; a failed start returns above with these
    // settings untouched.
    zarnow_engine* sound = s->doc->sound;
    sound->stop_at_end = 0;
    sound->pattern_loop = s->slot;
}

// The rows in view serve as the page, so page moves follow the window's height.
void move(pattern_state* s, pattern_move m, int mark, window* win) {
    const zarnow_pattern* p = shown(s);
    if (!p) return;
    pattern_cursor_move(&s->cursor, m, mark, p->lines, p->channels, rows_in_view(win));
    s->reveal = 1;
}

// Steps and stops at the limits. Velocity goes up 0, 16 and so on to 128, then to 129 because 144
// is too much; from 129 it goes down 113, 97 and so on to 1, then 0.
void adjust(int* value, int by, int lo, int hi) {
    *value += by;
    if (*value < lo) *value = lo;
    if (*value > hi) *value = hi;
}

// Reads the size from the clipboard itself, so it must be called after the cut or copy has
// succeeded.
void say_clipboard(pattern_state* s, const char* what) {
    const cell_clipboard& c = s->doc->clipboard;
    std::snprintf(s->said, sizeof s->said, "%s %d line%s x %d track%s", what, c.lines, c.lines == 1 ? "" : "s", c.tracks,
                  c.tracks == 1 ? "" : "s");
}

// Without a mark the block is the single cell under the cursor, so these actions work there too.
// Returns 1 for an action it knows, even if it could only leave a message, and 0 for others.
int block_action(pattern_state* s, studio_action a) {
    pattern_rect block = pattern_cursor_block(s->cursor);
    document* doc = s->doc;
    const pattern_place& at = s->cursor.at;
    switch (a) {
        case ACTION_CUT:
            if (pattern_cut_block(doc, s->slot, block) == 0) say_clipboard(s, "Cut");
            break;
        case ACTION_COPY:
            if (pattern_copy_block(doc, s->slot, block) == 0) say_clipboard(s, "Copied");
            break;
        // Pasting starts at the block's first line and track, which is not the cursor's place when
        // the block was marked upwards or to the left.
        case ACTION_PASTE:
        case ACTION_MIX_PASTE:
            if (!doc->clipboard.cells) std::snprintf(s->said, sizeof s->said, "Nothing to paste: copy cells first");
            else pattern_paste(doc, s->slot, block.line, block.track, a == ACTION_MIX_PASTE);
            break;
        case ACTION_TRANSPOSE_UP: pattern_block_edit(doc, s->slot, block, BLOCK_TRANSPOSE, 1); break;
        case ACTION_TRANSPOSE_DOWN: pattern_block_edit(doc, s->slot, block, BLOCK_TRANSPOSE, -1); break;
        case ACTION_TRANSPOSE_OCTAVE_UP: pattern_block_edit(doc, s->slot, block, BLOCK_TRANSPOSE, 12); break;
        case ACTION_TRANSPOSE_OCTAVE_DOWN: pattern_block_edit(doc, s->slot, block, BLOCK_TRANSPOSE, -12); break;
        case ACTION_SET_VELOCITY: pattern_block_edit(doc, s->slot, block, BLOCK_SET_VELOCITY, s->velocity); break;
        case ACTION_LOUDER: pattern_block_edit(doc, s->slot, block, BLOCK_SCALE_VELOCITY, kLouderPercent); break;
        case ACTION_SOFTER: pattern_block_edit(doc, s->slot, block, BLOCK_SCALE_VELOCITY, kSofterPercent); break;
        case ACTION_INTERPOLATE:
            // Values can only be filled in between two end lines, hence at least three, and column
            // 0 holds a note, not a number. The cursor's column chooses the field, while the block
            // chooses the cells.
            if (block.lines < 3 || at.column == 0)
                std::snprintf(s->said, sizeof s->said, "Mark 3 lines or more, cursor in a number column");
            else pattern_block_edit(doc, s->slot, block, BLOCK_INTERPOLATE, cell_column_at(at.column).field);
            break;
        default: return 0;
    }
    return 1;
}

// Drawing.

int track_x(const pattern_state* s, int32_t track) {
    // Also answers for tracks scrolled off to the left: with first_track 2, track 4 starts at 360
    // and track 0 at -280. Callers clip where that matters.
    return kNumbersWidth + static_cast<int>(track - s->first_track) * kTrackWidth;
}

void draw_facts(window* win, pattern_state* s, const zarnow_pattern& p, window_manager* wm) {
    const zarnow_engine* e = s->doc->song;
    const zarnow_pattern_info& info = e->pattern_infos[s->slot];
    char text[200];
    const char* name = p.name;
    char clone[32] = "";
    if (info.flags & ZARNOW_INFO_CLONE) std::snprintf(clone, sizeof clone, ", clone of %d", info.parent);
    // At most 31 characters of the name are shown, and the quotation marks appear only when there
    // is a name.
    std::snprintf(text, sizeof text, "Pattern %d%s%s%.31s%s at line %d: %d lines, %d track%s", s->slot, clone,
                  name[0] ? " \"" : "", name, name[0] ? "\"" : "", info.x, p.lines, p.channels,
                  p.channels == 1 ? "" : "s");
    view_text(text, 4, kTextDown + 1, palette::kText, wm);
    char velocity[8] = "none";
    if (s->velocity) std::snprintf(velocity, sizeof velocity, "%02X", s->velocity);
    std::snprintf(text, sizeof text, "Octave %d  Step %d  Velocity %s  %d lines a beat   Numbers in hexadecimal",
                  s->octave, s->step, velocity, s->lines_per_beat);
    view_text(text, 4, kRow + kTextDown + 1, palette::kTextDim, wm);
    const char* mode = s->edit ? "EDIT" : "PLAY ONLY";
    const int mode_x = win->xsize - 4 - wbd_text_width(mode, wm);
    view_text(mode, mode_x, kTextDown + 1, s->edit ? palette::kEditCursor : palette::kTextDim, wm);
    // Placed from the right edge leftwards: the mode stands at the edge, and the message ends two
    // characters before it.
    if (s->said[0]) view_text(s->said, mode_x - 2 * kChar - wbd_text_width(s->said, wm), kTextDown + 1, palette::kCursor, wm);
    const int32_t last = s->first_track + tracks_in_view(win);
    // Last is included, because it is the track that may be only partly visible.
    for (int32_t t = s->first_track; t < p.channels && t <= last; t++) {
        int x = track_x(s, t);
        // The track's number (from 1, as a musician counts) over its note column.
        std::snprintf(text, sizeof text, "T%d", static_cast<int>(t + 1));
        view_text(text, x, 2 * kRow + 4 + kTextDown, palette::kCursor, wm);
        view_text("Ve Mo CtFx Valu", x + 4 * kChar, 2 * kRow + 4 + kTextDown, palette::kRulerText, wm);
    }
}

// Row points at track 0 of the line, so the loop indexes it by the real track number even when the
// view is scrolled sideways.
void draw_cells(const pattern_state* s, const zarnow_pattern& p, const zarnow_cell* row, int y, int32_t last,
                window_manager* wm) {
    char text[8];
    for (int32_t t = s->first_track; t < p.channels && t <= last; t++) {
        const zarnow_cell& c = row[t];
        int x = track_x(s, t);
        cell_note_text(c.note, text);
        view_text(text, x, y, c.note ? palette::kGridNote : palette::kGridEmpty, wm);
        for (const field_look& f : kFieldLooks) {
            cell_field_text(c, f.field, text, sizeof text);
            view_text(text, x + f.first_char * kChar, y, cell_field_empty(c, f.field) ? palette::kGridEmpty : f.color, wm);
        }
    }
}

// Settles the cursor and the scrolling first, then paints from back to front: bands, cursor, track
// dividers and finally the text. A later fill would cover what was drawn before it.
void draw(window* win, pattern_state* s, window_manager* wm) {
    wbd_lock(win, wm);
    wbd_fill_rect(0, 0, win->xsize, win->ysize, palette::kView, wm);
    const zarnow_pattern* p = shown(s);
    if (!p) {
        view_text("Double click a pattern on the timeline (or select it and press Enter) to edit it here.", 8, 8,
                  palette::kTextDim, wm);
        // The early return has to undo the lock taken above.
        wbd_unlock(wm);
        return;
    }
    // Must come before reveal, which scrolls to the cursor and would otherwise aim at a line or
    // track the pattern no longer has.
    keep_inside(s);
    reveal(win, s);
    const int32_t rows = rows_in_view(win), last_track = s->first_track + tracks_in_view(win);
    const int32_t beat = s->lines_per_beat, bar = beat * kBeatsPerBar;
    const int32_t heard = transport_heard_line(s->doc);
    const int32_t play = heard >= 0 ? heard - s->doc->song->pattern_infos[s->slot].x : -1;
    const pattern_rect block = pattern_cursor_block(s->cursor);
    const pattern_place& at = s->cursor.at;
    // The bands end at the pattern's last track, or at the window's edge if that comes first.
    int right = track_x(s, p->channels);
    if (right > win->xsize) right = win->xsize;
    wbd_fill_rect(0, 0, win->xsize, kHeader - 2, palette::kRuler, wm);
    // Bands: bars, beats, the play position, the marked block, the cursor.
    for (int32_t r = 0; r < rows && s->top_line + r < p->lines; r++) {
        const int32_t line = s->top_line + r;
        const int y = kHeader + r * kRow;
        // Each bar line is also a beat line, so bars are tested first.
        if (line % bar == 0) wbd_fill_rect(0, y, right, kRow, palette::kGridBar, wm);
        else if (line % beat == 0) wbd_fill_rect(0, y, right, kRow, palette::kGridBeat, wm);
        if (line == play) view_fill(0, y, right, kRow, palette::kPlay, 110, wm);
        if (line == at.line) view_fill(0, y, right, kRow, palette::kCursor, 40, wm);
        if (s->cursor.marking && line >= block.line && line < block.line + block.lines) {
            // The gap after the last marked track is left out: a block of one track is 160 - 8 =
            // 152 pixels wide.
            int x1 = track_x(s, block.track), x2 = track_x(s, block.track + block.tracks) - kChar;
            // A block that starts left of the view must not paint over the line numbers. If all of
            // it is off to the left, x2 is not beyond x1 and nothing is drawn.
            if (x1 < kNumbersWidth) x1 = kNumbersWidth;
            if (x2 > x1) view_fill(x1, y, x2 - x1, kRow, palette::kSelected, 90, wm);
        }
    }
    // The wheel scrolls without moving the cursor, so the cursor may be out of view here.
    if (at.line >= s->top_line && at.line < s->top_line + rows && at.track >= s->first_track && at.track <= last_track) {
        int x = track_x(s, at.track) + kColumnChar[at.column] * kChar;
        // The note column covers its three characters, the others one digit. With a pixel on each
        // side that makes 26 or 10 pixels.
        int w = (at.column == 0 ? 3 : 1) * kChar;
        wbd_fill_rect(x - 1, kHeader + (at.line - s->top_line) * kRow, w + 2, kRow,
                      s->edit ? palette::kEditCursor : palette::kTextDim, wm);
    }
    // Runs one past the last track, so that the last one gets a closing line as well. Each line
    // stands in the gap before a track's group.
    for (int32_t t = s->first_track; t <= p->channels && t <= last_track + 1; t++) {
        int x = track_x(s, t) - kChar / 2 - 1;
        if (x < win->xsize) wbd_fill_rect(x, kHeader - 2, 1, win->ysize, palette::kGridBar, wm);
    }
    wbd_texts_begin(wm);
    draw_facts(win, s, *p, wm);
    char number[16];
    // A second pass over the same rows, so that text lies on top of the bands and the cursor.
    for (int32_t r = 0; r < rows && s->top_line + r < p->lines; r++) {
        const int32_t line = s->top_line + r;
        const int y = kHeader + r * kRow + kTextDown;
        std::snprintf(number, sizeof number, "%4d", static_cast<int>(line));
        view_text(number, 0, y, line % beat == 0 ? palette::kRulerText : palette::kTextDim, wm);
        draw_cells(s, *p, p->data + static_cast<int64_t>(line) * p->data_channels, y, last_track, wm);
    }
    wbd_texts_end(wm);
    wbd_unlock(wm);
}

// The grid place under a point of the window; false above the grid or
// beside the tracks.
bool place_at(const pattern_state* s, int x, int y, pattern_place* out) {
    const zarnow_pattern* p = shown(s);
    if (!p || y < kHeader || x < kNumbersWidth) return false;
    // Rounds down to a row, counted from the top line in view. A point below the window gives a
    // line beyond the view, which lets a drag scroll.
    int32_t line = s->top_line + (y - kHeader) / kRow;
    int32_t track = s->first_track + (x - kNumbersWidth) / kTrackWidth;
    int ch = (x - kNumbersWidth) % kTrackWidth / kChar;
    // Takes the last column that starts at or before the character, which relies on kColumnChar
    // ascending. A gap belongs to the column on its left: character 6 gives column 2, and 3 still
    // gives the note.
    int column = 0;
    for (int c = 0; c < CELL_COLUMNS; c++)
        if (ch >= kColumnChar[c]) column = c;
    *out = pattern_clamped({line, track, column}, p->lines, p->channels);
    // Points below the last line or right of the last track were clamped onto it, so they count as
    // hits.
    return true;
}

void mouse_down(window* win, pattern_state* s, wm_event* e) {
    const zarnow_pattern* p = shown(s);
    if (!p) return;
    // The wheel moves only the view. It sets no reveal, which would pull the view back to the
    // cursor at the next drawing.
    if (e->key & (MOUSE_WHEEL_UP | MOUSE_WHEEL_DOWN)) {
        const int step = e->key == MOUSE_WHEEL_UP ? -1 : 1;
        // With Shift the wheel goes through the tracks, as on the timeline.
        if (e->event_flags & MOD_SHIFT) {
            s->first_track += step;
            scroll_to(&s->first_track, s->first_track, tracks_in_view(win), p->channels);
        } else {
            s->top_line += step * kWheelLines;
            scroll_to(&s->top_line, s->top_line, rows_in_view(win), p->lines);
        }
        return;
    }
    pattern_place place;
    if (e->key != MOUSE_LEFT || !place_at(s, e->x - win->screen_x, e->y - win->screen_y, &place)) return;
    if (e->event_flags & MOD_SHIFT) {
        // The old cursor place becomes the anchor only when a block begins; a further Shift click
        // keeps the anchor and moves the other corner.
        if (!s->cursor.marking) s->cursor.anchor = s->cursor.at;
        s->cursor.marking = 1;
    } else {
        s->cursor.marking = 0;
        // A drag that follows marks from this place.
        s->cursor.anchor = place;
    }
    // Set after the anchor, which may have been taken from the cursor's previous place.
    s->cursor.at = place;
    s->dragging = 1;
}

void mouse_move(window* win, pattern_state* s, wm_event* e) {
    pattern_place place;
    if (!s->dragging || !place_at(s, e->x - win->screen_x, e->y - win->screen_y, &place)) return;
    // Marking begins once the pointer leaves the anchor's cell, so moving between the columns of
    // one cell only moves the cursor. Coming back to that cell leaves it marked.
    if (place.line != s->cursor.anchor.line || place.track != s->cursor.anchor.track) s->cursor.marking = 1;
    s->cursor.at = place;
    s->reveal = 1;
}

}  // namespace

// The data size is answered before the state is looked up, as that query is what the state's
// memory is sized by. Creation comes before the test for a document, which is attached only
// afterwards.
int pattern_view_handler(wm_event* e, window_manager* wm) {
    if (e->type == WM_EVENT_DATA_SIZE) return sizeof(pattern_state);
    window* win = e->win;
    pattern_state* s = state_of(win);
    if (!s) return 0;
    if (e->type == WM_EVENT_CREATED) {
        *s = pattern_state{};
        // 0 is a valid slot and a valid line, so "none" has to be set explicitly here. Fields not
        // named below start at zero: no velocity, no block, no document.
        s->slot = -1;
        s->follow_line = -1;
        s->octave = 4;
        s->step = 1;
        s->lines_per_beat = 4;
        s->edit = 1;
        return 1;
    }
    // Until pattern_view_create has filled in the document there is nothing to draw or edit.
    if (!s->doc) return 0;
    switch (e->type) {
        case WM_EVENT_DRAW: draw(win, s, wm); return 1;
        case WM_EVENT_MOUSE_DOWN: mouse_down(win, s, e); return 1;
        case WM_EVENT_MOUSE_MOVE: mouse_move(win, s, e); return 1;
        case WM_EVENT_MOUSE_UP: s->dragging = 0; return 1;
        default: return 0;
    }
}

window* pattern_view_create(window* area, document* doc, transport* t, window_manager* wm) {
    window* win = view_window_create(layout_view_name(VIEW_PATTERN), area, pattern_view_handler, wm);
    // Creation has already set the defaults, so these values are added on top of them. If no
    // window was made, state_of gives null and the null window is returned.
    if (pattern_state* s = state_of(win)) {
        s->doc = doc;
        s->tr = t;
        s->live.enabled = t->sound;
        win->font = FONT_FIXED;
    }
    return win;
}

// Returns 1 when the slot holds no pattern and leaves the view as it was. Opening the pattern
// already shown keeps its cursor and scroll position; another one starts at the top left. Octave,
// step and velocity carry over.
int pattern_view_open(window* view, int slot) {
    pattern_state* s = state_of(view);
    if (!s || !pattern_of(s->doc, slot)) return 1;
    if (slot != s->slot) {
        s->slot = slot;
        s->cursor = pattern_cursor{};
        s->top_line = s->first_track = 0;
    }
    return 0;
}

// Also -1 when a slot is set but no longer holds a pattern.
int pattern_view_slot(window* view) {
    pattern_state* s = state_of(view);
    return s && shown(s) ? s->slot : -1;
}

// Silences the held notes and shows no pattern. Ending the drag keeps later mouse moves from
// marking in whichever pattern is opened next.
void pattern_view_reset(window* view) {
    pattern_state* s = state_of(view);
    if (!s) return;
    live_notes_silence(&s->live, s->doc);
    s->slot = -1;
    s->dragging = 0;
}

// Returns 1 when the key was used and 0 when it was not. The same key can mean two things: D is a
// piano key in the note column and the digit 13 in a number column.
int pattern_view_type(window* view, int key, int mods) {
    pattern_state* s = state_of(view);
    if (!s || !shown(s) || mods & (MOD_CTRL | MOD_ALT | MOD_SHIFT)) return 0;
    keep_inside(s);
    if (s->cursor.at.column == 0) {
        uint8_t note = pattern_key_note(key, s->octave);
        if (note) return type_note(s, key, note);
        // A piano key above the highest note plays and writes nothing.
        return piano_semitone(key) >= 0 ? 1 : 0;
    }
    int hex = hex_digit_of(key);
    // In play only mode digits are not used at all, unlike notes, which still sound.
    if (hex < 0 || !s->edit) return 0;
    return type_digit(s, hex);
}

// Does not ask for a shown pattern or look at modifiers, so a note is released even if either
// changed while the key was down.
void pattern_view_key_up(window* view, int key) {
    if (pattern_state* s = state_of(view)) live_notes_release(&s->live, s->doc, key);
}

int pattern_view_action(window* view, studio_action a, window_manager*) {
    pattern_state* s = state_of(view);
    if (!s || !shown(s)) return 0;
    // Helpers such as play_line index the cells by the cursor, so it must be inside the pattern
    // before any action runs.
    keep_inside(s);
    s->said[0] = 0;
    switch (a) {
        case ACTION_CURSOR_UP: move(s, MOVE_UP, 0, view); return 1;
        case ACTION_CURSOR_DOWN: move(s, MOVE_DOWN, 0, view); return 1;
        case ACTION_CURSOR_LEFT: move(s, MOVE_LEFT, 0, view); return 1;
        case ACTION_CURSOR_RIGHT: move(s, MOVE_RIGHT, 0, view); return 1;
        case ACTION_PAGE_UP: move(s, MOVE_PAGE_UP, 0, view); return 1;
        case ACTION_PAGE_DOWN: move(s, MOVE_PAGE_DOWN, 0, view); return 1;
        case ACTION_CURSOR_START: move(s, MOVE_HOME, 0, view); return 1;
        case ACTION_CURSOR_END: move(s, MOVE_END, 0, view); return 1;
        case ACTION_NEXT_TRACK: move(s, MOVE_NEXT_TRACK, 0, view); return 1;
        case ACTION_PREVIOUS_TRACK: move(s, MOVE_PREVIOUS_TRACK, 0, view); return 1;
        case ACTION_MARK_UP: move(s, MOVE_UP, 1, view); return 1;
        case ACTION_MARK_DOWN: move(s, MOVE_DOWN, 1, view); return 1;
        case ACTION_MARK_LEFT: move(s, MOVE_LEFT, 1, view); return 1;
        case ACTION_MARK_RIGHT: move(s, MOVE_RIGHT, 1, view); return 1;
        case ACTION_MARK_PAGE_UP: move(s, MOVE_PAGE_UP, 1, view); return 1;
        case ACTION_MARK_PAGE_DOWN: move(s, MOVE_PAGE_DOWN, 1, view); return 1;
        case ACTION_MARK_START: move(s, MOVE_HOME, 1, view); return 1;
        case ACTION_MARK_END: move(s, MOVE_END, 1, view); return 1;
        // Marks from the first cell to the last without asking for a reveal, so the view stays
        // where it is although the cursor jumps to the end.
        case ACTION_SELECT_ALL: {
            const zarnow_pattern* p = shown(s);
            s->cursor.anchor = {0, 0, 0};
            s->cursor.at = {p->lines - 1, p->channels - 1, CELL_COLUMNS - 1};
            s->cursor.marking = 1;
            return 1;
        }
        case ACTION_OCTAVE_DOWN: adjust(&s->octave, -1, PATTERN_MIN_OCTAVE, PATTERN_MAX_OCTAVE); return 1;
        case ACTION_OCTAVE_UP: adjust(&s->octave, 1, PATTERN_MIN_OCTAVE, PATTERN_MAX_OCTAVE); return 1;
        // A step of 0 is allowed: entries then leave the cursor where it is.
        case ACTION_STEP_DOWN: adjust(&s->step, -1, 0, kMaxStep); return 1;
        case ACTION_STEP_UP: adjust(&s->step, 1, 0, kMaxStep); return 1;
        case ACTION_VELOCITY_DOWN: adjust(&s->velocity, -kVelocityStep, 0, kMaxVelocity); return 1;
        case ACTION_VELOCITY_UP: adjust(&s->velocity, kVelocityStep, 0, kMaxVelocity); return 1;
        case ACTION_BEAT_DOWN: adjust(&s->lines_per_beat, -1, 1, kMaxLinesPerBeat); return 1;
        case ACTION_BEAT_UP: adjust(&s->lines_per_beat, 1, 1, kMaxLinesPerBeat); return 1;
        case ACTION_EDIT_MODE: s->edit = !s->edit; return 1;
        case ACTION_CLEAR: clear(s); return 1;
        case ACTION_INSERT_LINE: shift_lines(s, true); return 1;
        case ACTION_REMOVE_LINE: shift_lines(s, false); return 1;
        case ACTION_PLAY_LINE: play_line(s); return 1;
        case ACTION_PLAY_PATTERN: play_pattern(s); return 1;
        // Actions not handled above are tried on the block; its 0 tells the caller that the view
        // has no use for them.
        default: return block_action(s, a);
    }
}

void pattern_view_follow(window* view, int32_t line) {
    pattern_state* s = state_of(view);
    if (!s || line < 0 || !shown(s)) return;
    int64_t at = static_cast<int64_t>(line) - s->doc->song->pattern_infos[s->slot].x;
    if (at >= 0 && at < shown(s)->lines) s->follow_line = static_cast<int32_t>(at);
}
