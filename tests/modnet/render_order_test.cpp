// SPDX-License-Identifier: MIT
// The scheduled render (sibling Filters in one batch, the other modules in
// another order than the links pull them) against the link order itself:
// random networks of test sources and of every effect type that draws the
// shared noise or none, with random controllers, links, a few links that
// the render must skip, muted and solo modules; rendered whole by the output
// module, and a twin pulled one module at a time in link order by the test
// (a module whose sources are done renders alone). After every block of
// random length the two must agree in every output bit of every module, in
// the output module's mix and in the shared noise state; at the processor's
// kernel level and in the plain loops. Cycles in loaded links: a cycle the
// link order skips is scheduled like any other block, one through which a
// module reads an output of the last block renders in link order; both
// against the link order forced (per-module CPU measuring renders that way).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/mem.h"
#include "modnet/dsp.h"
#include "modnet/filter_data.h"
#include "modnet/kernel_helper.h"
#include "modnet/types.h"

namespace {

// A test source: a tone whose pitch and channel count depend on its module
// number, silent (answering 0) in every third block from its third on.
struct tone_data {
    int32_t position, blocks, outputs;
};

intptr_t tone_handler(void* data, int32_t module, float**, float** outputs, int32_t frames, int32_t command,
                      modnet_net*) {
    auto* d = static_cast<tone_data*>(data);
    switch (command) {
    case MODNET_CMD_GET_DATA_SIZE: return sizeof(tone_data);
    case MODNET_CMD_GET_NAME: return reinterpret_cast<intptr_t>("Tone");
    case MODNET_CMD_GET_FLAGS: return MODNET_FLAG_GENERATOR;
    case MODNET_CMD_GET_OUTPUTS_NUM: return d->outputs;
    case MODNET_CMD_INIT:
        d->position = d->blocks = 0;
        d->outputs = module % 3 == 0 ? 1 : 2;
        return 1;
    case MODNET_CMD_RENDER_REPLACE: {
        const bool silent = ++d->blocks % 3 == 0 && d->blocks > 2;
        if (!silent)
            for (int c = 0; c < d->outputs; c++)
                for (int i = 0; i < frames; i++)
                    outputs[c][i] = static_cast<float>(
                        std::sin((d->position + i) * (0.01 + 0.003 * module + 0.001 * c)) * (0.9 - 0.1 * c));
        d->position += frames;
        return silent ? 0 : 1;
    }
    default: return 0;
    }
}

int g_batches;  // RENDER_BATCH calls seen by the Filters below

intptr_t counted_filter(void* data, int32_t module, float** inputs, float** outputs, int32_t frames, int32_t command,
                        modnet_net* net) {
    if (command == MODNET_CMD_RENDER_BATCH) g_batches++;
    return filter_handler(data, module, inputs, outputs, frames, command, net);
}

// The effect types of the random networks, Filters most often (they batch).
const modnet_handler kEffects[] = {counted_filter,    counted_filter,     counted_filter, counted_filter,
                                   echo_handler,      reverb_handler,     flanger_handler, vocal_filter_handler,
                                   distortion_handler, delay_handler,     lfo_handler,    loop_handler};

// A random network: sources, then effects each fed by one to three earlier
// modules, the output fed by every module nothing else takes and a few more.
// The same seed builds the same network.
struct random_net {
    modnet_net* net;
    explicit random_net(uint32_t seed) {
        net = static_cast<modnet_net*>(mem_new(0, sizeof(modnet_net), "render order test"));
        const int rates[] = {44100, 48000, 22050};
        modnet_init(0, rates[random_in(&seed, 0, 2)], net);
        net->global_volume = random_in(&seed, 0, 1) ? 256 : 77;
        net->tick_size = 882 * 256;
        net->ticks_per_line = 6;
        const int sources = random_in(&seed, 1, 5), effects = random_in(&seed, 3, 16);
        std::vector<int> modules;
        for (int i = 0; i < sources + effects; i++) {
            const bool source = i < sources;
            const modnet_handler h = source ? tone_handler : kEffects[random_in(&seed, 0, std::size(kEffects) - 1)];
            uint32_t flags = 0;
            if (random_in(&seed, 0, 15) == 0) flags |= MODNET_FLAG_MUTE;
            if (random_in(&seed, 0, 31) == 0) flags |= MODNET_FLAG_SOLO;
            const int m = modnet_add_synth(h, nullptr, flags, 0, 0, 0, net);
            modnet_module& mod = net->modules[m];
            for (int c = 0; c < mod.ctls_num; c++) {
                const modnet_ctl& ctl = mod.ctls[c];
                *ctl.value = random_in(&seed, 0, 2) == 0 ? ctl.def : random_in(&seed, ctl.min, ctl.max);
            }
            if (h == counted_filter && random_in(&seed, 0, 1)) {
                // Mostly the album's settings: HQ stereo at full Mix.
                auto* d = static_cast<filter::filter_data*>(mod.data);
                d->ctl.raw[filter::CTL_MODE] = 0;
                d->ctl.raw[filter::CTL_MIX] = 256;
            }
            modnet_setup_finished(m, net);
            if (!source) {
                const int links = random_in(&seed, 1, 3);
                for (int l = 0; l < links; l++)
                    modnet_make_link(m, modules[random_in(&seed, 0, static_cast<int>(modules.size()) - 1)], net);
            }
            modules.push_back(m);
        }
        for (int m : modules) {
            bool taken = false;
            for (int d : modules)
                for (int l = 0; l < net->modules[d].links_num; l++) taken = taken || net->modules[d].links[l] == m;
            if (!taken || random_in(&seed, 0, 7) == 0) modnet_make_link(0, m, net);
        }
        // Entries the render skips, as loaded files may hold them: the module
        // itself, the output module, a free slot, a number out of range.
        const int m = modules[random_in(&seed, sources, static_cast<int>(modules.size()) - 1)];
        int32_t free_slot = 999;
        for (int s = net->modules_num - 1; s > 0; s--)
            if (!(net->modules[s].flags & MODNET_FLAG_EXISTS)) free_slot = s;
        modnet_module& mod = net->modules[m];
        const int32_t skipped[] = {m, 0, free_slot, -5};
        for (int l = 0; l < mod.links_num; l++)
            if (mod.links[l] < 0) mod.links[l] = skipped[l % 4];
    }
    ~random_net() { modnet_close(net); }
    random_net(const random_net&) = delete;
    random_net& operator=(const random_net&) = delete;
};

// The modules the link order renders, in its order (for links without
// cycles).
void link_order(int m, modnet_net* net, std::vector<int>* order, std::vector<char>* seen) {
    const modnet_module& mod = net->modules[m];
    for (int l = 0; l < mod.links_num; l++) {
        const int s = mod.links[l];
        if (s <= 0 || s >= net->modules_num || s == m || !(net->modules[s].flags & MODNET_FLAG_EXISTS) || (*seen)[s])
            continue;
        (*seen)[s] = 1;
        link_order(s, net, order, seen);
    }
    if (m != 0) order->push_back(m);
}

void pull_one_at_a_time(int frames, modnet_net* net) {
    modnet_render_begin(frames, net);
    std::vector<int> order;
    std::vector<char> seen(net->modules_num, 0);
    link_order(0, net, &order, &seen);
    for (int m : order) modnet_render_module(m, frames, net);
    modnet_render_module(0, frames, net);
}

void render_whole(int frames, modnet_net* net) {
    modnet_render_begin(frames, net);
    modnet_render_module(0, frames, net);
}

// Every module's outputs and the output module's mix, bit for bit.
testing::AssertionResult same_render(const modnet_net* a, const modnet_net* b, int frames) {
    for (int m = 0; m < a->modules_num; m++) {
        const modnet_module& x = a->modules[m];
        const modnet_module& y = b->modules[m];
        if (!(x.flags & MODNET_FLAG_EXISTS)) continue;
        if (x.outputs_num != y.outputs_num) return testing::AssertionFailure() << "module " << m << " outputs";
        if ((x.flags & MODNET_FLAG_RENDERED) != (y.flags & MODNET_FLAG_RENDERED))
            return testing::AssertionFailure() << "module " << m << " rendered";
        for (int c = 0; c < MODNET_MAX_CHANNELS; c++) {
            const float* xb = m == 0 ? x.in[c] : x.out[c];
            const float* yb = m == 0 ? y.in[c] : y.out[c];
            if (!xb) continue;
            const int32_t xe = m == 0 ? x.in_empty[c] : x.out_empty[c], ye = m == 0 ? y.in_empty[c] : y.out_empty[c];
            if (xe != ye) return testing::AssertionFailure() << "module " << m << " ch " << c << " empty marks";
            testing::AssertionResult same = same_bits(xb, yb, frames);
            if (!same) return same << " (module " << m << " ch " << c << ")";
        }
    }
    return testing::AssertionSuccess();
}

void expect_scheduled_as_link_order(uint32_t seed, int* batched_blocks) {
    SCOPED_TRACE(testing::Message() << "network " << seed);
    random_net scheduled(seed), pulled(seed);
    uint32_t blocks = seed;
    for (int k = 0; k < 12; k++) {
        const int n = k < 2 ? MODNET_MAX_FRAMES : random_in(&blocks, 1, MODNET_MAX_FRAMES);
        const uint32_t start = shared_noise_state();
        const int batches = g_batches;
        render_whole(n, scheduled.net);
        if (g_batches > batches) ++*batched_blocks;
        const uint32_t scheduled_noise = shared_noise_state();
        set_shared_noise_state(start);
        const int scheduled_batches = g_batches;
        pull_one_at_a_time(n, pulled.net);
        ASSERT_EQ(g_batches, scheduled_batches) << "a module pulled alone joined a batch";
        ASSERT_EQ(scheduled_noise, shared_noise_state()) << "block " << k;
        ASSERT_TRUE(same_render(scheduled.net, pulled.net, n)) << "block " << k << " of " << n << " frames";
    }
}

TEST(RenderOrder, ScheduledAsTheLinkOrder) {
    const kernel_level_keeper level;
    for (bool plain : {false, true}) {
        g_kernel_level = plain ? kernel_level{} : level.machine;
        int batched_blocks = 0;
        for (uint32_t seed = 1; seed <= 120; seed++) expect_scheduled_as_link_order(seed, &batched_blocks);
        // The networks give the scheduled render something to batch.
        EXPECT_GT(batched_blocks, 200) << (plain ? "plain" : "kernels");
    }
}

// Two sibling Filters fed by one source, and a pair of effects A and B
// linked both ways with loaded links (make_link refuses a cycle).
struct cycle_net {
    modnet_net* net;
    int a, b;
    explicit cycle_net(bool stale) {
        net = static_cast<modnet_net*>(mem_new(0, sizeof(modnet_net), "render order test"));
        modnet_init(0, 44100, net);
        const int source = modnet_add_synth(tone_handler, nullptr, 0, 0, 0, 0, net);
        for (int k = 0; k < 2; k++) {
            const int f = modnet_add_synth(counted_filter, nullptr, 0, 0, 0, 0, net);
            modnet_make_link(f, source, net);
            modnet_make_link(0, f, net);
        }
        a = modnet_add_synth(echo_handler, nullptr, 0, 0, 0, 0, net);
        b = modnet_add_synth(counted_filter, nullptr, 0, 0, 0, 0, net);
        // A pulls the source and B; B pulls A. With the source first, A has
        // input when the walk reaches it again through B, and B reads A's
        // output of the last block; with B first, B skips A.
        modnet_make_link(a, source, net);
        modnet_make_link(b, source, net);
        net->modules[a].links[stale ? 0 : 1] = source;
        net->modules[a].links[stale ? 1 : 0] = b;
        net->modules[b].links[0] = a;
        modnet_make_link(0, a, net);
    }
    ~cycle_net() { modnet_close(net); }
    cycle_net(const cycle_net&) = delete;
    cycle_net& operator=(const cycle_net&) = delete;
};

TEST(RenderOrder, CyclesAsTheLinkOrder) {
    for (bool stale : {false, true}) {
        SCOPED_TRACE(stale ? "a stale read" : "a skipped entry");
        cycle_net scheduled(stale), linked(stale);
        linked.net->cpu_usage_enable = 1;
        const int batches = g_batches;
        for (int k = 0; k < 6; k++) {
            const int n = 1000 + 517 * k;
            const uint32_t start = shared_noise_state();
            render_whole(n, scheduled.net);
            const uint32_t scheduled_noise = shared_noise_state();
            set_shared_noise_state(start);
            render_whole(n, linked.net);
            ASSERT_EQ(scheduled_noise, shared_noise_state());
            ASSERT_TRUE(same_render(scheduled.net, linked.net, n)) << "block " << k;
        }
        // Only the cycle that reads an output of the last block goes in link
        // order; the other batches its siblings.
        EXPECT_EQ(g_batches > batches, !stale);
    }
}

}  // namespace
