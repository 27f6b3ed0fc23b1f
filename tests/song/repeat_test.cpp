// SPDX-License-Identifier: MIT
// Renders that must come out the same twice: two WAV exports from one engine
// are byte for byte equal for a song of every module type, in both formats,
// and so is playing the song from the beginning after it was played once.
// Between the two the engine has rendered the song through once and been
// stopped, and the second start begins with the clean-all request (an export
// makes it; for a play it is the stop request of the stopped song). The
// start from the beginning itself puts back what CLEAN leaves: the voice
// search, the ZuzevavIvuve's note start offset, the shared denormal noise,
// and the tempo.
//
// Two glides are kept across a clean-all by design: the Filter's smoothed
// frequency, resonance and volume, and the Flanger's current delay (a new
// Flanger sweeps down from its longest delay, a cleaned one goes on from
// where it is). The Filter plays at its start values, where its glide has
// nothing to do; the Flanger gets Response 0, which holds its delay at the
// start value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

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

// Plays the song from the beginning and renders one pass of it (the song's
// length) as float frames, in the export's chunks of 32768 frames.
std::vector<float> play_through(zarnow_engine* e) {
    zarnow_play_from_beginning(e);
    e->stop_at_end = 1;
    const int32_t length = e->song_frames;
    std::vector<float> out(static_cast<size_t>(length) * 2);
    for (int32_t done = 0; done < length;) {
        const int32_t n = std::min(length - done, 32768);
        zarnow_render(1, out.data() + static_cast<size_t>(done) * 2, n, 2, e->net->sampling_freq, 0, e);
        done += n;
    }
    return out;
}

// The first frame at which a float render differs from an export's samples,
// or the frame count when none does.
size_t first_difference(const std::vector<uint8_t>& wav, const std::vector<float>& frames) {
    const size_t n = (wav.size() - 44) / 8;
    if (n != frames.size() / 2) return 0;
    for (size_t i = 0; i < n; i++)
        if (std::memcmp(wav.data() + 44 + i * 8, frames.data() + i * 2, 8) != 0) return i;
    return n;
}

TEST(Repeat, PlayingFromTheBeginningRendersAsTheExportForEveryModuleType) {
    for (modnet_handler type : modnet_types) {
        SCOPED_TRACE(modnet_type_name(type));
        test_engine t(0);
        const playable_type p = add_playable(t.e->net, type);
        if (type == flanger_handler) playable_set(t.e->net, p.module, 4, 0);  // Response 0
        write_song(t.e, p.played);
        const std::vector<uint8_t> wav = export_bytes(t.e, 1);
        play_through(t.e);  // moves the voice search, the table offsets and the noise on
        zarnow_stop(t.e);   // the stopped song's stop request: the clean-all
        const std::vector<float> again = play_through(t.e);
        EXPECT_EQ(first_difference(wav, again), again.size() / 2);
    }
}

// 16 lines at 125 bpm, speed 6; from line 8 at 150 bpm, from line 12 at
// speed 3. At 44100 Hz a tick lasts ((44100 x 60 x 256) / 125) / 24 = 225792
// = 882 frames, then ((44100 x 60 x 256) / 150) / 24 = 188160 = 735 frames:
// 8 x 6 x 882 + 4 x 6 x 735 + 4 x 3 x 735 = 42336 + 17640 + 8820 = 68796.
constexpr int32_t kTempoSongFrames = 68796;

int tempo_song(test_engine& t, int module) {
    const int s = zarnow_new_pattern(16, 2, 0, 0, t.e);
    const uint8_t mod = static_cast<uint8_t>(module + 1);
    t.cell(s, 0, 0) = {49, 0, mod, 0, 0, 0};
    t.cell(s, 4, 0) = {56, 0, mod, 0, 0, 0};
    t.cell(s, 9, 0) = {58, 0, mod, 0, 0, 0};
    t.cell(s, 8, 1) = {0, 0, 0, 0, ZARNOW_EFFECT_TEMPO, 150};
    t.cell(s, 12, 1) = {0, 0, 0, 0, ZARNOW_EFFECT_TEMPO, 3};
    t.cell(s, 14, 0) = {61, 0, mod, 0, 0, 0};
    return s;
}

TEST(Repeat, EveryStartPlaysAtTheTempoTheSongHasThere) {
    test_engine t(0);
    const playable_type p = add_playable(t.e->net, generator_handler);
    tempo_song(t, p.played);
    const std::vector<uint8_t> first = export_bytes(t.e, 0);
    ASSERT_EQ(first.size(), 44u + kTempoSongFrames * 4u);
    EXPECT_EQ(t.e->play_bpm, 150);  // where the export left playback
    EXPECT_EQ(t.e->play_speed, 3);
    EXPECT_EQ(export_bytes(t.e, 0), first);
    EXPECT_EQ(zarnow_get_song_length(t.e), kTempoSongFrames);

    play_through(t.e);
    ASSERT_EQ(t.e->song_finished, 1);
    zarnow_play_from_beginning(t.e);
    EXPECT_EQ(t.e->song_frames, kTempoSongFrames);
    EXPECT_EQ(t.e->play_bpm, 125);
    EXPECT_EQ(t.e->play_speed, 6);
    // From a line, at the tempo the effects on the lines before it left.
    struct start_case {
        int32_t line, bpm, speed;
    } starts[] = {{0, 125, 6}, {4, 125, 6}, {8, 125, 6}, {9, 150, 6}, {12, 150, 6}, {14, 150, 3}};
    for (const start_case& c : starts) {
        zarnow_stop(t.e);
        zarnow_rewind(c.line, t.e);
        zarnow_play(t.e);
        EXPECT_EQ(t.e->play_bpm, c.bpm) << c.line;
        EXPECT_EQ(t.e->play_speed, c.speed) << c.line;
    }
    // the song's own tempo, as its file stores it, is left alone
    EXPECT_EQ(t.e->bpm, 125);
    EXPECT_EQ(t.e->speed, 6);
}

// An export made while the song plays (the tempo changed, a note sounding
// into an Echo) has the bytes of an export from a fresh engine: it does not
// begin with the echoes of what played before.
TEST(Repeat, AnExportWhilePlayingIsTheFreshEnginesExport) {
    test_engine fresh(0), used(0);
    for (test_engine* t : {&fresh, &used}) tempo_song(*t, add_playable(t->e->net, echo_handler).played);
    zarnow_play_from_beginning(used.e);
    // 8 x 5292 + 4410 = 46746 frames to line 9's note, 50000 into it
    std::vector<float> scratch(2 * 50000);
    zarnow_render(1, scratch.data(), 50000, 2, 44100, 0, used.e);
    ASSERT_EQ(used.e->playing, 1);
    ASSERT_EQ(used.e->play_bpm, 150);
    ASSERT_NE(scratch[2 * 49999], 0.0f);  // the note sounds
    EXPECT_EQ(export_bytes(used.e, 1), export_bytes(fresh.e, 1));
}

// The album's Last Ferry slows down in its outro: two exports from one
// engine still have the same length and bytes.
TEST(Repeat, TwoExportsOfLastFerryAreIdentical) {
    const char* source = std::getenv("VELVANE_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    test_engine t(0);
    zarnow_load_song((std::string(source) + "/data/15_last_ferry.zarnow").c_str(), t.e);
    ASSERT_GT(t.e->net->modules_num, 1);
    const std::vector<uint8_t> first = export_bytes(t.e, 0);
    const std::vector<uint8_t> second = export_bytes(t.e, 0);
    ASSERT_EQ(second.size(), first.size());
    EXPECT_TRUE(second == first);
}

}  // namespace
