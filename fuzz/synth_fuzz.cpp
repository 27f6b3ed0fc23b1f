// SPDX-License-Identifier: MIT
// Fuzz target for the module-file loader: the input is added as a module file
// to a fresh song's network. Every module it made is linked to the output and
// plays a note for a few blocks (the render stays finite), then is saved as a
// module file and loaded back, which must give the same module: name, type,
// controller values and chunk contents.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/mem.h"
#include "fuzz/fuzz_support.h"
#include "song/zarnow.h"

namespace {

zarnow_engine g_engine;  // large: kept off the stack

constexpr int kBlockFrames = 4096;
constexpr int kLiveTracks = 8;    // tracks of the event queue
constexpr int kRoundTrips = 16;  // modules saved and loaded back per input
constexpr uint8_t kNote = 61;
constexpr uint8_t kVelocity = 100;
constexpr int kModuleColumnLimit = 255;  // a cell names modules 0..254 (slot + 1 in a byte)

void render_finite(zarnow_engine* e, int blocks) {
    static float out[kBlockFrames * 2];
    for (int block = 0; block < blocks; block++) {
        zarnow_render(1, out, kBlockFrames, 2, 44100, 0, e);
        for (float sample : out)
            if (!std::isfinite(sample)) std::abort();
    }
}

int32_t chunk_count(const modnet_module& m) {
    return m.chunks ? mem_get_size(m.chunks) / static_cast<int32_t>(sizeof(void*)) : 0;
}

bool same_module(const modnet_module& a, const modnet_module& b) {
    if (std::strncmp(a.name, b.name, MODNET_NAME_SIZE) != 0 || a.handler != b.handler) return false;
    if (a.ctls_num != b.ctls_num || chunk_count(a) != chunk_count(b)) return false;
    for (int c = 0; c < a.ctls_num && c < MODNET_MAX_CTLS; c++) {
        const int32_t va = a.ctls[c].value ? *a.ctls[c].value : 0, vb = b.ctls[c].value ? *b.ctls[c].value : 0;
        if (va != vb) return false;
    }
    for (int32_t i = 0; i < chunk_count(a); i++) {
        const void *ca = a.chunks[i], *cb = b.chunks[i];
        if (!ca != !cb || mem_get_size(ca) != mem_get_size(cb)) return false;
        if (ca && std::memcmp(ca, cb, static_cast<size_t>(mem_get_size(ca))) != 0) return false;
    }
    return true;
}

bool exists(const modnet_net* net, int m) { return m < net->modules_num && (net->modules[m].flags & MODNET_FLAG_EXISTS); }

// The slot of the one module that exists now and did not before; -1 for none.
int new_module(const modnet_net* net, const std::vector<bool>& existed) {
    for (int m = 0; m < net->modules_num; m++)
        if (exists(net, m) && (m >= static_cast<int>(existed.size()) || !existed[m])) return m;
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = fuzz_file_write(0, data, size);
    const char* saved = fuzz_file_path(1);
    if (!path || !saved) return 0;
    zarnow_engine* e = &g_engine;
    zarnow_engine_close(e);
    zarnow_engine_init(0, e);
    zarnow_load_synth(100, 200, path, e);
    modnet_net* net = e->net;
    const int loaded = net->modules_num;
    int track = 0;
    for (int m = 1; m < loaded; m++) {
        if (!exists(net, m)) continue;
        modnet_make_link(0, m, net);
        if (track < kLiveTracks && m < kModuleColumnLimit) {
            const zarnow_cell note{kNote, kVelocity, static_cast<uint8_t>(m + 1), 0, 0, 0};
            zarnow_send_event(&note, track++, e);
        }
    }
    render_finite(e, 4);
    const zarnow_cell all_off{ZARNOW_ALL_NOTES_OFF, 0, 0, 0, 0, 0};
    zarnow_send_event(&all_off, 0, e);
    render_finite(e, 1);

    for (int m = 1, trips = 0; m < loaded && trips < kRoundTrips; m++) {
        if (!exists(net, m)) continue;
        trips++;
        zarnow_save_synth(m, saved, e);
        std::vector<bool> existed(static_cast<size_t>(net->modules_num));
        for (int i = 0; i < net->modules_num; i++) existed[i] = exists(net, i);
        if (zarnow_load_synth(0, 0, saved, e).status != ZARNOW_LOAD_COMPLETE) std::abort();
        const int back = new_module(net, existed);
        if (back < 0 || !same_module(net->modules[m], net->modules[back])) std::abort();
        modnet_remove_synth(back, net);
    }
    return 0;
}
