// SPDX-License-Identifier: MIT
// Standard widgets: label, push button, text field, scroll bar, item list,
// pop-up menu, message dialog and file dialog. Each is a window whose handler
// keeps its state in the window's private data and reports use through the
// window's action handler.
#pragma once
#include <cstdint>

#include "base/profile.h"
#include "wm/decor.h"
#include "wm/window_manager.h"

// Creation options: filled by the creator just before new_window, copied and
// cleared by the widget's WM_EVENT_CREATED, so each set serves one window.
struct button_options {
    int auto_repeat, flat;
};
struct scrollbar_options {
    int vertical, flat;
};
struct popup_options {
    const char* text;
    int* result;
    int* closed;
};
struct dialog_options {
    const char* message;
    const char* buttons;  // names separated by ';'
    int* result;
};
struct files_options {
    const char* settings_path;
    const char* mask;
    char* result;  // FILES_RESULT_BYTES
    const char* folder;  // where the dialog starts (a folder ending with '/'), or null for the remembered one
    const char* name;    // the name field's first text, or null
};
extern button_options g_button_options;
extern scrollbar_options g_scrollbar_options;
extern popup_options g_popup_options;
extern dialog_options g_dialog_options;
extern files_options g_files_options;
struct progress_options {
    const char* message;
    int* cancelled;
};
extern progress_options g_progress_options;

int label_handler(wm_event* event, window_manager* wm);
int button_handler(wm_event* event, window_manager* wm);
int text_handler(wm_event* event, window_manager* wm);
int scrollbar_handler(wm_event* event, window_manager* wm);
int list_handler(wm_event* event, window_manager* wm);
int popup_handler(wm_event* event, window_manager* wm);
int dialog_handler(wm_event* event, window_manager* wm);
int files_handler(wm_event* event, window_manager* wm);
int progress_handler(wm_event* event, window_manager* wm);

// A disabled push button shows its name greyed and ignores presses.
void button_set_disabled(window* win, int disabled, window_manager* wm);

// Text field. text_get_text's block belongs to the field and is replaced by
// the next call; null for a window without data.
const char* text_get_text(window* win);
void text_set_text(window* win, const char* text, window_manager* wm);
// With instant action every insertion or deletion calls the action.
void text_set_instant(window* win, int instant);
// Gives the field the focus and starts editing with the cursor behind the
// text, as a click right of it does (a dialog's first field takes keys at
// once).
void text_start_editing(window* win, window_manager* wm);

void scrollbar_set_values(window* win, int value, int maximum, int page, int step);
void scrollbar_set_value(window* win, int value);
int scrollbar_get_value(window* win);
void scrollbar_set_name(window* win, const char* text);

// Item list. The action reads the code (LIST_ACTION_*) and the selected line.
// A double click is one gesture on the line its first click acted on: when
// that click's action replaced the lines (list_clear), the rest of the
// gesture (its second mouse-down, the double click and the mouse-up) leaves
// the new lines alone.
enum {
    LIST_ACTION_OTHER_KEY = 0,
    LIST_ACTION_MOVE = 1,
    LIST_ACTION_ENTER = 2,
    LIST_ACTION_CLICK = 3,
    LIST_ACTION_ESCAPE = 4,
};
string_list* list_get_items(window* win);
// Empties the list (lines, selection, scroll) before new lines are added.
void list_clear(window* win);
void list_set_selected(window* win, int line, window_manager* wm);
int list_get_selected_line(window* win);  // -1 for none
int list_get_action(window* win);         // -1 for a window without data

// Runs a pop-up menu; the chosen line or -1.
int popup_menu(const char* title, const char* text, int x, int y, wm_color color, window_manager* wm);
// Runs a message dialog; the chosen button's index or -1.
int dialog_run(const char* message, const char* buttons, window_manager* wm);

enum { FILES_RESULT_BYTES = 1024, FILES_MAX_DISKS = 32, FILES_NAME_BYTES = 1024 };
// Runs the file dialog; the chosen path (in the dialog's result buffer) or
// null. The settings file is settings_name in the user directory, or
// settings_name itself when it is an absolute path. Hidden entries (names
// that begin with a dot) are not listed; a folder that cannot be read shows
// why in the list.
const char* dialog_open_file(const char* title, const char* mask, const char* settings_name, window_manager* wm);
// The same dialog starting in folder (an absolute folder path; null: the
// remembered one) with name (or null) in the name field, as a program's
// "save as" asks for a file.
const char* dialog_choose_file(const char* title, const char* mask, const char* settings_name, const char* folder,
                               const char* name, window_manager* wm);
// The list line attribute of a line that names no file (a folder that cannot
// be read); choosing it does nothing. Folders have 1, files 0.
enum { FILES_NOTE_LINE = 2 };

// Progress dialog for long work on the main thread: open it, call
// progress_step between pieces of the work (it takes the queued events and
// draws a frame), close it at the end. The message is not copied.
enum { PROGRESS_WHOLE = 256 };  // the value of a finished piece of work
struct progress_dialog {
    window* decorator;
    uint16_t id;
    window* win;
    modal_focus back;
    int cancelled;  // set by Cancel or Escape
};
// 0, or 1 when the dialog could not be made (steps then report a cancel).
int progress_open(progress_dialog* p, const char* title, const char* message, window_manager* wm);
// Shows value (0 .. PROGRESS_WHOLE done); 1 once the user cancelled or the
// program is to end, else 0.
int progress_step(progress_dialog* p, int value, window_manager* wm);
void progress_close(progress_dialog* p, window_manager* wm);

// The file dialog's remembered state, as read from its settings file.
struct files_settings {
    int current_disk;  // index into the disk list, -1 when the file names none
    int known[FILES_MAX_DISKS];  // 1 when a record for the disk was read
    char paths[FILES_MAX_DISKS][FILES_NAME_BYTES];
    int32_t lines[FILES_MAX_DISKS];
};
// Reads a settings file's bytes against the disk names; never reads past size.
// Returns the number of records taken.
int files_parse_settings(const uint8_t* bytes, int32_t size, const char* const* disks, int disks_count,
                         files_settings* out);
// Writes the settings into out (capacity bytes); the length, or -1 when it
// does not fit.
int32_t files_format_settings(const files_settings* in, const char* const* disks, int disks_count, uint8_t* out,
                              int32_t capacity);
// Builds disk + path + name into out (FILES_RESULT_BYTES); 0, or 1 when the
// whole does not fit (out is then empty).
int files_join_result(const char* disk, const char* path, const char* name, char* out);

// Shared by the widget units.
// The private data of the event's window, or null after the error line.
void* widget_data(wm_event* event);
void widget_call_action(window* win, window_manager* wm);
// Focus bookkeeping of widgets that give the focus back when done.
struct widget_focus {
    window* win;
    uint16_t id;
};
void widget_remember_focus(widget_focus* f, window_manager* wm);
void widget_give_focus_back(const widget_focus* f, window_manager* wm);
void widget_redraw(window* win, window_manager* wm);
