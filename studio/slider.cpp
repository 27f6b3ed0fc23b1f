// SPDX-License-Identifier: MIT
// Slider arithmetic in 64 bits, so that a range as wide as int32 neither
// overflows nor loses its ends.
#include "studio/slider.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>

namespace {

// Takes v in 64 bits, so a sum that has left the int32 range is still compared correctly before
// the caller narrows it.
int64_t clamp(int64_t v, slider_range r) { return v < r.min ? r.min : v > r.max ? r.max : v; }

// One end is widened first, so INT32_MIN .. INT32_MAX gives 4294967295. An empty or reversed range
// gives 0, which callers test before dividing.
int64_t span(slider_range r) { return r.max > r.min ? static_cast<int64_t>(r.max) - r.min : 0; }

}  // namespace

int32_t slider_value_at(int x, int width, slider_range r) {
    if (width <= 1 || span(r) == 0) return r.min;
    if (x <= 0) return r.min;
    if (x >= width - 1) return r.max;
    // Adding half the divisor rounds to the nearest. With width 5 and range 0 .. 10, pixel 1 gives
    // (10 + 2) / 4 = 3, and slider_x_of takes 3 back to (12 + 5) / 10 = 1.
    const int64_t pixels = width - 1;
    return static_cast<int32_t>(clamp(r.min + (x * span(r) + pixels / 2) / pixels, r));
}

int slider_x_of(int32_t value, int width, slider_range r) {
    if (width <= 1 || span(r) == 0) return 0;
    const int64_t at = clamp(value, r) - r.min, pixels = width - 1;
    return static_cast<int>((at * pixels + span(r) / 2) / span(r));
}

int32_t slider_step(int32_t value, int steps, slider_step_size size, slider_range r) {
    int64_t step = size == SLIDER_COARSE ? span(r) / 10 : size == SLIDER_WHEEL ? span(r) / 100 : 1;
    if (step < 1) step = 1;
    return static_cast<int32_t>(clamp(clamp(value, r) + step * steps, r));
}

int slider_parse(const char* text, int32_t* out) {
    if (!text) return 1;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return 1;
    while (*end == ' ' || *end == '\t') end++;
    if (*end) return 1;
    *out = static_cast<int32_t>(v);
    return 0;
}

void slider_unit_text(const char* label, slider_range r, int32_t value, char* out, size_t size) {
    if (!label) label = "";
    int64_t parts = 1;
    for (const char* p = label; *p; p++) parts += *p == '/';
    const int64_t index = static_cast<int64_t>(value) - r.min;
    const char* p = label;
    size_t length = std::strlen(label);
    // "tri/saw/rect" over 0 .. 2 has three parts for three values, so 1 gives "saw". The index
    // check also guarantees that strchr below finds each slash it skips.
    if (parts > 1 && parts == span(r) + 1 && index >= 0 && index < parts) {
        for (int64_t k = 0; k < index; k++) p = std::strchr(p, '/') + 1;
        const char* end = std::strchr(p, '/');
        length = end ? static_cast<size_t>(end - p) : std::strlen(p);
    }
    std::snprintf(out, size, "%.*s", static_cast<int>(length < 20 ? length : 20), p);
}
