// SPDX-License-Identifier: MIT
// Live notes: what reaches the playing copy's event queue as keys strike and
// let go notes (no audio thread runs here, so the queue keeps it all).
#include <string>
#include <vector>

#include "studio/live_notes.h"
#include "wm/window_manager.h"
#include "studio_fixture.h"

namespace {

struct queued {
    int note, module, track;
    bool operator==(const queued& o) const { return note == o.note && module == o.module && track == o.track; }
};

std::vector<queued> queue_of(const zarnow_engine* e) {
    std::vector<queued> out;
    for (int i = e->events_read; i != e->events_write; i = (i + 1) % ZARNOW_EVENTS)
        out.push_back({e->events[i].note, e->events[i].module, e->event_tracks[i]});
    return out;
}

zarnow_cell note(int n) { return zarnow_cell{static_cast<uint8_t>(n), 0, 2, 0, 0x030F, 99}; }

}  // namespace

TEST(LiveNotes, KeysStrikeAndReleaseTheirOwnTracks) {
    test_document t;
    zarnow_engine* e = t.doc.sound;
    live_notes live{};
    live.enabled = 1;
    const zarnow_cell c4 = note(37), e4 = note(41);
    EXPECT_EQ(live_notes_strike(&live, &t.doc, 'z', &c4, 1), 1);
    EXPECT_EQ(live_notes_strike(&live, &t.doc, 'z', &c4, 1), 0) << "a repeat of a held key strikes nothing";
    EXPECT_EQ(live_notes_strike(&live, &t.doc, 'c', &e4, 1), 1);
    live_notes_release(&live, &t.doc, 'z');
    live_notes_release(&live, &t.doc, 'z');  // released already: nothing more
    EXPECT_EQ(queue_of(e), (std::vector<queued>{{37, 2, 0}, {41, 2, 1}, {ZARNOW_NOTE_OFF, 0, 0}}));
    EXPECT_EQ(e->events[e->events_read].ctl_effect, 0) << "only the note, velocity and module are sent";
}

TEST(LiveNotes, ALineSoundsTogetherAndTheOldestNoteMakesWay) {
    test_document t;
    zarnow_engine* e = t.doc.sound;
    live_notes live{};
    live.enabled = 1;
    // A line of four cells: two notes, an empty cell, a note without module.
    const zarnow_cell line[4] = {note(37), note(44), {}, {50, 0, 0, 0, 0, 0}};
    EXPECT_EQ(live_notes_strike(&live, &t.doc, KEY_ENTER, line, 4), 2);
    for (int k = 0; k < 6; k++) {
        const zarnow_cell c = note(60 + k);
        live_notes_strike(&live, &t.doc, 'q' + k, &c, 1);
    }
    // Eight tracks are held; a ninth note lets the oldest go (track 0).
    const zarnow_cell last = note(70);
    EXPECT_EQ(live_notes_strike(&live, &t.doc, 'x', &last, 1), 1);
    live_notes_release(&live, &t.doc, KEY_ENTER);  // now only track 1 is the line's
    std::vector<queued> q = queue_of(e);
    ASSERT_EQ(q.size(), 11u);
    EXPECT_TRUE(q[0] == (queued{37, 2, 0}) && q[1] == (queued{44, 2, 1}));
    EXPECT_TRUE(q[7] == (queued{65, 2, 7}));
    EXPECT_TRUE(q[8] == (queued{ZARNOW_NOTE_OFF, 0, 0})) << "the oldest note let go";
    EXPECT_TRUE(q[9] == (queued{70, 2, 0}));
    EXPECT_TRUE(q[10] == (queued{ZARNOW_NOTE_OFF, 0, 1}));
    live_notes_silence(&live, &t.doc);
    EXPECT_EQ(queue_of(e).back().note, ZARNOW_ALL_NOTES_OFF);
    // Without a sound device nothing is sent.
    live.enabled = 0;
    const int32_t before = e->events_write;
    EXPECT_EQ(live_notes_strike(&live, &t.doc, 'z', &last, 1), 0);
    EXPECT_EQ(e->events_write, before);
}
