// SPDX-License-Identifier: MIT
// What the studio reads before it starts and what its help is drawn from:
// the command line, the key table, and the message dialogs' line breaking.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "studio/args.h"
#include "studio/files.h"
#include "studio/keys.h"
#include "wm/window_manager.h"

// Each row is parsed as a whole command line, and all four results are checked, so a row also pins
// what must stay unset. A refused line gives back no song even when it named one: "-x song.zarnow"
// leaves song null and reports "-x", and of two songs the second is the problem.
TEST(StudioArgs, EachCommandLineIsReadOrRefused) {
    struct case_ {
        std::vector<const char*> argv;
        studio_run run;
        const char* song;
        int no_sound;
        const char* problem;
    };
    // Order matters in few places: --help wins over a --version before it, --no-sound counts on
    // either side of the song, and after "--" a word with leading dashes is a name.
    const case_ cases[] = {
        {{}, STUDIO_RUN, nullptr, 0, nullptr},
        {{"song.zarnow"}, STUDIO_RUN, "song.zarnow", 0, nullptr},
        {{"--no-sound", "song.zarnow"}, STUDIO_RUN, "song.zarnow", 1, nullptr},
        {{"song.zarnow", "--no-sound"}, STUDIO_RUN, "song.zarnow", 1, nullptr},
        {{"--help"}, STUDIO_HELP, nullptr, 0, nullptr},
        {{"--version", "--help"}, STUDIO_HELP, nullptr, 0, nullptr},
        {{"--version"}, STUDIO_VERSION, nullptr, 0, nullptr},
        {{"--"}, STUDIO_RUN, nullptr, 0, nullptr},
        {{"--", "--odd name.zarnow"}, STUDIO_RUN, "--odd name.zarnow", 0, nullptr},
        {{"-"}, STUDIO_RUN, "-", 0, nullptr},  // a name, as the shell gave it
        {{"--bogus"}, STUDIO_USAGE_ERROR, nullptr, 0, "--bogus"},
        {{"-x", "song.zarnow"}, STUDIO_USAGE_ERROR, nullptr, 0, "-x"},
        {{"a.zarnow", "b.zarnow"}, STUDIO_USAGE_ERROR, nullptr, 0, "b.zarnow"},
    };
    for (const case_& c : cases) {
        // Element 0 is the program's name, which the parser has to skip. The vector ends without
        // the null pointer that main's argv has, so the parser must stop by the count, and it must
        // not write to the words, which are string literals.
        std::vector<char*> argv{const_cast<char*>("velvane-studio")};
        std::string joined;
        for (const char* a : c.argv) {
            argv.push_back(const_cast<char*>(a));
            joined += std::string(a) + " ";
        }
        SCOPED_TRACE(joined);
        studio_args a = parse_studio_args(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(a.run, c.run);
        // EXPECT_STREQ takes two null pointers as equal but null and "" as different, so nullptr
        // in the table means no song at all, not an empty name.
        EXPECT_STREQ(a.song, c.song);
        EXPECT_EQ(a.no_sound, c.no_sound);
        EXPECT_STREQ(a.problem, c.problem);
    }
    // The first newline must also be the last character: a text without one fails here, and one
    // with a second line fails below.
    const char* newline = std::strchr(kStudioUsage, '\n');
    ASSERT_NE(newline, nullptr);
    EXPECT_EQ(newline[1], 0) << "the usage is one line";
}

TEST(StudioKeys, EveryKeyMeansOneThingInItsScope) {
    // Scope, key and modifiers together identify a binding; insert reports false in .second when
    // an earlier row already holds the same three.
    std::set<std::tuple<int, int, int>> seen;
    for (int i = 0; i < kKeyBindingsCount; i++) {
        const key_binding& b = kKeyBindings[i];
        EXPECT_TRUE(seen.insert({b.scope, b.key, b.mods}).second) << "key " << b.key << " twice, row " << i;
        EXPECT_NE(b.action, ACTION_NONE) << "row " << i;
        // A view's key that the global scope also takes would never reach it
        // (the pattern view's and the module view's keys come before the
        // global ones).
        if (b.scope != KEYS_GLOBAL && b.scope != KEYS_PATTERN && b.scope != KEYS_MODULE) {
            EXPECT_EQ(key_action(KEYS_GLOBAL, b.key, b.mods), ACTION_NONE) << "row " << i;
        }
        // A second row of an action stands under a row that describes it.
        if (!b.help[0]) {
            // The test for i > 0 keeps the first row from reading before the table. Since each row
            // without help needs its own scope just above it, every run of rows of one scope has
            // to begin with a described row.
            EXPECT_TRUE(i > 0 && kKeyBindings[i - 1].scope == b.scope) << "row " << i;
        }
    }
}

TEST(StudioKeys, LookUpTakesExactlyTheHeldModifiers) {
    struct case_ {
        key_scope scope;
        int key, mods;
        studio_action action;
    };
    // Ctrl+S saves but Ctrl+Alt+S finds nothing, so an extra modifier is no match. Ctrl+Left is
    // bound in the timeline and gives nothing in the network: a look-up doesn't borrow from
    // another view's scope.
    const case_ cases[] = {
        {KEYS_GLOBAL, 's', MOD_CTRL, ACTION_SAVE},
        {KEYS_GLOBAL, 's', MOD_CTRL | MOD_SHIFT, ACTION_SAVE_AS},
        {KEYS_GLOBAL, 's', 0, ACTION_NONE},
        {KEYS_GLOBAL, 's', MOD_CTRL | MOD_ALT, ACTION_NONE},
        {KEYS_GLOBAL, 'q', MOD_CTRL | WM_EVENT_FLAG_FORWARD, ACTION_QUIT},  // the forward bit is no modifier
        {KEYS_GLOBAL, ' ', 0, ACTION_PLAY_STOP},
        {KEYS_GLOBAL, KEY_UP, 0, ACTION_VOLUME_UP},
        {KEYS_TIMELINE, '=', MOD_SHIFT, ACTION_ZOOM_IN},  // the + key
        {KEYS_TIMELINE, KEY_LEFT, MOD_CTRL, ACTION_CURSOR_BAR_LEFT},
        {KEYS_NETWORK, KEY_LEFT, MOD_CTRL, ACTION_NONE},
        {KEYS_NETWORK, KEY_TAB, MOD_SHIFT, ACTION_PREVIOUS_MODULE},
        {KEYS_PATTERN, KEY_UP, 0, ACTION_CURSOR_UP},
        {KEYS_PATTERN, KEY_UP, MOD_SHIFT, ACTION_MARK_UP},
        {KEYS_PATTERN, KEY_UP, MOD_CTRL, ACTION_TRANSPOSE_UP},
        {KEYS_PATTERN, KEY_UP, MOD_CTRL | MOD_SHIFT, ACTION_LOUDER},
        {KEYS_PATTERN, 'v', MOD_CTRL, ACTION_PASTE},
        {KEYS_PATTERN, 'v', MOD_CTRL | MOD_SHIFT, ACTION_MIX_PASTE},
        {KEYS_TIMELINE, KEY_ENTER, 0, ACTION_OPEN_PATTERN},
    };
    for (const case_& c : cases) EXPECT_EQ(key_action(c.scope, c.key, c.mods), c.action) << c.key << " " << c.mods;
}

TEST(StudioDialogs, MessagesBreakAtSpacesWithinTheWidth) {
    struct case_ {
        const char* text;
        int width;
        const char* lines;
    };
    // With width 9, "one two" takes 7 columns and adding " three" would make 13, so the line
    // breaks; "three four" would be 10, one too many, and breaks again. The newline takes the
    // place of the space.
    const case_ cases[] = {
        {"Save changes to song.zarnow?", 46, "Save changes to song.zarnow?"},
        {"one two three four", 9, "one two\nthree\nfour"},
        // A word longer than the line keeps a line of its own.
        {"a averyveryverylongword b", 8, "a\naveryveryverylongword\nb"},
        {"kept\nbreaks stay", 40, "kept\nbreaks stay"},
        {"", 10, ""},
    };
    for (const case_& c : cases) {
        char out[256];
        files_wrap(c.text, c.width, out, sizeof out);
        EXPECT_STREQ(out, c.lines) << c.text;
    }
    // Width 40 needs no break, so only the buffer limits the text: 8 bytes hold the 7 characters
    // of "one two" and the ending zero.
    char small[8];
    files_wrap("one two three", 40, small, sizeof small);
    EXPECT_STREQ(small, "one two") << "cut to the room there is, ended";
}
