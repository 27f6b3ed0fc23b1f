// SPDX-License-Identifier: MIT
// The picture, in screen units: the window system's pixel matrix is replaced
// by the identity for the frame, so the screen spans -1 .. 1 both ways with y
// up. Past the background, x is scaled so that a unit has the same length on
// both axes; the visible x range is then +-X with X = width / height.
#include "player/picture.h"

#include <GL/gl.h>

#include <cmath>
#include <numbers>

#include "base/clock.h"
#include "base/dprint.h"
#include "player/keys.h"
#include "player/network_view.h"
#include "player/player.h"
#include "player/readouts.h"
#include "player/screen.h"
#include "player/tracks.h"
#include "wm/window_manager.h"

namespace {

constexpr float kCell = PICTURE_TEXT_CELL;

// The texts type themselves out at this rate after the start; once this many
// characters are shown everything stays complete (after 25.6 s).
constexpr double kTypingCharsPerSecond = 20;
constexpr float kTypingLimit = 512;

// The player font texture: glyph c at rows 8c .. 8c + 7 of 1024; a glyph cell
// is its top-left 6 x 6 pixels of the 8 pixel wide texture.
constexpr float kFontTextureRows = 1024;
constexpr float kGlyphRows = 8, kGlyphCellPixels = 6;
constexpr float kGlyphCellWidth = kGlyphCellPixels / 8;

// The background photograph is drawn 1.5 times the screen height, so that its
// corners stay off a square screen however it turns; the light copy turns at
// 2 degrees a second, the dark one back at 1.
constexpr float kBackScale = 1.5f;
constexpr double kBackTurnLight = 2, kBackTurnDark = -1;
constexpr float kBackLightGrey = 0.25f;

// Layout in text cells: the left margin, the credit block's top line above
// the bottom edge and the top block's line below the top edge.
constexpr float kMarginCells = 2, kCreditLineCells = 4, kTopLineCells = 3;
// Columns of the credit block: the marks, the track number and the title.
constexpr float kMarksColumn = 20, kNumberColumn = 22, kTitleColumn = 25;
// The progress bar runs under "Velmora" (which it spans at the end of the
// song), a tenth of a cell thinner than its line at top and bottom.
constexpr float kProgressCells = 19, kProgressInset = 0.1f;
constexpr float kProgressAlphaStart = 0.7f, kProgressAlphaEnd = 0.5f;
// The thin frame one cell inside the screen's edges.
constexpr float kFrameInsetCells = 1, kFrameAlpha = 0.1f;
// The dim parts of the credit block.
constexpr float kCreditDimAlpha = 0.3f;

// The key help fades out over 32 seconds after the start or its key; the
// volume read-out over one second after each volume key.
constexpr double kKeyHelpSeconds = 32;

// Paused: the background is darkened by half, a pause sign (two bars) sits
// in the middle, and the word PAUSED follows the time, pulsing once every
// two seconds.
constexpr float kPausedShade = 0.5f;
constexpr float kPauseBarHalfWidth = 0.035f, kPauseBarHalfHeight = 0.12f, kPauseBarGap = 0.05f;
constexpr float kPauseSignAlpha = 0.6f;
constexpr double kPausedPulseRate = std::numbers::pi;  // radians a second
constexpr double kPausedTextAlpha = 0.75, kPausedPulseDepth = 0.25;
// After the 15 characters of "MMM:SS / MMM:SS" and a space.
constexpr const char* kPausedText = "                PAUSED";

void draw_background(const player_screen& s, double seconds, float width, float height) {
    glPushMatrix();
    glScalef(1.0f, height < 1 ? 0.0f : width / height, 1.0f);
    glScalef(kBackScale, kBackScale, 1.0f);
    glPushMatrix();
    glRotatef(static_cast<float>(kBackTurnLight * seconds), 0, 0, 1);
    glColor4f(kBackLightGrey, kBackLightGrey, kBackLightGrey, 1.0f);
    picture_textured_square(s.textures[TEX_BACK], 1.0f);
    glPopMatrix();
    // Blended by its alpha, the black copy darkens what the grey one lit.
    glRotatef(static_cast<float>(kBackTurnDark * seconds), 0, 0, 1);
    glColor4f(0, 0, 0, 1);
    picture_textured_square(s.textures[TEX_BACK], 1.0f);
    glPopMatrix();
}

void draw_progress(const player_screen& s, float left, float line) {
    const zarnow_engine* e = s.engine;
    float p = 0;
    if (e->song_lines > 0) p = static_cast<float>(track_line(&s)) / e->song_lines;
    float right = left + p * kProgressCells * kCell;
    float top = line - kCell - kCell * kProgressInset, bottom = line - 2 * kCell + kCell * kProgressInset;
    glBegin(GL_QUADS);
    glColor4f(1, 1, 1, kProgressAlphaStart);
    glVertex2f(left, top);
    glColor4f(1, 1, 1, kProgressAlphaEnd);
    glVertex2f(right, top);
    glVertex2f(right, bottom);
    glColor4f(1, 1, 1, kProgressAlphaStart);
    glVertex2f(left, bottom);
    glEnd();
}

// The credit block, its first line at `line`: artist, album, the marks, the
// track number and title, the progress bar.
void draw_credits(const player_screen& s, float left, float line) {
    glColor4f(1, 1, 1, kCreditDimAlpha);
    picture_text(s, "Hollowtide:", left, line, kCell, kCell);
    glColor4f(1, 1, 1, 1);
    picture_text(s, "\nVelmora", left, line, kCell, kCell);
    glColor4f(1, 1, 1, kCreditDimAlpha);
    picture_text(s, "!\n!\n!", left + kMarksColumn * kCell, line, kCell, kCell);
    glColor4f(1, 1, 1, 1);
    char number[3];
    int row = track_shown_row(&s);
    format_track_number(row, number);
    picture_text(s, number, left + kNumberColumn * kCell, line - kCell, kCell, kCell);
    const char* title = track_table[row].title;
    picture_text(s, title ? title : "", left + kTitleColumn * kCell, line - kCell, kCell, kCell);
    draw_progress(s, left, line);
}

void draw_frame_line(float x_extent) {
    float inset = kFrameInsetCells * kCell;
    glColor4f(1, 1, 1, kFrameAlpha);
    glBegin(GL_LINE_LOOP);
    glVertex2f(-x_extent + inset, 1 - inset);
    glVertex2f(x_extent - inset, 1 - inset);
    glVertex2f(x_extent - inset, inset - 1);
    glVertex2f(-x_extent + inset, inset - 1);
    glEnd();
}

// The top block at `line`: the key help, the volume read-out and the time.
void draw_top_block(player_screen* s, double seconds, float left, float line) {
    float help_alpha = static_cast<float>(1.0 - (seconds - s->key_help_from) / kKeyHelpSeconds);
    if (help_alpha > 0) {
        glColor4f(1, 1, 1, help_alpha > 1 ? 1 : help_alpha);
        picture_text(*s, key_help_text(), left, line, kCell, kCell);
    }
    s->volume_text_alpha -= static_cast<float>(seconds - s->prev_seconds);
    if (s->volume_text_alpha < 0) s->volume_text_alpha = 0;
    if (s->volume_text_alpha > 0) {
        char text[32];
        format_volume(master_volume.load(std::memory_order_relaxed), text);
        glColor4f(1, 1, 1, s->volume_text_alpha);
        picture_text(*s, text, left, line, kCell, kCell);
    }
    char total[8], elapsed[8], both[20];
    format_minutes(track_length_ms(s) / 1000, total);
    format_minutes(track_position_ms(s) / 1000, elapsed);
    sprint(both, "%s / %s", elapsed, total);
    glColor4f(1, 1, 1, 1);
    picture_text(*s, both, left, line, kCell, kCell);
    if (s->control.paused) {
        glColor4f(1, 1, 1, static_cast<float>(kPausedTextAlpha + kPausedPulseDepth * std::cos(kPausedPulseRate * seconds)));
        picture_text(*s, kPausedText, left, line, kCell, kCell);
    }
}

// The background darkened and two bars in the middle of the screen.
void draw_paused(float x_extent) {
    glColor4f(0, 0, 0, kPausedShade);
    glBegin(GL_QUADS);
    glVertex2f(-x_extent, -1);
    glVertex2f(x_extent, -1);
    glVertex2f(x_extent, 1);
    glVertex2f(-x_extent, 1);
    glColor4f(1, 1, 1, kPauseSignAlpha);
    for (float side : {-1.0f, 1.0f}) {
        float inner = side * kPauseBarGap / 2, outer = inner + side * 2 * kPauseBarHalfWidth;
        glVertex2f(inner, -kPauseBarHalfHeight);
        glVertex2f(outer, -kPauseBarHalfHeight);
        glVertex2f(outer, kPauseBarHalfHeight);
        glVertex2f(inner, kPauseBarHalfHeight);
    }
    glEnd();
}

// Seconds since the first frame; advances the typing effect.
double frame_time(player_screen* s) {
    int32_t now = time_ms();
    if (s->first_frame) {
        s->start_time = now;
        s->first_frame = 0;
    }
    double seconds = static_cast<double>(clock_diff(now, s->start_time)) / ticks_per_second();
    if (!s->typing_done) {
        s->typed_chars = static_cast<float>(seconds * kTypingCharsPerSecond);
        if (s->typed_chars > kTypingLimit) s->typing_done = 1;
    }
    return seconds;
}

}  // namespace

