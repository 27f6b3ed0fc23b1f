// SPDX-License-Identifier: MIT
// Song and module file writers: the block streams the loaders read back.
// Pattern records drop trailing empty tracks; module records keep their slot
// numbers (a free slot is a lone "SEND").
//
// The blocks go through a writer the caller supplies (the WAV export's
// form), gathered into chunks so that a song of many small blocks costs few
// writes. Saving to a file replaces it only with a complete copy: a hidden
// temporary beside it, flushed and renamed over it (base/safe_file.h), so a
// failure at any point leaves the old file as it was and says why. What has
// no place for a temporary (a device, a pipe, an open memory file) is
// written in place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/mem.h"
#include "base/safe_file.h"
#include "modnet/types.h"
#include "song/block_reader.h"
#include "song/song_internal.h"

namespace {

constexpr int32_t kSongVersion = 0x103;
constexpr int32_t kSynthVersion = 1;
constexpr int32_t kGatherBytes = 65536;

// Gathers blocks and hands them to the writer a chunk at a time. The first
// failure is kept and everything after it is dropped.
struct block_sink {
    zarnow_wav_writer write;
    void* target;
    uint8_t* gathered;  // kGatherBytes, or null: every piece goes straight through
    int32_t used;
    int result;
};

void flush_sink(block_sink* f) {
    if (f->result == 0 && f->used > 0) f->result = f->write(f->gathered, f->used, f->target);
    f->used = 0;
}

void put_bytes(block_sink* f, const void* bytes, int32_t size) {
    if (f->result != 0 || size <= 0) return;
    if (!f->gathered || size > kGatherBytes) {
        flush_sink(f);
        if (f->result == 0) f->result = f->write(bytes, size, f->target);
        return;
    }
    if (f->used + size > kGatherBytes) flush_sink(f);
    std::memcpy(f->gathered + f->used, bytes, static_cast<size_t>(size));
    f->used += size;
}

// Writes one block: the four ID characters in reading order, the size as
// 32-bit little-endian, then the payload.
void save_block(const char* block_id, int32_t size, const void* data, block_sink* f) {
    uint8_t head[8];
    std::memcpy(head, block_id, 4);
    block_put_int32(head + 4, size);
    put_bytes(f, head, 8);
    if (size > 0 && data) put_bytes(f, data, size);
}

void save_int(const char* block_id, int32_t value, block_sink* f) {
    uint8_t payload[4];
    block_put_int32(payload, value);
    save_block(block_id, 4, payload, f);
}

bool cell_empty(const zarnow_cell& c) { return !c.note && !c.velocity && !c.module && !c.ctl_effect && !c.value; }

// One more than the highest track holding a non-empty cell; 1 when none.
int32_t used_tracks(const zarnow_pattern* p) {
    // Starting the track scan at used skips tracks already counted: a note in track 2 makes used
    // 3, and later lines look only from track 3 on. Rows are data_channels cells apart, which need
    // not equal channels.
    int32_t used = 1;
    for (int32_t l = 0; l < p->lines; l++)
        for (int32_t t = used; t < p->channels; t++)
            if (!cell_empty(p->data[static_cast<int64_t>(l) * p->data_channels + t])) used = t + 1;
    return used;
}

void save_pattern(const zarnow_engine* e, int slot, block_sink* f) {
    const zarnow_pattern* p = e->patterns[slot];
    const zarnow_pattern_info& info = e->pattern_infos[slot];
    if (!p) {
        save_block("PEND", 0, nullptr, f);
        return;
    }
    if (info.flags & ZARNOW_INFO_CLONE) {
        save_int("PPAR", info.parent, f);
        save_int("PFFF", info.flags, f);
        save_int("PXXX", info.x, f);
        save_int("PYYY", info.y, f);
        save_block("PEND", 0, nullptr, f);
        return;
    }
    int32_t used = 0;
    if (p->data) {
        used = used_tracks(p);
        int64_t row_bytes = used * static_cast<int64_t>(sizeof(zarnow_cell));
        int64_t bytes = p->lines * row_bytes;
        if (bytes > INT32_MAX) {
            f->result = EFBIG;  // more than a block can hold
            return;
        }
        save_block("PDTA", static_cast<int32_t>(bytes), nullptr, f);
        // The first `used` cells of each row.
        for (int32_t l = 0; l < p->lines; l++)
            put_bytes(f, p->data + static_cast<int64_t>(l) * p->data_channels, static_cast<int32_t>(row_bytes));
    }
    save_int("PCHN", used, f);
    save_int("PLIN", p->lines, f);
    save_int("PYSZ", p->ysize, f);
    uint8_t icon[32];
    for (int row = 0; row < 16; row++) {
        icon[row * 2] = static_cast<uint8_t>(p->icon[row]);
        icon[row * 2 + 1] = static_cast<uint8_t>(p->icon[row] >> 8);
    }
    save_block("PICO", 32, icon, f);
    if (p->name[0]) {
        // The text and zeros after it, whatever the field held beyond its end.
        char name[ZARNOW_PATTERN_NAME_SIZE] = {};
        std::memcpy(name, p->name, strnlen(p->name, sizeof name - 1));
        save_block("PNAM", sizeof name, name, f);
    }
    save_int("PFFF", info.flags, f);
    save_int("PXXX", info.x, f);
    save_int("PYYY", info.y, f);
    save_block("PEND", 0, nullptr, f);
}

void save_type(const modnet_module& m, block_sink* f) {
    const char* type = modnet_type_name(m.handler);
    if (type) save_block("STYP", mem_strlen(type) + 1, type, f);
}

void save_ctl_values(const modnet_module& m, block_sink* f) {
    for (int c = 0; c < m.ctls_num && c < MODNET_MAX_CTLS; c++)
        save_int("CVAL", m.ctls[c].value ? *m.ctls[c].value : 0, f);
}

// "CHNK" and each filled entry; with_flags adds "CHFF" (song files only).
void save_chunks(const modnet_module& m, bool with_flags, block_sink* f) {
    if (!m.chunks) return;
    int32_t count = mem_get_size(m.chunks) / static_cast<int32_t>(sizeof(void*));
    int32_t flag_count = m.chunk_flags ? mem_get_size(m.chunk_flags) / static_cast<int32_t>(sizeof(int32_t)) : 0;
    save_int("CHNK", count, f);
    for (int32_t i = 0; i < count; i++) {
        if (!m.chunks[i]) continue;
        save_int("CHNM", i, f);
        save_block("CHDT", mem_get_size(m.chunks[i]), m.chunks[i], f);
        if (with_flags) save_int("CHFF", i < flag_count ? m.chunk_flags[i] : 0, f);
    }
}

void save_module(const modnet_module& m, block_sink* f) {
    if (!(m.flags & MODNET_FLAG_EXISTS)) {
        save_block("SEND", 0, nullptr, f);
        return;
    }
    save_int("SFFF", static_cast<int32_t>(m.flags), f);
    save_block("SNAM", MODNET_NAME_SIZE, m.name, f);
    save_type(m, f);
    save_int("SFIN", m.finetune, f);
    save_int("SREL", m.relative_note, f);
    save_int("SXXX", m.x, f);
    save_int("SYYY", m.y, f);
    save_block("SLNK", m.links ? m.links_num * 4 : 0, nullptr, f);
    for (int32_t i = 0; m.links && i < m.links_num; i++) {
        uint8_t link[4];
        block_put_int32(link, m.links[i]);
        put_bytes(f, link, 4);
    }
    save_ctl_values(m, f);
    save_chunks(m, true, f);
    save_block("SEND", 0, nullptr, f);
}

bool module_in_use(int slot, const zarnow_engine* e) {
    return e && e->net && slot >= 0 && slot < e->net->modules_num && (e->net->modules[slot].flags & MODNET_FLAG_EXISTS);
}

// The writer of a file being replaced: its hidden temporary (a safe_file).
int write_to_temporary(const void* bytes, int32_t size, void* target) {
    return safe_file_write(static_cast<safe_file*>(target), bytes, static_cast<size_t>(size));
}

// Writes through the writer what put(sink) produces, gathered in chunks;
// the writer's first failure, or 0.
template <class Put>
int write_blocks(zarnow_wav_writer write, void* target, Put put) {
    block_sink sink{write, target, static_cast<uint8_t*>(mem_new(0, kGatherBytes, "zarnow_save_song")), 0, 0};
    put(&sink);
    flush_sink(&sink);
    mem_free(sink.gathered);
    return sink.result;
}

// Whether a file is written in place rather than replaced through a
// temporary beside it: a name that is no regular file (a device, a named
// pipe; a folder, which then refuses the write), or a link to an open file
// that has no name in a folder (/proc/self/fd/N of a memory file).
bool written_in_place(const char* file_name) {
    struct stat st;
    if (stat(file_name, &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) return true;
    struct stat link;
    char target[PATH_MAX];
    return lstat(file_name, &link) == 0 && S_ISLNK(link.st_mode) && !realpath(file_name, target);
}

int write_to_descriptor(const void* bytes, int32_t size, void* target) {
    int fd = *static_cast<int*>(target);
    const char* p = static_cast<const char*>(bytes);
    for (size_t left = static_cast<size_t>(size); left > 0;) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

// Replaces file_name with what write_file(writer, target) writes, or leaves
// it untouched; 0 or the errno value of the first failure. A file written
// in place is truncated first and holds what was written up to a failure.
template <class WriteFile>
int replace_file(const char* file_name, WriteFile write_file) {
    if (written_in_place(file_name)) {
        int fd = open(file_name, O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) return errno;
        int result = write_file(write_to_descriptor, &fd);
        if (close(fd) != 0 && result == 0) result = errno;
        return result;
    }
    safe_file file;
    int result = safe_file_begin(file_name, &file);
    if (result) return result;
    result = write_file(write_to_temporary, &file);
    if (result) {
        safe_file_abort(&file);
        return result;
    }
    return safe_file_commit(&file);
}

}  // namespace

int zarnow_write_song(zarnow_wav_writer write, void* target, zarnow_engine* e) {
    if (!e || !e->initialized || !write) return EINVAL;
    return write_blocks(write, target, [e](block_sink* f) {
        int records = 0;
        for (int i = 0; i < e->patterns_num; i++)
            if (e->patterns[i]) records = i + 1;
        save_block("ZARN", 0, nullptr, f);
        save_int("VERS", kSongVersion, f);
        save_int("BPM ", e->bpm, f);
        save_int("SPED", e->speed, f);
        save_int("GVOL", e->net ? e->net->global_volume : 256, f);
        if (e->name) save_block("NAME", mem_get_size(e->name), e->name, f);
        for (int i = 0; i < records; i++) save_pattern(e, i, f);
        if (e->net)
            for (int m = 0; m < e->net->modules_num; m++) save_module(e->net->modules[m], f);
    });
}

int zarnow_save_song(const char* file_name, zarnow_engine* e) {
    if (!e || !e->initialized || !file_name) return EINVAL;
    return replace_file(file_name,
                        [e](zarnow_wav_writer write, void* target) { return zarnow_write_song(write, target, e); });
}

int zarnow_write_synth(int slot, zarnow_wav_writer write, void* target, zarnow_engine* e) {
    if (!write || !module_in_use(slot, e)) return EINVAL;
    const modnet_module& m = e->net->modules[slot];
    return write_blocks(write, target, [&m](block_sink* f) {
        save_block("ZSYN", 0, nullptr, f);
        save_int("VERS", kSynthVersion, f);
        save_int("SFFF", static_cast<int32_t>(m.flags), f);
        save_block("SNAM", MODNET_NAME_SIZE, m.name, f);
        save_type(m, f);
        save_int("SFIN", m.finetune, f);
        save_int("SREL", m.relative_note, f);
        save_ctl_values(m, f);
        save_chunks(m, false, f);
        save_block("SEND", 0, nullptr, f);
    });
}

int zarnow_save_synth(int slot, const char* file_name, zarnow_engine* e) {
    // Checked before the file is touched.
    if (!file_name || !module_in_use(slot, e)) return EINVAL;
    return replace_file(file_name, [slot, e](zarnow_wav_writer write, void* target) {
        return zarnow_write_synth(slot, write, target, e);
    });
}
