// SPDX-License-Identifier: MIT
// The place kept between runs: the track, the line in it and the volume, in
// the user's state folder, so that the next start plays on from there. The
// configuration's `resume 0` turns it off (the start is then the first
// track, from its beginning, at full volume).
//
// The file is text in the configuration's syntax (a key and a value per
// line, '/' starts a comment), replaced whole through a temporary, so that
// a crash while it is written leaves the old one.
#pragma once
#include <cstdint>

struct resume_state {
    int track;       // row of the track table
    int32_t line;    // line in the track's song (0 = its start)
    float volume;    // master volume, exactly as it was
};

// The file's name inside the state folder.
constexpr const char* RESUME_FILE = "playback.ini";

// Reads the kept place; false (state untouched) when the file is missing.
// Values that are not usable (a row beyond the table, a negative line, a
// volume that is not a finite number from RESUME_MIN_VOLUME to
// RESUME_MAX_VOLUME) are replaced by the start's: track 0, line 0, volume 1.
bool resume_read(const char* file, resume_state* state);
// Writes the place; 0, or the errno value of the failure (the old file is
// then left as it was).
int resume_write(const char* file, const resume_state& state);

// The volumes a kept place may bring back: from the lowest the keys reach
// (ten steps down from unity end a hair below 0; the next step down is not
// taken) to a loudest one (UP has no ceiling, but a file must not make the
// next start deafening).
constexpr float RESUME_MIN_VOLUME = -0.1f;
constexpr float RESUME_MAX_VOLUME = 100.0f;
