// SPDX-License-Identifier: MIT
// The key table. A row with an empty help text is a second key for an action
// the row before it already describes.
#include "studio/keys.h"

#include "wm/window_manager.h"

// Both key_action and keys_print_help walk these rows from the top. For a lookup the first row
// that fits wins, so a second row with the same scope, key and modifiers would never be reached.
// For the help, the order here is the order of the printed lines within a scope, even where its
// rows stand in separate blocks. A letter is written in lower case also when Shift is held, as in
// 's' with MOD_CTRL | MOD_SHIFT. Function keys count on from KEY_F1, so F5 is KEY_F1 + 4; this
// needs their codes to be consecutive.
const key_binding kKeyBindings[] = {
    {KEYS_GLOBAL, 'n', MOD_CTRL, ACTION_NEW, "Ctrl+N", "new song"},
    {KEYS_GLOBAL, 'o', MOD_CTRL, ACTION_OPEN, "Ctrl+O", "open a song"},
    {KEYS_GLOBAL, 's', MOD_CTRL, ACTION_SAVE, "Ctrl+S", "save"},
    {KEYS_GLOBAL, 's', MOD_CTRL | MOD_SHIFT, ACTION_SAVE_AS, "Ctrl+Shift+S", "save under another name"},
    {KEYS_GLOBAL, 'e', MOD_CTRL, ACTION_EXPORT, "Ctrl+E", "export a WAV file"},
    {KEYS_GLOBAL, 'q', MOD_CTRL, ACTION_QUIT, "Ctrl+Q", "quit"},
    {KEYS_GLOBAL, ' ', 0, ACTION_PLAY_STOP, "Space", "play from the cursor, or stop"},
    {KEYS_GLOBAL, KEY_F1 + 4, 0, ACTION_PLAY_START, "F5", "play from the beginning"},
    {KEYS_GLOBAL, KEY_F1 + 5, 0, ACTION_PLAY_CURSOR, "F6", "play from the cursor"},
    {KEYS_GLOBAL, KEY_F1 + 7, 0, ACTION_STOP, "F8", "stop"},
    {KEYS_GLOBAL, 'l', 0, ACTION_LOOP, "L", "loop the marked lines on or off"},
    {KEYS_GLOBAL, '[', 0, ACTION_LOOP_FIRST, "[", "the marked lines start at the cursor"},
    {KEYS_GLOBAL, ']', 0, ACTION_LOOP_END, "]", "the marked lines end at the cursor"},
    {KEYS_GLOBAL, 'f', 0, ACTION_FOLLOW, "F", "follow the play position on or off"},
    {KEYS_GLOBAL, KEY_UP, 0, ACTION_VOLUME_UP, "Up", "volume up"},
    {KEYS_GLOBAL, KEY_DOWN, 0, ACTION_VOLUME_DOWN, "Down", "volume down"},
    {KEYS_GLOBAL, KEY_F1, 0, ACTION_HELP, "F1", "this help"},
    {KEYS_GLOBAL, 'z', MOD_CTRL, ACTION_UNDO, "Ctrl+Z", "undo the last change"},
    {KEYS_GLOBAL, 'z', MOD_CTRL | MOD_SHIFT, ACTION_REDO, "Ctrl+Shift+Z, Ctrl+Y", "redo the change undone last"},
    {KEYS_GLOBAL, 'y', MOD_CTRL, ACTION_REDO, "", ""},
    {KEYS_GLOBAL, KEY_F1 + 8, 0, ACTION_SONG_SETTINGS, "F9", "song settings: name, bpm, speed"},

    {KEYS_TIMELINE, KEY_LEFT, 0, ACTION_CURSOR_LEFT, "Left, Right", "cursor one line back or on"},
    {KEYS_TIMELINE, KEY_RIGHT, 0, ACTION_CURSOR_RIGHT, "", ""},
    {KEYS_TIMELINE, KEY_LEFT, MOD_CTRL, ACTION_CURSOR_BAR_LEFT, "Ctrl+Left, Ctrl+Right", "cursor one bar back or on"},
    {KEYS_TIMELINE, KEY_RIGHT, MOD_CTRL, ACTION_CURSOR_BAR_RIGHT, "", ""},
    {KEYS_TIMELINE, KEY_HOME, 0, ACTION_CURSOR_START, "Home, End", "cursor to the start or the end of the song"},
    {KEYS_TIMELINE, KEY_END, 0, ACTION_CURSOR_END, "", ""},
    {KEYS_TIMELINE, KEY_PAGEUP, 0, ACTION_PAGE_LEFT, "Page Up, Page Down", "scroll a page back or on"},
    {KEYS_TIMELINE, KEY_PAGEDOWN, 0, ACTION_PAGE_RIGHT, "", ""},
    {KEYS_TIMELINE, KEY_UP, MOD_SHIFT, ACTION_SCROLL_UP, "Shift+Up, Shift+Down", "scroll up or down"},
    {KEYS_TIMELINE, KEY_DOWN, MOD_SHIFT, ACTION_SCROLL_DOWN, "", ""},
    {KEYS_TIMELINE, '=', 0, ACTION_ZOOM_IN, "+, -", "zoom in or out (also Ctrl+wheel)"},
    {KEYS_TIMELINE, '=', MOD_SHIFT, ACTION_ZOOM_IN, "", ""},
    {KEYS_TIMELINE, '-', 0, ACTION_ZOOM_OUT, "", ""},
    {KEYS_TIMELINE, '0', 0, ACTION_ZOOM_FIT, "0", "the whole song in view"},
    {KEYS_TIMELINE, 'a', MOD_CTRL, ACTION_SELECT_ALL, "Ctrl+A", "select every pattern"},
    {KEYS_TIMELINE, KEY_ESCAPE, 0, ACTION_SELECT_NONE, "Escape", "select no pattern"},
    {KEYS_TIMELINE, KEY_INSERT, 0, ACTION_NEW_PATTERN, "Insert", "new pattern at the cursor"},
    {KEYS_TIMELINE, KEY_DELETE, 0, ACTION_DELETE_PATTERNS, "Delete", "delete the selected patterns"},
    {KEYS_TIMELINE, 'c', 0, ACTION_CLONE_PATTERNS, "C", "clone the selected patterns after them"},
    {KEYS_TIMELINE, 'i', 0, ACTION_MAKE_INDEPENDENT, "I", "selected clones get cells of their own"},
    {KEYS_TIMELINE, 'c', MOD_CTRL, ACTION_COPY_PATTERNS, "Ctrl+C", "copy the selected patterns"},
    {KEYS_TIMELINE, 'v', MOD_CTRL, ACTION_PASTE_PATTERNS, "Ctrl+V", "paste the copied patterns at the cursor"},
    {KEYS_TIMELINE, 'k', MOD_CTRL, ACTION_CLOSE_UP_SLOTS, "Ctrl+K", "renumber the patterns without gaps"},
    {KEYS_TIMELINE, KEY_F1 + 1, 0, ACTION_PATTERN_PROPERTIES, "F2", "name, lines and tracks of a pattern"},
    {KEYS_TIMELINE, 'g', 0, ACTION_SNAP, "G", "snap to lines, beats or bars"},
    {KEYS_TIMELINE, KEY_LEFT, MOD_ALT, ACTION_NUDGE_LEFT, "Alt+arrows", "move the selection a snap step"},
    {KEYS_TIMELINE, KEY_RIGHT, MOD_ALT, ACTION_NUDGE_RIGHT, "", ""},
    {KEYS_TIMELINE, KEY_UP, MOD_ALT, ACTION_NUDGE_UP, "", ""},
    {KEYS_TIMELINE, KEY_DOWN, MOD_ALT, ACTION_NUDGE_DOWN, "", ""},

    {KEYS_NETWORK, '=', 0, ACTION_ZOOM_IN, "+, -", "zoom in or out (also the wheel)"},
    {KEYS_NETWORK, '=', MOD_SHIFT, ACTION_ZOOM_IN, "", ""},
    {KEYS_NETWORK, '-', 0, ACTION_ZOOM_OUT, "", ""},
    {KEYS_NETWORK, '0', 0, ACTION_ZOOM_FIT, "0", "every module in view"},
    {KEYS_NETWORK, KEY_LEFT, MOD_SHIFT, ACTION_PAN_LEFT, "Shift+arrows", "move the view"},
    {KEYS_NETWORK, KEY_RIGHT, MOD_SHIFT, ACTION_PAN_RIGHT, "", ""},
    {KEYS_NETWORK, KEY_UP, MOD_SHIFT, ACTION_PAN_UP, "", ""},
    {KEYS_NETWORK, KEY_DOWN, MOD_SHIFT, ACTION_PAN_DOWN, "", ""},
    {KEYS_NETWORK, KEY_TAB, 0, ACTION_NEXT_MODULE, "Tab, Shift+Tab", "select the next or the previous module"},
    {KEYS_NETWORK, KEY_TAB, MOD_SHIFT, ACTION_PREVIOUS_MODULE, "", ""},

    // The pattern view. While it is the active view its keys come before
    // the global ones (the arrows move its cursor), and the keys that type
    // into the grid before both (studio/pattern_keys.h).
    {KEYS_TIMELINE, KEY_ENTER, 0, ACTION_OPEN_PATTERN, "Enter", "open the selected pattern"},
    {KEYS_PATTERN, KEY_UP, 0, ACTION_CURSOR_UP, "Arrows", "move the cursor"},
    {KEYS_PATTERN, KEY_DOWN, 0, ACTION_CURSOR_DOWN, "", ""},
    {KEYS_PATTERN, KEY_LEFT, 0, ACTION_CURSOR_LEFT, "", ""},
    {KEYS_PATTERN, KEY_RIGHT, 0, ACTION_CURSOR_RIGHT, "", ""},
    {KEYS_PATTERN, KEY_PAGEUP, 0, ACTION_PAGE_UP, "Page Up, Page Down", "a page up or down"},
    {KEYS_PATTERN, KEY_PAGEDOWN, 0, ACTION_PAGE_DOWN, "", ""},
    {KEYS_PATTERN, KEY_HOME, 0, ACTION_CURSOR_START, "Home, End", "the first or the last line"},
    {KEYS_PATTERN, KEY_END, 0, ACTION_CURSOR_END, "", ""},
    {KEYS_PATTERN, KEY_TAB, 0, ACTION_NEXT_TRACK, "Tab, Shift+Tab", "the next or the previous track"},
    {KEYS_PATTERN, KEY_TAB, MOD_SHIFT, ACTION_PREVIOUS_TRACK, "", ""},
    {KEYS_PATTERN, KEY_UP, MOD_SHIFT, ACTION_MARK_UP, "Shift+movement", "mark a block (also a drag)"},
    {KEYS_PATTERN, KEY_DOWN, MOD_SHIFT, ACTION_MARK_DOWN, "", ""},
    {KEYS_PATTERN, KEY_LEFT, MOD_SHIFT, ACTION_MARK_LEFT, "", ""},
    {KEYS_PATTERN, KEY_RIGHT, MOD_SHIFT, ACTION_MARK_RIGHT, "", ""},
    {KEYS_PATTERN, KEY_PAGEUP, MOD_SHIFT, ACTION_MARK_PAGE_UP, "", ""},
    {KEYS_PATTERN, KEY_PAGEDOWN, MOD_SHIFT, ACTION_MARK_PAGE_DOWN, "", ""},
    {KEYS_PATTERN, KEY_HOME, MOD_SHIFT, ACTION_MARK_START, "", ""},
    {KEYS_PATTERN, KEY_END, MOD_SHIFT, ACTION_MARK_END, "", ""},
    {KEYS_PATTERN, 'a', MOD_CTRL, ACTION_SELECT_ALL, "Ctrl+A", "mark the whole pattern"},
    {KEYS_PATTERN, 'z', 0, ACTION_TYPE_INTO_GRID, "Z S X D C V ... M", "the octave's notes (note column)"},
    {KEYS_PATTERN, 'q', 0, ACTION_TYPE_INTO_GRID, "Q 2 W 3 E R ... I", "the octave above, to its top C"},
    {KEYS_PATTERN, '1', 0, ACTION_TYPE_INTO_GRID, "1, `", "note off, all notes off"},
    {KEYS_PATTERN, '0', 0, ACTION_TYPE_INTO_GRID, "0-9, A-F", "digits (in the number columns)"},
    {KEYS_PATTERN, KEY_ESCAPE, 0, ACTION_EDIT_MODE, "Escape", "edit mode on or off (off: only play)"},
    {KEYS_PATTERN, KEY_F1 + 1, 0, ACTION_OCTAVE_DOWN, "F2, F3", "octave down or up"},
    {KEYS_PATTERN, KEY_F1 + 2, 0, ACTION_OCTAVE_UP, "", ""},
    {KEYS_PATTERN, KEY_F1 + 8, 0, ACTION_STEP_DOWN, "F9, F10", "edit step down or up"},
    {KEYS_PATTERN, KEY_F1 + 9, 0, ACTION_STEP_UP, "", ""},
    {KEYS_PATTERN, KEY_F1 + 10, 0, ACTION_VELOCITY_DOWN, "F11, F12", "velocity of typed notes down or up"},
    {KEYS_PATTERN, KEY_F1 + 11, 0, ACTION_VELOCITY_UP, "", ""},
    {KEYS_PATTERN, KEY_F1 + 8, MOD_SHIFT, ACTION_BEAT_DOWN, "Shift+F9, Shift+F10", "fewer or more lines per beat"},
    {KEYS_PATTERN, KEY_F1 + 9, MOD_SHIFT, ACTION_BEAT_UP, "", ""},
    {KEYS_PATTERN, KEY_DELETE, 0, ACTION_CLEAR, "Delete", "clear the field, or the marked block"},
    {KEYS_PATTERN, KEY_INSERT, 0, ACTION_INSERT_LINE, "Insert, Backspace", "move the track's lines down or up"},
    {KEYS_PATTERN, KEY_BACKSPACE, 0, ACTION_REMOVE_LINE, "", ""},
    {KEYS_PATTERN, KEY_ENTER, 0, ACTION_PLAY_LINE, "Enter", "play this line"},
    {KEYS_PATTERN, KEY_ENTER, MOD_CTRL, ACTION_PLAY_PATTERN, "Ctrl+Enter", "play the pattern from here, looped"},
    {KEYS_PATTERN, 'x', MOD_CTRL, ACTION_CUT, "Ctrl+X, Ctrl+C, Ctrl+V", "cut, copy, paste cells"},
    {KEYS_PATTERN, 'c', MOD_CTRL, ACTION_COPY, "", ""},
    {KEYS_PATTERN, 'v', MOD_CTRL, ACTION_PASTE, "", ""},
    {KEYS_PATTERN, 'v', MOD_CTRL | MOD_SHIFT, ACTION_MIX_PASTE, "Ctrl+Shift+V", "paste into the empty cells only"},
    {KEYS_PATTERN, KEY_UP, MOD_CTRL, ACTION_TRANSPOSE_UP, "Ctrl+Up, Ctrl+Down", "transpose a semitone up or down"},
    {KEYS_PATTERN, KEY_DOWN, MOD_CTRL, ACTION_TRANSPOSE_DOWN, "", ""},
    {KEYS_PATTERN, KEY_PAGEUP, MOD_CTRL, ACTION_TRANSPOSE_OCTAVE_UP, "Ctrl+PgUp, Ctrl+PgDn", "transpose an octave up or down"},
    {KEYS_PATTERN, KEY_PAGEDOWN, MOD_CTRL, ACTION_TRANSPOSE_OCTAVE_DOWN, "", ""},
    {KEYS_PATTERN, 'g', MOD_CTRL, ACTION_SET_VELOCITY, "Ctrl+G", "set velocity to that of typed notes"},
    {KEYS_PATTERN, KEY_UP, MOD_CTRL | MOD_SHIFT, ACTION_LOUDER, "Ctrl+Shift+Up, Down", "velocity times 5/4 or 4/5"},
    {KEYS_PATTERN, KEY_DOWN, MOD_CTRL | MOD_SHIFT, ACTION_SOFTER, "", ""},
    {KEYS_PATTERN, 'i', MOD_CTRL, ACTION_INTERPOLATE, "Ctrl+I", "interpolate the cursor's column"},
    {KEYS_PATTERN, 'w', MOD_CTRL, ACTION_CLOSE_PATTERN, "Ctrl+W", "close the pattern view"},

    // Editing the network. The piano keys play the selected module, so
    // solo and mute take Shift.
    {KEYS_NETWORK, KEY_INSERT, 0, ACTION_ADD_MODULE, "Insert", "add a module at the pointer (also a right click)"},
    {KEYS_NETWORK, KEY_DELETE, 0, ACTION_DELETE_MODULE, "Delete", "delete the selected module and its links"},
    {KEYS_NETWORK, KEY_F1 + 1, 0, ACTION_RENAME_MODULE, "F2", "rename the selected module"},
    {KEYS_NETWORK, 's', MOD_SHIFT, ACTION_SOLO_MODULE, "Shift+S", "the selected module solo, or no longer"},
    {KEYS_NETWORK, 'm', MOD_SHIFT, ACTION_MUTE_MODULE, "Shift+M", "mute the selected module, or unmute it"},
    {KEYS_NETWORK, 'z', 0, ACTION_PLAY_MODULE, "Z S X ... M, Q 2 W ... I", "play the selected module"},

    // Samples and module files.
    {KEYS_NETWORK, KEY_F1 + 6, 0, ACTION_SAMPLE_WINDOW, "F7", "the selected Sampler's samples"},
    {KEYS_NETWORK, 'm', MOD_CTRL, ACTION_SAVE_MODULE, "Ctrl+M", "save the selected module to a module file"},
    {KEYS_NETWORK, 'l', MOD_CTRL, ACTION_LOAD_MODULE, "Ctrl+L", "load a module file into the network"},

    // Controller editing in the module view (studio/module_view.cpp reads
    // these keys itself).
    {KEYS_MODULE, KEY_UP, 0, ACTION_MODULE_SLIDERS, "Up, Down", "choose a controller"},
    {KEYS_MODULE, KEY_LEFT, 0, ACTION_MODULE_SLIDERS, "Left, Right", "its value one step down or up"},
    {KEYS_MODULE, KEY_LEFT, MOD_SHIFT, ACTION_MODULE_SLIDERS, "Shift+Left, Right", "a tenth of its range down or up"},
    {KEYS_MODULE, KEY_PAGEDOWN, 0, ACTION_MODULE_SLIDERS, "PgDn, PgUp", "the same"},
    {KEYS_MODULE, KEY_HOME, 0, ACTION_MODULE_SLIDERS, "Home, End", "its least or greatest value"},
    {KEYS_MODULE, KEY_ENTER, 0, ACTION_MODULE_SLIDERS, "Enter, 0-9, -", "type a value (Enter takes it, Escape not)"},
};
// The header declares the table without a size, so sizeof works on it here, where the rows are
// visible, but not in files that just include the header. They need this count to know where to
// stop, because no closing row marks the end. It follows by itself when rows are added or removed.
const int kKeyBindingsCount = sizeof kKeyBindings / sizeof kKeyBindings[0];

