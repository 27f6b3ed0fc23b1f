// Song and module file writers: the block streams the loaders read back.
// Pattern records drop trailing empty tracks; module records keep their slot
// numbers (a free slot is a lone "SEND").
#include <cstring>

#include "base/mem.h"
#include "base/v3file.h"
#include "modnet/types.h"
#include "song/block_reader.h"
#include "song/song_internal.h"

namespace {

// Serializes a whole song, or one module on its own, as a flat sequence of tagged blocks. The two
// entry points check their arguments, open the file, write a signature and version, then pass
// patterns and modules to the helpers, which all end up in save_block. Pattern and module records
// carry no number: a record's place in the file is its slot, so empty slots before the last one
// written still need an end marker. The open file handle is the only state passed along, which
// makes call order the file layout.
constexpr int32_t kSongVersion = 0x103;
constexpr int32_t kSynthVersion = 1;

// Writes one block: the four ID characters in reading order, the size as
// 32-bit little-endian, then the payload.
void save_block(const char* block_id, int32_t size, const void* data, v3_file f) {
    uint8_t head[8];
    std::memcpy(head, block_id, 4);
    block_put_int32(head + 4, size);
    v3_write(head, 1, 8, f);
    // A size of 0 leaves just the 8-byte header, which is how signatures and end markers are
    // written.
    if (size > 0 && data) v3_write(data, 1, size, f);
}

void save_int(const char* block_id, int32_t value, v3_file f) {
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

void save_pattern(const zarnow_engine* e, int slot, v3_file f) {
    const zarnow_pattern* p = e->patterns[slot];
    const zarnow_pattern_info& info = e->pattern_infos[slot];
    // An empty slot inside the saved range becomes a lone "PEND", so the patterns after it keep
    // their numbers.
    if (!p) {
        save_block("PEND", 0, nullptr, f);
        return;
    }
    // A clone shares its parent's record, so only the parent's slot number and the clone's own
    // flags and position are stored, not the cells again.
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
        // Multiplied in 64 bits because the product may exceed the int32_t that the allocator and
        // the block size take; a larger pattern gets no "PDTA".
        int64_t bytes = static_cast<int64_t>(p->lines) * used * static_cast<int64_t>(sizeof(zarnow_cell));
        zarnow_cell* cells = nullptr;
        if (bytes <= INT32_MAX)
            cells = static_cast<zarnow_cell*>(mem_new(0, static_cast<int32_t>(bytes), "zarnow_save_song"));
        if (cells) {
            for (int32_t l = 0; l < p->lines; l++)
                std::memcpy(cells + static_cast<int64_t>(l) * used, p->data + static_cast<int64_t>(l) * p->data_channels,
                            used * sizeof(zarnow_cell));
            save_block("PDTA", static_cast<int32_t>(bytes), cells, f);
            mem_free(cells);
        }
    }
    save_int("PCHN", used, f);
    save_int("PLIN", p->lines, f);
    save_int("PYSZ", p->ysize, f);
    uint8_t icon[32];
    // Each icon row is split by hand, low byte first, so 0x1234 is stored as 34 12 on any host.
    for (int row = 0; row < 16; row++) {
        icon[row * 2] = static_cast<uint8_t>(p->icon[row]);
        icon[row * 2 + 1] = static_cast<uint8_t>(p->icon[row] >> 8);
    }
    save_block("PICO", 32, icon, f);
    save_int("PFFF", info.flags, f);
    save_int("PXXX", info.x, f);
    save_int("PYYY", info.y, f);
    save_block("PEND", 0, nullptr, f);
}

void save_type(const modnet_module& m, v3_file f) {
    const char* type = modnet_type_name(m.handler);
    // The + 1 stores the terminating zero with the name.
    if (type) save_block("STYP", mem_strlen(type) + 1, type, f);
}

void save_ctl_values(const modnet_module& m, v3_file f) {
    // Values carry no index, so their order identifies the controller; one without storage still
    // writes a 0 to hold its place.
    for (int c = 0; c < m.ctls_num && c < MODNET_MAX_CTLS; c++)
        save_int("CVAL", m.ctls[c].value ? *m.ctls[c].value : 0, f);
}

// "CHNK" and each filled entry; with_flags adds "CHFF" (song files only).
void save_chunks(const modnet_module& m, bool with_flags, v3_file f) {
    if (!m.chunks) return;
    // This is the length of the pointer array, empty entries included. With 4 entries of which 0
    // and 3 are filled, "CHNK" says 4 and two "CHNM" records follow, numbered 0 and 3.
    int32_t count = mem_get_size(m.chunks) / static_cast<int32_t>(sizeof(void*));
    // The flag array may be missing or shorter than the chunk array; entries beyond its end are
    // saved with flags 0.
    int32_t flag_count = m.chunk_flags ? mem_get_size(m.chunk_flags) / static_cast<int32_t>(sizeof(int32_t)) : 0;
    save_int("CHNK", count, f);
    for (int32_t i = 0; i < count; i++) {
        if (!m.chunks[i]) continue;
        save_int("CHNM", i, f);
        save_block("CHDT", mem_get_size(m.chunks[i]), m.chunks[i], f);
        if (with_flags) save_int("CHFF", i < flag_count ? m.chunk_flags[i] : 0, f);
    }
}

void save_module(const modnet_module& m, v3_file f) {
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
    uint8_t* links = nullptr;
    int32_t links_bytes = m.links ? m.links_num * 4 : 0;
    if (links_bytes > 0) {
        links = static_cast<uint8_t*>(mem_new(0, links_bytes, "zarnow_save_song"));
        // Without memory for the copy, the module is still saved, with an empty "SLNK".
        if (!links) links_bytes = 0;
        for (int32_t i = 0; links && i < m.links_num; i++) block_put_int32(links + i * 4, m.links[i]);
    }
    save_block("SLNK", links_bytes, links, f);
    mem_free(links);
    save_ctl_values(m, f);
    save_chunks(m, true, f);
    save_block("SEND", 0, nullptr, f);
}

}  // namespace

void zarnow_save_song(const char* file_name, zarnow_engine* e) {
    if (!e || !e->initialized || !file_name) return;
    v3_file f = v3_open(file_name, "wb");
    if (!f) return;
    int records = 0;
    // Ends up one past the last occupied slot, so trailing empty slots are not written: with only
    // slots 0 and 2 occupied, three records follow, the middle one empty.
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
    v3_close(f);
}

// Position and links are left out, as they only have meaning inside a song.
void zarnow_save_synth(int slot, const char* file_name, zarnow_engine* e) {
    if (!e || !e->net || !file_name || slot < 0 || slot >= e->net->modules_num) return;
    const modnet_module& m = e->net->modules[slot];
    // Checked before opening, since "wb" would truncate an existing file even with nothing to
    // save.
    if (!(m.flags & MODNET_FLAG_EXISTS)) return;
    v3_file f = v3_open(file_name, "wb");
    if (!f) return;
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
    v3_close(f);
}
