// SPDX-License-Identifier: MIT
// Level snapshots: a module's level as the renderer records it, and the
// lookup behind the player's levels and progress.
#include <gtest/gtest.h>

#include <cstring>

#include "base/mem.h"
#include "recorder.h"
#include "song/song_internal.h"
#include "song/zarnow.h"

namespace {
struct engine_fixture : ::testing::Test {
    zarnow_engine* e = static_cast<zarnow_engine*>(mem_new(0, sizeof(zarnow_engine), "test"));
    engine_fixture() {
        std::memset(static_cast<void*>(e), 0, sizeof *e);
        for (int s = 0; s < 4; s++) {
            for (int i = 0; i < 64; i++) {
                e->snap_level_left[s][i] = static_cast<uint8_t>(s * 64 + i);
                e->snap_level_right[s][i] = static_cast<uint8_t>(255 - i);
                e->snap_line[s][i] = s * 1000 + i;
                e->snap_module_level[7][s][i] = -(s * 100 + i);
            }
        }
    }
    ~engine_fixture() override { mem_free(e); }
};
}  // namespace

TEST_F(engine_fixture, ChoosesLatestSlotNotInTheFuture) {
    const int32_t now = 100000;
    int32_t times[4] = {now - 300, now - 100, now + 50, now - 200};
    for (int s = 0; s < 4; s++) {
        e->snap_time[s] = times[s];
        e->snap_count[s] = 64;
    }
    // Slot 1 (100 ms ago): index = 100 * 64 / 1000 = 6.
    EXPECT_EQ(zarnow_get_visual_at(VISUAL_LINE, e, now), 1006);
    EXPECT_EQ(zarnow_get_visual_at(VISUAL_LEFT, e, now), 64 + 6);
    EXPECT_EQ(zarnow_get_visual_at(VISUAL_RIGHT, e, now), 255 - 6);
    EXPECT_EQ(zarnow_get_visual_at(VISUAL_MODULE + 7, e, now), -106);
    for (int kind : {2, 7, 9, 15, VISUAL_MODULE + 256}) EXPECT_EQ(zarnow_get_visual_at(kind, e, now), 0);
}

TEST_F(engine_fixture, IndexLimitedToCountAndOldSlotsIgnored) {
    const int32_t now = 5000;
    for (int s = 0; s < 4; s++) e->snap_time[s] = now - 40000;  // older than 30 s
    e->snap_time[2] = now - 900;
    e->snap_count[2] = 10;
    EXPECT_EQ(zarnow_get_visual_at(VISUAL_LINE, e, now), 2009);  // 900 * 64 / 1000 = 57, limited to 9
    e->snap_count[2] = 0;
    EXPECT_EQ(zarnow_get_visual_at(VISUAL_LINE, e, now), 2000);  // no entries: index 0
}

TEST_F(engine_fixture, NoQualifyingSlotUsesSlotZeroAsThirtySecondsOld) {
    const int32_t now = 70000;
    for (int s = 0; s < 4; s++) {
        e->snap_time[s] = now + 1000;  // all in the future
        e->snap_count[s] = 64;
    }
    EXPECT_EQ(zarnow_get_visual_at(VISUAL_LINE, e, now), 63);  // 30000 * 64 / 1000 limited to 63, slot 0
}

TEST_F(engine_fixture, TimesCompareByDifferenceAcrossTheWrap) {
    const int32_t now = static_cast<int32_t>(0x80000010u);  // just past the wrap of the clock
    e->snap_time[3] = 0x7FFFFFF0;                            // 32 ms earlier
    e->snap_count[3] = 64;
    for (int s = 0; s < 3; s++) e->snap_time[s] = static_cast<int32_t>(static_cast<uint32_t>(now) - 60000u);
    EXPECT_EQ(zarnow_get_visual_at(VISUAL_LINE, e, now), 3002);  // 32 * 64 / 1000 = 2
}

TEST(SnapshotLevels, JumpUpAtOnceThenFallFastWhileLoudAndSlowlyBelow) {
    test_engine t;  // module 1 is a recorder: silent until a note is held
    float buffer[4096 * 2] = {};
    int32_t* level = &t.e->module_level[1];
    auto entries = [&](int count) {
        // 690 frames make one entry at 44100 Hz: 690 x 64 / 44100 = 1.001.
        for (int i = 0; i < count; i++) {
            zarnow_begin_snapshots(t.e, 0);
            zarnow_take_snapshots(t.e, 1, buffer, 2, 44100, 0, 690);
        }
    };
    *level = 0;
    t.e->net->modules[1].out[0][0] = 0.25f;  // |trunc(0.25 x 32768)| = 8192
    entries(1);
    EXPECT_EQ(*level, 8192);
    t.e->net->modules[1].out[0][0] = 0.0625f;  // 2048: above 1024, so the level falls by 1024
    entries(2);
    EXPECT_EQ(*level, 8192 - 2 * 1024);
    t.e->net->modules[1].out[0][0] = 0.0f;  // silence falls by 300
    entries(3);
    EXPECT_EQ(*level, 6144 - 3 * 300);
    EXPECT_EQ(t.e->snap_module_level[1][t.e->snap_slot][0], 5244);
    *level = 100;  // one step below 0, then silence (0) is the higher amplitude again
    entries(1);
    EXPECT_EQ(*level, 100 - 300);
    entries(1);
    EXPECT_EQ(*level, 0);
}
