// SPDX-License-Identifier: MIT
// Drawing primitives: immediate-mode OpenGL quads, lines and textured quads in
// screen pixels; window operations that cut every primitive to each rectangle
// of the window's visible region; the wbd_ family that clips once per lock
// through the stencil buffer; images, fonts and text.
#include "wm/draw.h"

#include <GL/gl.h>

#include <cstring>

#include "base/mem.h"
#include "base/textconv.h"
#include "wm/region.h"

namespace {

// Font textures: 8 pixels wide, glyph g at rows g * height, plus a solid
// glyph used as the background of characters. The fixed font's glyph 255 is
// blank and becomes the solid one; the proportional font uses glyph 255 for a
// letter, so its solid glyph sits in an extra slot 256.
struct font_texture {
    // Glyph bitmaps start at byte 256, one byte per row with the high bit leftmost. In the
    // proportional font, bytes 1 to 255 hold the widths of glyphs 0 to 254.
    const uint8_t* record;
    int height;
    int solid_glyph;
    // Number of glyph cells in the texture, the solid one included; times height it gives the
    // texture rows to fill.
    int slots;
};

constexpr font_texture kFonts[2] = {
    {g_font_fixed, FONT_FIXED_HEIGHT, 255, 256},
    {g_font_prop, FONT_PROP_HEIGHT, 256, 257},
};

// Null before fonts_init, after fonts_close or when loading failed; the character functions then
// draw nothing but still return advances. win_char changes the tint and alpha of these shared
// images on each call.
image* g_font_images[2];

// Any number other than FONT_FIXED counts as proportional, so the result can index kFonts and
// g_font_images.
int font_index(int font) { return font == FONT_FIXED ? FONT_FIXED : FONT_PROP; }

// Red sits in the lowest byte, then green and blue. The top byte of the colour is ignored and the
// result is opaque.
void color3(wm_color c) { glColor4ub(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, 255); }
void color4(wm_color c, int alpha) {
    // The limit comes before the narrowing: an alpha of 256 would otherwise wrap to 0 and become
    // invisible.
    glColor4ub(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, static_cast<GLubyte>(alpha > 255 ? 255 : alpha));
}

// Smallest power of two not below n: 100 gives 128, 8 stays 8. new_image caps n at 16384, so the
// shift cannot overflow.
int power_of_two(int n) {
    int p = 1;
    while (p < n) p <<= 1;
    return p;
}

bool drawable(const window* win) { return win && win->visible && win->reg; }

// Intersection of (x, y, w, h) with a region rectangle; false when empty.
bool intersect(const region_rect& r, int x, int y, int w, int h, region_rect* out) {
    // Rectangles exclude x2 and y2. A span with x = 10 and w = 20 against 0 .. 25 gives 10 .. 25;
    // spans that merely touch come out empty.
    out->x1 = x > r.x1 ? x : r.x1;
    out->y1 = y > r.y1 ? y : r.y1;
    out->x2 = x + w < r.x2 ? x + w : r.x2;
    out->y2 = y + h < r.y2 ? y + h : r.y2;
    return out->x1 < out->x2 && out->y1 < out->y2;
}

// Tells on which sides of the rectangle a point lies: 1 below, 2 above, 4 left, 8 right, 0 inside.
// Two points sharing a bit are both beyond the same edge, which clip_line uses to reject a line.
int outcode(const region_rect& r, int x, int y) {
    int code = 0;
    if (y >= r.y2) code |= 1;
    else if (y < r.y1) code |= 2;
    if (x < r.x1) code |= 4;
    else if (x >= r.x2) code |= 8;
    return code;
}

void quad(int x, int y, int w, int h) {
    glBegin(GL_QUADS);
    glVertex2i(x, y);
    glVertex2i(x + w, y);
    glVertex2i(x + w, y + h);
    glVertex2i(x, y + h);
    glEnd();
}

void line_with_ends(int x1, int y1, int x2, int y2) {
    glBegin(GL_LINES);
    glVertex2i(x1, y1);
    glVertex2i(x2, y2);
    // Both end points lit, whatever the rasteriser does with the last pixel.
    glVertex2i(x1, y1);
    // A one-pixel segment to the right lights the end pixel itself; this also makes a line of zero
    // length show as a dot.
    glVertex2i(x1 + 1, y1);
    glVertex2i(x2, y2);
    glVertex2i(x2 + 1, y2);
    glEnd();
}

// Textured quad of w x h screen pixels whose texture area starts at (src_x,
// src_y) and has the given size in texture pixels.
// The projection moves vertices by 3/8 pixel so that integer coordinates hit
// pixel centres; the texture coordinates move with them, so that a pixel centre
// samples a texel centre and an image drawn at its own size reproduces its
// pixels exactly with either filter (a linear filter sampling between texels
// would otherwise mix neighbours whenever rounding makes the driver pick it).
//
// Quads of one image are drawn in a batch: texturing on and the texture
// bound once, one primitive for all of them (a text is one batch rather than
// two state changes per character, which is what costs on a software
// renderer). Colours may change between the quads of a batch.
void batch_begin(const image* img) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, img->texture);
    glBegin(GL_QUADS);
}

