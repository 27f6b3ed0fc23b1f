// SPDX-License-Identifier: MIT
// Module network core: the slot table, links, controllers, chunks and the
// pull render that walks the links from the output module in slot 0, calling
// each module's handler once per block and skipping silent buffers.
#include "modnet/modnet.h"

#include <cstdint>
#include <cstring>

#include "base/clock.h"
#include "base/dprint.h"
#include "base/mem.h"
#include "modnet/dsp.h"
#include "modnet/generator_data.h"
#include "modnet/types.h"

namespace {

// Buffers and `in_empty`/`out_empty`: every buffer holds MODNET_MAX_FRAMES
// floats of one channel; its counter says how many leading frames are known
// to be zero, so a silent module only clears what is not already clear and a
// silent source is neither copied nor added downstream.
//
// Links: module m pulls from the modules named in m.links. Song files load
// link arrays as they are, so the render cannot trust them: entries naming
// the output module, the module itself, a free slot or a module whose render
// is still in progress (a cycle) are skipped, and MODNET_FLAG_RENDERING marks
// the modules on the current pull path so that no cycle recurses.

constexpr int32_t kBufferBytes = MODNET_MAX_FRAMES * static_cast<int32_t>(sizeof(float));
// The output module's global volume: 256 passes the sum unscaled; a new
// network starts at 52.
constexpr int32_t kVolumeUnity = 256, kStartVolume = 52;
constexpr int32_t kTableGrowth = 4;
static_assert(MODNET_MAX_MODULES % kTableGrowth == 0, "the table grows up to the limit exactly");
constexpr int32_t kLinkGrowth = 4;
constexpr int32_t kFirstChunkEntries = 16;
// Chunk numbers stay below this, so that a chunk table of chunk + 1 entries
// keeps its byte size within a 32-bit block size.
constexpr int32_t kChunkNumberLimit = 0x7FFFFFF;
static_assert(int64_t{kChunkNumberLimit} * sizeof(void*) < INT32_MAX);

// Checks the number alone: a free slot inside the table passes too, so a caller that needs a live
// module has to test MODNET_FLAG_EXISTS as well.
bool in_range(int module, const modnet_net* net) {
    return net && net->modules && module >= 0 && module < net->modules_num;
}

modnet_module* slot(int module, modnet_net* net) { return in_range(module, net) ? &net->modules[module] : nullptr; }

// Entries of a link array; a count without an array (bad loaded data) is none.
int32_t links_count(const modnet_module& m) { return m.links && m.links_num > 0 ? m.links_num : 0; }

// Handlers report their channel counts as a plain intptr_t, and the counts index the fixed in/out
// arrays of a module, so they are cut to 0..MODNET_MAX_CHANNELS before they are stored.
int32_t clamp_channels(intptr_t n) {
    if (n < 0) return 0;
    return n > MODNET_MAX_CHANNELS ? MODNET_MAX_CHANNELS : static_cast<int32_t>(n);
}

// The channel buffers have room for MODNET_MAX_FRAMES floats. A longer request is cut to that, not
// split into blocks, and a negative one renders nothing.
int32_t clamp_frames(int frames) {
    if (frames < 0) return 0;
    return frames > MODNET_MAX_FRAMES ? MODNET_MAX_FRAMES : frames;
}

// Makes the first `frames` floats zero by writing just the part past the counter. With *empty = 64
// and frames = 256 it clears 64..255 and leaves the counter at 256; a second call then writes
// nothing. A counter above frames is lowered to frames, which understates the silence but stays
// true. Code that writes sound into a buffer must set its counter to 0, or old samples survive
// here.
void zero_tail(float* buffer, int32_t* empty, int32_t frames) {
    if (!buffer) return;
    for (int32_t i = *empty < 0 ? 0 : *empty; i < frames; i++) buffer[i] = 0.0f;
    *empty = frames;
}

// Copies name into dest (MODNET_NAME_SIZE bytes), cut so that the decimal
// suffix, when given, always fits.
void set_name(char* dest, const char* name, const char* suffix) {
    int32_t suffix_len = suffix ? mem_strlen(suffix) : 0;
    // One byte is kept for the terminator. For the suffix "12" the name gets MODNET_NAME_SIZE - 3
    // characters, so a long type name loses its end and not its number.
    int32_t room = MODNET_NAME_SIZE - 1 - suffix_len;
    int32_t len = 0;
    while (len < room && name[len]) len++;
    std::memcpy(dest, name, len);
    if (suffix_len) std::memcpy(dest + len, suffix, suffix_len);
    dest[len + suffix_len] = 0;
}

// Entry counts come from the tables' block sizes, so that tables installed
// by a loader need no separate count.
int32_t chunk_entries(const modnet_module* m) {
    // A 128-byte block with 8-byte pointers gives 16 entries. This is the length of the table,
    // including entries whose chunk is null.
    return m->chunks ? mem_get_size(m->chunks) / static_cast<int32_t>(sizeof(void*)) : 0;
}

// Measured apart from chunk_entries because the two tables are separate blocks and may differ in
// length, for example when one of them is absent.
int32_t chunk_flag_entries(const modnet_module* m) {
    return m->chunk_flags ? mem_get_size(m->chunk_flags) / static_cast<int32_t>(sizeof(int32_t)) : 0;
}

// Grows both chunk tables to `entries` entries; false (tables unchanged in
// size) when the memory manager refuses.
bool grow_chunk_tables(modnet_module* m, int32_t entries) {
    // Each table is created or grown on its own, so a module that has one of them gets the other
    // added here. A refused resize keeps the old pointer, and with it the old entries.
    if (!m->chunks) {
        m->chunks = static_cast<void**>(mem_new(0, entries * static_cast<int32_t>(sizeof(void*)), "modnet_new_chunk"));
        if (m->chunks) std::memset(m->chunks, 0, entries * sizeof(void*));
    } else if (mem_get_size(m->chunks) < entries * static_cast<int32_t>(sizeof(void*))) {
        void* grown = mem_resize(m->chunks, entries * static_cast<int32_t>(sizeof(void*)));
        if (grown) m->chunks = static_cast<void**>(grown);
    }
    if (!m->chunk_flags) {
        m->chunk_flags = static_cast<int32_t*>(mem_new(0, entries * static_cast<int32_t>(sizeof(int32_t)), "modnet_new_chunk"));
        if (m->chunk_flags) std::memset(m->chunk_flags, 0, entries * sizeof(int32_t));
    } else if (mem_get_size(m->chunk_flags) < entries * static_cast<int32_t>(sizeof(int32_t))) {
        void* grown = mem_resize(m->chunk_flags, entries * static_cast<int32_t>(sizeof(int32_t)));
        if (grown) m->chunk_flags = static_cast<int32_t*>(grown);
    }
    // Success is judged by the sizes the tables really have, which covers a refusal in any of the
    // four branches above with one test.
    return chunk_entries(m) >= entries && chunk_flag_entries(m) >= entries;
}

// True when `target` can be reached from `from` by following link entries
// (from pulls from ..., which pulls from target). visited has modules_num bytes.
bool reaches(int from, int target, modnet_net* net, uint8_t* visited) {
    // The target is tested before the visited mark, so arriving at it counts however the path got
    // there.
    if (from == target) return true;
    // Loaded links may already contain a cycle. The mark ends the walk at a module seen before,
    // which also limits the recursion depth to the number of slots.
    if (visited[from]) return false;
    visited[from] = 1;
    const modnet_module& m = net->modules[from];
    for (int32_t i = 0; i < links_count(m); i++) {
        int32_t s = m.links[i];
        if (s >= 0 && s < net->modules_num && reaches(s, target, net, visited)) return true;
    }
    return false;
}

// A link dest <- source closes a cycle exactly when source already pulls, directly or through
// others, from dest. If 5 pulls from 4 and 4 from 3, then asking for 3 to pull from 5 walks 5, 4,
// 3 and is refused.
bool would_close_cycle(int dest, int source, modnet_net* net) {
    auto* visited = static_cast<uint8_t*>(mem_new(0, net->modules_num, "modnet_make_link"));
    // Without memory for the marks the question can't be answered, so the link is refused as if it
    // closed a cycle.
    if (!visited) return true;
    std::memset(visited, 0, net->modules_num);
    bool cycle = reaches(source, dest, net, visited);
    mem_free(visited);
    return cycle;
}

// Whether link entry s of module m may be pulled in this block: a used slot
// other than the output module and m itself, rendered already or renderable
// without re-entering a module whose render is in progress.
bool usable_source(int32_t s, int m, modnet_net* net) {
    // The test s <= 0 drops both the output module and the -1 that marks an unused link entry.
    if (s <= 0 || s >= net->modules_num || s == m) return false;
    uint32_t flags = net->modules[s].flags;
    if (!(flags & MODNET_FLAG_EXISTS)) return false;
    if (flags & MODNET_FLAG_RENDERED) return true;
    return !(flags & MODNET_FLAG_RENDERING);
}

// Source channel feeding channel c of a destination: c itself when the
// source has it, else the one used last for this source (-1: none yet).
int source_channel(const modnet_module& src, int c, int last) {
    // This spreads a mono source over a stereo destination: channel 0 returns 0, and channel 1,
    // which the source lacks, falls back to the 0 passed as last. Callers must therefore ask for
    // channels in rising order and start a new source at -1.
    if (c < src.outputs_num && src.out[c]) return c;
    return last;
}

void render_linked(int module, int32_t n, modnet_net* net);

// Gathers the outputs of m's sources into its inputs in link order: the first
// source gathered in the block is copied, later ones are added. A source not
// yet rendered is rendered first when `pull` is set (the link order), else
// skipped: a scheduled render has rendered every source that the link order
// would gather, and the rest are the ones the link order skips.
void gather(int m_num, int32_t frames, modnet_net* net, bool pull, bool* gathered) {
    modnet_module& m = net->modules[m_num];
    for (int32_t i = 0; i < links_count(m); i++) {
        int32_t s = m.links[i];
        if (!usable_source(s, m_num, net)) continue;
        modnet_module& src = net->modules[s];
        if (!(src.flags & MODNET_FLAG_RENDERED) && pull) render_linked(s, frames, net);
        if (!(src.flags & MODNET_FLAG_RENDERED)) continue;
        *gathered = true;
        bool first = !(m.flags & MODNET_FLAG_RENDERED);
        int last = -1;
        int32_t channels = m.outputs_num < MODNET_MAX_CHANNELS ? m.outputs_num : MODNET_MAX_CHANNELS;
        for (int c = 0; c < channels; c++) {
            last = source_channel(src, c, last);
            if (last < 0 || !m.in[c]) continue;
            const float* from = src.out[last];
            float* to = m.in[c];
            int32_t src_empty = src.out_empty[last];
            if (first) {
                int32_t start = src_empty < m.in_empty[c] ? src_empty : m.in_empty[c];
                if (start < 0) start = 0;
                for (int32_t f = start; f < frames; f++) to[f] = from[f];
                m.in_empty[c] = src_empty < frames ? (src_empty < 0 ? 0 : src_empty) : frames;
            } else if (src_empty == 0) {
                for (int32_t f = 0; f < frames; f++) to[f] += from[f];
                m.in_empty[c] = 0;
            }
        }
        m.flags |= MODNET_FLAG_RENDERED;
    }
}

// Calls visit(entry, channel, samples) for every link entry of the output
// module whose source was rendered with sound on the channel feeding that
// input channel, in link order and channel order.
template <class Visit>
void for_each_output_source(modnet_net* net, Visit visit) {
    modnet_module& out = net->modules[0];
    const int32_t channels = out.outputs_num < MODNET_MAX_CHANNELS ? out.outputs_num : MODNET_MAX_CHANNELS;
    for (int32_t i = 0; i < links_count(out); i++) {
        int32_t s = out.links[i];
        if (!usable_source(s, 0, net)) continue;
        const modnet_module& src = net->modules[s];
        if (!(src.flags & MODNET_FLAG_RENDERED)) continue;
        int last = -1;
        for (int c = 0; c < channels; c++) {
            last = source_channel(src, c, last);
            if (last < 0 || !out.in[c] || src.out_empty[last] != 0) continue;
            visit(i, c, src.out[last]);
        }
    }
}

// to[f] += from[f] for the block, then times `volume` when scaled. A channel
// still clear from the block's start is not read: 0.0f + from[f] is the same
// sum (and makes -0 arrive as +0, as adding to the clear buffer does).
void mix_into(float* to, const float* from, int32_t frames, bool clear, bool scaled, float volume) {
    if (clear && scaled) {
        for (int32_t f = 0; f < frames; f++) to[f] = (0.0f + from[f]) * volume;
    } else if (clear) {
        for (int32_t f = 0; f < frames; f++) to[f] = 0.0f + from[f];
    } else if (scaled) {
        for (int32_t f = 0; f < frames; f++) to[f] = (to[f] + from[f]) * volume;
    } else {
        for (int32_t f = 0; f < frames; f++) to[f] += from[f];
    }
}

// The output module's sum of its rendered sources. Nothing reads its inputs
// while the sources render, so the sums wait until all are done, and the
// last source into each channel applies the global volume as it adds.
void mix_output(int32_t frames, modnet_net* net) {
    modnet_module& out = net->modules[0];
    const bool scaled = net->global_volume != kVolumeUnity;
    const float volume = static_cast<float>(net->global_volume) * 0.00390625f;  // 1/256
    int32_t last_entry[MODNET_MAX_CHANNELS];
    for (int32_t& e : last_entry) e = -1;
    for_each_output_source(net, [&](int32_t i, int c, const float*) { last_entry[c] = i; });
    for_each_output_source(net, [&](int32_t i, int c, const float* from) {
        mix_into(out.in[c], from, frames, out.in_empty[c] >= frames, scaled && last_entry[c] == i, volume);
        out.in_empty[c] = 0;
    });
    if (!scaled) return;
    // A channel that holds sound no source of this block added (its buffer
    // was not cleared for the block) takes the volume on its own.
    for (int c = 0; c < MODNET_MAX_CHANNELS; c++) {
        if (!out.in[c] || out.in_empty[c] != 0 || last_entry[c] >= 0) continue;
        for (int32_t f = 0; f < frames; f++) out.in[c][f] *= volume;
    }
}

// With a solo somewhere in the net, a soloed module is heard even when it is muted, other
// generators are silenced, and effects pass unless muted, so that a soloed generator still gets
// through the effects behind it.
bool silenced(uint32_t flags, const modnet_net* net) {
    if (!net->solo_mode) return flags & MODNET_FLAG_MUTE;
    if (flags & MODNET_FLAG_SOLO) return false;
    return flags & (MODNET_FLAG_GENERATOR | MODNET_FLAG_MUTE);
}

bool has_render(const modnet_module& m) { return (m.flags & MODNET_FLAG_INITIALIZED) && m.handler; }

int32_t output_channels(const modnet_module& m) {
    return m.outputs_num < MODNET_MAX_CHANNELS ? m.outputs_num : MODNET_MAX_CHANNELS;
}

// An effect that gathered no source renders from cleared inputs.
void clear_unfed_inputs(modnet_module& m, bool gathered, int32_t n) {
    if (gathered || !(m.flags & MODNET_FLAG_EFFECT)) return;
    for (int c = 0; c < m.inputs_num && c < MODNET_MAX_CHANNELS; c++) zero_tail(m.in[c], &m.in_empty[c], n);
}

// What follows a handler's render answer (when `called`): the silencing of
// a muted module, the frame count and CPU ticks, and the outputs' marks;
// without sound the outputs are cleared. Marks m rendered.
void finish_render(modnet_module& m, int32_t n, bool called, intptr_t answer, bool silence, int32_t ticks) {
    const int32_t channels = output_channels(m);
    if (called) {
        if (answer && silence) {
            for (int c = 0; c < channels; c++)
                if (m.out[c]) std::memset(m.out[c], 0, n * sizeof(float));
        }
        m.render_time += ticks;
        m.render_frames += n;
        if (answer) {
            for (int c = 0; c < channels; c++)
                if (m.out[c]) m.out_empty[c] = 0;
            m.flags = (m.flags | MODNET_FLAG_RENDERED) & ~MODNET_FLAG_RENDERING;
            return;
        }
    }
    for (int c = 0; c < channels; c++) zero_tail(m.out[c], &m.out_empty[c], n);
    m.flags = (m.flags | MODNET_FLAG_RENDERED) & ~MODNET_FLAG_RENDERING;
}

// Renders module m alone from its gathered inputs.
void render_gathered(int module, int32_t n, bool gathered, modnet_net* net) {
    modnet_module& m = net->modules[module];
    clear_unfed_inputs(m, gathered, n);
    if (!has_render(m)) return finish_render(m, n, false, 0, false, 0);
    const int32_t start = net->cpu_usage_enable ? cpu_time_ticks() : 0;
    const bool silence = silenced(m.flags, net);
    const intptr_t answer = m.handler(m.data, module, m.in, m.out, n, MODNET_CMD_RENDER_REPLACE, net);
    finish_render(m, n, true, answer, silence, net->cpu_usage_enable ? clock_diff(cpu_time_ticks(), start) : 0);
}

// The link order: module m after its sources, depth first in link order.
void render_linked(int module, int32_t n, modnet_net* net) {
    modnet_module& m = net->modules[module];
    if (!(m.flags & MODNET_FLAG_EXISTS) || (m.flags & (MODNET_FLAG_RENDERED | MODNET_FLAG_RENDERING))) return;
    m.flags |= MODNET_FLAG_RENDERING;
    bool gathered = false;
    gather(module, n, net, true, &gathered);
    render_gathered(module, n, gathered, net);
}

void render_output_linked(int32_t frames, modnet_net* net) {
    modnet_module& out = net->modules[0];
    out.flags |= MODNET_FLAG_RENDERING;
    for (int32_t i = 0; i < links_count(out); i++) {
        int32_t s = out.links[i];
        if (usable_source(s, 0, net) && !(net->modules[s].flags & MODNET_FLAG_RENDERED))
            render_linked(s, frames, net);
    }
    out.flags &= ~MODNET_FLAG_RENDERING;
    mix_output(frames, net);
}

// The scheduled render. A type may render several of its modules in one
// call (MODNET_CMD_RENDER_BATCH) when none of them feeds another: the Filter
// runs up to four side by side in one vector register. To find such
// modules, a block first walks the links exactly as the link order would
// render them (the plan), and asks each module whether it may join a batch
// (MODNET_CMD_BATCH_CLASS) and how many draws of the shared denormal noise
// its render makes (MODNET_CMD_NOISE_DRAWS). It then renders, in plan order,
// every module whose planned sources are done and that joins no batch, until
// only batch members are ready; the ready members of one handler and class
// render together; and so on until every planned module is done.
//
// Every module thus sees the inputs of the link order: its sources are done
// before it gathers them, and nothing but a module's own render writes its
// outputs. Every module draws its noise from the place the link order gives
// it, the sum of the draws of the modules planned before it (each state found
// by the jump-ahead), and the block leaves the shared state where the link
// order leaves it. Blocks with fewer than two batch members, with CPU usage
// measured per module, or whose links form a cycle through which a module
// reads an output of the previous block, render in the link order itself.
struct render_plan {
    int32_t count = 0;
    int32_t order[MODNET_MAX_MODULES];       // planned modules, in link order
    int16_t index[MODNET_MAX_MODULES];       // plan index of a module number, -1 when not planned
    uint8_t on_path[MODNET_MAX_MODULES];     // the walk is inside this module's sources
    uint8_t has_input[MODNET_MAX_MODULES];   // the link order has gathered a source into it
    intptr_t batch_class[MODNET_MAX_MODULES];  // by plan index; 0: renders alone
    uint32_t noise[MODNET_MAX_MODULES];      // by plan index: the noise state its draws start from
    int32_t members = 0;                     // modules with a batch class
    bool stale_read = false;                 // a cycle reads an output of the previous block
};

// Plans module m after its sources, as render_linked renders them: an entry
// whose module is inside the walk (a cycle) is skipped, unless that module
// has gathered a source already, when the link order reads its outputs as
// the previous block left them.
void plan_module(int m, modnet_net* net, render_plan* p) {
    p->on_path[m] = 1;
    const modnet_module& mod = net->modules[m];
    for (int32_t i = 0; i < links_count(mod); i++) {
        const int32_t s = mod.links[i];
        if (s <= 0 || s >= net->modules_num || s == m || !(net->modules[s].flags & MODNET_FLAG_EXISTS)) continue;
        if (p->on_path[s]) {
            if (p->has_input[s]) p->stale_read = true;
            continue;
        }
        if (!(net->modules[s].flags & MODNET_FLAG_RENDERED) && p->index[s] < 0) plan_module(s, net, p);
        p->has_input[m] = 1;
    }
    p->on_path[m] = 0;
    p->index[m] = static_cast<int16_t>(p->count);
    p->order[p->count++] = m;
}

// Asks every planned module for its batch class; true when the block is
// worth scheduling.
bool plan_batches(int32_t n, modnet_net* net, render_plan* p) {
    if (p->stale_read || net->cpu_usage_enable) return false;
    for (int32_t k = 0; k < p->count; k++) {
        modnet_module& m = net->modules[p->order[k]];
        p->batch_class[k] =
            has_render(m) ? m.handler(m.data, p->order[k], m.in, m.out, n, MODNET_CMD_BATCH_CLASS, net) : 0;
        if (p->batch_class[k]) p->members++;
    }
    return p->members >= 2;
}

// The noise state each planned module starts from in the link order; the
// state after the last one.
uint32_t plan_noise(int32_t n, modnet_net* net, render_plan* p) {
    uint32_t state = g_denormal_noise.state;
    for (int32_t k = 0; k < p->count; k++) {
        p->noise[k] = state;
        modnet_module& m = net->modules[p->order[k]];
        if (!has_render(m)) continue;
        const intptr_t draws = m.handler(m.data, p->order[k], m.in, m.out, n, MODNET_CMD_NOISE_DRAWS, net);
        if (draws > 0) state = denormal_noise_jump(state, static_cast<uint64_t>(draws));
    }
    return state;
}

// Whether every source that planned module k gathers in the link order is
// done: those planned before it (the ones planned after it are the cycle
// entries the link order skips).
bool sources_done(int32_t k, const render_plan& p, const uint8_t* done, modnet_net* net) {
    const modnet_module& m = net->modules[p.order[k]];
    for (int32_t i = 0; i < links_count(m); i++) {
        const int32_t s = m.links[i];
        if (s < 0 || s >= net->modules_num) continue;
        const int32_t j = p.index[s];
        if (j >= 0 && j < k && !done[j]) return false;
    }
    return true;
}

void render_planned_alone(int32_t k, int32_t n, const render_plan& p, modnet_net* net) {
    g_denormal_noise.state = p.noise[k];
    bool gathered = false;
    gather(p.order[k], n, net, false, &gathered);
    render_gathered(p.order[k], n, gathered, net);
}

// Renders the planned modules at the given plan indexes (of one handler
// and class) in one MODNET_CMD_RENDER_BATCH.
void render_planned_batch(const int32_t* ks, int32_t count, int32_t n, const render_plan& p, modnet_net* net) {
    int32_t modules[MODNET_MAX_MODULES];
    uint32_t noise[MODNET_MAX_MODULES];
    intptr_t answers[MODNET_MAX_MODULES];
    bool silence[MODNET_MAX_MODULES];
    for (int32_t b = 0; b < count; b++) {
        modules[b] = p.order[ks[b]];
        noise[b] = p.noise[ks[b]];
        answers[b] = 0;
        modnet_module& m = net->modules[modules[b]];
        bool gathered = false;
        gather(modules[b], n, net, false, &gathered);
        clear_unfed_inputs(m, gathered, n);
        silence[b] = silenced(m.flags, net);
    }
    const modnet_batch batch = {count, modules, noise, answers};
    modnet_module& first = net->modules[modules[0]];
    net->batch = &batch;
    first.handler(first.data, modules[0], first.in, first.out, n, MODNET_CMD_RENDER_BATCH, net);
    net->batch = nullptr;
    for (int32_t b = 0; b < count; b++) finish_render(net->modules[modules[b]], n, true, answers[b], silence[b], 0);
}

// Renders the plan: rounds of the ready modules that render alone (in plan
// order, so that a chain of them goes in one round), then the ready batch
// members, grouped by handler and class in plan order.
void render_plan_scheduled(int32_t n, render_plan* p, modnet_net* net) {
    const uint32_t end_state = plan_noise(n, net, p);
    uint8_t done[MODNET_MAX_MODULES] = {};
    int32_t remaining = p->count;
    while (remaining > 0) {
        int32_t rendered = 0;
        for (int32_t k = 0; k < p->count; k++) {
            if (done[k] || p->batch_class[k] || !sources_done(k, *p, done, net)) continue;
            render_planned_alone(k, n, *p, net);
            done[k] = 1;
            rendered++;
        }
        int32_t ready[MODNET_MAX_MODULES];
        int32_t ready_count = 0;
        for (int32_t k = 0; k < p->count; k++)
            if (!done[k] && p->batch_class[k] && sources_done(k, *p, done, net)) ready[ready_count++] = k;
        for (int32_t r = 0; r < ready_count; r++) {
            const int32_t k = ready[r];
            if (done[k]) continue;
            const modnet_handler handler = net->modules[p->order[k]].handler;
            int32_t group[MODNET_MAX_MODULES];
            int32_t size = 0;
            for (int32_t q = r; q < ready_count; q++) {
                const int32_t j = ready[q];
                if (done[j] || p->batch_class[j] != p->batch_class[k] || net->modules[p->order[j]].handler != handler)
                    continue;
                group[size++] = j;
                done[j] = 1;
            }
            if (size == 1) render_planned_alone(k, n, *p, net);
            else render_planned_batch(group, size, n, *p, net);
            rendered += size;
        }
        // Every round renders something: the plan order is a render order.
        if (rendered == 0) break;
        remaining -= rendered;
    }
    g_denormal_noise.state = end_state;
}

// Plans the block from module (0: the output module's sources) and renders
// it scheduled; false, having rendered nothing, when the link order is to
// render it.
bool render_scheduled(int module, int32_t n, modnet_net* net) {
    if (net->modules_num > MODNET_MAX_MODULES) return false;
    render_plan p;
    for (int32_t i = 0; i < net->modules_num; i++) {
        p.index[i] = -1;
        p.on_path[i] = p.has_input[i] = 0;
    }
    if (module == 0) {
        const modnet_module& out = net->modules[0];
        for (int32_t i = 0; i < links_count(out); i++) {
            const int32_t s = out.links[i];
            if (usable_source(s, 0, net) && !(net->modules[s].flags & MODNET_FLAG_RENDERED) && p.index[s] < 0)
                plan_module(s, net, &p);
        }
    } else {
        plan_module(module, net, &p);
    }
    if (!plan_batches(n, net, &p)) return false;
    render_plan_scheduled(n, &p, net);
    if (module == 0) mix_output(n, net);
    return true;
}

// Frees what a module record holds (its data, chunks, buffers and links).
void free_module(modnet_module& m, int module, modnet_net* net) {
    if (m.handler && (m.flags & MODNET_FLAG_INITIALIZED))
        m.handler(m.data, module, nullptr, nullptr, 0, MODNET_CMD_CLOSE, net);
    mem_free(m.data);
    m.data = nullptr;
    for (int32_t i = 0; i < chunk_entries(&m); i++) mem_free(m.chunks[i]);
    mem_free(m.chunks);
    mem_free(m.chunk_flags);
    m.chunks = nullptr;
    m.chunk_flags = nullptr;
    for (int c = 0; c < MODNET_MAX_CHANNELS; c++) {
        mem_free(m.in[c]);
        mem_free(m.out[c]);
        m.in[c] = m.out[c] = nullptr;
    }
    mem_free(m.links);
}

// Frees what a slot holds and clears it; the slot's number stays valid.
void release_slot(int module, modnet_net* net) {
    modnet_module& m = net->modules[module];
    free_module(m, module, net);
    m.links = nullptr;
    m.links_num = 0;
    for (int32_t i = 0; i < net->modules_num; i++) {
        modnet_module& other = net->modules[i];
        if (!(other.flags & MODNET_FLAG_EXISTS)) continue;
        for (int32_t l = 0; l < links_count(other); l++)
            if (other.links[l] == module) other.links[l] = -1;
    }
    m.handler = nullptr;
    m.flags = 0;
    m.ctls_num = 0;
}

// The zero fill is what makes it right for modnet_add_synth to start the buffer's counter at
// MODNET_MAX_FRAMES.
float* new_buffer() {
    auto* b = static_cast<float*>(mem_new(0, kBufferBytes, "modnet_add_synth"));
    if (b) std::memset(b, 0, kBufferBytes);
    return b;
}

// The table grows by whole steps until it holds entries slots; false
// without memory.
bool grow_table(int32_t entries, modnet_net* net) {
    if (entries <= net->modules_num) return true;
    int32_t grown_num = (entries + kTableGrowth - 1) / kTableGrowth * kTableGrowth;
    void* grown;
    if (net->modules) {
        grown = mem_resize(net->modules, grown_num * static_cast<int32_t>(sizeof(modnet_module)));
    } else {
        grown = mem_new(0, grown_num * static_cast<int32_t>(sizeof(modnet_module)), "modnet_init");
        if (grown) std::memset(grown, 0, grown_num * sizeof(modnet_module));
    }
    if (!grown) return false;
    net->modules = static_cast<modnet_module*>(grown);
    net->modules_num = grown_num;
    return true;
}

int take_free_slot(modnet_net* net) {
    for (int32_t i = 0; i < net->modules_num; i++)
        if (!(net->modules[i].flags & MODNET_FLAG_EXISTS)) return i;
    if (net->modules_num + kTableGrowth > MODNET_MAX_MODULES) {
        dprint("MODNET: no free module slot, %d modules at most\n", MODNET_MAX_MODULES);
        return -1;
    }
    int first_new = net->modules_num;
    return grow_table(first_new + kTableGrowth, net) ? first_new : -1;
}

void add_starter_network(modnet_net* net) {
    int gen = modnet_add_synth(generator_handler, nullptr, MODNET_FLAG_EXISTS, 128, 512, 0, net);
    if (gen > 0) {
        modnet_module& g = net->modules[gen];
        if (g.ctls_num == generator::CTLS_NUM) {
            *g.ctls[generator::CTL_RELEASE].value = 512;
            *g.ctls[generator::CTL_SUSTAIN].value = 0;
        }
        modnet_setup_finished(gen, net);
    }
    int echo = modnet_add_synth(echo_handler, nullptr, 0, 512, 512, 0, net);
    if (echo > 0) modnet_setup_finished(echo, net);
    if (echo > 0) modnet_make_link(0, echo, net);
    if (echo > 0 && gen > 0) modnet_make_link(echo, gen, net);
}

}  // namespace

