// SPDX-License-Identifier: MIT
// The recording module type and the engine fixture shared by the song tests.
#include <gtest/gtest.h>

#include <cstring>

#include "base/dprint.h"
#include "base/mem.h"
#include "recorder.h"
#include "sound/sound_stream.h"

// Supplies the song tests with a generator module that logs the commands it gets, an engine
// fixture feeding such modules into the output, and file helpers. The engine calls
// recorder_handler, which appends to one global log that recorded() filters. The fixture empties
// this log after its own setup and again on destruction, so a test reads it while its engine
// lives, and a second engine built meanwhile clears it too. Temporary files and captured logs
// share one folder per process.
std::vector<recorded_command> g_recorded;

namespace {

struct recorder_data {
    int32_t next_voice;
    int32_t held;
    int32_t level;  // controller 0, scaled 0..256
    int32_t steps;  // controller 1, direct 1..16
};

}  // namespace

intptr_t recorder_handler(void* data, int32_t module, float**, float** outputs, int32_t frames, int32_t command,
                          modnet_net* net) {
    auto* d = static_cast<recorder_data*>(data);
    switch (command) {
    case MODNET_CMD_GET_DATA_SIZE: return sizeof(recorder_data);
    case MODNET_CMD_GET_NAME: return reinterpret_cast<intptr_t>("Recorder");
    case MODNET_CMD_GET_FLAGS: return MODNET_FLAG_GENERATOR;
    case MODNET_CMD_GET_INPUTS_NUM: return 0;
    case MODNET_CMD_GET_OUTPUTS_NUM: return 2;
    case MODNET_CMD_INIT:
        // Cleared before the controllers are registered, so nothing written through their
        // addresses is wiped again.
        std::memset(d, 0, sizeof *d);
        modnet_register_ctl(module, "Level", "", 0, 256, 128, MODNET_CTL_SCALED, &d->level, net);
        modnet_register_ctl(module, "Steps", "", 1, 16, 4, MODNET_CTL_DIRECT, &d->steps, net);
        return 1;
    case MODNET_CMD_GET_INFO: return 0;
    default: break;
    }
    // The queries and INIT answered above never get here. The event is copied, so later changes to
    // net->event leave the entry as it was.
    g_recorded.push_back({module, command, net->event, frames, g_sound_stream.lock_depth});
    switch (command) {
    case MODNET_CMD_NOTE_ON: d->held++; return d->next_voice++;
    // One note-off clears the whole count: after three NOTE_ON held is 3, and a single NOTE_OFF
    // makes it 0.
    case MODNET_CMD_NOTE_OFF:
    case MODNET_CMD_ALL_NOTES_OFF: d->held = 0; return 1;
    case MODNET_CMD_RENDER_REPLACE:
        if (!d->held) return 0;
        for (int c = 0; c < 2; c++)
            for (int i = 0; i < frames; i++) outputs[c][i] = 0.5f;
        return 1;
    default: return 0;
    }
}

std::vector<recorded_command> recorded(int command) {
    std::vector<recorded_command> out;
    for (const auto& r : g_recorded)
        if (r.command == command) out.push_back(r);
    return out;
}

test_engine::test_engine(int modules) {
    e = static_cast<zarnow_engine*>(mem_new(0, sizeof(zarnow_engine), "test_engine"));
    zarnow_engine_init(0, e);
    e->net->global_volume = 256;
    for (int i = 0; i < modules; i++) {
        int m = modnet_add_synth(recorder_handler, nullptr, 0, 0, 0, 0, e->net);
        modnet_make_link(0, m, e->net);
    }
    g_recorded.clear();
}

test_engine::~test_engine() {
    zarnow_engine_close(e);
    mem_free(e);
    g_recorded.clear();
}

zarnow_cell& test_engine::cell(int slot, int line, int track) const {
    zarnow_pattern* p = e->patterns[slot];
    return p->data[line * p->data_channels + track];
}

void test_engine::render(int32_t frames) {
    std::vector<int16_t> buffer(static_cast<size_t>(frames) * 2);
    zarnow_render(0, buffer.data(), frames, 2, e->net->sampling_freq, 0, e);
}

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

std::string temp_path(const std::string& name) {
    static std::string dir;
    if (dir.empty()) {
        // A writable array, since mkdtemp puts the chosen name over the X's.
        char pattern[] = "/tmp/song_tests_XXXXXX";
        dir = mkdtemp(pattern);
        // Registered after dir was constructed, so at exit it runs before that string is
        // destroyed.
        std::atexit([] { std::system(("rm -rf " + dir).c_str()); });
    }
    return dir + "/" + name;
}

captured_log::captured_log() {
    static int count;
    path = temp_path("log" + std::to_string(count++) + ".txt");
    dprint_set_file(path.c_str());
}

captured_log::~captured_log() { dprint_set_file("log.txt"); }

std::string captured_log::text() const {
    std::vector<uint8_t> bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened reads as empty, so callers that need it to exist must check the
    // size.
    if (!f) return bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return bytes;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::vector<uint8_t> export_bytes(zarnow_engine* e, int format) {
    std::vector<uint8_t> bytes;
    // The lambda captures nothing, so it can be passed as a plain function pointer; the vector
    // reaches it through target.
    auto append = [](const void* data, int32_t size, void* target) {
        auto* out = static_cast<std::vector<uint8_t>*>(target);
        out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        return 0;
    };
    EXPECT_EQ(zarnow_export_wav(append, &bytes, format, nullptr, nullptr, e), 0);
    return bytes;
}
