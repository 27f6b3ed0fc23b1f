// The song tool's shared state and helpers: the one engine, the stop
// request raised by signals, error messages, and loading a song file.
#pragma once
#include <csignal>
#include <cstdint>
#include <string>

#include "song/zarnow.h"

struct tool_state {
    // The engine is large; it lives here, never on a stack.
    zarnow_engine engine;
    // Raised by SIGINT, SIGTERM and SIGHUP: the command stops and cleans up.
    volatile sig_atomic_t interrupted;
};
extern tool_state g_tool;

// Sample rates the engine renders, for `render --rate` and `play`.
constexpr int32_t kMinRate = ZARNOW_MIN_RATE;
constexpr int32_t kMaxRate = ZARNOW_MAX_RATE;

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
// Checks and loads a song into the tool's engine; 0, or 1 after a message
// (the engine is then closed).
int load_song(const char* path);
// Closes the engine and releases every engine allocation.
void close_engine();
// Lets SIGINT, SIGTERM and SIGHUP raise the stop request (and the export's
// abort flag). restart: system calls go on after the signal instead of
// failing with EINTR (for the audio thread's device writes).
void catch_stop_signals(bool restart);

int command_info(const char* path);
int command_play(const char* path);