void modnet_init(int32_t flags, int32_t sampling_freq, modnet_net* net) {
    if (!net) return;
    std::memset(net, 0, sizeof *net);
    net->sampling_freq = sampling_freq;
    net->global_volume = kStartVolume;
    auto* table = static_cast<modnet_module*>(mem_new(0, kTableGrowth * static_cast<int32_t>(sizeof(modnet_module)), "modnet_init"));
    if (!table) return;
    std::memset(table, 0, kTableGrowth * sizeof(modnet_module));
    net->modules = table;
    net->modules_num = kTableGrowth;
    modnet_add_synth(nullptr, "OUT", MODNET_FLAG_OUTPUT, 896, 512, 0, net);
    if (flags & MODNET_INIT_STARTER) add_starter_network(net);
}

int modnet_add_synth(modnet_handler handler, const char* name, uint32_t flags, int32_t x, int32_t y, int32_t z,
                     modnet_net* net) {
    if (!net) return -1;
    int n = take_free_slot(net);
    if (n < 0) return -1;
    modnet_module& m = net->modules[n];
    std::memset(&m, 0, sizeof m);
    m.handler = handler;
    m.flags = flags | MODNET_FLAG_EXISTS;
    if (handler) m.flags |= static_cast<uint32_t>(handler(nullptr, 0, nullptr, nullptr, 0, MODNET_CMD_GET_FLAGS, nullptr));
    m.flags &= ~(MODNET_FLAG_RENDERED | MODNET_FLAG_RENDERING | MODNET_FLAG_INITIALIZED);
    m.x = x;
    m.y = y;
    m.z = z;
    if (name) {
        set_name(m.name, name, nullptr);
    } else if (!(m.flags & MODNET_FLAG_OUTPUT)) {
        const char* type = handler ? reinterpret_cast<const char*>(handler(nullptr, 0, nullptr, nullptr, 0, MODNET_CMD_GET_NAME, nullptr))
                                   : nullptr;
        if (!type || !type[0]) type = "SYNTH";
        int32_t highest = 0;
        for (int32_t i = 0; i < net->modules_num; i++)
            if (i != n && net->modules[i].handler == handler && net->modules[i].instance_num > highest)
                highest = net->modules[i].instance_num;
        m.instance_num = highest + 1;
        char suffix[16] = "";
        if (m.instance_num > 1) sprint(suffix, "%d", m.instance_num);
        set_name(m.name, type, suffix);
    }
    if (handler) {
        intptr_t size = handler(nullptr, n, nullptr, nullptr, 0, MODNET_CMD_GET_DATA_SIZE, net);
        if (size > 0) {
            m.data = size <= INT32_MAX ? mem_new(0, static_cast<int32_t>(size), "modnet_add_synth") : nullptr;
            if (!m.data) {
                // The type expects its private data once INIT is sent: without
                // it the module cannot exist.
                dprint("MODNET: no memory for the data of module %d\n", n);
                release_slot(n, net);
                return -1;
            }
        }
        handler(m.data, n, nullptr, nullptr, 0, MODNET_CMD_INIT, net);
        m.flags |= MODNET_FLAG_INITIALIZED;
        m.inputs_num = clamp_channels(handler(m.data, n, nullptr, nullptr, 0, MODNET_CMD_GET_INPUTS_NUM, net));
        m.outputs_num = clamp_channels(handler(m.data, n, nullptr, nullptr, 0, MODNET_CMD_GET_OUTPUTS_NUM, net));
    } else {
        m.flags |= MODNET_FLAG_INITIALIZED;
        m.inputs_num = 2;
        m.outputs_num = 2;
    }
    int32_t channels = m.inputs_num > m.outputs_num ? m.inputs_num : m.outputs_num;
    for (int32_t c = 0; c < channels; c++) {
        m.in[c] = new_buffer();
        m.in_empty[c] = MODNET_MAX_FRAMES;
        bool ok = m.in[c] != nullptr;
        if (!(m.flags & MODNET_FLAG_OUTPUT)) {
            m.out[c] = new_buffer();
            m.out_empty[c] = MODNET_MAX_FRAMES;
            ok = ok && m.out[c];
        }
        if (!ok) {
            // Types write their outputs unchecked: a module missing a buffer
            // is removed rather than left half built.
            dprint("MODNET: no memory for the buffers of module %d\n", n);
            release_slot(n, net);
            return -1;
        }
    }
    m.links = nullptr;
    m.links_num = 0;
    return n;
}

