// SPDX-License-Identifier: MIT
// Pattern editing while the song plays: every operation leaves playback
// consistent. The renderer goes on without touching freed or moved data
// (these tests run under the sanitizers too), a removed pattern stops at
// once, and every voice is released with the id it was started with, so no
// voice sounds on where one should.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "base/clock.h"
#include "base/profile.h"
#include "modnet/types.h"
#include "recorder.h"
#include "sound/sound_stream.h"

namespace {

constexpr int kLine = 5292;  // frames per line at 44100 Hz, bpm 125, speed 6

// What the recorder's log says about voices: the k-th note-on of the only
// recorder module got voice k; a note-off counts as matched when it
// addresses a sounding voice with the id that voice was started with.
struct voice_log {
    int notes_on = 0, matched_offs = 0, stray_offs = 0;
};

voice_log read_voices() {
    voice_log v;
    std::vector<int32_t> id;
    std::vector<bool> sounding;
    for (const recorded_command& r : g_recorded) {
        if (r.command == MODNET_CMD_NOTE_ON) {
            id.push_back(r.event.id);
            sounding.push_back(true);
            v.notes_on++;
        } else if (r.command == MODNET_CMD_NOTE_OFF) {
            const size_t c = static_cast<size_t>(r.event.channel);
            if (c < id.size() && sounding[c] && id[c] == r.event.id) {
                sounding[c] = false;
                v.matched_offs++;
            } else {
                v.stray_offs++;
            }
        } else if (r.command == MODNET_CMD_ALL_NOTES_OFF) {
            sounding.assign(sounding.size(), false);
        }
    }
    return v;
}

// A pattern at x with notes on track 0 (module slot 1) at the given lines.
int notes_pattern(test_engine& t, int lines, int x, std::initializer_list<int> at) {
    int s = zarnow_new_pattern(lines, 1, x, 0, t.e);
    for (int l : at) t.cell(s, l, 0) = {61, 0, 2, 0, 0, 0};
    return s;
}

// Renders line by line until the song finishes; the number of lines it took.
int play_to_end(test_engine& t, int limit) {
    int lines = 0;
    while (!t.e->song_finished && lines < limit) {
        t.render(kLine);
        lines++;
    }
    return lines;
}

struct edit_case {
    const char* name;
    std::function<void(test_engine&)> build;  // before playback starts
    std::function<void(test_engine&)> edit;   // at line 2, while playing
    int offs_at_edit;                          // voices the edit itself releases
    int notes_on, matched_offs;                // over the whole song
    int song_lines;                            // where the song finishes
};

}  // namespace

