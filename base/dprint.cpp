// SPDX-License-Identifier: MIT
// Debug log. The formatting buffer starts as a static array and becomes a
// growing heap block on first use; after dprint_free_buffer it is the static
// array again and longer messages are cut so nothing is written past it.
#include "base/dprint.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/mem.h"
#include "base/textconv.h"
#include "base/v3file.h"

namespace {

constexpr int kStaticSize = 256;
char g_static_buffer[kStaticSize];
char* g_buffer = g_static_buffer;
int g_buffer_size = 0;  // 0: no heap buffer yet
bool g_heap_buffer = false;
const char* g_file_name = "log.txt";
FILE* g_console = nullptr;  // null: standard output
int g_disabled = 0;

// Output cursor over a buffer that may grow (the dprint heap buffer) or not.
struct text_out {
    char* buf;
    int cap;
    int len;
    bool growable;
};

bool make_room(text_out& out, int extra) {
    while (out.len + extra + 1 > out.cap) {
        if (!out.growable) return false;
        auto* grown = static_cast<char*>(mem_resize(out.buf, out.cap + 256));
        if (!grown) return false;
        out.buf = grown;
        out.cap += 256;
        g_buffer = grown;
        g_buffer_size = out.cap;
    }
    return true;
}

void put_piece(text_out& out, const char* piece, int n) {
    if (!make_room(out, n)) n = out.cap - 1 - out.len;  // cut what does not fit
    if (n <= 0) return;
    std::memcpy(out.buf + out.len, piece, n);
    out.len += n;
}

void format(text_out& out, const char* fmt, va_list args) {
    char number[16];
    for (const char* p = fmt; p && *p;) {
        if (*p != '%') {
            const char* start = p;
            while (*p && *p != '%') p++;
            put_piece(out, start, static_cast<int>(p - start));
            continue;
        }
        char c = p[1];
        if (c == 'd' || c == 'x') {
            int v = va_arg(args, int);
            if (c == 'd') int_to_string(v, number); else hex_int_to_string(v, number);
            put_piece(out, number, static_cast<int>(std::strlen(number)));
            p += 2;
        } else if (c == 's') {
            const char* s = va_arg(args, const char*);
            if (s) put_piece(out, s, static_cast<int>(std::strlen(s)));
            p += 2;
        } else {
            p += 1;  // drop the '%' only; the next character is ordinary text
        }
    }
    out.buf[out.len] = 0;
}

}  // namespace

void dprint(const char* fmt, ...) {
    if (g_disabled || !g_file_name) return;
    if (g_buffer_size == 0) {
        g_buffer_size = kStaticSize;
        auto* heap = static_cast<char*>(mem_new(0, kStaticSize, "dprint"));
        if (heap) {
            g_buffer = heap;
            g_heap_buffer = true;
        }
    }
    text_out out{g_buffer, g_buffer_size, 0, g_heap_buffer};
    va_list args;
    va_start(args, fmt);
    format(out, fmt, args);
    va_end(args);
    if (v3_file f = v3_open(g_file_name, "ab")) {
        v3_write(out.buf, 1, out.len, f);
        v3_close(f);
    }
    FILE* console = g_console ? g_console : stdout;
    std::fputs(out.buf, console);
    std::fflush(console);
}

void sprint(char* dest, const char* fmt, ...) {
    if (!dest) return;
    text_out out{dest, 0x7FFFFFFF, 0, false};
    va_list args;
    va_start(args, fmt);
    format(out, fmt, args);
    va_end(args);
}

void dprint_set_file(const char* name) { g_file_name = name; }
void dprint_set_console(FILE* stream) { g_console = stream; }

void dprint_remove_file() {
    if (g_file_name) v3_remove(g_file_name);
}

void dprint_free_buffer() {
    if (g_heap_buffer) mem_free(g_buffer);
    g_buffer = g_static_buffer;
    g_buffer_size = kStaticSize;
    g_heap_buffer = false;
}

void dprint_off() { g_disabled++; }

void dprint_on() {
    if (g_disabled > 0) g_disabled--;
}
