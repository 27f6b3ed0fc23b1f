// SPDX-License-Identifier: MIT
// Shared part of the test-song makers (see song_maker.h).
#include "song_maker.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {
zarnow_engine g_engine;  // big: not on the stack
}

// A first argument equal to the maker's flag selects the variant before it can be taken as a song
// path; the variant runs only on a song that was built successfully.
int song_maker_main(const song_maker& maker, int argc, char** argv) {
    const bool two = argc == 3 && (maker.reload || maker.flag);
    if (argc != 2 && !two) {
        const std::string p = maker.program;
        std::string usage = "usage: " + p + " OUT.zarnow";
        if (maker.reload) usage += " | " + p + " SONG RESAVED.zarnow";
        if (maker.flag) usage += " | " + p + " " + maker.flag + " OUT.zarnow";
        std::fprintf(stderr, "%s\n", usage.c_str());
        return 1;
    }
    zarnow_engine_init(0, &g_engine);
    const bool variant = two && maker.flag && std::strcmp(argv[1], maker.flag) == 0;
    int failed = 0;
    if (two && !variant) {
        const zarnow_load_result loaded = zarnow_load_song(argv[1], &g_engine);
        if (loaded.status != ZARNOW_LOAD_COMPLETE) {
            std::fprintf(stderr, "%s: %s: %s\n", maker.program, argv[1], loaded.reason);
            failed = 1;
        }
    } else {
        failed = maker.build(&g_engine);
        if (!failed && variant) maker.variant(&g_engine);
    }
    // The output path comes last in every accepted form. Failures pass through here too, so the
    // engine still gets closed.
    return song_maker_finish(&g_engine, failed != 0, maker.program, argv[argc - 1]);
}

int song_maker_finish(zarnow_engine* e, bool failed, const char* program, const char* out) {
    if (!failed) zarnow_save_song(out, e);
    zarnow_engine_close(e);
    // A failed build leaves f null without touching the disk, so it shares the message and status
    // 1 of a file that cannot be opened.
    std::FILE* f = failed ? nullptr : std::fopen(out, "rb");
    if (!f) {
        std::fprintf(stderr, "%s: %s was not written\n", program, out);
        return 1;
    }
    std::fclose(f);
    return 0;
}

zarnow_pattern* song_pattern(zarnow_engine* e, int lines, int channels) {
    const int pattern = zarnow_new_pattern(lines, channels, 0, 0, e);  // may move e->patterns
    return pattern < 0 ? nullptr : e->patterns[pattern];
}

void song_note(zarnow_pattern* p, int module, int track, int line, int note, int off_line) {
    const uint8_t mod = static_cast<uint8_t>(module + 1);
    p->data[line * p->data_channels + track] = {static_cast<uint8_t>(note + 1), 129, mod, 0, 0, 0};
    // An off_line equal to line would overwrite the note just written.
    if (off_line >= 0) p->data[off_line * p->data_channels + track] = {128, 0, mod, 0, 0, 0};
}

// No range check, so callers can store out-of-range values; module and ctl must exist.
void song_set(modnet_net* net, int module, int ctl, int32_t value) { *net->modules[module].ctls[ctl].value = value; }
