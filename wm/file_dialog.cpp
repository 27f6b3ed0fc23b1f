// SPDX-License-Identifier: MIT
// File dialog: disk buttons, path and name fields and a directory list with
// an extension mask; remembers per disk its path and selected line in a
// settings file of the user directory. The chosen path is only returned,
// never opened.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/dprint.h"
#include "base/mem.h"
#include "base/v3file.h"
#include "wm/controllers.h"
#include "wm/decor.h"
#include "wm/draw.h"
#include "wm/widgets.h"

namespace {

// The longest file files_format_settings can write: one disk name, then per disk a name, a path
// and a 4-byte line number, each text counted with its NUL.
constexpr int32_t kSettingsMaxBytes = FILES_NAME_BYTES + FILES_MAX_DISKS * (2 * FILES_NAME_BYTES + 4);

// State of one dialog window, reached through data_of. The settings, settings_path and mask blocks
// belong to it and are released on WM_EVENT_CLOSING; the disk names are pointers from
// v3_get_disk_name and are not freed here.
struct files_data {
    window* disk_buttons[FILES_MAX_DISKS + 1];  // [0] is ".."
    int disks;
    const char* disk_names[FILES_MAX_DISKS];
    window *path_field, *name_field, *list, *ok, *cancel;
    char* mask;
    char* settings_path;
    files_settings* settings;
    // Index into disk_names and into the paths and lines of settings; the button of disk i is
    // disk_buttons[i + 1].
    int current;
    // The caller's buffer of FILES_RESULT_BYTES. An empty text in it means that nothing was
    // chosen.
    char* result;
    int first_draw;
};

// Reads a NUL-terminated text of at most FILES_NAME_BYTES - 1 characters at
// *pos. 1: read into out; 0: the bytes end before its NUL; -1: too long
// (skipped up to its NUL, out empty).
int read_text(const uint8_t* bytes, int32_t size, int32_t* pos, char* out) {
    int32_t start = *pos, end = start;
    while (end < size && bytes[end]) end++;
    // *pos stays where it was, so the caller has to stop here and not read on.
    if (end >= size) return 0;
    *pos = end + 1;
    out[0] = 0;
    // *pos is already past the NUL, so the caller can go on with the next field after an over-long
    // one.
    if (end - start > FILES_NAME_BYTES - 1) return -1;
    std::memcpy(out, bytes + start, static_cast<size_t>(end - start));
    out[end - start] = 0;
    return 1;
}

// Exact, case-sensitive comparison; null entries are skipped, and the first match wins when names
// repeat.
int find_disk(const char* name, const char* const* disks, int count) {
    for (int i = 0; i < count; i++)
        if (disks[i] && std::strcmp(disks[i], name) == 0) return i;
    return -1;
}

// Directories are listed as disk + path, so a path ends with '/' (when not empty).
void end_with_slash(char* path) {
    size_t n = std::strlen(path);
    // Needs room for the slash and the NUL. A path that already fills its buffer stays without the
    // slash.
    if (n > 0 && path[n - 1] != '/' && n + 1 < FILES_NAME_BYTES) {
        path[n] = '/';
        path[n + 1] = 0;
    }
}

// The handler is compared before the cast because only windows run by files_handler carry a
// files_data; for others, and for null, the result is null.
files_data* data_of(window* win) {
    return win && win->win_handler == files_handler ? static_cast<files_data*>(win->data) : nullptr;
}

// Points into settings, so writing through it changes what gets saved. It has to be fetched again
// after d->current changes.
char* current_path(files_data* d) { return d->settings->paths[d->current]; }

// Fills the settings from the file, then picks the starting disk. It needs disks and disk_names to
// be set already, since records are matched to disks by name.
void load_settings(files_data* d) {
    files_settings* s = d->settings;
    mem_set(s, sizeof *s, 0);
    // Stays -1 when no file is read, which sends the choice below to the system's current disk.
    s->current_disk = -1;
    bool loaded = false;
    int32_t size = d->settings_path ? v3_get_file_size(d->settings_path) : -1;
    if (size > 0) {
        if (size > kSettingsMaxBytes) size = kSettingsMaxBytes;  // further bytes could hold no more records
        auto* bytes = static_cast<uint8_t*>(mem_new(0, size, "files_load_props"));
        v3_file f = bytes ? v3_open(d->settings_path, "rb") : 0;
        if (f) {
            int32_t got = v3_read(bytes, 1, size, f);
            v3_close(f);
            if (got > 0) {
                // Parsing is bounded by the bytes really read, which may be fewer than the file
                // size asked for.
                files_parse_settings(bytes, got, d->disk_names, d->disks, s);
                loaded = true;
            }
        }
        if (bytes) mem_free(bytes);
    }
    d->current = s->current_disk >= 0 ? s->current_disk : v3_get_current_disk();
    if (d->current < 0 || d->current >= d->disks) d->current = 0;
    // A file that was read counts as loaded even if none of its records matched, and then the path
    // of an unmatched disk stays empty.
    if (!loaded) {
        // The working directory, relative to its disk: without a drive
        // prefix ("C:") and without the separator after it.
        const char* work = v3_get_work_path();
        // For example "C:/docs/" becomes "/docs/" here and "docs/" on the next line, ready to be
        // appended to a disk name.
        if (((work[0] >= 'A' && work[0] <= 'Z') || (work[0] >= 'a' && work[0] <= 'z')) && work[1] == ':') work += 2;
        if (work[0] == '/') work++;
        if (std::strlen(work) < FILES_NAME_BYTES) std::strcpy(current_path(d), work);
    }
}

// Rewrites the whole file from memory. Failures are silent, as the dialog works without remembered
// settings.
void save_settings(files_data* d) {
    if (!d->settings_path) return;
    d->settings->current_disk = d->current;
    auto* bytes = static_cast<uint8_t*>(mem_new(0, kSettingsMaxBytes, "files_save_props"));
    if (!bytes) return;
    int32_t n = files_format_settings(d->settings, d->disk_names, d->disks, bytes, kSettingsMaxBytes);
    // Opened for writing only once there are bytes to write, so a failed format leaves an existing
    // file alone.
    v3_file f = n > 0 ? v3_open(d->settings_path, "wb") : 0;
    if (f) {
        v3_write(bytes, 1, n, f);
        v3_close(f);
    }
    mem_free(bytes);
}

// Makes the disk that folder lies on current, with folder (less the disk
// name) as its path. A folder on no disk or too long changes nothing.
void start_in(files_data* d, const char* folder) {
    for (int i = 0; i < d->disks; i++) {
        size_t n = std::strlen(d->disk_names[i]);
        // The prefix test comes first, so folder + n is only used when folder is at least n long.
        // The 2 covers the slash and the NUL: with a disk "C:/", the folder "C:/docs" is stored as
        // "docs/".
        if (std::strncmp(folder, d->disk_names[i], n) != 0 || std::strlen(folder + n) + 2 > FILES_NAME_BYTES) continue;
        d->current = i;
        std::strcpy(current_path(d), folder + n);
        end_with_slash(current_path(d));
        // The remembered line belonged to the path that was just replaced.
        d->settings->lines[i] = 0;
        return;
    }
}

void show_path(files_data* d, window_manager* wm) { text_set_text(d->path_field, current_path(d), wm); }

// Reads the current folder anew and selects its remembered line. Callers set the path and
// lines[current] first; a failure shows up as a note line in the list.
void files_refresh_list(files_data* d, window_manager* wm) {
    string_list* items = list_get_items(d->list);
    if (!items) return;
    list_clear(d->list);
    char dir[FILES_RESULT_BYTES];
    int error = ENAMETOOLONG;  // a directory whose name does not fit is not listed
    // With an empty name the join gives just disk plus path, the folder itself.
    if (files_join_result(d->disk_names[d->current], current_path(d), "", dir) == 0) {
        v3_dir_listing listing{};
        listing.path = dir;
        listing.mask = d->mask && d->mask[0] ? d->mask : nullptr;
        // An older failure may have left errno set, so it is cleared to make the value below
        // belong to this search. A folder that opens but holds nothing is no error; one that fails
        // without setting errno is reported as ENOENT.
        errno = 0;
        int found = v3_find_first(&listing);
        error = listing.dir ? 0 : errno ? errno : ENOENT;
        for (; found; found = v3_find_next(&listing)) {
            // The ".." button is the way up, so the folder's own "." and ".."
            // entries are left out, and so are hidden ones (the listing
            // reports every name that begins with a dot as a folder).
            if (listing.name[0] == '.') continue;
            // Attribute 1 marks a folder; files_list_handler relies on it to tell entering from
            // choosing.
            list_add_item(listing.name, listing.is_dir ? 1 : 0, items);
        }
        v3_find_close(&listing);
        // Sorted before the selection below, because the remembered line is an index into the
        // sorted list.
        list_sort(items);
    }
    if (error) {
        char note[FILES_NAME_BYTES];
        std::snprintf(note, sizeof note, "(cannot read this folder: %s)", std::strerror(error));
        // The special attribute keeps files_list_handler from taking the message for a file name.
        list_add_item(note, FILES_NOTE_LINE, items);
    }
    // The index is that of the current disk's last visit, or 0 after a change that reset it.
    list_set_selected(d->list, d->settings->lines[d->current], wm);
}

// Only sets the color fields and draws nothing itself. The ".." button at index 0 keeps its color,
// and buttons that could not be created are skipped.
void color_disk_buttons(files_data* d, window_manager* wm) {
    for (int i = 0; i < d->disks; i++)
        if (window* b = d->disk_buttons[i + 1]) b->color = i == d->current ? wm->widget_colors[2] : wm->widget_colors[0];
}

// Shared end of accepting and cancelling, so the path and line are remembered in both cases.
// Inside a decorator the whole frame is hidden, not just its content.
void close_files(window* win, files_data* d, window_manager* wm) {
    save_settings(d);
    hide_window(win->parent && win->parent->win_handler == decor_handler ? win->parent : win);
    recalc_regions(wm);
}

void cancel(window* win, files_data* d, window_manager* wm) {
    // The empty result is what makes dialog_choose_file return nullptr.
    d->result[0] = 0;
    close_files(win, d, wm);
}

// Gives the name the mask's extension when the mask names exactly one.
int files_name_handler(void* action_data, window*, window_manager* wm) {
    files_data* d = data_of(static_cast<window*>(action_data));
    // A '/' in the mask separates several extensions, and then there is no single one to add. The
    // return value is 1 on every path, whether or not the name changed.
    if (!d || !d->mask || !d->mask[0] || std::strchr(d->mask, '/')) return 1;
    const char* name = text_get_text(d->name_field);
    if (!name || !name[0]) return 1;
    char out[FILES_NAME_BYTES];
    // Only a dot of the last part counts: "../x" has no extension yet.
    size_t keep = std::strlen(name);
    const char* last = std::strrchr(name, '/');
    // Everything from the last dot on is replaced: with mask "png", "pic.bmp" keeps 3 characters
    // and becomes "pic.png", while "a.b/c" has no dot after its slash and becomes "a.b/c.png".
    if (const char* dot = std::strrchr(last ? last : name, '.')) keep = static_cast<size_t>(dot - name);
    size_t ext = std::strlen(d->mask);
    // Kept part, dot, extension and NUL must fit together; otherwise the name stays as typed.
    if (keep + 1 + ext + 1 > sizeof out) return 1;
    std::memcpy(out, name, keep);
    out[keep] = '.';
    std::memcpy(out + keep + 1, d->mask, ext + 1);
    text_set_text(d->name_field, out, wm);
    return 1;
}

void accept(window* win, files_data* d, window_manager* wm) {
    // Called directly because OK can be pressed without Enter in the name field, and the extension
    // must be in place before the text is read.
    files_name_handler(win, d->name_field, wm);
    const char* name = text_get_text(d->name_field);
    // On failure the join has already emptied the result, so a path that is too long ends like a
    // cancelled dialog.
    if (files_join_result(d->disk_names[d->current], current_path(d), name ? name : "", d->result) != 0)
        dprint("ERROR: file path too long\n");
    close_files(win, d, wm);
}

// Appends to a path that is empty or ends with '/': "a/" and "b" give "a/b/". The name may point
// into the list's own items, so it is copied before files_refresh_list clears them.
void enter_directory(files_data* d, const char* name, window_manager* wm) {
    char* path = current_path(d);
    size_t n = std::strlen(path), k = std::strlen(name);
    // Slash and NUL make the 2. When it does not fit, path and list stay as they are.
    if (n + k + 2 > FILES_NAME_BYTES) {
        dprint("ERROR: file path too long\n");
        return;
    }
    std::memcpy(path + n, name, k);
    path[n + k] = '/';
    path[n + k + 1] = 0;
    d->settings->lines[d->current] = 0;
    show_path(d, wm);
    files_refresh_list(d, wm);
}

// Called for list actions, with the dialog window as action_data. Every case works on the item
// selected on entry.
int files_list_handler(void* action_data, window* list, window_manager* wm) {
    auto* win = static_cast<window*>(action_data);
    files_data* d = data_of(win);
    if (!d) return 0;
    string_list* items = list_get_items(list);
    int sel = list_get_selected_line(list);
    // A note line counts as no item, so it can neither be entered nor copied into the name field.
    const char* item = list_get_attr(sel, items) == FILES_NOTE_LINE ? nullptr : list_get_item(sel, items);
    bool is_dir = item && list_get_attr(sel, items) == 1;
    // Remembered before acting too, so that closing the dialog saves this line.
    d->settings->lines[d->current] = sel < 0 ? 0 : sel;
    switch (list_get_action(list)) {
        case LIST_ACTION_MOVE:
            if (item) text_set_text(d->name_field, item, wm);
            break;
        case LIST_ACTION_ENTER:
            if (is_dir) {
                enter_directory(d, item, wm);
            } else {
                // Enter on a line chosen before (the remembered one) means that file.
                if (item) text_set_text(d->name_field, item, wm);
                // Without an item, on an empty list or a note line, Enter accepts whatever the
                // name field holds.
                accept(win, d, wm);
            }
            break;
        case LIST_ACTION_CLICK:
            if (is_dir) enter_directory(d, item, wm);
            else if (item) text_set_text(d->name_field, item, wm);
            break;
        case LIST_ACTION_ESCAPE: cancel(win, d, wm); break;
        default: break;
    }
    // Read again because entering a folder rebuilds the list, which makes the earlier sel an index
    // into the old contents.
    int now = list_get_selected_line(list);
    d->settings->lines[d->current] = now < 0 ? 0 : now;
    return 1;
}

// Takes a typed path for the current disk. A text without room for a slash and NUL is ignored, and
// the old path stays in force.
int path_action(void* action_data, window* field, window_manager* wm) {
    files_data* d = data_of(static_cast<window*>(action_data));
    const char* text = text_get_text(field);
    if (!d || !text || std::strlen(text) + 2 > FILES_NAME_BYTES) return 1;
    std::strcpy(current_path(d), text);
    end_with_slash(current_path(d));
    d->settings->lines[d->current] = 0;
    // Written back so that the field shows the slash that may have been added.
    show_path(d, wm);
    files_refresh_list(d, wm);
    return 1;
}

// One action for the ".." button and the disk buttons, told apart by comparing the window pointer.
int disk_action(void* action_data, window* button, window_manager* wm) {
    auto* win = static_cast<window*>(action_data);
    files_data* d = data_of(win);
    if (!d) return 0;
    if (button == d->disk_buttons[0]) {
        // Up one directory: "a/b/" becomes "a/".
        char* path = current_path(d);
        // For "a/b/" n goes from 4 to 3 past the slash, then to 2 where the previous slash ends,
        // leaving "a/". A path of one folder becomes empty, and an empty one stays empty.
        size_t n = std::strlen(path);
        if (n > 0 && path[n - 1] == '/') n--;
        while (n > 0 && path[n - 1] != '/') n--;
        path[n] = 0;
    } else {
        // Only the index changes: each disk has its own path and line in settings, so switching
        // back returns to the folder last shown there.
        for (int i = 0; i < d->disks; i++)
            if (d->disk_buttons[i + 1] == button) d->current = i;
        color_disk_buttons(d, wm);
    }
    show_path(d, wm);
    files_refresh_list(d, wm);
    // Saved at once here, while folders entered through the list or typed in are saved when the
    // dialog closes or a button of this row is pressed.
    save_settings(d);
    return 1;
}

// action_data is the dialog window given in build, not the button, since data_of needs the window
// that holds the data.
int ok_action(void* action_data, window*, window_manager* wm) {
    auto* win = static_cast<window*>(action_data);
    if (files_data* d = data_of(win)) accept(win, d, wm);
    return 1;
}

int cancel_action(void* action_data, window*, window_manager* wm) {
    auto* win = static_cast<window*>(action_data);
    if (files_data* d = data_of(win)) cancel(win, d, wm);
    return 1;
}

// One edge program: a position from the parent's left or top edge, or
// (from_end) that many pixels before its far edge.
void set_edge(window* c, int ctl, bool from_end, int p, window_manager* wm) {
    if (from_end) set_window_controller(c, ctl, wm, WCTL_FROM_END, p, WCTL_END);
    else set_window_controller(c, ctl, wm, p, WCTL_END);
}

// A child laid out by controllers. A negative x (or y) counts -x from the
// parent's far side; a size w > 0 keeps the width, w <= 0 puts the far edge
// -w from the parent's far side.
window* place_child(window* win, const char* name, int x, int y, int w, int h, wm_color color, win_handler_func handler,
                    window_manager* wm) {
    window* c = new_window(name, x > 0 ? x : 0, y > 0 ? y : 0, w > 0 ? w : 10, h > 0 ? h : 10, color, win, handler, wm);
    if (!c) return nullptr;
    set_edge(c, WCTL_X, x < 0, x < 0 ? -x : x, wm);
    set_edge(c, WCTL_Y, y < 0, y < 0 ? -y : y, wm);
    // A far edge from the far side: x2 = s - (-x - w).
    if (w > 0) set_edge(c, WCTL_X2, x < 0, x < 0 ? -x - w : x + w, wm);
    else set_edge(c, WCTL_X2, true, -w, wm);
    // With y = -22 and h = 20 the top edge lies 22 and the bottom edge 2 pixels before the
    // parent's bottom.
    if (h > 0) set_edge(c, WCTL_Y2, y < 0, y < 0 ? -y - h : y + h, wm);
    else set_edge(c, WCTL_Y2, true, -h, wm);
    return c;
}

// Creates the children and gives each action the dialog window as its data. The disks must be
// known first, because they decide the number and names of the buttons.
void build(window* win, files_data* d, window_manager* wm) {
    int fh = win_font_height(win);
    // The layout follows the font: a height of 12 gives buttons of 20 and rows of 18, which puts
    // the path at 26, the name at 48 and the list at 70.
    int bh = fh + 8, row = fh + 6;
    int bs = wm->dialog_button_xsize;
    // Runs to disks inclusive because slot 0 is the ".." button. Buttons are 30 wide at steps of
    // 32, leaving gaps of 2 pixels.
    for (int i = 0; i <= d->disks; i++) {
        window* b = place_child(win, i == 0 ? ".." : d->disk_names[i - 1], 2 + 32 * i, 2, 30, bh,
                                wm->widget_colors[0], button_handler, wm);
        set_window_action(b, disk_action, win);
        d->disk_buttons[i] = b;
    }
    int y_path = 2 + bh + 4, y_name = y_path + row + 4, y_list = y_name + row + 4;
    place_child(win, "Path:", 2, y_path, 40, row, win->color, label_handler, wm);
    d->path_field = place_child(win, "pathn", 44, y_path, -2, row, wm->widget_colors[3], text_handler, wm);
    set_window_action(d->path_field, path_action, win);
    place_child(win, "Name:", 2, y_name, 40, row, win->color, label_handler, wm);
    d->name_field = place_child(win, "namen", 44, y_name, -2, row, wm->widget_colors[3], text_handler, wm);
    set_window_action(d->name_field, files_name_handler, win);
    // Tied to all four sides, so the list takes up any change of size. It ends bh + 6 above the
    // bottom and the lower buttons begin at bh + 2, a gap of 4.
    d->list = place_child(win, "files", 2, y_list, -2, -(bh + 6), wm->widget_colors[4], list_handler, wm);
    set_window_action(d->list, files_list_handler, win);
    d->ok = place_child(win, "OK", 2, -(bh + 2), bs, bh, wm->widget_colors[0], button_handler, wm);
    set_window_action(d->ok, ok_action, win);
    d->cancel = place_child(win, "Cancel", 2 + bs + 4, -(bh + 2), bs, bh, wm->widget_colors[0], button_handler, wm);
    set_window_action(d->cancel, cancel_action, win);
}

}  // namespace

