// SPDX-License-Identifier: MIT
// Drawing: OpenGL primitives in screen pixels, window operations clipped to a
// window's visible region, the stencil-clipped window buffer (wbd_) family,
// images as textures, and bitmap text in the two built-in fonts.
#pragma once
#include <cstdint>

#include "wm/window_manager.h"

struct region_rect;

enum {
    IMAGE_RGBA = 1,    // 32-bit pixels 0xAABBGGRR
    IMAGE_ALPHA = 2,   // 8-bit alpha pixels
    IMAGE_SHARED = 4,  // the caller's pixel block is used directly and not freed
};

struct image {
    int xsize, ysize;
    int tex_xsize, tex_ysize;  // smallest powers of two not below the picture size
    void* pixels;              // tex_xsize x tex_ysize pixels
    wm_color tint;
    uint8_t alpha;
    unsigned int texture;  // OpenGL texture name
    int image_flags;
};

// Font records: one byte glyph height, 255 glyph widths (glyph g at 1 + g),
// then the bitmaps, glyph g at 256 + g * height, one byte per row, most
// significant bit leftmost.
enum { FONT_FIXED = 0, FONT_PROP = 1, FONT_FIXED_HEIGHT = 8, FONT_PROP_HEIGHT = 12 };
extern const uint8_t g_font_fixed[256 + 256 * FONT_FIXED_HEIGHT];
extern const uint8_t g_font_prop[256 + 256 * FONT_PROP_HEIGHT];
// The record has no width slot for its last glyph; this is that width.
extern const uint8_t g_font_prop_last_width;

// Builds and removes the textures of both fonts; fonts_init returns 0 or 1.
int fonts_init();
void fonts_close();
// Glyph of a code point: ASCII as is, U+0410..U+044F at 192..255, else '*'.
int font_glyph(uint32_t code);
// Width in pixels that glyph g of font (0 or 1) covers when drawn.
int font_glyph_width(int font, int glyph);

image* new_image(int xsize, int ysize, void* pixels, int x0, int y0, int stride, int image_flags);
void remove_image(image* img);
wm_color blend_color(wm_color a, wm_color b, int t);

// Cuts the line to the half-open rectangle; 1 when a piece is left (in the
// four coordinates), 0 when nothing is visible.
int clip_line(const region_rect& rect, int* xa, int* ya, int* xb, int* yb);
// Cuts the rectangle to the area from (0, 0) to (area_xsize, area_ysize); the
// size may come out zero or negative when nothing is left.
void clip_rect(int* x, int* y, int* xsize, int* ysize, int area_xsize, int area_ysize);

void gl_fill_rect(int x, int y, int w, int h, wm_color color);
void gl_line(int x1, int y1, int x2, int y2, wm_color color);
void gl_image(int x, int y, int w, int h, int src_x, int src_y, image* img);

void win_fill_rect(window* win, int x, int y, int w, int h, wm_color color, window_manager* wm);
void win_line(window* win, int x1, int y1, int x2, int y2, wm_color color, window_manager* wm);
void win_frame(window* win, int x, int y, int w, int h, wm_color color, window_manager* wm);
void win_bevel(window* win, int x, int y, int w, int h, wm_color color, int pressed, window_manager* wm);
void win_image(window* win, int x, int y, image* img, window_manager* wm);
void win_image_part(window* win, int x, int y, int w, int h, int src_x, int src_y, image* img,
                    window_manager* wm);
// Returns the advance.
int win_char(window* win, uint32_t code, int x, int y, wm_color color, wm_color back_color, window_manager* wm);
void win_text(window* win, const char* text, int x, int y, wm_color color, wm_color back_color,
              window_manager* wm);
int win_char_width(window* win, uint32_t code);
int win_font_height(window* win);
int win_text_width(window* win, const char* text);

void wbd_lock(window* win, window_manager* wm);
void wbd_unlock(window_manager* wm);
void wbd_fill_rect(int x, int y, int w, int h, wm_color color, window_manager* wm);
void wbd_dot(int x, int y, wm_color color, window_manager* wm);
void wbd_line(int x1, int y1, int x2, int y2, wm_color color, window_manager* wm);
void wbd_frame(int x, int y, int w, int h, wm_color color, window_manager* wm);
void wbd_clear(window_manager* wm);
int wbd_char_width(uint32_t code, window_manager* wm);
int wbd_font_height(window_manager* wm);
int wbd_text_width(const char* text, window_manager* wm);
// Returns the advance.
int wbd_char(uint32_t code, int x, int y, window_manager* wm);
void wbd_text(const char* text, int x, int y, window_manager* wm);
// Many texts of the locked window in one batch: between these two, wbd_char
// and wbd_text draw with one texture binding and one primitive, and nothing
// else may be drawn.
void wbd_texts_begin(window_manager* wm);
void wbd_texts_end(window_manager* wm);
