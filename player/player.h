// SPDX-License-Identifier: MIT
// The album player's shared state and the functions the program entry calls:
// the audio callback's fade, pause and volume controls (shared with the audio
// thread) and the player screen's start, main-loop work and end.
#pragma once
#include <atomic>

struct window_manager;

// Written by the main thread, read by the audio callback; both sides re-read
// them on every access. The main thread sets the others before it changes
// fade_out (release), and the callback reads fade_out first (acquire).
extern std::atomic<float> master_volume;  // 1.0 = unity
extern std::atomic<int> fade_out;         // 1 while the output fades to silence (and stays silent)
// Set by the main thread before a fade starts (1.0, or 0 for a cut), then
// moved by the callback: down by FADE_STEP per frame while fade_out is set,
// up by FADE_STEP per frame to 1.0 while fade_in is set.
extern std::atomic<float> fade_gain;
extern std::atomic<int> fade_in;    // 1 while the output rises from fade_gain to unity (resume, seek)
// 1 while paused: once the fade-out reaches silence the callback renders no
// more of the song, so that it waits at that very frame.
extern std::atomic<int> hold_song;

constexpr float FADE_STEP = 0.001f;

// Frames (at most frames) that a fade-out from gain still lets be heard: the
// gain is above 0 for each of them, as the callback lowers it.
int fade_frames_to_silence(float gain, int frames);

// Player screen, in two steps around the sound stream's start: the textures,
// the desktop, the song engines and the first track loaded and started
// before it (nothing waits on an audio thread yet), so that the stream's
// first buffers already hold the song; then, once it runs, the engine handed
// to it (made again when the stream took another sample rate) and the
// desktop's media-player interface.
void user_prepare(window_manager* wm);
void user_start(window_manager* wm);
// Player shutdown, after the sound stream's: keeps the place for the next
// start, closes the engines, removes the desktop.
void user_close(window_manager* wm);
// Main-loop work between frames: track changes, seeks and pauses asked for
// by the keys and the desktop, the move to the next track at a song's end,
// the desktop's media-player interface, and the kept place. Waits on the
// audio thread at most once per call (about one sound buffer).
void user_update(window_manager* wm);