namespace {

// Indexed by key_scope, so the titles must stand in the order of that enum: KEYS_GLOBAL is 0 and
// gives "Everywhere", KEYS_MODULE is 4 and gives "Module".
constexpr const char* kScopeTitles[] = {"Everywhere", "Timeline", "Network", "Pattern", "Module"};
// KEY_SCOPES comes last in the enum and so equals the number of scopes before it, five at present.
// A scope added ahead of it stops the build until it has a title here. The check compares the
// counts alone: two titles in the wrong order would still compile.
static_assert(sizeof kScopeTitles / sizeof kScopeTitles[0] == KEY_SCOPES);

// The modifiers that tell one binding from another. key_action cuts the caller's bits down to
// these before it compares, as any further bit would make the exact comparison fail. A row that
// asks for a modifier outside this set could therefore never match; a new one has to be added here
// first.
constexpr int kModifiers = MOD_SHIFT | MOD_CTRL | MOD_ALT;

}  // namespace

// Looks in the one scope it is given and does not fall back to KEYS_GLOBAL, so the caller decides
// which scope comes first by the order in which it asks. F9 shows why that matters: in
// KEYS_PATTERN it gives ACTION_STEP_DOWN, in KEYS_GLOBAL ACTION_SONG_SETTINGS. Rows that merely
// describe keys are found as well: a plain 'z' in KEYS_PATTERN returns ACTION_TYPE_INTO_GRID,
// while 's', which that row's help text also names, has no row there and returns ACTION_NONE.
studio_action key_action(key_scope scope, int key, int mods) {
    // The modifiers must be equal, not just contained. Ctrl+Shift+S therefore passes over the row
    // for Ctrl+S and reaches ACTION_SAVE_AS. For the same reason '=' needs two rows to zoom in,
    // one without Shift and one with it.
    for (const key_binding& b : kKeyBindings)
        if (b.scope == scope && b.key == key && b.mods == (mods & kModifiers)) return b.action;
    // ACTION_NONE is the first enumerator and thus 0, so a caller can test the result as a truth
    // value. It is also the answer when the key is bound in this scope but with other modifiers.
    return ACTION_NONE;
}

