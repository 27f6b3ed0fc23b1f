// SPDX-License-Identifier: MIT
// Drawing rules that need no OpenGL: glyph mapping, text measuring in both
// fonts and both families, colour blending and line clipping.
#include <gtest/gtest.h>

#include "wm/draw.h"
#include "wm/region.h"

TEST(Glyphs, CodePointsMapToGlyphs) {
    struct {
        uint32_t code;
        int glyph;
    } cases[] = {
        {'A', 65},   {0x7F, 127},      {20, 20},
        {0x0410, 192},  // (0x10) + 176
        {0x0416, 198},  // (0x16) + 176 = 22 + 176
        {0x044F, 255},  // (0x4F) + 176 = 79 + 176
        {0x040F, '*'}, {0x0450, '*'},  // just outside the Cyrillic range
        {0x00E9, '*'},                  // e acute
        {0x80, '*'},   {0x1F600, '*'},
    };
    for (const auto& c : cases) EXPECT_EQ(font_glyph(c.code), c.glyph) << std::hex << c.code;
}

TEST(Glyphs, FontRecordsHaveTheirHeightsAndCoverage) {
    EXPECT_EQ(g_font_fixed[0], 8);
    EXPECT_EQ(g_font_prop[0], 12);
    auto ink = [](const uint8_t* rec, int height, int g) {
        int bits = 0;
        for (int r = 0; r < height; r++) bits |= rec[256 + g * height + r];
        return bits;
    };
    for (int g = 33; g < 127; g++) {
        EXPECT_NE(ink(g_font_fixed, 8, g), 0) << "fixed glyph " << g;
        EXPECT_NE(ink(g_font_prop, 12, g), 0) << "proportional glyph " << g;
    }
    for (int g = 192; g < 256; g++) {
        EXPECT_EQ(ink(g_font_fixed, 8, g), 0) << "fixed glyph " << g << " must be blank";
        EXPECT_NE(ink(g_font_prop, 12, g), 0) << "Cyrillic glyph " << g;
    }
    // Proportional: an 'i' is narrower than an 'm'; every inked glyph fits the
    // 8-pixel texture; blank glyphs take no room.
    EXPECT_LT(font_glyph_width(1, 'i'), font_glyph_width(1, 'm'));
    for (int g = 32; g < 256; g++) {
        if (g == 127) g = 192;  // 127-191 are blank
        EXPECT_GE(font_glyph_width(1, g), 1) << g;
        EXPECT_LE(font_glyph_width(1, g), 8) << g;
    }
    EXPECT_EQ(font_glyph_width(1, 150), 0);
}

TEST(TextWidth, WindowAndBufferFamiliesDifferOnSymbolCodes) {
    window fixed{};
    fixed.font = 0;
    window_manager wm{};
    wm.text_scale = 256;
    wm.wbd_win = &fixed;
    EXPECT_EQ(win_text_width(&fixed, "abc"), 24);        // 3 x 8
    EXPECT_EQ(win_text_width(&fixed, "a\x14" "bc"), 24);  // code 20 advances 0
    EXPECT_EQ(wbd_text_width("a\x14" "bc", &wm), 32);     // 4 x 256 / 32
    EXPECT_EQ(wbd_text_width("a\x05" "bc", &wm), 24);     // below 16: nothing
    EXPECT_EQ(win_font_height(&fixed), 8);
    wm.text_scale = 512;
    EXPECT_EQ(wbd_char_width('a', &wm), 16);  // 512 / 32
    EXPECT_EQ(wbd_font_height(&wm), 16);

    window prop{};
    prop.font = 1;
    wm.wbd_win = &prop;
    int w_zhe = font_glyph_width(1, 198);
    int w_a = font_glyph_width(1, 'a');
    // "aЖ": U+0416 in UTF-8 is D0 96.
    EXPECT_EQ(win_text_width(&prop, "a\xD0\x96"), w_a + w_zhe);
    EXPECT_EQ(win_text_width(&prop, "\xC3\xA9"), font_glyph_width(1, '*'));  // e acute drawn as '*'
    EXPECT_EQ(wbd_char_width(0x0416, &wm), w_zhe * 512 / 256);
    EXPECT_EQ(wbd_font_height(&wm), 24);  // 12 x 512 / 256
    EXPECT_EQ(win_font_height(&prop), 12);
    EXPECT_EQ(win_char_width(nullptr, 'a'), 0);
}

