// SPDX-License-Identifier: MIT
// Module network core: slots, naming, links, controllers, chunks and the pull
// render (gathering, silence, solo/mute, global volume, unsafe link arrays),
// driven through two small module types defined here.
#include <gtest/gtest.h>

#include <cstring>

#include "base/mem.h"
#include "modnet/modnet.h"

namespace {

// A test source ("Tester", flags 8) writes a constant level into each of its
// outputs; a test effect ("Passer", flags 16) copies its inputs to its outputs.
struct tester_data {
    int32_t level_milli;  // output level in 1/1000; 0 = silent (answers 0)
    int32_t outputs;      // 1 = mono, else 2
    // Goes up on each render command, even when the answer is 0, so tests can tell "rendered but
    // silent" from "not rendered at all".
    int32_t renders;
    int32_t scaled;   // controller 0: scaled, 0..256
    int32_t direct;   // controller 1: direct, 1..16
    int32_t offset;   // controller 2: scaled, -100..100
};

// One entry point serves all commands. The size, name and flags answers do not touch `d`, so they
// work before any private data exists, while the outputs count, INIT and render need it.
intptr_t tester_handler(void* data, int32_t module, float** inputs, float** outputs, int32_t frames, int32_t command,
                        modnet_net* net) {
    auto* d = static_cast<tester_data*>(data);
    switch (command) {
    case MODNET_CMD_GET_DATA_SIZE: return sizeof(tester_data);
    case MODNET_CMD_GET_NAME: return reinterpret_cast<intptr_t>("Tester");
    case MODNET_CMD_GET_FLAGS: return MODNET_FLAG_GENERATOR;
    case MODNET_CMD_GET_INPUTS_NUM: return 0;
    case MODNET_CMD_GET_OUTPUTS_NUM: return d->outputs;
    case MODNET_CMD_INIT:
        // Zeroing has to come before the registrations, because registering stores each default
        // through the given pointer: afterwards `scaled` is 128 and `direct` is 8. In the other
        // order the memset would wipe them.
        std::memset(d, 0, sizeof *d);
        d->outputs = 2;
        modnet_register_ctl(module, "Scaled", "", 0, 256, 128, MODNET_CTL_SCALED, &d->scaled, net);
        modnet_register_ctl(module, "Direct", "ch.", 1, 16, 8, MODNET_CTL_DIRECT, &d->direct, net);
        modnet_register_ctl(module, "Offset", "", -100, 100, 0, MODNET_CTL_SCALED, &d->offset, net);
        return 1;
    case MODNET_CMD_RENDER_REPLACE:
        d->renders++;
        // Tests change `outputs` directly in the private data after INIT, so the slot learns the
        // new count here, at the next render. It happens before the silent return, so a silent
        // source reports its count too.
        modnet_set_number_of_outputs(d->outputs, module, net);
        // Answering 0 leaves the output buffers unwritten. The core then treats the block as
        // silent and sets `out_empty` to the frame count.
        if (!d->level_milli) return 0;
        for (int c = 0; c < d->outputs; c++)
            for (int i = 0; i < frames; i++) outputs[c][i] = d->level_milli / 1000.0f;
        (void)inputs;
        return 1;
    default: return 0;
    }
}

struct passer_data {
    int32_t renders;
};

// Needs no controllers and no network calls. It answers 1 even when its inputs are all zero, so
// its output is not reported as empty. The name it returns is the stem of the instance names
// "Echo", "Echo2" and "Echo3" expected below.
intptr_t passer_handler(void* data, int32_t, float** inputs, float** outputs, int32_t frames, int32_t command,
                        modnet_net*) {
    auto* d = static_cast<passer_data*>(data);
    switch (command) {
    case MODNET_CMD_GET_DATA_SIZE: return sizeof(passer_data);
    case MODNET_CMD_GET_NAME: return reinterpret_cast<intptr_t>("Echo");
    case MODNET_CMD_GET_FLAGS: return MODNET_FLAG_EFFECT;
    case MODNET_CMD_GET_INPUTS_NUM: return 2;
    case MODNET_CMD_GET_OUTPUTS_NUM: return 2;
    case MODNET_CMD_INIT: std::memset(d, 0, sizeof *d); return 1;
    case MODNET_CMD_RENDER_REPLACE:
        d->renders++;
        for (int c = 0; c < 2; c++)
            for (int i = 0; i < frames; i++) outputs[c][i] = inputs[c][i];
        return 1;
    default: return 0;
    }
}

// A type whose private data can never be allocated: it must never see INIT.
int g_greedy_inits;
// Asks for 2^40 bytes, so adding it fails between the size query and INIT. The cast comes before
// the shift because a plain int cannot be shifted by 40.
intptr_t greedy_handler(void*, int32_t, float**, float**, int32_t, int32_t command, modnet_net*) {
    switch (command) {
    case MODNET_CMD_GET_DATA_SIZE: return static_cast<intptr_t>(1) << 40;
    case MODNET_CMD_GET_NAME: return reinterpret_cast<intptr_t>("Greedy");
    case MODNET_CMD_INIT: g_greedy_inits++; return 1;
    default: return 0;
    }
}

// Owns one network allocated through the memory manager, as callers do.
struct Net {
    modnet_net* net;
    Net(int flags = 0, int rate = 44100) {
        net = static_cast<modnet_net*>(mem_new(0, sizeof(modnet_net), "test net"));
        modnet_init(flags, rate, net);
    }
    // Closes the network exactly when the test's `Net` goes out of scope, so one network belongs
    // to one `Net` and the object is not to be copied.
    ~Net() { modnet_close(net); }
    // The reference points into the slot table, which an add can grow. Fetch it afresh after
    // adding modules instead of holding it across the call.
    modnet_module& operator[](int m) { return net->modules[m]; }
    // Returns the slot index, or -1 if the add failed. With a null name the core builds one from
    // the type's name.
    int add(modnet_handler h, const char* name = nullptr, uint32_t flags = 0) {
        return modnet_add_synth(h, name, flags, 0, 0, 0, net);
    }
    // An unchecked cast: T has to be the struct that the module's own handler uses.
    template <class T> T* data(int m) { return static_cast<T*>(net->modules[m].data); }
    // One block is a begin followed by a pull from module 0. Only modules that module 0 reaches
    // through links get rendered, and the begin is what lets them render again in the next block.
    void render(int frames) {
        modnet_render_begin(frames, net);
        modnet_render_module(0, frames, net);
    }
    // Reads the input side of module 0, because the output module has no output buffers: the final
    // mix stays in `in`.
    float out(int c, int i) { return net->modules[0].in[c][i]; }
};

TEST(ModnetCore, NewNetworkHasTheOutputModuleOnly) {
    Net n;
    EXPECT_EQ(n.net->modules_num, 4);
    EXPECT_EQ(n.net->global_volume, 52);
    EXPECT_EQ(n.net->sampling_freq, 44100);
    modnet_module& out = n[0];
    EXPECT_STREQ(out.name, "OUT");
    EXPECT_EQ(out.handler, nullptr);
    EXPECT_EQ(out.flags, uint32_t(MODNET_FLAG_EXISTS | MODNET_FLAG_OUTPUT | MODNET_FLAG_INITIALIZED));
    EXPECT_EQ(out.inputs_num, 2);
    EXPECT_EQ(out.x, 896);
    EXPECT_EQ(out.y, 512);
    // The comparison with `c < 2` demands both things at once: buffers for the two channels in
    // `inputs_num`, and null pointers for the rest.
    for (int c = 0; c < MODNET_MAX_CHANNELS; c++) {
        EXPECT_EQ(out.out[c], nullptr);
        EXPECT_EQ(out.in[c] != nullptr, c < 2);
    }
    for (int m = 1; m < 4; m++) EXPECT_EQ(n[m].flags, 0u);
}

TEST(ModnetCore, FifthModuleGrowsTheTableByFour) {
    Net n;
    // The output module already holds slot 0, so three adds fill the initial table of four. The
    // fourth add, the fifth module in all, takes slot 4 and grows the table to 8.
    for (int i = 1; i < 4; i++) EXPECT_EQ(n.add(tester_handler), i);
    EXPECT_EQ(n.add(tester_handler), 4);
    EXPECT_EQ(n.net->modules_num, 8);
    // Flags of 0 mark a free slot, so the added part of the table has to arrive zeroed.
    for (int m = 5; m < 8; m++) EXPECT_EQ(n[m].flags, 0u);
    EXPECT_EQ(n.add(tester_handler), 5);
}

TEST(ModnetCore, ShrinkingTheTableGivesBackFreeSlotsOnly) {
    Net n;
    for (int i = 1; i <= 4; i++) n.add(tester_handler);  // the fifth module grows the table to 8
    ASSERT_EQ(n.net->modules_num, 8);
    EXPECT_EQ(modnet_shrink_table(4, n.net), 1) << "slot 4 is in use";
    EXPECT_EQ(n.net->modules_num, 8);
    modnet_remove_synth(4, n.net);
    EXPECT_EQ(modnet_shrink_table(8, n.net), 1) << "not below the table's size";
    EXPECT_EQ(modnet_shrink_table(0, n.net), 1) << "the output's slot stays";
    EXPECT_EQ(modnet_shrink_table(4, n.net), 0);
    EXPECT_EQ(n.net->modules_num, 4);
    EXPECT_EQ(mem_get_size(n.net->modules), 4 * static_cast<int32_t>(sizeof(modnet_module)));
    for (int m = 1; m < 4; m++) EXPECT_NE(n[m].flags & MODNET_FLAG_EXISTS, 0u) << "the modules before stay";
    // Growing again gives clean slots.
    EXPECT_EQ(n.add(tester_handler), 4);
    EXPECT_EQ(n.net->modules_num, 8);
    for (int m = 5; m < 8; m++) EXPECT_EQ(n[m].flags, 0u);
}

TEST(ModnetCore, InstanceNamesCountPerType) {
    Net n;
    int e1 = n.add(passer_handler);
    int e2 = n.add(passer_handler);
    EXPECT_STREQ(n[e1].name, "Echo");
    EXPECT_STREQ(n[e2].name, "Echo2");
    // With "Echo2" gone only "Echo" is left, so the next instance gets number 2 again, and the
    // freed slot with it.
    modnet_remove_synth(e2, n.net);
    int again = n.add(passer_handler);
    EXPECT_EQ(again, e2);
    EXPECT_STREQ(n[again].name, "Echo2");
    // Here the lower number is freed while "Echo2" lives on. The gap is not filled: the next name
    // is "Echo3", which cannot clash with the living one.
    modnet_remove_synth(e1, n.net);
    EXPECT_STREQ(n[n.add(passer_handler)].name, "Echo3");
    // A given name is kept and counts as instance 0; other types count apart.
    int named = n.add(passer_handler, "Wet");
    EXPECT_STREQ(n[named].name, "Wet");
    EXPECT_EQ(n[named].instance_num, 0);
    EXPECT_STREQ(n[n.add(tester_handler)].name, "Tester");
    EXPECT_EQ(modnet_get_synth_by_name("Wet", n.net), named);
    EXPECT_EQ(modnet_get_synth_by_name("Nothing", n.net), -1);
}

TEST(ModnetCore, FailedDataAllocationLeavesTheSlotFree) {
    Net n;
    // The counter is a global and outlives a single test run, so it starts from 0 here.
    g_greedy_inits = 0;
    EXPECT_EQ(n.add(greedy_handler), -1);
    EXPECT_EQ(g_greedy_inits, 0);
    EXPECT_EQ(n[1].flags, 0u);
    EXPECT_EQ(n[1].handler, nullptr);
    // The failed add must not use up its slot: the next one gets index 1.
    EXPECT_EQ(n.add(tester_handler), 1);
}

TEST(ModnetCore, ClearKeepsOnlyTheOutputModule) {
    Net n;
    // Taken after the network is set up, so its first four slots and the output module's buffers
    // are not part of the difference checked at the end.
    int32_t usage = mem_get_usage(0);
    // Six modules take slots 1 to 6, which grows the table from 4 to 8, and six links grow the
    // output's link array from 4 to 8 entries.
    for (int i = 0; i < 6; i++) modnet_make_link(0, n.add(passer_handler), n.net);
    // Gives module 2 a chunk table and 1000 bytes of data, so clearing a module without freeing
    // its chunks would show up in the usage.
    modnet_new_chunk(2, 3, 1000, 0, n.net);
    modnet_clear(n.net);
    EXPECT_EQ(n.net->modules_num, 8);
    EXPECT_EQ(n[0].flags & MODNET_FLAG_EXISTS, uint32_t(MODNET_FLAG_EXISTS));
    for (int m = 1; m < 8; m++) EXPECT_EQ(n[m].flags, 0u);
    for (int i = 0; i < n[0].links_num; i++) EXPECT_EQ(n[0].links[i], -1);
    // What remains beyond the first usage is the grown slot table and the output's links.
    EXPECT_EQ(mem_get_usage(0) - usage,
              4 * static_cast<int32_t>(sizeof(modnet_module)) + n[0].links_num * 4);
}

TEST(ModnetCore, LongNamesAreCutInsideTheSlot) {
    Net n;
    const char* long_name = "A name of well over thirty-one characters";
    int m = n.add(passer_handler, long_name);
    // The length check also proves the terminator is there: without it strlen would run on past
    // the cut name.
    EXPECT_EQ(std::strlen(n[m].name), 31u);
    EXPECT_EQ(std::strncmp(n[m].name, long_name, 31), 0);
}

TEST(ModnetCore, MakeLinkTogglesAndGrowsByFour) {
    Net n;
    int d = n.add(passer_handler);
    int sources[5];
    for (int& s : sources) s = n.add(tester_handler);
    // The first link allocates four entries at once. -1 marks an unused one, since 0 is a valid
    // module index.
    modnet_make_link(d, sources[0], n.net);
    ASSERT_EQ(n[d].links_num, 4);
    EXPECT_EQ(n[d].links[0], sources[0]);
    for (int i = 1; i < 4; i++) EXPECT_EQ(n[d].links[i], -1);
    // The same call a second time removes the link. The entry goes back to -1 and the array keeps
    // its size.
    modnet_make_link(d, sources[0], n.net);
    EXPECT_EQ(n[d].links_num, 4);
    EXPECT_EQ(n[d].links[0], -1);
    // The first source reuses the entry just emptied, the next three fill entries 1 to 3, and the
    // fifth finds no room, so the array grows to 8 and takes it at index 4.
    for (int s : sources) modnet_make_link(d, s, n.net);
    ASSERT_EQ(n[d].links_num, 8);
    EXPECT_EQ(n[d].links[4], sources[4]);
    for (int i = 5; i < 8; i++) EXPECT_EQ(n[d].links[i], -1);
    // Calling it with the pair reversed also unlinks.
    modnet_make_link(sources[1], d, n.net);
    EXPECT_EQ(n[d].links[1], -1);
    // The answer tells whether a link was found: 1 for the removal, 0 when the pair is no longer
    // linked.
    EXPECT_EQ(modnet_remove_link(sources[2], d, n.net), 1);
    EXPECT_EQ(modnet_remove_link(sources[2], d, n.net), 0);
    // Removing a module clears every entry naming it.
    modnet_make_link(0, sources[3], n.net);
    // This source feeds both `d` and the output module. An entry left behind in either would come
    // to mean whatever module later takes the freed slot.
    modnet_remove_synth(sources[3], n.net);
    EXPECT_EQ(n[d].links[3], -1);
    EXPECT_EQ(n[0].links[0], -1);
}

TEST(ModnetCore, MakeLinkRefusesUnsafeLinks) {
    Net n;
    int a = n.add(passer_handler);
    int b = n.add(passer_handler);
    int c = n.add(passer_handler);
    modnet_make_link(b, a, n.net);  // b pulls from a
    modnet_make_link(c, b, n.net);  // c pulls from b
    struct { int dest, source; } refused[] = {
        {a, c},   // would close a -> c -> b -> a
        {a, a},   // a module feeding itself
        {a, 0},   // the output module has no outputs
        {a, 7},   // out of range
        {a, -1},
    };
    // An editor asks first whether a link would close a cycle: the rule
    // make_link keeps.
    EXPECT_TRUE(modnet_link_would_cycle(a, c, n.net));
    EXPECT_TRUE(modnet_link_would_cycle(a, b, n.net)) << "back along a link";
    EXPECT_TRUE(modnet_link_would_cycle(a, a, n.net));
    EXPECT_FALSE(modnet_link_would_cycle(c, a, n.net)) << "a second way from a to c";
    for (auto r : refused) {
        modnet_make_link(r.dest, r.source, n.net);
        for (int i = 0; i < n[a].links_num; i++) EXPECT_EQ(n[a].links[i], -1) << r.dest << " " << r.source;
    }
    modnet_remove_synth(c, n.net);
    modnet_make_link(a, c, n.net);  // a free slot
    EXPECT_EQ(n[a].links_num, 0);
}

TEST(ModnetCore, ControllerEventScaling) {
    Net n;
    int m = n.add(tester_handler);
    auto* d = n.data<tester_data>(m);
    EXPECT_EQ(n[m].ctls_num, 3);
    EXPECT_EQ(d->scaled, 128);
    EXPECT_EQ(d->direct, 8);
    // The member pointer lets each row name the field it expects to change. Scaled controllers map
    // 0..32768 onto min..max as min + (value * (max - min) >> 15); direct ones take the value
    // itself, limited to the range.
    struct { int ctl, value; int32_t tester_data::*field; int32_t expected; } cases[] = {
        {0, 32768, &tester_data::scaled, 256},  // 0 + (32768 * 256 >> 15)
        {0, 16384, &tester_data::scaled, 128},  // 16384 * 256 >> 15
        {0, 40000, &tester_data::scaled, 256},  // above 32768 counts as 32768
        {0, 1, &tester_data::scaled, 0},        // 256 >> 15
        {1, 0, &tester_data::direct, 1},        // limited to min 1
        {1, 40, &tester_data::direct, 16},      // limited to max 16
        {1, 5, &tester_data::direct, 5},
        {2, 0, &tester_data::offset, -100},     // -100 + 0
        {2, 16384, &tester_data::offset, 0},    // -100 + (16384 * 200 >> 15)
        {2, 32768, &tester_data::offset, 100},
    };
    for (auto c : cases) {
        modnet_store_ctl_value(m, c.ctl, c.value, n.net);
        // The dot binds tighter than `->*`, so this reads the field of `d` that the row selects.
        EXPECT_EQ(d->*c.field, c.expected) << c.ctl << " " << c.value;
    }
    // Numbers without a registered controller store nothing.
    tester_data before = *d;
    modnet_store_ctl_value(m, 3, 100, n.net);
    modnet_store_ctl_value(m, 152, 100, n.net);
    // All fields are int32_t, so the struct has no padding and comparing raw bytes is exact.
    EXPECT_EQ(std::memcmp(&before, d, sizeof before), 0);
}

TEST(ModnetCore, EighteenthControllerIsRefused) {
    Net n;
    int m = n.add(tester_handler);
    int32_t values[20];
    // The handler's INIT has already taken controllers 0 to 2, so `i` is also the controller
    // number the core would assign. Using `i` as the default makes `values[i] == i` easy to check.
    for (int i = 3; i < 20; i++)
        modnet_register_ctl(m, "Extra", "", 0, 10, i, MODNET_CTL_DIRECT, &values[i], n.net);
    EXPECT_EQ(n[m].ctls_num, MODNET_MAX_CTLS);
    EXPECT_EQ(n[m].ctls[16].value, &values[16]);
    EXPECT_EQ(values[19], 19);  // the default still reaches the type's variable
}

TEST(ModnetCore, ControllerTableRegistersInOrder) {
    Net n;
    int m = n.add(tester_handler);
    static constexpr modnet_ctl_desc table[] = {
        {"Gain", "", 0, 256, 200, MODNET_CTL_SCALED},
        {"Voices", "ch.", 1, 16, 4, MODNET_CTL_DIRECT},
    };
    // -1 is neither default, so the checks at the end can only pass if registration wrote both
    // values.
    int32_t values[2] = {-1, -1};
    modnet_register_ctls(m, table, 2, values, n.net);
    ASSERT_EQ(n[m].ctls_num, 3 + 2);  // after the tester's own three
    const modnet_ctl& gain = n[m].ctls[3];
    const modnet_ctl& voices = n[m].ctls[4];
    EXPECT_STREQ(gain.name, "Gain");
    EXPECT_EQ(gain.max, 256);
    EXPECT_EQ(gain.value, &values[0]);
    EXPECT_STREQ(voices.label, "ch.");
    EXPECT_EQ(voices.min, 1);
    EXPECT_EQ(voices.type, MODNET_CTL_DIRECT);
    EXPECT_EQ(voices.value, &values[1]);
    EXPECT_EQ(values[0], 200);  // defaults stored into the values
    EXPECT_EQ(values[1], 4);
}

TEST(ModnetCore, SetupFinishedLimitsLoadedValues) {
    Net n;
    int m = n.add(tester_handler);
    auto* d = n.data<tester_data>(m);
    // Written straight into the private data, past the limits that `modnet_store_ctl_value`
    // applies. `modnet_setup_finished` has to bring 1000 down to the maximum 256 and -3 up to the
    // minimum 1.
    d->scaled = 1000;
    d->direct = -3;
    modnet_setup_finished(m, n.net);
    EXPECT_EQ(d->scaled, 256);
    EXPECT_EQ(d->direct, 1);
}

TEST(ModnetCore, ChunkTables) {
    Net n;
    int m = n.add(tester_handler);
    int32_t size = -1, flags = -1;
    // The answer 1 means there is no such entry, 0 means it exists. A module without a chunk table
    // has none at all.
    EXPECT_EQ(modnet_get_chunk_info(m, 0, n.net, &size, &flags), 1);
    // A first chunk numbered 20 makes a table of 21 entries. A small number gets at least 16, as
    // chunk 2 does at the end of this test.
    modnet_new_chunk(m, 20, 100, 7, n.net);
    EXPECT_EQ(modnet_get_chunks_num(m, n.net), 21);
    void** table = n[m].chunks;
    modnet_new_chunk(m, 3, 10, 2, n.net);
    // Chunk 3 fits into the existing table, so the table must not be reallocated: chunk 20 stays
    // where it is.
    EXPECT_EQ(n[m].chunks, table);
    EXPECT_EQ(modnet_get_chunks_num(m, n.net), 21);
    ASSERT_EQ(modnet_get_chunk_info(m, 20, n.net, &size, &flags), 0);
    EXPECT_EQ(size, 100);
    EXPECT_EQ(flags, 7);
    auto* bytes = static_cast<uint8_t*>(modnet_get_chunk(m, 20, n.net));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 100; i++) ASSERT_EQ(bytes[i], 0);
    EXPECT_EQ(modnet_get_chunk_info(m, 5, n.net, &size, &flags), 0);  // an empty entry exists
    EXPECT_EQ(size, 0);
    EXPECT_EQ(modnet_get_chunk(m, 21, n.net), nullptr);
    EXPECT_EQ(modnet_get_chunk_info(m, 21, n.net, &size, &flags), 1);
    // Resizing may move the data, so the returned pointer replaces the old one.
    bytes = static_cast<uint8_t*>(modnet_resize_chunk(m, 3, 20, n.net));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(mem_get_size(bytes), 20);
    // Entry 4 lies inside the table but holds no chunk, and resizing does not create one.
    EXPECT_EQ(modnet_resize_chunk(m, 4, 20, n.net), nullptr);
    modnet_clear_chunk(m, 3, n.net);
    EXPECT_EQ(modnet_get_chunk(m, 3, n.net), nullptr);
    modnet_clear_chunks(m, n.net);
    EXPECT_EQ(n[m].chunks, nullptr);
    EXPECT_EQ(modnet_get_chunks_num(m, n.net), 0);
    modnet_new_chunk(m, 2, 4, 0, n.net);
    EXPECT_EQ(modnet_get_chunks_num(m, n.net), 16);
}