void batch_end() {
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

void batch_quad(int x, int y, int w, int h, int src_x, int src_y, int src_w, int src_h, const image* img) {
    if (w <= 0 || h <= 0) return;
    float tx = static_cast<float>(img->tex_xsize), ty = static_cast<float>(img->tex_ysize);
    float du = 0.375f * static_cast<float>(src_w) / static_cast<float>(w);
    float dv = 0.375f * static_cast<float>(src_h) / static_cast<float>(h);
    float u1 = (src_x + du) / tx, v1 = (src_y + dv) / ty;
    float u2 = (src_x + src_w + du) / tx, v2 = (src_y + src_h + dv) / ty;
    glTexCoord2f(u1, v1);
    glVertex2i(x, y);
    glTexCoord2f(u2, v1);
    glVertex2i(x + w, y);
    glTexCoord2f(u2, v2);
    glVertex2i(x + w, y + h);
    glTexCoord2f(u1, v2);
    glVertex2i(x, y + h);
}

void textured_quad(int x, int y, int w, int h, int src_x, int src_y, int src_w, int src_h, const image* img) {
    if (w <= 0 || h <= 0) return;
    batch_begin(img);
    batch_quad(x, y, w, h, src_x, src_y, src_w, src_h, img);
    batch_end();
}

// Uses whatever colour, mask and stencil state is current; stencil_region sets these up
// beforehand.
void fill_region(const region* reg) {
    for (int i = 0; i < reg->count; i++) {
        const region_rect& r = reg->rects[i];
        quad(r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1);
    }
}

// Text between wbd_lock and wbd_unlock follows the locked window's font; without a locked window,
// measuring uses the proportional one.
int wbd_font(window_manager* wm) { return wm->wbd_win ? font_index(wm->wbd_win->font) : FONT_PROP; }

// Writes value into the stencil bit over a region, leaving the colours alone.
void stencil_region(const region* reg, int value) {
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    // GL_ALWAYS with GL_REPLACE writes the value whatever was there before. OpenGL updates the
    // stencil only while GL_STENCIL_TEST is enabled, so wbd_lock enables it first and wbd_unlock
    // disables it last.
    glStencilFunc(GL_ALWAYS, value, 1);
    glStencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
    fill_region(reg);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// Calls use(code) for each character of a UTF-8 text, up to its end.
template <class Use>
void for_each_code(const char* text, Use use) {
    uint32_t code = 0;
    // A null text ends the loop at once, so measuring a null text gives 0.
    for (const char* p = text; p;) {
        p += utf8_char_decode(p, &code);
        if (code == 0) break;
        use(code);
    }
}

// Draws a UTF-8 text through draw_char(code, x, y), which answers the
// character's advance; a newline starts the next line at x, line_height lower.
template <class DrawChar>
void draw_text_lines(const char* text, int x, int y, int line_height, DrawChar draw_char) {
    int cx = x;
    for_each_code(text, [&](uint32_t code) {
        if (code == '\n') {
            cx = x;
            y += line_height;
        } else {
            cx += draw_char(code, cx, y);
        }
    });
}

}  // namespace

// Maps a code point to a glyph cell. ASCII maps to itself; the Cyrillic letters 0x410 to 0x44F
// fill cells 192 to 255, as 0x10 + 176 = 192 and 0x4F + 176 = 255. Everything else, 0x401 and
// 0x451 included, shows as '*'.
int font_glyph(uint32_t code) {
    if (code < 128) return static_cast<int>(code);
    if (code >= 0x410 && code <= 0x44F) return static_cast<int>((code & 0xFF) + 176);
    return '*';
}

int font_glyph_width(int font, int glyph) {
    if (font_index(font) == FONT_FIXED) return 8;
    if (glyph < 0 || glyph > 255) return 0;
    // The width table has no room for glyph 255: its entry would be byte 256, where the bitmaps
    // begin, so that width is kept separately.
    return glyph == 255 ? g_font_prop_last_width : g_font_prop[1 + glyph];
}

// Turns both font records into alpha textures and returns 1 if either failed; the other font is
// still loaded. Needs a current GL context because new_image creates a texture.
int fonts_init() {
    int failed = 0;
    for (int f = 0; f < 2; f++) {
        const font_texture& font = kFonts[f];
        int rows = font.slots * font.height;
        auto* bytes = static_cast<uint8_t*>(mem_new(0, rows * 8, "fonts_init"));
        if (!bytes) {
            failed = 1;
            continue;
        }
        mem_set(bytes, rows * 8, 0);
        for (int g = 0; g < 256; g++) {
            for (int r = 0; r < font.height; r++) {
                uint8_t bits = font.record[256 + g * font.height + r];
                // Spreads one row byte into eight alpha bytes, leftmost pixel from the high bit:
                // 0xA0 becomes 255, 0, 255 and five zeros.
                for (int c = 0; c < 8; c++) bytes[(g * font.height + r) * 8 + c] = (bits & (0x80 >> c)) ? 255 : 0;
            }
        }
        // Must follow the glyph loop, which would otherwise overwrite the fixed font's solid cell
        // with the blank glyph 255.
        mem_set(bytes + font.solid_glyph * font.height * 8, font.height * 8, 255);
        g_font_images[f] = new_image(8, rows, bytes, 0, 0, 8, IMAGE_ALPHA);
        // The image was made without IMAGE_SHARED, so it has its own copy and the work buffer can
        // go.
        mem_free(bytes);
        if (!g_font_images[f]) failed = 1;
    }
    return failed;
}

// Works after a partly failed fonts_init too, since remove_image accepts null. Resetting the
// pointers makes later character drawing skip instead of using freed images.
void fonts_close() {
    for (image*& img : g_font_images) {
        remove_image(img);
        img = nullptr;
    }
}

// Creates an image and its texture, with x0, y0 and stride counted in source pixels. Returns null
// for a size outside 1 .. 16384 or when memory runs out.
image* new_image(int xsize, int ysize, void* pixels, int x0, int y0, int stride, int image_flags) {
    if (xsize < 1 || ysize < 1 || xsize > 16384 || ysize > 16384) return nullptr;
    auto* img = static_cast<image*>(mem_new(0, sizeof(image), "new_image"));
    if (!img) return nullptr;
    std::memset(img, 0, sizeof(*img));
    img->xsize = xsize;
    img->ysize = ysize;
    // The texture is padded to powers of two; xsize and ysize keep the real size that drawing is
    // cut to.
    img->tex_xsize = power_of_two(xsize);
    img->tex_ysize = power_of_two(ysize);
    img->tint = 0xFFFFFFFF;
    img->alpha = 255;
    img->image_flags = image_flags;
    int pixel_bytes = (image_flags & IMAGE_RGBA) ? 4 : 1;
    if (image_flags & IMAGE_SHARED) {
        // The caller keeps ownership, and x0, y0 and stride are not used. The buffer is uploaded
        // as it is, so it must already hold tex_xsize by tex_ysize pixels.
        img->pixels = pixels;
    } else {
        // Computed in 64 bits before the narrowing; the largest RGBA image, 16384 by 16384, takes
        // 1073741824 bytes.
        int64_t bytes = static_cast<int64_t>(img->tex_xsize) * img->tex_ysize * pixel_bytes;
        img->pixels = bytes <= INT32_MAX ? mem_new(0, static_cast<int32_t>(bytes), "new_image") : nullptr;
        if (!img->pixels) {
            mem_free(img);
            return nullptr;
        }
        // Clears the padding that the row copy does not reach; with null pixels the whole image
        // starts as zeros.
        mem_set(img->pixels, static_cast<int32_t>(bytes), 0);
        if (pixels) {
            const auto* src = static_cast<const uint8_t*>(pixels);
            auto* dest = static_cast<uint8_t*>(img->pixels);
            // Rows are copied singly because source and texture differ in row length. With x0 = 2,
            // y0 = 1, stride 10 and four bytes per pixel, the first row starts at byte (10 + 2) *
            // 4 = 48.
            for (int row = 0; row < ysize; row++) {
                std::memcpy(dest + static_cast<size_t>(row) * img->tex_xsize * pixel_bytes,
                            src + (static_cast<size_t>(y0 + row) * stride + x0) * pixel_bytes,
                            static_cast<size_t>(xsize) * pixel_bytes);
            }
        }
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    img->texture = texture;
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // OpenGL expects rows aligned to 4 bytes by default, which would misread alpha textures only 1
    // or 2 pixels wide.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (image_flags & IMAGE_RGBA)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, img->tex_xsize, img->tex_ysize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     img->pixels);
    else if (image_flags & IMAGE_ALPHA)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, img->tex_xsize, img->tex_ysize, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                     img->pixels);
    return img;
}

void remove_image(image* img) {
    if (!img) return;
    GLuint texture = img->texture;
    glDeleteTextures(1, &texture);
    // Shared pixels belong to the caller and stay allocated.
    if (!(img->image_flags & IMAGE_SHARED) && img->pixels) mem_free(img->pixels);
    mem_free(img);
}

// Mixes from a (t = 0) to b (t = 256) channel by channel: 100 and 200 at t = 64 give (200 * 64 +
// 100 * 192) / 256 = 125. A mixed result is opaque, while at either end the colour comes back with
// its own top byte.
wm_color blend_color(wm_color a, wm_color b, int t) {
    if (t <= 0) return a;
    if (t >= 256) return b;
    wm_color out = 0xFF000000;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        out |= ((cb * static_cast<uint32_t>(t) + ca * static_cast<uint32_t>(256 - t)) / 256) << shift;
    }
    return out;
}