TEST(BlendColor, EndsAndMidpoint) {
    EXPECT_EQ(blend_color(0x12345678, 0x9ABCDEF0, 0), 0x12345678u);
    EXPECT_EQ(blend_color(0x12345678, 0x9ABCDEF0, 256), 0x9ABCDEF0u);
    EXPECT_EQ(blend_color(0x12345678, 0x9ABCDEF0, 300), 0x9ABCDEF0u);
    // (255 x 128 + 0 x 128) / 256 = 127 per channel, alpha 255.
    EXPECT_EQ(blend_color(0xFF000000, 0xFFFFFFFF, 128), 0xFF7F7F7Fu);
    // t = 64: red (0x40 x 64 + 0x80 x 192) / 256 = (4096 + 24576) / 256 = 112 = 0x70;
    // green (0 x 64 + 0xFF x 192) / 256 = 48960 / 256 = 191 = 0xBF; blue 0.
    EXPECT_EQ(blend_color(0x0000FF80, 0x00000040, 64), 0xFF00BF70u);
}

TEST(LineClip, CohenSutherlandAgainstHalfOpenRectangle) {
    const region_rect r = {10, 20, 50, 60};  // x 10..49, y 20..59
    struct {
        int xa, ya, xb, yb;
        int visible;
        int cxa, cya, cxb, cyb;
    } cases[] = {
        {20, 30, 40, 50, 1, 20, 30, 40, 50},   // inside: unchanged
        {0, 30, 100, 30, 1, 10, 30, 49, 30},   // horizontal across: cut at x1 and x2 - 1
        {100, 30, 0, 30, 1, 49, 30, 10, 30},   // same, reversed
        {30, 0, 30, 100, 1, 30, 20, 30, 59},   // vertical across: y1 and y2 - 1
        {0, 0, 5, 100, 0, 0, 0, 0, 0},         // left of the rectangle
        {60, 10, 70, 10, 0, 0, 0, 0, 0},       // above and right: shared bits
        {30, 60, 40, 70, 0, 0, 0, 0, 0},       // y = 60 is already outside
        // Diagonal from (0, 20) to (40, 60): bit 4 moves a to x = 10,
        // y = 20 + (10 - 0) x 40 / 40 = 30; b has bit 1 (60 >= 60): y = 59,
        // x = 10 + (59 - 30) x (40 - 10) / (60 - 30) = 10 + 29 = 39.
        {0, 20, 40, 60, 1, 10, 30, 39, 59},
        // Truncation: (0, 25) to (60, 35); a: x = 10, y = 25 + 10 x 10 / 60 =
        // 25 + 1 = 26; b (bit 8): x = 49, y = 26 + (49 - 10) x (35 - 26) / (60 - 10)
        // = 26 + 351 / 50 = 26 + 7 = 33.
        {0, 25, 60, 35, 1, 10, 26, 49, 33},
        // Corner miss: the line passes left of the top-left corner.
        {0, 30, 20, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        int xa = c.xa, ya = c.ya, xb = c.xb, yb = c.yb;
        int v = clip_line(r, &xa, &ya, &xb, &yb);
        EXPECT_EQ(v, c.visible) << c.xa << "," << c.ya << " - " << c.xb << "," << c.yb;
        if (v && c.visible) {
            EXPECT_EQ(xa, c.cxa);
            EXPECT_EQ(ya, c.cya);
            EXPECT_EQ(xb, c.cxb);
            EXPECT_EQ(yb, c.cyb);
        }
    }
}
