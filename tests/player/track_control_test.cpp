// Keys and track control: the volume keys and Escape through the player's
// global handler, the track keys, and the network centring.
#include <gtest/gtest.h>

#include <cstring>

#include "base/mem.h"
#include "modnet/types.h"
#include "player/player.h"
#include "player/readouts.h"
#include "player/screen.h"
#include "player/track_control.h"
#include "song/zarnow.h"
#include "wm/window_manager.h"

namespace {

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
        int ox, oy;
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
        int ox = 99, oy = 99;
        network_offset(e->net, &ox, &oy);
        EXPECT_EQ(ox, c.ox) << c.xs[0];
        EXPECT_EQ(oy, c.oy) << c.xs[0];
    }
    int ox = 99, oy = 99;
    network_offset(nullptr, &ox, &oy);  // no network, no module
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 0);
}