// Cuts a rectangle to 0 .. area: x = -5 with size 20 in an area of 10 becomes x = 0 with size 10.
// A rectangle wholly outside ends with a size of zero or less, which callers must test for.
void clip_rect(int* x, int* y, int* xsize, int* ysize, int area_xsize, int area_ysize) {
    if (*x < 0) {
        *xsize += *x;
        *x = 0;
    }
    if (*y < 0) {
        *ysize += *y;
        *y = 0;
    }
    if (*x + *xsize > area_xsize) *xsize = area_xsize - *x;
    if (*y + *ysize > area_ysize) *ysize = area_ysize - *y;
}

// Cohen-Sutherland clipping: end points outside are moved to an edge until both are inside (1) or
// both lie beyond the same edge (0). The points are changed in place, possibly even when the
// answer is 0.
int clip_line(const region_rect& r, int* xa, int* ya, int* xb, int* yb) {
    int code_a = outcode(r, *xa, *ya), code_b = outcode(r, *xb, *yb);
    // Each move puts an end point on an edge, so a few rounds always settle it.
    for (int round = 0; round < 16; round++) {
        if ((code_a | code_b) == 0) return 1;
        if (code_a & code_b) return 0;
        bool first = code_a != 0;
        int code = first ? code_a : code_b;
        int x1 = *xa, y1 = *ya, x2 = *xb, y2 = *yb;
        int x, y;
        if (code & 1) {
            // The last row inside is y2 - 1. For a 10 by 10 rectangle at the origin, the line (0,
            // 0) - (20, 20) ends at y = 9, x = 0 + 9 * 20 / 20 = 9. The division is never by zero:
            // the other end is not below this edge, or the line would have been rejected, so y1
            // and y2 differ.
            y = r.y2 - 1;
            x = x1 + (r.y2 - 1 - y1) * (x2 - x1) / (y2 - y1);
        } else if (code & 2) {
            y = r.y1;
            x = x1 + (r.y1 - y1) * (x2 - x1) / (y2 - y1);
        } else if (code & 8) {
            x = r.x2 - 1;
            y = y1 + (r.x2 - 1 - x1) * (y2 - y1) / (x2 - x1);
        } else {
            x = r.x1;
            y = y1 + (r.x1 - x1) * (y2 - y1) / (x2 - x1);
        }
        if (first) {
            *xa = x;
            *ya = y;
            code_a = outcode(r, x, y);
        } else {
            *xb = x;
            *yb = y;
            code_b = outcode(r, x, y);
        }
    }
    return 0;
}

