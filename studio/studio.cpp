// SPDX-License-Identifier: MIT
// The studio's state through the run: start and end, the application's
// global event handler (keys through the key table, the window's close, the
// screen's resize, modal input), the actions, and the frame: paced to 60 a
// second, the views drawn from the document.
#include "studio/studio.h"

#include <time.h>

#include <cstdio>
#include <cstring>

#include "base/clock.h"
#include "base/dprint.h"
#include "studio/commands.h"
#include "studio/files.h"
#include "studio/form_dialog.h"
#include "studio/help_window.h"
#include "studio/module_view.h"
#include "studio/network_view.h"
#include "studio/pattern_properties.h"
#include "studio/pattern_view.h"
#include "studio/screen.h"
#include "studio/song_settings.h"
#include "studio/status_line.h"
#include "studio/timeline_view.h"
#include "studio/toolbar.h"
#include "wm/decor.h"
#include "wm/device.h"
#include "wm/widgets.h"
// samples and module files
#include "studio/module_file.h"
#include "studio/sample_view.h"

studio g_studio;

namespace {

// Without anything new a frame is drawn at least this often.
constexpr int64_t kIdleFrameMicroseconds = 1000000;
// A message stays in the status line this long.
constexpr int32_t kMessageMs = 10000;

int64_t now_us() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// Waits until the frame is due (unless a job runs, whose steps draw as soon
// as they come, or input waits: a dialog's loop takes one event a frame) and
// sets the next one's time. A late frame starts a new beat.
void pace(studio* s) {
    const int64_t period = s->frame_period_us;
    int64_t now = now_us();
    bool input_waits = events_free(s->wm) < WM_EVENTS;
    if (!s->busy && !input_waits && s->next_frame_us > now && s->next_frame_us - now <= period) {
        timespec pause{0, static_cast<long>((s->next_frame_us - now) * 1000)};
        nanosleep(&pause, nullptr);
        now = s->next_frame_us;
    }
    s->next_frame_us = now - s->next_frame_us > period ? now + period : s->next_frame_us + period;
}

void count_frame(studio* s, int64_t start) {
    int64_t end = now_us();
    if (s->frames++ == 0) s->first_frame_us = start;
    s->last_frame_us = end;
    if (end - start > s->longest_frame_us) s->longest_frame_us = end - start;
}

void report_frames(const studio* s) {
    if (s->frames < 2) return;
    int64_t span = s->last_frame_us - s->first_frame_us;
    char text[160];
    std::snprintf(text, sizeof text, "STUDIO: %lld frames in %lld ms (%lld a second), longest %lld us\n",
                  static_cast<long long>(s->frames), static_cast<long long>(span / 1000),
                  static_cast<long long>(span > 0 ? (s->frames - 1) * 1000000 / span : 0),
                  static_cast<long long>(s->longest_frame_us));
    dprint("%s", text);
}

void autosave_tick(void* user_data, wm_timer*, window_manager*) {
    auto* s = static_cast<studio*>(user_data);
    if (int error = autosave_write(&s->backup, &s->doc)) {
        char text[DOCUMENT_MESSAGE_BYTES];
        std::snprintf(text, sizeof text, "Autosave failed: %s", std::strerror(error));
        studio_say(s, text);
    }
}

// A dialog's loop takes one event a frame; what input waits besides is taken
// before the frame is drawn, so that typing keeps up with the drawing.
void take_waiting_input(studio* s) {
    wm_event event{};
    for (int i = 0; i < WM_EVENTS && events_free(s->wm) < WM_EVENTS && !s->wm->exit_request; i++)
        event_step(&event, s->wm);
}

// The window's title names the song, with a '*' before it while it holds
// changes its file does not; set only when that changes.
void update_title(studio* s) {
    char title[sizeof s->title];
    std::snprintf(title, sizeof title, "%s%s - Velvane Studio", s->doc.changed ? "*" : "", document_name(&s->doc));
    if (std::strcmp(title, s->title) == 0 || s->display_gone) return;
    std::memcpy(s->title, title, sizeof title);
    device_set_title(s->wm, title);
}

// Undo or redo, said in the status line.
void walk_history(studio* s, bool back) {
    const char* label = back ? document_undo_label(&s->doc) : document_redo_label(&s->doc);
    char text[DOCUMENT_MESSAGE_BYTES];
    if (!label) std::snprintf(text, sizeof text, "%s", back ? "Nothing to undo" : "Nothing to redo");
    else if ((back ? document_undo(&s->doc) : document_redo(&s->doc)) != 0)
        std::snprintf(text, sizeof text, "Could not %s %s: out of memory", back ? "undo" : "redo", label);
    else std::snprintf(text, sizeof text, "%s: %s", back ? "Undone" : "Redone", label);
    studio_say(s, text);
}

void frame(studio* s) {
    if (s->modal && !s->busy) take_waiting_input(s);
    pace(s);
    int64_t start = now_us();
    s->dirty = 0;
    if (s->clock_edits != s->doc.edits || s->clock.song != s->doc.song) {
        song_clock_build(&s->clock, s->doc.song);
        s->clock_edits = s->doc.edits;
    }
    if (s->message[0] && clock_diff(time_ms(), s->message_time) > kMessageMs) s->message[0] = 0;
    if (s->tr.follow) {
        const int32_t heard = transport_heard_line(&s->doc);
        timeline_view_follow(s->views[VIEW_TIMELINE], heard);
        pattern_view_follow(s->views[VIEW_PATTERN], heard);
    }
    toolbar_update(s->toolbar, s);
    update_title(s);
    screen_track_layout(s);
    if (s->wm->desktop && !s->display_gone) draw_window(s->wm->desktop, s->wm);
    count_frame(s, start);
}

// Actions that open dialogs wait for the main loop.
bool needs_main_loop(studio_action a) {
    switch (a) {
        case ACTION_NEW:
        case ACTION_OPEN:
        case ACTION_SAVE:
        case ACTION_SAVE_AS:
        case ACTION_EXPORT:
        case ACTION_QUIT:
        case ACTION_HELP:
        case ACTION_SONG_SETTINGS:
        case ACTION_PATTERN_PROPERTIES:
        case ACTION_ADD_MODULE:
        case ACTION_RENAME_MODULE:
        // samples and module files
        case ACTION_SAMPLE_WINDOW:
        case ACTION_SAVE_MODULE:
        case ACTION_LOAD_MODULE: return true;
        default: return false;
    }
}

void run_dialog_action(studio* s, studio_action a) {
    switch (a) {
        case ACTION_NEW: files_new(s); break;
        case ACTION_OPEN: files_open(s); break;
        case ACTION_SAVE: files_save(s); break;
        case ACTION_SAVE_AS: files_save_as(s); break;
        case ACTION_EXPORT: files_export(s); break;
        case ACTION_QUIT: files_quit(s); break;
        case ACTION_HELP:
            s->modal++;
            help_window_run(s->wm);
            s->modal--;
            break;
        case ACTION_SONG_SETTINGS: song_settings_run(s); break;
        case ACTION_PATTERN_PROPERTIES: pattern_properties_run(s); break;
        case ACTION_ADD_MODULE:
        case ACTION_RENAME_MODULE: network_view_run(s->views[VIEW_NETWORK], a, s->wm); break;
        // samples and module files
        case ACTION_SAMPLE_WINDOW: sample_view_run(s); break;
        case ACTION_SAVE_MODULE: module_file_save_run(s); break;
        case ACTION_LOAD_MODULE: module_file_load_run(s); break;
        default: break;
    }
}

void play(studio* s, int32_t line) {
    if (transport_play(&s->tr, &s->doc, line) != 0) {
        studio_say(s, "No sound device: started with --no-sound");
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "Playing from line %d", line);
    studio_say(s, text);
}

void stop(studio* s) {
    int32_t heard = transport_heard_line(&s->doc);
    transport_stop(&s->tr, &s->doc);
    char text[64];
    std::snprintf(text, sizeof text, "Stopped at line %d", heard);
    if (heard >= 0) studio_say(s, text);
}

void mark_loop(studio* s, bool first) {
    document_marks& m = s->doc.marks;
    int32_t c = m.cursor_line;
    if (first) {
        m.loop_first = c;
        if (m.loop_end <= c) m.loop_end = c + 16;
    } else {
        m.loop_end = c + 1;
        if (m.loop_first >= m.loop_end) m.loop_first = m.loop_end - 16 > 0 ? m.loop_end - 16 : 0;
    }
    transport_marks_changed(&s->tr, &s->doc);
}

key_scope scope_of(studio_view view) {
    switch (view) {
        case VIEW_TIMELINE: return KEYS_TIMELINE;
        case VIEW_NETWORK: return KEYS_NETWORK;
        case VIEW_PATTERN: return KEYS_PATTERN;
        default: return KEY_SCOPES;
    }
}

// Keys while a dialog runs belong to it; others are looked up in the global
// scope, then in the active view's. The pattern grid is a keyboard's
// instrument: while it is active, the keys that type into it and then its
// own table come first.
int key_down(studio* s, wm_event* e) {
    if (s->modal) return form_dialog_key(e, s->wm);
    if (s->active == VIEW_PATTERN) {
        window* grid = s->views[VIEW_PATTERN];
        if (pattern_view_type(grid, e->key, e->event_flags)) return 1;
        studio_action own = key_action(KEYS_PATTERN, e->key, e->event_flags);
        if (own != ACTION_NONE && studio_act(s, own)) return 1;
    }
    if (s->active == VIEW_NETWORK && network_view_play(s->views[VIEW_NETWORK], e->key, e->event_flags)) return 1;
    // Controller editing: the module view's sliders and value fields.
    if (s->active == VIEW_MODULE && module_view_key(s->views[VIEW_MODULE], e->key, e->event_flags)) return 1;
    studio_action a = key_action(KEYS_GLOBAL, e->key, e->event_flags);
    if (a == ACTION_NONE) {
        key_scope scope = scope_of(s->active);
        if (scope != KEY_SCOPES && scope != KEYS_PATTERN) a = key_action(scope, e->key, e->event_flags);
    }
    if (a == ACTION_NONE) return 0;
    studio_act(s, a);
    return 1;
}

// A press on the studio's own windows while a dialog runs is dropped, and
// the focus it took goes back to the dialog. Otherwise a press makes its
// view the active one and brings the view's window to the front.
int mouse_down(studio* s, wm_event* e) {
    if (s->modal) {
        if (!screen_owns(s, e->win)) return 0;
        if (screen_owns(s, s->wm->focus_win)) set_focus(s->wm->prev_focus_win, s->wm);
        return 1;
    }
    int v = screen_view_of(s, e->win);
    if (v < 0) return 0;
    s->active = static_cast<studio_view>(v);
    if (decor_raise(screen_decorator(s, s->active))) recalc_regions(s->wm);
    return 0;
}

}  // namespace

