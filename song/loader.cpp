// SPDX-License-Identifier: MIT
// Song and module file loaders: a flat stream of blocks (4-character ID,
// 32-bit little-endian size, payload) read one at a time. Pattern and module
// records are closed by "PEND" and "SEND"; values of blocks missing from a
// record carry over from the previous record.
//
// Untrusted input rules, applied while reading:
// - a block whose size exceeds the bytes left in the file ends the file (a
//   truncated block), so no allocation is larger than the file;
// - integer blocks shorter than 4 bytes are ignored; longer ones use their
//   first 4 bytes;
// - "SNAM", "PNAM" and "PICO" shorter than their 32 bytes are padded with
//   zeros; a name or type text always ends with a NUL inside its field; a
//   pattern's name, unlike its other values, never carries over to the next
//   record;
// - a pattern with fewer cells in "PDTA" than lines x channels keeps only the
//   whole lines present (a pattern with an icon and no "PDTA" gets 0 lines
//   and an empty cell block); a pattern with channels < 1 or lines < 0 is
//   dropped (its slot stays empty);
// - "CHNK" counts outside 1..65536 give no chunk table; "CHNM" indexes
//   outside the declared table make the following "CHDT"/"CHFF" ignored; a
//   table is built from the chunks that came, so that its memory stays in
//   proportion to the file (see the chunk tables below);
// - module records beyond the network's limit (MODNET_MAX_MODULES) are not
//   loaded, with a message; controller values are kept inside their
//   controller's min..max; the output flag is never taken from a file for a
//   module other than slot 0;
// - every module record starts without a type: a record without "STYP" is a
//   module without a type, as the saver wrote it;
// - clones whose parent chain does not end at an ordinary pattern are dropped;
// - a module file adds one module: reading ends at its first "SEND";
// - a link table names each source slot once and holds at most
//   MODNET_MAX_MODULES entries (see give_links); otherwise entries are
//   stored as read: the network skips entries that name no usable source.
// The load's result tells a complete file from a damaged one: reading stops
// at the first block that does not fit in the file, and what was read stays.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/dprint.h"
#include "base/mem.h"
#include "base/v3file.h"
#include "modnet/types.h"
#include "song/block_reader.h"
#include "song/song_internal.h"
#include "sound/sound_stream.h"

namespace {

constexpr uint32_t id(const char (&s)[5]) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v = v << 8 | static_cast<uint8_t>(s[i]);
    return v;
}

constexpr int32_t kMaxChunks = 65536;
constexpr int kTypeNameBytes = 64;
// A file that cannot seek (a pipe) is held in memory whole while it loads;
// the album's largest song is 328 kB.
constexpr int32_t kMaxStreamedBytes = 256 << 20;

struct block {
    uint32_t id;  // first character in the top byte; 0 = end of file
    int32_t size;
    uint8_t* data;  // heap block of size bytes, null when size is 0
    int64_t at;     // where the block starts in the file
};

struct block_file {
    v3_file file;
    int64_t size;    // bytes in the file
    int64_t offset;  // where the next block starts
    zarnow_load_result* result;
};