TEST(ModnetCore, OutOfRangeModulesAreNoOps) {
    Net n;
    // Index 4 is the first one past the initial table of four, the closest miss on the upper side.
    for (int m : {-1, 4, 1000}) {
        EXPECT_EQ(modnet_get_number_of_outputs(m, n.net), 0);
        EXPECT_EQ(modnet_get_number_of_inputs(m, n.net), 0);
        EXPECT_EQ(modnet_get_chunk(m, 0, n.net), nullptr);
        EXPECT_EQ(modnet_get_chunk_info(m, 0, n.net, nullptr, nullptr), 1);
        modnet_new_chunk(m, 0, 10, 0, n.net);
        modnet_remove_synth(m, n.net);
        modnet_set_number_of_outputs(2, m, n.net);
        modnet_set_number_of_inputs(2, m, n.net);
        modnet_render_module(m, 64, n.net);
    }
    EXPECT_EQ(modnet_add_synth(tester_handler, nullptr, 0, 0, 0, 0, nullptr), -1);
    // A ninth channel never leaves the slot's eight.
    int m = n.add(tester_handler);
    modnet_set_number_of_outputs(9, m, n.net);
    EXPECT_EQ(modnet_get_number_of_outputs(m, n.net), MODNET_MAX_CHANNELS);
    modnet_set_number_of_inputs(9, m, n.net);
    EXPECT_EQ(modnet_get_number_of_inputs(m, n.net), MODNET_MAX_CHANNELS);
    modnet_set_number_of_inputs(1, m, n.net);
    EXPECT_EQ(modnet_get_number_of_inputs(m, n.net), 1);
    modnet_set_number_of_inputs(-3, m, n.net);
    EXPECT_EQ(modnet_get_number_of_inputs(m, n.net), 0);
}

