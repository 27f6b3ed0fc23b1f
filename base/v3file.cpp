// SPDX-License-Identifier: MIT
// File access layer. Memory files never grow and transfer nothing outside
// their block, whatever the position (seeks are not clamped, so a negative or
// far position simply reads and writes nothing).
#include "base/v3file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "base/mem.h"

namespace {

// Gives disk files and memory blocks one set of calls behind small integer handles. A handle is a
// slot index plus one; the calls look up its record and then branch on whether it is memory or an
// open stream, and an unknown handle mostly yields 0. Disk opens go through open_disk_file, and
// v3_open_whole may then turn the record into a memory file. Directory listing uses no slots: its
// state lives in the caller's v3_dir_listing, from v3_find_first through v3_find_next to
// v3_find_close. The slots, the disk list and the returned user and work paths are shared static
// storage.
constexpr int kSlots = 8;
constexpr int kPathBytes = 1024;

// kind decides which fields count: stream for 0; data, position and size for 1 and 2. A stream
// read through into memory changes from 0 to 1 and keeps its name, which v3_close still frees.
struct v3_file_record {
    char* name;
    FILE* stream;
    int32_t kind;  // 0 disk, 1 memory block owned by the layer, 2 caller's block
    uint8_t* data;
    int32_t position;
    int32_t size;
};

v3_file_record* g_slots[kSlots];
int g_disks_count;
char g_disk_names[1][4];
char g_user_path[kPathBytes];
char g_work_path[kPathBytes];

// Null for 0, for numbers above 8 and for closed slots. Slots are reused lowest first, so an old
// handle kept after closing may name a newer file.
v3_file_record* record(v3_file f) {
    if (f < 1 || f > kSlots) return nullptr;
    return g_slots[f - 1];
}

bool is_memory(const v3_file_record* r) { return r->kind > 0; }
bool is_disk(const v3_file_record* r) { return r->stream && r->kind == 0; }

int lowest_free_slot() {
    for (int i = 0; i < kSlots; i++) if (!g_slots[i]) return i;
    return -1;
}

// The zeroed record has kind 0 and no stream, which is_memory and is_disk both reject until the
// caller fills it in. When memory runs out the slot simply stays free.
v3_file_record* new_record(int slot, const char* tag) {
    auto* r = static_cast<v3_file_record*>(mem_new(0, sizeof(v3_file_record), tag));
    if (r) std::memset(r, 0, sizeof *r);
    g_slots[slot] = r;
    return r;
}

// Number of bytes a memory transfer of n bytes may move at the record's
// position: nothing when the position lies outside the block.
int32_t memory_span(const v3_file_record* r, int64_t n) {
    // n is 64-bit because item size times count can exceed 32 bits. With size 10 and position 8, a
    // request for 4 bytes gives 2.
    if (r->position < 0 || r->position >= r->size || n <= 0) return 0;
    int64_t left = static_cast<int64_t>(r->size) - r->position;
    return static_cast<int32_t>(n < left ? n : left);
}

// Refuses rather than truncates, leaving dest untouched; a and b together may have at most 1023
// characters.
bool copy_path(char* dest, const char* a, const char* b) {
    size_t la = std::strlen(a), lb = b ? std::strlen(b) : 0;
    if (la + lb + 1 > static_cast<size_t>(kPathBytes)) return false;
    std::memcpy(dest, a, la);
    if (lb) std::memcpy(dest + la, b, lb);
    dest[la + lb] = 0;
    return true;
}

// Tests by opening, so a directory that may not be opened counts as none.
bool is_directory(const char* path) {
    DIR* d = opendir(path);
    if (!d) return false;
    closedir(d);
    return true;
}

int next_qualifying(v3_dir_listing* l) {
    if (!l->dir) return 0;
    while ((l->entry = readdir(l->dir)) != nullptr) {
        const char* n = l->entry->d_name;
        // An entry whose name does not fit is passed over, not reported cut short.
        if (!copy_path(l->name, n, nullptr)) continue;
        char full[kPathBytes];
        // The two parts are joined as they are, which is why the listing's path must end in '/'.
        l->is_dir = copy_path(full, l->dir_path, n) && is_directory(full) ? 1 : 0;
        // Names starting with a dot, "." and ".." among them, are returned whatever the mask says
        // and are marked as directories. Real directories skip the mask too, on the next line.
        if (n[0] == '.') { l->is_dir = 1; return 1; }
        if (l->is_dir || !l->mask || v3_name_matches_mask(n, l)) return 1;
    }
    return 0;
}

// Opens a disk file in a new slot; 0 (errno value in *error when given) on
// failure, leaving no slot or block behind.
v3_file open_disk_file(const char* path, const char* mode, int* error) {
    int ignored;
    if (!error) error = &ignored;
    *error = EINVAL;
    if (!path || !mode) return 0;
    *error = EMFILE;
    // Before each step *error is set to the code that step would fail with, so the early returns
    // need no further work.
    int slot = lowest_free_slot();
    if (slot < 0) return 0;
    *error = ENOMEM;
    v3_file_record* r = new_record(slot, "v3_open");
    if (!r) return 0;
    v3_file handle = static_cast<v3_file>(slot + 1);
    if (std::strlen(path) > 3 && std::strncmp(path, "0:/", 3) == 0) {
        *error = ENOENT;
        // Closing gives back both the record and the slot taken above.
        v3_close(handle);  // no archive is ever attached
        return 0;
    }
    r->name = mem_strdup(path);
    r->stream = std::fopen(path, mode);
    if (!r->stream) {
        *error = errno;
        // errno is stored before this call, since closing may change it.
        v3_close(handle);
        return 0;
    }
    return handle;
}

// Turns a disk record whose stream cannot seek into a memory file of the
// layer holding everything the stream gives until its end, read in blocks
// that double (linear work); false, with the errno value, when reading
// fails, memory runs out or the stream is longer than max_size.
bool read_through(v3_file_record* r, int32_t max_size, int* error) {
    constexpr int32_t kFirstBlock = 1 << 16;
    // Keeps the first block at one byte or more, so the doubling below can make progress.
    if (max_size < 1) max_size = 1;
    int32_t capacity = max_size < kFirstBlock ? max_size : kFirstBlock;
    auto* data = static_cast<uint8_t*>(mem_new(0, capacity, "v3_open_whole"));
    int32_t size = 0;
    for (;;) {
        if (!data) {
            *error = ENOMEM;
            return false;
        }
        if (size == capacity) {
            // A stream of exactly max_size bytes is accepted: only a probe that finds another byte
            // makes it EFBIG.
            if (capacity >= max_size) {
                // Full: one more byte means the stream is too long.
                uint8_t extra;
                if (std::fread(&extra, 1, 1, r->stream) == 1) *error = EFBIG;
                else if (std::ferror(r->stream)) *error = errno;
                else break;
                mem_free(data);
                return false;
            }
            // Comparing with half the limit avoids overflow in the doubling and ends exactly on
            // the limit: for 100000 the blocks are 65536, then 100000.
            int32_t grown = capacity > max_size / 2 ? max_size : capacity * 2;
            auto* bigger = static_cast<uint8_t*>(mem_resize(data, grown));
            // After a failed resize the old block is freed and data becomes null, so the next pass
            // reports ENOMEM.
            if (!bigger) mem_free(data);
            data = bigger;
            capacity = grown;
            continue;
        }
        size_t n = std::fread(data + size, 1, static_cast<size_t>(capacity - size), r->stream);
        size += static_cast<int32_t>(n);
        // A short read is not the end; only a read of nothing without a stream error is.
        if (n > 0) continue;
        if (!std::ferror(r->stream)) break;
        *error = errno;
        mem_free(data);
        return false;
    }
    // Reached only on success. With stream null and kind 1, v3_close later frees the block and
    // does not close the stream again. On failure the record stays a disk file for the caller to
    // close.
    std::fclose(r->stream);
    r->stream = nullptr;
    r->kind = 1;
    r->data = data;
    r->size = size;
    r->position = 0;
    return true;
}

}  // namespace