void modnet_remove_synth(int module, modnet_net* net) {
    if (!in_range(module, net)) return;
    release_slot(module, net);
}

int modnet_detach_synth(int module, modnet_module* out, modnet_net* net) {
    if (module <= 0 || !in_range(module, net) || !(net->modules[module].flags & MODNET_FLAG_EXISTS)) return 1;
    *out = net->modules[module];
    std::memset(&net->modules[module], 0, sizeof(modnet_module));
    return 0;
}

int modnet_attach_synth(int module, modnet_module* record, modnet_net* net) {
    if (!net || !net->modules || module <= 0 || module >= MODNET_MAX_MODULES || !(record->flags & MODNET_FLAG_EXISTS))
        return 1;
    if (!grow_table(module + 1, net) || (net->modules[module].flags & MODNET_FLAG_EXISTS)) return 1;
    net->modules[module] = *record;
    std::memset(record, 0, sizeof *record);
    return 0;
}

void modnet_free_detached(int module, modnet_module* record, modnet_net* net) {
    // Types close only what their own data holds, but they want a network.
    modnet_net none{};
    if (record->flags & MODNET_FLAG_EXISTS) free_module(*record, module, net ? net : &none);
    std::memset(record, 0, sizeof *record);
}

bool modnet_link_would_cycle(int dest, int source, modnet_net* net) {
    if (!in_range(dest, net) || !in_range(source, net)) return false;
    return would_close_cycle(dest, source, net);
}

