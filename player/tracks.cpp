// Track table of the album "Velmora" by "Hollowtide", in album order.
#include "player/tracks.h"

const track_row track_table[] = {
    {"data/00_lantern_tide.zarnow", "Lantern Tide"},
    {"data/01_salt_glass.zarnow", "Salt Glass"},
    {"data/02_harbour_lights.zarnow", "Harbour Lights"},
    {"data/03_undertow.zarnow", "Undertow"},
    {"data/04_moth_orbit.zarnow", "Moth Orbit"},
    {"data/05_quiet_engine.zarnow", "Quiet Engine"},
    {"data/06_copper_rain.zarnow", "Copper Rain"},
    {"data/07_velmora.zarnow", "Velmora"},
    {"data/08_nine_bells.zarnow", "Nine Bells"},
    {"data/09_glasshouse.zarnow", "Glasshouse"},
    {"data/10_drift_archive.zarnow", "Drift Archive"},
    {"data/11_paper_satellites.zarnow", "Paper Satellites"},
    {"data/12_low_signal.zarnow", "Low Signal"},
    {"data/13_ember_choir.zarnow", "Ember Choir"},
    {"data/14_tin_horizon.zarnow", "Tin Horizon"},
    {"data/15_last_ferry.zarnow", "Last Ferry"},
    {nullptr, nullptr},
};

int track_count() {
    int n = 0;
    while (track_table[n].path && track_table[n].path[0]) n++;
    return n;
}
