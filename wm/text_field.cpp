// SPDX-License-Identifier: MIT
// One-line text field: the text as 32-bit characters with a cursor, edited by
// mouse and keys (US keyboard shift symbols), read and written as UTF-8.
#include "base/mem.h"
#include "base/textconv.h"
#include "wm/draw.h"
#include "wm/widgets.h"

namespace {

// State of one field. The text has no stored length: it is counted up to the terminator each time,
// so each edit must keep the terminator in place. Typing is accepted only while editing is 1,
// which is separate from having the focus.
struct text_data {
    uint32_t* chars;  // NUL-terminated
    char* utf8;       // block handed out by text_get_text
    // Index from 0 to the length; the length itself means behind the last character.
    int cursor;
    int editing;
    int instant;
    widget_focus prev;
};

// Sizes in bytes at 4 per character: the first 128 hold 31 characters and the terminator, and each
// growth step adds room for 16 more.
constexpr int32_t kFirstBytes = 128, kGrowBytes = 64;
constexpr int kEndWidth = 600;  // a click right of the text lands at its end

int length(const text_data* d) { return d->chars ? mem_strlen_utf32(d->chars) : 0; }

// Room for chars characters plus the terminator.
bool reserve(text_data* d, int chars) {
    // For 32 characters this is 132 bytes, so a block of 128 grows to 192.
    int32_t need = (chars + 1) * 4;
    int32_t have = d->chars ? mem_get_size(d->chars) : 0;
    if (have >= need) return true;
    int32_t size = have ? have : kFirstBytes;
    while (size < need) size += kGrowBytes;
    void* grown = d->chars ? mem_resize(d->chars, size) : mem_new(0, size, "text_handler");
    // chars is not replaced on failure, and callers then skip their change.
    if (!grown) return false;
    // A first block is zeroed so that it reads as an empty, terminated text. Growth needs no
    // clearing, as the callers write the terminator themselves.
    if (!d->chars) mem_set(grown, size, 0);
    d->chars = static_cast<uint32_t*>(grown);
    return true;
}

// The two strings pair up by index, '/' with '?' and '2' with '@'. The assertion catches a missing
// character but not a swapped one.
constexpr char kPlain[] = "',-./0123456789;=[]\\`";
constexpr char kShifted[] = "\"<_>?)!@#$%^&*(:+{}|~";
static_assert(sizeof kPlain == sizeof kShifted);

// Letters move down by 32, so 'a' (97) becomes 'A' (65); characters without a pair, such as the
// space, come back unchanged.
uint32_t shifted(uint32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    for (int i = 0; kPlain[i]; i++)
        if (static_cast<uint32_t>(kPlain[i]) == c) return static_cast<uint32_t>(kShifted[i]);
    return c;
}

int char_width(window* win, uint32_t c) { return win_char_width(win, c ? c : ' '); }

void draw_text(window* win, text_data* d, window_manager* wm) {
    screen_lock(wm);
    win_fill_rect(win, 0, 0, win->xsize, win->ysize, win->color, wm);
    int y = (win->ysize - win_font_height(win)) / 2;
    int n = length(d);
    // Runs one step past the text so that a cursor behind the last character gets a cell, drawn as
    // a space. The start at 1 and the sum of widths must match place_cursor, or clicks would land
    // on the wrong character.
    for (int i = 0, x = 1; i <= n; i++) {
        uint32_t c = i < n ? d->chars[i] : 0;
        wm_color back = d->editing && i == d->cursor ? wm->white : win->color;
        x += win_char(win, c ? c : ' ', x, y, wm->black, back, wm);
    }
    wm_color parent = win->parent ? win->parent->color : win->color;
    win_frame(win, 0, 0, win->xsize, win->ysize, blend_color(win->color, parent, 128), wm);
    screen_unlock(wm);
}

void place_cursor(wm_event* e, text_data* d) {
    window* win = e->win;
    int px = e->x - win->screen_x;
    int n = length(d);
    int x = 1;
    for (int i = 0; i <= n; i++) {
        int w = i < n ? char_width(win, d->chars[i]) : kEndWidth;
        // With characters 8 wide, px 10 fails 10 < 9 and passes 10 < 17, giving cursor 1. A click
        // left of the text gives 0, and the test for i == n makes the loop end with a cursor set
        // however far right the click is.
        if (px < x + w || i == n) {
            d->cursor = i;
            return;
        }
        x += w;
    }
}

void stop_editing(text_data* d, window_manager* wm) {
    d->editing = 0;
    widget_give_focus_back(&d->prev, wm);
}

// Returns 1 when the text changed.
int edit_key(wm_event* e, text_data* d) {
    int n = length(d);
    int key = e->key;
    if (key >= 32 && key <= 126) {
        uint32_t c = static_cast<uint32_t>(key);
        if (e->event_flags & MOD_SHIFT) c = shifted(c);
        // Room is made before anything moves, so a failed allocation leaves text and cursor as
        // they were.
        if (!reserve(d, n + 1)) return 0;
        // Works from the end and takes the terminator along. Inserting 'c' at 2 in "abd" moves the
        // terminator to 4 and 'd' to 3, then writes index 2.
        for (int i = n + 1; i > d->cursor; i--) d->chars[i] = d->chars[i - 1];
        d->chars[d->cursor++] = c;
        return 1;
    }
    switch (key) {
        case KEY_BACKSPACE:
            if (d->cursor == 0) return 0;
            // Backspace is a step left followed by a delete at the new position.
            d->cursor--;
            [[fallthrough]];
        case KEY_DELETE:
            if (d->cursor >= n) return 0;
            // The last step copies the terminator from index n to n - 1.
            for (int i = d->cursor; i < n; i++) d->chars[i] = d->chars[i + 1];
            return 1;
        // Cursor keys return 0, so they do not trigger the instant action.
        case KEY_LEFT:
            if (d->cursor > 0) d->cursor--;
            return 0;
        case KEY_RIGHT:
            if (d->cursor < n) d->cursor++;
            return 0;
        case KEY_HOME: d->cursor = 0; return 0;
        case KEY_END: d->cursor = n; return 0;
        default: return 0;
    }
}

text_data* data_of(window* win) {
    return win && win->win_handler == text_handler ? static_cast<text_data*>(win->data) : nullptr;
}

}  // namespace