// Takes screen pixels and does no clipping; win_fill_rect passes in pieces that are already cut.
void gl_fill_rect(int x, int y, int w, int h, wm_color color) {
    color3(color);
    quad(x, y, w, h);
}

void gl_line(int x1, int y1, int x2, int y2, wm_color color) {
    color3(color);
    line_with_ends(x1, y1, x2, y2);
}

void gl_image(int x, int y, int w, int h, int src_x, int src_y, image* img) {
    if (!img) return;
    color4(img->tint, img->alpha);
    // Width and height serve for both screen and texture, so the image part is drawn unscaled.
    textured_quad(x, y, w, h, src_x, src_y, w, h, img);
}

void win_fill_rect(window* win, int x, int y, int w, int h, wm_color color, window_manager*) {
    if (!drawable(win)) return;
    const region* reg = win->reg;
    for (int i = 0; i < reg->count; i++) {
        region_rect piece;
        // Window coordinates become screen coordinates by adding the window's origin; each visible
        // rectangle then gets its own cut piece.
        if (intersect(reg->rects[i], win->screen_x + x, win->screen_y + y, w, h, &piece))
            gl_fill_rect(piece.x1, piece.y1, piece.x2 - piece.x1, piece.y2 - piece.y1, color);
    }
}

void win_line(window* win, int x1, int y1, int x2, int y2, wm_color color, window_manager*) {
    if (!drawable(win)) return;
    const region* reg = win->reg;
    for (int i = 0; i < reg->count; i++) {
        // Computed anew for each rectangle because clip_line overwrites the end points.
        int xa = win->screen_x + x1, ya = win->screen_y + y1, xb = win->screen_x + x2, yb = win->screen_y + y2;
        if (clip_line(reg->rects[i], &xa, &ya, &xb, &yb)) gl_line(xa, ya, xb, yb, color);
    }
}

