// What the listener hears now, read from the renderer's snapshots: output
// amplitudes, the song line and each module's level.
#pragma once
#include <cstdint>

struct zarnow_engine;

enum { VISUAL_LEFT = 0, VISUAL_RIGHT = 1, VISUAL_LINE = 8, VISUAL_MODULE = 16 };

int zarnow_get_visual(int kind, zarnow_engine* engine);
// The same lookup for a given time now (time_ms units).
int zarnow_get_visual_at(int kind, zarnow_engine* engine, int32_t now);