// Reads the layout that files_format_settings writes: the current disk's name, then records of
// name, path and line. Returns the number of records taken; out is reset even when nothing can be
// read. If a disk appears twice, the later record wins and both are counted.
int files_parse_settings(const uint8_t* bytes, int32_t size, const char* const* disks, int disks_count,
                         files_settings* out) {
    mem_set(out, sizeof *out, 0);
    out->current_disk = -1;
    if (!bytes || size <= 0) return 0;
    if (disks_count > FILES_MAX_DISKS) disks_count = FILES_MAX_DISKS;
    char name[FILES_NAME_BYTES], path[FILES_NAME_BYTES];
    int32_t pos = 0;
    // Only a missing NUL ends the parse here; an over-long first name still lets the records be
    // read.
    if (read_text(bytes, size, &pos, name) == 0) return 0;
    out->current_disk = find_disk(name, disks, disks_count);
    int taken = 0;
    for (int record = 0; record < FILES_MAX_DISKS; record++) {
        int name_ok = read_text(bytes, size, &pos, name);
        if (name_ok == 0) break;
        // Read even when the name was too long, to keep pos in step with the record's fields.
        int path_ok = read_text(bytes, size, &pos, path);
        if (path_ok == 0 || pos + 4 > size) break;  // a truncated record is dropped
        int32_t line;
        // Copied bytewise because the number follows texts of any length and may be unaligned. It
        // is in the machine's own byte order.
        std::memcpy(&line, bytes + pos, 4);
        pos += 4;
        int disk = name_ok > 0 && path_ok > 0 ? find_disk(name, disks, disks_count) : -1;
        if (disk < 0) continue;  // unknown disk or over-long text: the whole record is skipped
        std::strcpy(out->paths[disk], path);
        end_with_slash(out->paths[disk]);
        out->lines[disk] = line < 0 ? 0 : line;
        out->known[disk] = 1;
        taken++;
    }
    return taken;
}

