// SPDX-License-Identifier: MIT
// A clean-all cell in the middle of a song does what each module type's
// CLEAN does, and no more: the sound sources' voices fall silent (the
// Kicker's run on), but the next notes take voices where the voice search
// has got to, a ZuzevavIvuve's notes start at the table offset the earlier
// notes left, and the shared denormal noise goes on. Only a start from the
// beginning puts those back (repeat_test.cpp).
#include <gtest/gtest.h>

#include <cstring>

#include "modnet/dsp.h"
#include "modnet/zuzevav_data.h"
#include "recorder.h"
#include "support/playable_type.h"

namespace {

constexpr int kLine = 5292;  // frames per line at 44100 Hz, bpm 125, speed 6

void put_note(test_engine& t, int slot, int line, int track, uint8_t note, int module) {
    t.cell(slot, line, track) = {note, 0, static_cast<uint8_t>(module + 1), 0, 0, 0};
}

void put_clean(test_engine& t, int slot, int line) { t.cell(slot, line, 0) = {ZARNOW_CLEAN, 0, 0, 0, 0, 0}; }

// Plays the song from the beginning and renders `frames` float frames.
std::vector<float> play(test_engine& t, int32_t frames) {
    zarnow_play_from_beginning(t.e);
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    zarnow_render(1, out.data(), frames, 2, 44100, 0, t.e);
    return out;
}

// Three notes on line 0 take voices 0, 1 and 2, which leaves the voice
// search at voice 2 (a free voice is taken where the search starts, and the
// search stays there). The clean-all on line 4 frees every voice but moves
// no search; so the two notes of line 6 take voices 2 and then 3. (The
// Kicker's clean-all leaves its kicks running, but they have ended by
// themselves long before line 4.)
TEST(CleanAll, TheVoiceSearchGoesOn) {
    for (modnet_handler type : {generator_handler, sampler_handler, fm_handler, zuzevav_handler, kicker_handler}) {
        SCOPED_TRACE(modnet_type_name(type));
        test_engine t(0);
        const int m = add_playable(t.e->net, type).played;
        const int s = zarnow_new_pattern(8, 3, 0, 0, t.e);
        for (int track = 0; track < 3; track++) put_note(t, s, 0, track, static_cast<uint8_t>(49 + 5 * track), m);
        put_clean(t, s, 4);
        put_note(t, s, 6, 0, 49, m);
        put_note(t, s, 6, 1, 54, m);
        play(t, 7 * kLine);
        EXPECT_EQ(t.e->pattern_infos[s].voice[0], 2);
        EXPECT_EQ(t.e->pattern_infos[s].voice[1], 3);
    }
}

// The ZuzevavIvuve's notes after a clean-all sound as notes of a module
// whose start offset and voice search are where the three earlier notes
// left them: offset 3 x 333 = 999, search at voice 2. The reference plays
// only the later notes on such a module, set up by hand; from the clean-all
// on, both renders are the same sample for sample. A fresh module (offset
// 0) sounds otherwise.
TEST(CleanAll, ZuzevavNotesStartWhereTheOffsetHasGot) {
    auto later_notes = [](test_engine& t, int slot, int m) {
        put_note(t, slot, 8, 0, 49, m);
        put_note(t, slot, 8, 1, 56, m);
    };
    test_engine song(0), reference(0), fresh(0);
    int m = 0;
    for (test_engine* t : {&song, &reference, &fresh}) {
        m = add_playable(t->e->net, zuzevav_handler).played;
        later_notes(*t, zarnow_new_pattern(16, 3, 0, 0, t->e), m);
    }
    for (int track = 0; track < 3; track++) put_note(song, 0, 0, track, static_cast<uint8_t>(49 + 7 * track), m);
    put_clean(song, 0, 6);

    const std::vector<float> heard = play(song, 16 * kLine);
    zarnow_play_from_beginning(reference.e);
    auto* zz = static_cast<zuzevav::zz_data*>(reference.e->net->modules[m].data);
    zz->note_offset = 3 * 333;
    zz->next_voice = 2;
    std::vector<float> expected(heard.size());
    zarnow_render(1, expected.data(), 16 * kLine, 2, 44100, 0, reference.e);
    const std::vector<float> fresh_notes = play(fresh, 16 * kLine);

    const size_t from = 6 * kLine * 2, bytes = (heard.size() - from) * sizeof(float);
    EXPECT_EQ(std::memcmp(heard.data() + from, expected.data() + from, bytes), 0);
    EXPECT_NE(std::memcmp(expected.data() + from, fresh_notes.data() + from, bytes), 0);
    EXPECT_NE(heard[8 * kLine * 2 + 1000], 0.0f);  // the later notes sound
}

// The clean-all leaves the shared noise where the effects' draws have taken
// it: right after the clean-all of line 4 the noise state is the one a song
// without it reaches at the same frame, not the initial state 1.
TEST(CleanAll, TheSharedNoiseGoesOn) {
    uint32_t state[2];
    for (int with_clean : {0, 1}) {
        test_engine t(0);
        const int m = add_playable(t.e->net, echo_handler).played;
        const int s = zarnow_new_pattern(8, 1, 0, 0, t.e);
        for (int line = 0; line < 4; line++) put_note(t, s, line, 0, static_cast<uint8_t>(49 + line), m);
        if (with_clean) put_clean(t, s, 4);
        play(t, 4 * kLine);  // the tick that starts line 4 ends this render
        state[with_clean] = g_denormal_noise.state;
    }
    EXPECT_NE(state[0], 1u);
    EXPECT_EQ(state[1], state[0]);
}

}  // namespace