v3_file v3_open(const char* path, const char* mode) { return open_disk_file(path, mode, nullptr); }

// Judge success by the handle alone: *error also holds a leftover value after a successful open.
// max_size does not limit regular files.
v3_file v3_open_whole(const char* path, int32_t max_size, int* error) {
    int ignored;
    if (!error) error = &ignored;
    v3_file f = open_disk_file(path, "rb", error);
    if (!f) return 0;
    v3_file_record* r = record(f);
    struct stat st;
    // Asks about the stream already open, not the path, so the answer fits the file that will be
    // read.
    if (fstat(fileno(r->stream), &st) != 0) {
        *error = errno;
    } else if (S_ISDIR(st.st_mode)) {
        *error = EISDIR;
    } else if (S_ISREG(st.st_mode)) {
        if (st.st_size <= INT32_MAX) return f;  // sizes and positions are 32-bit
        *error = EFBIG;
    } else if (read_through(r, max_size, error)) {
        return f;
    }
    v3_close(f);
    return 0;
}

// The block must stay valid until v3_close, and v3_write and v3_putc change it in place. A
// negative size counts as 0.
v3_file v3_open_in_memory(void* data, int32_t size) {
    int slot = lowest_free_slot();
    if (slot < 0) return 0;
    v3_file_record* r = new_record(slot, "v3_open_in_memory");
    if (!r) return 0;
    r->kind = 2;
    r->data = static_cast<uint8_t*>(data);
    r->size = size < 0 ? 0 : size;
    return static_cast<v3_file>(slot + 1);
}