int app_event_handler(wm_event* e, window_manager* wm) {
    studio* s = &g_studio;
    if (!s->wm) return 0;
    switch (e->type) {
        case WM_EVENT_FRAME: frame(s); return 1;
        case WM_EVENT_KEY_DOWN: return key_down(s, e);
        case WM_EVENT_KEY_UP:
            // Whichever view is active now, the notes a key struck end with it.
            pattern_view_key_up(s->views[VIEW_PATTERN], e->key);
            network_view_key_up(s->views[VIEW_NETWORK], e->key);
            return 0;
        case WM_EVENT_MOUSE_DOWN:
        case WM_EVENT_DOUBLE_CLICK: return mouse_down(s, e);
        case WM_EVENT_MOUSE_UP:
        case WM_EVENT_MOUSE_MOVE: return s->modal && screen_owns(s, e->win) ? 1 : 0;
        case WM_EVENT_SCREEN_RESIZE:
            screen_resize(s);
            return 1;
        case WM_EVENT_CLOSE_REQUEST:
            // Asked like Quit, once whatever runs now has finished.
            s->pending = ACTION_QUIT;
            return 1;
        case WM_EVENT_DISPLAY_CLOSED:
            s->display_gone = 1;
            wm->exit_request = 1;
            return 1;
        default: return 0;
    }
}