// Render fixture: global volume at unity unless a test sets it.
struct Render : ::testing::Test {
    // Googletest builds a new fixture object for each test, so each one starts with its own fresh
    // network.
    Net n;
    // A new network has volume 52, which would scale every expected level by 52 / 256. At 256 the
    // factor is 1.
    void SetUp() override { n.net->global_volume = 256; }
    // Level and outputs are set after the add because INIT zeroes the private data. The slot's own
    // output count follows at the first render.
    int source(int level_milli, int outputs = 2, uint32_t flags = 0) {
        int m = n.add(tester_handler, nullptr, flags);
        n.data<tester_data>(m)->level_milli = level_milli;
        n.data<tester_data>(m)->outputs = outputs;
        return m;
    }
};

TEST_F(Render, SourcesAreMixedIntoTheOutput) {
    int a = source(250);
    int b = source(500);
    modnet_make_link(0, a, n.net);
    modnet_make_link(0, b, n.net);
    n.render(64);
    for (int c = 0; c < 2; c++) {
        EXPECT_FLOAT_EQ(n.out(c, 0), 0.75f);
        EXPECT_FLOAT_EQ(n.out(c, 63), 0.75f);
        // `in_empty` counts the frames known to be zero, so it drops to 0 once a source has been
        // mixed in.
        EXPECT_EQ(n[0].in_empty[c], 0);
    }
    EXPECT_FLOAT_EQ(n.out(0, 64), 0.0f);  // beyond the block nothing is written
    // The next block starts from cleared buffers.
    n.data<tester_data>(b)->level_milli = 0;
    n.render(64);
    EXPECT_FLOAT_EQ(n.out(0, 10), 0.25f);
    EXPECT_EQ(n[b].out_empty[0], 64);
}

