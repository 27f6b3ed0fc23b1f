// SPDX-License-Identifier: MIT
// Pattern editing: resizing, cloning, copy and paste, closing up slots.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "base/mem.h"
#include "recorder.h"
#include "support/time_bound.h"

TEST(Edit, GrowingLinesKeepsRowsAndHiddenRowsReappear) {
    test_engine t(0);
    int s = zarnow_new_pattern(16, 4, 0, 0, t.e);
    t.cell(s, 15, 3) = {61, 0, 0, 0, 0, 0};
    zarnow_pattern_set_number_of_lines(s, 64, t.e);
    zarnow_pattern* p = t.e->patterns[s];
    EXPECT_EQ(p->lines, 64);
    EXPECT_EQ(p->data_lines, 64);
    EXPECT_EQ(t.cell(s, 15, 3).note, 61);
    for (int l = 16; l < 64; l++)
        for (int c = 0; c < 4; c++) EXPECT_EQ(t.cell(s, l, c).note, 0);
    t.cell(s, 20, 1) = {70, 0, 0, 0, 0, 0};
    zarnow_pattern_set_number_of_lines(s, 16, t.e);
    EXPECT_EQ(p->lines, 16);
    EXPECT_EQ(p->data_lines, 64);
    zarnow_pattern_set_number_of_lines(s, 32, t.e);
    EXPECT_EQ(t.cell(s, 20, 1).note, 70);
}

TEST(Edit, WideningChannelsKeepsCells) {
    test_engine t(0);
    int s = zarnow_new_pattern(4, 2, 0, 0, t.e);
    t.cell(s, 3, 1) = {62, 0, 0, 0, 0, 0};
    zarnow_pattern_set_number_of_channels(s, 5, t.e);
    EXPECT_EQ(t.e->patterns[s]->data_channels, 5);
    EXPECT_EQ(t.e->patterns[s]->channels, 5);
    EXPECT_EQ(t.cell(s, 3, 1).note, 62);
    EXPECT_EQ(t.cell(s, 3, 4).note, 0);
    zarnow_pattern_set_number_of_channels(s, 1, t.e);
    EXPECT_EQ(t.e->patterns[s]->data_channels, 5);
    EXPECT_EQ(t.e->patterns[s]->channels, 1);
}

TEST(Edit, CloneOfACloneNamesTheOrdinarySlot) {
    test_engine t(0);
    EXPECT_EQ(zarnow_clone_pattern(0, 0, 0, t.e), -1);
    int a = zarnow_new_pattern(8, 1, 0, 0, t.e);
    int c1 = zarnow_clone_pattern(a, 8, 1, t.e);
    int c2 = zarnow_clone_pattern(c1, 16, 2, t.e);
    EXPECT_EQ(t.e->pattern_infos[c2].flags, ZARNOW_INFO_CLONE);
    EXPECT_EQ(t.e->pattern_infos[c2].parent, a);
    EXPECT_EQ(t.e->patterns[c2], t.e->patterns[a]);
    EXPECT_EQ(t.e->pattern_infos[c2].x, 16);
}

TEST(Edit, CopyAndPasteKeepTheGroupsShape) {
    test_engine t(0);
    int xs[] = {64, 80, 96};
    for (int i = 0; i < 3; i++) {
        int s = zarnow_new_pattern(16, 2, xs[i], 10 + i * 5, t.e);
        t.e->pattern_infos[s].flags |= ZARNOW_INFO_SELECTED;
        t.cell(s, 0, 0) = {static_cast<uint8_t>(60 + i), 0, 0, 0, 0, 0};
    }
    zarnow_new_pattern(16, 2, 200, 0, t.e);  // not selected
    zarnow_copy_selected_patterns(t.e);
    ASSERT_EQ(t.e->clipboard_count, 3);
    t.cell(0, 0, 0).note = 1;  // the clipboard holds its own copy
    zarnow_paste_patterns(0, 100, t.e);
    for (int i = 0; i < 3; i++) {
        int s = 4 + i;
        ASSERT_NE(t.e->patterns[s], nullptr);
        EXPECT_EQ(t.e->pattern_infos[s].x, i * 16);  // 0 + (64 + 16i) - 64
        EXPECT_EQ(t.e->pattern_infos[s].y, 100 + i * 5);
        EXPECT_EQ(t.cell(s, 0, 0).note, 60 + i);
        EXPECT_NE(t.e->patterns[s]->data, t.e->patterns[i]->data);
    }
    zarnow_clear_clipboard(t.e);
    EXPECT_EQ(t.e->clipboard_count, 0);
}

