// SPDX-License-Identifier: MIT
// The player screen's state: one record for the whole run, started by
// user_prepare and user_start and ended by user_close (player/screen.cpp).
// The keys (player/keys.cpp) and the desktop's media-player interface
// (player/mpris.cpp) ask the track control (player/track_control.cpp) for
// changes, which it carries out on the engines; the picture
// (player/picture.cpp, player/network_view.cpp) draws from the rest.
// Main thread only; what the audio thread shares is in player/player.h.
#pragma once
#include <cstdint>

#include "player/track_control.h"
#include "song/zarnow.h"

// Module positions live in a 1024-unit field whose centre is (512, 512).
constexpr int64_t PLAYER_FIELD_CENTRE = 512;
constexpr float PLAYER_FIELD_UNITS = 1024;

// The player's textures, as indices into player_screen::textures.
enum player_texture {
    TEX_BACK,   // data/back.jpg as grey
    TEX_LINK,   // the soft ridge that travels along the links
    TEX_GLOW,   // data/glow.jpg (red component), also the output module's box
    TEX_CODE0,  // data/code0.jpg: the boxes of even-numbered modules
    TEX_CODE1,  // data/code1.jpg: the boxes of odd-numbered modules
    TEX_CODE2,  // data/code2.jpg: loaded, not drawn
    TEX_FONT,   // the player font
    TEX_COUNT
};

// Drawing state of one module slot.
struct module_record {
    int number;
    float x, y;  // network view units, centred, y pointing up
    float level;
    float level_copy;
    int present;  // 1 when the slot holds a module
    float phase;  // texture scroll position
};

struct player_screen {
    zarnow_engine* engine;   // the song heard and shown (the audio thread renders it)
    zarnow_engine* standby;  // the next song is loaded here while the other one plays
    track_control control;

    int64_t net_offset_x, net_offset_y;  // shift that centres the heard song's network
    int new_track;                       // set at each track start, cleared by the next network pass

    // Time and the typing effect.
    int first_frame;
    int32_t start_time;  // time_ms of the first frame
    double prev_seconds;
    float typed_chars;  // characters of each text shown so far
    int typing_done;
    float volume_text_alpha;
    double key_help_from;  // picture time (s) at which the key help was last called up; 0 = the start

    module_record module_records[ZARNOW_SNAP_MODULES];

    // GL names of the textures (generated once at start, so that no other
    // owner can hold them) and the blocks they were made from.
    unsigned int textures[TEX_COUNT];
    void* texture_sources[TEX_COUNT];
};

extern player_screen g_screen;
