// SPDX-License-Identifier: MIT
// Test bench shared by the module type tests: one module of a type in a
// fresh network, driven through its handler with events as the song engine
// sends them, and checks of the type's answers and controller table.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "modnet/modnet.h"
#include "song/zarnow.h"

// One module of handler h in a fresh network at the given rate.
struct module_bench {
    modnet_net* net;
    int module;
    modnet_handler handler;
    explicit module_bench(modnet_handler h, int rate = 44100);
    ~module_bench();
    module_bench(const module_bench&) = delete;
    module_bench& operator=(const module_bench&) = delete;
    modnet_module& mod() const { return net->modules[module]; }
    template <class T> T* data() const { return static_cast<T*>(mod().data); }
    float* out(int c) const { return mod().out[c]; }
    // Writes a controller value directly, as the song loader does.
    void set(int ctl, int32_t value) { *mod().ctls[ctl].value = value; }
    int32_t get(int ctl) const { return *mod().ctls[ctl].value; }
    // Calls the handler without inputs, with the module's own output buffers.
    intptr_t command(int32_t cmd, int32_t frames = 0);
    // A note-on event with only these fields set; returns the voice chosen.
    int note_on(int32_t note, int32_t pitch, int32_t velocity, int32_t id);
    // A command addressed to one voice by its channel and note id.
    intptr_t voice_command(int32_t cmd, int32_t voice, int32_t id);
    // Sends a controller event as the song engine does: the handler first,
    // then the core stores the value when the handler declined.
    void controller_event(int ctl, int32_t value);
};

// Two song engines for save-and-reload checks: a song built in `a` is saved
// to a temporary file and loaded into `b` by reload(). The engines and the
// file go away with the bench.
struct reload_bench {
    zarnow_engine* a;
    zarnow_engine* b;
    std::string path;
    explicit reload_bench(const char* file);
    ~reload_bench();
    reload_bench(const reload_bench&) = delete;
    reload_bench& operator=(const reload_bench&) = delete;
    // Saves a and loads the file into b, expecting a complete file; returns
    // the module of b named name (-1 when it is missing).
    int reload(const char* name);
};

// Checks what the type answers without private data: its name, its info
// text (unless info is null), its flags and its numbers of inputs and outputs.
void expect_type_answers(modnet_handler h, const char* name, const char* info, intptr_t flags, int inputs,
                         int outputs);

// Checks the module's controller table against rows, in order: every field,
// the default stored into the value, and the value inside the module's
// private data (at values + i when values is given).
void expect_ctl_table(const module_bench& b, const std::vector<modnet_ctl_desc>& rows,
                      const int32_t* values = nullptr);
