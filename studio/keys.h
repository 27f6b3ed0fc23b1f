// SPDX-License-Identifier: MIT
// The studio's actions and the one table of key bindings. Keys of the global
// scope work everywhere; a view's keys work while that view is the active
// one (the last one clicked). The help window and --help are drawn from the
// table.
#pragma once
#include <cstdio>

enum studio_action {
    ACTION_NONE,
    // Files.
    ACTION_NEW,
    ACTION_OPEN,
    ACTION_SAVE,
    ACTION_SAVE_AS,
    ACTION_EXPORT,
    ACTION_QUIT,
    // Transport.
    ACTION_PLAY_STOP,
    ACTION_PLAY_START,
    ACTION_PLAY_CURSOR,
    ACTION_STOP,
    ACTION_LOOP,
    ACTION_LOOP_FIRST,
    ACTION_LOOP_END,
    ACTION_FOLLOW,
    ACTION_VOLUME_UP,
    ACTION_VOLUME_DOWN,
    ACTION_HELP,
    // The history and the song's settings.
    ACTION_UNDO,
    ACTION_REDO,
    ACTION_SONG_SETTINGS,
    // A view's own.
    ACTION_ZOOM_IN,
    ACTION_ZOOM_OUT,
    ACTION_ZOOM_FIT,
    ACTION_CURSOR_LEFT,
    ACTION_CURSOR_RIGHT,
    ACTION_CURSOR_BAR_LEFT,
    ACTION_CURSOR_BAR_RIGHT,
    ACTION_CURSOR_START,
    ACTION_CURSOR_END,
    ACTION_PAGE_LEFT,
    ACTION_PAGE_RIGHT,
    ACTION_SCROLL_UP,
    ACTION_SCROLL_DOWN,
    ACTION_SELECT_ALL,
    ACTION_SELECT_NONE,
    ACTION_PAN_LEFT,
    ACTION_PAN_RIGHT,
    ACTION_PAN_UP,
    ACTION_PAN_DOWN,
    ACTION_NEXT_MODULE,
    ACTION_PREVIOUS_MODULE,
    // The pattern view's own (and the timeline's key that opens it).
    ACTION_OPEN_PATTERN,
    ACTION_CLOSE_PATTERN,
    ACTION_CURSOR_UP,
    ACTION_CURSOR_DOWN,
    ACTION_PAGE_UP,
    ACTION_PAGE_DOWN,
    ACTION_NEXT_TRACK,
    ACTION_PREVIOUS_TRACK,
    ACTION_MARK_UP,
    ACTION_MARK_DOWN,
    ACTION_MARK_LEFT,
    ACTION_MARK_RIGHT,
    ACTION_MARK_PAGE_UP,
    ACTION_MARK_PAGE_DOWN,
    ACTION_MARK_START,
    ACTION_MARK_END,
    ACTION_OCTAVE_DOWN,
    ACTION_OCTAVE_UP,
    ACTION_STEP_DOWN,
    ACTION_STEP_UP,
    ACTION_VELOCITY_DOWN,
    ACTION_VELOCITY_UP,
    ACTION_BEAT_DOWN,
    ACTION_BEAT_UP,
    ACTION_EDIT_MODE,
    ACTION_CLEAR,
    ACTION_INSERT_LINE,
    ACTION_REMOVE_LINE,
    ACTION_PLAY_LINE,
    ACTION_PLAY_PATTERN,
    ACTION_CUT,
    ACTION_COPY,
    ACTION_PASTE,
    ACTION_MIX_PASTE,
    ACTION_TRANSPOSE_UP,
    ACTION_TRANSPOSE_DOWN,
    ACTION_TRANSPOSE_OCTAVE_UP,
    ACTION_TRANSPOSE_OCTAVE_DOWN,
    ACTION_SET_VELOCITY,
    ACTION_LOUDER,
    ACTION_SOFTER,
    ACTION_INTERPOLATE,
    // Keys the pattern view reads itself (notes, digits); their rows only
    // describe them in the help.
    ACTION_TYPE_INTO_GRID,
    // Arranging patterns on the timeline.
    ACTION_NEW_PATTERN,
    ACTION_DELETE_PATTERNS,
    ACTION_CLONE_PATTERNS,
    ACTION_MAKE_INDEPENDENT,
    ACTION_COPY_PATTERNS,
    ACTION_PASTE_PATTERNS,
    ACTION_CLOSE_UP_SLOTS,
    ACTION_PATTERN_PROPERTIES,
    ACTION_SNAP,
    ACTION_NUDGE_LEFT,
    ACTION_NUDGE_RIGHT,
    ACTION_NUDGE_UP,
    ACTION_NUDGE_DOWN,
    // Editing the network.
    ACTION_ADD_MODULE,
    ACTION_DELETE_MODULE,
    ACTION_RENAME_MODULE,
    ACTION_SOLO_MODULE,
    ACTION_MUTE_MODULE,
    ACTION_PLAY_MODULE,  // the piano keys in the network view (read by the view; the row describes them)
    // Samples and module files (the network view's selected module).
    ACTION_SAMPLE_WINDOW,
    ACTION_SAVE_MODULE,
    ACTION_LOAD_MODULE,
    // Controller editing: keys the module view reads itself while it is the
    // active view (before the global ones); their rows only describe them.
    ACTION_MODULE_SLIDERS,
    ACTIONS_COUNT
};

enum key_scope { KEYS_GLOBAL, KEYS_TIMELINE, KEYS_NETWORK, KEYS_PATTERN, KEYS_MODULE, KEY_SCOPES };

struct key_binding {
    key_scope scope;
    int key;   // KEY_* or a lower-case character
    int mods;  // MOD_* bits that must be held (and no others)
    studio_action action;
    const char* keys;  // how the help writes the key
    const char* help;  // what it does
};

extern const key_binding kKeyBindings[];
extern const int kKeyBindingsCount;

// The action bound to key with exactly the modifiers mods (MOD_SHIFT,
// MOD_CTRL, MOD_ALT; other bits ignored) in scope, or ACTION_NONE.
studio_action key_action(key_scope scope, int key, int mods);
// The scope's title in the help ("Everywhere", "Timeline", "Network",
// "Pattern", "Module").
const char* key_scope_title(key_scope scope);
// The help of every binding, one line each under its scope's title.
void keys_print_help(FILE* out);