TEST(EditWhilePlaying, EveryOperationKeepsPlaybackConsistent) {
    const edit_case cases[] = {
        {"removing a playing pattern with a playing clone stops both at once",
         [](test_engine& t) {
             int p = notes_pattern(t, 16, 0, {0});
             zarnow_clone_pattern(p, 0, 0, t.e);
             notes_pattern(t, 16, 0, {0, 8});
         },
         [](test_engine& t) { zarnow_remove_pattern(0, t.e); },
         2, 4, 3, 16},  // the other pattern's line-8 note releases its first one
        {"removing a pattern that has not started yet",
         [](test_engine& t) {
             notes_pattern(t, 16, 0, {0});
             notes_pattern(t, 4, 8, {0});
         },
         [](test_engine& t) { zarnow_remove_pattern(1, t.e); },
         0, 1, 0, 16},
        {"closing up empty slots moves a playing pattern; its next note releases the old voice",
         [](test_engine& t) {
             zarnow_new_pattern(4, 1, 100, 0, t.e);
             notes_pattern(t, 16, 0, {0, 8});
             zarnow_remove_pattern(0, t.e);
         },
         [](test_engine& t) {
             zarnow_remove_empty_slots(t.e);
             ASSERT_NE(t.e->patterns[0], nullptr);
         },
         0, 2, 1, 16},
        {"growing a playing pattern's lines and tracks, then sorting",
         [](test_engine& t) { notes_pattern(t, 16, 0, {0, 8}); },
         [](test_engine& t) {
             zarnow_pattern_set_number_of_lines(0, 32, t.e);  // new rows: the cells move
             zarnow_pattern_set_number_of_channels(0, 3, t.e);
             t.cell(0, 20, 0) = {61, 0, 2, 0, 0, 0};
             zarnow_sort_patterns(t.e);
         },
         0, 3, 2, 32},
        {"new patterns (the slot arrays grow), a clone and a paste start when reached once sorted",
         [](test_engine& t) {
             int p = notes_pattern(t, 16, 0, {0, 8});
             t.e->pattern_infos[p].flags |= ZARNOW_INFO_SELECTED;
             zarnow_copy_selected_patterns(t.e);
         },
         [](test_engine& t) {
             for (int i = 0; i < 20; i++) zarnow_new_pattern(1, 1, 0, 0, t.e);  // in the past: never start
             notes_pattern(t, 4, 12, {0});
             zarnow_clone_pattern(0, 16, 0, t.e);
             zarnow_paste_patterns(32, 0, t.e);
             zarnow_sort_patterns(t.e);
         },
         0, 7, 6, 48},  // notes at lines 0, 8, 12, 16, 24, 32, 40
        {"sorting after a paste ahead of the playing patterns keeps the same ones playing",
         [](test_engine& t) {
             notes_pattern(t, 16, 0, {0, 8});
             notes_pattern(t, 16, 0, {0, 8});
             t.e->pattern_infos[0].flags |= ZARNOW_INFO_SELECTED;
             zarnow_copy_selected_patterns(t.e);
         },
         [](test_engine& t) {
             zarnow_paste_patterns(-40, 0, t.e);  // ends before line 0: sorts first, never plays
             zarnow_clear_clipboard(t.e);
             zarnow_sort_patterns(t.e);
         },
         0, 4, 2, 16},
        {"a copy placed ahead, a cell written and the copy moved on start the copy where it ends up",
         [](test_engine& t) { notes_pattern(t, 16, 0, {0, 8}); },
         [](test_engine& t) {
             const zarnow_pattern record = *t.e->patterns[0];
             zarnow_pattern_info info = t.e->pattern_infos[0];
             info.x = 16;
             ASSERT_EQ(zarnow_place_pattern(5, &record, &info, t.e), 0);
             const zarnow_cell same{61, 0, 2, 0, 0, 0};
             ASSERT_EQ(zarnow_pattern_write_cells(0, 8, 0, 1, 1, &same, t.e), 0);
             zarnow_pattern_set_place(5, 32, 0, t.e);
             zarnow_sort_patterns(t.e);
         },
         0, 4, 3, 48},  // notes at lines 0, 8, 32, 40; the first pattern ends at 16
        {"a playing pattern moved to another slot keeps its voices' ids",
         [](test_engine& t) { notes_pattern(t, 16, 0, {0, 8}); },
         [](test_engine& t) {
             const int32_t to[] = {7};
             ASSERT_EQ(zarnow_move_slots(to, 1, t.e), 0);
             zarnow_sort_patterns(t.e);
         },
         0, 2, 1, 16},
    };
    for (const edit_case& c : cases) {
        SCOPED_TRACE(c.name);
        test_engine t;
        c.build(t);
        zarnow_play_from_beginning(t.e);
        t.e->stop_at_end = 1;
        t.render(2 * kLine + 100);
        const voice_log before = read_voices();
        c.edit(t);
        const voice_log after = read_voices();
        EXPECT_EQ(after.matched_offs - before.matched_offs, c.offs_at_edit);
        EXPECT_EQ(play_to_end(t, 100) + 2, c.song_lines);
        const voice_log v = read_voices();
        EXPECT_EQ(v.notes_on, c.notes_on);
        EXPECT_EQ(v.matched_offs, c.matched_offs);
        EXPECT_EQ(v.stray_offs, 0);
    }
}

