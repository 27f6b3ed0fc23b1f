// Renders that must come out the same twice: two WAV exports from one engine
// are byte for byte equal for a song of every module type, in both formats.
// Between the two the engine has played the song through once and been
// stopped, and the second export starts with the clean-all request, so every
// state that shapes the sound must return to where a new module starts.
//
// Two glides are kept across a clean-all by design: the Filter's smoothed
// frequency, resonance and volume, and the Flanger's current delay (a new
// Flanger sweeps down from its longest delay, a cleaned one goes on from
// where it is). The Filter plays at its start values, where its glide has
// nothing to do; the Flanger gets Response 0, which holds its delay at the
// start value.
#include <gtest/gtest.h>

#include "base/mem.h"
#include "recorder.h"
#include "support/playable_type.h"

namespace {

// Overlapping notes on three tracks (up to three voices at once, so that the
// order in which voices are summed matters), a note that takes over its
// track's voice, and note-offs; 16 lines, about 1.9 s at 125 bpm.
void write_song(zarnow_engine* e, int played) {
    const int slot = zarnow_new_pattern(16, 3, 0, 0, e);
    zarnow_cell* cells = e->patterns[slot]->data;
    const uint8_t mod = static_cast<uint8_t>(played + 1);
    auto put = [&](int line, int track, uint8_t note) { cells[line * 3 + track] = {note, 0, mod, 0, 0, 0}; };
    put(0, 0, 49);
    put(2, 1, 56);
    put(4, 2, 61);
    put(6, 0, ZARNOW_NOTE_OFF);
    put(8, 0, 53);
    put(8, 2, 65);
    put(10, 1, ZARNOW_NOTE_OFF);
    put(12, 0, ZARNOW_NOTE_OFF);
    put(12, 2, ZARNOW_NOTE_OFF);
}

TEST(Repeat, TwoExportsAreIdenticalForEveryModuleType) {
    for (modnet_handler type : modnet_types) {
        SCOPED_TRACE(modnet_type_name(type));
        auto* e = static_cast<zarnow_engine*>(mem_new(0, sizeof(zarnow_engine), "repeat_test"));
        zarnow_engine_init(0, e);
        e->net->global_volume = 256;
        const playable_type p = add_playable(e->net, type);
        if (type == flanger_handler) playable_set(e->net, p.module, 4, 0);  // Response 0
        write_song(e, p.played);
        for (int format : {1, 0}) {
            SCOPED_TRACE(format == 1 ? "float" : "16-bit");
            const std::string a = temp_path("first.wav"), b = temp_path("second.wav");
            zarnow_export_to_wav(a.c_str(), format, nullptr, nullptr, e);
            zarnow_export_to_wav(b.c_str(), format, nullptr, nullptr, e);
            const std::vector<uint8_t> first = read_file(a), second = read_file(b);
            ASSERT_EQ(first.size(), 44u + 16u * 5292 * 2 * (format == 1 ? 4 : 2));
            size_t differ = 0;
            while (differ < first.size() && first[differ] == second[differ]) differ++;
            EXPECT_EQ(differ, first.size()) << modnet_type_name(type) << (format == 1 ? " float" : " 16-bit") << ": first difference at frame "
                                            << (differ - 44) / (format == 1 ? 8 : 4);
        }
        zarnow_engine_close(e);
        mem_free(e);
    }
}

}  // namespace
