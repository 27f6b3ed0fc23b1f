// SPDX-License-Identifier: MIT
// Track table of the album "Velmora" by "Hollowtide", in album order.
#include "player/tracks.h"

// Pairs each song file with its title; the closing row of nulls must stay last, since track_count
// has no other bound to stop its walk.
const track_row track_table[] = {
    {"00_lantern_tide.zarnow", "Lantern Tide"},
    {"01_salt_glass.zarnow", "Salt Glass"},
    {"02_harbour_lights.zarnow", "Harbour Lights"},
    {"03_undertow.zarnow", "Undertow"},
    {"04_moth_orbit.zarnow", "Moth Orbit"},
    {"05_quiet_engine.zarnow", "Quiet Engine"},
    {"06_copper_rain.zarnow", "Copper Rain"},
    {"07_velmora.zarnow", "Velmora"},
    {"08_nine_bells.zarnow", "Nine Bells"},
    {"09_glasshouse.zarnow", "Glasshouse"},
    {"10_drift_archive.zarnow", "Drift Archive"},
    {"11_paper_satellites.zarnow", "Paper Satellites"},
    {"12_low_signal.zarnow", "Low Signal"},
    {"13_ember_choir.zarnow", "Ember Choir"},
    {"14_tin_horizon.zarnow", "Tin Horizon"},
    {"15_last_ferry.zarnow", "Last Ferry"},
    {nullptr, nullptr},
};

// Recounted on every call; a row with an empty file name would also end the count and hide the
// rows after it. Here n stops at 16.
int track_count() {
    int n = 0;
    while (track_table[n].file && track_table[n].file[0]) n++;
    return n;
}