TEST(Edit, PastedClonesSharePatterns) {
    test_engine t(0);
    int a = zarnow_new_pattern(4, 1, 0, 0, t.e);
    int c = zarnow_clone_pattern(a, 4, 0, t.e);
    t.e->pattern_infos[c].flags |= ZARNOW_INFO_SELECTED;
    zarnow_copy_selected_patterns(t.e);
    zarnow_paste_patterns(40, 0, t.e);
    EXPECT_EQ(t.e->patterns[2], t.e->patterns[a]);
    EXPECT_EQ(t.e->pattern_infos[2].x, 40);
}

TEST(Edit, RemovingEmptySlotsRenumbersClones) {
    test_engine t(0);
    int a = zarnow_new_pattern(4, 1, 0, 0, t.e);
    zarnow_new_pattern(4, 1, 0, 0, t.e);
    zarnow_new_pattern(4, 1, 0, 0, t.e);
    int b = zarnow_new_pattern(4, 1, 4, 0, t.e);
    int c = zarnow_new_pattern(4, 1, 8, 0, t.e);
    int cb = zarnow_clone_pattern(b, 12, 0, t.e);
    int cc = zarnow_clone_pattern(c, 16, 0, t.e);
    int ca = zarnow_clone_pattern(a, 20, 0, t.e);
    zarnow_remove_pattern(1, t.e);
    zarnow_remove_pattern(2, t.e);
    zarnow_pattern *pa = t.e->patterns[a], *pb = t.e->patterns[b], *pc = t.e->patterns[c];
    zarnow_remove_empty_slots(t.e);
    EXPECT_EQ(t.e->patterns[0], pa);
    EXPECT_EQ(t.e->patterns[1], pb);
    EXPECT_EQ(t.e->patterns[2], pc);
    EXPECT_EQ(t.e->pattern_infos[cb - 2].parent, 1);  // named B (3), now 3 - 2
    EXPECT_EQ(t.e->pattern_infos[cc - 2].parent, 2);
    EXPECT_EQ(t.e->pattern_infos[ca - 2].parent, 0);
    EXPECT_EQ(t.e->patterns[cc - 2], pc);
    EXPECT_EQ(t.e->patterns[6], nullptr);
    EXPECT_EQ(t.e->patterns[7], nullptr);
}

// Cut (copy, then remove) a pattern P and its clone, create a pattern R,
// which takes an old slot of theirs, and paste: the pasted clone shares the
// pasted copy of P, not R. Entry i goes to the i-th free slot.
TEST(Edit, PastedCloneFollowsItsPastedParent) {
    struct cut_case {
        const char* name;
        bool clone_first;  // the clone took a free slot below P
        int r, pasted_p, pasted_clone;
    };
    const cut_case cases[] = {
        // P in slot 0, the clone in 1; R takes 0, P's old slot; P goes to 1, the clone to 2
        {"clone after its parent", false, 0, 1, 2},
        // the clone in slot 0, P in 1; R takes 0; the clone (entry 0) goes to 1, P to 2
        {"clone before its parent", true, 0, 2, 1},
    };
    for (const cut_case& c : cases) {
        SCOPED_TRACE(c.name);
        test_engine t(0);
        if (c.clone_first) zarnow_new_pattern(4, 1, 0, 0, t.e);  // holds slot 0 for the clone
        int p = zarnow_new_pattern(4, 1, 16, 0, t.e);
        t.cell(p, 0, 0) = {61, 0, 0, 0, 0, 0};
        if (c.clone_first) zarnow_remove_pattern(0, t.e);
        int clone = zarnow_clone_pattern(p, 20, 0, t.e);
        t.e->pattern_infos[p].flags |= ZARNOW_INFO_SELECTED;
        t.e->pattern_infos[clone].flags |= ZARNOW_INFO_SELECTED;
        zarnow_copy_selected_patterns(t.e);
        zarnow_remove_pattern(p, t.e);  // empties both slots
        ASSERT_EQ(t.e->patterns[clone], nullptr);
        ASSERT_EQ(zarnow_new_pattern(8, 2, 100, 0, t.e), c.r);
        zarnow_paste_patterns(40, 0, t.e);
        const zarnow_pattern* pasted = t.e->patterns[c.pasted_p];
        ASSERT_NE(pasted, nullptr);
        EXPECT_EQ(pasted->data[0].note, 61);
        EXPECT_EQ(t.e->pattern_infos[c.pasted_p].flags & ZARNOW_INFO_CLONE, 0);
        EXPECT_EQ(t.e->pattern_infos[c.pasted_p].x, 40 + 16 - 16);
        EXPECT_EQ(t.e->patterns[c.pasted_clone], pasted);
        EXPECT_EQ(t.e->pattern_infos[c.pasted_clone].flags & ZARNOW_INFO_CLONE, ZARNOW_INFO_CLONE);
        EXPECT_EQ(t.e->pattern_infos[c.pasted_clone].parent, c.pasted_p);
        EXPECT_EQ(t.e->pattern_infos[c.pasted_clone].x, 40 + 20 - 16);
        EXPECT_NE(t.e->patterns[c.r], pasted);
    }
}