void set_result(zarnow_load_result* r, int32_t status, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Records why reading stopped short of a complete file; the first problem
// found is the one reported.
void set_result(zarnow_load_result* r, int32_t status, const char* format, ...) {
    if (r->status != ZARNOW_LOAD_COMPLETE) return;
    r->status = status;
    va_list args;
    va_start(args, format);
    std::vsnprintf(r->reason, sizeof r->reason, format, args);
    va_end(args);
}

// The block ID as text for messages: printable characters as they are,
// others as \xNN, so that a crafted ID cannot reach a terminal raw.
struct id_text {
    char text[17];
    explicit id_text(uint32_t id) {
        char* p = text;
        for (int shift = 24; shift >= 0; shift -= 8) {
            auto c = static_cast<uint8_t>(id >> shift);
            if (c >= 0x20 && c < 0x7F) *p++ = static_cast<char>(c);
            else p += std::snprintf(p, 5, "\\x%02X", c);
        }
        *p = 0;
    }
};

// Reads the next block; false at the end of the blocks. A file ends well
// after its last whole block; it is damaged where it ends inside a block's
// head, where a block runs past its end, or where zero bytes stand in place
// of a block (a zero ID). Reading stops there, and f->result says why.
bool load_block(block_file* f, block* b) {
    *b = {};
    const int64_t left = f->size - f->offset;
    if (left == 0) return false;
    uint8_t head[8];
    if (left < 8) {
        set_result(f->result, ZARNOW_LOAD_DAMAGED, "the file ends inside the head of a block at byte %lld",
                   static_cast<long long>(f->offset));
        return false;
    }
    if (v3_read(head, 1, 8, f->file) != 8) {
        set_result(f->result, ZARNOW_LOAD_FAILED, "reading stopped at byte %lld of %lld",
                   static_cast<long long>(f->offset), static_cast<long long>(f->size));
        return false;
    }
    const uint32_t block_id = static_cast<uint32_t>(head[0]) << 24 | static_cast<uint32_t>(head[1]) << 16 |
                              static_cast<uint32_t>(head[2]) << 8 | head[3];
    int32_t stored = 0;
    block_read_int32(head, 8, 4, &stored);
    const uint32_t size = static_cast<uint32_t>(stored);
    if (block_id == 0) {
        set_result(f->result, ZARNOW_LOAD_DAMAGED, "zero bytes stand where a block should start, at byte %lld",
                   static_cast<long long>(f->offset));
        return false;
    }
    if (size > left - 8) {
        set_result(f->result, ZARNOW_LOAD_DAMAGED,
                   "block \"%s\" at byte %lld runs past the end of the file (%u bytes, %lld left)",
                   id_text(block_id).text, static_cast<long long>(f->offset), size,
                   static_cast<long long>(left - 8));
        return false;
    }
    if (size != 0) {
        auto* data = static_cast<uint8_t*>(mem_new(0, static_cast<int32_t>(size), "load_block"));
        if (!data) {
            set_result(f->result, ZARNOW_LOAD_FAILED, "no memory for block \"%s\" of %u bytes at byte %lld",
                       id_text(block_id).text, size, static_cast<long long>(f->offset));
            return false;
        }
        if (v3_read(data, 1, static_cast<int32_t>(size), f->file) != static_cast<int32_t>(size)) {
            mem_free(data);
            set_result(f->result, ZARNOW_LOAD_FAILED, "reading stopped at byte %lld of %lld",
                       static_cast<long long>(f->offset + 8), static_cast<long long>(f->size));
            return false;
        }
        b->data = data;
    }
    b->at = f->offset;
    f->offset += 8 + static_cast<int64_t>(size);
    b->id = block_id;
    b->size = static_cast<int32_t>(size);
    return true;
}

// Opens the file and sizes it; false, with the reason in the result, when it
// cannot be opened.
bool open_block_file(const char* name, zarnow_load_result* result, block_file* f) {
    *f = {};
    f->result = result;
    int error = 0;
    f->file = name ? v3_open_whole(name, kMaxStreamedBytes, &error) : 0;
    if (!f->file) {
        set_result(result, ZARNOW_LOAD_FAILED, "%s", std::strerror(name ? error : EINVAL));
        return false;
    }
    v3_seek(f->file, 0, 2);
    f->size = v3_tell(f->file);
    v3_seek(f->file, 0, 0);
    if (f->size < 0) f->size = 0;
    return true;
}

void read_int(const block& b, int32_t* out) { block_read_int32(b.data, b.size, 0, out); }
// The same; true when the block held an integer.
bool read_int_checked(const block& b, int32_t* out) { return block_read_int32(b.data, b.size, 0, out) == 0; }

// Takes ownership of b's payload into *slot (freeing what it held).
void keep(block* b, uint8_t** slot, int32_t* size) {
    mem_free(*slot);
    *slot = b->data;
    if (size) *size = b->size;
    b->data = nullptr;
}

void type_text(const block& b, char* out) {
    block_copy(out, kTypeNameBytes, b.data, b.size);
    out[kTypeNameBytes - 1] = 0;
}

// Chunks of one module record. "CHNK" declares the table's length and
// "CHNM"/"CHDT"/"CHFF" fill entries, but the table is built only at the
// record's end, from the entries that came. It takes its declared length up
// to kDeclaredChunkEntries; a longer one reaches only its last chunk, and a
// chunk that lies beyond those first entries is kept only when its data
// holds kChunkEntryCost bytes for each entry the table needs past them to
// reach it. So neither a large declared count nor one far index costs more
// memory than the file holds (an entry costs 12 bytes on a 64-bit machine;
// the cost is a constant so that a file loads alike everywhere), a "CHNK"
// block costs nothing, and a saved table loads back at its own length.
// Chunks outside the table are dropped, with a message.
constexpr int32_t kDeclaredChunkEntries = 256;
constexpr int32_t kChunkEntryCost = 16;

struct chunk_entry {
    int32_t index;
    int32_t flags;
    bool has_flags;
    uint8_t* data;  // "CHDT" payload, null when none came
};

struct chunk_values {
    int32_t declared;      // the "CHNK" count; 0 = no table
    int32_t index;         // the chunk "CHDT" and "CHFF" fill ("CHNM"; 0 after "CHNK")
    bool has_entry;        // it has its entry: the last one
    chunk_entry* entries;  // heap block, in file order
    int32_t count;
};

void free_chunks(chunk_values* c) {
    for (int32_t i = 0; i < c->count; i++) mem_free(c->entries[i].data);
    mem_free(c->entries);
    *c = {};
}

// "CHNK": a table of n entries to come; counts outside 1..kMaxChunks give none.
void declare_chunks(const block& b, chunk_values* c) {
    free_chunks(c);
    int32_t n = 0;
    read_int(b, &n);
    if (n >= 1 && n <= kMaxChunks) c->declared = n;
}

void select_chunk(const block& b, chunk_values* c) {
    read_int(b, &c->index);
    c->has_entry = false;
}

// The entry of the current chunk, made on first use; null when the index
// lies outside the declared table (its "CHDT" and "CHFF" are ignored).
chunk_entry* current_chunk(chunk_values* c) {
    if (c->index < 0 || c->index >= c->declared) return nullptr;
    if (c->has_entry) return &c->entries[c->count - 1];
    const int32_t capacity = c->entries ? mem_get_size(c->entries) / static_cast<int32_t>(sizeof(chunk_entry)) : 0;
    if (c->count == capacity) {
        // An entry comes from a block of at least 8 bytes and takes 24:
        // the list stays within a few times the file's size.
        const int32_t grown = capacity ? capacity * 2 : 8;
        const int32_t bytes = grown * static_cast<int32_t>(sizeof(chunk_entry));
        auto* more = static_cast<chunk_entry*>(c->entries ? mem_resize(c->entries, bytes)
                                                          : mem_new(0, bytes, "current_chunk"));
        if (!more) return nullptr;
        c->entries = more;
    }
    c->entries[c->count++] = {c->index, 0, false, nullptr};
    c->has_entry = true;
    return &c->entries[c->count - 1];
}

void chunk_data(block* b, chunk_values* c) {
    if (!b->data) return;
    chunk_entry* e = current_chunk(c);
    if (!e) return;
    mem_free(e->data);
    e->data = b->data;
    b->data = nullptr;
}

void chunk_flags(const block& b, chunk_values* c) {
    chunk_entry* e = current_chunk(c);
    if (e && read_int_checked(b, &e->flags)) e->has_flags = true;
}

// Whether the entry stays in the table built from the record (see above).
bool chunk_kept(const chunk_entry& e) {
    if (!e.data && !e.has_flags) return false;
    if (e.index < kDeclaredChunkEntries) return true;
    const int64_t needed = (static_cast<int64_t>(e.index) + 1 - kDeclaredChunkEntries) * kChunkEntryCost;
    return e.data && mem_get_size(e.data) >= needed;
}

int32_t chunk_table_length(const chunk_values& c) {
    int32_t length = kDeclaredChunkEntries;
    for (int32_t i = 0; i < c.count; i++)
        if (chunk_kept(c.entries[i]) && c.entries[i].index >= length) length = c.entries[i].index + 1;
    return length < c.declared ? length : c.declared;
}

// Builds the tables from the entries and hands them to module m in place of
// its own chunks; later entries for an index replace the data and flags of
// earlier ones. Without memory for the tables the module keeps its own.
void install_chunks(int m, chunk_values* c, const char* tag, const char* file_name, modnet_net* net) {
    if (!c->declared) return;
    const int32_t length = chunk_table_length(*c);
    auto* chunks = static_cast<void**>(mem_new(0, length * static_cast<int32_t>(sizeof(void*)), tag));
    auto* flags = static_cast<int32_t*>(mem_new(0, length * static_cast<int32_t>(sizeof(int32_t)), tag));
    if (!chunks || !flags) {
        mem_free(chunks);
        mem_free(flags);
        free_chunks(c);
        return;
    }
    std::memset(chunks, 0, length * sizeof(void*));
    std::memset(flags, 0, length * sizeof(int32_t));
    int32_t dropped = 0;
    for (int32_t i = 0; i < c->count; i++) {
        chunk_entry& e = c->entries[i];
        if (!chunk_kept(e) || e.index >= length) {
            dropped += e.data ? 1 : 0;
            continue;
        }
        if (e.data) {
            mem_free(chunks[e.index]);
            chunks[e.index] = e.data;
            e.data = nullptr;
        }
        if (e.has_flags) flags[e.index] = e.flags;
    }
    if (dropped)
        dprint("ERROR: %s: module %d: %d chunks lie past its table of %d entries (%d declared), or too far out for "
               "their data; they are dropped\n",
               file_name, m, dropped, length, c->declared);
    free_chunks(c);
    modnet_clear_chunks(m, net);
    net->modules[m].chunks = chunks;
    net->modules[m].chunk_flags = flags;
}

struct ctl_values {
    int32_t value[MODNET_MAX_CTLS];
    int32_t count;
};

void add_ctl_value(const block& b, ctl_values* v) {
    int32_t value;
    if (v->count < MODNET_MAX_CTLS && block_read_int32(b.data, b.size, 0, &value) == 0) v->value[v->count++] = value;
}

void write_ctl_values(int m, const ctl_values& v, modnet_net* net) {
    modnet_module& mod = net->modules[m];
    int n = v.count < mod.ctls_num ? v.count : mod.ctls_num;
    for (int i = 0; i < n; i++) {
        const modnet_ctl& c = mod.ctls[i];
        if (!c.value) continue;
        int32_t value = v.value[i];
        if (c.min <= c.max) value = value < c.min ? c.min : value > c.max ? c.max : value;
        *c.value = value;
    }
}

// ---- song files ----

// A pattern slot that a record claimed but that has no pattern (yet): a
// clone waiting for its parent, or a dropped pattern. Never visible outside
// the loader.
zarnow_pattern g_reserved;
// A clone on the parent chain being resolved: meeting it again is a cycle.
zarnow_pattern g_on_chain;

struct pattern_values {
    uint8_t* data;
    int32_t data_size;
    uint8_t* icon;
    int32_t icon_size;
    bool has_icon;  // a "PICO" was read, even an empty one
    int32_t channels, lines, ysize, parent, flags, x, y;
    char name[ZARNOW_PATTERN_NAME_SIZE];  // of this record only ("" without a "PNAM")
};

struct module_values {
    int32_t flags;
    bool has_name;
    char name[MODNET_NAME_SIZE];
    modnet_handler type;
    int32_t finetune, relative_note, x, y;
    uint8_t* links;
    int32_t links_size;
    ctl_values ctls;
    chunk_values chunks;
};

struct song_loader {
    zarnow_engine* e;
    const char* file_name;
    pattern_values pat;
    module_values mod;
    int pattern_records;
    int module_records;
    // 'P' or 'S' while a pattern or module record has blocks but not yet
    // its "PEND" or "SEND"; 0 between records.
    char open_record;
    bool placeholder[MODNET_MAX_MODULES];
};

// The record a block belongs to: 'P' (pattern), 'S' (module), 0 (neither).
char record_of(uint32_t block_id) {
    switch (block_id) {
    case id("PDTA"): case id("PICO"): case id("PNAM"): case id("PCHN"): case id("PLIN"): case id("PYSZ"):
    case id("PPAR"): case id("PFFF"): case id("PXXX"): case id("PYYY"): case id("PEND"):
        return 'P';
    case id("SFFF"): case id("SNAM"): case id("STYP"): case id("SFIN"): case id("SREL"): case id("SXXX"):
    case id("SYYY"): case id("SLNK"): case id("CVAL"): case id("CHNK"): case id("CHNM"): case id("CHDT"):
    case id("CHFF"): case id("SEND"):
        return 'S';
    default: return 0;
    }
}

zarnow_pattern* pattern_from_record(pattern_values* v) {
    if (v->channels < 1 || v->lines < 0) return nullptr;
    int64_t row_bytes = static_cast<int64_t>(v->channels) * static_cast<int64_t>(sizeof(zarnow_cell));
    int64_t lines = v->data ? v->data_size / row_bytes : 0;
    if (lines > v->lines) lines = v->lines;
    auto* p = static_cast<zarnow_pattern*>(mem_new(0, sizeof(zarnow_pattern), "zarnow_new_pattern"));
    if (!p) return nullptr;
    std::memset(p, 0, sizeof *p);
    if (v->data) {
        p->data = reinterpret_cast<zarnow_cell*>(v->data);
        v->data = nullptr;
    } else {
        p->data = static_cast<zarnow_cell*>(mem_new(0, 0, "zarnow_new_pattern"));
    }
    p->data_channels = p->channels = v->channels;
    p->data_lines = p->lines = static_cast<int32_t>(lines);
    p->ysize = v->ysize;
    uint8_t icon[32];
    block_copy(icon, sizeof icon, v->icon, v->icon_size);
    for (int row = 0; row < 16; row++) p->icon[row] = block_read_uint16(icon, sizeof icon, row * 2);
    std::memcpy(p->name, v->name, sizeof p->name);
    return p;
}

void end_pattern_record(song_loader* l) {
    zarnow_engine* e = l->e;
    pattern_values* v = &l->pat;
    // Every earlier record holds its slot until the end of the file.
    int slot = zarnow_take_slot(e, l->pattern_records++);
    if (slot >= 0) {
        zarnow_pattern_info* info = &e->pattern_infos[slot];
        std::memset(info, 0, sizeof *info);
        info->x = v->x;
        info->y = v->y;
        info->cur_line = -1;
        zarnow_reset_voices(info);
        zarnow_pattern* p = nullptr;
        if (v->parent >= 0) {
            info->flags = v->flags | ZARNOW_INFO_CLONE;
            info->parent = v->parent;
        } else if (v->has_icon) {
            p = pattern_from_record(v);
        }
        e->patterns[slot] = p ? p : &g_reserved;
    }
    mem_free(v->data);
    mem_free(v->icon);
    v->data = v->icon = nullptr;
    v->data_size = v->icon_size = 0;
    v->has_icon = false;
    v->parent = -1;
    // A name belongs to its record: one without a "PNAM" has none.
    std::memset(v->name, 0, sizeof v->name);
}

void reset_module_values(module_values* v) {
    v->flags = 0;
    v->type = nullptr;
    v->finetune = v->relative_note = 0;
    mem_free(v->links);
    v->links = nullptr;
    v->links_size = 0;
    v->ctls.count = 0;
    free_chunks(&v->chunks);
}

// Module m's links from the "SLNK" payload: the entries in file order, each
// source slot once. A repeat would mix its source in once more, and every
// entry is walked in every rendered block, so repeats are merged into the
// first. A table still longer than a network has slots also loses its empty
// entries (-1, and numbers that name no slot a network can have): no loaded
// table holds more than MODNET_MAX_MODULES entries. Both are said in the log.
void give_links(int m, module_values* v, const char* file_name, modnet_net* net) {
    modnet_module& mod = net->modules[m];
    mem_free(mod.links);
    mod.links = nullptr;
    mod.links_num = 0;
    const int32_t entries = v->links ? v->links_size / 4 : 0;
    auto* links = reinterpret_cast<int32_t*>(v->links);  // decoded in place: entry k is written after it is read
    v->links = nullptr;
    v->links_size = 0;
    bool linked[MODNET_MAX_MODULES] = {};
    int32_t kept = 0, repeats = 0;
    for (int32_t i = 0; i < entries; i++) {
        int32_t slot = -1;
        block_read_int32(links, entries * 4, i * 4, &slot);
        const bool source = slot >= 0 && slot < MODNET_MAX_MODULES;
        if (source && linked[slot]) {
            repeats++;
            continue;
        }
        if (source) linked[slot] = true;
        links[kept++] = slot;
    }
    int32_t empties = 0;
    if (kept > MODNET_MAX_MODULES) {
        int32_t sources = 0;
        for (int32_t i = 0; i < kept; i++)
            if (links[i] >= 0 && links[i] < MODNET_MAX_MODULES) links[sources++] = links[i];
        empties = kept - sources;
        kept = sources;
    }
    if (repeats) dprint("ERROR: %s: module %d names %d of its sources again; each is linked once\n", file_name, m, repeats);
    if (empties) dprint("ERROR: %s: module %d has %d empty link entries; they are dropped\n", file_name, m, empties);
    if (kept == 0) {
        mem_free(links);
        return;
    }
    if (kept < entries) {
        // A crafted table of megabytes shrinks to what it holds.
        if (void* smaller = mem_resize(links, kept * 4)) links = static_cast<int32_t*>(smaller);
    }
    mod.links = links;
    mod.links_num = kept;
}

void end_module_record(song_loader* l) {
    modnet_net* net = l->e->net;
    module_values* v = &l->mod;
    int record = l->module_records++;
    if (record == 0) {
        modnet_module& out = net->modules[0];
        out.finetune = v->finetune;
        out.relative_note = v->relative_note;
        out.x = v->x;
        out.y = v->y;
        give_links(0, v, l->file_name, net);
    } else if (record == MODNET_MAX_MODULES) {
        dprint("ERROR: %s holds more than %d modules; the modules from slot %d on are not loaded\n", l->file_name,
               MODNET_MAX_MODULES, MODNET_MAX_MODULES);
    } else if (record < MODNET_MAX_MODULES) {
        if (v->flags == 0) {
            int m = modnet_add_synth(nullptr, "", 0, 0, 0, 0, net);
            if (m >= 0 && m < MODNET_MAX_MODULES) l->placeholder[m] = true;
        } else {
            uint32_t flags = static_cast<uint32_t>(v->flags) & ~MODNET_FLAG_OUTPUT;
            int m = modnet_add_synth(v->type, v->has_name ? v->name : nullptr, flags, v->x, v->y, 0, net);
            if (m >= 0) {
                net->modules[m].finetune = v->finetune;
                net->modules[m].relative_note = v->relative_note;
                give_links(m, v, l->file_name, net);
                if (v->flags & MODNET_FLAG_EXISTS) {
                    write_ctl_values(m, v->ctls, net);
                    install_chunks(m, &v->chunks, "zarnow_load_song", l->file_name, net);
                }
                modnet_setup_finished(m, net);
            }
        }
    }
    reset_module_values(v);
}

void handle_song_block(song_loader* l, block* b) {
    zarnow_engine* e = l->e;
    pattern_values* pat = &l->pat;
    module_values* mod = &l->mod;
    switch (b->id) {
    case id("BPM "): read_int(*b, &e->bpm); break;
    case id("SPED"): read_int(*b, &e->speed); break;
    case id("GVOL"): read_int(*b, &e->net->global_volume); break;
    case id("NAME"):
        if (!b->data) break;
        // A name is shown as a text: one without its NUL gets one. Without
        // memory for it the song keeps the name it has.
        if (b->data[b->size - 1] != 0) {
            auto* grown = static_cast<uint8_t*>(mem_resize(b->data, b->size + 1));
            if (!grown) break;
            b->data = grown;
        }
        mem_free(e->name);
        e->name = reinterpret_cast<char*>(b->data);
        b->data = nullptr;
        break;
    case id("PDTA"): keep(b, &pat->data, &pat->data_size); break;
    case id("PICO"):
        keep(b, &pat->icon, &pat->icon_size);
        pat->has_icon = true;
        break;
    case id("PNAM"):
        block_copy(pat->name, sizeof pat->name, b->data, b->size);
        pat->name[sizeof pat->name - 1] = 0;
        break;
    case id("PCHN"): read_int(*b, &pat->channels); break;
    case id("PLIN"): read_int(*b, &pat->lines); break;
    case id("PYSZ"): read_int(*b, &pat->ysize); break;
    case id("PPAR"): read_int(*b, &pat->parent); break;
    case id("PFFF"): read_int(*b, &pat->flags); break;
    case id("PXXX"): read_int(*b, &pat->x); break;
    case id("PYYY"): read_int(*b, &pat->y); break;
    case id("PEND"): end_pattern_record(l); break;
    case id("SFFF"): read_int(*b, &mod->flags); break;
    case id("SNAM"):
        block_copy(mod->name, MODNET_NAME_SIZE, b->data, b->size);
        mod->name[MODNET_NAME_SIZE - 1] = 0;
        mod->has_name = true;
        break;
    case id("STYP"): {
        char text[kTypeNameBytes];
        type_text(*b, text);
        mod->type = (mod->flags & MODNET_FLAG_EXISTS) ? modnet_find_type(text) : nullptr;
        break;
    }
    case id("SFIN"): read_int(*b, &mod->finetune); break;
    case id("SREL"): read_int(*b, &mod->relative_note); break;
    case id("SXXX"): read_int(*b, &mod->x); break;
    case id("SYYY"): read_int(*b, &mod->y); break;
    case id("SLNK"): keep(b, &mod->links, &mod->links_size); break;
    case id("CVAL"): add_ctl_value(*b, &mod->ctls); break;
    case id("CHNK"): declare_chunks(*b, &mod->chunks); break;
    case id("CHNM"): select_chunk(*b, &mod->chunks); break;
    case id("CHDT"): chunk_data(b, &mod->chunks); break;
    case id("CHFF"): chunk_flags(*b, &mod->chunks); break;
    case id("SEND"): end_module_record(l); break;
    default: break;
    }
}

// Gives clone slot `first` (and every clone on its parent chain that is
// still waiting) the pattern of the ordinary slot at the chain's end; parent
// becomes that slot. A chain that leaves the slots, meets a dropped or empty
// slot, or runs in a circle drops all of them: they become dropped ordinary
// slots, so a later chain that reaches one stops there. Every slot is walked
// over at most once for the whole file.
void resolve_clone_chain(zarnow_engine* e, int first) {
    zarnow_pattern* pattern = nullptr;
    int root = -1;
    for (int s = first;;) {
        e->patterns[s] = &g_on_chain;
        int parent = e->pattern_infos[s].parent;
        if (parent < 0 || parent >= e->patterns_num) break;
        zarnow_pattern* held = e->patterns[parent];
        bool clone = e->pattern_infos[parent].flags & ZARNOW_INFO_CLONE;
        if (clone && held == &g_reserved) {
            s = parent;  // waiting too: resolved with this chain
            continue;
        }
        if (held && held != &g_reserved && held != &g_on_chain) {
            pattern = held;
            root = clone ? e->pattern_infos[parent].parent : parent;
        }
        break;
    }
    for (int s = first; e->patterns[s] == &g_on_chain;) {
        zarnow_pattern_info* info = &e->pattern_infos[s];
        int next = info->parent;
        if (pattern) {
            e->patterns[s] = pattern;
            info->parent = root;
        } else {
            e->patterns[s] = &g_reserved;
            info->flags &= ~ZARNOW_INFO_CLONE;
        }
        if (next < 0 || next >= e->patterns_num) break;
        s = next;
    }
}

// Resolves clones to their parents' patterns and empties the slots and
// module numbers that were only reserved.
void finish_song(song_loader* l) {
    zarnow_engine* e = l->e;
    for (int i = 0; i < e->patterns_num; i++)
        if (e->patterns[i] == &g_reserved && (e->pattern_infos[i].flags & ZARNOW_INFO_CLONE))
            resolve_clone_chain(e, i);
    for (int i = 0; i < e->patterns_num; i++)
        if (e->patterns[i] == &g_reserved) {
            e->patterns[i] = nullptr;
            std::memset(&e->pattern_infos[i], 0, sizeof e->pattern_infos[i]);
        }
    for (int m = 0; m < MODNET_MAX_MODULES; m++)
        if (l->placeholder[m]) modnet_remove_synth(m, e->net);
}

}  // namespace