// Returns the number of bytes written, or -1 when capacity is too small; out may then hold a
// partial result. A disk "C:/" with path "a/" takes 4 + 3 + 4 = 11 bytes.
int32_t files_format_settings(const files_settings* in, const char* const* disks, int disks_count, uint8_t* out,
                              int32_t capacity) {
    if (disks_count > FILES_MAX_DISKS) disks_count = FILES_MAX_DISKS;
    int32_t pos = 0;
    auto put = [&](const void* src, int32_t n) {
        // Once pos is -1 it stays so, which turns later puts into no-ops and lets the return value
        // alone report the failure.
        if (pos < 0 || pos + n > capacity) {
            pos = -1;
            return;
        }
        std::memcpy(out + pos, src, static_cast<size_t>(n));
        pos += n;
    };
    auto put_text = [&](const char* s) { put(s, static_cast<int32_t>(strnlen(s, FILES_NAME_BYTES - 1)) + 1); };
    const char* current = in->current_disk >= 0 && in->current_disk < disks_count ? disks[in->current_disk] : "";
    put_text(current ? current : "");
    for (int i = 0; i < disks_count; i++) {
        put_text(disks[i] ? disks[i] : "");
        put_text(in->paths[i]);
        // Goes through an int32_t so that the four bytes written match the four the parser reads.
        int32_t line = in->lines[i];
        put(&line, 4);
    }
    return pos;
}

