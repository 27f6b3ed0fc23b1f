// SPDX-License-Identifier: MIT
// Song length: frames of one pass through the song from line 0, following
// every tempo and speed change written in the patterns, as playback meets
// them; and from the same changes, the tempo playback has on any line.
//
// Playback carries out an effect 15 in any cell, whatever the cell's
// controller column holds, and on a line it handles the playing patterns in
// play order (x, then length, then slot) and each pattern's tracks in order,
// so the last change on a line wins in that order. Each tick ends on the
// first whole frame at or after it, so the pass lasts the sum of all tick
// lengths rounded up to a whole frame.
//
// Instead of a tempo and a speed table with one entry per timeline line, the
// changes are collected as (line, pattern rank, track) records and sorted,
// so that a song placed far out on the timeline costs no memory per line:
// between two changes every line has the same length, and a run of equal
// lines is added in one step with the same whole-frame and 1/256-frame
// bookkeeping as line by line. Each pattern's cells are read once however
// many clones share it, so the work grows with the song file, not with
// clones times cells.
#include <algorithm>

#include "base/mem.h"
#include "song/song_internal.h"

namespace {

constexpr const char* kTag = "zarnow_get_song_length";  // of every working block

struct tempo_change {
    int64_t line;
    int32_t rank;   // the pattern's place in play order
    int32_t track;
    int32_t is_tempo;
    int32_t value;
};

bool sets_tempo(const zarnow_cell& c) { return zarnow_cell_effect(c) == ZARNOW_EFFECT_TEMPO; }

bool has_cells(const zarnow_pattern* p) { return p && p->data && p->lines > 0; }

// A tempo or speed cell of a pattern, relative to the pattern's first line.
struct tempo_cell {
    int32_t line;
    int32_t track;
    int32_t is_tempo;
    int32_t value;
};

// The tempo cells of every pattern, each pattern read once however many
// clone slots share it: slot s owns cells[first[s]] .. cells[first[s] + count[s] - 1].
struct tempo_cells {
    tempo_cell* cells;
    int32_t* first;
    int32_t* count;
};

void free_tempo_cells(tempo_cells* t) {
    mem_free(t->cells);
    mem_free(t->first);
    mem_free(t->count);
}

// Scans pattern p; writes its tempo cells into out when out is not null.
// Returns how many it has.
int64_t scan_pattern(const zarnow_pattern* p, tempo_cell* out) {
    int64_t n = 0;
    for (int32_t j = 0; j < p->lines; j++)
        for (int32_t k = 0; k < p->channels; k++) {
            const zarnow_cell& c = p->data[static_cast<int64_t>(j) * p->data_channels + k];
            if (!sets_tempo(c)) continue;
            if (out) {
                int32_t value = c.value;
                bool is_tempo = value >= 32;
                if (!is_tempo && value < 1) value = 1;
                out[n] = {j, k, is_tempo ? 1 : 0, value};
            }
            n++;
        }
    return n;
}

// Fills t for every slot (clones share their pattern's cells). Returns
// false when the working blocks cannot be had or the cells do not fit one.
bool find_tempo_cells(const zarnow_engine* e, tempo_cells* t) {
    const int32_t slots = e->patterns_num;
    t->first = zarnow_new_slot_table(e, kTag);
    t->count = zarnow_new_slot_table(e, kTag);
    int32_t* order = zarnow_new_slot_table(e, kTag);
    t->cells = nullptr;
    bool ok = t->first && t->count && order;
    // Slots grouped by pattern, so that each pattern is scanned once.
    int32_t n = 0;
    for (int s = 0; ok && s < slots; s++) {
        t->first[s] = t->count[s] = 0;
        if (has_cells(e->patterns[s])) order[n++] = s;
    }
    if (ok) std::sort(order, order + n, [e](int a, int b) {
        return zarnow_pattern_address_before(e->patterns[a], e->patterns[b]);
    });
    int64_t total = 0;
    for (int32_t i = 0; ok && i < n; i++) {
        int s = order[i];
        bool shared = i > 0 && e->patterns[order[i - 1]] == e->patterns[s];
        if (shared) {
            t->first[s] = t->first[order[i - 1]];
            t->count[s] = t->count[order[i - 1]];
            continue;
        }
        int64_t cells = scan_pattern(e->patterns[s], nullptr);
        t->first[s] = static_cast<int32_t>(total);
        t->count[s] = static_cast<int32_t>(cells);
        total += cells;
        ok = total <= INT32_MAX / static_cast<int64_t>(sizeof(tempo_cell));
    }
    if (ok) t->cells = static_cast<tempo_cell*>(mem_new(0, static_cast<int32_t>(total * sizeof(tempo_cell)) + 1, kTag));
    ok = ok && t->cells;
    for (int32_t i = 0; ok && i < n; i++) {
        int s = order[i];
        if (i == 0 || e->patterns[order[i - 1]] != e->patterns[s]) scan_pattern(e->patterns[s], t->cells + t->first[s]);
    }
    mem_free(order);
    if (!ok) free_tempo_cells(t);
    return ok;
}

// How many changes the song's slots make in all; -1 when they do not fit
// one working block.
int32_t count_changes(const zarnow_engine* e, const tempo_cells& t) {
    int64_t n = 0;
    for (int s = 0; s < e->patterns_num; s++) n += t.count[s];
    return n > INT32_MAX / static_cast<int64_t>(sizeof(tempo_change)) ? -1 : static_cast<int32_t>(n);
}

// rank[slot] = the slot's place in play order, for every occupied slot.
// Returns false when the working block cannot be had.
bool rank_patterns(const zarnow_engine* e, int32_t* rank) {
    int32_t* order = zarnow_new_slot_table(e, kTag);
    if (!order) return false;
    int32_t n = 0;
    for (int s = 0; s < e->patterns_num; s++)
        if (e->patterns[s]) order[n++] = s;
    std::sort(order, order + n, [e](int a, int b) { return zarnow_plays_before(e, a, b); });
    for (int32_t i = 0; i < n; i++) rank[order[i]] = i;
    mem_free(order);
    return true;
}

// The changes in the order playback carries them out; returns their number,
// or -1 when the working blocks cannot be had.
int32_t collect_changes(const zarnow_engine* e, const tempo_cells& t, tempo_change* changes) {
    int32_t* rank = zarnow_new_slot_table(e, kTag);
    if (!rank || !rank_patterns(e, rank)) {
        mem_free(rank);
        return -1;
    }
    int32_t used = 0;
    for (int s = 0; s < e->patterns_num; s++) {
        for (int32_t i = 0; i < t.count[s]; i++) {
            const tempo_cell& c = t.cells[t.first[s] + i];
            int64_t line = static_cast<int64_t>(e->pattern_infos[s].x) + c.line;
            if (line < 0) continue;
            changes[used++] = {line, rank[s], c.track, c.is_tempo, c.value};
        }
    }
    mem_free(rank);
    std::sort(changes, changes + used, [](const tempo_change& a, const tempo_change& b) {
        if (a.line != b.line) return a.line < b.line;
        return a.rank != b.rank ? a.rank < b.rank : a.track < b.track;
    });
    return used;
}

// The song's tempo and speed changes in the order playback carries them out,
// in a working block for the caller to free (*changes); their number, or -1
// when memory is short (*changes then null).
int32_t song_changes(const zarnow_engine* e, tempo_change** changes) {
    *changes = nullptr;
    tempo_cells cells;
    if (!find_tempo_cells(e, &cells)) return -1;
    int32_t n = count_changes(e, cells);
    if (n >= 0) *changes = static_cast<tempo_change*>(mem_new(0, n * static_cast<int32_t>(sizeof(tempo_change)) + 1, kTag));
    const int32_t used = *changes ? collect_changes(e, cells, *changes) : -1;
    free_tempo_cells(&cells);
    if (used < 0) {
        mem_free(*changes);
        *changes = nullptr;
    }
    return used;
}

// Frames from line 0 to the start of line song_end (for the whole song, the
// line after its last).
int32_t frames_to_line(zarnow_engine* e, int64_t song_end) {
    if (song_end <= 0) return 0;

    tempo_change* changes;
    const int32_t used = song_changes(e, &changes);
    if (used < 0) return 0;

    const int32_t rate = e->net->sampling_freq;
    int64_t tempo = e->bpm, speed = e->speed;
    int64_t total = 0, fraction = 0;
    int64_t line = 0;
    // Adds `count` lines at the current tempo and speed (a speed below 1
    // plays one tick per line, as the render does), saturating.
    auto add_lines = [&](int64_t count) {
        if (count <= 0 || total >= INT32_MAX) return;
        int64_t per_line = std::max<int64_t>(speed, 1) * zarnow_tick_size(static_cast<int32_t>(tempo), rate);
        int64_t whole = per_line >> 8, part = per_line & 255;
        if (whole > 0 && count > (INT32_MAX - total) / whole + 1) {
            total = INT32_MAX;
            return;
        }
        int64_t parts = fraction + part * count;
        total += whole * count + (parts >> 8);
        fraction = parts & 255;
    };
    for (int32_t i = 0; i < used && total < INT32_MAX;) {
        int64_t at = changes[i].line;
        if (at >= song_end) break;
        add_lines(at - line);
        line = at;
        int64_t new_tempo = 0, new_speed = 0;
        for (; i < used && changes[i].line == at; i++) {
            if (changes[i].is_tempo) new_tempo = changes[i].value;
            else new_speed = changes[i].value;
        }
        if (new_tempo) tempo = new_tempo;
        if (new_speed) speed = new_speed;
    }
    if (total < INT32_MAX) add_lines(song_end - line);
    if (fraction > 0) total++;  // the last tick ends on the next whole frame
    mem_free(changes);
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(total, 0), INT32_MAX));
}

}  // namespace

zarnow_tempo zarnow_tempo_at_line(zarnow_engine* e, int64_t line) {
    zarnow_tempo tempo{e->bpm, e->speed};
    if (line <= 0) return tempo;
    tempo_change* changes;
    const int32_t used = song_changes(e, &changes);
    for (int32_t i = 0; i < used && changes[i].line < line; i++)
        (changes[i].is_tempo ? tempo.bpm : tempo.speed) = changes[i].value;
    mem_free(changes);
    return tempo;
}

int32_t zarnow_get_song_length(zarnow_engine* e) {
    if (!e || !e->net) return 0;
    int64_t song_end = 0;
    for (int s = 0; s < e->patterns_num; s++)
        if (e->patterns[s]) song_end = std::max(song_end, zarnow_pattern_end(e, s));
    return frames_to_line(e, song_end);
}

int32_t zarnow_get_line_frames(int32_t line, zarnow_engine* e) {
    if (!e || !e->net) return 0;
    return frames_to_line(e, line);
}