void studio_say(studio* s, const char* text) {
    std::snprintf(s->message, sizeof s->message, "%s", text);
    s->message_time = time_ms();
    dprint("STUDIO: %s\n", text);
}

int studio_ask(studio* s, const char* message, const char* buttons) {
    s->modal++;
    int answer = dialog_run(message, buttons, s->wm);
    s->modal--;
    return answer;
}

int studio_act(studio* s, studio_action a) {
    if (needs_main_loop(a)) {
        s->pending = a;
        return 1;
    }
    document* doc = &s->doc;
    switch (a) {
        case ACTION_PLAY_STOP:
            if (transport_playing(doc)) stop(s);
            else play(s, doc->marks.cursor_line);
            return 1;
        case ACTION_PLAY_START: play(s, 0); return 1;
        case ACTION_PLAY_CURSOR: play(s, doc->marks.cursor_line); return 1;
        case ACTION_STOP: stop(s); return 1;
        case ACTION_LOOP:
            transport_set_loop(&s->tr, doc, !s->tr.loop);
            if (s->tr.loop && doc->marks.loop_end <= doc->marks.loop_first)
                studio_say(s, "Mark the lines to loop: drag along the ruler, or [ and ] at the cursor");
            return 1;
        case ACTION_LOOP_FIRST: mark_loop(s, true); return 1;
        case ACTION_LOOP_END: mark_loop(s, false); return 1;
        case ACTION_FOLLOW: s->tr.follow = !s->tr.follow; return 1;
        case ACTION_VOLUME_UP:
        case ACTION_VOLUME_DOWN: transport_volume_step(a == ACTION_VOLUME_UP); return 1;
        case ACTION_UNDO:
        case ACTION_REDO: walk_history(s, a == ACTION_UNDO); return 1;
        case ACTION_OPEN_PATTERN: {
            const zarnow_engine* e = doc->song;
            for (int slot = 0; slot < e->patterns_num; slot++)
                if (e->patterns[slot] && (e->pattern_infos[slot].flags & ZARNOW_INFO_SELECTED))
                    return studio_open_pattern(s, slot) == 0;
            studio_say(s, "Select a pattern to open it");
            return 1;
        }
        case ACTION_CLOSE_PATTERN:
            screen_show_view(s, VIEW_PATTERN, 0);
            s->active = VIEW_TIMELINE;
            return 1;
        default: break;
    }
    if (s->active == VIEW_TIMELINE) return timeline_view_action(s->views[VIEW_TIMELINE], a, s->wm);
    if (s->active == VIEW_NETWORK) return network_view_action(s->views[VIEW_NETWORK], a, s->wm);
    if (s->active == VIEW_PATTERN) return pattern_view_action(s->views[VIEW_PATTERN], a, s->wm);
    return 0;
}

