// SPDX-License-Identifier: MIT
// Program paths: in place (only beside the program's album) against
// installed, the XDG variables and their defaults, values that must be
// ignored (relative, empty, too long), a user configuration that cannot be
// read, the share folder beside the program only when it holds the album,
// the log folder made with mode 0700, and paths that do not fit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "base/program_paths.h"
#include "base/test_dir.h"

namespace {

// The order is part of the contract: the environment constructor pairs entry i with the i-th of
// its home, config and state arguments. A test sets these variables through an environment object,
// puts files into the temporary working directory where it needs them, calls find() and then
// compares the resulting paths.
const char* const kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"};

// Sets HOME and the two XDG variables for one test (nullopt = unset) and
// puts the old values back afterwards.
struct environment {
    // A nullopt here records that the variable was not set, so the destructor can unset it again
    // instead of leaving it empty.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    environment(std::optional<std::string> home, std::optional<std::string> config,
                std::optional<std::string> state) {
        const std::optional<std::string> wanted[] = {home, config, state};
        for (int i = 0; i < 3; i++) {
            // The text is copied into saved before set() runs, because setenv may overwrite or
            // move what getenv points to.
            const char* old = std::getenv(kVariables[i]);
            saved.emplace_back(kVariables[i], old ? std::optional<std::string>(old) : std::nullopt);
            set(kVariables[i], wanted[i]);
        }
    }
    // Several objects may live in one scope: they are destroyed in reverse order and each puts
    // back what it found, so the first one restores the values from before the test.
    ~environment() {
        for (auto& [name, value] : saved) set(name.c_str(), value);
    }
    // Unset and empty stay distinct: "" is really set as an empty value, only nullopt removes the
    // variable.
    static void set(const char* name, const std::optional<std::string>& value) {
        if (value) setenv(name, value->c_str(), 1); else unsetenv(name);
    }
};

// Missing parents are made as well, and a folder that already exists is no error.
void make_folder(const std::string& path) { std::filesystem::create_directories(path); }

