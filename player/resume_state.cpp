// SPDX-License-Identifier: MIT
// The kept place's file: read through a profile of its own, written with
// the C library's formatting (the volume with the nine digits that bring the
// same float back).
#include "player/resume_state.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "base/profile.h"
#include "base/safe_file.h"
#include "player/tracks.h"

namespace {

// The value of key as a whole number from 0 to limit, or fallback.
long whole_value(profile* p, const char* key, long limit, long fallback) {
    const char* text = profile_get_str(key, p);
    if (!text) return fallback;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end || errno || value < 0 || value > limit) return fallback;
    return value;
}

float volume_value(profile* p) {
    const char* text = profile_get_str("volume", p);
    if (!text) return 1.0f;
    char* end = nullptr;
    float value = std::strtof(text, &end);
    if (end == text || *end || !std::isfinite(value) || value < RESUME_MIN_VOLUME || value > RESUME_MAX_VOLUME) return 1.0f;
    return value;
}

}  // namespace

bool resume_read(const char* file, resume_state* state) {
    struct stat st;
    if (stat(file, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    profile p{};
    profile_load(file, &p);
    state->track = static_cast<int>(whole_value(&p, "track", track_count() - 1, 0));
    state->line = static_cast<int32_t>(whole_value(&p, "line", INT32_MAX, 0));
    state->volume = volume_value(&p);
    profile_close(&p);
    return true;
}

int resume_write(const char* file, const resume_state& state) {
    char text[256];
    int n = std::snprintf(text, sizeof text,
                          "/ Where velmora stopped, read at its next start (resume 0 in config.ini turns this off)\n"
                          "track %d\nline %d\nvolume %.9g\n",
                          state.track, static_cast<int>(state.line), static_cast<double>(state.volume));
    if (n < 0 || n >= static_cast<int>(sizeof text)) return EOVERFLOW;
    return safe_file_write_whole(file, text, static_cast<size_t>(n));
}
