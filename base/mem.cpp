// SPDX-License-Identifier: MIT
// Memory manager: a header in front of every block links it into the list of
// its heap; counters track current and peak user bytes per heap.
#include "base/mem.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/dprint.h"

namespace {

constexpr int32_t kTagBase = 123456;

// The header keeps user pointers 16-byte aligned: malloc gives 16-byte
// alignment and the header is a multiple of 16 bytes.
struct alignas(16) mem_header {
    mem_header* prev;
    mem_header* next;
    int32_t size;
    int32_t tag;
    char name[16];
};
static_assert(sizeof(mem_header) % 16 == 0, "user pointers must stay 16-byte aligned");

struct mem_list {
    mem_header* first;
    mem_header* last;
};

struct mem_state {
    mem_list dynamic;
    mem_list storage;
    // User bytes per heap counter (0 dynamic, 1 storage). 64 bits: the live
    // blocks of one heap may add up to more than 2 GiB.
    int64_t current[2];
    int64_t peak[2];
    int64_t allocations;  // mem_new and mem_resize calls so far
    int64_t fail_from;    // the test hook refuses allocations fail_from..fail_to
    int64_t fail_to;
    // A failure message is being printed: the log and the file layer may
    // allocate while printing it, and their failures must not print again
    // (each would start another message, until the stack ran out).
    bool reporting;
};

mem_state g_mem;

mem_header* header_of(const void* p) {
    return reinterpret_cast<mem_header*>(const_cast<char*>(static_cast<const char*>(p)) - sizeof(mem_header));
}

int heap_of(const mem_header* h) { return (h->tag - kTagBase) & 3; }

mem_list& list_of_heap(int heap) { return heap ? g_mem.storage : g_mem.dynamic; }

int counter_of_heap(int heap) { return heap ? 1 : 0; }

void count(int heap, int64_t delta) {
    int c = counter_of_heap(heap);
    g_mem.current[c] += delta;
    if (g_mem.current[c] > g_mem.peak[c]) g_mem.peak[c] = g_mem.current[c];
}

// Counts an allocation; true when the test hook refuses this one.
bool refused_by_hook() {
    g_mem.allocations++;
    return g_mem.allocations >= g_mem.fail_from && g_mem.allocations <= g_mem.fail_to;
}

// "MEM ALLOC ERROR <bytes> <name>", formatted in a static buffer and printed
// once: allocations failing while it is printed are not reported again.
void report_failure(size_t bytes, const char* name) {
    if (g_mem.reporting) return;
    g_mem.reporting = true;
    static char line[64];
    char tag[16] = "";
    if (name) std::strncpy(tag, name, sizeof tag - 1);
    sprint(line, "MEM ALLOC ERROR %d %s\n", static_cast<int>(bytes), tag);
    dprint("%s", line);
    g_mem.reporting = false;
}

void unlink(mem_list& list, mem_header* h) {
    if (h->prev) h->prev->next = h->next; else list.first = h->next;
    if (h->next) h->next->prev = h->prev; else list.last = h->prev;
}

}  // namespace

void* mem_new(int heap, int32_t size, const char* name) {
    if (size < 0) size = 0;
    size_t total = static_cast<size_t>(size) + sizeof(mem_header);
    auto* h = refused_by_hook() ? nullptr : static_cast<mem_header*>(std::malloc(total));
    if (!h) {
        report_failure(total, name);
        return nullptr;
    }
    mem_list& list = list_of_heap(heap);
    h->prev = list.last;
    h->next = nullptr;
    if (list.last) list.last->next = h; else list.first = h;
    list.last = h;
    h->size = size;
    h->tag = heap + kTagBase;
    std::memset(h->name, 0, sizeof h->name);
    if (name) std::strncpy(h->name, name, 15);
    count(heap, size);
    return h + 1;
}

void mem_free(void* p) {
    if (!p) return;
    mem_header* h = header_of(p);
    int heap = heap_of(h);
    count(heap, -h->size);
    unlink(list_of_heap(heap), h);
    std::free(h);
}