int text_handler(wm_event* e, window_manager* wm) {
    if (e->type == WM_EVENT_DATA_SIZE) return sizeof(text_data);
    auto* d = static_cast<text_data*>(widget_data(e));
    if (!d) return 0;
    window* win = e->win;
    switch (e->type) {
        // If this fails, chars stays null and counts as empty text; the next insertion or
        // text_set_text tries again.
        case WM_EVENT_CREATED: reserve(d, 0); return 1;
        case WM_EVENT_CLOSING:
            if (d->chars) mem_free(d->chars);
            if (d->utf8) mem_free(d->utf8);
            d->chars = nullptr;
            d->utf8 = nullptr;
            return 1;
        case WM_EVENT_DRAW: draw_text(win, d, wm); return 1;
        case WM_EVENT_FOCUS_IN: widget_remember_focus(&d->prev, wm); return 1;
        case WM_EVENT_FOCUS_OUT:
            // Losing the focus ends editing without calling the action, and the text typed so far
            // stays.
            d->editing = 0;
            widget_redraw(win, wm);
            return 1;
        case WM_EVENT_MOUSE_DOWN:
        case WM_EVENT_MOUSE_MOVE:
            if (!(e->key & MOUSE_LEFT)) return 0;
            // Moves with the left button held come here too, so the cursor follows a drag.
            d->editing = 1;
            place_cursor(e, d);
            widget_redraw(win, wm);
            return 1;
        case WM_EVENT_MOUSE_UP: return 1;
        case WM_EVENT_KEY_DOWN: {
            if (!d->editing) return 0;
            if (e->key == KEY_ENTER) {
                // Editing ends and is redrawn before the action, because the window may be gone
                // afterwards.
                d->editing = 0;
                widget_redraw(win, wm);
                widget_call_action(win, wm);
                // The action may have closed the field's dialog.
                if (!(win->win_flags & WIN_FLAG_REMOVED) && win->data == d) widget_give_focus_back(&d->prev, wm);
                return 1;
            }
            if (e->key == KEY_ESCAPE) {
                // Escape does not restore the earlier text; it leaves the field without calling
                // the action.
                stop_editing(d, wm);
                widget_redraw(win, wm);
                return 1;
            }
            int changed = edit_key(e, d);
            // Redrawn even when the text is unchanged, since the key may have moved the cursor.
            widget_redraw(win, wm);
            if (changed && d->instant) widget_call_action(win, wm);
            return 1;
        }
        case WM_EVENT_KEY_UP: return d->editing;
        default: return 0;
    }
}

const char* text_get_text(window* win) {
    text_data* d = data_of(win);
    if (!d) return nullptr;
    int n = length(d);
    int32_t bytes = n * 4 + 1;  // a code point takes at most 4 UTF-8 bytes
    char* out = static_cast<char*>(mem_new(0, bytes, "text_get_text"));
    if (!out) return nullptr;
    if (d->chars) utf32_to_utf8(out, bytes, d->chars);
    else out[0] = 0;
    // The old block is freed only once the new one is filled, so a failed call leaves the earlier
    // pointer valid while a successful one ends its life.
    if (d->utf8) mem_free(d->utf8);
    d->utf8 = out;
    return out;
}

void text_set_text(window* win, const char* text, window_manager* wm) {
    text_data* d = data_of(win);
    if (!d || !text) return;
    int32_t n = mem_strlen(text);  // UTF-8 never has more characters than bytes
    // Decoded aside first, so the field reserves room for the real character count: a two-byte
    // character takes 12 bytes here but 8 in the field.
    auto* decoded = static_cast<uint32_t*>(mem_new(0, (n + 1) * 4, "text_set_text"));
    if (!decoded) return;
    utf8_to_utf32(decoded, n + 1, text);
    int chars = mem_strlen_utf32(decoded);
    if (reserve(d, chars)) {
        mem_copy(d->chars, decoded, (chars + 1) * 4);
        // The old cursor could lie beyond a shorter new text, so it moves to the end.
        d->cursor = chars;
    }
    mem_free(decoded);
    widget_redraw(win, wm);
}

// Affects typed changes only; text_set_text never calls the action.
void text_set_instant(window* win, int instant) {
    if (text_data* d = data_of(win)) d->instant = instant;
}

void text_start_editing(window* win, window_manager* wm) {
    text_data* d = data_of(win);
    if (!d) return;
    set_focus(win, wm);
    // WM_EVENT_FOCUS_IN only remembers the previous focus, so editing has to be switched on here.
    d->editing = 1;
    d->cursor = length(d);
    widget_redraw(win, wm);
}