// Plain concatenation with no separator added, which is why stored paths end with '/': "C:/",
// "docs/" and "a.txt" give "C:/docs/a.txt". The buffer out must hold FILES_RESULT_BYTES and be
// separate from the inputs.
int files_join_result(const char* disk, const char* path, const char* name, char* out) {
    size_t a = std::strlen(disk), b = std::strlen(path), c = std::strlen(name);
    // Emptied before the length check, so a refused join leaves a valid empty text.
    out[0] = 0;
    if (a + b + c + 1 > FILES_RESULT_BYTES) return 1;  // refused rather than cut: a cut path names another file
    std::memcpy(out, disk, a);
    std::memcpy(out + a, path, b);
    std::memcpy(out + a + b, name, c + 1);
    return 0;
}

int files_handler(wm_event* e, window_manager* wm) {
    // Answered before widget_data is called, since this event asks how large that data block has
    // to be.
    if (e->type == WM_EVENT_DATA_SIZE) return sizeof(files_data);
    auto* d = static_cast<files_data*>(widget_data(e));
    if (!d) return 0;
    window* win = e->win;
    // Without settings there is no usable dialog: this drops events before creation has succeeded
    // and after closing has released the data.
    if (e->type != WM_EVENT_CREATED && !d->settings) return 0;
    switch (e->type) {
        case WM_EVENT_CREATED: {
            // The option strings are duplicated because the settings path lives on
            // dialog_choose_file's stack and is needed until the dialog closes. The result pointer
            // is kept as it is, since the answer must land in the caller's buffer.
            d->settings_path = g_files_options.settings_path ? mem_strdup(g_files_options.settings_path) : nullptr;
            d->mask = g_files_options.mask ? mem_strdup(g_files_options.mask) : nullptr;
            d->result = g_files_options.result;
            const char* folder = g_files_options.folder;
            const char* name = g_files_options.name;
            // The options serve one creation only. The folder and name pointers were taken out
            // just before and are used only within this event.
            g_files_options = {};
            d->settings = static_cast<files_settings*>(mem_new(0, sizeof(files_settings), "files_handler"));
            if (!d->settings || !d->result) return 1;
            d->result[0] = 0;
            d->disks = v3_get_disks_count();
            if (d->disks > FILES_MAX_DISKS) d->disks = FILES_MAX_DISKS;
            for (int i = 0; i < d->disks; i++) d->disk_names[i] = v3_get_disk_name(i);
            // The order matters: loading needs the disk names, a given folder overrides the
            // remembered one, and the texts and list need the children made by build.
            load_settings(d);
            if (folder) start_in(d, folder);
            build(win, d, wm);
            if (name) text_set_text(d->name_field, name, wm);
            color_disk_buttons(d, wm);
            show_path(d, wm);
            files_refresh_list(d, wm);
            d->first_draw = 1;
            return 1;
        }
        case WM_EVENT_CLOSING:
            if (d->settings) mem_free(d->settings);
            if (d->settings_path) mem_free(d->settings_path);
            if (d->mask) mem_free(d->mask);
            // The null pointer also makes the check above ignore later events.
            d->settings = nullptr;
            d->settings_path = d->mask = nullptr;
            return 1;
        case WM_EVENT_DRAW:
            if (d->first_draw) {
                // Now that the list has its laid-out height, centre the line.
                d->first_draw = 0;
                list_set_selected(d->list, d->settings->lines[d->current], wm);
            }
            screen_lock(wm);
            win_fill_rect(win, 0, 0, win->xsize, win->ysize, win->color, wm);
            screen_unlock(wm);
            return 1;
        case WM_EVENT_KEY_DOWN:
            // Other keys are returned as unhandled; Escape does the same as the Cancel button.
            if (e->key != KEY_ESCAPE) return 0;
            cancel(win, d, wm);
            return 1;
        default: return 0;
    }
}

