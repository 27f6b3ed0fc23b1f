// SPDX-License-Identifier: MIT
// The line loop: a playing song repeats a range of lines, jumping back on the
// tick that would start the line after the range, with the notes of the
// range's first line played again and the voices of the range released; and
// every stop or start turns it off.
#include <gtest/gtest.h>

#include "recorder.h"

namespace {

constexpr int kLine = 5292;  // 6 ticks x 882 frames at 44100 Hz, bpm 125

// Lines the renderer starts while `lines` lines of sound are rendered, one
// line at a time.
std::vector<int32_t> lines_played(test_engine& t, int lines) {
    std::vector<int32_t> out;
    for (int i = 0; i < lines; i++) {
        t.render(kLine);
        out.push_back(t.e->line);
    }
    return out;
}

// A 16-line pattern at x 0 whose line k holds note k + 1 on the recorder.
void numbered_song(test_engine& t) {
    int s = zarnow_new_pattern(16, 1, 0, 0, t.e);
    for (int k = 0; k < 16; k++) t.cell(s, k, 0) = {static_cast<uint8_t>(k + 1), 0, 2, 0, 0, 0};  // module byte 2: slot 1
}

}  // namespace

TEST(LineLoop, RepeatsTheRangeFromItsFirstLine) {
    test_engine t;
    numbered_song(t);
    zarnow_play(t.e);  // no audio thread: carried out at once, line 0 starts with the first tick
    zarnow_set_line_loop(4, 7, t.e);
    g_recorded.clear();
    // Line 0 starts on the first tick; then one line per 5292 frames: 1, 2,
    // 3, ... and after line 6 the range begins again at 4.
    EXPECT_EQ(lines_played(t, 10), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 4, 5, 6, 4}));
    // Each repeat of line 4 plays its note again (event note = cell note - 1 = 4).
    int starts_of_line_4 = 0;
    for (const auto& r : recorded(MODNET_CMD_NOTE_ON)) starts_of_line_4 += r.event.note == 4;
    EXPECT_EQ(starts_of_line_4, 3);
}

TEST(LineLoop, APositionBeyondTheRangeEntersIt) {
    test_engine t;
    numbered_song(t);
    zarnow_rewind(10, t.e);
    zarnow_play(t.e);
    zarnow_set_line_loop(2, 4, t.e);
    // Line 10 lies beyond the range, so the first tick starts the range's
    // first line in its place; the first render then ends on line 3.
    EXPECT_EQ(lines_played(t, 4), (std::vector<int32_t>{3, 2, 3, 2}));
}

TEST(LineLoop, StopStartAndAnEmptyRangeTurnItOff) {
    struct step {
        const char* what;
        void (*after_loop)(zarnow_engine*);
    };
    const step steps[] = {
        {"an empty range", [](zarnow_engine* e) { zarnow_set_line_loop(5, 5, e); }},
        {"a stop and a new start", [](zarnow_engine* e) { zarnow_stop(e); zarnow_play(e); }},
        {"playing from the beginning", [](zarnow_engine* e) { zarnow_play_from_beginning(e); }},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        test_engine t;
        numbered_song(t);
        zarnow_play(t.e);
        zarnow_set_line_loop(0, 2, t.e);
        s.after_loop(t.e);
        EXPECT_EQ(t.e->line_loop, 0);
    }
}

TEST(LineLoop, IsRefusedWhileStopped) {
    test_engine t;
    numbered_song(t);
    zarnow_set_line_loop(0, 2, t.e);
    EXPECT_EQ(t.e->line_loop, 0);
    // So an export, which starts a stopped song, always plays it through.
    zarnow_play(t.e);
    EXPECT_EQ(lines_played(t, 4), (std::vector<int32_t>{1, 2, 3, 4}));
}