TEST_F(Render, GlobalVolumeScalesTheMix) {
    int a = source(1000);
    modnet_make_link(0, a, n.net);
    struct { int volume; float expected; } cases[] = {{128, 0.5f}, {256, 1.0f}, {52, 52 / 256.0f}};
    for (auto c : cases) {
        n.net->global_volume = c.volume;
        n.render(32);
        // Checking the last frame on one channel and the first on the other shows that the volume
        // covers the whole block on both.
        EXPECT_FLOAT_EQ(n.out(0, 31), c.expected);
        EXPECT_FLOAT_EQ(n.out(1, 0), c.expected);
    }
}

// The volume multiplies the finished sum: ((0 + a) + b) * v, which for
// these levels differs in its last bit from scaling each source.
TEST_F(Render, GlobalVolumeScalesTheSumOfTheSources) {
    const int a = source(1), b = source(8);
    modnet_make_link(0, a, n.net);
    modnet_make_link(0, b, n.net);
    n.net->global_volume = 52;
    n.render(40);
    const float v = 52.0f * 0.00390625f;
    // Adds in link order, `a` before `b`, as the render does. Float addition depends on the order,
    // and the comparison below is exact.
    const float sum = (0.0f + 1 / 1000.0f + 8 / 1000.0f) * v;
    // Guards the test itself: if both ways of computing gave the same float, the exact checks
    // could not tell them apart.
    ASSERT_NE(sum, (0.0f + 1 / 1000.0f) * v + (0.0f + 8 / 1000.0f) * v);
    for (int c = 0; c < 2; c++) {
        EXPECT_EQ(n.out(c, 0), sum);  // exactly: no tolerance
        EXPECT_EQ(n.out(c, 39), sum);
    }
}

