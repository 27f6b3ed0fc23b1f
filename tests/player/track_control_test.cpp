// SPDX-License-Identifier: MIT
// Keys and track control: the volume keys and Escape through the player's
// global handler; bursts of track keys that move by their net count and load
// one song once the keys are up; pause, which holds the song, and seeks to
// the nearest line, playing and paused; the network centring, also of a song
// whose modules sit at the ends of the 32-bit range (run under UBSan with
// the unit tests); and songs that cannot be opened, which are reported in
// the log and on the console and passed over in the direction of travel.
// No audio thread runs here: the engine carries out its requests at once, so
// each step of the track control finishes within its call.
#include <gtest/gtest.h>

#include <new>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "base/dprint.h"
#include "base/mem.h"
#include "base/program_paths.h"
#include "modnet/types.h"
#include "player/album.h"
#include "player/keys.h"
#include "player/network_view.h"
#include "player/player.h"
#include "player/readouts.h"
#include "player/screen.h"
#include "player/track_control.h"
#include "player/tracks.h"
#include "song/zarnow.h"
#include "sound/sound_stream.h"
#include "support/capture.h"
#include "wm/window_manager.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder that is the working directory while the test runs, with
// the log written to its log.txt.
struct scratch_folder {
    fs::path old_cwd = fs::current_path();
    fs::path dir;
    std::string log;
    scratch_folder() {
        char pattern[] = "/tmp/player_tests_XXXXXX";
        dir = mkdtemp(pattern);
        fs::current_path(dir);
        log = (dir / "log.txt").string();
        dprint_set_file(log.c_str());
    }
    ~scratch_folder() {
        dprint_set_file(nullptr);
        fs::current_path(old_cwd);
        fs::remove_all(dir);
    }
};

// The fade, pause and volume shared with the audio callback, as at a start.
void reset_output() {
    master_volume.store(1.0f);
    fade_out.store(0);
    fade_gain.store(0.0f);
    fade_in.store(0);
    hold_song.store(0);
}

// A screen with its engines (on the heap: an engine is large): the one
// heard, with an empty song, and the standby one, as user_start makes them.
struct test_screen {
    player_screen* s = new player_screen{};
    test_screen() {
        reset_output();
        s->engine = new (mem_new(0, sizeof(zarnow_engine), "test_screen")) zarnow_engine{};
        s->standby = new (mem_new(0, sizeof(zarnow_engine), "test_screen")) zarnow_engine{};  // not initialised
        zarnow_engine_init(0, s->engine);
    }
    ~test_screen() {
        zarnow_engine_close(s->engine);
        zarnow_engine_close(s->standby);
        mem_free(s->engine);
        mem_free(s->standby);
        delete s;
        reset_output();
    }
};

// Runs the main loop's track work until nothing is asked for or under way
// (the bound catches a request that never ends); returns how many songs
// were started (the heard engine changed).
int settle(player_screen* s) {
    int starts = 0;
    int i = 0;
    do {
        zarnow_engine* before = s->engine;
        track_update(s);
        if (s->engine != before) starts++;
    } while (++i < 100 && !track_settled(s));
    EXPECT_TRUE(track_settled(s));
    return starts;
}

// The player runs in place in the scratch folder: config.ini and data/ with
// the songs of the given rows, each one pattern of `lines` lines (at the
// default tempo, bpm 125 and speed 6 at 44100 Hz: 5292 frames, 120 ms a line).
void make_album(std::initializer_list<int> rows, int lines = 4) {
    fs::create_directory("data");
    std::fclose(std::fopen("config.ini", "w"));
    test_screen maker;
    zarnow_new_pattern(lines, 1, 0, 0, maker.s->engine);
    for (int row : rows) zarnow_save_song(("data/" + std::string(track_table[row].file)).c_str(), maker.s->engine);
    program_paths_find(PLAYER_PROGRAM_NAME, nullptr, &g_program_paths, album_in_folder);
    ASSERT_TRUE(g_program_paths.in_place);
}

// The album of the given rows in place in a scratch folder, and a screen
// that has started `row` at `line` (settled: the song plays).
struct playing_album {
    scratch_folder folder;
    test_screen t;
    player_screen* s = t.s;
    int starts = 0;  // songs started on the way
    playing_album(std::initializer_list<int> rows, int lines, int row = 0, int32_t line = 0) {
        make_album(rows, lines);
        track_start(s, row, line);
        starts = settle(s);
    }
};