void* mem_resize(void* p, int32_t size) {
    if (!p) return mem_new(0, size, "mem_resize");
    if (size < 0) size = 0;
    mem_header* old = header_of(p);
    int heap = heap_of(old);
    int32_t old_size = old->size;
    const size_t total = static_cast<size_t>(size) + sizeof(mem_header);
    auto* h = refused_by_hook() ? nullptr : static_cast<mem_header*>(std::realloc(old, total));
    if (!h) {
        report_failure(total, "mem_resize");
        return nullptr;
    }
    mem_list& list = list_of_heap(heap);
    if (h->prev) h->prev->next = h; else list.first = h;
    if (h->next) h->next->prev = h; else list.last = h;
    h->size = size;
    count(heap, size - old_size);
    if (size > old_size) std::memset(reinterpret_cast<char*>(h + 1) + old_size, 0, size - old_size);
    return h + 1;
}

char* mem_strdup(const char* s) {
    int32_t len = mem_strlen(s);
    auto* copy = static_cast<char*>(mem_new(0, len + 1, "mem_strdup"));
    if (!copy) return nullptr;
    if (len) std::memcpy(copy, s, len);
    copy[len] = 0;
    return copy;
}

int32_t mem_get_size(const void* p) { return p ? header_of(p)->size : 0; }

// The decimal digits of a byte count, for the log (whose %d takes 32 bits).
static const char* count_text(int64_t n, char (&text)[24]) {
    std::snprintf(text, sizeof text, "%" PRId64, n);
    return text;
}

static void free_list(mem_list& list, const char* title) {
    if (!list.first) return;
    dprint(title);
    for (mem_header* h = list.first; h;) {
        mem_header* next = h->next;
        dprint("FREE %d %s\n", h->size, h->name);
        std::free(h);
        h = next;
    }
    list.first = list.last = nullptr;
}

int mem_free_all() {
    // The report is printed through the log, whose formatting buffer may be
    // one of the blocks freed below: it goes back to its static array first.
    dprint_free_buffer();
    free_list(g_mem.storage, "MEMORY CLEANUP (STORAGE)\n");
    free_list(g_mem.dynamic, "MEMORY CLEANUP (DYNAMIC)\n");
    char a[24], b[24];
    dprint("Max dynamic memory used: %s\n", count_text(g_mem.peak[0], a));
    dprint("Max storage memory used: %s\n", count_text(g_mem.peak[1], a));
    dprint("%s %s\n", count_text(g_mem.current[0], a), count_text(g_mem.current[1], b));
    int leaked = (g_mem.current[0] != 0 || g_mem.current[1] != 0) ? 1 : 0;
    g_mem.current[0] = g_mem.current[1] = 0;
    return leaked;
}

void mem_storage_write_begin() {}
void mem_storage_write_end() {}

int64_t mem_get_usage(int heap) { return g_mem.current[counter_of_heap(heap)]; }
int64_t mem_get_peak(int heap) { return g_mem.peak[counter_of_heap(heap)]; }

void mem_fail_allocations(int64_t first, int64_t count) {
    g_mem.fail_from = g_mem.allocations + (first > 0 ? first : 1);
    g_mem.fail_to = count > 0 ? g_mem.fail_from + count - 1 : 0;
}
int64_t mem_allocation_count() { return g_mem.allocations; }

int32_t mem_strlen(const char* s) { return s ? static_cast<int32_t>(std::strlen(s)) : 0; }

int32_t mem_strlen_utf32(const uint32_t* s) {
    int32_t n = 0;
    if (s) while (s[n]) n++;
    return n;
}

int mem_strcmp(const char* a, const char* b) { return std::strcmp(a, b); }

void mem_strcat(char* dest, const char* src) {
    if (dest && src) std::strcat(dest, src);
}

void mem_copy(void* dest, const void* src, int32_t size) {
    if (dest && src && size > 0) std::memmove(dest, src, size);
}

void mem_set(void* dest, int32_t size, int value) {
    if (dest && size > 0) std::memset(dest, value & 0xFF, size);
}
