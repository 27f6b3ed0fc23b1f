// SPDX-License-Identifier: MIT
// Song engine lifetime and pattern slots: creating and freeing an engine,
// creating and removing patterns (with their generated icons), and keeping
// the list of occupied slots ordered by timeline position.
#include <algorithm>
#include <cstring>

#include "base/clock.h"
#include "base/mem.h"
#include "base/random.h"
#include "song/song_internal.h"
#include "sound/sound_stream.h"

namespace {

constexpr int kSlotStep = 16;
// The song length an engine has before it ever had pattern slots.
constexpr int32_t kLinesWithoutSlots = 999999;

int32_t g_icon_counter;

// The bits of an icon's style draw: the picture mirrored top to bottom; rows
// derived from the row above (with a 50:50 draw per row) by adding 2,
// doubling or halving, whichever bit is set first.
enum : uint32_t {
    kIconMirrored = 1,
    kIconPlusTwo = 2,
    kIconDoubled = 4,
    kIconHalved = 8,
    kIconDerived = 16,
};
constexpr uint32_t kIconRowMask = 0xFFFF;

// A 16 x 16 picture: random rows, sometimes derived from the row above, each
// made left-right symmetric, and sometimes mirrored top to bottom.
void make_icon(uint16_t* icon) {
    set_seed(static_cast<uint32_t>(time_ms() + g_icon_counter++));
    uint32_t style = static_cast<uint32_t>(pseudo_random());
    for (int row = 0; row < 16; row++) {
        uint32_t w = (233u * static_cast<uint32_t>(pseudo_random())) & kIconRowMask;
        if ((style & kIconDerived) && row > 0 && pseudo_random() < 16384) {
            uint32_t prev = icon[row - 1];
            if (style & kIconPlusTwo) w = prev + 2;
            else if (style & kIconDoubled) w = prev * 2;
            else if (style & kIconHalved) w = prev / 2;
            w &= kIconRowMask;
        }
        for (int k = 0; k < 8; k++) {
            w &= ~(1u << (15 - k));
            w |= ((w >> k) & 1u) << (15 - k);
        }
        icon[row] = static_cast<uint16_t>(w);
    }
    if (style & kIconMirrored)
        for (int row = 8; row < 16; row++) icon[row] = icon[15 - row];
}

// Frees every pattern once, however many slots share it (a parent and its
// clones), and empties every slot (the infos no longer match them): sorting
// the slot array by address brings the holders of one pattern together, so
// closing costs n log n for n slots where removing slot by slot costs n x n.
void free_all_patterns(zarnow_engine* e) {
    zarnow_pattern** slots = e->patterns;
    const int n = e->patterns_num;
    if (!slots) return;
    std::sort(slots, slots + n, zarnow_pattern_address_before);
    for (int i = 0; i < n; i++)
        if (slots[i] && (i == 0 || slots[i] != slots[i - 1])) zarnow_free_pattern(slots[i]);
    std::memset(slots, 0, n * sizeof *slots);
}

// Slots both arrays have room for. Beyond patterns_num they hold only zeros.
int64_t slot_capacity(const zarnow_engine* e) {
    int64_t slots = mem_get_size(e->patterns) / static_cast<int32_t>(sizeof(zarnow_pattern*));
    int64_t infos = mem_get_size(e->pattern_infos) / static_cast<int32_t>(sizeof(zarnow_pattern_info));
    return std::min(slots, infos);
}

// A zeroed block grown to bytes (the added part zeroed too); null when memory
// is short, the old block then unchanged.
void* grow_zeroed(void* block, int64_t bytes) {
    if (block) return mem_resize(block, static_cast<int32_t>(bytes));
    void* fresh = mem_new(0, static_cast<int32_t>(bytes), "zarnow_new_pattern");
    if (fresh) std::memset(fresh, 0, static_cast<size_t>(bytes));
    return fresh;
}

// Makes room for at least `needed` slots. The room grows by half each time,
// so that adding n slots one step at a time copies O(n) bytes in all (a song
// file of many small pattern records) whatever the C library's realloc does.
bool reserve_slots(zarnow_engine* e, int64_t needed) {
    const int64_t most = INT32_MAX / static_cast<int64_t>(sizeof(zarnow_pattern_info));
    int64_t capacity = slot_capacity(e);
    if (needed <= capacity) return true;
    if (needed > most) return false;
    int64_t room = std::clamp(capacity + capacity / 2, needed, most);
    auto* slots = static_cast<zarnow_pattern**>(grow_zeroed(e->patterns, room * sizeof(zarnow_pattern*)));
    if (!slots) return false;
    e->patterns = slots;
    auto* infos = static_cast<zarnow_pattern_info*>(grow_zeroed(e->pattern_infos, room * sizeof(zarnow_pattern_info)));
    if (!infos) return false;
    e->pattern_infos = infos;
    return true;
}

// Empties an occupied slot (its pattern is freed by the caller when no
// other slot holds it): it stops playing, and the clipboard no longer takes
// it for the parent of the clones copied from it.
void empty_slot(zarnow_engine* e, int slot) {
    zarnow_forget_slot(e, slot);
    zarnow_clipboard_forget_parent(e, slot);
    e->patterns[slot] = nullptr;
}

}  // namespace