int modnet_shrink_table(int32_t count, modnet_net* net) {
    if (!net || !net->modules || count < 1 || count >= net->modules_num) return 1;
    for (int32_t i = count; i < net->modules_num; i++)
        if (net->modules[i].flags & MODNET_FLAG_EXISTS) return 1;
    // A smaller block that cannot be had leaves the old one, only the count shrinks.
    if (void* smaller = mem_resize(net->modules, count * static_cast<int32_t>(sizeof(modnet_module))))
        net->modules = static_cast<modnet_module*>(smaller);
    net->modules_num = count;
    return 0;
}

void modnet_clear(modnet_net* net) {
    if (!net || !net->modules) return;
    // Starts at 1 so that the output module survives. Its links to the others become -1 as each is
    // released.
    for (int32_t i = 1; i < net->modules_num; i++) release_slot(i, net);
}

void modnet_close(modnet_net* net) {
    if (!net) return;
    if (net->modules) {
        // The table must outlive this loop, because releasing a slot scans the other slots for
        // links to it.
        for (int32_t i = 0; i < net->modules_num; i++) release_slot(i, net);
        mem_free(net->modules);
    }
    // The net itself is freed too, so it must come from the memory manager and the caller's
    // pointer is dead afterwards.
    mem_free(net);
}

