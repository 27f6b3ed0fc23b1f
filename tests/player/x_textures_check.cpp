// SPDX-License-Identifier: MIT
// The player's textures on a real GL: each texture has one owner, so text of
// the window system's font 1 drawn after the player's textures are loaded
// still shows its glyphs; and each picture becomes its alpha texture byte for
// byte, whatever the number of components its JPEG holds. Run in a folder
// whose data/ holds a grey back.jpg and glow.jpg and colour code pictures
// (tests/e2e/player_x_test.py makes them).
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <vector>

#include "base/dprint.h"
#include "base/mem.h"
#include "base/program_paths.h"
#include "player/album.h"
#include "player/screen.h"
#include "player/textures.h"
#include "wm/draw.h"
#include "wm/jpeg.h"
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
        // In place: config.ini, and data/ with a song of the album, here.
        program_paths_find(PLAYER_PROGRAM_NAME, nullptr, &g_program_paths, album_in_folder);
        ASSERT_TRUE(g_program_paths.in_place);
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

    // The texture's pixels as GL holds them (one byte each).
    std::vector<uint8_t> texture_bytes(player_texture tex, int* width, int* height) {
        glBindTexture(GL_TEXTURE_2D, screen->textures[tex]);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, height);
        std::vector<uint8_t> bytes(static_cast<size_t>(*width) * *height);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        if (!bytes.empty()) glGetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_UNSIGNED_BYTE, bytes.data());
        return bytes;
    }

    // The picture decoded as its own bytes per pixel (1 for grey, 3 for R, G,
    // B), and the byte of each pixel that its texture should hold.
    std::vector<uint8_t> expected(const char* path, int components, uint8_t (*pick)(const uint8_t*), int* width,
                                  int* height) {
        uint8_t* decoded = load_jpeg_rgb24(path);
        EXPECT_NE(decoded, nullptr) << path;
        std::vector<uint8_t> out;
        if (!decoded) return out;
        *width = jpeg_width;
        *height = jpeg_height;
        for (int i = 0; i < jpeg_width * jpeg_height; i++) out.push_back(pick(decoded + components * i));
        mem_free(decoded);
        return out;
    }
};

uint8_t grey_byte(const uint8_t* p) { return p[0]; }
uint8_t red_byte(const uint8_t* p) { return p[0]; }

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

TEST_F(PlayerTextures, EachPictureBecomesItsAlphaTextureWhateverItsComponents) {
    textures_build(screen);
    struct {
        player_texture tex;
        const char* path;
        int components;  // as made by the test's runner
        uint8_t (*pick)(const uint8_t*);
    } cases[] = {
        {TEX_BACK, "data/back.jpg", 1, grey_byte},     // grey: its grey byte, (g + g + g) / 3 = g
        {TEX_GLOW, "data/glow.jpg", 1, grey_byte},     // grey: red = grey
        {TEX_CODE0, "data/code0.jpg", 3, red_byte},    // colour: the red byte
        {TEX_CODE2, "data/code2.jpg", 3, red_byte},
    };
    for (const auto& c : cases) {
        int w = 0, h = 0, tw = 0, th = 0;
        std::vector<uint8_t> want = expected(c.path, c.components, c.pick, &w, &h);
        std::vector<uint8_t> got = texture_bytes(c.tex, &tw, &th);
        ASSERT_GT(w, 0) << c.path;
        EXPECT_EQ(tw, w) << c.path;
        EXPECT_EQ(th, h) << c.path;
        ASSERT_EQ(got.size(), want.size()) << c.path;
        int differ = 0;
        for (size_t i = 0; i < got.size(); i++) differ += got[i] != want[i];
        EXPECT_EQ(differ, 0) << c.path;
    }
    // The grey back picture is four flat quarters (40, 200 / 120, 250): its
    // texture shows them where they are, also in the lower rows that a 3-byte
    // read of 1-byte pixels never reaches.
    int w = 0, h = 0;
    std::vector<uint8_t> back = texture_bytes(TEX_BACK, &w, &h);
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 64);
    const struct { int x, y, value; } quarters[] = {{8, 8, 40}, {56, 8, 200}, {8, 56, 120}, {56, 56, 250}};
    for (const auto& q : quarters) EXPECT_NEAR(back[q.y * w + q.x], q.value, 2) << q.x << "," << q.y;
    // And the colour code0 picture (red 220 everywhere) keeps its red byte.
    std::vector<uint8_t> code = texture_bytes(TEX_CODE0, &w, &h);
    ASSERT_FALSE(code.empty());
    EXPECT_NEAR(code[code.size() / 2], 220, 3);
}
