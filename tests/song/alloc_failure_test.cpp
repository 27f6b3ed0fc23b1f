// SPDX-License-Identifier: MIT
// The engine under allocation failure: every allocation that loading,
// saving, editing and rendering a song make is failed in turn (the memory
// manager's test hook refuses that one allocation), and each time the
// operation must end without a crash (the sanitizers watch) and, once the
// engine is closed, every block must be back: the memory manager's counters
// return to where they were. The song holds a module of every type, so that
// every type's set-up and its render without what it could not allocate are
// part of the sweep.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "base/dprint.h"
#include "base/mem.h"
#include "recorder.h"
#include "support/playable_type.h"

namespace {

zarnow_engine* new_engine() {
    auto* e = static_cast<zarnow_engine*>(mem_new(0, sizeof(zarnow_engine), "alloc_failure_test"));
    zarnow_engine_init(0, e);
    return e;
}

void close_engine(zarnow_engine* e) {
    zarnow_engine_close(e);
    mem_free(e);
}

// A named song of every module type (each effect fed by a Generator), two
// patterns of notes, a clone and a tempo change.
void write_song(const std::string& path) {
    zarnow_engine* e = new_engine();
    e->name = mem_strdup("Every type");
    int played[MODNET_TYPES_NUM];
    for (int i = 0; i < MODNET_TYPES_NUM; i++) played[i] = add_playable(e->net, modnet_types[i]).played;
    for (int k = 0; k < 2; k++) {
        const int s = zarnow_new_pattern(8, 8, 8 * k, 0, e);
        zarnow_cell* cells = e->patterns[s]->data;
        for (int t = 0; t < 7; t++) {
            cells[t] = {static_cast<uint8_t>(49 + t), 0, static_cast<uint8_t>(played[7 * k + t] + 1), 0, 0, 0};
            cells[4 * 8 + t] = {ZARNOW_NOTE_OFF, 0, 0, 0, 0, 0};
        }
        cells[2 * 8 + 7] = {0, 0, 0, 0, ZARNOW_EFFECT_TEMPO, 140};
    }
    zarnow_clone_pattern(0, 16, 0, e);
    zarnow_save_song(path.c_str(), e);
    close_engine(e);
}

// The same song with two more names at its end, the last one without its
// NUL: the loader frees the name it has and grows the new one by a byte.
void write_renamed_song(const std::string& from, const std::string& path) {
    std::vector<uint8_t> f = read_file(from);
    auto name_block = [&f](const char* name, bool with_nul) {
        const size_t n = std::strlen(name) + (with_nul ? 1 : 0);
        f.insert(f.end(), {'N', 'A', 'M', 'E', static_cast<uint8_t>(n), 0, 0, 0});
        f.insert(f.end(), name, name + n);
    };
    name_block("First", true);
    name_block("Second", false);
    write_file(path, f);
}

// The edits an editor makes, while the song plays.
void edit(zarnow_engine* e) {
    const int s = zarnow_new_pattern(16, 2, 20, 0, e);
    zarnow_clone_pattern(0, 24, 0, e);
    zarnow_pattern_set_number_of_lines(0, 24, e);
    zarnow_pattern_set_number_of_channels(1, 12, e);
    for (int i = 0; i < e->patterns_num; i++)
        if (e->patterns[i]) e->pattern_infos[i].flags |= ZARNOW_INFO_SELECTED;
    zarnow_copy_selected_patterns(e);
    zarnow_paste_patterns(40, 0, e);
    zarnow_remove_pattern(s, e);
    zarnow_remove_pattern(1, e);
    zarnow_remove_empty_slots(e);
    zarnow_sort_patterns(e);
    zarnow_clear_clipboard(e);
}

void render(zarnow_engine* e, int32_t frames) {
    std::vector<float> buffer(2 * static_cast<size_t>(frames));
    zarnow_render(1, buffer.data(), frames, 2, 44100, 0, e);  // e->net may be missing
}

struct sweep_case {
    const char* name;
    std::function<void(zarnow_engine*)> setup;      // runs without failures
    std::function<void(zarnow_engine*)> operation;  // each of its allocations fails once
};

}  // namespace

TEST(AllocationFailure, NoOperationCrashesOrLeaks) {
    const std::string song = temp_path("every_type.zarnow"), saved = temp_path("saved.zarnow"),
                      wav = temp_path("export.wav"), renamed = temp_path("renamed.zarnow");
    write_song(song);
    write_renamed_song(song, renamed);
    const std::string module_file = temp_path("echo.zarnow_synth");
    {
        zarnow_engine* e = new_engine();
        ASSERT_EQ(zarnow_load_song(song.c_str(), e).status, ZARNOW_LOAD_COMPLETE);
        zarnow_save_synth(8, module_file.c_str(), e);
        close_engine(e);
    }
    auto load = [song](zarnow_engine* e) { zarnow_load_song(song.c_str(), e); };
    auto play = [](zarnow_engine* e) {
        zarnow_play_from_beginning(e);
        render(e, 8192);
    };
    const sweep_case cases[] = {
        {"loading a song, then playing it",
         [](zarnow_engine*) {},
         [load, play](zarnow_engine* e) {
             load(e);
             play(e);
         }},
        {"loading a song whose last name lacks its NUL",
         [](zarnow_engine*) {},
         [renamed](zarnow_engine* e) { zarnow_load_song(renamed.c_str(), e); }},
        {"loading a module file",
         load,
         [module_file](zarnow_engine* e) { zarnow_load_synth(100, 100, module_file.c_str(), e); }},
        {"saving a song and a module",
         load,
         [saved, module_file](zarnow_engine* e) {
             zarnow_save_song(saved.c_str(), e);
             zarnow_save_synth(3, module_file.c_str(), e);
         }},
        {"editing while the song plays",
         [load, play](zarnow_engine* e) {
             load(e);
             play(e);
         },
         [](zarnow_engine* e) {
             edit(e);
             render(e, 8192);
         }},
        {"playing, rendering and exporting",
         load,
         [play, wav](zarnow_engine* e) {
             play(e);
             zarnow_stop(e);
             zarnow_export_to_wav(wav.c_str(), 1, nullptr, nullptr, e);
         }},
    };
    dprint_off();  // a thousand failure messages say nothing here
    int64_t failed_points = 0;
    for (const sweep_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The allocations the operation makes when nothing fails.
        int64_t points;
        {
            zarnow_engine* e = new_engine();
            c.setup(e);
            const int64_t before = mem_allocation_count();
            c.operation(e);
            points = mem_allocation_count() - before;
            close_engine(e);
        }
        ASSERT_GT(points, 0);
        int leaks = 0;
        for (int64_t n = 1; n <= points; n++) {
            const int64_t usage0 = mem_get_usage(0), usage1 = mem_get_usage(1);
            zarnow_engine* e = new_engine();
            c.setup(e);
            mem_fail_allocations(n, 1);
            c.operation(e);
            mem_fail_allocations(1, 0);
            close_engine(e);
            if (mem_get_usage(0) != usage0 || mem_get_usage(1) != usage1) {
                if (leaks++ == 0)
                    ADD_FAILURE() << "failing allocation " << n << " of " << points << " leaves "
                                  << mem_get_usage(0) - usage0 << " + " << mem_get_usage(1) - usage1 << " bytes";
            }
        }
        EXPECT_EQ(leaks, 0);
        failed_points += points;
        std::printf("%s: %lld allocation points failed in turn\n", c.name, static_cast<long long>(points));
    }
    dprint_on();
    std::printf("allocation points failed in all: %lld\n", static_cast<long long>(failed_points));
}