TEST_F(Render, MonoSourceFeedsBothChannelsOfAStereoEffect) {
    int mono = source(300, 1);
    int fx = n.add(passer_handler);
    modnet_make_link(fx, mono, n.net);
    modnet_make_link(0, fx, n.net);
    n.render(16);
    EXPECT_EQ(n[mono].outputs_num, 1);
    for (int c = 0; c < 2; c++) {
        EXPECT_FLOAT_EQ(n[fx].in[c][15], 0.3f);
        EXPECT_FLOAT_EQ(n.out(c, 15), 0.3f);
    }
    // A mono source into the output module also reaches both channels.
    modnet_make_link(0, fx, n.net);
    // The repeated call above has unlinked the effect. With both still linked the level would be
    // 0.6 and not 0.3.
    modnet_make_link(0, mono, n.net);
    n.render(16);
    EXPECT_FLOAT_EQ(n.out(1, 3), 0.3f);
}

TEST_F(Render, SilentSourceIsNotMixed) {
    int silent = source(0);
    int loud = source(100);
    int fx = n.add(passer_handler);
    modnet_make_link(fx, loud, n.net);
    modnet_make_link(fx, silent, n.net);
    modnet_make_link(0, fx, n.net);
    n.render(100);
    EXPECT_EQ(n[silent].out_empty[0], 100);
    EXPECT_EQ(n[silent].out_empty[1], 100);
    EXPECT_EQ(n[fx].in_empty[0], 0);
    EXPECT_FLOAT_EQ(n[fx].in[0][99], 0.1f);
    // Silent first: the input stays known-empty until the loud one is added.
    modnet_make_link(fx, loud, n.net);
    // The repeated call above has unlinked `loud`, so only the silent source still feeds the
    // effect. Its input stays cleared and counts as empty for all 100 frames.
    n.data<tester_data>(loud)->level_milli = 0;
    n.render(100);
    EXPECT_EQ(n[fx].in_empty[0], 100);
    EXPECT_FLOAT_EQ(n[fx].in[0][50], 0.0f);
}

