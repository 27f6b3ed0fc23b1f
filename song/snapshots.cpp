// SPDX-License-Identifier: MIT
// Level snapshots: what the listener hears, recorded by the renderer and read
// back by the player's picture. The renderer fills ZARNOW_SNAP_SLOTS slots in
// turn, one per rendered buffer, each stamped with the time its buffer is
// heard and holding one entry per 1/ZARNOW_SNAP_ENTRIES second of it: the two
// output amplitudes, the song line and each module's level. The reader picks
// the slot heard now (the latest one not in the future and at most 30 s old)
// and the entry within it from the time passed since its start. Nothing is
// locked: every shared value goes through the helpers of shared_fields.h,
// and the reader may see an entry of the slot being written.
#include <cmath>
#include <cstdlib>

#include "base/clock.h"
#include "song/shared_fields.h"
#include "song/song_internal.h"

namespace {

// A slot older than this is not what is heard now.
constexpr int32_t kSlotMaxAgeSeconds = 30;
// A module's level falls by these steps per entry: fast while loud, slowly
// near silence.
constexpr int32_t kLevelFallLoud = 1024;
constexpr int32_t kLevelFallQuiet = 300;

int32_t abs_trunc(float x, float scale) {
    float v = std::fabs(x * scale);
    if (v != v) return 0;
    return v >= 2147483520.0f ? INT32_MAX : static_cast<int32_t>(v);
}

// The new level of a module: up to a higher amplitude at once, otherwise one
// fall step down (which can take it a step below 0).
int32_t next_level(int32_t amplitude, int32_t level) {
    if (amplitude >= level) return amplitude;
    return level - (amplitude > kLevelFallLoud ? kLevelFallLoud : kLevelFallQuiet);
}

}  // namespace

void zarnow_begin_snapshots(zarnow_engine* e, int32_t time) {
    e->snap_slot = (e->snap_slot + 1) % ZARNOW_SNAP_SLOTS;
    shared_set(&e->snap_count[e->snap_slot], 0);
    shared_poke(&e->snap_time[e->snap_slot], time);
}

void zarnow_take_snapshots(zarnow_engine* e, int float_output, const void* buffer, int32_t channels,
                           int32_t sample_rate, int32_t pos, int32_t w) {
    if (sample_rate <= 0) return;
    const int slot = e->snap_slot;
    int64_t n = (static_cast<int64_t>(pos) + w) * ZARNOW_SNAP_ENTRIES / sample_rate;
    if (n > ZARNOW_SNAP_ENTRIES) n = ZARNOW_SNAP_ENTRIES;
    // Entry positions in 1/256 frames, so that they do not drift.
    const int64_t step = static_cast<int64_t>(sample_rate) * 256 / ZARNOW_SNAP_ENTRIES;
    int64_t at = static_cast<int64_t>(pos) * 256;
    const int right = channels > 1 ? 1 : 0;
    const int modules = e->net->modules_num < ZARNOW_SNAP_MODULES ? e->net->modules_num : ZARNOW_SNAP_MODULES;
    const int32_t line = shared_peek(&e->line);
    const int32_t count = e->snap_count[slot];
    for (int i = count; i < n; i++, at += step) {
        int64_t frame = at >> 8;
        if (frame > pos + w - 1) frame = pos + w - 1;
        shared_poke(&e->snap_line[slot][i], line);
        int32_t left_level, right_level;
        if (float_output) {
            const float* f = static_cast<const float*>(buffer) + frame * channels;
            int32_t l = abs_trunc(f[0], 32767.0f), r = abs_trunc(f[right], 32767.0f);
            left_level = (l > 32767 ? 32767 : l) >> 7;
            right_level = (r > 32767 ? 32767 : r) >> 7;
            for (int m = 0; m < modules; m++) {
                const modnet_module& mod = e->net->modules[m];
                const bool has_output = (mod.flags & MODNET_FLAG_EXISTS) && mod.out[0];
                int32_t a = has_output ? abs_trunc(mod.out[0][frame - pos], 32768.0f) : 0;
                int32_t level = next_level(a, e->module_level[m]);
                shared_poke(&e->snap_module_level[m][slot][i], level);
                e->module_level[m] = level;
            }
        } else {
            const int16_t* s = static_cast<const int16_t*>(buffer) + frame * channels;
            int32_t l = std::abs(static_cast<int32_t>(s[0])) >> 7, r = std::abs(static_cast<int32_t>(s[right])) >> 7;
            left_level = l > 255 ? 255 : l;
            right_level = r > 255 ? 255 : r;
        }
        shared_poke(&e->snap_level_left[slot][i], static_cast<uint8_t>(left_level));
        shared_poke(&e->snap_level_right[slot][i], static_cast<uint8_t>(right_level));
    }
    if (n > count) shared_set(&e->snap_count[slot], static_cast<int32_t>(n));
}

int zarnow_get_visual_at(int kind, zarnow_engine* e, int32_t now) {
    if (!e) return 0;
    const int32_t max_age = kSlotMaxAgeSeconds * ticks_per_second();
    int slot = -1;
    int32_t slot_age = 0;
    for (int s = 0; s < ZARNOW_SNAP_SLOTS; s++) {
        int32_t age = clock_diff(now, shared_peek(&e->snap_time[s]));
        if (age < 0 || age > max_age) continue;
        if (slot < 0 || age < slot_age) {
            slot = s;
            slot_age = age;
        }
    }
    if (slot < 0) {
        slot = 0;
        slot_age = max_age;
    }
    int count = shared_get(&e->snap_count[slot]);
    if (count > ZARNOW_SNAP_ENTRIES) count = ZARNOW_SNAP_ENTRIES;
    int index = 0;
    if (count > 0) {
        int64_t i = static_cast<int64_t>(slot_age) * ZARNOW_SNAP_ENTRIES / ticks_per_second();
        index = static_cast<int>(i < count - 1 ? i : count - 1);
    }
    if (kind == VISUAL_LEFT) return shared_peek(&e->snap_level_left[slot][index]);
    if (kind == VISUAL_RIGHT) return shared_peek(&e->snap_level_right[slot][index]);
    if (kind == VISUAL_LINE) return shared_peek(&e->snap_line[slot][index]);
    int module = kind - VISUAL_MODULE;
    if (module >= 0 && module < ZARNOW_SNAP_MODULES) return shared_peek(&e->snap_module_level[module][slot][index]);
    return 0;
}

int zarnow_get_visual(int kind, zarnow_engine* engine) { return zarnow_get_visual_at(kind, engine, time_ms()); }