int32_t playing_flag(const zarnow_engine* e) { return e->playing.load(std::memory_order_acquire); }

// Renders one buffer of the heard song, as the audio thread would.
void render(zarnow_engine* e, int frames = 64) {
    static float buffer[2 * 4096];
    zarnow_render(1, buffer, frames, 2, 44100, 0, e);
}

int add_module(zarnow_engine* e, int32_t x, int32_t y) {
    return modnet_add_synth(generator_handler, nullptr, 0, x, y, 0, e->net);
}

}  // namespace

TEST(Keys, VolumeKeysStepTheSharedVolumeAndEscapeQuits) {
    // Key events through the player's global handler; they touch no window.
    window_manager wm{};
    wm_event down{};
    down.type = WM_EVENT_KEY_DOWN;
    down.key = KEY_DOWN;
    char text[32];
    master_volume.store(1.0f);
    EXPECT_EQ(app_event_handler(&down, &wm), 1);
    format_volume(master_volume.load(), text);
    EXPECT_STREQ(text, "\nVolume 89");
    for (int i = 0; i < 12; i++) app_event_handler(&down, &wm);  // stops once at or below 0
    EXPECT_LE(master_volume.load(), 0.0f);
    EXPECT_GT(master_volume.load(), -0.05f);
    format_volume(master_volume.load(), text);
    EXPECT_STREQ(text, "\nVolume 0");
    wm_event up = down;
    up.key = KEY_UP;
    master_volume.store(1.0f);
    app_event_handler(&up, &wm);
    format_volume(master_volume.load(), text);
    EXPECT_STREQ(text, "\nVolume 110");
    wm_event escape = down;
    escape.key = KEY_ESCAPE;
    app_event_handler(&escape, &wm);
    EXPECT_EQ(wm.exit_request, 1);
    master_volume.store(1.0f);
}

TEST(Keys, TrackAndSeekKeysOnlyAskTheMainLoop) {
    test_screen t;
    player_screen* s = t.s;
    window_manager wm{};
    s->control.track_index = 3;
    s->control.seek_ms = s->control.seek_line = s->control.jump_row = s->control.loaded_row = -1;
    EXPECT_EQ(player_key_down(s, KEY_RIGHT, 0, &wm), 1);
    EXPECT_EQ(player_key_down(s, KEY_RIGHT, 0, &wm), 1);  // an auto-repeat
    EXPECT_EQ(player_key_down(s, KEY_LEFT, 0, &wm), 1);
    EXPECT_EQ(s->control.pending_steps, 1);
    EXPECT_EQ(s->control.track_index, 3);  // nothing loaded inside the handler
    EXPECT_EQ(track_shown_row(s), 4);      // the picture names where the burst goes
    EXPECT_EQ(fade_out.load(), 1);         // a forward change fades from its first key
    EXPECT_EQ(player_key_down(s, ' ', 0, &wm), 1);
    EXPECT_EQ(s->control.pause_wanted, 1);
    EXPECT_EQ(player_key_down(s, KEY_MEDIA_PLAY, 0, &wm), 1);
    EXPECT_EQ(s->control.pause_wanted, 0);
    s->prev_seconds = 40;
    EXPECT_EQ(player_key_down(s, KEY_F1, 0, &wm), 1);
    EXPECT_EQ(s->key_help_from, 40);  // the key help shows again from now
    EXPECT_EQ(player_key_down(s, 'x', 0, &wm), 1);
    EXPECT_EQ(s->control.track_index, 3);
}