TEST_F(Render, EffectWithoutLinksRendersFromZeroedInputs) {
    int fx = n.add(passer_handler);
    modnet_make_link(0, fx, n.net);
    // Leaves a stale sample and a false "not empty" mark behind. With no source to mix in, the
    // render has to clear both before the effect runs.
    n[fx].in[0][5] = 0.9f;
    n[fx].in_empty[0] = 0;
    n.render(32);
    EXPECT_EQ(n.data<passer_data>(fx)->renders, 1);
    EXPECT_FLOAT_EQ(n[fx].in[0][5], 0.0f);
    EXPECT_EQ(n[fx].in_empty[0], 32);
}

TEST_F(Render, SoloAndMute) {
    int solo = source(100, 2, MODNET_FLAG_SOLO);
    int other = source(200);
    int fx = n.add(passer_handler);
    modnet_make_link(fx, other, n.net);
    modnet_make_link(0, solo, n.net);
    modnet_make_link(0, fx, n.net);
    n.render(8);
    EXPECT_EQ(n.net->solo_mode, 1);
    EXPECT_EQ(n.data<tester_data>(other)->renders, 1);  // still runs, state advances
    EXPECT_FLOAT_EQ(n[other].out[0][0], 0.0f);
    // The mark follows the handler's answer and not the samples: the muted buffer is all zeros but
    // does not count as empty.
    EXPECT_EQ(n[other].out_empty[0], 0);                // answered non-zero
    EXPECT_FLOAT_EQ(n.out(0, 7), 0.1f);                 // solo only; the effect is not silenced
    EXPECT_EQ(n.data<passer_data>(fx)->renders, 1);
    // Now the first source is muted and nobody is solo, so `other` is heard again through the
    // effect at 0.2. `solo_mode` is worked out anew for the block.
    n[solo].flags &= ~MODNET_FLAG_SOLO;
    n[solo].flags |= MODNET_FLAG_MUTE;
    n.render(8);
    EXPECT_EQ(n.net->solo_mode, 0);
    EXPECT_FLOAT_EQ(n.out(0, 7), 0.2f);
}

