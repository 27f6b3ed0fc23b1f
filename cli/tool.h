// SPDX-License-Identifier: MIT
// The song tool's shared state and helpers: the one engine, the stop signal,
// error messages, and loading a song file.
#pragma once
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "song/zarnow.h"

struct tool_state {
    // The engine is large; it lives here, never on a stack.
    zarnow_engine engine;
    // The stop signal that arrived (SIGINT, SIGTERM or SIGHUP), 0 before
    // one; written by the signal handler. The command stops, removes what it
    // made, and the program then dies by that signal.
    volatile sig_atomic_t interrupted;
    // -q: no progress bar, status line or "wrote" report; errors still show.
    bool quiet;
};
extern tool_state g_tool;

// Sample rates the engine renders, for `render --rate` and `play`.
constexpr int32_t kMinRate = ZARNOW_MIN_RATE;
constexpr int32_t kMaxRate = ZARNOW_MAX_RATE;

// The song files' extension.
constexpr const char* kSongExtension = ".zarnow";

// Prints "zarnow: MESSAGE" to standard error; returns the exit status 1.
int fail(const std::string& message);
// "m:ss" of a number of frames at a rate.
std::string duration_text(int64_t frames, int32_t rate);
// Checks that the file can be read and starts with a "ZARN" block (a pipe or
// a device is left to the load); returns an error message or an empty string.
std::string check_song_file(const char* path);
// 0 when the load read a whole song file; else 1 after the message
// "SONG is damaged: REASON", or the one for a file that could not be read
// or is no song file.
int check_loaded(const char* path, const zarnow_load_result& loaded);
// Checks and loads a song into the tool's engine (initialising the engine
// when it is not yet); 0, or 1 after a message. Every command loads its
// songs through here.
int load_song(const char* path);
// true when name ends in the song extension after at least one character.
bool has_song_extension(const std::string& name);
// The songs the operands name: a song file as it is, a folder as its song
// files (those not hidden) in the order of their names; 0, or 1 after a
// message for a folder that cannot be read or holds no songs.
int collect_songs(const std::vector<std::string>& operands, std::vector<std::string>* paths);
// Closes the engine and releases every engine allocation.
void close_engine();
// Lets SIGINT, SIGTERM and SIGHUP record the stop request (and raise the
// export's abort flag). restart: system calls go on after the signal instead
// of failing with EINTR (for the audio thread's device writes).
void catch_stop_signals(bool restart);
// After a stop signal: dies by that signal with its default action, so that
// a shell sees the signal (status 130 for Ctrl-C, and a loop stops). Returns
// only when no stop signal came.
void die_if_stopped();

// `zarnow info SONG...`, with --json one JSON object per song and line.
int command_info(const std::vector<std::string>& songs, bool json);
// `zarnow play SONG|FOLDER...`: the songs in order, as an album.
int command_play(const std::vector<std::string>& songs);
