// SPDX-License-Identifier: MIT
// Memory manager: every heap block of the engine carries a header with a name
// tag and sits on one of two lists (dynamic heap 0, storage heap 1), so that
// usage can be counted and whatever is left at exit reported by size and tag.
#pragma once
#include <cstddef>
#include <cstdint>

// Allocates size bytes on heap 0 (dynamic) or 1 (storage); contents are not
// cleared. Returns null (after a log line) when the C library refuses.
void* mem_new(int heap, int32_t size, const char* name);
void mem_free(void* p);
// Grows or shrinks a block, clearing added bytes; a null p allocates a new
// heap-0 block. When the C library cannot reallocate, returns null and the old
// block stays valid and unchanged, so callers must keep their old pointer.
void* mem_resize(void* p, int32_t size);
char* mem_strdup(const char* s);
int32_t mem_get_size(const void* p);
// Final report: frees every live block, printing it; returns 1 when anything
// was still allocated, else 0. The log's formatting buffer is freed first
// (dprint_free_buffer), so only short lines fit after this.
int mem_free_all();
void mem_storage_write_begin();
void mem_storage_write_end();

// Usage counters (current and peak user bytes per heap), for tests and reports.
int64_t mem_get_usage(int heap);
int64_t mem_get_peak(int heap);
// Allocation failure for tests: from the first-th allocation from now on
// (mem_new or mem_resize; 1 = the next one), count allocations fail as if
// the C library had refused them; a count of 0 turns failing off.
// mem_allocation_count counts every allocation of the process so far, so
// that a test can go over each one an operation makes.
void mem_fail_allocations(int64_t first, int64_t count);
int64_t mem_allocation_count();

int32_t mem_strlen(const char* s);
int32_t mem_strlen_utf32(const uint32_t* s);
int mem_strcmp(const char* a, const char* b);
void mem_strcat(char* dest, const char* src);
void mem_copy(void* dest, const void* src, int32_t size);
void mem_set(void* dest, int32_t size, int value);