zarnow_load_result zarnow_load_song(const char* file_name, zarnow_engine* e) {
    zarnow_load_result result{};
    if (!e) {
        set_result(&result, ZARNOW_LOAD_FAILED, "no engine");
        return result;
    }
    if (e->initialized) zarnow_stop(e);
    zarnow_free_track_blocks(e);
    sound_stream_lock();
    zarnow_engine_close(e);
    zarnow_engine_init(0, e);
    if (e->net) modnet_clear(e->net);
    block_file f;
    if (!e->net) set_result(&result, ZARNOW_LOAD_FAILED, "no memory for the engine");
    if (!e->net || !open_block_file(file_name, &result, &f)) {
        sound_stream_unlock();
        return result;
    }
    song_loader loader{};
    song_loader* l = &loader;
    l->e = e;
    l->file_name = file_name;
    l->pat.parent = -1;
    for (block b; load_block(&f, &b);) {
        if (b.at == 0) result.marked = b.id == id("ZARN");
        if (char record = record_of(b.id)) l->open_record = b.id == id("PEND") || b.id == id("SEND") ? 0 : record;
        handle_song_block(l, &b);
        mem_free(b.data);
    }
    // A file that ends between two blocks is whole only where a record
    // ends; the saver ends a song with its module records.
    if (l->open_record == 'P')
        set_result(&result, ZARNOW_LOAD_DAMAGED, "the file ends inside the record of pattern slot %d",
                   l->pattern_records);
    if (l->open_record == 'S')
        set_result(&result, ZARNOW_LOAD_DAMAGED, "the file ends inside the record of module slot %d",
                   l->module_records);
    if (l->module_records == 0)
        set_result(&result, ZARNOW_LOAD_DAMAGED, "it has no module network (the file holds no module record)");
    // Records the file left open.
    mem_free(l->pat.data);
    mem_free(l->pat.icon);
    reset_module_values(&l->mod);
    finish_song(l);
    v3_close(f.file);
    sound_stream_unlock();
    return result;
}