// Works as a toggle: if the two modules are linked in either direction, that link is removed and
// no new one is made. Asking twice for a new link therefore ends with none.
void modnet_make_link(int dest, int source, modnet_net* net) {
    if (!in_range(dest, net) || !in_range(source, net)) return;
    modnet_module& d = net->modules[dest];
    modnet_module& s = net->modules[source];
    bool removed = false;
    for (int32_t i = 0; i < links_count(s); i++)
        if (s.links[i] == dest) s.links[i] = -1, removed = true;
    for (int32_t i = 0; i < links_count(d); i++)
        if (d.links[i] == source) d.links[i] = -1, removed = true;
    // The removal comes before the checks below, so that an entry which would be refused as a new
    // link, for example one loaded with a song, can still be taken out.
    if (removed) return;
    // The output module has no outputs, a module cannot feed itself, and a
    // link closing a cycle would leave its modules without a render order.
    if (source == 0 || source == dest) return;
    if (!(d.flags & MODNET_FLAG_EXISTS) || !(s.flags & MODNET_FLAG_EXISTS)) return;
    if (would_close_cycle(dest, source, net)) return;
    // Entries freed by earlier removals are reused before the array grows.
    for (int32_t i = 0; i < links_count(d); i++) {
        if (d.links[i] < 0) {
            d.links[i] = source;
            return;
        }
    }
    int32_t have = links_count(d);
    int32_t grown_num = have + kLinkGrowth;
    int32_t* grown;
    if (d.links) {
        grown = static_cast<int32_t*>(mem_resize(d.links, grown_num * static_cast<int32_t>(sizeof(int32_t))));
    } else {
        grown = static_cast<int32_t*>(mem_new(0, grown_num * static_cast<int32_t>(sizeof(int32_t)), "modnet_make_link"));
    }
    if (!grown) return;
    // New entries must read as unused before the array is installed. With four used entries the
    // array grows to eight: the source goes to index 4, and 5 to 7 hold -1.
    for (int32_t i = have; i < grown_num; i++) grown[i] = -1;
    grown[have] = source;
    d.links = grown;
    d.links_num = grown_num;
}