TEST(NetworkCentring, ShiftsTheBoundingBoxCentreToTheMiddle) {
    struct Case {
        int count;
        int32_t xs[3], ys[3];  // module 0 is the output module
        int64_t ox, oy;
    };
    const Case cases[] = {
        // The output module alone at (896, 512): x' = 384, y' = 0.
        {1, {896}, {512}, -384, 0},
        // All modules at one point are drawn centred on it: x' = -412, y' = 388.
        {3, {100, 100, 100}, {900, 900, 900}, 412, -388},
        // Box x' -384..384, y' -256..256: already centred.
        {3, {128, 896, 512}, {256, 768, 512}, 0, 0},
        // Box x' -412..384: width 796, (796 / -2) - (-412) = 14.
        {2, {100, 896}, {512, 512}, 14, 0},
        // Width 5 rounds towards zero: (5 / -2) - 0 = -2.
        {2, {512, 517}, {512, 512}, -2, 0},
    };
    for (const Case& c : cases) {
        test_screen t;
        zarnow_engine* e = t.s->engine;
        e->net->modules[0].x = c.xs[0];
        e->net->modules[0].y = c.ys[0];
        for (int i = 1; i < c.count; i++) ASSERT_GE(add_module(e, c.xs[i], c.ys[i]), 0);
        int64_t ox = 99, oy = 99;
        network_offset(e->net, &ox, &oy);
        EXPECT_EQ(ox, c.ox) << c.xs[0];
        EXPECT_EQ(oy, c.oy) << c.xs[0];
    }
    int64_t ox = 99, oy = 99;
    network_offset(nullptr, &ox, &oy);  // no network, no module
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 0);
}

TEST(NetworkCentring, SongWithModulesAtTheEndsOfTheRange) {
    scratch_folder folder;
    {
        test_screen maker;
        zarnow_engine* e = maker.s->engine;
        e->net->modules[0].x = INT32_MIN;
        e->net->modules[0].y = INT32_MAX;
        ASSERT_EQ(add_module(e, INT32_MAX, INT32_MIN), 1);
        zarnow_save_song("extreme.zarnow", e);
    }
    test_screen t;
    ASSERT_EQ(zarnow_load_song("extreme.zarnow", t.s->engine).status, ZARNOW_LOAD_COMPLETE);
    const modnet_net* net = t.s->engine->net;
    ASSERT_EQ(net->modules[1].x, INT32_MAX);
    network_offset(net, &t.s->net_offset_x, &t.s->net_offset_y);
    // x' = x - 512: min -2147483648 - 512 = -2147484160, max 2147483647 - 512 =
    // 2147483135; (max - min) / -2 - min = 4294967295 / -2 + 2147484160 =
    // -2147483647 + 2147484160 = 513. The y values are the same two.
    EXPECT_EQ(t.s->net_offset_x, 513);
    EXPECT_EQ(t.s->net_offset_y, 513);
    network_update_records(t.s, 2);
    const module_record* r = t.s->module_records;
    // x: 513 + x - 512; y: 512 - 513 - y.
    EXPECT_FLOAT_EQ(r[0].x, static_cast<float>(513LL + INT32_MIN - 512));  // -2147483647
    EXPECT_FLOAT_EQ(r[1].x, static_cast<float>(513LL + INT32_MAX - 512));  // 2147483648
    EXPECT_FLOAT_EQ(r[0].y, static_cast<float>(512LL - 513 - INT32_MAX));  // -2147483648
    EXPECT_FLOAT_EQ(r[1].y, static_cast<float>(512LL - 513 - INT32_MIN));  // 2147483647
    EXPECT_EQ(r[1].present, 1);
}

TEST(TrackControl, SongsThatCannotBeOpenedAreReportedAndPassedOver) {
    scratch_folder folder;
    // Only tracks 2 and 5 exist.
    make_album({2, 5});
    auto missing = [](int row) { return "ERROR: song data/" + std::string(track_table[row].file) + " is missing or cannot be read\n"; };
    test_screen t;
    player_screen* s = t.s;
    captured_stdout console;
    track_start(s, 0, 0);
    EXPECT_EQ(settle(s), 1);
    EXPECT_EQ(s->control.track_index, 2);
    EXPECT_EQ(s->control.track_playing, 1);
    track_step(s, 1);
    settle(s);
    EXPECT_EQ(s->control.track_index, 5);  // 3 and 4 passed over
    track_step(s, 1);
    settle(s);
    EXPECT_EQ(s->control.track_index, 2);  // round the end: 6 .. 15, 0, 1
    track_step(s, -1);
    settle(s);
    EXPECT_EQ(s->control.track_index, 5);  // backwards: 1, 0, 15 .. 6
    s->engine->song_finished = 1;  // the end of the song moves on as RIGHT does
    settle(s);
    EXPECT_EQ(s->control.track_index, 2);
    std::string out = console.finish();
    std::string log = read_file(folder.log);
    for (const std::string* text : {&out, &log}) {
        for (int row : {0, 1, 3, 4, 6, 15}) EXPECT_NE(text->find(missing(row)), std::string::npos) << row;
        EXPECT_EQ(text->find(missing(2)), std::string::npos);
    }

    // Without any song, a move reports it once and then nothing is tried
    // until the next request, although the song's end is still flagged.
    fs::remove_all("data");
    track_step(s, 1);
    settle(s);
    EXPECT_EQ(s->control.track_index, 2);
    EXPECT_EQ(s->control.track_playing, 0);
    size_t size = read_file(folder.log).size();
    s->engine->song_finished = 1;
    for (int i = 0; i < 5; i++) track_update(s);
    log = read_file(folder.log);
    EXPECT_EQ(log.size(), size);
    EXPECT_NE(log.find("ERROR: none of the album's songs can be opened\n"), std::string::npos);
}