// Copying costs in proportion to the selection: 2^18 selected clones of one
// pattern whose parent is not selected, so that each clone looks for a
// parent entry and finds none. They are made by copying and pasting the
// selection over and over (a pasted slot keeps its entry's selection).
TEST(Edit, CopyTakesTimeInProportionToTheSelection) {
    constexpr int kDoublings = 18;
    test_engine t(0);
    int parent = zarnow_new_pattern(1, 1, 0, 0, t.e);
    int clone = zarnow_clone_pattern(parent, 1, 0, t.e);
    t.e->pattern_infos[clone].flags |= ZARNOW_INFO_SELECTED;
    for (int i = 0; i < kDoublings; i++) {
        zarnow_copy_selected_patterns(t.e);
        zarnow_paste_patterns(1 + i, 0, t.e);
    }
    double seconds = seconds_taken([&] { zarnow_copy_selected_patterns(t.e); });
    ASSERT_EQ(t.e->clipboard_count, 1 << kDoublings);
    for (int i = 0; i < t.e->clipboard_count; i++) ASSERT_EQ(t.e->clipboard_parents[i], -1) << i;
    EXPECT_LT(seconds, kLinearWorkSeconds);
}

// A clone copied without its parent keeps the parent's slot number. Once
// that slot has been emptied, the paste makes a pattern of its own from the
// clone's cells, whatever the slot holds by then; while the parent lives,
// moved or not, the pasted clone shares it.
TEST(Edit, PastedLoneCloneSharesOnlyItsParent) {
    struct lone_case {
        const char* name;
        std::function<void(test_engine&)> after_copy;
        int pasted;  // the slot the paste fills
        int shared;  // the slot whose pattern it shares, -1 = a pattern of its own
    };
    // Slots: 0 the parent P (a note at line 0), 1 another pattern X, 2 P's clone.
    const lone_case cases[] = {
        {"P removed, a new pattern takes its slot",
         [](test_engine& t) {
             zarnow_remove_pattern(0, t.e);  // empties slots 0 and 2
             ASSERT_EQ(zarnow_new_pattern(8, 2, 100, 0, t.e), 0);
         },
         2, -1},
        {"P removed, closing up moves X into its slot",
         [](test_engine& t) {
             zarnow_remove_pattern(0, t.e);
             zarnow_remove_empty_slots(t.e);
             ASSERT_NE(t.e->patterns[0], nullptr);
         },
         1, -1},
        {"X removed, closing up moves P down",
         [](test_engine& t) {
             zarnow_remove_pattern(1, t.e);
             zarnow_remove_empty_slots(t.e);  // P stays in 0, its clone moves to 1
             ASSERT_EQ(zarnow_new_pattern(8, 2, 100, 0, t.e), 2);
         },
         3, 0},
    };
    for (const lone_case& c : cases) {
        SCOPED_TRACE(c.name);
        test_engine t(0);
        int p = zarnow_new_pattern(4, 1, 16, 0, t.e);
        t.cell(p, 0, 0) = {61, 0, 0, 0, 0, 0};
        zarnow_new_pattern(8, 2, 0, 0, t.e);
        int clone = zarnow_clone_pattern(p, 20, 0, t.e);
        t.e->pattern_infos[clone].flags |= ZARNOW_INFO_SELECTED;
        zarnow_copy_selected_patterns(t.e);
        c.after_copy(t);
        zarnow_paste_patterns(40, 0, t.e);
        const zarnow_pattern* pasted = t.e->patterns[c.pasted];
        ASSERT_NE(pasted, nullptr);
        EXPECT_EQ(pasted->data[0].note, 61);
        EXPECT_EQ(t.e->pattern_infos[c.pasted].x, 40);
        if (c.shared >= 0) {
            EXPECT_EQ(pasted, t.e->patterns[c.shared]);
            EXPECT_EQ(t.e->pattern_infos[c.pasted].flags & ZARNOW_INFO_CLONE, ZARNOW_INFO_CLONE);
            EXPECT_EQ(t.e->pattern_infos[c.pasted].parent, c.shared);
        } else {
            EXPECT_EQ(t.e->pattern_infos[c.pasted].flags & ZARNOW_INFO_CLONE, 0);
            int holders = 0;
            for (int s = 0; s < t.e->patterns_num; s++) holders += t.e->patterns[s] == pasted;
            EXPECT_EQ(holders, 1);
        }
    }
}