// The order of a and b doesn't matter. Entries are set to -1 and not closed up, so the other links
// keep their places. Returns 1 if a link was found, else 0.
int modnet_remove_link(int a, int b, modnet_net* net) {
    if (!in_range(a, net) || !in_range(b, net)) return 0;
    modnet_module& ma = net->modules[a];
    modnet_module& mb = net->modules[b];
    int found = 0;
    for (int32_t i = 0; i < links_count(ma); i++)
        if (ma.links[i] == b) ma.links[i] = -1, found = 1;
    for (int32_t i = 0; i < links_count(mb); i++)
        if (mb.links[i] == a) mb.links[i] = -1, found = 1;
    return found;
}

void modnet_register_ctl(int module, const char* name, const char* label, int32_t min, int32_t max, int32_t def,
                         int32_t type, int32_t* value, modnet_net* net) {
    modnet_module* m = slot(module, net);
    if (!m) return;
    // The default is written before the limit is tested, so that the type's field has a defined
    // value even when the controller itself is refused.
    if (value) *value = def;
    if (m->ctls_num >= MODNET_MAX_CTLS) {
        dprint("MODNET: module %d: controller %s refused, %d at most\n", module, name ? name : "", MODNET_MAX_CTLS);
        return;
    }
    // The order of registration gives the controller its number. The loop effect registers Repeats
    // fourth, so it is number 3, the one its handler tests for.
    modnet_ctl& c = m->ctls[m->ctls_num++];
    c.name = name;
    c.label = label;
    c.min = min;
    c.max = max;
    c.def = def;
    // The address is kept and later written through by modnet_store_ctl_value and
    // modnet_setup_finished, so the variable has to stay in place as long as the module exists.
    c.value = value;
    c.type = type;
}

