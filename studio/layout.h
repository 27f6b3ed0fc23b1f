// SPDX-License-Identifier: MIT
// Where the studio's decorated windows stand in its work area (the desktop
// between the tool bar and the status line), kept as parts of the area's
// size so that they follow the window when it is resized, and remembered
// between runs in a small text file of the user's configuration folder:
//
//   velvane-studio layout 1
//   timeline 0 0 10000 5600 0
//   ...
//
// one line per view: its name, x, y, width and height in ten-thousandths of
// the work area, and 1 when it is maximised. Unknown lines are skipped; a
// view with a missing or unusable line keeps its default place.
#pragma once
#include <cstdint>

enum studio_view { VIEW_TIMELINE, VIEW_NETWORK, VIEW_MODULE, VIEW_PATTERN, STUDIO_VIEWS };

constexpr int32_t LAYOUT_WHOLE = 10000;  // the work area's width or height

struct view_place {
    int32_t x, y, w, h;  // in LAYOUT_WHOLE parts of the work area
    int maximized;
};

struct studio_layout {
    view_place views[STUDIO_VIEWS];
};

// The view's name in the file and its window's title.
const char* layout_view_name(studio_view view);
void layout_defaults(studio_layout* layout);
// Reads the file's text (size bytes, not NUL-terminated) into layout over
// the defaults; the number of views read.
int layout_parse(const char* text, int32_t size, studio_layout* layout);
// Writes the file's text into out (capacity bytes); its length, or -1 when
// it does not fit.
int32_t layout_format(const studio_layout* layout, char* out, int32_t capacity);
// The file: read (defaults when missing or unreadable), and written safely
// (a complete copy replaces the old one). 0, or an errno value.
void layout_load(const char* path, studio_layout* layout);
int layout_save(const char* path, const studio_layout* layout);

// A place in pixels of a work area of the given size, and back. A place
// keeps at least a minimal size and at least a corner inside the area.
void layout_to_pixels(const view_place& place, int area_w, int area_h, int* x, int* y, int* w, int* h);
view_place layout_from_pixels(int x, int y, int w, int h, int maximized, int area_w, int area_h);
