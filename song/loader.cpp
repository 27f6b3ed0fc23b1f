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
// - "SNAM" and "PICO" shorter than their 32 bytes are padded with zeros; a
//   name or type text always ends with a NUL inside its field;
// - a pattern with fewer cells in "PDTA" than lines x channels keeps only the
//   whole lines present (a pattern with an icon and no "PDTA" gets 0 lines
//   and an empty cell block); a pattern with channels < 1 or lines < 0 is
//   dropped (its slot stays empty);
// - "CHNK" counts outside 1..65536 give no chunk table; "CHNM" indexes
//   outside the table make the following "CHDT"/"CHFF" ignored;
// - module records beyond the network's limit (MODNET_MAX_MODULES) are not
//   loaded, with a message; controller values are kept inside their
//   controller's min..max; the output flag is never taken from a file for a
//   module other than slot 0;
// - every module record starts without a type: a record without "STYP" is a
//   module without a type, as the saver wrote it;
// - clones whose parent chain does not end at an ordinary pattern are dropped;
// - a module file adds one module: reading ends at its first "SEND".
// Link entries are stored as read: the network skips entries that name no
// usable source.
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

struct block {
    uint32_t id;  // first character in the top byte; 0 = end of file
    int32_t size;
    uint8_t* data;  // heap block of size bytes, null when size is 0
};

struct block_file {
    v3_file file;
    int64_t left;  // bytes not yet read
};

// Reads the next block. A block that does not fit in the rest of the file
// ends the stream as a truncated one would.
void load_block(block_file* f, block* b) {
    b->id = 0;
    b->size = 0;
    b->data = nullptr;
    uint8_t head[8];
    if (f->left < 8 || v3_read(head, 1, 8, f->file) != 8) return;
    f->left -= 8;
    uint32_t size = static_cast<uint32_t>(head[4]) | static_cast<uint32_t>(head[5]) << 8 |
                    static_cast<uint32_t>(head[6]) << 16 | static_cast<uint32_t>(head[7]) << 24;
    if (size > f->left || size > INT32_MAX) return;
    uint32_t block_id = static_cast<uint32_t>(head[0]) << 24 | static_cast<uint32_t>(head[1]) << 16 |
                        static_cast<uint32_t>(head[2]) << 8 | head[3];
    if (block_id != 0 && size != 0) {
        auto* data = static_cast<uint8_t*>(mem_new(0, static_cast<int32_t>(size), "load_block"));
        if (!data) return;
        if (v3_read(data, 1, static_cast<int32_t>(size), f->file) != static_cast<int32_t>(size)) {
            mem_free(data);
            return;
        }
        f->left -= size;
        b->data = data;
    } else if (size != 0) {
        v3_seek(f->file, static_cast<int32_t>(size), 1);
        f->left -= size;
    }
    b->id = block_id;
    b->size = static_cast<int32_t>(size);
}

bool open_block_file(const char* name, block_file* f) {
    f->file = v3_open(name, "rb");
    if (!f->file) return false;
    v3_seek(f->file, 0, 2);
    f->left = v3_tell(f->file);
    v3_seek(f->file, 0, 0);
    if (f->left < 0) f->left = 0;
    return true;
}

void read_int(const block& b, int32_t* out) { block_read_int32(b.data, b.size, 0, out); }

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

struct chunk_values {
    void** chunks;
    int32_t* flags;
    int32_t count;
    int32_t index;
};

void free_chunks(chunk_values* c) {
    if (c->chunks)
        for (int32_t i = 0; i < c->count; i++) mem_free(c->chunks[i]);
    mem_free(c->chunks);
    mem_free(c->flags);
    *c = {};
}

// "CHNK": new tables of n entries (flags only for song files).
void new_chunk_tables(const block& b, bool with_flags, const char* tag, chunk_values* c) {
    free_chunks(c);
    int32_t n = 0;
    read_int(b, &n);
    if (n < 1 || n > kMaxChunks) return;
    c->chunks = static_cast<void**>(mem_new(0, n * static_cast<int32_t>(sizeof(void*)), tag));
    c->flags = with_flags ? static_cast<int32_t*>(mem_new(0, n * static_cast<int32_t>(sizeof(int32_t)), tag)) : nullptr;
    if (!c->chunks || (with_flags && !c->flags)) {
        mem_free(c->chunks);
        mem_free(c->flags);
        *c = {};
        return;
    }
    std::memset(c->chunks, 0, n * sizeof(void*));
    if (c->flags) std::memset(c->flags, 0, n * sizeof(int32_t));
    c->count = n;
}