int32_t zarnow_default_sample_rate() { return g_sound_stream.sample_rate > 0 ? g_sound_stream.sample_rate : 44100; }

int32_t* zarnow_new_slot_table(const zarnow_engine* e, const char* tag) {
    return static_cast<int32_t*>(mem_new(0, e->patterns_num * static_cast<int32_t>(sizeof(int32_t)), tag));
}

void zarnow_reset_voices(zarnow_pattern_info* info) {
    std::memset(info->voice, ZARNOW_NO_VOICE, sizeof info->voice);
    std::memset(info->module, ZARNOW_NO_MODULE, sizeof info->module);
}

void zarnow_free_pattern(zarnow_pattern* pattern) {
    if (!pattern) return;
    mem_free(pattern->data);
    mem_free(pattern);
}

int64_t zarnow_pattern_end(const zarnow_engine* e, int slot) {
    return static_cast<int64_t>(e->pattern_infos[slot].x) + e->patterns[slot]->lines;
}

int zarnow_take_slot(zarnow_engine* e, int from) {
    for (int i = from < 0 ? 0 : from; i < e->patterns_num; i++)
        if (!e->patterns[i]) return i;
    int old = e->patterns_num;
    if (!reserve_slots(e, static_cast<int64_t>(old) + kSlotStep)) return -1;
    e->patterns_num = old + kSlotStep;
    return old;
}

void zarnow_engine_init(int32_t flags, zarnow_engine* e) {
    // All zero is a valid state of every field, the atomics' too.
    std::memset(static_cast<void*>(e), 0, sizeof *e);
    e->pattern_loop = -1;
    e->playing_patterns[0] = -1;
    e->last_scanned = -1;
    e->net = static_cast<modnet_net*>(mem_new(0, sizeof(modnet_net), "zarnow_engine_init"));
    // Bit 0 of modnet_init's flags asks for its starter modules.
    if (e->net) modnet_init(flags & ZARNOW_INIT_STARTER_NETWORK ? 1 : 0, zarnow_default_sample_rate(), e->net);
    // Without memory for its output module the network is useless: the
    // engine then has none (every operation treats that as an empty song).
    if (e->net && (!e->net->modules || !(e->net->modules[0].flags & MODNET_FLAG_OUTPUT))) {
        modnet_close(e->net);
        e->net = nullptr;
    }
    e->bpm = 125;
    e->speed = 6;
    e->play_bpm = e->bpm;
    e->play_speed = e->speed;
    zarnow_reset_voices(&e->live_info);
    e->live_info.note_slot = ZARNOW_LIVE_SLOT;
    if (flags & ZARNOW_INIT_PATTERN) zarnow_new_pattern(32, 4, 0, 0, e);
    zarnow_sort_patterns(e);
    e->initialized = 1;
}

void zarnow_engine_close(zarnow_engine* e) {
    if (!e || !e->initialized) return;
    sound_stream_lock();
    free_all_patterns(e);
    mem_free(e->patterns);
    mem_free(e->pattern_infos);
    e->patterns = nullptr;
    e->pattern_infos = nullptr;
    e->patterns_num = 0;
    mem_free(e->sorted_patterns);
    e->sorted_patterns = nullptr;
    e->sorted_count = 0;
    zarnow_clear_clipboard(e);
    mem_free(e->name);
    e->name = nullptr;
    if (e->net) modnet_close(e->net);
    e->net = nullptr;
    e->initialized = 0;
    sound_stream_unlock();
}