void win_frame(window* win, int x, int y, int w, int h, wm_color color, window_manager* wm) {
    // The lines include their end points, so the frame stays within w by h pixels.
    int right = x + w - 1, bottom = y + h - 1;
    win_line(win, x, y, right, y, color, wm);
    win_line(win, right, y, right, bottom, color, wm);
    win_line(win, right, bottom, x, bottom, color, wm);
    win_line(win, x, bottom, x, y, color, wm);
}

void win_bevel(window* win, int x, int y, int w, int h, wm_color color, int pressed, window_manager* wm) {
    wm_color light = 0xFF000000, dark = 0xFF000000;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t c = (color >> shift) & 0xFF;
        uint32_t white = (wm->white >> shift) & 0xFF, black = (wm->black >> shift) & 0xFF;
        // Light is 136/256 of the colour plus 120/256 of white, dark 146/256 plus 110/256 of
        // black. A channel of 100 gives 172 and 57 when white is 255 and black 0.
        light |= ((c * 136 + white * 120) / 256) << shift;
        dark |= ((c * 146 + black * 110) / 256) << shift;
    }
    // Pressing swaps the two shades, which makes the raised edge look sunken.
    wm_color top_right = pressed ? light : dark;
    wm_color left_bottom = pressed ? dark : light;
    int right = x + w - 1, bottom = y + h - 1;
    win_line(win, x, y, right, y, top_right, wm);
    win_line(win, right, y, right, bottom, top_right, wm);
    win_line(win, right, bottom, x, bottom, left_bottom, wm);
    win_line(win, x, bottom, x, y, left_bottom, wm);
}

