// The time at which each line of a song is heard, for the status line: the
// song's stored bpm and speed, changed on the lines that hold a tempo effect
// (effect 15: a value above 31 is the bpm, a smaller one the speed, at
// least 1). A line lasts speed ticks of 60 / (bpm x 24) seconds. The changes
// are kept sorted by line, so a song placed far along the timeline costs no
// memory per line.
#pragma once
#include <cstdint>

struct zarnow_engine;

struct tempo_step {
    int32_t line;     // from this line on
    int32_t bpm;      // the tempo and speed in force
    int32_t speed;
    double seconds;   // when the line starts
};

struct song_clock {
    tempo_step* steps;  // heap block, sorted by line; steps[0] is line 0
    int32_t count;
};

// Builds the clock of the song from its bpm and speed (which must be the
// stored ones: the engine must not have been played); 0, or 1 without
// memory (the clock then has the song's start tempo only).
int song_clock_build(song_clock* clock, const zarnow_engine* song);
void song_clock_free(song_clock* clock);
// Seconds from the start of line 0 to the start of line.
double song_clock_seconds(const song_clock* clock, int32_t line);
