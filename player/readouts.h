// SPDX-License-Identifier: MIT
// Texts of the player screen, kept apart from the drawing so that they can
// be checked without a display.
#pragma once

// "MMM:SS" with three minute digits (245 s -> "004:05"); out holds 7 bytes.
void format_minutes(int seconds, char* out);
// Two digits of a 0-based track number ("00" for the first); out holds 3 bytes.
void format_track_number(int index, char* out);
// The volume read-out ("\nVolume 89" after one step down), formatted through
// the log's formatter; out holds 32 bytes.
void format_volume(float master_volume, char* out);
// The window's title for track row index: its number as the picture shows
// it, its title and the album, UTF-8 ("03 Undertow — Velmora"); out holds
// size bytes (the title is cut to fit).
void format_window_title(int index, const char* title, char* out, int size);