// values must have room for n numbers in the order of the table: entry k drives values[k].
void modnet_register_ctls(int module, const modnet_ctl_desc* table, int n, int32_t* values, modnet_net* net) {
    for (int k = 0; k < n; k++) {
        const modnet_ctl_desc& c = table[k];
        modnet_register_ctl(module, c.name, c.label, c.min, c.max, c.def, c.type, &values[k], net);
    }
}

int modnet_get_number_of_outputs(int module, modnet_net* net) {
    modnet_module* m = slot(module, net);
    return m ? m->outputs_num : 0;
}

int modnet_get_number_of_inputs(int module, modnet_net* net) {
    modnet_module* m = slot(module, net);
    return m ? m->inputs_num : 0;
}

// Changes the count and no buffers. A handler may call it during its own render, since
// modnet_render_module reads the count again after the handler returns.
void modnet_set_number_of_outputs(int count, int module, modnet_net* net) {
    if (modnet_module* m = slot(module, net)) m->outputs_num = clamp_channels(count);
}

void modnet_set_number_of_inputs(int count, int module, modnet_net* net) {
    if (modnet_module* m = slot(module, net)) m->inputs_num = clamp_channels(count);
}

void modnet_new_chunk(int module, int chunk, int32_t size, int32_t flags, modnet_net* net) {
    modnet_module* m = slot(module, net);
    if (!m || chunk < 0 || chunk >= kChunkNumberLimit) return;
    int32_t entries = chunk_entries(m);
    if (!m->chunks && !m->chunk_flags) entries = chunk < kFirstChunkEntries ? kFirstChunkEntries : chunk + 1;
    else if (chunk >= entries) entries = chunk + 1;
    if (!grow_chunk_tables(m, entries)) return;
    mem_free(m->chunks[chunk]);
    if (size < 0) size = 0;
    m->chunks[chunk] = mem_new(0, size, "modnet_new_chunk");
    m->chunk_flags[chunk] = flags;
    if (m->chunks[chunk]) std::memset(m->chunks[chunk], 0, size);
}

void* modnet_get_chunk(int module, int chunk, modnet_net* net) {
    modnet_module* m = slot(module, net);
    if (!m || chunk < 0 || chunk >= chunk_entries(m)) return nullptr;
    return m->chunks[chunk];
}

// Returns 0 on success and 1 for a bad slot or chunk number, in which case size and flags are left
// untouched. flags also stays as it was when the flag table is too short for this chunk.
int modnet_get_chunk_info(int module, int chunk, modnet_net* net, int32_t* size, int32_t* flags) {
    modnet_module* m = slot(module, net);
    if (!m || chunk < 0 || chunk >= chunk_entries(m)) return 1;
    if (size) *size = mem_get_size(m->chunks[chunk]);
    if (flags && chunk < chunk_flag_entries(m)) *flags = m->chunk_flags[chunk];
    return 0;
}

// The length of the table, not the number of chunks in use: after chunk 0 alone has been made it
// is 16.
int32_t modnet_get_chunks_num(int module, modnet_net* net) {
    modnet_module* m = slot(module, net);
    return m ? chunk_entries(m) : 0;
}

