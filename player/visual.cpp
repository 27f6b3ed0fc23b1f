// Snapshot lookup: the renderer fills four snapshot slots in turn, one per
// buffer, each stamped with the time its buffer is heard. The slot heard now
// is the latest one not in the future and at most 30 s old; the entry within
// it follows from the time passed since its start, 64 entries per second.
#include "player/visual.h"

#include "base/clock.h"
#include "song/zarnow.h"

int zarnow_get_visual_at(int kind, zarnow_engine* e, int32_t now) {
    if (!e) return 0;
    const int32_t window = 30 * ticks_per_second();
    int slot = -1;
    int32_t slot_age = 0;
    for (int s = 0; s < 4; s++) {
        int32_t age = clock_diff(now, e->snap_time[s]);
        if (age < 0 || age > window) continue;
        if (slot < 0 || age < slot_age) {
            slot = s;
            slot_age = age;
        }
    }
    if (slot < 0) {
        slot = 0;
        slot_age = window;
    }
    int count = e->snap_count[slot];
    if (count > 64) count = 64;
    int index = 0;
    if (count > 0) {
        int64_t i = static_cast<int64_t>(slot_age) * 64 / ticks_per_second();
        index = static_cast<int>(i < count - 1 ? i : count - 1);
    }
    if (kind == VISUAL_LEFT) return e->snap_level_left[slot][index];
    if (kind == VISUAL_RIGHT) return e->snap_level_right[slot][index];
    if (kind == VISUAL_LINE) return e->snap_line[slot][index];
    int module = kind - VISUAL_MODULE;
    if (module >= 0 && module < 256) return e->snap_module_level[module][slot][index];
    return 0;
}

int zarnow_get_visual(int kind, zarnow_engine* engine) { return zarnow_get_visual_at(kind, engine, time_ms()); }