int zarnow_new_pattern(int32_t lines, int32_t channels, int32_t x, int32_t y, zarnow_engine* e) {
    if (lines < 0) lines = 0;
    if (channels < 0) channels = 0;
    int64_t bytes = static_cast<int64_t>(lines) * channels * static_cast<int64_t>(sizeof(zarnow_cell));
    if (bytes > INT32_MAX) return -1;
    zarnow_song_guard guard(e);  // the slot arrays may move
    int slot = zarnow_take_slot(e, 0);
    if (slot < 0) return -1;
    auto* p = static_cast<zarnow_pattern*>(mem_new(0, sizeof(zarnow_pattern), "zarnow_new_pattern"));
    auto* cells = static_cast<zarnow_cell*>(mem_new(0, static_cast<int32_t>(bytes), "zarnow_new_pattern"));
    if (!p || !cells) {
        mem_free(p);
        mem_free(cells);
        return -1;
    }
    std::memset(p, 0, sizeof *p);
    std::memset(cells, 0, static_cast<size_t>(bytes));
    p->data = cells;
    p->data_channels = p->channels = channels;
    p->data_lines = p->lines = lines;
    p->ysize = 32;
    make_icon(p->icon);
    e->patterns[slot] = p;
    zarnow_pattern_info* info = &e->pattern_infos[slot];
    std::memset(info, 0, sizeof *info);
    info->x = x;
    info->y = y;
    info->cur_line = -1;
    zarnow_reset_voices(info);
    return slot;
}

void zarnow_remove_pattern(int slot, zarnow_engine* e) {
    if (!e || slot < 0 || slot >= e->patterns_num || !e->patterns[slot]) return;
    zarnow_song_guard guard(e);
    zarnow_pattern* p = e->patterns[slot];
    if (e->pattern_infos[slot].flags & ZARNOW_INFO_CLONE) {
        empty_slot(e, slot);
        return;
    }
    for (int i = 0; i < e->patterns_num; i++)
        if (e->patterns[i] == p) empty_slot(e, i);
    zarnow_free_pattern(p);
}

// Equal x and length keep slot order, as repeated neighbour swaps would
// leave them.
bool zarnow_plays_before(const zarnow_engine* e, int a, int b) {
    int32_t xa = e->pattern_infos[a].x, xb = e->pattern_infos[b].x;
    if (xa != xb) return xa < xb;
    int32_t la = e->patterns[a]->lines, lb = e->patterns[b]->lines;
    return la != lb ? la < lb : a < b;
}

void zarnow_sort_patterns(zarnow_engine* e) {
    if (!e->patterns) {
        e->song_lines = kLinesWithoutSlots;
        e->sorted_count = 0;
        return;
    }
    zarnow_song_guard guard(e);
    int32_t playing[ZARNOW_TRACK_STATE_BLOCKS];
    const int playing_count = zarnow_playing_slots(e, playing);
    if (mem_get_size(e->sorted_patterns) < e->patterns_num * static_cast<int32_t>(sizeof(int32_t))) {
        auto* sorted = static_cast<int32_t*>(mem_new(0, e->patterns_num * sizeof(int32_t), "zarnow_sort_patterns"));
        if (!sorted) return;
        mem_free(e->sorted_patterns);
        e->sorted_patterns = sorted;
    }
    int n = 0;
    for (int i = 0; i < e->patterns_num; i++)
        if (e->patterns[i]) e->sorted_patterns[n++] = i;
    e->sorted_count = n;
    const zarnow_engine* c = e;
    std::sort(e->sorted_patterns, e->sorted_patterns + n, [c](int a, int b) { return zarnow_plays_before(c, a, b); });
    int64_t end = 0;
    for (int i = 0; i < n; i++) {
        int64_t pe = zarnow_pattern_end(e, e->sorted_patterns[i]);
        if (pe > end) end = pe;
    }
    e->song_lines = static_cast<int32_t>(end > INT32_MAX ? INT32_MAX : end);
    zarnow_relist_playing(e, playing, playing_count);
}