void win_image(window* win, int x, int y, image* img, window_manager* wm) {
    if (!img) return;
    win_image_part(win, x, y, img->xsize, img->ysize, 0, 0, img, wm);
}

namespace {

// The part of an image at a window position, cut to each rectangle of the
// window's region, as quads of the open batch in the image's tint.
void batch_image_part(window* win, int x, int y, int w, int h, int src_x, int src_y, image* img) {
    if (src_x < 0) {
        x -= src_x;
        w += src_x;
        src_x = 0;
    }
    if (src_y < 0) {
        y -= src_y;
        h += src_y;
        src_y = 0;
    }
    if (src_x + w > img->xsize) w = img->xsize - src_x;
    if (src_y + h > img->ysize) h = img->ysize - src_y;
    if (w <= 0 || h <= 0) return;
    int sx = win->screen_x + x, sy = win->screen_y + y;
    const region* reg = win->reg;
    color4(img->tint, img->alpha);
    for (int i = 0; i < reg->count; i++) {
        region_rect piece;
        if (!intersect(reg->rects[i], sx, sy, w, h, &piece)) continue;
        int pw = piece.x2 - piece.x1, ph = piece.y2 - piece.y1;
        batch_quad(piece.x1, piece.y1, pw, ph, src_x + piece.x1 - sx, src_y + piece.y1 - sy, pw, ph, img);
    }
}

// One character of a window's text into the open batch of its font's
// image; returns the advance.
int batch_char(window* win, uint32_t code, int x, int y, wm_color color, wm_color back_color) {
    if (code < 16) return 0;
    int f = font_index(win->font);
    image* img = g_font_images[f];
    int glyph = font_glyph(code);
    int cell = font_glyph_width(f, glyph);
    int height = kFonts[f].height;
    if (img && cell > 0) {
        img->tint = back_color;
        img->alpha = static_cast<uint8_t>(back_color >> 24);
        if (img->alpha) batch_image_part(win, x, y, cell, height, 0, kFonts[f].solid_glyph * height, img);
        img->tint = color;
        img->alpha = static_cast<uint8_t>(color >> 24);
        batch_image_part(win, x, y, cell, height, 0, glyph * height, img);
    }
    return win_char_width(win, code);
}

image* font_image(const window* win) { return g_font_images[font_index(win->font)]; }

}  // namespace

void win_image_part(window* win, int x, int y, int w, int h, int src_x, int src_y, image* img, window_manager*) {
    if (!drawable(win) || !img) return;
    batch_begin(img);
    batch_image_part(win, x, y, w, h, src_x, src_y, img);
    batch_end();
}

int win_char_width(window* win, uint32_t code) {
    if (!win || code < 32) return 0;
    return font_glyph_width(win->font, font_glyph(code));
}

int win_font_height(window* win) {
    return win && font_index(win->font) == FONT_FIXED ? FONT_FIXED_HEIGHT : FONT_PROP_HEIGHT;
}

// A newline has width 0, so a text of several lines yields the sum of its lines, not the widest
// one.
int win_text_width(window* win, const char* text) {
    int width = 0;
    for_each_code(text, [&](uint32_t code) { width += win_char_width(win, code); });
    return width;
}