// The scope is used as an index without a check, so it must be one of the real scopes; KEY_SCOPES
// is their count and lies one past the last title. The string is a literal that lives as long as
// the program and must not be freed.
const char* key_scope_title(key_scope scope) { return kScopeTitles[scope]; }

// Writes plain text to a stream the caller has opened and goes on owning; it is not closed here.
// The text comes straight from the table, so a new row shows up without a change to this function.
void keys_print_help(FILE* out) {
    // Goes through the whole table once for every scope, because the rows of a scope are not all
    // next to each other. The network's rows stand in three blocks, and the timeline's Enter row
    // stands among those of the pattern view, yet each is printed under its own title.
    for (int scope = 0; scope < KEY_SCOPES; scope++) {
        // The title is printed before any row is looked at, so a scope whose rows all lacked help
        // would still show its heading.
        std::fprintf(out, "%s:\n", kScopeTitles[scope]);
        // Testing the first character of the help text leaves out the rows for second keys. It
        // also means that help must be an empty string, never null. The key names are padded to 22
        // characters but not cut: "Ctrl+X, Ctrl+C, Ctrl+V" fills the column exactly, and the 24
        // characters of "Z S X ... M, Q 2 W ... I" push their description two places to the right.
        for (const key_binding& b : kKeyBindings)
            if (b.scope == scope && b.help[0]) std::fprintf(out, "  %-22s %s\n", b.keys, b.help);
    }
}
