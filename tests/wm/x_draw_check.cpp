// SPDX-License-Identifier: MIT
// Drawing on real pixels: a small scene of overlapping windows, lines, an
// image and text in both fonts, read back from the back buffer before the
// swap and compared with what the clipping and font rules say.
//
// Scene (screen pixels, window 200 x 160):
//   desktop  (0, 0)   200 x 160  colour kDesk, default fill
//   a        (10, 10)  80 x 60   colour kRed    -> x 10..89,  y 10..69
//   b        (50, 30)  80 x 60   colour kGreen  -> x 50..129, y 30..89, above a
#include "wm/x_fixture.h"  // gtest before Xlib, which defines None

#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "base/mem.h"

#include "wm/device.h"
#include "wm/draw.h"
#include "wm/region.h"

namespace {

constexpr wm_color kDesk = 0xFF102030, kRed = 0xFF0000FF, kGreen = 0xFF00FF00, kBlue = 0xFFFF0000,
                   kWhite = 0xFFFFFFFF, kBack = 0xFF800000;
constexpr uint32_t rgb(wm_color c) { return c & 0x00FFFFFF; }

class XDraw : public XWindow {
  protected:
    window* desk = nullptr;
    window* a = nullptr;
    window* b = nullptr;

    void SetUp() override {
        XWindow::SetUp();
        if (HasFatalFailure()) return;
        desk = new_window("desktop", 0, 0, kWidth, kHeight, kDesk, nullptr, nullptr, &wm);
        a = new_window("a", 10, 10, 80, 60, kRed, desk, nullptr, &wm);
        b = new_window("b", 50, 30, 80, 60, kGreen, desk, nullptr, &wm);
        show_window(desk);
        recalc_regions(&wm);
        device_viewport(&wm);
        draw_window(desk, &wm);
    }

    // Checks the cell of one glyph: lit bits in fg, the rest in bg.
    void expect_glyph(const uint8_t* record, int height, int glyph, int width, int x, int y, wm_color fg,
                      wm_color bg) {
        for (int r = 0; r < height; r++) {
            uint8_t bits = record[256 + glyph * height + r];
            for (int c = 0; c < width; c++) {
                uint32_t want = (bits & (0x80 >> c)) ? rgb(fg) : rgb(bg);
                ASSERT_EQ(pixel(x + c, y + r), want) << "glyph " << glyph << " row " << r << " col " << c;
            }
        }
    }
};

}  // namespace

TEST_F(XDraw, WindowsFillTheirVisibleRegionsOnly) {
    struct {
        int x, y;
        wm_color c;
    } points[] = {
        {0, 0, kDesk},    {9, 9, kDesk},    {10, 10, kRed},   {89, 29, kRed},   {49, 69, kRed},
        {50, 30, kGreen}, {89, 69, kGreen}, {129, 89, kGreen}, {130, 89, kDesk}, {90, 20, kDesk},
        {199, 159, kDesk},
    };
    for (const auto& p : points) EXPECT_EQ(pixel(p.x, p.y), rgb(p.c)) << p.x << "," << p.y;
}

TEST_F(XDraw, FillOfACoveredWindowLeavesTheCoverAlone) {
    win_fill_rect(a, -5, -5, 200, 200, kBlue, &wm);  // more than a, cut to its region
    EXPECT_EQ(pixel(10, 10), rgb(kBlue));
    EXPECT_EQ(pixel(89, 29), rgb(kBlue));
    EXPECT_EQ(pixel(49, 69), rgb(kBlue));
    EXPECT_EQ(pixel(50, 30), rgb(kGreen));
    EXPECT_EQ(pixel(89, 69), rgb(kGreen));
    EXPECT_EQ(pixel(9, 10), rgb(kDesk));
    EXPECT_EQ(pixel(90, 10), rgb(kDesk));
    EXPECT_EQ(pixel(10, 70), rgb(kDesk));
}

TEST_F(XDraw, LinesAreCutToTheRegionWithBothEndsLit) {
    // Row 5 of a (screen y 15) from far left to far right: x 10..89 only.
    win_line(a, -20, 5, 300, 5, kWhite, &wm);
    EXPECT_EQ(pixel(9, 15), rgb(kDesk));
    for (int x = 10; x <= 89; x++) ASSERT_EQ(pixel(x, 15), rgb(kWhite)) << x;
    EXPECT_EQ(pixel(90, 15), rgb(kDesk));
    // Row 25 (screen y 35) runs under b from x 50 on.
    win_line(a, 0, 25, 79, 25, kWhite, &wm);
    EXPECT_EQ(pixel(49, 35), rgb(kWhite));
    EXPECT_EQ(pixel(50, 35), rgb(kGreen));
    // A vertical line inside a, end points included: screen x 15, y 15..30.
    win_line(a, 5, 5, 5, 20, kBlue, &wm);
    EXPECT_EQ(pixel(15, 14), rgb(kRed));
    for (int y = 15; y <= 30; y++) ASSERT_EQ(pixel(15, y), rgb(kBlue)) << y;
    EXPECT_EQ(pixel(15, 31), rgb(kRed));
    // A frame of 10 x 6 at (60, 40) of the desktop... is under b: nothing.
    win_frame(desk, 60, 40, 10, 6, kWhite, &wm);
    EXPECT_EQ(pixel(60, 40), rgb(kGreen));
    // ...and at (140, 100): corners (140, 100) and (149, 105).
    win_frame(desk, 140, 100, 10, 6, kWhite, &wm);
    EXPECT_EQ(pixel(140, 100), rgb(kWhite));
    EXPECT_EQ(pixel(149, 105), rgb(kWhite));
    EXPECT_EQ(pixel(145, 103), rgb(kDesk));
    EXPECT_EQ(pixel(150, 100), rgb(kDesk));
}