int studio_open_pattern(studio* s, int slot) {
    if (pattern_view_open(s->views[VIEW_PATTERN], slot) != 0) return 1;
    screen_show_view(s, VIEW_PATTERN, 1);
    s->active = VIEW_PATTERN;
    s->dirty = 1;
    return 0;
}

int studio_run_pending(studio* s) {
    if (s->modal) return 0;
    int ran = 0;
    if (s->task == TASK_OFFER_RESTORE) {
        s->task = TASK_NONE;
        files_offer_restore(s);
        ran = 1;
    }
    studio_action a = s->pending;
    if (a == ACTION_NONE) return ran;
    s->pending = ACTION_NONE;
    run_dialog_action(s, a);
    return 1;
}

int studio_frame_due(const studio* s) { return now_us() >= s->next_frame_us; }

int studio_frame_wanted(studio* s) {
    bool message_ends = s->message[0] && clock_diff(time_ms(), s->message_time) > kMessageMs;
    if (s->dirty || transport_playing(&s->doc) || message_ends || now_us() - s->last_frame_us > kIdleFrameMicroseconds)
        return 1;
    pace(s);  // the skipped frame's beat
    return 0;
}

int studio_init(studio* s, window_manager* wm, const char* song, int sound, int autosave_seconds, int max_fps) {
    s->wm = wm;
    s->frame_period_us = max_fps > 0 ? 1000000 / max_fps : 0;
    s->dirty = 1;
    s->tr = transport{sound, 1, 0};
    s->active = VIEW_TIMELINE;
    s->autosave_timer = -1;
    if (document_init(&s->doc) != 0) return 1;
    autosave_init(&s->backup, s->state_dir);
    layout_load(s->layout_path, &s->layout);
    if (screen_build(s) != 0) return 1;
    if (song) files_open_path(s, song);
    if (autosave_seconds > 0) s->autosave_timer = add_timer(autosave_tick, s, autosave_seconds * 1000, wm);
    s->task = TASK_OFFER_RESTORE;
    s->next_frame_us = now_us();
    return 0;
}

void studio_close(studio* s) {
    window_manager* wm = s->wm;
    if (!wm) return;
    if (s->autosave_timer >= 0) remove_timer(s->autosave_timer, wm);
    report_frames(s);
    // Quitting through Quit or the window's close saved the song or let its
    // changes go; any other end (the window destroyed) keeps a copy of them
    // for the next start.
    if (!s->quit_clean) autosave_write(&s->backup, &s->doc);
    if (s->layout_path[0]) layout_save(s->layout_path, &s->layout);
    transport_stop(&s->tr, &s->doc);
    if (wm->desktop) remove_window(wm->desktop, wm);
    document_close(&s->doc);
    song_clock_free(&s->clock);
    s->wm = nullptr;
}
