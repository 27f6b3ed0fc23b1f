// SPDX-License-Identifier: MIT
// Arranging speed in the studio's document: moving every pattern of a song
// as one command and undoing it (the history's edit steps, carried out in
// the song and its playing copy), beside the plain engine work the same move
// needs at least (each position written in both engines, both sorted), and
// the search for a new pattern's free place. On the album's song of the
// most patterns and on one of 6144.
#include <benchmark/benchmark.h>

#include <string>

#include "studio/arrange.h"
#include "studio/commands.h"
#include "studio/document.h"

namespace {

document g_doc;  // large: never on the stack
int g_loaded = -1;

// 0: the album's song of the most patterns; 1: 4096 patterns of 16 lines in
// columns of 8 every 16 lines, every other one with a clone: 6144 slots.
void load(int which) {
    if (g_loaded == which) return;
    if (g_loaded >= 0) document_close(&g_doc);
    document_init(&g_doc);
    char why[DOCUMENT_MESSAGE_BYTES];
    if (which == 0) {
        document_open(&g_doc, (std::string(VELVANE_SOURCE_DIR) + "/data/03_undertow.zarnow").c_str(), why);
    } else {
        for (int i = 0; i < 4096; i++) {
            document_command c = new_pattern(16 * (i / 8), 40 * (i % 8), 16, 4);
            document_apply(&g_doc, &c);
            if (i % 2) {
                document_command clone = pattern_command(DOC_CLONE_PATTERNS, 0, 20);
                document_apply(&g_doc, &clone);
            }
        }
    }
    g_loaded = which;
}

int patterns_in(const zarnow_engine* e) {
    int n = 0;
    for (int s = 0; s < e->patterns_num; s++) n += e->patterns[s] != nullptr;
    return n;
}

void BM_MoveAllAndUndo(benchmark::State& state) {
    load(static_cast<int>(state.range(0)));
    document_command all = select_patterns(SELECT_ONLY, AREA_ALL);
    document_apply(&g_doc, &all);
    for (auto _ : state) {
        document_command move = pattern_command(DOC_MOVE_PATTERNS, 16, 8);
        if (document_apply(&g_doc, &move) != 0 || document_undo(&g_doc) != 0) state.SkipWithError("no move");
    }
    state.counters["patterns"] = patterns_in(g_doc.song);
}

// The least the same move needs: every position in both engines, both
// sorted for playback, there and back.
void BM_EngineMoveAllAndBack(benchmark::State& state) {
    load(static_cast<int>(state.range(0)));
    for (auto _ : state)
        for (int way : {1, -1}) {
            for (zarnow_engine* e : {g_doc.song, g_doc.sound}) {
                for (int s = 0; s < e->patterns_num; s++)
                    if (e->patterns[s]) {
                        e->pattern_infos[s].x += 16 * way;
                        e->pattern_infos[s].y += 8 * way;
                    }
                zarnow_sort_patterns(e);
            }
        }
    state.counters["patterns"] = patterns_in(g_doc.song);
}

void BM_FreePlace(benchmark::State& state) {
    load(static_cast<int>(state.range(0)));
    int32_t y = 0;
    for (auto _ : state) benchmark::DoNotOptimize(y = arrange_free_y(g_doc.song, 64, 64));
    state.counters["y"] = y;
}

BENCHMARK(BM_MoveAllAndUndo)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineMoveAllAndBack)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreePlace)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