TEST(TrackControl, ABurstMovesByItsNetCountAndLoadsOneSongOnceItsKeysAreUp) {
    playing_album album({0, 1, 2, 3, 4, 5}, 4);
    player_screen* s = album.s;
    window_manager wm{};
    ASSERT_EQ(album.starts, 1);
    struct {
        const char* what;
        int rights, lefts;
        int row;     // where the burst ends
        int starts;  // songs started for it
    } cases[] = {
        {"RIGHT held (a press and four repeats), one LEFT meanwhile: 0 + 5 - 1", 5, 1, 4, 1},
        {"three LEFT: 4 - 3", 0, 3, 1, 1},
        {"as many of each: back where it began, nothing loaded", 2, 2, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < c.rights; i++) player_key_down(s, KEY_RIGHT, 0, &wm);
        for (int i = 0; i < c.lefts; i++) player_key_down(s, KEY_LEFT, 0, &wm);
        // While the keys are held, the loop goes on without loading.
        zarnow_engine* heard = s->engine;
        for (int i = 0; i < 20; i++) track_update(s);
        EXPECT_EQ(s->engine, heard);
        player_key_up(s, KEY_RIGHT);
        player_key_up(s, KEY_LEFT);
        EXPECT_EQ(settle(s), c.starts);
        EXPECT_EQ(s->control.track_index, c.row);
    }
    // The burst that came back where it began gives the faded sound back.
    EXPECT_EQ(fade_out.load(), 0);
    EXPECT_EQ(fade_in.load(), 1);
}

TEST(TrackControl, SeeksGoToTheNearestLineAndTheClockFollows) {
    playing_album album({0}, 200);  // 200 lines of 5292 frames: 24 s
    player_screen* s = album.s;
    // 200 x 5292 = 1058400 frames = 24000 ms.
    EXPECT_EQ(track_length_ms(s), 24000);
    struct {
        const char* what;
        int32_t by;    // a seek by this much from the start
        int32_t line;  // the line it lands on
        int32_t ms;    // the clock there: line x 5292 x 1000 / 44100, whole ms
    } cases[] = {
        // 10 s = 441000 frames: line 83 starts at 439236 (9960 ms), 84 at
        // 444528 (10080 ms); 83 is nearer.
        {"10 s on", 10000, 83, 9960},
        // 10.03 s = 442323 frames: 3087 past line 83, 2205 before 84.
        {"10.03 s on: the next line is nearer", 10030, 84, 10080},
        {"back before the start: line 0", -5000, 0, 0},
        // Past the end: the last line, 199 x 5292 = 1053108 frames = 23880 ms.
        {"past the end: the last line", 60000, 199, 23880},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        track_seek_to(s, 0);
        settle(s);
        track_seek_by(s, c.by);
        EXPECT_EQ(fade_out.load(), 1);  // faded from the request on
        settle(s);
        int32_t at = track_position_ms(s);
        EXPECT_GE(at, c.ms);
        EXPECT_LT(at, c.ms + 500);
        EXPECT_EQ(playing_flag(s->engine), 1);
        render(s->engine);  // the first tick starts the line
        EXPECT_EQ(s->engine->line, c.line);
        // A seek inside the song rises from silence; the start sounds at once.
        EXPECT_EQ(fade_out.load(), 0);
        EXPECT_EQ(fade_in.load(), c.line > 0 ? 1 : 0);
    }
}