// A non-zero result comes from fclose, which is where a failed write of buffered data can first
// show. Memory files and unknown handles give 0.
int v3_close(v3_file f) {
    v3_file_record* r = record(f);
    if (!r) return 0;
    int result = 0;
    mem_free(r->name);
    if (r->stream) result = std::fclose(r->stream);
    if (r->kind == 1) mem_free(r->data);
    mem_free(r);
    g_slots[f - 1] = nullptr;
    return result;
}

// The result is in bytes for memory files but in whole items for disk files: three items of 4
// bytes give 12 or 3. The two agree when item_size is 1.
int32_t v3_read(void* dest, int32_t item_size, int32_t count, v3_file f) {
    v3_file_record* r = record(f);
    if (!r || !dest || item_size <= 0 || count <= 0) return 0;
    if (is_memory(r)) {
        int32_t n = memory_span(r, static_cast<int64_t>(item_size) * count);
        if (n > 0) std::memcpy(dest, r->data + r->position, n);
        r->position += n;
        return n;
    }
    return is_disk(r) ? static_cast<int32_t>(std::fread(dest, item_size, count, r->stream)) : 0;
}

// Counts as v3_read does. A write that passes the end of a memory block is cut there, so a smaller
// result is the only sign.
int32_t v3_write(const void* src, int32_t item_size, int32_t count, v3_file f) {
    v3_file_record* r = record(f);
    if (!r || !src || item_size <= 0 || count <= 0) return 0;
    if (is_memory(r)) {
        int32_t n = memory_span(r, static_cast<int64_t>(item_size) * count);
        if (n > 0) std::memcpy(r->data + r->position, src, n);
        r->position += n;
        return n;
    }
    return is_disk(r) ? static_cast<int32_t>(std::fwrite(src, item_size, count, r->stream)) : 0;
}

// Bytes come back as 0..255, so 0xFF stays distinct from the -1 at the end.
int v3_getc(v3_file f) {
    v3_file_record* r = record(f);
    if (!r) return 0;
    if (is_memory(r)) {
        if (memory_span(r, 1) == 0) return -1;
        return r->data[r->position++];
    }
    if (!is_disk(r)) return 0;
    int c = std::fgetc(r->stream);
    return c == EOF ? -1 : c;
}

void v3_putc(int c, v3_file f) {
    v3_file_record* r = record(f);
    if (!r) return;
    if (is_memory(r)) {
        if (memory_span(r, 1) == 1) r->data[r->position++] = static_cast<uint8_t>(c);
        return;
    }
    if (is_disk(r)) std::fputc(c, r->stream);
}

// A memory file is at its end as soon as the position reaches size; a disk file only after a read
// has run into the end.
int v3_eof(v3_file f) {
    v3_file_record* r = record(f);
    if (!r) return 0;
    if (is_memory(r)) return r->position >= r->size ? 1 : 0;
    return is_disk(r) ? std::feof(r->stream) : 0;
}

int v3_seek(v3_file f, int32_t offset, int origin) {
    v3_file_record* r = record(f);
    if (!r) return 0;
    if (is_memory(r)) {
        int64_t base = origin == 0 ? 0 : origin == 1 ? r->position : origin == 2 ? r->size : -1;
        if (origin < 0 || origin > 2) return 0;
        // Added in 64 bits and then clamped to the 32-bit range, so the sum cannot wrap. With size
        // 100, offset -10 from origin 2 gives 90.
        int64_t p = base + offset;
        if (p < INT32_MIN) p = INT32_MIN;
        if (p > INT32_MAX) p = INT32_MAX;
        r->position = static_cast<int32_t>(p);
        return 0;
    }
    if (!is_disk(r)) return 0;
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    if (origin < 0 || origin > 2) return 0;
    return std::fseek(r->stream, offset, whence);
}

