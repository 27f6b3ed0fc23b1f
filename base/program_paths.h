// SPDX-License-Identifier: MIT
// Where a program finds its configuration and its album, and writes its log.
//
// Run in place, from a folder that holds config.ini and a data/ that holds
// the program's album (the source tree, `make play`), everything stays
// relative to the working directory: config.ini, data/ and log.txt there. A
// program says what its album is (a check it passes); one without an album
// never runs in place.
// Anywhere else the program counts as installed:
//   configuration  $XDG_CONFIG_HOME/NAME/config.ini when that file exists,
//                  else the installed default SHARE/config.ini (also when
//                  the user's file exists but cannot be read: the caller
//                  is told, to report it);
//   album          SHARE/data/;
//   log            $XDG_STATE_HOME/NAME/log.txt.
// Either way the user's own folders of the program are
//   config_dir     $XDG_CONFIG_HOME/NAME/ (settings the program writes),
//   state_dir      $XDG_STATE_HOME/NAME/ (state kept between runs),
// so that a run in place remembers what an installed run does.
// SHARE is the installed share folder, found from the program's own location
// (BIN/../share/velmora in the installed tree) when its data/ holds the album
// (a copied or linked program elsewhere finds none there), or else the
// absolute share folder the build names. An XDG variable that is unset,
// empty, relative, or too long to build a path from is ignored and its
// default under HOME used (~/.config, ~/.local/state). Without a usable HOME
// (unset, relative or too long) there is no user configuration and no log
// file; the messages then reach standard output only.
#pragma once
#include <climits>
#include <cstddef>

constexpr int PROGRAM_PATH_BYTES = PATH_MAX;

// Whether the folder (its path, ending in '/') holds the program's album;
// supplied by the program.
typedef bool (*program_album_check)(const char* folder);

struct program_paths {
    bool in_place;                    // the working directory holds config.ini and the album in data/
    char config[PROGRAM_PATH_BYTES];  // configuration file to load (a missing one means defaults)
    char unread_config[PROGRAM_PATH_BYTES];  // the user's configuration that exists but cannot be read; "" when none
    char album[PROGRAM_PATH_BYTES];   // album folder, ending in '/'
    char log[PROGRAM_PATH_BYTES];     // log file; "" when there is none
    char config_dir[PROGRAM_PATH_BYTES];  // user configuration folder, ending in '/'; "" when none
    char state_dir[PROGRAM_PATH_BYTES];   // user state folder, ending in '/'; "" when none
};

// The running program's paths, filled once at start-up.
extern program_paths g_program_paths;

// Fills paths for the program called name (its folder name under the XDG
// folders). share is the installed share folder ending in '/', taken as it
// is, or null for the one found from the program's own location (either one
// too long counts as not found, as above). holds_album tells the album's
// folder (null: the program has no album, never runs in place, and takes
// the share folder beside it when that exists). Reads the environment and
// the file system and creates nothing.
void program_paths_find(const char* name, const char* share, program_paths* paths,
                        program_album_check holds_album = nullptr);

// Makes the log file's folder where it is missing, every missing level with
// mode 0700. Returns 0, or 1 after emptying paths->log when it cannot.
int program_paths_make_log_folder(program_paths* paths);

// Makes folder (config_dir or state_dir of paths) where it is missing, every
// missing level with mode 0700. Returns 0, or 1 after emptying folder when it
// cannot (or when it was "").
int program_paths_make_folder(char* folder);

// Writes the album folder followed by file into dest (size bytes). Returns
// dest, or null (dest then "") when the path does not fit.
char* program_paths_album_file(const char* file, char* dest, size_t size, const program_paths* paths);