// Once the song has stopped, by request or at its end, the editing
// operations take no lock, while an audio thread may go on rendering the
// modules: they must send the modules nothing. Stopping silenced every voice
// (all notes off), so no edit releases one again, and playing the song once
// more releases no voice that is not sounding.
TEST(EditWhileStopped, NoOperationSendsTheModulesAnything) {
    struct stop_case {
        const char* name;
        std::function<void(test_engine&)> stop;
    };
    const stop_case stops[] = {
        {"stopped by request", [](test_engine& t) { zarnow_stop(t.e); }},
        {"finished by itself",
         [](test_engine& t) {
             t.e->stop_at_end = 1;
             play_to_end(t, 100);
         }},
    };
    struct stopped_edit {
        const char* name;
        std::function<void(test_engine&)> edit;
    };
    // Slot 0 holds a pattern sounding one note to its end, slot 1 its clone.
    const stopped_edit edits[] = {
        {"removing a sounding pattern and its sounding clone", [](test_engine& t) { zarnow_remove_pattern(0, t.e); }},
        {"removing a sounding clone", [](test_engine& t) { zarnow_remove_pattern(1, t.e); }},
        {"rewinding, then removing the patterns the rewind lists",
         [](test_engine& t) {
             zarnow_rewind(4, t.e);
             zarnow_remove_pattern(0, t.e);
         }},
        {"sorting and closing up slots, then removing",
         [](test_engine& t) {
             zarnow_sort_patterns(t.e);
             zarnow_remove_empty_slots(t.e);
             zarnow_remove_pattern(1, t.e);
         }},
    };
    for (const stop_case& s : stops)
        for (const stopped_edit& c : edits) {
            SCOPED_TRACE(testing::Message() << s.name << ", " << c.name);
            test_engine t;
            int p = notes_pattern(t, 16, 0, {0});
            zarnow_clone_pattern(p, 0, 0, t.e);
            zarnow_play_from_beginning(t.e);
            t.render(2 * kLine + 100);
            s.stop(t);
            ASSERT_EQ(t.e->playing, 0);
            const size_t before = g_recorded.size();
            c.edit(t);
            int unlocked = 0;
            for (size_t i = before; i < g_recorded.size(); i++) unlocked += g_recorded[i].lock_depth == 0;
            EXPECT_EQ(unlocked, 0);
            zarnow_play_from_beginning(t.e);
            t.e->stop_at_end = 1;
            play_to_end(t, 100);
            EXPECT_EQ(read_voices().stray_offs, 0);
        }
}