// Text and background colours carry their own alpha, so a background colour
// of 0 leaves the background untouched.
int win_char(window* win, uint32_t code, int x, int y, wm_color color, wm_color back_color, window_manager*) {
    if (!win || code < 16) return 0;
    image* img = font_image(win);
    if (!img || !drawable(win)) return win_char_width(win, code);
    batch_begin(img);
    int advance = batch_char(win, code, x, y, color, back_color);
    batch_end();
    return advance;
}

void win_text(window* win, const char* text, int x, int y, wm_color color, wm_color back_color,
              window_manager*) {
    if (!drawable(win) || !text) return;
    image* img = font_image(win);
    if (!img) return;
    batch_begin(img);
    draw_text_lines(text, x, y, win_font_height(win), [&](uint32_t code, int cx, int cy) {
        return batch_char(win, code, cx, cy, color, back_color);
    });
    batch_end();
}

// A window whose visible part is one rectangle (the usual case) is clipped
// by the scissor box, which costs nothing per pixel; any other by the
// stencil, written over its region at the lock and cleared at the unlock.
void wbd_lock(window* win, window_manager* wm) {
    wm->wbd_scissor = drawable(win) && win->reg->count <= 1;
    if (wm->wbd_scissor) {
        const region_rect& r = win->reg->rects[0];
        bool empty = win->reg->count == 0 || r.x2 <= r.x1 || r.y2 <= r.y1;
        glEnable(GL_SCISSOR_TEST);
        // The scissor box counts from the viewport's bottom edge.
        if (empty) glScissor(0, 0, 0, 0);
        else glScissor(r.x1, wm->viewport_ysize - r.y2, r.x2 - r.x1, r.y2 - r.y1);
    } else {
        glEnable(GL_STENCIL_TEST);
        if (drawable(win)) stencil_region(win->reg, 1);
        glStencilFunc(GL_EQUAL, 1, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    }

    int64_t needed = static_cast<int64_t>(wm->screen_xsize) * wm->screen_ysize * 4;
    if (needed > 0 && needed <= INT32_MAX / 2) {
        if (!wm->wbd_buffer) {
            wm->wbd_buffer = static_cast<uint32_t*>(mem_new(0, static_cast<int32_t>(needed), "wbd_lock"));
        } else if (mem_get_size(wm->wbd_buffer) < needed) {
            void* grown = mem_resize(wm->wbd_buffer, static_cast<int32_t>(needed + needed / 4));
            if (grown) wm->wbd_buffer = static_cast<uint32_t*>(grown);
        }
    }
    wm->wbd_win = (win && win->xsize > 0 && win->ysize > 0) ? win : nullptr;
}

void wbd_unlock(window_manager* wm) {
    wbd_texts_end(wm);
    window* win = wm->wbd_win;
    if (wm->wbd_scissor) {
        glDisable(GL_SCISSOR_TEST);
        wm->wbd_scissor = 0;
    } else {
        if (drawable(win)) stencil_region(win->reg, 0);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        glDisable(GL_STENCIL_TEST);
    }
    wm->wbd_win = nullptr;
}

void wbd_fill_rect(int x, int y, int w, int h, wm_color color, window_manager* wm) {
    window* win = wm->wbd_win;
    if (!win) return;
    x += win->screen_x;
    y += win->screen_y;
    // Cuts only to the screen; the stencil does the cutting to the window's visible region.
    clip_rect(&x, &y, &w, &h, wm->screen_xsize, wm->screen_ysize);
    if (w <= 0 || h <= 0) return;
    // Opacity comes from wm->wbd_alpha; the colour's own top byte has no effect in the wbd_
    // functions.
    color4(color, wm->wbd_alpha);
    quad(x, y, w, h);
}

void wbd_dot(int x, int y, wm_color color, window_manager* wm) { wbd_fill_rect(x, y, 1, 1, color, wm); }

void wbd_line(int x1, int y1, int x2, int y2, wm_color color, window_manager* wm) {
    window* win = wm->wbd_win;
    if (!win) return;
    color4(color, wm->wbd_alpha);
    line_with_ends(win->screen_x + x1, win->screen_y + y1, win->screen_x + x2, win->screen_y + y2);
}

// Unlike win_frame, the right and bottom lines lie at x + w and y + h, so the frame covers one
// more pixel each way.
void wbd_frame(int x, int y, int w, int h, wm_color color, window_manager* wm) {
    wbd_line(x, y, x + w, y, color, wm);
    wbd_line(x + w, y, x + w, y + h, color, wm);
    wbd_line(x + w, y + h, x, y + h, color, wm);
    wbd_line(x, y + h, x, y, color, wm);
}

void wbd_clear(window_manager* wm) {
    if (wm->wbd_win) wbd_fill_rect(0, 0, wm->wbd_win->xsize, wm->wbd_win->ysize, wm->black, wm);
}

int wbd_char_width(uint32_t code, window_manager* wm) {
    if (code < 16) return 0;
    // A text_scale of 256 is natural size: 256 / 32 = 8 pixels, the fixed cell width. At 512 a
    // character advances 16.
    if (wbd_font(wm) == FONT_FIXED) return wm->text_scale / 32;
    return font_glyph_width(FONT_PROP, font_glyph(code)) * wm->text_scale / 256;
}

int wbd_font_height(window_manager* wm) {
    if (wbd_font(wm) == FONT_FIXED) return wm->text_scale / 32;
    return FONT_PROP_HEIGHT * wm->text_scale / 256;
}

int wbd_text_width(const char* text, window_manager* wm) {
    int width = 0;
    for_each_code(text, [&](uint32_t code) { width += wbd_char_width(code, wm); });
    return width;
}

namespace {

// One character of the wbd_ text into the open batch of the font's image;
// returns the advance.
int wbd_batch_char(uint32_t code, int x, int y, image* img, window_manager* wm) {
    window* win = wm->wbd_win;
    if (code < 16) return 0;
    int advance = wbd_char_width(code, wm);
    if (!win) return advance;
    int sx = win->screen_x + x, sy = win->screen_y + y;
    int height = wbd_font_height(wm);
    if (sx < 0 || sy < 0 || sx + advance > wm->screen_xsize || x >= win->xsize) return advance;
    int f = wbd_font(wm);
    int glyph_rows = kFonts[f].height;
    if (wm->wbd_back) {
        color4(wm->wbd_back_color, wm->wbd_alpha);
        batch_quad(sx, sy, advance, height, 0, kFonts[f].solid_glyph * glyph_rows, advance, height, img);
    }
    color4(wm->wbd_color, wm->wbd_alpha);
    batch_quad(sx, sy, advance, height, 0, font_glyph(code) * glyph_rows, advance, height, img);
    return advance;
}

}  // namespace

int wbd_char(uint32_t code, int x, int y, window_manager* wm) {
    image* img = g_font_images[wbd_font(wm)];
    if (!img || !wm->wbd_win) return wbd_char_width(code, wm);
    if (!wm->wbd_texts) batch_begin(img);
    int advance = wbd_batch_char(code, x, y, img, wm);
    if (!wm->wbd_texts) batch_end();
    return advance;
}

void wbd_text(const char* text, int x, int y, window_manager* wm) {
    window* win = wm->wbd_win;
    if (!win || !text || y < 0 || x >= win->xsize) return;
    image* img = g_font_images[wbd_font(wm)];
    if (!img) return;
    if (!wm->wbd_texts) batch_begin(img);
    draw_text_lines(text, x, y, wbd_font_height(wm),
                    [&](uint32_t code, int cx, int cy) { return wbd_batch_char(code, cx, cy, img, wm); });
    if (!wm->wbd_texts) batch_end();
}

void wbd_texts_begin(window_manager* wm) {
    image* img = g_font_images[wbd_font(wm)];
    if (!img || !wm->wbd_win || wm->wbd_texts) return;
    batch_begin(img);
    wm->wbd_texts = 1;
}

void wbd_texts_end(window_manager* wm) {
    if (!wm->wbd_texts) return;
    batch_end();
    wm->wbd_texts = 0;
}
