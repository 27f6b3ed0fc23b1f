// SPDX-License-Identifier: MIT
// The studio program's state: the document, the transport, the autosave,
// the screen's windows and layout, and what the main loop has to do next.
// Everything runs on the main thread; the audio thread sees only the
// document's sound copy (studio/document.h) and the master volume.
#pragma once
#include <climits>
#include <cstdint>

#include "studio/autosave.h"
#include "studio/document.h"
#include "studio/keys.h"
#include "studio/layout.h"
#include "studio/song_clock.h"
#include "studio/transport.h"
#include "wm/window_manager.h"

// Work for the main loop that the key table does not name.
enum studio_task {
    TASK_NONE,
    TASK_OFFER_RESTORE,  // a copy a crashed run left: ask whether to restore it
};

struct studio {
    window_manager* wm;
    document doc;
    transport tr;
    autosave backup;
    int autosave_timer;      // timer slot, -1 for none
    song_clock clock;        // of doc.song, as of the edit count clock_edits
    uint32_t clock_edits;
    studio_layout layout;
    char layout_path[PATH_MAX];    // "" when there is no configuration folder
    char dialog_settings[PATH_MAX];  // the file dialog's settings file, "" for the default
    char state_dir[PATH_MAX];
    // Windows: the tool bar, the work area between it and the status line,
    // and each view's own window (its parent is the view's decorator).
    window* toolbar;
    window* area;
    window* status;
    window* views[STUDIO_VIEWS];
    int view_rects[STUDIO_VIEWS][5];  // each decorator's rectangle and maximised state as last seen
    studio_view active;               // the view that took the last click
    // What the main loop runs next (dialogs are modal loops, never started
    // from inside an event's handling).
    studio_action pending;
    studio_task task;
    int modal;        // dialogs running: input goes to them alone
    int busy;         // a job with a progress dialog runs: frames are not paced
    int display_gone; // the X window was destroyed
    int quit_clean;   // the run ends by Quit: the song was saved or its changes let go
    char message[DOCUMENT_MESSAGE_BYTES];  // the status line's message
    int32_t message_time;
    int64_t next_frame_us;    // when the next frame is due (monotonic microseconds)
    int64_t frame_period_us;  // 0: frames as fast as they can be drawn
    int dirty;                // something happened since the last frame
    char title[PATH_MAX + 32];  // the window's title as last set
    // Frame statistics, reported at the end of the run.
    int64_t frames, first_frame_us, last_frame_us, longest_frame_us;
};

extern studio g_studio;

// Builds the screen, opens song (or an empty song) and arms the autosave;
// 0, or 1 when the screen could not be built.
// max_fps 0 draws as fast as the machine can (for measuring).
int studio_init(studio* s, window_manager* wm, const char* song, int sound, int autosave_seconds, int max_fps);
// Saves the layout, removes the desktop and closes the document. A song
// with unsaved changes keeps its autosave copy unless the quit was clean.
void studio_close(studio* s);
// Runs the pending action or task, if any (main loop, between events);
// 1 when it ran one.
int studio_run_pending(studio* s);
// 1 when the next frame is due.
int studio_frame_due(const studio* s);
// Whether the due frame shows anything new (an event, the song playing, a
// message timing out); when not, the main loop skips it and the screen
// keeps the last one. Either way the next frame's time is set.
int studio_frame_wanted(studio* s);

// Shows a message in the status line.
void studio_say(studio* s, const char* text);
// Runs an action of the global scope or of the active view's; 1 when it
// did something.
int studio_act(studio* s, studio_action action);
// Opens the pattern in slot in the pattern view, in front and active; 0, or 1
// when the slot holds no pattern.
int studio_open_pattern(studio* s, int slot);
// Runs a message dialog over the studio (input goes to it alone) and
// returns the chosen button's index, -1 for Escape.
int studio_ask(studio* s, const char* message, const char* buttons);