void modnet_clear_chunks(int module, modnet_net* net) {
    modnet_module* m = slot(module, net);
    if (!m) return;
    // The loop bound is read from the table's own block, so the table can be freed only after its
    // chunks.
    for (int32_t i = 0; i < chunk_entries(m); i++) mem_free(m->chunks[i]);
    mem_free(m->chunks);
    mem_free(m->chunk_flags);
    m->chunks = nullptr;
    m->chunk_flags = nullptr;
}

// Empties the entry but keeps its flags and the length of the table, so other chunk numbers stay
// valid.
void modnet_clear_chunk(int module, int chunk, modnet_net* net) {
    modnet_module* m = slot(module, net);
    if (!m || chunk < 0 || chunk >= chunk_entries(m)) return;
    mem_free(m->chunks[chunk]);
    m->chunks[chunk] = nullptr;
}

// Resizes an existing chunk and doesn't create one. On success the chunk may have moved, so
// earlier pointers to it must be replaced by the result; on null the old chunk is still in place.
void* modnet_resize_chunk(int module, int chunk, int32_t size, modnet_net* net) {
    modnet_module* m = slot(module, net);
    if (!m || chunk < 0 || chunk >= chunk_entries(m) || !m->chunks[chunk]) return nullptr;
    void* resized = mem_resize(m->chunks[chunk], size);
    if (!resized) return nullptr;
    m->chunks[chunk] = resized;
    return resized;
}

int modnet_get_synth_by_name(const char* name, modnet_net* net) {
    // Stored names have at most MODNET_NAME_SIZE - 1 characters, so a longer one can't match.
    // Among equal names the lowest slot is returned.
    if (!name || !net || !net->modules || mem_strlen(name) >= MODNET_NAME_SIZE) return -1;
    for (int32_t i = 0; i < net->modules_num; i++)
        if (std::strncmp(net->modules[i].name, name, MODNET_NAME_SIZE) == 0) return i;
    return -1;
}

// To be called once the controllers hold their stored values: clamps them, then sends
// SETUP_FINISHED. A value of 300 for a range of 0..256 reaches the type as 256.
void modnet_setup_finished(int module, modnet_net* net) {
    modnet_module* m = slot(module, net);
    if (!m || !m->handler || !(m->flags & MODNET_FLAG_INITIALIZED)) return;
    // Loaders write stored values straight into the controllers; values out
    // of range would reach the type as table indexes or voice counts.
    for (int32_t i = 0; i < m->ctls_num; i++) {
        const modnet_ctl& c = m->ctls[i];
        if (!c.value || c.min > c.max) continue;
        if (*c.value < c.min) *c.value = c.min;
        if (*c.value > c.max) *c.value = c.max;
    }
    m->handler(m->data, module, nullptr, nullptr, 0, MODNET_CMD_SETUP_FINISHED, net);
}

void modnet_store_ctl_value(int module, int ctl_num, int32_t value, modnet_net* net) {
    modnet_module* m = slot(module, net);
    if (!m || ctl_num < 0 || ctl_num >= m->ctls_num) return;
    const modnet_ctl& c = m->ctls[ctl_num];
    if (!c.value) return;
    int64_t v = value > MODNET_CTL_EVENT_FULL ? MODNET_CTL_EVENT_FULL : (value < 0 ? 0 : value);
    if (c.type == MODNET_CTL_SCALED) {
        *c.value =
            static_cast<int32_t>(c.min + ((v * (static_cast<int64_t>(c.max) - c.min)) >> MODNET_CTL_EVENT_SHIFT));
    } else {
        if (v < c.min) v = c.min;
        if (v > c.max) v = c.max;
        *c.value = static_cast<int32_t>(v);
    }
}

// Has to run once before each block is pulled: without it modules still count as rendered and
// would hand on their old output.
void modnet_render_begin(int frames, modnet_net* net) {
    if (!net || !net->modules) return;
    int32_t n = clamp_frames(frames);
    net->solo_mode = 0;
    for (int32_t i = 0; i < net->modules_num; i++) {
        modnet_module& m = net->modules[i];
        m.flags &= ~(MODNET_FLAG_RENDERED | MODNET_FLAG_RENDERING);
        // Settled over the whole table before anything renders, since a soloed module in a late
        // slot also silences generators in earlier ones.
        if (m.flags & MODNET_FLAG_SOLO) net->solo_mode = 1;
        // The output module alone needs clearing here, because its render adds from the start.
        // Other modules have their inputs overwritten by the first source.
        if ((m.flags & MODNET_FLAG_EXISTS) && (m.flags & MODNET_FLAG_OUTPUT)) {
            for (int c = 0; c < MODNET_MAX_CHANNELS; c++) {
                zero_tail(m.in[c], &m.in_empty[c], n);
                zero_tail(m.out[c], &m.out_empty[c], n);
            }
        }
    }
}

void modnet_render_module(int module, int frames, modnet_net* net) {
    if (!in_range(module, net)) return;
    modnet_module& m = net->modules[module];
    if (!(m.flags & MODNET_FLAG_EXISTS) || (m.flags & (MODNET_FLAG_RENDERED | MODNET_FLAG_RENDERING))) return;
    const int32_t n = clamp_frames(frames);
    if (render_scheduled(module, n, net)) return;
    if (module == 0) render_output_linked(n, net);
    else render_linked(module, n, net);
}

// Starts a new measuring period. modnet_cpu_usage_recalc leaves the counters alone, so without
// this call its figures are averages since the last clean.
void modnet_cpu_usage_clean(modnet_net* net) {
    if (!net || !net->modules) return;
    for (int32_t i = 0; i < net->modules_num; i++) {
        net->modules[i].render_time = 0;
        net->modules[i].render_frames = 0;
    }
}

void modnet_cpu_usage_recalc(modnet_net* net) {
    if (!net || !net->modules) return;
    double total = 0;
    for (int32_t i = 0; i < net->modules_num; i++) {
        modnet_module& m = net->modules[i];
        if (!(m.flags & MODNET_FLAG_EXISTS)) continue;
        double seconds = static_cast<double>(m.render_time) / cpu_ticks_per_second();
        // Usage is render time against the playing time of the frames made: 44100 frames at 44100
        // Hz last one second, so 0.05 seconds of work is 5 percent. With no frames or no sampling
        // rate the usage is 0 and nothing is divided by zero.
        double duration = net->sampling_freq > 0 ? static_cast<double>(m.render_frames) / net->sampling_freq : 0;
        double usage = duration > 0 ? seconds / duration * 100 : 0;
        m.cpu_usage = static_cast<int32_t>(usage);
        // Summed before truncation: four modules at 0.75 percent each show 0, yet the net shows 3.
        total += usage;
    }
    net->cpu_usage = static_cast<int32_t>(total);
}