TEST_F(XDraw, BevelShadesFollowTheirSides) {
    // Colour 0xFF808080: light = (128 x 136 + 255 x 120) / 256 = (17408 + 30600) / 256 = 187,
    // dark = (128 x 146 + 0 x 110) / 256 = 18688 / 256 = 73.
    win_bevel(desk, 140, 110, 20, 10, 0xFF808080, 0, &wm);
    EXPECT_EQ(pixel(150, 110), 0x494949u);  // top: dark (73)
    EXPECT_EQ(pixel(159, 115), 0x494949u);  // right: dark
    EXPECT_EQ(pixel(150, 119), 0xBBBBBBu);  // bottom: light (187)
    EXPECT_EQ(pixel(140, 115), 0xBBBBBBu);  // left: light
    win_bevel(desk, 140, 110, 20, 10, 0xFF808080, 1, &wm);
    EXPECT_EQ(pixel(150, 110), 0xBBBBBBu);
    EXPECT_EQ(pixel(150, 119), 0x494949u);
}

TEST_F(XDraw, ImagesAreCopiedFromTheirSourceAndClipped) {
    // A 3 x 2 picture taken at (1, 1) out of a 5-pixel-wide source.
    uint32_t src[5 * 3] = {};
    const uint32_t pic[6] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF, 0xFF808080, 0xFF00FFFF};
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++) src[(y + 1) * 5 + x + 1] = pic[y * 3 + x];
    image* img = new_image(3, 2, src, 1, 1, 5, IMAGE_RGBA);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->tex_xsize, 4);
    EXPECT_EQ(img->tex_ysize, 2);
    win_image(desk, 150, 100, img, &wm);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++) EXPECT_EQ(pixel(150 + x, 100 + y), rgb(pic[y * 3 + x])) << x << "," << y;
    EXPECT_EQ(pixel(153, 100), rgb(kDesk));

    // A negative source offset moves the destination: (-1, 0, 3, 1) draws
    // pixels 0 and 1 of row 0 at x 151 and 152; the width is cut to the image.
    win_image_part(desk, 150, 120, 3, 1, -1, 0, img, &wm);
    EXPECT_EQ(pixel(150, 120), rgb(kDesk));
    EXPECT_EQ(pixel(151, 120), rgb(pic[0]));
    EXPECT_EQ(pixel(152, 120), rgb(pic[1]));
    EXPECT_EQ(pixel(153, 120), rgb(kDesk));
    win_image_part(desk, 160, 120, 9, 9, 2, 1, img, &wm);  // only pixel (2, 1) is left
    EXPECT_EQ(pixel(160, 120), rgb(pic[5]));
    EXPECT_EQ(pixel(161, 120), rgb(kDesk));
    EXPECT_EQ(pixel(160, 121), rgb(kDesk));

    // On a at screen (48, 29): row 30 is under b from x 50 on.
    win_image(a, 38, 19, img, &wm);
    EXPECT_EQ(pixel(48, 29), rgb(pic[0]));
    EXPECT_EQ(pixel(50, 29), rgb(pic[2]));
    EXPECT_EQ(pixel(48, 30), rgb(pic[3]));
    EXPECT_EQ(pixel(49, 30), rgb(pic[4]));
    EXPECT_EQ(pixel(50, 30), rgb(kGreen));
    remove_image(img);

    image* big = new_image(100, 60, nullptr, 0, 0, 100, IMAGE_ALPHA);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->tex_xsize, 128);
    EXPECT_EQ(big->tex_ysize, 64);
    remove_image(big);
}

