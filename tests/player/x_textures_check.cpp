// The player's textures on a real GL: each texture has one owner, so text of
// the window system's font 1 drawn after the player's textures are loaded
// still shows its glyphs. Run in a folder whose data/ holds the album's
// pictures (tests/e2e/player_x_test.py makes them).
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>

#include "base/dprint.h"
#include "player/screen.h"
#include "player/textures.h"
#include "wm/draw.h"
#include "wm/window_manager.h"

namespace {

constexpr int kWidth = 200, kHeight = 160;
constexpr wm_color kDesk = 0xFF102030, kWhite = 0xFFFFFFFF, kBack = 0xFF800000;
constexpr uint32_t rgb(wm_color c) { return c & 0x00FFFFFF; }

class PlayerTextures : public ::testing::Test {
  protected:
    window_manager wm{};
    player_screen* screen = new player_screen{};
    window* desk = nullptr;

    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under tests/e2e/player_x_test.py";
        dprint_set_file("log.txt");
        ASSERT_EQ(win_init("player x test", kWidth, kHeight, 1, 0, nullptr, &wm), 0);
        desk = new_window("desktop", 0, 0, kWidth, kHeight, kDesk, nullptr, nullptr, &wm);
        show_window(desk);
        recalc_regions(&wm);
    }

    void TearDown() override {
        textures_free(screen);
        delete screen;
        if (wm.desktop) remove_window(wm.desktop, &wm);
        if (wm.initialized) win_close(&wm);
        dprint_set_file(nullptr);
    }

    uint32_t pixel(int x, int y) {
        unsigned char p[4] = {};
        glReadBuffer(GL_BACK);
        glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return p[0] | p[1] << 8 | p[2] << 16;
    }
};

}  // namespace

TEST_F(PlayerTextures, FontOneTextAfterThePlayersTexturesShowsItsGlyphs) {
    textures_build(screen);
    for (int t = 0; t < TEX_COUNT; t++) EXPECT_NE(screen->textures[t], 0u) << t;
    glClear(GL_COLOR_BUFFER_BIT);
    draw_window(desk, &wm);
    ASSERT_EQ(desk->font, 1);
    const char* text = "AWg";
    win_text(desk, text, 20, 20, kWhite, kBack, &wm);
    int x = 20;
    for (const char* p = text; *p; p++) {
        int glyph = *p, width = font_glyph_width(1, glyph);
        for (int r = 0; r < FONT_PROP_HEIGHT; r++) {
            uint8_t bits = g_font_prop[256 + glyph * FONT_PROP_HEIGHT + r];
            for (int c = 0; c < width; c++) {
                uint32_t want = (bits & (0x80 >> c)) ? rgb(kWhite) : rgb(kBack);
                ASSERT_EQ(pixel(x + c, 20 + r), want) << "glyph " << *p << " row " << r << " col " << c;
            }
        }
        x += width;
    }
}
