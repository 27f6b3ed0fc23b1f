// SPDX-License-Identifier: MIT
// Track control: the track changes, seeks and pauses that the keys and the
// desktop ask for, and the move to the next track at a song's end.
//
// A request only notes what is wanted; the main loop carries it out between
// frames (track_update), one step per call, and no step waits on the audio
// thread for more than about one sound buffer, so that the picture keeps
// moving and Escape is seen at once however many requests come in. Requests
// gather while they come: a burst of track keys (a held key's auto-repeat
// too) moves by the net count and loads one song, once no track or seek key
// is held any more. A forward change fades the old song out from the first
// key on, a backward one cuts it when the change is carried out.
//
// The next song is loaded into the standby engine, which the audio thread
// does not render, so the old song plays on (or stays faded) while the new
// one loads; then the two engines swap and the new one starts. A pause fades
// out and holds the song at the frame where the fade ended (player/player.h);
// a seek stops the engine, rewinds it to the line nearest the wanted time
// and starts it again with a short fade-in.
#pragma once

#include <cstdint>

struct modnet_net;
struct player_screen;

// Where carrying out a request stands.
enum track_phase {
    TRACK_IDLE,     // nothing under way (or a loaded song waits to start: loaded_row)
    TRACK_FADING,   // waiting for the fade-out before a move
    TRACK_STOPPED,  // the engine stopped for a seek, to be rewound
};

// Main thread only. The audio thread sees the fade and the hold (player.h).
struct track_control {
    int track_index;    // row of the song in the engine heard
    int track_playing;  // 1 while a loaded song plays (or waits, paused) towards its end
    track_phase phase;

    // Requests not yet carried out.
    int pending_steps;     // net track steps asked for (next +1, previous -1)
    int jump_row;          // a row to go to (the start), -1 for none
    int32_t seek_ms;       // position in the track to go to, -1 for none
    int32_t seek_line;     // line to go to (the kept place at the start), -1 for none
    int pause_wanted;      // the pause state asked for
    int keys_held;         // bits of the track and seek keys held down (their burst goes on)
    int32_t last_key_time;  // time_ms of the latest press of one of them

    // Under way.
    int loaded_row;        // row loaded into the standby engine and not yet started, -1 for none
    int silenced;          // the output was faded or cut for the move under way
    int32_t fade_started;  // time_ms at which that fade began (its wait is bounded)

    // The pause and the clock of the track heard.
    int paused;             // 1 from the pause request until playing resumes
    int32_t clock_origin;   // time_ms at which the track's line 0 was (or would have been) heard
    int32_t held_position;  // the position in ms while paused (or the song waits to start)
    int32_t held_line;      // the line of held_position, or of the seek asked for
};

// Bits of track_control::keys_held.
enum { TRACK_KEY_STEP = 1, TRACK_KEY_SEEK = 2 };

// Requests; carried out by track_update.
void track_step(player_screen* screen, int steps);  // by steps tracks (the net count of a burst)
void track_seek_by(player_screen* screen, int32_t ms);
void track_seek_to(player_screen* screen, int32_t ms);
void track_set_paused(player_screen* screen, int paused);
// A track or seek key went down (pressed or auto-repeated) or up: the
// requests of a burst are carried out once its keys are up.
void track_key_held(player_screen* screen, int key_bit, int down);

// Starts the run: the first song that opens from row on (row taken round
// the table), at `line` (the kept place; 0 for its start).
void track_start(player_screen* screen, int row, int32_t line);
// Main-loop work: one step of what was asked for, or the next track when the
// song has ended. Waits on the audio thread at most once.
void track_update(player_screen* screen);
// 1 while nothing is asked for or under way.
int track_settled(const player_screen* screen);

// The position in the track heard, in ms: where a seek asked for goes, or
// where the song is held while paused, or the time since line 0 was heard.
int32_t track_position_ms(const player_screen* screen);
// The song's length in ms (0 without a song).
int32_t track_length_ms(const player_screen* screen);
// The line being heard, held at, or sought (for the progress bar and the
// kept place; cheap enough for every frame).
int32_t track_line(const player_screen* screen);
// The row the picture names: the one a change under way goes to, else the
// row heard.
int track_shown_row(const player_screen* screen);

// Shift that puts the centre of the bounding box of the network's modules at
// the middle of the view (0, 0 without modules); 64-bit, since positions read
// from a song file can be anywhere in the 32-bit range.
void network_offset(const modnet_net* net, int64_t* offset_x, int64_t* offset_y);