// A path that cannot be examined gives 0, which fails a comparison with 0700 or 0755. The mask
// drops the file type and keeps the permission bits.
mode_t mode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The test's album: a folder holds it when it holds the file "song.zarnow".
// The folders asked about are noted.
std::vector<std::string> g_asked;
bool holds_test_album(const char* folder) {
    g_asked.push_back(folder);
    struct stat st;
    return stat((std::string(folder) + "song.zarnow").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The working directory as the source tree is: config.ini and the album in data/.
void make_source_tree() {
    write_file("config.ini", "");
    make_folder("data");
    write_file("data/song.zarnow", "");
}

struct ProgramPaths : ::testing::Test {
    test_dir dir;
    std::string root = dir.path;
    std::string share = root + "/share/";
    program_paths paths{};
    void find() { program_paths_find("velmora", share.c_str(), &paths, holds_test_album); }
};

TEST_F(ProgramPaths, InPlaceNeedsTheConfigurationAndTheAlbumInData) {
    environment env(root + "/home", root + "/config", root + "/state");
    struct {
        const char* what;
        bool config_file, data_folder, album, album_is_folder, data_is_file;
        bool in_place;
    } cases[] = {
        {"config.ini and the album in data/", true, true, true, false, false, true},
        {"config.ini and a data/ without the album", true, true, false, false, false, false},
        {"the album's song file is a folder", true, true, false, true, false, false},
        {"config.ini only", true, false, false, false, false, false},
        {"the album in data/ only", false, true, true, false, false, false},
        {"config.ini and a file named data", true, false, false, false, true, false},
        {"neither", false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all("config.ini");
        std::filesystem::remove_all("data");
        if (c.config_file) write_file("config.ini", "audiodevice null\n");
        if (c.data_folder) make_folder("data");
        if (c.album) write_file("data/song.zarnow", "");
        if (c.album_is_folder) make_folder("data/song.zarnow");
        if (c.data_is_file) write_file("data", "");
        find();
        EXPECT_EQ(paths.in_place, c.in_place);
        if (c.in_place) {
            EXPECT_STREQ(paths.config, "config.ini");
            EXPECT_STREQ(paths.album, "data/");
            EXPECT_STREQ(paths.log, "log.txt");
        } else {
            EXPECT_EQ(paths.album, share + "data/");
            EXPECT_EQ(paths.log, root + "/state/velmora/log.txt");
        }
    }
    // A program without an album never runs in place.
    make_source_tree();
    program_paths_find("velvane-studio", share.c_str(), &paths);
    EXPECT_FALSE(paths.in_place);
    EXPECT_EQ(paths.log, root + "/state/velvane-studio/log.txt");
}

TEST_F(ProgramPaths, InstalledFollowsTheXdgRules) {
    const std::string home = root + "/home", xdg = root + "/xdg", too_long(PROGRAM_PATH_BYTES, 'x');
    const std::string user_config = xdg + "/velmora/config.ini";
    const std::string home_config = home + "/.config/velmora/config.ini";
    make_folder(xdg + "/velmora");
    make_folder(home + "/.config/velmora");
    write_file(user_config, "audiodevice pace\n");
    write_file(home_config, "audiodevice pace\n");
    const std::string home_log = home + "/.local/state/velmora/log.txt";
    const std::string installed = share + "config.ini";
    struct {
        const char* what;
        std::optional<std::string> home, config, state;
        std::string expect_config, expect_log;
    } cases[] = {
        {"both variables set", home, xdg, xdg, user_config, xdg + "/velmora/log.txt"},
        {"both unset: defaults under HOME", home, std::nullopt, std::nullopt, home_config, home_log},
        {"empty values count as unset", home, "", "", home_config, home_log},
        {"relative values are ignored", home, "xdg", "xdg", home_config, home_log},
        {"values too long for a path are ignored", home, "/" + too_long, "/" + too_long, home_config, home_log},
        {"no HOME: installed default, no log", std::nullopt, std::nullopt, std::nullopt, installed, ""},
        {"relative HOME counts as none", "home", std::nullopt, std::nullopt, installed, ""},
        {"HOME too long counts as none", "/" + too_long, std::nullopt, std::nullopt, installed, ""},
        {"no HOME, but absolute XDG variables", std::nullopt, xdg, xdg, user_config, xdg + "/velmora/log.txt"},
        {"no user file there: installed default", home, root + "/empty", root + "/state", installed,
         root + "/state/velmora/log.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        environment env(c.home, c.config, c.state);
        find();
        EXPECT_FALSE(paths.in_place);
        EXPECT_EQ(paths.config, c.expect_config);
        EXPECT_EQ(paths.album, share + "data/");
        EXPECT_EQ(paths.log, c.expect_log);
    }
    EXPECT_STREQ(paths.unread_config, "");
}

// A user configuration that is there but cannot be read as a file is named
// (for the program to report) and the installed default is read instead.
TEST_F(ProgramPaths, AnUnreadableUserConfigurationIsNamedAndTheDefaultRead) {
    const std::string xdg = root + "/xdg", user_config = xdg + "/velmora/config.ini";
    const std::string installed = share + "config.ini";
    environment env(root + "/home", xdg, xdg);
    struct {
        const char* what;
        void (*make)(const std::string& path);
        bool unreadable;
    } cases[] = {
        {"missing: nothing to say", [](const std::string&) {}, false},
        {"a folder named config.ini", [](const std::string& p) { make_folder(p); }, true},
        {"a link to nowhere", [](const std::string& p) { ASSERT_EQ(symlink("/nonexistent/config.ini", p.c_str()), 0); },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(xdg);
        make_folder(xdg + "/velmora");
        c.make(user_config);
        find();
        EXPECT_EQ(paths.config, installed);
        EXPECT_EQ(paths.unread_config, c.unreadable ? user_config : "");
    }
}

// The share folder beside the program counts only when it holds the album
// (a copied or linked program elsewhere finds none there); else the
// installed one is used.
TEST_F(ProgramPaths, TheShareBesideTheProgramCountsOnlyWithTheAlbum) {
    environment env(root + "/home", std::nullopt, std::nullopt);
    char program[PROGRAM_PATH_BYTES];
    ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1);
    ASSERT_GT(n, 0);
    program[n] = 0;
    std::string beside = std::string(program, std::strrchr(program, '/') + 1) + PROGRAM_SHARE_FROM_BIN + "/";
    g_asked.clear();
    program_paths_find("velmora", nullptr, &paths, holds_test_album);
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0], beside + "data/");
    EXPECT_EQ(paths.album, std::string(PROGRAM_SHARE_ABSOLUTE) + "/data/");  // nothing there: the installed one
    program_paths_find("velmora", nullptr, &paths, [](const char*) { return true; });
    EXPECT_EQ(paths.album, beside + "data/");
    EXPECT_EQ(paths.config, beside + "config.ini");
}

// A share folder too long to build a path from counts as not found: the
// album and the default configuration come from the installed share folder,
// never from an empty prefix that would make them data/ and config.ini in
// the working directory.
TEST_F(ProgramPaths, AShareFolderThatDoesNotFitFallsBackToTheInstalledOne) {
    // Without any of the variables there is no user configuration, so the share folder alone
    // decides both paths.
    environment env(std::nullopt, std::nullopt, std::nullopt);
    const std::string installed = std::string(PROGRAM_SHARE_ABSOLUTE) + "/";
    // One byte is for the terminator and 10 for "config.ini": if the limit were 100, the longest
    // share folder would have 89 characters. At 90 "data/" would still fit, yet the album must
    // fall back too, so both come from the same folder.
    const size_t longest = PROGRAM_PATH_BYTES - 1 - std::strlen("config.ini");
    struct {
        const char* what;
        size_t length;
        bool used;
    } cases[] = {
        {"the longest share folder whose configuration path fits", longest, true},
        {"one more: the configuration path would not fit", longest + 1, false},
        {"the album path would not fit either", PROGRAM_PATH_BYTES - 1, false},
        {"the share folder itself does not fit", PROGRAM_PATH_BYTES, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The two slashes count towards the length, hence the minus 2. The folder is not created;
        // only its length matters.
        share = "/" + std::string(c.length - 2, 'x') + "/";
        find();
        const std::string expected = c.used ? share : installed;
        EXPECT_FALSE(paths.in_place);
        EXPECT_EQ(paths.album, expected + "data/");
        EXPECT_EQ(paths.config, expected + "config.ini");
    }
}

TEST_F(ProgramPaths, TheLogFolderIsMadePrivateOnlyWhereMissing) {
    const std::string state = root + "/state";
    make_folder(state);
    chmod(state.c_str(), 0755);
    environment env(root + "/home", std::nullopt, std::nullopt);
    // The usual umask, and one that would take the owner's own rights away.
    mode_t old_mask = umask(0022);
    for (mode_t mask : {mode_t{0022}, mode_t{0277}}) {
        SCOPED_TRACE(mask);
        umask(mask);
        std::filesystem::remove_all(root + "/home");
        find();
        ASSERT_EQ(paths.log, root + "/home/.local/state/velmora/log.txt");
        EXPECT_EQ(program_paths_make_log_folder(&paths), 0);
        for (const char* level : {"/home", "/home/.local", "/home/.local/state", "/home/.local/state/velmora"})
            EXPECT_EQ(mode_of(root + level), 0700u) << level;
    }
    umask(old_mask);

    // An existing folder keeps its mode.
    environment with_state(root + "/home", std::nullopt, state);
    find();
    EXPECT_EQ(program_paths_make_log_folder(&paths), 0);
    EXPECT_EQ(mode_of(state), 0755u);
    EXPECT_EQ(mode_of(state + "/velmora"), 0700u);
    EXPECT_EQ(paths.log, state + "/velmora/log.txt");

    // A file in the way: no log file.
    write_file(root + "/blocked", "");
    environment blocked(root + "/home", std::nullopt, root + "/blocked");
    find();
    EXPECT_EQ(program_paths_make_log_folder(&paths), 1);
    EXPECT_STREQ(paths.log, "");

    // No usable HOME: nothing to make, no log file.
    environment no_home(std::nullopt, std::nullopt, std::nullopt);
    find();
    EXPECT_EQ(program_paths_make_log_folder(&paths), 1);
    EXPECT_STREQ(paths.log, "");

    // In place the log stays in the working directory.
    make_source_tree();
    find();
    EXPECT_EQ(program_paths_make_log_folder(&paths), 0);
    EXPECT_STREQ(paths.log, "log.txt");
}

// The user's own folders are the same in place and installed, follow the
// XDG rules, and are made private where missing.
TEST_F(ProgramPaths, TheUserFoldersFollowTheXdgRulesInPlaceToo) {
    struct {
        const char* what;
        std::optional<std::string> home, config, state;
        std::string expect_config_dir, expect_state_dir;
    } cases[] = {
        {"both XDG variables", root + "/home", root + "/cfg", root + "/st", root + "/cfg/velmora/",
         root + "/st/velmora/"},
        {"the defaults under HOME", root + "/home", std::nullopt, "relative", root + "/home/.config/velmora/",
         root + "/home/.local/state/velmora/"},
        {"no usable HOME", std::string("relative"), std::nullopt, std::nullopt, "", ""},
    };
    for (bool in_place : {false, true}) {
        if (in_place) make_source_tree();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (in_place ? ", in place" : ", installed"));
            environment env(c.home, c.config, c.state);
            find();
            EXPECT_EQ(paths.in_place, in_place);
            EXPECT_EQ(paths.config_dir, c.expect_config_dir);
            EXPECT_EQ(paths.state_dir, c.expect_state_dir);
        }
    }
    environment env(root + "/home", std::nullopt, std::nullopt);
    find();
    EXPECT_EQ(program_paths_make_folder(paths.state_dir), 0);
    EXPECT_EQ(mode_of(root + "/home/.local/state/velmora"), 0700u);
    write_file(root + "/home/.config", "a file in the way");
    EXPECT_EQ(program_paths_make_folder(paths.config_dir), 1);
    EXPECT_STREQ(paths.config_dir, "");
    EXPECT_EQ(program_paths_make_folder(paths.config_dir), 1);
}

TEST_F(ProgramPaths, AlbumFilesAreCutNever) {
    make_source_tree();
    find();
    char dest[16];
    // "data/" (5) + "back.jpg" (8) + NUL = 14 bytes fit into 16.
    EXPECT_EQ(program_paths_album_file("back.jpg", dest, sizeof dest, &paths), dest);
    EXPECT_STREQ(dest, "data/back.jpg");
    // "data/" (5) + "0123456789" (10) + NUL = 16 bytes fit exactly; one more does not.
    EXPECT_EQ(program_paths_album_file("0123456789", dest, sizeof dest, &paths), dest);
    EXPECT_EQ(program_paths_album_file("0123456789a", dest, sizeof dest, &paths), nullptr);
    EXPECT_STREQ(dest, "");
    EXPECT_EQ(program_paths_album_file("x", dest, 0, &paths), nullptr);
}

}  // namespace
