// SPDX-License-Identifier: MIT
// Demonstration of the standard widgets: every widget on one screen, plus
// buttons that open a pop-up menu, message dialogs and the file dialog. Each
// action and result is printed as a "DEMO ..." line on standard output.
// Usage: widgets_demo [--mask EXTENSIONS] [--settings NAME]; F10 or closing the window quits.
#include <cstdio>
#include <cstring>

#include "base/dprint.h"
#include "base/mem.h"
#include "base/profile.h"
#include "base/v3file.h"
#include "wm/decor.h"
#include "wm/device.h"
#include "wm/widgets.h"
#include "wm/window_manager.h"

namespace {

// Puts one window of each widget on a desktop and turns what the user does into printed lines.
// Most widgets get an action that prints at once; four buttons share one that only stores a code
// in g_pending. The main loop hands that code to run_pending, which opens the modal widget and
// prints its result. win_init has to succeed before build, and build sets g_decor before
// report_decor reads it.
window_manager g_wm;
window* g_decor = nullptr;
window* g_text = nullptr;
int g_pending = 0;  // a modal widget to run from the main loop, not from inside a handler
int g_repeats = 0;
const char* g_mask = nullptr;
const char* g_settings = "widgets_demo.cfg";

// The codes start at 1 because 0 in g_pending means that nothing is waiting.
enum { RUN_POPUP = 1, RUN_DIALOG, RUN_DIALOG3, RUN_FILES };

// The flush matters when output goes to a pipe or file, where stdio would otherwise hold lines
// back until its buffer fills.
void say(const char* line) {
    std::printf("DEMO %s\n", line);
    std::fflush(stdout);
}

int on_click(void*, window*, window_manager*) {
    say("button Click");
    return 1;
}

// The count is raised before printing, so the first call says "repeat 1"; holding the button adds
// one line per timer call.
int on_repeat(void*, window*, window_manager*) {
    char line[64];
    std::snprintf(line, sizeof line, "repeat %d", ++g_repeats);
    say(line);
    return 1;
}

// The button's data pointer carries the RUN_ code itself, not an address. There is one slot, so a
// later press replaces a code not yet run.
int on_pending(void* what, window*, window_manager*) {
    g_pending = static_cast<int>(reinterpret_cast<intptr_t>(what));
    return 1;
}

int on_text(void*, window* win, window_manager*) {
    std::printf("DEMO text [%s]\n", text_get_text(win));
    std::fflush(stdout);
    return 1;
}

int on_scroll(void*, window* win, window_manager*) {
    std::printf("DEMO %s %d\n", win->name, scrollbar_get_value(win));
    std::fflush(stdout);
    return 1;
}

int on_list(void*, window* win, window_manager*) {
    std::printf("DEMO list %d %d\n", list_get_action(win), list_get_selected_line(win));
    std::fflush(stdout);
    return 1;
}

// Prints the decorated window's rectangle after a mouse-up that changed it.
void report_decor() {
    // No real window has a size of -1, so the first call, made by build, prints the starting
    // rectangle.
    static int last[4] = {-1, -1, -1, -1};
    int now[4] = {g_decor->x, g_decor->y, g_decor->xsize, g_decor->ysize};
    if (std::memcmp(now, last, sizeof now) == 0) return;
    std::memcpy(last, now, sizeof now);
    std::printf("DEMO decor %d %d %d %d\n", now[0], now[1], now[2], now[3]);
    std::fflush(stdout);
}

// The parent is g_wm.desktop, so the desktop window has to be created before the first call.
window* button(const char* name, int x, int y, win_action_func action, void* data, int auto_repeat = 0) {
    // button_handler copies these options when the window is created and then clears them, so they
    // must be set just before new_window.
    g_button_options = {auto_repeat, 0};
    window* b = new_window(name, x, y, 80, 24, g_wm.widget_colors[0], g_wm.desktop, button_handler, &g_wm);
    set_window_action(b, action, data);
    return b;
}

void build(window_manager* wm) {
    window* desktop = new_window("desktop", 0, 0, wm->screen_xsize, wm->screen_ysize, 0xFF808080, nullptr, nullptr, wm);
    new_window("Label:", 10, 10, 60, 20, 0xFF808080, desktop, label_handler, wm);
    g_text = new_window("text", 70, 10, 200, 20, wm->widget_colors[3], desktop, text_handler, wm);
    set_window_action(g_text, on_text, nullptr);
    button("Click", 10, 40, on_click, nullptr);
    button("Repeat", 100, 40, on_repeat, nullptr, 1);
    g_scrollbar_options = {0, 0};
    window* h = new_window("hscroll", 10, 80, 200, 20, wm->widget_colors[0], desktop, scrollbar_handler, wm);
    scrollbar_set_values(h, 0, 50, 10, 5);
    set_window_action(h, on_scroll, nullptr);
    // The first option is 1 for the tall bar and 0 for the wide one above; it is set again before
    // the window it applies to is made.
    g_scrollbar_options = {1, 0};
    window* v = new_window("vscroll", 300, 10, 20, 200, wm->widget_colors[0], desktop, scrollbar_handler, wm);
    scrollbar_set_values(v, 0, 100, 100, 10);
    set_window_action(v, on_scroll, nullptr);
    window* list = new_window("list", 340, 10, 150, 130, wm->widget_colors[4], desktop, list_handler, wm);
    set_window_action(list, on_list, nullptr);
    string_list* items = list_get_items(list);
    for (int i = 0; i < 20; i++) {
        char text[16];
        std::snprintf(text, sizeof text, "item %02d", i);
        // Items 00 and 01 get the value 1, the other eighteen get 0.
        list_add_item(text, i < 2 ? 1 : 0, items);
    }
    button("Popup", 10, 120, on_pending, reinterpret_cast<void*>(RUN_POPUP));
    button("Dialog", 100, 120, on_pending, reinterpret_cast<void*>(RUN_DIALOG));
    button("Dialog3", 190, 120, on_pending, reinterpret_cast<void*>(RUN_DIALOG3));
    button("Files", 10, 150, on_pending, reinterpret_cast<void*>(RUN_FILES));
    g_decor = new_decorated_window("Deco", 420, 300, 100, 50, wm->white, desktop, nullptr, 0, wm);
    show_window(desktop);
    recalc_regions(wm);
    report_decor();
}

void run_pending(window_manager* wm) {
    int what = g_pending;
    // Cleared before the modal widget runs, so a code stored while it is open survives for the
    // next pass of the main loop.
    g_pending = 0;
    char line[1100];
    switch (what) {
        case RUN_POPUP:
            std::snprintf(line, sizeof line, "popup %d",
                          popup_menu("Menu", "One\nTwo\nThree", 200, 200, wm->widget_colors[1], wm));
            say(line);
            break;
        case RUN_DIALOG:
            std::snprintf(line, sizeof line, "dialog %d", dialog_run("Save the changes?", "Yes;No", wm));
            say(line);
            break;
        case RUN_DIALOG3:
            std::snprintf(line, sizeof line, "dialog %d", dialog_run("Pick one", "A;B;C", wm));
            say(line);
            break;
        case RUN_FILES: {
            const char* path = dialog_open_file("Open", g_mask, g_settings, wm);
            // A null path means no file was chosen and prints as "(none)"; a result too long for
            // the buffer is cut by snprintf.
            std::snprintf(line, sizeof line, "file [%s]", path ? path : "(none)");
            say(line);
            break;
        }
        default: break;
    }
}

}  // namespace