int32_t v3_tell(v3_file f) {
    v3_file_record* r = record(f);
    if (!r) return 0;
    if (is_memory(r)) return r->position;
    return is_disk(r) ? static_cast<int32_t>(std::ftell(r->stream)) : 0;
}

void v3_rewind(v3_file f) {
    v3_file_record* r = record(f);
    if (!r) return;
    if (is_memory(r)) r->position = 0;
    else if (is_disk(r)) std::rewind(r->stream);
}

// Gives 0 both for an empty file and for one that cannot be opened.
int32_t v3_get_file_size(const char* path) {
    v3_file f = v3_open(path, "rb");
    if (!f) return 0;
    v3_seek(f, 0, 2);
    int32_t size = v3_tell(f);
    v3_close(f);
    return size;
}

int v3_remove(const char* path) { return path ? std::remove(path) : -1; }

int v3_find_first(v3_dir_listing* l) {
    if (!l) return 0;
    // Cleared before anything can fail, so that v3_find_close and v3_find_next find null instead
    // of an uninitialised pointer.
    l->dir = nullptr;
    l->entry = nullptr;
    std::memset(l->dir_path, 0, sizeof l->dir_path);
    const char* path = (l->path && l->path[0]) ? l->path : "./";
    if (!copy_path(l->dir_path, path, nullptr)) return 0;  // over-long path: refused
    l->dir = opendir(l->dir_path);
    if (!l->dir) return 0;
    // When nothing qualifies this returns 0 with the directory still open, so v3_find_close is
    // needed then too.
    return next_qualifying(l);
}

int v3_find_next(v3_dir_listing* l) { return l ? next_qualifying(l) : 0; }

void v3_find_close(v3_dir_listing* l) {
    if (l && l->dir) {
        closedir(l->dir);
        l->dir = nullptr;
    }
}

// Only the name is lower-cased, so the mask must be in lower case. A name without a dot, or ending
// in one, fails every mask.
int v3_name_matches_mask(const char* name, const v3_dir_listing* l) {
    if (!l || !l->mask) return 1;
    if (!name) return 0;
    const char* dot = std::strrchr(name, '.');
    if (!dot || !dot[1]) return 0;
    const char* ext = dot + 1;
    int ext_len = static_cast<int>(std::strlen(ext));
    // A name passes when its lower-cased extension equals the tail of one of
    // the mask's '/'-separated entries.
    for (const char* entry = l->mask;;) {
        const char* slash = std::strchr(entry, '/');
        int entry_len = slash ? static_cast<int>(slash - entry) : static_cast<int>(std::strlen(entry));
        if (entry_len >= ext_len) {
            bool same = true;
            for (int i = 0; i < ext_len && same; i++) {
                char c = ext[i];
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                // Lines the extension up with the end of the entry: "wav" against "wav" starts at
                // 0, "i" against "xi" starts at 1 and passes.
                same = c == entry[entry_len - ext_len + i];
            }
            if (same) return 1;
        }
        if (!slash) break;
        entry = slash + 1;
    }
    return 0;
}

// Must run before the count and names are asked for; until then the count is 0 and
// v3_get_disk_name returns null.
void v3_get_disks() {
    g_disks_count = 1;
    std::strcpy(g_disk_names[0], "/");
}

int v3_get_disks_count() { return g_disks_count; }

const char* v3_get_disk_name(int disk) {
    if (disk < 0 || disk >= g_disks_count) return nullptr;
    return g_disk_names[disk];
}

int v3_get_current_disk() { return 0; }

const char* v3_get_user_path() {
    // A HOME that does not fit the buffer is treated as unset.
    const char* home = std::getenv("HOME");
    if (!home || !copy_path(g_user_path, home, "/")) std::strcpy(g_user_path, "/");
    return g_user_path;
}

const char* v3_get_work_path() {
    // The one byte held back is for the '/' appended below: at most 1022 characters, the slash and
    // the terminator fill 1024.
    if (!getcwd(g_work_path, kPathBytes - 1)) {
        std::strcpy(g_work_path, "./");
        return g_work_path;
    }
    std::strcat(g_work_path, "/");
    return g_work_path;
}

const char* v3_get_temp_path() { return "/tmp/"; }