namespace {

// Adds the module record of an open module file (file_name names it in the
// log); closes the file.
void load_synth_from(block_file& f, int32_t x, int32_t y, const char* file_name, zarnow_engine* e,
                     zarnow_load_result& result) {
    int32_t flags = 0, finetune = 0, relative_note = 0;
    uint8_t* name = nullptr;
    int32_t name_size = 0;
    modnet_handler type = nullptr;
    ctl_values ctls{};
    chunk_values chunks{};
    // A module file holds one module record: reading ends at its "SEND", so
    // that a small file of many records cannot fill the memory with modules.
    bool added = false, in_record = false;
    for (block b; !added && load_block(&f, &b);) {
        if (b.at == 0) result.marked = b.id == id("ZSYN");
        in_record = in_record || record_of(b.id) == 'S';
        switch (b.id) {
        case id("SNAM"): keep(&b, &name, &name_size); break;
        case id("SFFF"): read_int(b, &flags); break;
        case id("SFIN"): read_int(b, &finetune); break;
        case id("SREL"): read_int(b, &relative_note); break;
        case id("STYP"): {
            char text[kTypeNameBytes];
            type_text(b, text);
            type = modnet_find_type(text);
            break;
        }
        case id("CVAL"): add_ctl_value(b, &ctls); break;
        case id("CHNK"): declare_chunks(b, &chunks); break;
        case id("CHNM"): select_chunk(b, &chunks); break;
        case id("CHDT"): chunk_data(&b, &chunks); break;
        case id("SEND"): {
            char text[MODNET_NAME_SIZE];
            block_copy(text, MODNET_NAME_SIZE, name, name_size);
            text[MODNET_NAME_SIZE - 1] = 0;
            uint32_t module_flags = static_cast<uint32_t>(flags) & ~MODNET_FLAG_OUTPUT;
            int m = modnet_add_synth(type, name ? text : nullptr, module_flags, x, y, 0, e->net);
            mem_free(name);
            name = nullptr;
            name_size = 0;
            if (m >= 0) {
                e->net->modules[m].relative_note = relative_note;
                e->net->modules[m].finetune = finetune;
                write_ctl_values(m, ctls, e->net);
                install_chunks(m, &chunks, "zarnow_load_synth", file_name, e->net);
                modnet_setup_finished(m, e->net);
            }
            added = true;
            break;
        }
        default: break;
        }
        mem_free(b.data);
    }
    if (!added) set_result(&result, ZARNOW_LOAD_DAMAGED, "%s",
                           in_record ? "the file ends inside its module record" : "it holds no module record");
    mem_free(name);
    free_chunks(&chunks);
    v3_close(f.file);
}

// The engine is stopped and the renderer held off while a module comes in.
bool begin_synth_load(zarnow_engine* e, zarnow_load_result* result) {
    if (!e || !e->initialized || !e->net) {
        set_result(result, ZARNOW_LOAD_FAILED, "no engine");
        return false;
    }
    zarnow_stop(e);
    zarnow_free_track_blocks(e);
    return true;
}

}  // namespace

zarnow_load_result zarnow_load_synth(int32_t x, int32_t y, const char* file_name, zarnow_engine* e) {
    zarnow_load_result result{};
    if (!begin_synth_load(e, &result)) return result;
    sound_stream_lock();
    block_file f;
    if (open_block_file(file_name, &result, &f)) load_synth_from(f, x, y, file_name, e, result);
    sound_stream_unlock();
    return result;
}

zarnow_load_result zarnow_load_synth_bytes(int32_t x, int32_t y, const void* bytes, int32_t size, zarnow_engine* e) {
    zarnow_load_result result{};
    if (!begin_synth_load(e, &result)) return result;
    if (!bytes || size < 0) {
        set_result(&result, ZARNOW_LOAD_FAILED, "%s", std::strerror(EINVAL));
        return result;
    }
    sound_stream_lock();
    block_file f{};
    f.result = &result;
    // The memory file only reads the block.
    f.file = v3_open_in_memory(const_cast<void*>(bytes), size);
    f.size = size;
    if (!f.file) set_result(&result, ZARNOW_LOAD_FAILED, "%s", std::strerror(ENOMEM));
    else load_synth_from(f, x, y, "a module file in memory", e, result);
    sound_stream_unlock();
    return result;
}