int app_event_handler(wm_event* event, window_manager* wm) {
    if (event->type == WM_EVENT_FRAME) {
        // The desktop is null until build has created it, so a frame event before that draws
        // nothing.
        if (wm->desktop) draw_window(wm->desktop, wm);
        return 1;
    }
    // F10 quits (Escape belongs to the widgets).
    if (event->type == WM_EVENT_DISPLAY_CLOSED || (event->type == WM_EVENT_KEY_DOWN && event->key == KEY_F1 + 9)) {
        wm->exit_request = 1;
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    // Options are read in pairs: an unknown name is skipped with its value, and a last name
    // without a value is ignored. The globals point into argv, which lasts for the whole run.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--mask") == 0) g_mask = argv[i + 1];
        if (std::strcmp(argv[i], "--settings") == 0) g_settings = argv[i + 1];
    }
    dprint_set_file(nullptr);
    v3_get_disks();
    if (win_init("widgets demo", 640, 480, 0, argc, argv, &g_wm) != 0) return 1;
    build(&g_wm);
    bool ready = false;
    wm_event event{};
    while (!frame_end(&g_wm)) {
        // Printed once, after the first frame_end that lets the loop go on, and so after the first
        // "decor" line from build.
        if (!ready) {
            say("ready");
            ready = true;
        }
        // The type is tested only if event_step returned nonzero, since event may otherwise still
        // hold an earlier one.
        if (event_step(&event, &g_wm) && event.type == WM_EVENT_MOUSE_UP) report_decor();
        if (g_pending) run_pending(&g_wm);
    }
    if (g_wm.desktop) remove_window(g_wm.desktop, &g_wm);
    win_close(&g_wm);
    // The result of mem_free_all becomes the exit code, so it comes last, after the windows are
    // removed and the manager is closed.
    return mem_free_all();
}
