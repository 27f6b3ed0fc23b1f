// Player screen texts, the network centring and the track table.
#include <gtest/gtest.h>

#include <cstring>

#include "player/player.h"
#include "player/readouts.h"
#include "wm/window_manager.h"
#include "player/tracks.h"

TEST(Readouts, TimeAndTrackNumber) {
    char text[8];
    format_minutes(245, text);  // 4 min 5 s
    EXPECT_STREQ(text, "004:05");
    format_minutes(0, text);
    EXPECT_STREQ(text, "000:00");
    format_minutes(3599, text);  // 59 min 59 s
    EXPECT_STREQ(text, "059:59");
    format_minutes(6000 * 60 + 61, text);  // 6001 min 1 s: the minute digits wrap
    EXPECT_STREQ(text, "001:01");
    format_track_number(0, text);
    EXPECT_STREQ(text, "00");
    format_track_number(15, text);
    EXPECT_STREQ(text, "15");
}

TEST(Readouts, VolumeAfterKeySteps) {
    // Each key step is taken in double precision and stored as a float.
    char text[32];
    float volume = 1.0f;
    format_volume(volume, text);
    EXPECT_STREQ(text, "\nVolume 100");
    volume = static_cast<float>(volume - 0.1);  // 0.9f = 0.89999997..., read as 89
    format_volume(volume, text);
    EXPECT_STREQ(text, "\nVolume 89");
    for (int i = 1; i < 10; i++) volume = static_cast<float>(volume - 0.1);
    EXPECT_LT(volume, 0.001f);
    format_volume(volume, text);
    EXPECT_STREQ(text, "\nVolume 0");
    volume = 1.0f;
    volume = static_cast<float>(volume + 0.1);
    format_volume(volume, text);
    EXPECT_STREQ(text, "\nVolume 110");
}

TEST(Readouts, NetworkCentring) {
    struct Case { int xs[3], ys[3], count, ox, oy; };
    const Case cases[] = {
        // The output module alone at (896, 512): x' = 384, y' = 0.
        {{896}, {512}, 1, -384, 0},
        // All modules at one point are drawn centred on it.
        {{100, 100, 100}, {900, 900, 900}, 3, 412, -388},
        // Box x' -384..384, y' -256..256: already centred.
        {{128, 896, 512}, {256, 768, 512}, 3, 0, 0},
        // Box x' -412..384: width 796, (796 / -2) - (-412) = 14.
        {{100, 896, 0}, {512, 512, 0}, 2, 14, 0},
        {{0}, {0}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int ox = 99, oy = 99;
        network_offset(c.xs, c.ys, c.count, &ox, &oy);
        EXPECT_EQ(ox, c.ox);
        EXPECT_EQ(oy, c.oy);
    }
}

TEST(Tracks, SixteenRowsWithDrawableTitles) {
    ASSERT_EQ(track_count(), 16);
    for (int i = 0; i < 16; i++) {
        const char* title = track_table[i].title;
        ASSERT_NE(title, nullptr);
        EXPECT_LT(std::strlen(title), 24u);
        for (const char* p = title; *p; p++) {
            char c = *p >= 'a' && *p <= 'z' ? *p - 32 : *p;
            bool drawable = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr(" !#$%',-./:", c);
            EXPECT_TRUE(drawable) << title;
        }
    }
}

TEST(Keys, VolumeKeysStepTheSharedVolume) {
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
