// The snapshot lookup behind the player's levels and progress.
#include <gtest/gtest.h>

#include <cstring>

#include "base/mem.h"
#include "player/visual.h"
#include "song/zarnow.h"

namespace {
// The engine here is raw zeroed memory with hand-filled snapshot tables, so each test sets only
// the slot times and counts it needs. The filled values encode their position: a line value of
// 2009 can only be slot 2, entry 9, which lets one result check both choices of the lookup.
struct engine_fixture : ::testing::Test {
    zarnow_engine* e = static_cast<zarnow_engine*>(mem_new(0, sizeof(zarnow_engine), "test"));
    engine_fixture() {
        std::memset(e, 0, sizeof *e);
        for (int s = 0; s < 4; s++) {
            for (int i = 0; i < 64; i++) {
                e->snap_level_left[s][i] = static_cast<uint8_t>(s * 64 + i);
                // The same in every slot, so this table checks the index but not the slot.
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
    // Kinds with no value behind them give 0 even though slot 1 qualifies.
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

// With no usable slot the lookup still answers: 30000 * 64 / 1000 = 1920, which the count of 64
// cuts to the last entry.
TEST_F(engine_fixture, NoQualifyingSlotUsesSlotZeroAsThirtySecondsOld) {
    const int32_t now = 70000;
    for (int s = 0; s < 4; s++) {
        e->snap_time[s] = now + 1000;  // all in the future
        e->snap_count[s] = 64;
    }
    EXPECT_EQ(zarnow_get_visual_at(VISUAL_LINE, e, now), 63);  // 30000 * 64 / 1000 limited to 63, slot 0
}

TEST_F(engine_fixture, TimesCompareByDifferenceAcrossTheWrap) {
    // As signed numbers now is negative and slot 3's time is large and positive, so a plain
    // comparison would put slot 3 in the future.
    const int32_t now = static_cast<int32_t>(0x80000010u);  // just past the wrap of the clock
    e->snap_time[3] = 0x7FFFFFF0;                            // 32 ms earlier
    e->snap_count[3] = 64;
    // Subtracted as unsigned because the signed subtraction would overflow; at 60 s old these
    // slots lose to slot 3.
    for (int s = 0; s < 3; s++) e->snap_time[s] = static_cast<int32_t>(static_cast<uint32_t>(now) - 60000u);
    EXPECT_EQ(zarnow_get_visual_at(VISUAL_LINE, e, now), 3002);  // 32 * 64 / 1000 = 2
}