// Closing up empty slots renumbers the looped pattern with the others; a
// loop that named an empty slot ends.
TEST(Edit, RemovingEmptySlotsRenumbersThePatternLoop) {
    struct loop_case {
        int loop, expected;
    };
    // slots: 0 A, 1 empty, 2 empty, 3 B, 4 C
    const loop_case cases[] = {{0, 0}, {3, 1}, {4, 2}, {1, -1}, {-1, -1}};
    for (const loop_case& c : cases) {
        test_engine t(0);
        for (int i = 0; i < 5; i++) zarnow_new_pattern(4, 1, 4 * i, 0, t.e);
        zarnow_remove_pattern(1, t.e);
        zarnow_remove_pattern(2, t.e);
        t.e->pattern_loop = c.loop;
        zarnow_remove_empty_slots(t.e);
        EXPECT_EQ(t.e->pattern_loop, c.expected) << c.loop;
    }
}

// --- operations for an editor's undo ----------------------------------------

namespace {

int keep_bytes(const void* bytes, int32_t size, void* target) {
    static_cast<std::string*>(target)->append(static_cast<const char*>(bytes), static_cast<size_t>(size));
    return 0;
}

std::string written(zarnow_engine* e) {
    std::string bytes;
    EXPECT_EQ(zarnow_write_song(keep_bytes, &bytes, e), 0);
    return bytes;
}

zarnow_cell note(int n) { return zarnow_cell{static_cast<uint8_t>(n), 0, 0, 0, 0, 0}; }

}  // namespace

TEST(EditForUndo, WrittenCellsLandInPlaceAndThePatternGrowsToHoldThem) {
    test_engine t(0);
    int s = zarnow_new_pattern(16, 4, 0, 0, t.e);
    // Two lines of three tracks with the top-left cell at line 15, track 2:
    // lines 15..16 and tracks 2..4, one more line and one more track.
    const zarnow_cell block[6] = {note(1), note(2), note(3), note(4), note(5), note(6)};
    ASSERT_EQ(zarnow_pattern_write_cells(s, 15, 2, 2, 3, block, t.e), 0);
    const zarnow_pattern* p = t.e->patterns[s];
    EXPECT_EQ(p->lines, 17);
    EXPECT_EQ(p->channels, 5);
    EXPECT_EQ(t.cell(s, 15, 2).note, 1);
    EXPECT_EQ(t.cell(s, 15, 4).note, 3);
    EXPECT_EQ(t.cell(s, 16, 2).note, 4);
    EXPECT_EQ(t.cell(s, 16, 4).note, 6);
    EXPECT_EQ(t.cell(s, 14, 2).note, 0);
    EXPECT_EQ(t.cell(s, 15, 1).note, 0);
    // Refused: an empty slot, a negative place; nothing changes.
    EXPECT_EQ(zarnow_pattern_write_cells(5, 0, 0, 1, 1, block, t.e), 1);
    EXPECT_EQ(zarnow_pattern_write_cells(s, -1, 0, 1, 1, block, t.e), 1);
    EXPECT_EQ(t.cell(s, 0, 0).note, 0);
}

