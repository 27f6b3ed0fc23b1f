// The key table. A row with an empty help text is a second key for an action
// the row before it already describes.
#include "studio/keys.h"

#include "wm/window_manager.h"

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
};
const int kKeyBindingsCount = sizeof kKeyBindings / sizeof kKeyBindings[0];

namespace {

constexpr const char* kScopeTitles[] = {"Everywhere", "Timeline", "Network"};
static_assert(sizeof kScopeTitles / sizeof kScopeTitles[0] == KEY_SCOPES);

constexpr int kModifiers = MOD_SHIFT | MOD_CTRL | MOD_ALT;

}  // namespace

studio_action key_action(key_scope scope, int key, int mods) {
    for (const key_binding& b : kKeyBindings)
        if (b.scope == scope && b.key == key && b.mods == (mods & kModifiers)) return b.action;
    return ACTION_NONE;
}

const char* key_scope_title(key_scope scope) { return kScopeTitles[scope]; }

void keys_print_help(FILE* out) {
    for (int scope = 0; scope < KEY_SCOPES; scope++) {
        std::fprintf(out, "%s:\n", kScopeTitles[scope]);
        for (const key_binding& b : kKeyBindings)
            if (b.scope == scope && b.help[0]) std::fprintf(out, "  %-22s %s\n", b.keys, b.help);
    }
}