namespace {

// The generator, watched: counts the commands that the editing thread sends
// it while the audio thread runs and the editing thread does not hold the
// stream lock. Each of them races with the renderer, which goes on rendering
// the modules whether the song plays or not.
std::thread::id g_editing_thread;
std::atomic<int> g_unlocked_commands;

intptr_t watched_generator(void* data, int32_t module, float** inputs, float** outputs, int32_t frames,
                           int32_t command, modnet_net* net) {
    if (std::this_thread::get_id() == g_editing_thread && g_sound_stream.lock_depth == 0 && sound_stream_running())
        g_unlocked_commands++;
    return generator_handler(data, module, inputs, outputs, frames, command, net);
}

// Four patterns over lines 0..19 with notes on both tracks: whenever the
// song stops, voices sound.
void add_note_patterns(test_engine& t) {
    for (int i = 0; i < 4; i++) {
        int s = zarnow_new_pattern(8, 2, 4 * i, 0, t.e);
        for (int l = 0; l < 8; l += 2) t.cell(s, l, l % 2) = {static_cast<uint8_t>(50 + l), 0, 2, 0, 0, 0};
    }
}

// Rounds of every editing operation, for at most 20 s; the number done.
int edit_rounds(test_engine& t) {
    const int32_t start = time_ms();
    int rounds = 0;
    for (; rounds < 200 && clock_diff(time_ms(), start) < 20000; rounds++) {
        int s = zarnow_new_pattern(8, 2, rounds % 24, 0, t.e);
        t.cell(s, 0, 0) = {60, 0, 2, 0, 0, 0};
        int c = zarnow_clone_pattern(s, (rounds + 5) % 24, 0, t.e);
        zarnow_pattern_set_number_of_lines(s, 8 + rounds % 9, t.e);
        zarnow_pattern_set_number_of_channels(s, 1 + rounds % 4, t.e);
        for (int i = 0; i < t.e->patterns_num; i++) t.e->pattern_infos[i].flags &= ~ZARNOW_INFO_SELECTED;
        t.e->pattern_infos[s].flags |= ZARNOW_INFO_SELECTED;
        zarnow_copy_selected_patterns(t.e);
        zarnow_paste_patterns((rounds * 3) % 24, 0, t.e);
        zarnow_sort_patterns(t.e);
        std::this_thread::yield();
        if (rounds % 3 == 0) zarnow_remove_pattern(c, t.e);
        if (rounds % 2 == 0) zarnow_remove_pattern(s, t.e);
        zarnow_remove_empty_slots(t.e);
        zarnow_sort_patterns(t.e);
    }
    return rounds;
}

// Removes the patterns, those that sounded when the song stopped among them.
void remove_every_pattern(test_engine& t) {
    for (int i = 0; i < t.e->patterns_num; i++) zarnow_remove_pattern(i, t.e);
}

}  // namespace

// The same operations, over and over, while a real audio thread renders the
// song as fast as it can (the "null" device is not paced): while the song
// plays, after it finished by itself, and after a stop request. Under the
// sanitizers a renderer that read freed or moved pattern data would show;
// the watched generator shows module code called from the editing thread
// beside the renderer.
TEST(EditWhilePlaying, OperationsWhileARealAudioThreadRenders) {
    g_editing_thread = std::this_thread::get_id();
    profile_add_value("audiodevice", "null", nullptr);
    ASSERT_EQ(sound_stream_init(SOUND_MODE_FLOAT32, 44100, 2), 0);
    {
        test_engine t(0);
        const int gen = modnet_add_synth(watched_generator, nullptr, 0, 0, 0, 0, t.e->net);
        modnet_make_link(0, gen, t.e->net);
        add_note_patterns(t);
        sound_stream_lock();
        g_sound_stream.user_data = t.e;
        sound_stream_unlock();
        g_unlocked_commands = 0;

        zarnow_play(t.e);
        ASSERT_EQ(t.e->playing, 1);
        EXPECT_EQ(edit_rounds(t), 200);
        EXPECT_EQ(t.e->playing, 1);
        EXPECT_EQ(g_unlocked_commands.exchange(0), 0) << "while playing";

        // The song as the rounds left it plays to its end and stops there.
        sound_stream_lock();
        t.e->stop_at_end = 1;
        sound_stream_unlock();
        const int32_t start = time_ms();
        while (t.e->playing.load() && clock_diff(time_ms(), start) < 20000)
            std::this_thread::yield();
        ASSERT_EQ(t.e->playing.load(), 0);
        EXPECT_EQ(edit_rounds(t), 200);
        remove_every_pattern(t);
        EXPECT_EQ(g_unlocked_commands.exchange(0), 0) << "after the song finished by itself";

        add_note_patterns(t);
        t.e->stop_at_end = 0;  // the song loops until the stop request
        zarnow_play_from_beginning(t.e);
        ASSERT_EQ(t.e->playing, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // into the song: voices sound
        zarnow_stop(t.e);
        EXPECT_EQ(edit_rounds(t), 200);
        remove_every_pattern(t);
        EXPECT_EQ(g_unlocked_commands.exchange(0), 0) << "after a stop request";

        sound_stream_lock();
        g_sound_stream.user_data = nullptr;
        sound_stream_unlock();
    }
    sound_stream_close();
}