void picture_text(const player_screen& s, const char* text, float x0, float y, float w, float h) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, s.textures[TEX_FONT]);
    glBegin(GL_QUADS);
    float x = x0;
    int taken = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p && *p < 128; p++) {
        if (taken >= s.typed_chars) break;
        taken++;
        int c = *p >= 'a' ? *p - 32 : *p;
        if (c == '\n') {
            x = x0;
            y -= h;
        } else if (c == ' ') {
            x += w;
        } else if (c != '\r') {
            // The glyph's top row at the top of the quad.
            float top = kGlyphRows * c / kFontTextureRows, bottom = (kGlyphRows * c + kGlyphCellPixels) / kFontTextureRows;
            glTexCoord2f(0, bottom);
            glVertex2f(x, y);
            glTexCoord2f(kGlyphCellWidth, bottom);
            glVertex2f(x + w, y);
            glTexCoord2f(kGlyphCellWidth, top);
            glVertex2f(x + w, y + h);
            glTexCoord2f(0, top);
            glVertex2f(x, y + h);
            x += w;
        }
    }
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

void picture_textured_square(unsigned int texture, float half) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    glVertex2f(-half, -half);
    glTexCoord2f(1, 1);
    glVertex2f(half, -half);
    glTexCoord2f(1, 0);
    glVertex2f(half, half);
    glTexCoord2f(0, 0);
    glVertex2f(-half, half);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

void picture_draw_frame(player_screen* s, window_manager* wm) {
    double seconds = frame_time(s);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glClear(GL_COLOR_BUFFER_BIT);
    float width = static_cast<float>(wm->screen_xsize), height = static_cast<float>(wm->screen_ysize);
    draw_background(*s, seconds, width, height);
    glPushMatrix();
    glScalef(width > 0 ? height / width : 1, 1, 1);
    float x_extent = height > 0 ? width / height : 1;
    if (s->control.paused) draw_paused(x_extent);
    glEnable(GL_LINE_SMOOTH);
    float left = -x_extent + kMarginCells * kCell;
    draw_credits(*s, left, -1 + kCreditLineCells * kCell);
    draw_frame_line(x_extent);
    draw_top_block(s, seconds, left, 1 - kTopLineCells * kCell);
    network_draw(s, seconds);
    glPopMatrix();
    glPopMatrix();
    s->prev_seconds = seconds;
    glEnable(GL_DEPTH_TEST);
}