TEST(TrackControl, PauseHoldsTheSongAndItsClock) {
    playing_album album({0, 1}, 200);
    player_screen* s = album.s;
    track_set_paused(s, 1);
    settle(s);
    EXPECT_EQ(s->control.paused, 1);
    EXPECT_EQ(hold_song.load(), 1);
    EXPECT_EQ(fade_out.load(), 1);
    EXPECT_EQ(fade_gain.load(), 1.0f);  // the fade starts at unity; the callback lowers it
    EXPECT_EQ(playing_flag(s->engine), 1);  // held, not stopped
    int32_t held = track_position_ms(s);
    usleep(60000);
    EXPECT_EQ(track_position_ms(s), held);
    track_set_paused(s, 0);
    settle(s);
    EXPECT_EQ(s->control.paused, 0);
    EXPECT_EQ(hold_song.load(), 0);
    EXPECT_EQ(fade_out.load(), 0);
    EXPECT_EQ(fade_in.load(), 1);
    EXPECT_GE(track_position_ms(s), held);
    EXPECT_LT(track_position_ms(s), held + 500);

    // Paused, a seek stops the song at its line and leaves it waiting there.
    track_set_paused(s, 1);
    settle(s);
    track_seek_by(s, 10000);
    settle(s);
    EXPECT_EQ(playing_flag(s->engine), 0);
    EXPECT_EQ(track_position_ms(s), 9960);
    EXPECT_EQ(track_line(s), 83);
    // And a track change loads the next song to wait at its start.
    track_step(s, 1);
    EXPECT_EQ(settle(s), 1);
    EXPECT_EQ(s->control.track_index, 1);
    EXPECT_EQ(playing_flag(s->engine), 0);
    EXPECT_EQ(track_position_ms(s), 0);
    track_set_paused(s, 0);
    settle(s);
    EXPECT_EQ(playing_flag(s->engine), 1);
    EXPECT_EQ(s->engine->stop_at_end, 1);
}

TEST(TrackControl, TheKeptPlaceStartsTheRun) {
    playing_album album({0, 3}, 200, 3, 83);
    player_screen* s = album.s;
    EXPECT_EQ(album.starts, 1);
    EXPECT_EQ(s->control.track_index, 3);
    render(s->engine);
    EXPECT_EQ(s->engine->line, 83);
    int32_t at = track_position_ms(s);
    EXPECT_GE(at, 9960);
    EXPECT_LT(at, 9960 + 500);
    // A line the song does not have starts it from the beginning.
    test_screen u;
    track_start(u.s, 3, 5000);
    settle(u.s);
    render(u.s->engine);
    EXPECT_EQ(u.s->engine->line, 0);
}

TEST(AudioCallback, APauseRendersUpToTheFadesSilenceAndNothingAfter) {
    // 1.0f less 0.001f a thousand times leaves 9.3e-6 (float rounding), so
    // the 1001st frame still has a gain; from 0.25 it is 250 frames exactly.
    struct {
        float gain;
        int frames, heard;
    } cases[] = {{1.0f, 4096, 1001}, {0.25f, 4096, 250}, {1.0f, 300, 300}, {0.0f, 4096, 0}};
    for (const auto& c : cases) EXPECT_EQ(fade_frames_to_silence(c.gain, c.frames), c.heard) << c.gain;

    test_screen t;
    zarnow_engine* e = t.s->engine;
    static float buffer[2 * 4096];
    for (float& v : buffer) v = 7.0f;
    sound_stream stream{};
    stream.mode = SOUND_MODE_FLOAT32;
    stream.sample_rate = 44100;
    stream.channels = 2;
    stream.buffer = buffer;
    stream.frames = 4096;
    stream.user_data.store(e);
    hold_song.store(1);
    fade_gain.store(0.25f);
    fade_out.store(1);
    const int32_t tick_size = 44100 * 60 * 256 / 125 / 24;  // 225792: 882 frames x 256 at bpm 125
    int32_t before = e->tick_counter;
    EXPECT_EQ(user_sound_callback(&stream), 1);
    // The song went on by the 250 frames heard, and the rest of the buffer is silence.
    EXPECT_EQ(((e->tick_counter - before) % tick_size + tick_size) % tick_size, 250 * 256);
    for (int i = 250 * 2; i < 4096 * 2; i++) ASSERT_EQ(buffer[i], 0.0f) << i;
    // Silent now: nothing more of the song is rendered.
    int32_t held = e->tick_counter;
    EXPECT_EQ(user_sound_callback(&stream), 0);
    EXPECT_EQ(e->tick_counter, held);
}
