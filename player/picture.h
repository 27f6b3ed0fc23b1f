// SPDX-License-Identifier: MIT
// The player's picture, drawn once per frame: two turning copies of the
// background photograph, the credit block with the progress bar, the frame
// line, the time, volume and key-help read-outs, and the module network
// (player/network_view.h).
#pragma once

struct player_screen;
struct window_manager;

// Text sizes in units of half the screen height. The player font's glyph cell
// is 6 x 6 of its pixels; 580 of them span half the screen height at natural
// size. Module names are drawn at natural size, every other text 3.2 times it.
constexpr float PICTURE_NAME_CELL = 6.0f / 580.0f;
constexpr float PICTURE_TEXT_CELL = PICTURE_NAME_CELL * 3.2f;

// Draws the frame; the current GL matrix is the window system's pixel matrix
// and is left as it was.
void picture_draw_frame(player_screen* screen, window_manager* wm);
// Draws text from (x0, y) (its first line's bottom left) in cells of w x h
// with the current colour: at most typed_chars characters, letters as
// capitals, a line break one line lower; a byte of 128 or more ends it.
void picture_text(const player_screen& screen, const char* text, float x0, float y, float w, float h);
// A square of half-size `half` around the origin with the whole texture.
void picture_textured_square(unsigned int texture, float half);