const char* dialog_open_file(const char* title, const char* mask, const char* settings_name, window_manager* wm) {
    // With neither folder nor name, the dialog starts where the settings, or else the working
    // directory, put it.
    return dialog_choose_file(title, mask, settings_name, nullptr, nullptr, wm);
}

// Runs the dialog modally and returns the chosen path, or nullptr when it was cancelled, could not
// be made or gave too long a path. The text is in a static buffer that the next call overwrites,
// so a caller that needs it longer must copy it.
const char* dialog_choose_file(const char* title, const char* mask, const char* settings_name, const char* folder,
                               const char* name, window_manager* wm) {
    static char result[FILES_RESULT_BYTES];
    result[0] = 0;
    if (!wm->desktop) return nullptr;
    char settings_path[FILES_RESULT_BYTES];
    // A settings name starting with '/' is used as a full path, others go below the user
    // directory. Without a name, or when the joined path does not fit, nothing is loaded or saved.
    const char* user = settings_name && settings_name[0] == '/' ? "" : v3_get_user_path();
    bool fits = settings_name && std::strlen(user) + std::strlen(settings_name) + 1 <= sizeof settings_path;
    if (fits) {
        std::strcpy(settings_path, user);
        std::strcat(settings_path, settings_name);
    }
    // Taken before the new window and the set_focus below can change the focus.
    modal_focus back = modal_remember_focus(wm);
    // Must be filled before the window is created, because files_handler picks the options up from
    // this global in its WM_EVENT_CREATED.
    g_files_options = {fits ? settings_path : nullptr, mask, result, folder, name};
    window* decorator = new_decorated_window(title ? title : "", 0, 0, 340, 320, wm->dialog_color, wm->desktop,
                                             files_handler, DECOR_FLAG_CENTER | DECOR_FLAG_FIT, wm);
    if (!decorator) return nullptr;
    // The dialog is expected as the decorator's first child, and data_of confirms it. Focus goes
    // to the list so that keys reach it from the start.
    if (decorator->childs_num > 0)
        if (files_data* d = data_of(decorator->childs[0])) set_focus(d->list, wm);
    modal_run(decorator, back, wm);
    return result[0] ? result : nullptr;
}