TEST_F(XDraw, TextInBothFontsFollowsTheGlyphBitmaps) {
    desk->font = 0;
    win_text(desk, "AB", 140, 10, kWhite, kBack, &wm);
    expect_glyph(g_font_fixed, 8, 'A', 8, 140, 10, kWhite, kBack);
    expect_glyph(g_font_fixed, 8, 'B', 8, 148, 10, kWhite, kBack);
    EXPECT_EQ(pixel(156, 10), rgb(kDesk));
    // A line break returns to x and moves down by 8.
    win_text(desk, "x\ny", 140, 60, kWhite, kBack, &wm);
    expect_glyph(g_font_fixed, 8, 'y', 8, 140, 68, kWhite, kBack);

    // Proportional: "Жi" then U+044F, which keeps its own bitmap (it is not
    // the background block).
    desk->font = 1;
    int w_zhe = font_glyph_width(1, 198), w_i = font_glyph_width(1, 'i');
    win_text(desk, "\xD0\x96i\xD1\x8F", 140, 30, kWhite, kBack, &wm);
    expect_glyph(g_font_prop, 12, 198, w_zhe, 140, 30, kWhite, kBack);
    expect_glyph(g_font_prop, 12, 'i', w_i, 140 + w_zhe, 30, kWhite, kBack);
    expect_glyph(g_font_prop, 12, 255, g_font_prop_last_width, 140 + w_zhe + w_i, 30, kWhite, kBack);
    EXPECT_EQ(pixel(140 + w_zhe + w_i + g_font_prop_last_width, 35), rgb(kDesk));

    // A background colour of 0 leaves the background as it was.
    desk->font = 0;
    win_text(desk, "A", 170, 10, kWhite, 0, &wm);
    expect_glyph(g_font_fixed, 8, 'A', 8, 170, 10, kWhite, kDesk);

    // On a at screen (45, 35): the part under b (x >= 50) keeps b's colour.
    a->font = 0;
    win_char(a, 'M', 35, 25, kWhite, kBack, &wm);
    expect_glyph(g_font_fixed, 8, 'M', 5, 45, 35, kWhite, kBack);
    for (int r = 0; r < 8; r++)
        for (int c = 5; c < 8; c++) ASSERT_EQ(pixel(45 + c, 35 + r), rgb(kGreen));
}

TEST_F(XDraw, WindowBufferDrawingIsClippedByTheStencil) {
    wbd_lock(a, &wm);
    EXPECT_EQ(wm.wbd_win, a);
    ASSERT_NE(wm.wbd_buffer, nullptr);
    EXPECT_GE(mem_get_size(wm.wbd_buffer), kWidth * kHeight * 4);
    wbd_fill_rect(-10, -10, 300, 300, kBlue, &wm);
    wm.wbd_back = 1;
    wm.wbd_back_color = kBack;
    wm.wbd_color = kWhite;
    a->font = 1;
    int advance = wbd_char('A', 2, 2, &wm);  // screen (12, 12)
    EXPECT_EQ(advance, font_glyph_width(1, 'A'));
    wbd_unlock(&wm);
    EXPECT_EQ(wm.wbd_win, nullptr);
    EXPECT_EQ(pixel(10, 10), rgb(kBlue));
    EXPECT_EQ(pixel(49, 69), rgb(kBlue));
    EXPECT_EQ(pixel(50, 30), rgb(kGreen));
    EXPECT_EQ(pixel(9, 9), rgb(kDesk));
    expect_glyph(g_font_prop, 12, 'A', advance, 12, 12, kWhite, kBack);
    // After the unlock nothing clips any more.
    gl_fill_rect(0, 0, 200, 160, kWhite);
    EXPECT_EQ(pixel(60, 40), rgb(kWhite));
    EXPECT_EQ(pixel(0, 0), rgb(kWhite));
}

TEST_F(XDraw, WindowBufferDrawingOfAWholeWindowIsClippedToIt) {
    // b lies above everything: its region is its one rectangle, x 50..129,
    // y 30..89, which clips through the scissor box.
    wbd_lock(b, &wm);
    wbd_fill_rect(-10, -10, 300, 300, kBlue, &wm);
    wbd_unlock(&wm);
    struct probe {
        int x, y;
        bool inside;
    };
    const probe probes[] = {{50, 30, true}, {129, 89, true}, {49, 30, false}, {130, 30, false},
                            {50, 29, false}, {50, 90, false}};
    for (const probe& p : probes)
        EXPECT_EQ(pixel(p.x, p.y) == rgb(kBlue), p.inside) << p.x << ", " << p.y;
    gl_fill_rect(0, 0, 200, 160, kWhite);
    EXPECT_EQ(pixel(0, 0), rgb(kWhite)) << "after the unlock nothing clips";
}

TEST_F(XDraw, FlipPresentsTheFrameInTheXWindow) {
    device_flip(&wm);
    Display* display = static_cast<Display*>(wm.display);
    XSync(display, False);
    XImage* shot = XGetImage(display, wm.x_window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    ASSERT_NE(shot, nullptr);
    // A depth-24 TrueColor pixel is 0x00RRGGBB; our colours are 0xAABBGGRR.
    auto as_x = [](wm_color c) { return static_cast<unsigned long>((c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF)); };
    EXPECT_EQ(XGetPixel(shot, 20, 20), as_x(kRed));
    EXPECT_EQ(XGetPixel(shot, 60, 40), as_x(kGreen));
    EXPECT_EQ(XGetPixel(shot, 150, 150), as_x(kDesk));
    XDestroyImage(shot);
}
