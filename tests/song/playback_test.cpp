// SPDX-License-Identifier: MIT
// Playback: the tick clock and its render blocks, cells, effects, the event
// queue, the requests that must not hang without an audio thread, and
// patterns wider than the eight tracks with state.
#include <gtest/gtest.h>

#include <cstring>

#include "recorder.h"
#include "sound/sound_stream.h"

namespace {

// Checks song playback by building short patterns, rendering a counted number of frames and
// comparing the commands a recording module received. Time is measured in frames, so a render
// length decides which lines and ticks have run by the time of the checks. The usual path is
// start_song, cell edits, play, render, then recorded() filtered by command. The list g_recorded
// is shared by all the tests, so play() or an explicit clear has to come before a render whose
// commands are counted exactly.
constexpr int kLine = 5292;  // 6 ticks x 882 frames at 44100 Hz, bpm 125
// Pitch runs downwards: one semitone up lowers the number by 256, so sliding up gives falling
// values in the tests below.
constexpr int32_t kPitch61 = (120 - 60) * 256;  // 15360: cell note 61 is event note 60

// The render commands show how one render call was cut up: one entry per block, in order, holding
// its frame count.
std::vector<int> block_sizes() {
    std::vector<int> sizes;
    for (const auto& r : recorded(MODNET_CMD_RENDER_REPLACE)) sizes.push_back(r.frames);
    return sizes;
}

// Lists the pitch changes sent to a note already sounding; the pitch a note starts with travels in
// its NOTE_ON event and isn't listed here.
std::vector<int32_t> pitches() {
    std::vector<int32_t> out;
    for (const auto& r : recorded(MODNET_CMD_SET_PITCH)) out.push_back(r.event.pitch);
    return out;
}

// A song of one 1-track pattern of `lines` lines at x 0, started.
int start_song(test_engine& t, int lines, int tracks = 1) {
    // Only creates the pattern; playback begins with a later play() or zarnow_play(). The returned
    // slot addresses cells and forms the upper 16 bits of event ids.
    int s = zarnow_new_pattern(lines, tracks, 0, 0, t.e);
    return s;
}

// Clearing after zarnow_play drops whatever starting up recorded. The current line's notes are
// still seen, because they are sent during the next render.
void play(test_engine& t) {
    zarnow_play(t.e);
    g_recorded.clear();
}

}  // namespace

// No pattern exists and nothing plays, yet the tick clock still divides the output. The second
// call proves that an unfinished tick carries over between calls.
TEST(Render, BlocksEndOnTickBoundariesAt44100) {
    test_engine t;
    t.render(4096);
    // 4096 = 4 x 882 + 568
    EXPECT_EQ(block_sizes(), (std::vector<int>{882, 882, 882, 882, 568}));
    g_recorded.clear();
    t.render(4096);
    // the tick left open needs 882 - 568 = 314 frames; 4096 = 314 + 4 x 882 + 254
    EXPECT_EQ(block_sizes(), (std::vector<int>{314, 882, 882, 882, 882, 254}));
    // Tick length is fixed point with eight fractional bits: 225792 / 256 = 882 frames.
    EXPECT_EQ(t.e->net->tick_size, 225792);
    EXPECT_EQ(t.e->net->ticks_per_line, 6);
}

TEST(Render, TicksAre960FramesAt48000) {
    // The engine takes its rate from this global while it is constructed, so the value must be set
    // before t. It goes back to 0 straight afterwards to keep later tests at their usual rate, and
    // t still renders at 48000.
    g_sound_stream.sample_rate = 48000;
    test_engine t;
    g_sound_stream.sample_rate = 0;
    t.render(4096);
    // ((48000 x 60 x 256) / 125) / 24 = 245760 = 960 x 256; 4096 = 4 x 960 + 256
    EXPECT_EQ(block_sizes(), (std::vector<int>{960, 960, 960, 960, 256}));
}

