// SPDX-License-Identifier: MIT
// Player screen texts and the track table.
#include <gtest/gtest.h>

#include <cstring>

#include "player/readouts.h"
#include "player/tracks.h"

TEST(Readouts, TimeAndTrackNumber) {
    // Eight bytes hold the longest text here: three minute digits, a colon, two second digits and
    // the terminator make seven.
    char text[8];
    format_minutes(245, text);  // 4 min 5 s
    EXPECT_STREQ(text, "004:05");
    format_minutes(0, text);
    EXPECT_STREQ(text, "000:00");
    format_minutes(3599, text);  // 59 min 59 s
    EXPECT_STREQ(text, "059:59");
    // Only the last three minute digits are kept, 6001 % 1000 = 1, so a long time cannot lengthen
    // the text.
    format_minutes(6000 * 60 + 61, text);  // 6001 min 1 s: the minute digits wrap
    EXPECT_STREQ(text, "001:01");
    format_track_number(0, text);
    EXPECT_STREQ(text, "00");
    format_track_number(15, text);
    EXPECT_STREQ(text, "15");
}

TEST(Readouts, TheWindowTitleNamesTheTrack) {
    char title[64];
    format_window_title(3, "Undertow", title, sizeof title);
    EXPECT_STREQ(title, "03 Undertow \xE2\x80\x94 Velmora");  // U+2014 in UTF-8
    format_window_title(15, nullptr, title, sizeof title);
    EXPECT_STREQ(title, "15  \xE2\x80\x94 Velmora");
    char small[8];
    format_window_title(3, "Undertow", small, sizeof small);
    EXPECT_STREQ(small, "03 Unde");  // cut to fit, never past the buffer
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
    // Nine more steps make ten in all; rounding at each store can leave a tiny remainder, hence a
    // bound instead of equality with 0.
    for (int i = 1; i < 10; i++) volume = static_cast<float>(volume - 0.1);
    EXPECT_LT(volume, 0.001f);
    format_volume(volume, text);
    EXPECT_STREQ(text, "\nVolume 0");
    volume = 1.0f;
    // 1.1f is 1.10000002..., just above 1.1, so cutting off the fraction gives 110, whereas 0.9f
    // lost a whole percent.
    volume = static_cast<float>(volume + 0.1);
    format_volume(volume, text);
    EXPECT_STREQ(text, "\nVolume 110");
}

TEST(Tracks, SixteenRowsWithDrawableTitles) {
    // Stops the test on a mismatch, before the loop indexes rows 0 to 15.
    ASSERT_EQ(track_count(), 16);
    for (int i = 0; i < 16; i++) {
        const char* title = track_table[i].title;
        ASSERT_NE(title, nullptr);
        EXPECT_LT(std::strlen(title), 24u);
        for (const char* p = title; *p; p++) {
            char c = *p >= 'a' && *p <= 'z' ? *p - 32 : *p;
            // strchr would also match a terminating zero, but the loop ends before c can be one.
            bool drawable = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr(" !#$%',-./:", c);
            EXPECT_TRUE(drawable) << title;
        }
    }
}
