// SPDX-License-Identifier: MIT
// Test bench shared by the module type tests (see module_helper.h).
#include "modnet/module_helper.h"

#include <cstdio>

#include "base/mem.h"

module_bench::module_bench(modnet_handler h, int rate) : handler(h) {
    net = static_cast<modnet_net*>(mem_new(0, sizeof(modnet_net), "module_bench"));
    modnet_init(0, rate, net);
    module = modnet_add_synth(h, nullptr, 0, 0, 0, 0, net);
}

module_bench::~module_bench() { modnet_close(net); }

// Inputs are passed as null, so a render that needs input must call the handler directly with its
// own buffers.
intptr_t module_bench::command(int32_t cmd, int32_t frames) {
    return handler(mod().data, module, nullptr, mod().out, frames, cmd, net);
}

int module_bench::note_on(int32_t note, int32_t pitch, int32_t velocity, int32_t id) {
    // Clearing first drops the channel and controller fields left by earlier calls. The event then
    // stays in the net, so a later voice_command still carries this note, pitch and velocity.
    net->event = {};
    net->event.note = note;
    net->event.pitch = pitch;
    net->event.velocity = velocity;
    net->event.id = id;
    return static_cast<int>(command(MODNET_CMD_NOTE_ON));
}

intptr_t module_bench::voice_command(int32_t cmd, int32_t voice, int32_t id) {
    net->event.channel = voice;
    net->event.id = id;
    return command(cmd);
}

void module_bench::controller_event(int ctl, int32_t value) {
    net->event.ctl_num = ctl;
    net->event.ctl_val = value;
    // A nonzero answer means the handler dealt with the value itself, so storing it here as well
    // could overwrite its result.
    if (command(MODNET_CMD_SET_GLOBAL_CONTROLLER) == 0) modnet_store_ctl_value(module, ctl, value, net);
}

reload_bench::reload_bench(const char* file) : path(testing::TempDir() + file) {
    a = static_cast<zarnow_engine*>(mem_new(0, sizeof(zarnow_engine), "reload_bench"));
    b = static_cast<zarnow_engine*>(mem_new(0, sizeof(zarnow_engine), "reload_bench"));
    zarnow_engine_init(0, a);
    zarnow_engine_init(0, b);
}

// Closing works on the engine's contents, so it has to come before the memory is freed.
reload_bench::~reload_bench() {
    zarnow_engine_close(a);
    zarnow_engine_close(b);
    mem_free(a);
    mem_free(b);
    std::remove(path.c_str());
}

int reload_bench::reload(const char* name) {
    zarnow_save_song(path.c_str(), a);
    const zarnow_load_result loaded = zarnow_load_song(path.c_str(), b);
    // ASSERT_EQ needs a void function, so a failed load is recorded here and the lookup in b still
    // runs.
    EXPECT_EQ(loaded.status, ZARNOW_LOAD_COMPLETE) << loaded.reason;
    return modnet_get_synth_by_name(name, b->net);
}

void expect_type_answers(modnet_handler h, const char* name, const char* info, intptr_t flags, int inputs,
                         int outputs) {
    // Data and net are null, so only commands answered without an instance may be asked. A handler
    // like tone_handler, which reads its output count from its data, cannot be checked here.
    auto ask = [h](int32_t command) { return h(nullptr, 0, nullptr, nullptr, 0, command, nullptr); };
    EXPECT_STREQ(reinterpret_cast<const char*>(ask(MODNET_CMD_GET_NAME)), name);
    if (info) {
        EXPECT_STREQ(reinterpret_cast<const char*>(ask(MODNET_CMD_GET_INFO)), info);
    }
    EXPECT_EQ(ask(MODNET_CMD_GET_FLAGS), flags);
    EXPECT_EQ(ask(MODNET_CMD_GET_INPUTS_NUM), inputs);
    EXPECT_EQ(ask(MODNET_CMD_GET_OUTPUTS_NUM), outputs);
}

void expect_ctl_table(const module_bench& b, const std::vector<modnet_ctl_desc>& rows, const int32_t* values) {
    const modnet_module& mod = b.mod();
    // Must stop on a mismatch, because the loop indexes mod.ctls by the row count.
    ASSERT_EQ(mod.ctls_num, static_cast<int>(rows.size()));
    const char* base = static_cast<const char*>(mod.data);
    const intptr_t size = b.handler(nullptr, 0, nullptr, nullptr, 0, MODNET_CMD_GET_DATA_SIZE, nullptr);
    for (size_t i = 0; i < rows.size(); i++) {
        const modnet_ctl& c = mod.ctls[i];
        SCOPED_TRACE(rows[i].name);
        EXPECT_STREQ(c.name, rows[i].name);
        EXPECT_STREQ(c.label, rows[i].label);
        EXPECT_EQ(c.min, rows[i].min);
        EXPECT_EQ(c.max, rows[i].max);
        EXPECT_EQ(c.def, rows[i].def);
        EXPECT_EQ(c.type, rows[i].type);
        ASSERT_NE(c.value, nullptr);
        // Holds only while the controllers are untouched, so call this before set() or
        // controller_event().
        EXPECT_EQ(*c.value, rows[i].def);
        const char* v = reinterpret_cast<const char*>(c.value);
        // The range is half-open: with a size of 40, offset 36 passes and offset 40 fails.
        EXPECT_TRUE(v >= base && v < base + size);
        if (values) {
            // Values must lie consecutively in row order: row 2 sits 8 bytes after values.
            EXPECT_EQ(c.value, values + i);
        }
    }
}