TEST(EditForUndo, AMatchedPatternIsItsSourceHiddenLinesAndAll) {
    test_engine t(0);
    test_engine copy(0);
    int s = zarnow_new_pattern(16, 4, 0, 0, t.e);
    zarnow_new_pattern(8, 1, 0, 0, copy.e);
    t.cell(s, 3, 3) = note(40);
    t.cell(s, 15, 0) = note(41);
    zarnow_pattern_set_name(s, "Verse", t.e);
    t.e->patterns[s]->ysize = 48;
    ASSERT_EQ(zarnow_pattern_match(0, t.e->patterns[s], copy.e), 0);
    EXPECT_TRUE(written(copy.e) == written(t.e));
    EXPECT_STREQ(copy.e->patterns[0]->name, "Verse");
    // A shorter source: the match takes its hidden lines along.
    zarnow_pattern_set_number_of_lines(s, 4, t.e);
    zarnow_pattern_set_number_of_channels(s, 2, t.e);
    ASSERT_EQ(zarnow_pattern_match(0, t.e->patterns[s], copy.e), 0);
    EXPECT_EQ(copy.e->patterns[0]->lines, 4);
    EXPECT_EQ(copy.e->patterns[0]->channels, 2);
    EXPECT_TRUE(written(copy.e) == written(t.e));
    zarnow_pattern_set_number_of_lines(0, 16, copy.e);
    zarnow_pattern_set_number_of_channels(0, 4, copy.e);
    EXPECT_EQ(copy.cell(0, 15, 0).note, 41);
    EXPECT_EQ(copy.cell(0, 3, 3).note, 40);
    // A clone follows its matched parent.
    int clone = zarnow_clone_pattern(0, 32, 0, copy.e);
    ASSERT_EQ(zarnow_pattern_match(0, t.e->patterns[s], copy.e), 0);
    EXPECT_EQ(copy.e->patterns[clone], copy.e->patterns[0]);
    EXPECT_EQ(copy.e->patterns[clone]->lines, 4);
}

TEST(EditForUndo, APlacedPatternIsAnExactCopyOfItsRecord) {
    test_engine t(0);
    int s = zarnow_new_pattern(32, 3, 10, 20, t.e);
    t.cell(s, 31, 2) = note(70);
    t.cell(s, 2, 0) = note(50);
    zarnow_pattern_set_number_of_lines(s, 16, t.e);  // line 31 hidden, kept
    zarnow_pattern_set_name(s, "Hook", t.e);
    const zarnow_pattern record = *t.e->patterns[s];
    zarnow_pattern_info info = t.e->pattern_infos[s];
    info.x = 64;
    // Slot 40: the slot arrays grow from 16 slots to 48.
    ASSERT_EQ(zarnow_place_pattern(40, &record, &info, t.e), 0);
    EXPECT_EQ(t.e->patterns_num, 48);
    const zarnow_pattern* p = t.e->patterns[40];
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->data, record.data) << "its own cells";
    EXPECT_EQ(p->lines, 16);
    EXPECT_EQ(p->data_lines, 32);
    EXPECT_STREQ(p->name, "Hook");
    EXPECT_EQ(std::memcmp(p->icon, record.icon, sizeof p->icon), 0);
    EXPECT_EQ(t.e->pattern_infos[40].x, 64);
    EXPECT_EQ(t.e->pattern_infos[40].y, 20);
    EXPECT_EQ(t.e->pattern_infos[40].cur_line, -1);
    EXPECT_EQ(t.e->pattern_infos[40].voice[0], ZARNOW_NO_VOICE);
    zarnow_pattern_set_number_of_lines(40, 32, t.e);
    EXPECT_EQ(t.cell(40, 31, 2).note, 70) << "the hidden line came along";
    // A clone of it in slot 1.
    zarnow_pattern_info clone{};
    clone.flags = ZARNOW_INFO_CLONE;
    clone.parent = 40;
    clone.x = 100;
    ASSERT_EQ(zarnow_place_pattern(1, nullptr, &clone, t.e), 0);
    EXPECT_EQ(t.e->patterns[1], t.e->patterns[40]);
    EXPECT_EQ(t.e->pattern_infos[1].parent, 40);
    struct refused_case {
        const char* what;
        int slot;
        int32_t flags, parent;
    };
    const refused_case refused[] = {
        {"a slot in use", s, 0, 0},
        {"a clone of an empty slot", 2, ZARNOW_INFO_CLONE, 3},
        {"a clone of a clone", 2, ZARNOW_INFO_CLONE, 1},
        {"a clone of no slot", 2, ZARNOW_INFO_CLONE, -1},
    };
    for (const refused_case& c : refused) {
        SCOPED_TRACE(c.what);
        zarnow_pattern_info i{};
        i.flags = c.flags;
        i.parent = c.parent;
        EXPECT_EQ(zarnow_place_pattern(c.slot, &record, &i, t.e), 1);
    }
    EXPECT_EQ(t.e->patterns[2], nullptr);
}

