// SPDX-License-Identifier: MIT
// The status line. While the song plays its fields follow what is heard
// (the line, and the tempo the playing copy has reached); while it is
// stopped they describe the cursor's place and the song's own tempo. After
// the song's file comes what Ctrl+Z would undo, then the latest message.
#include "studio/status_line.h"

#include <cstdio>
#include <cstring>

#include "studio/commands.h"
#include "studio/palette.h"
#include "studio/studio.h"
#include "wm/controllers.h"
#include "wm/draw.h"

namespace {

// Must match the entries that fields() fills, 0 to 8; the last one, the message, is drawn in the
// dim colour.
constexpr int kFields = 9;
constexpr int kFieldGap = 18;
constexpr int kFieldBytes = DOCUMENT_MESSAGE_BYTES;

struct status_state {
    studio* s;
};

// Declared ahead because status_handler calls state_of, which in turn compares against
// status_handler.
status_state* state_of(window* win);

// Drops the fraction and has no hours: 125.9 gives 2:05 and 3700 gives 61:40. Zero or less gives
// 0:00.
void minutes(double seconds, char* out, size_t size) {
    long whole = seconds > 0 ? static_cast<long>(seconds) : 0;
    std::snprintf(out, size, "%ld:%02ld", whole / 60, whole % 60);
}

// The texts of the fields, left to right.
void fields(const studio* s, char out[kFields][kFieldBytes]) {
    const document* doc = &s->doc;
    bool playing = transport_playing(doc);
    // A negative line means none is heard, either because the song is stopped or because playback
    // has no line to report; the cursor's line is shown then.
    int32_t heard = playing ? transport_heard_line(doc) : -1;
    int32_t line = heard >= 0 ? heard : doc->marks.cursor_line;
    const zarnow_engine* tempo = playing ? doc->sound : doc->song;
    int32_t rate = doc->song->net ? doc->song->net->sampling_freq : 44100;
    char now[24], total[24];
    minutes(song_clock_seconds(&s->clock, line), now, sizeof now);
    minutes(rate > 0 ? static_cast<double>(doc->song_frames) / rate : 0, total, sizeof total);
    // The first test that holds wins: a missing sound output hides the other states, and an export
    // hides playing.
    std::snprintf(out[0], kFieldBytes, "%s", !s->tr.sound ? "No sound" : s->busy ? "Exporting" : playing ? "Playing" : "Stopped");
    std::snprintf(out[1], kFieldBytes, "%s / %s", now, total);
    std::snprintf(out[2], kFieldBytes, "bpm %d  speed %d", tempo->bpm, tempo->speed);
    std::snprintf(out[3], kFieldBytes, "line %d", line);
    // loop_end is the line after the last one marked, so marks of 4 and 8 read "loop 4-7". Equal
    // ends mean nothing is marked.
    if (doc->marks.loop_end > doc->marks.loop_first)
        std::snprintf(out[4], kFieldBytes, "loop %d-%d%s", doc->marks.loop_first, doc->marks.loop_end - 1, s->tr.loop ? " on" : " off");
    else
        std::snprintf(out[4], kFieldBytes, "no lines marked");
    // The added half rounds to the nearest percent; without it 0.29 could show as 28.
    std::snprintf(out[5], kFieldBytes, "volume %d%%", static_cast<int>(static_cast<double>(g_master_volume.load()) * 100.0 + 0.5));
    std::snprintf(out[6], kFieldBytes, "%s%s", document_name(doc), doc->changed ? " *" : "");
    const char* undo = document_undo_label(doc);
    if (undo) std::snprintf(out[7], kFieldBytes, "Ctrl+Z: %s", undo);
    else out[7][0] = 0;
    std::snprintf(out[8], kFieldBytes, "%s", s->message);
}

// The size query is answered before the window's state is looked at. After that only drawing is
// handled, and 1 tells that it was; everything else gives 0.
int status_handler(wm_event* e, window_manager* wm) {
    if (e->type == WM_EVENT_DATA_SIZE) return sizeof(status_state);
    window* win = e->win;
    status_state* t = state_of(win);
    if (!t || !t->s) return 0;
    if (e->type != WM_EVENT_DRAW) return 0;
    char text[kFields][kFieldBytes];
    // The texts are made before the screen is locked, so the lock is held for drawing alone.
    fields(t->s, text);
    screen_lock(wm);
    win_fill_rect(win, 0, 0, win->xsize, win->ysize, win->color, wm);
    win_fill_rect(win, 0, 0, win->xsize, 1, palette::kBarRule, wm);
    int y = (win->ysize - win_font_height(win)) / 2;
    int x = 8;
    for (int i = 0; i < kFields; i++) {
        // An empty field takes no room and gets no rule, so the ones after it move left.
        if (!text[i][0]) continue;
        if (i > 0) win_fill_rect(win, x - kFieldGap / 2, 4, 1, win->ysize - 8, palette::kBarRule, wm);
        win_text(win, text[i], x, y, i == kFields - 1 ? palette::kBarDim : palette::kBarText, win->color, wm);
        // The next field starts one gap after this text, and its rule stands in the middle of that
        // gap: a text 50 wide at x 8 puts the next at 76 and the rule at 67.
        x += win_text_width(win, text[i]) + kFieldGap;
    }
    screen_unlock(wm);
    return 1;
}

// Checks the handler before casting data, so a null window or one of another kind gives null.
status_state* state_of(window* win) {
    return win && win->win_handler == status_handler ? static_cast<status_state*>(win->data) : nullptr;
}

}  // namespace

window* status_line_create(window* parent, studio* s, window_manager* wm) {
    window* line = new_window("status", 0, 0, parent->xsize, STATUS_HEIGHT, palette::kBar, parent, status_handler, wm);
    // The handler reads everything it shows through this pointer and draws nothing while it is
    // null.
    if (status_state* t = state_of(line)) t->s = s;
    set_window_controller(line, WCTL_X, wm, 0, WCTL_END);
    set_window_controller(line, WCTL_X2, wm, WCTL_PERCENT, 100, WCTL_END);
    // The top edge is measured from the parent's bottom and the lower edge is the bottom itself,
    // so the line keeps its height and stays at the foot when the desktop is resized.
    set_window_controller(line, WCTL_Y, wm, WCTL_FROM_END, STATUS_HEIGHT, WCTL_END);
    set_window_controller(line, WCTL_Y2, wm, WCTL_PERCENT, 100, WCTL_END);
    return line;
}
