// The album player's shared state and the functions the program entry calls:
// the audio callback's fade and volume controls (shared with the audio thread)
// and the player screen's start, main-loop work and end.
#pragma once
#include <atomic>

struct window_manager;

// Written by the main thread, read by the audio callback; both sides re-read
// them on every access.
extern std::atomic<float> master_volume;  // 1.0 = unity
extern std::atomic<int> fade_out;         // 1 while the output fades to silence
extern std::atomic<float> fade_gain;      // falls by 0.001 per frame while fading

constexpr float FADE_STEP = 0.001f;

// Player screen: prepares textures and the desktop, starts the first track.
void user_init(window_manager* wm);
// Player shutdown: stops rendering, closes the engine, removes the desktop.
void user_close(window_manager* wm);
// Main-loop work between frames: the track changes the keys asked for and
// the move to the next track at a song's end. It may block while the output
// fades and the next song loads.
void user_update(window_manager* wm);
