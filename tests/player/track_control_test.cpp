// Keys and track control: the volume keys and Escape through the player's
// global handler, the track keys, and the network centring, also of a song
// whose modules sit at the ends of the 32-bit range (run under UBSan with
// the unit tests); and songs that cannot be opened, which are reported in
// the log and on the console and passed over in the direction of travel.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/dprint.h"
#include "base/mem.h"
#include "base/program_paths.h"
#include "modnet/types.h"
#include "player/network_view.h"
#include "player/player.h"
#include "player/readouts.h"
#include "player/screen.h"
#include "player/track_control.h"
#include "player/tracks.h"
#include "song/zarnow.h"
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

// A screen with its own engine (on the heap: the engine is large).
struct test_screen {
    player_screen* s = new player_screen{};
    test_screen() {
        s->engine = static_cast<zarnow_engine*>(mem_new(0, sizeof(zarnow_engine), "test_screen"));
        zarnow_engine_init(0, s->engine);
    }
    ~test_screen() {
        zarnow_engine_close(s->engine);
        mem_free(s->engine);
        delete s;
    }
};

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

TEST(Keys, TrackKeysOnlyAskTheMainLoop) {
    test_screen t;
    window_manager wm{};
    t.s->track_index = 3;
    EXPECT_EQ(track_key(t.s, KEY_RIGHT, &wm), 1);
    EXPECT_EQ(t.s->requested_move, TRACK_NEXT);
    EXPECT_EQ(track_key(t.s, KEY_LEFT, &wm), 1);
    EXPECT_EQ(t.s->requested_move, TRACK_PREV);
    EXPECT_EQ(track_key(t.s, 'x', &wm), 1);
    EXPECT_EQ(t.s->track_index, 3);  // nothing loaded inside the handler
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
    // The player runs in place: config.ini and data/ in the working directory.
    fs::create_directory("data");
    std::fclose(std::fopen("config.ini", "w"));
    program_paths_find("velmora", nullptr, &g_program_paths);
    ASSERT_TRUE(g_program_paths.in_place);
    // Only tracks 2 and 5 exist: an empty song each.
    {
        test_screen maker;
        zarnow_new_pattern(4, 1, 0, 0, maker.s->engine);
        for (int row : {2, 5}) zarnow_save_song(("data/" + std::string(track_table[row].file)).c_str(), maker.s->engine);
    }
    auto missing = [](int row) { return "ERROR: song data/" + std::string(track_table[row].file) + " is missing or cannot be read\n"; };
    test_screen t;
    player_screen* s = t.s;
    captured_stdout console;
    track_start(s);
    EXPECT_EQ(s->track_index, 2);
    EXPECT_EQ(s->track_playing, 1);
    s->requested_move = TRACK_NEXT;
    track_update(s);
    EXPECT_EQ(s->track_index, 5);  // 3 and 4 passed over
    s->requested_move = TRACK_NEXT;
    track_update(s);
    EXPECT_EQ(s->track_index, 2);  // round the end: 6 .. 15, 0, 1
    s->requested_move = TRACK_PREV;
    track_update(s);
    EXPECT_EQ(s->track_index, 5);  // backwards: 1, 0, 15 .. 6
    s->engine->song_finished = 1;  // the end of the song moves on as RIGHT does
    track_update(s);
    EXPECT_EQ(s->track_index, 2);
    std::string out = console.finish();
    std::string log = read_file(folder.log);
    for (const std::string* text : {&out, &log}) {
        for (int row : {0, 1, 3, 4, 6, 15}) EXPECT_NE(text->find(missing(row)), std::string::npos) << row;
        EXPECT_EQ(text->find(missing(2)), std::string::npos);
    }

    // Without any song, a move reports it once and then nothing is tried
    // until the next key, although the song's end is still flagged.
    fs::remove_all("data");
    s->requested_move = TRACK_NEXT;
    track_update(s);
    EXPECT_EQ(s->track_index, 2);
    EXPECT_EQ(s->track_playing, 0);
    size_t size = read_file(folder.log).size();
    s->engine->song_finished = 1;
    for (int i = 0; i < 5; i++) track_update(s);
    log = read_file(folder.log);
    EXPECT_EQ(log.size(), size);
    EXPECT_NE(log.find("ERROR: none of the album's songs can be opened\n"), std::string::npos);
}
