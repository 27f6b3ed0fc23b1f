// SPDX-License-Identifier: MIT
// Engine lifetime, pattern slots, sorting and icons.
#include <gtest/gtest.h>

#include "recorder.h"

TEST(Engine, NewEngineDefaults) {
    test_engine t(0);
    zarnow_engine* e = t.e;
    EXPECT_EQ(e->initialized, 1);
    EXPECT_EQ(e->bpm, 125);
    EXPECT_EQ(e->speed, 6);
    EXPECT_EQ(e->patterns_num, 0);
    EXPECT_EQ(e->song_lines, 999999);
    EXPECT_EQ(e->pattern_loop, -1);
    EXPECT_EQ(e->playing_patterns[0], -1);
    int in_use = 0;
    // modules_num is the bound of the slot table, so a slot counts as in use only when its EXISTS
    // flag is set.
    for (int m = 0; m < e->net->modules_num; m++) in_use += (e->net->modules[m].flags & MODNET_FLAG_EXISTS) ? 1 : 0;
    EXPECT_EQ(in_use, 1);
    EXPECT_EQ(e->live_info.voice[0], 0xFF);
}

TEST(Engine, FlagZeroMakesOneStarterPattern) {
    test_engine t(0);
    // The helper's engine is already initialised, so it is closed before the same struct is
    // initialised again with other flags.
    zarnow_engine_close(t.e);
    zarnow_engine_init(ZARNOW_INIT_PATTERN, t.e);
    // patterns_num counts slots, not patterns: one starter pattern already brings a block of 16.
    ASSERT_EQ(t.e->patterns_num, 16);
    ASSERT_NE(t.e->patterns[0], nullptr);
    EXPECT_EQ(t.e->patterns[0]->lines, 32);
    EXPECT_EQ(t.e->patterns[0]->channels, 4);
    EXPECT_EQ(t.e->song_lines, 32);
}

TEST(Engine, SlotsGrowBySixteenAndFreedSlotsComeFirst) {
    test_engine t(0);
    // The first call grows the empty table from 0 to 16 slots and the other 15 calls fill it, so
    // the 17th has to grow it again.
    for (int i = 0; i < 16; i++) EXPECT_EQ(zarnow_new_pattern(4, 1, 0, 0, t.e), i);
    EXPECT_EQ(t.e->patterns_num, 16);
    EXPECT_EQ(zarnow_new_pattern(4, 1, 0, 0, t.e), 16);
    EXPECT_EQ(t.e->patterns_num, 32);
    // A null pointer marks a free slot, so the slots added by growth must start out null.
    for (int i = 17; i < 32; i++) EXPECT_EQ(t.e->patterns[i], nullptr);
    zarnow_remove_pattern(3, t.e);
    // Slots 3 and 17 to 31 are all free here; the lowest one is reused and the table keeps its
    // size.
    EXPECT_EQ(zarnow_new_pattern(4, 1, 0, 0, t.e), 3);
    EXPECT_EQ(t.e->patterns_num, 32);
}

TEST(Engine, NewPatternFields) {
    test_engine t(0);
    int s = zarnow_new_pattern(16, 3, 20, 7, t.e);
    const zarnow_pattern* p = t.e->patterns[s];
    EXPECT_EQ(p->lines, 16);
    EXPECT_EQ(p->data_lines, 16);
    EXPECT_EQ(p->channels, 3);
    EXPECT_EQ(p->data_channels, 3);
    EXPECT_EQ(p->ysize, 32);
    // The OR is zero only when all three fields of the cell are zero.
    for (int i = 0; i < 16 * 3; i++) EXPECT_EQ(p->data[i].note | p->data[i].ctl_effect | p->data[i].value, 0);
    EXPECT_EQ(t.e->pattern_infos[s].x, 20);
    EXPECT_EQ(t.e->pattern_infos[s].y, 7);
    EXPECT_EQ(t.e->pattern_infos[s].flags, 0);
    EXPECT_EQ(t.e->pattern_infos[s].module[7], 0xFF);
}

TEST(Engine, RemovingParentEmptiesClonesAndRemovingCloneKeepsParent) {
    test_engine t(0);
    int a = zarnow_new_pattern(8, 1, 0, 0, t.e);
    int c1 = zarnow_clone_pattern(a, 8, 0, t.e);
    int c2 = zarnow_clone_pattern(a, 16, 0, t.e);
    zarnow_remove_pattern(c1, t.e);
    EXPECT_EQ(t.e->patterns[c1], nullptr);
    ASSERT_NE(t.e->patterns[a], nullptr);
    // A clone's slot holds the same pointer as its parent's. Removing a clone must therefore leave
    // the shared pattern alive, while removing the parent must clear each clone's slot, or it
    // would dangle.
    EXPECT_EQ(t.e->patterns[c2], t.e->patterns[a]);
    zarnow_remove_pattern(a, t.e);
    EXPECT_EQ(t.e->patterns[a], nullptr);
    EXPECT_EQ(t.e->patterns[c2], nullptr);
}

TEST(Engine, SortOrdersByXThenShorterFirst) {
    test_engine t(0);
    // Created in reverse of the expected order: slots 0, 1, 2, 3 must sort to 3, 2, 1, 0, so plain
    // slot order fails.
    int late = zarnow_new_pattern(4, 1, 32, 0, t.e);
    int longer = zarnow_new_pattern(16, 1, 8, 0, t.e);
    int shorter = zarnow_new_pattern(4, 1, 8, 0, t.e);
    int first = zarnow_new_pattern(2, 1, 0, 0, t.e);
    zarnow_sort_patterns(t.e);
    ASSERT_EQ(t.e->sorted_count, 4);
    EXPECT_EQ(t.e->sorted_patterns[0], first);
    EXPECT_EQ(t.e->sorted_patterns[1], shorter);
    EXPECT_EQ(t.e->sorted_patterns[2], longer);
    EXPECT_EQ(t.e->sorted_patterns[3], late);
    // The furthest end sets the length; the longer pattern ends at only 8 + 16 = 24.
    EXPECT_EQ(t.e->song_lines, 36);  // 32 + 4
}

TEST(Engine, IconRowsAreMirrorSymmetric) {
    test_engine t(0);
    for (int n = 0; n < 64; n++) {
        int s = zarnow_new_pattern(1, 1, 0, 0, t.e);
        for (int row = 0; row < 16; row++) {
            uint16_t w = t.e->patterns[s]->icon[row];
            // Bit k is paired with bit 15 - k, so eight steps cover the row: 0x8001 passes, 0x8000
            // fails at k = 0.
            for (int k = 0; k < 8; k++) EXPECT_EQ((w >> k) & 1, (w >> (15 - k)) & 1) << "row " << row;
        }
    }
}