// Covers both early exits: a null engine, and one whose initialized flag is 0. The flag is
// restored before t is destroyed. The sevens would show even a buffer filled with silence.
TEST(Render, NullOrClosedEngineLeavesBufferUntouched) {
    int16_t buffer[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    zarnow_render(0, buffer, 4, 2, 44100, 0, nullptr);
    test_engine t;
    t.e->initialized = 0;
    zarnow_render(0, buffer, 4, 2, 44100, 0, t.e);
    t.e->initialized = 1;
    for (int16_t v : buffer) EXPECT_EQ(v, 7);
}

TEST(Render, OutputConversionAndLevels) {
    test_engine t;
    int s = start_song(t, 4);
    // Cells store both note and module one higher than the engine's index: 61 plays event note 60,
    // and 2 addresses module 1.
    t.cell(s, 0, 0) = {61, 0, 2, 0, 0, 0};
    play(t);
    std::vector<int16_t> pcm(882 * 2);
    zarnow_render(0, pcm.data(), 882, 2, 44100, 1234, t.e);
    // the recorder's 0.5 becomes trunc(0.5 x 32768) = 16384
    EXPECT_EQ(pcm[0], 16384);
    EXPECT_EQ(pcm[1], 16384);
    // snap_slot names the snapshot the latest render filled, so it is read again after the second
    // render.
    int slot = t.e->snap_slot;
    EXPECT_EQ(t.e->snap_time[slot], 1234);
    // 882 x 64 / 44100 = 1.28: one entry; level 16384 >> 7 = 128
    EXPECT_EQ(t.e->snap_count[slot], 1);
    EXPECT_EQ(t.e->snap_level_left[slot][0], 128);
    std::vector<float> f(4096 * 2);
    zarnow_render(1, f.data(), 4096, 2, 44100, 0, t.e);
    EXPECT_FLOAT_EQ(f[4095 * 2 + 1], 0.5f);
    // 4096 x 64 / 44100 = 5.9: five entries; float level min(trunc(0.5 x 32767), 32767) >> 7 = 16383 >> 7 = 127
    slot = t.e->snap_slot;
    EXPECT_EQ(t.e->snap_count[slot], 5);
    EXPECT_EQ(t.e->snap_level_right[slot][4], 127);
    // module 1's level: |trunc(0.5 x 32768)| = 16384
    EXPECT_EQ(t.e->module_level[1], 16384);
}

// Calls zarnow_play directly and checks the state before any render, so the request has to take
// effect without an audio callback to serve it.
TEST(Playback, PlayStartsTheCurrentLineAtOnceWithoutAudioThread) {
    test_engine t;
    int s = start_song(t, 16);
    t.cell(s, 0, 0) = {61, 65, 2, 0, 0, 0};
    zarnow_play(t.e);
    EXPECT_EQ(t.e->playing, 1);
    EXPECT_EQ(t.e->song_frames, 16 * kLine);
    t.render(100);
    auto ons = recorded(MODNET_CMD_NOTE_ON);
    ASSERT_EQ(ons.size(), 1u);
    EXPECT_EQ(ons[0].event.note, 60);
    EXPECT_EQ(ons[0].event.velocity, 128);  // 2 x 65 - 2
    EXPECT_EQ(ons[0].event.pitch, kPitch61);
    // An event id is the pattern slot in the upper 16 bits and the track in the lower ones.
    EXPECT_EQ(ons[0].event.id, s << 16 | 0);
    EXPECT_EQ(t.e->line, 0);
    // the note came before the first rendered frame
    EXPECT_EQ(g_recorded.front().command, MODNET_CMD_NOTE_ON);
    zarnow_stop(t.e);
    EXPECT_EQ(t.e->playing, 0);
    EXPECT_FALSE(recorded(MODNET_CMD_ALL_NOTES_OFF).empty());
}

TEST(Playback, QueuedPlayEventStartsWithinTheSameRenderCall) {
    test_engine t;
    int s = start_song(t, 8);
    t.cell(s, 3, 0) = {61, 0, 2, 0, 0, 0};
    // Rewind comes first and line is then set one back, because the tick that starts playback
    // advances the line before reading its cells.
    zarnow_rewind(3, t.e);
    t.e->line = 2;  // what zarnow_play prepares: the first tick starts line 3
    zarnow_cell go{ZARNOW_PLAY, 0, 0, 0, 0, 0};
    zarnow_send_event(&go, 0, t.e);
    // events are taken after the first block (882 frames at most); the rest
    // of the call then plays from the new line
    t.render(2000);
    EXPECT_EQ(t.e->playing, 1);
    EXPECT_EQ(t.e->line, 3);
    EXPECT_EQ(recorded(MODNET_CMD_NOTE_ON).size(), 1u);
}

// Two lines give two notes on one track. The second takes voice 1 while the release goes to voice
// 0, so the old note can fade out on its own channel.
TEST(Playback, NewNoteReleasesTheTracksVoiceFirst) {
    test_engine t;
    int s = start_song(t, 4);
    t.cell(s, 0, 0) = {61, 0, 2, 0, 0, 0};
    t.cell(s, 1, 0) = {63, 0, 2, 0, 0, 0};
    play(t);
    t.render(2 * kLine);
    std::vector<int> order;
    for (const auto& r : g_recorded)
        if (r.command == MODNET_CMD_NOTE_ON || r.command == MODNET_CMD_NOTE_OFF) order.push_back(r.command);
    EXPECT_EQ(order, (std::vector<int>{MODNET_CMD_NOTE_ON, MODNET_CMD_NOTE_OFF, MODNET_CMD_NOTE_ON}));
    EXPECT_EQ(recorded(MODNET_CMD_NOTE_OFF)[0].event.channel, 0);  // the first voice
    EXPECT_EQ(t.e->pattern_infos[s].voice[0], 1);
}

// The shorter pattern is created second, so slot order alone would give the opposite result.
// Separate state slots keep track 0 of one pattern from releasing the note of the other.
TEST(Playback, PatternsOnTheSameLinePlayShorterFirstWithOwnTrackStates) {
    test_engine t;
    int longer = zarnow_new_pattern(8, 1, 0, 0, t.e);
    int shorter = zarnow_new_pattern(4, 1, 0, 0, t.e);
    t.cell(longer, 0, 0) = {61, 0, 2, 0, 0, 0};
    t.cell(shorter, 0, 0) = {62, 0, 2, 0, 0, 0};
    play(t);
    t.render(10);
    auto ons = recorded(MODNET_CMD_NOTE_ON);
    ASSERT_EQ(ons.size(), 2u);
    EXPECT_EQ(ons[0].event.id, shorter << 16);
    EXPECT_EQ(ons[1].event.id, longer << 16);
    EXPECT_NE(t.e->pattern_infos[longer].slot, t.e->pattern_infos[shorter].slot);
}

TEST(Playback, EndOfSongRestartsOrStops) {
    {
        test_engine t;
        int s = start_song(t, 2);
        t.cell(s, 0, 0) = {61, 0, 2, 0, 0, 0};
        play(t);
        t.render(3 * kLine - 1);  // lines 0, 1, then 0 again
        EXPECT_EQ(recorded(MODNET_CMD_NOTE_ON).size(), 2u);
        EXPECT_EQ(t.e->playing, 1);
        EXPECT_EQ(t.e->line, 0);
    }
    {
        test_engine t;
        start_song(t, 2);
        play(t);
        t.e->stop_at_end = 1;
        t.render(3 * kLine);
        EXPECT_EQ(t.e->song_finished, 1);
        EXPECT_EQ(t.e->playing, 0);
        // play() emptied the list, so this single all-notes-off comes from reaching the end.
        EXPECT_EQ(recorded(MODNET_CMD_ALL_NOTES_OFF).size(), 1u);
    }
}

TEST(Effects, PitchEffectsPerTick) {
    // line0 and line1 fill the first two lines of track 0; expected holds every pitch command over
    // three lines, so an effect running on too long fails as well.
    struct effect_case {
        const char* name;
        zarnow_cell line0, line1;
        std::vector<int32_t> expected;
    } cases[] = {
        // slide up, value 2: 8 pitch units per tick for the six ticks of the line, then it ends with the line
        {"slide up", {61, 0, 2, 0, 1, 2}, {}, {15352, 15344, 15336, 15328, 15320, 15312}},
        // slide down, value 1: 4 per tick
        {"slide down", {61, 0, 2, 0, 2, 1}, {}, {15364, 15368, 15372, 15376, 15380, 15384}},
        // slide to note 73 (pitch (120 - 72) x 256 = 12288), value 64: 256 per tick
        {"slide to note", {61, 0, 2, 0, 0, 0}, {73, 0, 2, 0, 3, 64}, {15104, 14848, 14592, 14336, 14080, 13824}},
        // arpeggio 4 and 7 semitones: pitch, -4 x 256, -7 x 256 by tick mod 3; the next line restores the pitch once
        {"arpeggio", {61, 0, 2, 0, 8, 0x0407}, {}, {15360, 14336, 13568, 15360, 14336, 13568, 15360}},
    };
    for (const auto& c : cases) {
        test_engine t;
        int s = start_song(t, 4);
        t.cell(s, 0, 0) = c.line0;
        t.cell(s, 1, 0) = c.line1;
        play(t);
        t.render(3 * kLine);
        EXPECT_EQ(pitches(), c.expected) << c.name;
        // In the slide to note case, 73 is only a target and must not start a second note.
        EXPECT_EQ(recorded(MODNET_CMD_NOTE_ON).size(), 1u) << c.name;
    }
}

TEST(Effects, VolumeSlideSampleOffsetAndTempo) {
    {
        test_engine t;
        int s = start_song(t, 4);
        // The low byte slides down and the high byte up. Six ticks of 16 take 256 to 160; three of
        // 32 bring it back to 256, where it is held while commands continue.
        t.cell(s, 0, 0) = {61, 0, 2, 0, 10, 0x0010};  // down 16 per tick from 256
        t.cell(s, 1, 0) = {0, 0, 0, 0, 10, 0x2000};   // up 32 per tick from 160
        play(t);
        t.render(2 * kLine);
        std::vector<int> v;
        for (const auto& r : recorded(MODNET_CMD_SET_VELOCITY)) v.push_back(r.event.velocity);
        EXPECT_EQ(v, (std::vector<int>{240, 224, 208, 192, 176, 160, 192, 224, 256, 256, 256, 256}));
    }
    {
        test_engine t;
        int s = start_song(t, 4);
        t.cell(s, 0, 0) = {61, 0, 2, 0, 0, 0};
        t.cell(s, 1, 0) = {0, 0, 0, 0, 9, 3};
        play(t);
        t.render(2 * kLine);
        auto offsets = recorded(MODNET_CMD_SET_SAMPLE_OFFSET);
        ASSERT_EQ(offsets.size(), 1u);
        EXPECT_EQ(offsets[0].event.sample_offset, 768);  // 3 << 8
        EXPECT_EQ(offsets[0].event.channel, 0);
        EXPECT_EQ(offsets[0].module, 1);
    }
    // Small values set the ticks per line and larger ones the bpm, with 32 already a bpm. The
    // other setting keeps its default, and speed 0 is raised to 1.
    struct tempo_case {
        uint16_t value;
        int32_t bpm, speed;
    } tempos[] = {{150, 150, 6}, {3, 125, 3}, {0, 125, 1}, {1, 125, 1}, {32, 32, 6}};
    for (const auto& c : tempos) {
        test_engine t;
        int s = start_song(t, 4);
        t.cell(s, 0, 0) = {0, 0, 0, 0, 15, c.value};
        play(t);
        t.render(10);
        EXPECT_EQ(t.e->play_bpm, c.bpm) << c.value;
        EXPECT_EQ(t.e->play_speed, c.speed) << c.value;
        // the song's own tempo, as its file stores it, stays
        EXPECT_EQ(t.e->bpm, 125);
        EXPECT_EQ(t.e->speed, 6);
    }
    {
        // after tempo 150 the ticks are ((44100 x 60 x 256) / 150) / 24 = 188160 = 735 frames
        test_engine t;
        int s = start_song(t, 4);
        t.cell(s, 0, 0) = {0, 0, 0, 0, 15, 150};
        play(t);
        t.render(1500);
        // The first block is already 735 frames, so the tempo cell acts before any of its own line
        // is rendered.
        EXPECT_EQ(block_sizes(), (std::vector<int>{735, 735, 30}));
    }
}

TEST(Effects, ControllerColumnStoresScaledAndDirectValues) {
    test_engine t;
    int s = start_song(t, 4);
    // The high byte of the effect field is the controller index plus one, so 0x0100 means
    // controller 0.
    t.cell(s, 0, 0) = {0, 0, 2, 0, 0x0100, 16384};  // controller 0, whole module
    t.cell(s, 1, 0) = {0, 0, 2, 0, 0x0200, 40};     // controller 1, direct 1..16
    play(t);
    t.render(2 * kLine);
    const modnet_module& m = t.e->net->modules[1];
    EXPECT_EQ(*m.ctls[0].value, 128);  // 0 + (256 x 16384) >> 15
    EXPECT_EQ(*m.ctls[1].value, 16);
    auto globals = recorded(MODNET_CMD_SET_GLOBAL_CONTROLLER);
    ASSERT_EQ(globals.size(), 2u);
    EXPECT_EQ(globals[0].event.ctl_num, 0);
    // The event carries the raw 40, while the stored value above was limited to the controller's
    // maximum of 16.
    EXPECT_EQ(globals[1].event.ctl_val, 40);
}

// Track 7 is the last with state and plays its note. Track 10 has a note and a controller change
// that must both be ignored, while the tempo on track 9 still counts.
TEST(Tracks, BeyondEightOnlyTheTempoEffectPlays) {
    test_engine t;
    int s = start_song(t, 4, 12);
    t.cell(s, 0, 7) = {61, 0, 2, 0, 0, 0};
    t.cell(s, 0, 10) = {62, 0, 2, 0, 0x0100, 1000};
    t.cell(s, 0, 9) = {0, 0, 0, 0, 15, 140};
    const zarnow_pattern_info live_before = t.e->live_info;
    play(t);
    t.render(kLine);
    auto ons = recorded(MODNET_CMD_NOTE_ON);
    ASSERT_EQ(ons.size(), 1u);
    EXPECT_EQ(ons[0].event.id, s << 16 | 7);
    EXPECT_TRUE(recorded(MODNET_CMD_SET_GLOBAL_CONTROLLER).empty());
    EXPECT_EQ(t.e->play_bpm, 140);
    // The live state must stay byte for byte as it was before playback.
    EXPECT_EQ(std::memcmp(&t.e->live_info, &live_before, sizeof live_before), 0);
}

// The queue holds 63 events, so the last of the 64 sends leaves events_write at 63. A single
// rendered frame is enough to take them all.
TEST(Queue, SixtyFourthEventIsLost) {
    test_engine t;
    zarnow_cell note{61, 0, 2, 0, 0, 0};
    for (int i = 0; i < 64; i++) zarnow_send_event(&note, i % 8, t.e);
    EXPECT_EQ(t.e->events_write, 63);
    EXPECT_EQ(t.e->events_read, 0);
    t.render(1);
    EXPECT_EQ(recorded(MODNET_CMD_NOTE_ON).size(), 63u);
    // Events sent from outside a pattern carry 0xFFFF where the pattern slot would be.
    EXPECT_EQ(recorded(MODNET_CMD_NOTE_ON)[0].event.id, 0xFFFF << 16);
}

// Filling the queue before each request leaves no room for it, and no render runs to make any.
// Reaching the end with read equal to write shows that nothing is left waiting.
TEST(Queue, RequestsOnAFullQueueWithoutAudioThreadDoNotHang) {
    test_engine t;
    start_song(t, 4);
    zarnow_cell nothing{};
    for (int i = 0; i < 63; i++) zarnow_send_event(&nothing, 0, t.e);
    zarnow_play(t.e);
    EXPECT_EQ(t.e->playing, 1);
    for (int i = 0; i < 63; i++) zarnow_send_event(&nothing, 0, t.e);
    zarnow_stop(t.e);
    EXPECT_EQ(t.e->playing, 0);
    EXPECT_EQ(t.e->events_read, t.e->events_write);
}

TEST(Playback, RewindKeepsPlayingAndPlayFromBeginning) {
    test_engine t;
    int s = start_song(t, 16);
    t.cell(s, 5, 0) = {61, 0, 2, 0, 0, 0};
    t.cell(s, 0, 0) = {62, 0, 2, 0, 0, 0};
    play(t);
    zarnow_rewind(5, t.e);
    EXPECT_EQ(t.e->playing, 1);
    // Cleared after the request, so only commands from the new position are counted.
    g_recorded.clear();
    t.render(10);
    ASSERT_EQ(recorded(MODNET_CMD_NOTE_ON).size(), 1u);
    EXPECT_EQ(recorded(MODNET_CMD_NOTE_ON)[0].event.note, 60);
    EXPECT_EQ(t.e->line, 5);
    zarnow_play_from_beginning(t.e);
    g_recorded.clear();
    t.render(10);
    EXPECT_EQ(t.e->line, 0);
    ASSERT_EQ(recorded(MODNET_CMD_NOTE_ON).size(), 1u);
    EXPECT_EQ(recorded(MODNET_CMD_NOTE_ON)[0].event.note, 61);
    zarnow_stop(t.e);
    // Stopping must give back every track state slot, or later patterns would run out of them.
    for (uint8_t used : t.e->slot_used) EXPECT_EQ(used, 0);
}

TEST(Playback, PatternLoopRepeatsItsPattern) {
    test_engine t;
    zarnow_new_pattern(16, 1, 0, 0, t.e);
    int looped = zarnow_new_pattern(4, 1, 4, 0, t.e);
    t.cell(looped, 0, 0) = {61, 0, 2, 0, 0, 0};
    play(t);
    t.e->pattern_loop = looped;
    // lines 0..7, then back to 4 when line 8 (= 4 + 4) comes: the looped pattern starts again
    t.render(8 * kLine + 10);
    EXPECT_EQ(t.e->line, 4);
    EXPECT_EQ(recorded(MODNET_CMD_NOTE_ON).size(), 2u);
}
