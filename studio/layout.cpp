// SPDX-License-Identifier: MIT
// The layout file and the conversions between parts of the work area and
// pixels. Everything read is kept inside the area, so a damaged or edited
// file can misplace a window but never lose it.
#include "studio/layout.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/safe_file.h"

namespace {

constexpr const char* kHeader = "velvane-studio layout 1";
constexpr const char* kNames[] = {"timeline", "network", "module", "pattern"};
static_assert(sizeof kNames / sizeof kNames[0] == STUDIO_VIEWS);
constexpr const char* kTitles[] = {"Timeline", "Network", "Module", "Pattern"};
static_assert(sizeof kTitles / sizeof kTitles[0] == STUDIO_VIEWS);

// Smallest width or height a view keeps, in parts and in pixels.
constexpr int32_t kMinimalPart = 500;
constexpr int kMinimalPixels = 48;
constexpr int32_t kLayoutBytes = 4096;

constexpr studio_layout kDefaults = {{
    {0, 0, LAYOUT_WHOLE, 5200, 0},
    {0, 5200, 6400, LAYOUT_WHOLE - 5200, 0},
    {6400, 5200, LAYOUT_WHOLE - 6400, LAYOUT_WHOLE - 5200, 0},
    // Over the lower views, opened on a pattern.
    {0, 2600, 7600, LAYOUT_WHOLE - 2600, 0},
}};

int32_t clamp(int64_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : static_cast<int32_t>(v); }

view_place clamped(view_place p) {
    p.w = clamp(p.w, kMinimalPart, LAYOUT_WHOLE);
    p.h = clamp(p.h, kMinimalPart, LAYOUT_WHOLE);
    p.x = clamp(p.x, 0, LAYOUT_WHOLE - p.w);
    p.y = clamp(p.y, 0, LAYOUT_WHOLE - p.h);
    p.maximized = p.maximized ? 1 : 0;
    return p;
}

// Reads whole numbers separated by spaces from s (up to end); false when
// one is missing or not a number.
bool read_numbers(const char* s, const char* end, int64_t* out, int count) {
    for (int i = 0; i < count; i++) {
        while (s < end && (*s == ' ' || *s == '\t')) s++;
        char number[24];
        int n = 0;
        if (s < end && (*s == '-' || *s == '+')) number[n++] = *s++;
        while (s < end && *s >= '0' && *s <= '9' && n < static_cast<int>(sizeof number) - 1) number[n++] = *s++;
        if (n == 0 || (n == 1 && (number[0] == '-' || number[0] == '+'))) return false;
        number[n] = 0;
        out[i] = std::strtoll(number, nullptr, 10);
    }
    while (s < end && (*s == ' ' || *s == '\t' || *s == '\r')) s++;
    return s == end;
}

}  // namespace

const char* layout_view_name(studio_view view) { return kTitles[view]; }

void layout_defaults(studio_layout* layout) { *layout = kDefaults; }

int layout_parse(const char* text, int32_t size, studio_layout* layout) {
    layout_defaults(layout);
    int read = 0;
    for (int32_t pos = 0; pos < size;) {
        const char* line = text + pos;
        const char* end = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(size - pos)));
        if (!end) end = text + size;
        pos = static_cast<int32_t>(end - text) + 1;
        for (int v = 0; v < STUDIO_VIEWS; v++) {
            size_t n = std::strlen(kNames[v]);
            if (static_cast<size_t>(end - line) <= n || std::strncmp(line, kNames[v], n) != 0 || line[n] != ' ') continue;
            int64_t f[5];
            if (!read_numbers(line + n, end, f, 5)) break;
            view_place p{clamp(f[0], 0, LAYOUT_WHOLE), clamp(f[1], 0, LAYOUT_WHOLE), clamp(f[2], 0, LAYOUT_WHOLE),
                         clamp(f[3], 0, LAYOUT_WHOLE), f[4] != 0};
            layout->views[v] = clamped(p);
            read++;
        }
    }
    return read;
}

int32_t layout_format(const studio_layout* layout, char* out, int32_t capacity) {
    int32_t used = std::snprintf(out, static_cast<size_t>(capacity), "%s\n", kHeader);
    for (int v = 0; v < STUDIO_VIEWS && used >= 0 && used < capacity; v++) {
        const view_place& p = layout->views[v];
        int n = std::snprintf(out + used, static_cast<size_t>(capacity - used), "%s %d %d %d %d %d\n", kNames[v], p.x,
                              p.y, p.w, p.h, p.maximized);
        used = n < 0 ? -1 : used + n;
    }
    return used >= 0 && used < capacity ? used : -1;
}

void layout_load(const char* path, studio_layout* layout) {
    layout_defaults(layout);
    FILE* f = path && path[0] ? std::fopen(path, "rb") : nullptr;
    if (!f) return;
    char text[kLayoutBytes];
    size_t got = std::fread(text, 1, sizeof text, f);
    std::fclose(f);
    layout_parse(text, static_cast<int32_t>(got), layout);
}

int layout_save(const char* path, const studio_layout* layout) {
    char text[kLayoutBytes];
    int32_t n = layout_format(layout, text, sizeof text);
    if (n < 0) return 1;
    return safe_file_write_whole(path, text, static_cast<size_t>(n));
}

void layout_to_pixels(const view_place& place, int area_w, int area_h, int* x, int* y, int* w, int* h) {
    if (area_w < 1) area_w = 1;
    if (area_h < 1) area_h = 1;
    if (place.maximized) {
        *x = *y = 0;
        *w = area_w;
        *h = area_h;
        return;
    }
    *x = static_cast<int>(static_cast<int64_t>(place.x) * area_w / LAYOUT_WHOLE);
    *y = static_cast<int>(static_cast<int64_t>(place.y) * area_h / LAYOUT_WHOLE);
    // The far edges from the parts too, so that neighbours meet without a gap.
    int right = static_cast<int>(static_cast<int64_t>(place.x + place.w) * area_w / LAYOUT_WHOLE);
    int bottom = static_cast<int>(static_cast<int64_t>(place.y + place.h) * area_h / LAYOUT_WHOLE);
    *w = right - *x < kMinimalPixels ? kMinimalPixels : right - *x;
    *h = bottom - *y < kMinimalPixels ? kMinimalPixels : bottom - *y;
}

view_place layout_from_pixels(int x, int y, int w, int h, int maximized, int area_w, int area_h) {
    if (area_w < 1) area_w = 1;
    if (area_h < 1) area_h = 1;
    // Rounded up, edges rather than sizes: layout_to_pixels (which rounds
    // down) then gives the same pixels back in an area up to LAYOUT_WHOLE
    // pixels wide.
    auto part = [](int v, int whole) {
        int64_t scaled = static_cast<int64_t>(v) * LAYOUT_WHOLE;
        return scaled >= 0 ? (scaled + whole - 1) / whole : -(-scaled / whole);
    };
    int64_t x1 = part(x, area_w), y1 = part(y, area_h);
    int64_t x2 = part(x + w, area_w), y2 = part(y + h, area_h);
    return clamped({clamp(x1, 0, LAYOUT_WHOLE), clamp(y1, 0, LAYOUT_WHOLE), clamp(x2 - x1, 0, LAYOUT_WHOLE),
                    clamp(y2 - y1, 0, LAYOUT_WHOLE), maximized});
}