TEST_F(Render, UnlinkedModulesAreNotRendered) {
    int linked = source(100);
    int lone = source(100);
    int lone_fx = n.add(passer_handler);
    // These two are linked to each other but not to the output, so the pull from module 0 does not
    // reach either of them.
    modnet_make_link(lone_fx, lone, n.net);
    modnet_make_link(0, linked, n.net);
    n.render(8);
    n.render(8);
    EXPECT_EQ(n.data<tester_data>(linked)->renders, 2);
    EXPECT_EQ(n.data<tester_data>(lone)->renders, 0);
    EXPECT_EQ(n.data<passer_data>(lone_fx)->renders, 0);
}

TEST_F(Render, EachModuleRendersOncePerBlockWithoutAllocating) {
    int src = source(100);
    int fx1 = n.add(passer_handler);
    int fx2 = n.add(passer_handler);
    modnet_make_link(fx1, src, n.net);
    modnet_make_link(fx2, src, n.net);
    modnet_make_link(0, fx1, n.net);
    modnet_make_link(0, fx2, n.net);
    // Read after all links exist, because making them allocates. From here on, even a block of the
    // maximum size must leave the usage unchanged.
    int32_t usage = mem_get_usage(0);
    n.render(8);
    EXPECT_EQ(n.data<tester_data>(src)->renders, 1);
    // Both effects pass on the same 0.1 from the single render of `src`, which adds up to 0.2.
    EXPECT_FLOAT_EQ(n.out(0, 0), 0.2f);
    n.render(MODNET_MAX_FRAMES);
    EXPECT_EQ(mem_get_usage(0), usage);
    EXPECT_EQ(n[0].flags & MODNET_FLAG_RENDERED, 0u);  // the output module is never marked
    // The rendered mark stays set after the block, while the in-progress mark must be gone, or the
    // module would still look busy.
    EXPECT_EQ(n[fx1].flags & (MODNET_FLAG_RENDERED | MODNET_FLAG_RENDERING), uint32_t(MODNET_FLAG_RENDERED));
}

// Link arrays loaded from song files are installed as they are.
void install_links(modnet_module& m, std::initializer_list<int32_t> entries) {
    // Bypasses the checks of `modnet_make_link`, so cycles and invalid numbers get in. The network
    // takes over the new array, which is why it comes from `mem_new` like the one it replaces.
    mem_free(m.links);
    m.links_num = static_cast<int32_t>(entries.size());
    m.links = static_cast<int32_t*>(mem_new(0, m.links_num * 4, "test links"));
    int i = 0;
    for (int32_t e : entries) m.links[i++] = e;
}

TEST_F(Render, LoadedCyclesAndBadEntriesAreSafe) {
    int a = n.add(passer_handler);
    int b = n.add(passer_handler);
    int src = source(100);
    int freed = source(100);
    modnet_remove_synth(freed, n.net);
    // a <- b <- a is a cycle reached before either has a source; a also
    // names itself, the output module, a free slot and numbers out of range.
    install_links(n[a], {b, a, 0, freed, -5, 999, src});
    install_links(n[b], {a});
    install_links(n[0], {a, b, 0});
    // The output pulls `a`, which pulls `b` first. `b` finds `a` in progress without a source,
    // renders zeros and returns. `a` then skips its bad entries and takes 0.1 from `src`.
    n.render(16);
    EXPECT_EQ(n.data<passer_data>(a)->renders, 1);
    EXPECT_EQ(n.data<passer_data>(b)->renders, 1);
    EXPECT_FLOAT_EQ(n[a].in[0][0], 0.1f);
    // b's only source is a, whose render was in progress: b had no source
    // and, being an effect, rendered from zeroed inputs.
    EXPECT_EQ(n[b].in_empty[0], 16);
    EXPECT_FLOAT_EQ(n.out(0, 0), 0.1f);
    n.render(16);
    EXPECT_EQ(n.data<passer_data>(a)->renders, 2);
}

