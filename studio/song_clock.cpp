// The song clock. Tempo cells are gathered per pattern once (clones share
// their parent's), placed at each slot's x, sorted as playback carries them
// out (by line; on a line the patterns in play order, x then length then
// slot, and each pattern's tracks in order, so the last change on a line
// wins) and folded into steps of constant tempo.
#include "studio/song_clock.h"

#include <algorithm>

#include "base/mem.h"
#include "song/zarnow.h"

namespace {

constexpr const char* kTag = "song_clock";

struct tempo_change {
    int64_t line;
    int32_t x;      // the pattern's place and length: its play order on a line
    int32_t lines;
    int32_t order;  // gathering order (slot, then track), the last tie-break
    int32_t value;
};

bool sets_tempo(const zarnow_cell& c) { return (c.ctl_effect & 0xFF) == ZARNOW_EFFECT_TEMPO; }

// The slot whose pattern cells a slot plays: its own, or a clone's parent.
int owner_of(const zarnow_engine* e, int slot) {
    const zarnow_pattern_info& info = e->pattern_infos[slot];
    if (!(info.flags & ZARNOW_INFO_CLONE)) return slot;
    int parent = info.parent;
    return parent >= 0 && parent < e->patterns_num && e->patterns[parent] == e->patterns[slot] ? parent : slot;
}

// A pattern's tempo cells, relative to its first line.
struct tempo_cell {
    int32_t line;
    int32_t value;
};

// Working blocks: the tempo cells of every pattern, each read once however
// many clones share it; slot s's owner has cells[first[s]] .. + count[s] - 1.
struct gathered {
    tempo_cell* cells;
    int32_t* first;
    int32_t* count;
};

void free_gathered(gathered* g) {
    mem_free(g->cells);
    mem_free(g->first);
    mem_free(g->count);
}

template <class Use>
void for_each_tempo_cell(const zarnow_pattern* p, Use use) {
    for (int32_t l = 0; p->data && l < p->lines; l++)
        for (int32_t t = 0; t < p->channels; t++) {
            const zarnow_cell& c = p->data[static_cast<int64_t>(l) * p->data_channels + t];
            if (sets_tempo(c)) use(l, c.value);
        }
}

// Gathers the owners' tempo cells; the number of changes all slots place, or
// -1 without memory.
int64_t gather(const zarnow_engine* e, gathered* g) {
    const int32_t slots = e->patterns_num;
    g->first = static_cast<int32_t*>(mem_new(0, slots * static_cast<int32_t>(sizeof(int32_t)), kTag));
    g->count = static_cast<int32_t*>(mem_new(0, slots * static_cast<int32_t>(sizeof(int32_t)), kTag));
    if (!g->first || !g->count) return -1;
    int64_t cells = 0;
    for (int s = 0; s < slots; s++) {
        g->first[s] = g->count[s] = 0;
        if (!e->patterns[s] || owner_of(e, s) != s) continue;
        g->first[s] = static_cast<int32_t>(cells);
        for_each_tempo_cell(e->patterns[s], [&](int32_t, int32_t) { g->count[s]++; });
        cells += g->count[s];
    }
    if (cells * static_cast<int64_t>(sizeof(tempo_cell)) > INT32_MAX / 2) return -1;
    g->cells = cells ? static_cast<tempo_cell*>(mem_new(0, static_cast<int32_t>(cells * sizeof(tempo_cell)), kTag)) : nullptr;
    if (cells && !g->cells) return -1;
    int64_t placed = 0;
    for (int s = 0; s < slots; s++) {
        if (!e->patterns[s]) continue;
        int owner = owner_of(e, s);
        if (owner == s) {
            int32_t k = g->first[s];
            for_each_tempo_cell(e->patterns[s], [&](int32_t line, int32_t value) { g->cells[k++] = {line, value}; });
        } else {
            g->first[s] = g->first[owner];
            g->count[s] = g->count[owner];
        }
        placed += g->count[s];
    }
    return placed;
}

double line_seconds(int32_t bpm, int32_t speed) { return speed * 60.0 / (24.0 * bpm); }

void apply(tempo_step* s, int32_t value) {
    if (value > 31) s->bpm = value;
    else s->speed = value < 1 ? 1 : value;
}

}  // namespace

int song_clock_build(song_clock* clock, const zarnow_engine* e) {
    song_clock_free(clock);
    clock->steps = static_cast<tempo_step*>(mem_new(0, sizeof(tempo_step), kTag));
    if (!clock->steps) return 1;
    clock->steps[0] = tempo_step{0, e->bpm > 0 ? e->bpm : 1, e->speed > 0 ? e->speed : 1, 0.0};
    clock->count = 1;
    gathered g{};
    int64_t total = gather(e, &g);
    if (total <= 0 || total * static_cast<int64_t>(sizeof(tempo_change)) > INT32_MAX / 2) {
        free_gathered(&g);
        return total == 0 ? 0 : 1;  // no tempo change, or no memory
    }
    auto* changes = static_cast<tempo_change*>(mem_new(0, static_cast<int32_t>(total * sizeof(tempo_change)), kTag));
    int32_t n = 0;
    for (int s = 0; changes && s < e->patterns_num; s++) {
        if (!e->patterns[s]) continue;
        const int32_t x = e->pattern_infos[s].x;
        for (int32_t k = 0; k < g.count[s]; k++) {
            const tempo_cell& c = g.cells[g.first[s] + k];
            if (static_cast<int64_t>(x) + c.line >= 0) {
                changes[n] = tempo_change{static_cast<int64_t>(x) + c.line, x, e->patterns[s]->lines, n, c.value};
                n++;
            }
        }
    }
    free_gathered(&g);
    if (!changes) return 1;
    std::sort(changes, changes + n, [](const tempo_change& a, const tempo_change& b) {
        if (a.line != b.line) return a.line < b.line;
        if (a.x != b.x) return a.x < b.x;
        return a.lines != b.lines ? a.lines < b.lines : a.order < b.order;
    });
    auto* steps = static_cast<tempo_step*>(mem_resize(clock->steps, static_cast<int32_t>((n + 1) * sizeof(tempo_step))));
    if (!steps) {
        mem_free(changes);
        return 1;
    }
    clock->steps = steps;
    for (int32_t i = 0; i < n; i++) {
        if (changes[i].line > INT32_MAX) break;
        const int32_t line = static_cast<int32_t>(changes[i].line);
        tempo_step& last = steps[clock->count - 1];
        if (line != last.line) {
            double at = last.seconds + (static_cast<double>(line) - last.line) * line_seconds(last.bpm, last.speed);
            steps[clock->count++] = tempo_step{line, last.bpm, last.speed, at};
        }
        apply(&steps[clock->count - 1], changes[i].value);
    }
    mem_free(changes);
    return 0;
}

void song_clock_free(song_clock* clock) {
    mem_free(clock->steps);
    clock->steps = nullptr;
    clock->count = 0;
}

double song_clock_seconds(const song_clock* clock, int32_t line) {
    if (!clock->steps || clock->count == 0 || line <= 0) return 0;
    // The last step at or before line.
    int32_t lo = 0, hi = clock->count - 1;
    while (lo < hi) {
        int32_t mid = (lo + hi + 1) / 2;
        if (clock->steps[mid].line <= line) lo = mid;
        else hi = mid - 1;
    }
    const tempo_step& s = clock->steps[lo];
    return s.seconds + (static_cast<double>(line) - s.line) * line_seconds(s.bpm, s.speed);
}
