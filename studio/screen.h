// SPDX-License-Identifier: MIT
// The studio's screen: the desktop holding the tool bar along the top, the
// status line along the bottom (both laid out by controllers) and the work
// area between them (a controller too), whose decorated windows are the
// views. The views' places follow the layout (studio/layout.h): applied when
// the screen is built or resized, and taken back from the windows whenever
// the user moved, resized or maximised one.
#pragma once
#include "studio/layout.h"
#include "wm/window_manager.h"

struct studio;

// 0, or 1 when a window could not be made.
int screen_build(studio* s);
// The screen changed size: the desktop takes it and the views their places.
void screen_resize(studio* s);
// Takes the places of views the user moved into the layout; called once a
// frame (it compares rectangles only).
void screen_track_layout(studio* s);
// Shows a view's window (in front of the others) or hides it.
void screen_show_view(studio* s, studio_view view, int show);
// The view a window belongs to (the view's window, its decorator or one of
// their children), or -1.
int screen_view_of(const studio* s, const window* win);
// The decorator of a view.
window* screen_decorator(const studio* s, studio_view view);
// Whether a window belongs to the studio's own screen (not to a dialog).
bool screen_owns(const studio* s, const window* win);
