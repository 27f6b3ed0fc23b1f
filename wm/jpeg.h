// SPDX-License-Identifier: MIT
// Baseline JPEG decoder for the player's pictures: reads a file through the
// file layer and returns its pixels in a storage-heap block. One picture at a
// time (the decoder state is global), main thread only.
#pragma once
#include <cstdint>

// Size of the last picture loaded; written only by a load that returns a
// picture, so after a failed open they still hold the previous size.
extern int32_t jpeg_width;
extern int32_t jpeg_height;

// Largest picture decoded, in pixels (4096 x 4096); bigger frames, and frames
// the decoder cannot handle safely, come back as an empty 0 x 0 picture.
constexpr int32_t JPEG_MAX_PIXELS = 4096 * 4096;

// Returns width x height x 3 bytes (tag "load_jpeg_rgb24", heap 1): R, G, B per
// pixel for a colour picture; for a grey one the first width x height bytes
// hold one grey byte per pixel. Null when the file cannot be opened or memory
// is short. Unsupported pictures (progressive, arithmetic-coded, lossless,
// malformed tables) give a non-null 0 x 0 picture.
uint8_t* load_jpeg_rgb24(const char* path);
// Returns width x height pixels R + G * 256 + B * 65536 + 0xFF000000 (tag
// "load_jpeg", heap 1; grey pictures give R = G = B), or null when
// load_jpeg_rgb24 fails.
uint32_t* load_jpeg(const char* path);
