// SPDX-License-Identifier: MIT
// A module type for engine tests: records every command the engine sends
// (with the event record as it was, and how deep the sender held the sound
// stream lock), answers NOTE_ON with increasing voice numbers, and renders a
// constant 0.5 on both outputs while a note is held.
#pragma once
#include <vector>

#include "modnet/modnet.h"
#include "song/zarnow.h"

struct recorded_command {
    int module;
    int command;
    modnet_event event;
    int frames;
    int lock_depth;
};

extern std::vector<recorded_command> g_recorded;

intptr_t recorder_handler(void* data, int32_t module, float** inputs, float** outputs, int32_t frames,
                          int32_t command, modnet_net* net);

// Commands of one kind from the log, in order.
std::vector<recorded_command> recorded(int command);

// A fresh engine on the heap (it is too large for a test's stack) with
// `modules` recorder modules linked into the output; closed on destruction.
struct test_engine {
    zarnow_engine* e;
    explicit test_engine(int modules = 1);
    ~test_engine();
    zarnow_cell& cell(int slot, int line, int track) const;
    // Renders frames (16-bit stereo) into a scratch buffer.
    void render(int32_t frames);
};

#include <string>

// A fresh file name in a per-process temporary folder.
std::string temp_path(const std::string& name);

// While it lives, the debug log goes to a fresh file of its own (back to
// "log.txt" afterwards); text() is what was logged so far.
struct captured_log {
    std::string path;
    captured_log();
    ~captured_log();
    captured_log(const captured_log&) = delete;
    captured_log& operator=(const captured_log&) = delete;
    std::string text() const;
};
std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
// The bytes of a WAV export of the engine (format as zarnow_export_wav takes
// it), written into memory; the export's answer must be 0.
std::vector<uint8_t> export_bytes(zarnow_engine* e, int format);