TEST_F(Render, LoadedFeedbackLoopUsesThePreviousBlock) {
    // a pulls from src, then from b; b pulls from a. a has its first source
    // when b reaches it, so b reads a's output of the previous block.
    int a = n.add(passer_handler);
    int b = n.add(passer_handler);
    int src = source(100);
    // The order of entries matters: with `src` first, `a` already has a source when `b` asks for
    // it. With `b` first, as in the test above, `b` would get nothing.
    install_links(n[a], {src, b});
    install_links(n[b], {a});
    modnet_make_link(0, a, n.net);
    const float expected[] = {0.1f, 0.2f, 0.3f};  // 0.1 + what a gave one block before
    // Block 1: `b` reads zeros, so `a` gives 0.1. Block 2: `b` passes on that 0.1 and `a` gives
    // 0.2. Block 3 adds 0.1 to 0.2.
    for (float e : expected) {
        n.render(8);
        EXPECT_FLOAT_EQ(n.out(0, 7), e);
    }
}

TEST_F(Render, CpuAccounting) {
    int a = source(100);
    modnet_make_link(0, a, n.net);
    n.net->cpu_usage_enable = 1;
    modnet_cpu_usage_clean(n.net);
    for (int i = 0; i < 10; i++) n.render(441);
    // Ten blocks of 441 frames make 4410, which is 0.1 s at 44100 frames per second.
    EXPECT_EQ(n[a].render_frames, 4410);
    // Replaces the measured time, which differs from run to run, so that the recalculation has an
    // exact result of 100 percent.
    n[a].render_time = 5000;  // 0.1 s of CPU in 0.1 s of sound
    modnet_cpu_usage_recalc(n.net);
    EXPECT_EQ(n[a].cpu_usage, 100);
    EXPECT_EQ(n.net->cpu_usage, 100);
    modnet_cpu_usage_clean(n.net);
    EXPECT_EQ(n[a].render_frames, 0);
    EXPECT_EQ(n[a].render_time, 0);
}

}  // namespace

// A module taken out whole comes back to its slot as it was and is heard
// again; the table gives back a growth whose slots are all free.
TEST_F(Render, DetachedModuleComesBackWhole) {
    int a = source(250);
    int b = source(500);
    modnet_make_link(0, a, n.net);
    modnet_make_link(0, b, n.net);
    int32_t* links = n[b].links;
    void* data = n[b].data;
    modnet_module out{};
    ASSERT_EQ(modnet_detach_synth(b, &out, n.net), 0);
    EXPECT_EQ(n[b].flags, 0u) << "the slot is free";
    EXPECT_EQ(out.links, links);
    EXPECT_EQ(out.data, data);
    n.render(64);
    EXPECT_FLOAT_EQ(n.out(0, 0), 0.25f) << "the render skips the free slot the output still names";
    EXPECT_EQ(modnet_detach_synth(b, &out, n.net), 1) << "a free slot";
    EXPECT_EQ(modnet_detach_synth(0, &out, n.net), 1) << "the output module stays";
    ASSERT_EQ(modnet_attach_synth(a, &out, n.net), 1) << "a slot in use";
    ASSERT_EQ(modnet_attach_synth(b, &out, n.net), 0);
    EXPECT_EQ(out.flags, 0u) << "the record is empty afterwards";
    EXPECT_EQ(n[b].data, data);
    n.render(64);
    EXPECT_FLOAT_EQ(n.out(0, 0), 0.75f);
    // Slot 3, then slot 4, which grows the table to 8; trimming back to 4
    // works once slot 4 is free.
    ASSERT_EQ(n.add(tester_handler), 3);
    int c = n.add(tester_handler);
    ASSERT_EQ(c, 4);
    EXPECT_EQ(modnet_shrink_table(4, n.net), 1);
    EXPECT_EQ(n.net->modules_num, 8) << "slot 4 is in use";
    ASSERT_EQ(modnet_detach_synth(c, &out, n.net), 0);
    EXPECT_EQ(modnet_shrink_table(4, n.net), 0);
    EXPECT_EQ(n.net->modules_num, 4);
    // Attaching beyond the table grows it in whole steps to reach the slot.
    ASSERT_EQ(modnet_attach_synth(9, &out, n.net), 0);
    EXPECT_EQ(n.net->modules_num, 12);
    for (int m = 4; m < 12; m++) EXPECT_EQ(n[m].flags != 0, m == 9) << m;
    ASSERT_EQ(modnet_detach_synth(9, &out, n.net), 0);
    EXPECT_EQ(modnet_attach_synth(MODNET_MAX_MODULES, &out, n.net), 1) << "beyond the network's limit";
    modnet_free_detached(9, &out, nullptr);
    EXPECT_EQ(out.flags, 0u);
}