void chunk_data(block* b, chunk_values* c) {
    if (c->index < 0 || c->index >= c->count || !b->data) return;
    mem_free(c->chunks[c->index]);
    c->chunks[c->index] = b->data;
    b->data = nullptr;
}

void chunk_flags(const block& b, chunk_values* c) {
    if (c->index < 0 || c->index >= c->count || !c->flags) return;
    read_int(b, &c->flags[c->index]);
}

// Hands the loaded tables to a module in place of its own chunks. Without a
// flag table (module files) the module gets a zeroed one of the same length.
void install_chunks(int m, chunk_values* c, modnet_net* net) {
    if (!c->chunks) return;
    if (!c->flags) {
        const int32_t bytes = c->count * static_cast<int32_t>(sizeof(int32_t));
        c->flags = static_cast<int32_t*>(mem_new(0, bytes, "zarnow_load_synth"));
        if (!c->flags) {
            free_chunks(c);
            return;
        }
        std::memset(c->flags, 0, c->count * sizeof(int32_t));
    }
    modnet_clear_chunks(m, net);
    net->modules[m].chunks = c->chunks;
    net->modules[m].chunk_flags = c->flags;
    *c = {};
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
    bool placeholder[MODNET_MAX_MODULES];
};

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

void give_links(int m, module_values* v, modnet_net* net) {
    modnet_module& mod = net->modules[m];
    mem_free(mod.links);
    mod.links = reinterpret_cast<int32_t*>(v->links);
    mod.links_num = v->links ? v->links_size / 4 : 0;
    if (mod.links_num == 0) {
        mem_free(mod.links);
        mod.links = nullptr;
    }
    v->links = nullptr;
    v->links_size = 0;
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
        give_links(0, v, net);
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
                give_links(m, v, net);
                if (v->flags & MODNET_FLAG_EXISTS) {
                    write_ctl_values(m, v->ctls, net);
                    install_chunks(m, &v->chunks, net);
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
    case id("CHNK"): new_chunk_tables(*b, true, "zarnow_load_song", &mod->chunks); break;
    case id("CHNM"): read_int(*b, &mod->chunks.index); break;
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

void zarnow_load_song(const char* file_name, zarnow_engine* e) {
    if (!e) return;
    if (e->initialized) zarnow_stop(e);
    zarnow_free_track_blocks(e);
    sound_stream_lock();
    zarnow_engine_close(e);
    zarnow_engine_init(0, e);
    if (e->net) modnet_clear(e->net);
    block_file f;
    if (!e->net || !file_name || !open_block_file(file_name, &f)) {
        sound_stream_unlock();
        return;
    }
    song_loader loader{};
    song_loader* l = &loader;
    l->e = e;
    l->file_name = file_name;
    l->pat.parent = -1;
    for (;;) {
        block b;
        load_block(&f, &b);
        if (b.id == 0) break;
        handle_song_block(l, &b);
        mem_free(b.data);
    }
    // Records the file left open.
    mem_free(l->pat.data);
    mem_free(l->pat.icon);
    reset_module_values(&l->mod);
    finish_song(l);
    v3_close(f.file);
    sound_stream_unlock();
}

void zarnow_load_synth(int32_t x, int32_t y, const char* file_name, zarnow_engine* e) {
    if (!e || !e->initialized || !e->net) return;
    zarnow_stop(e);
    zarnow_free_track_blocks(e);
    sound_stream_lock();
    block_file f;
    if (!file_name || !open_block_file(file_name, &f)) {
        sound_stream_unlock();
        return;
    }
    int32_t flags = 0, finetune = 0, relative_note = 0;
    uint8_t* name = nullptr;
    int32_t name_size = 0;
    modnet_handler type = nullptr;
    ctl_values ctls{};
    chunk_values chunks{};
    // A module file holds one module record: reading ends at its "SEND", so
    // that a small file of many records cannot fill the memory with modules.
    for (bool added = false; !added;) {
        block b;
        load_block(&f, &b);
        if (b.id == 0) break;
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
        case id("CHNK"): new_chunk_tables(b, false, "zarnow_load_synth", &chunks); break;
        case id("CHNM"): read_int(b, &chunks.index); break;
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
                install_chunks(m, &chunks, e->net);
                modnet_setup_finished(m, e->net);
            }
            added = true;
            break;
        }
        default: break;
        }
        mem_free(b.data);
    }
    mem_free(name);
    free_chunks(&chunks);
    v3_close(f.file);
    sound_stream_unlock();
}