TEST(EditForUndo, MovingSlotsBackUndoesClosingUp) {
    test_engine t(0);
    // Slots: 0 A, 1 empty, 2 empty, 3 B, 4 a clone of B, 5 C; C loops.
    int a = zarnow_new_pattern(4, 1, 0, 0, t.e);
    zarnow_new_pattern(4, 1, 0, 0, t.e);
    zarnow_new_pattern(4, 1, 0, 0, t.e);
    int b = zarnow_new_pattern(4, 1, 4, 0, t.e);
    int cb = zarnow_clone_pattern(b, 12, 0, t.e);
    int c = zarnow_new_pattern(6, 1, 8, 0, t.e);
    zarnow_remove_pattern(1, t.e);
    zarnow_remove_pattern(2, t.e);
    t.e->pattern_loop = c;
    zarnow_sort_patterns(t.e);
    const std::string before = written(t.e);
    zarnow_pattern *pa = t.e->patterns[a], *pb = t.e->patterns[b], *pc = t.e->patterns[c];
    zarnow_remove_empty_slots(t.e);
    ASSERT_EQ(t.e->patterns[3], pc);
    // New slot k goes back to where it came from.
    const int32_t back[] = {a, b, cb, c};
    ASSERT_EQ(zarnow_move_slots(back, 4, t.e), 0);
    EXPECT_EQ(t.e->patterns[a], pa);
    EXPECT_EQ(t.e->patterns[1], nullptr);
    EXPECT_EQ(t.e->patterns[2], nullptr);
    EXPECT_EQ(t.e->patterns[b], pb);
    EXPECT_EQ(t.e->patterns[cb], pb);
    EXPECT_EQ(t.e->pattern_infos[cb].parent, b);
    EXPECT_EQ(t.e->patterns[c], pc);
    EXPECT_EQ(t.e->pattern_loop, c);
    for (int k = 0; k < t.e->sorted_count; k++) EXPECT_NE(t.e->patterns[t.e->sorted_patterns[k]], nullptr);
    EXPECT_TRUE(written(t.e) == before);
    // Refused: two slots to one place, an occupied slot beyond count.
    const int32_t twice[] = {0, 1, 2, 3, 3, 5};
    EXPECT_EQ(zarnow_move_slots(twice, 6, t.e), 1);
    EXPECT_EQ(zarnow_move_slots(back, 4, t.e), 1);
    EXPECT_TRUE(written(t.e) == before);
}

TEST(EditForUndo, PatternNamesAreSavedAndLoadedPerRecord) {
    test_engine t(0);
    int named = zarnow_new_pattern(4, 1, 0, 0, t.e);
    zarnow_new_pattern(4, 1, 4, 0, t.e);
    const std::string plain = written(t.e);
    EXPECT_EQ(plain.find("PNAM"), std::string::npos) << "a song without names stores none";
    zarnow_pattern_set_name(named, "A name longer than thirty-one bytes", t.e);
    EXPECT_STREQ(t.e->patterns[named]->name, "A name longer than thirty-one b");
    const std::string path = temp_path("names.zarnow");
    ASSERT_EQ(zarnow_save_song(path.c_str(), t.e), 0);
    const std::string bytes = written(t.e);
    // One "PNAM" of 32 bytes: the record grows by 8 + 32.
    EXPECT_EQ(bytes.size(), plain.size() + 40);
    test_engine loaded(0);
    ASSERT_EQ(zarnow_load_song(path.c_str(), loaded.e).status, ZARNOW_LOAD_COMPLETE);
    EXPECT_STREQ(loaded.e->patterns[0]->name, "A name longer than thirty-one b");
    EXPECT_STREQ(loaded.e->patterns[1]->name, "") << "the next record has no name of its own";
    EXPECT_TRUE(written(loaded.e) == bytes);
}

TEST(EditForUndo, TheSongNameIsTheBytesGiven) {
    test_engine t(0);
    ASSERT_EQ(zarnow_set_song_name("Tide\0pad", 9, t.e), 0);
    EXPECT_EQ(mem_get_size(t.e->name), 9) << "the block as given, padding and all";
    EXPECT_STREQ(t.e->name, "Tide");
    ASSERT_EQ(zarnow_set_song_name("Ebb", 3, t.e), 0);  // without its NUL: one is added
    EXPECT_EQ(mem_get_size(t.e->name), 4);
    EXPECT_STREQ(t.e->name, "Ebb");
    ASSERT_EQ(zarnow_set_song_name(nullptr, 0, t.e), 0);
    EXPECT_EQ(t.e->name, nullptr);
}
