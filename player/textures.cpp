// SPDX-License-Identifier: MIT
// The player's textures. Each picture is loaded as 32-bit pixels (the decoder
// turns grey pictures into R = G = B, so every component count reads the
// same way) and reduced in place to the one byte per pixel that its alpha
// texture keeps. The texture names come from glGenTextures, once at start,
// so they can never be ones the window system already holds for its fonts.
#include "player/textures.h"

#include <GL/gl.h>

#include <cstdint>

#include "base/dprint.h"
#include "base/mem.h"
#include "player/data_files.h"
#include "player/player_font.h"
#include "player/screen.h"
#include "wm/jpeg.h"

namespace {

// The link texture: a soft ridge across each of its 16 rows.
constexpr int kRidgeSize = 16;
constexpr uint8_t kRidgeRow[kRidgeSize] = {0, 32, 64, 96, 128, 160, 192, 224, 255, 223, 191, 159, 127, 95, 63, 31};
// The player font's texture: 8 pixels wide, glyph c at rows 8c .. 8c + 7.
constexpr int kFontWidth = 8;
constexpr int kFontRows = sizeof(player_font_table::rows);
static_assert(kFontRows == 1024, "128 glyphs of 8 rows");

void load_alpha_texture(GLuint name, int width, int height, const uint8_t* pixels) {
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, width, height, 0, GL_ALPHA, GL_UNSIGNED_BYTE, pixels);
}

uint8_t grey_of(const uint8_t* rgb) { return static_cast<uint8_t>((rgb[0] + rgb[1] + rgb[2]) / 3); }
uint8_t red_of(const uint8_t* rgb) { return rgb[0]; }

// Loads album picture `name` into texture tex, one byte per pixel taken by
// pick from its R, G, B bytes. A picture that cannot be read or decoded is
// reported and leaves the texture empty.
void load_picture(player_screen* s, player_texture tex, const char* name, uint8_t (*pick)(const uint8_t*)) {
    char path[PLAYER_PATH_BYTES];
    if (player_data_file(name, path) != 0) {
        dprint("ERROR: picture path too long: %s\n", name);
        return;
    }
    uint32_t* pixels = load_jpeg(path);
    s->texture_sources[tex] = pixels;
    if (!pixels) {
        dprint("ERROR: picture %s is missing or cannot be read\n", path);
        return;
    }
    int64_t count = static_cast<int64_t>(jpeg_width) * jpeg_height;
    if (count == 0) {
        dprint("ERROR: picture %s cannot be decoded\n", path);
        return;
    }
    // Byte i is written after pixel i (bytes 4i .. 4i + 3) has been read.
    auto* bytes = reinterpret_cast<uint8_t*>(pixels);
    for (int64_t i = 0; i < count; i++) bytes[i] = pick(bytes + 4 * i);
    load_alpha_texture(s->textures[tex], jpeg_width, jpeg_height, bytes);
}

void build_ridge(player_screen* s) {
    auto* ridge = static_cast<uint8_t*>(mem_new(0, kRidgeSize * kRidgeSize, "user_init"));
    s->texture_sources[TEX_LINK] = ridge;
    if (!ridge) return;
    for (int y = 0; y < kRidgeSize; y++)
        for (int x = 0; x < kRidgeSize; x++) ridge[y * kRidgeSize + x] = kRidgeRow[x];
    load_alpha_texture(s->textures[TEX_LINK], kRidgeSize, kRidgeSize, ridge);
}

void build_font(player_screen* s) {
    auto* pixels = static_cast<uint8_t*>(mem_new(0, kFontWidth * kFontRows, "user_init"));
    s->texture_sources[TEX_FONT] = pixels;
    if (!pixels) return;
    player_font_table font = build_player_font();
    for (int row = 0; row < kFontRows; row++)
        for (int bit = 0; bit < kFontWidth; bit++)
            pixels[row * kFontWidth + bit] = (font.rows[row] >> (7 - bit)) & 1 ? 255 : 0;
    load_alpha_texture(s->textures[TEX_FONT], kFontWidth, kFontRows, pixels);
}

}  // namespace

void textures_build(player_screen* s) {
    glGenTextures(TEX_COUNT, s->textures);
    load_picture(s, TEX_BACK, "back.jpg", grey_of);
    build_ridge(s);
    load_picture(s, TEX_GLOW, "glow.jpg", red_of);
    load_picture(s, TEX_CODE0, "code0.jpg", red_of);
    load_picture(s, TEX_CODE1, "code1.jpg", red_of);
    load_picture(s, TEX_CODE2, "code2.jpg", red_of);
    build_font(s);
}

void textures_free(player_screen* s) {
    glDeleteTextures(TEX_COUNT, s->textures);
    for (int t = 0; t < TEX_COUNT; t++) {
        s->textures[t] = 0;
        mem_free(s->texture_sources[t]);
        s->texture_sources[t] = nullptr;
    }
}
