// SPDX-License-Identifier: MIT
// Edit steps in both engines. The song (never played) changes first; the
// playing copy then takes the same change, or the song's result where the
// copy may hold its patterns in another shape: loading a saved song, which
// is how the copy is made, drops trailing empty tracks and rows hidden by a
// shorter length, so a pattern's new shape reaches the copy as the song's
// cells in use (zarnow_pattern_match) rather than as a resize of its own.
#include "studio/edit_steps.h"

#include <cstring>

#include "base/mem.h"
#include "studio/controller_commands.h"
#include "studio/document.h"

namespace {

constexpr const char* kTag = "edit_step";

// which must name a single engine: any value other than ENGINE_SONG, ENGINE_BOTH included, gives
// the playing copy.
zarnow_engine* engine_of(document* doc, int which) { return which == ENGINE_SONG ? doc->song : doc->sound; }

// Widens before multiplying, because the product of two int32_t values can exceed 32 bits.
int64_t cell_count(int32_t lines, int32_t tracks) { return static_cast<int64_t>(lines) * tracks; }

// A heap copy of n cells (null for none); *failed when memory is short.
zarnow_cell* copy_cells(const zarnow_cell* cells, int64_t n, bool* failed) {
    // Null with *failed untouched means there was nothing to copy, so callers must test the flag
    // and not the pointer. The flag is only ever set here, never cleared: the caller starts it at
    // false and may share it between several copies.
    if (n <= 0 || !cells) return nullptr;
    // The allocation size is passed as an int32_t. A larger block is reported like a lack of
    // memory, where the cast below would otherwise cut its size short.
    if (n * static_cast<int64_t>(sizeof(zarnow_cell)) > INT32_MAX) {
        *failed = true;
        return nullptr;
    }
    auto* copy = static_cast<zarnow_cell*>(mem_new(0, static_cast<int32_t>(n * sizeof(zarnow_cell)), kTag));
    if (!copy) *failed = true;
    else std::memcpy(copy, cells, static_cast<size_t>(n) * sizeof(zarnow_cell));
    return copy;
}

// The module in slot m, or null when there is no network, m is outside the table or the slot is
// not in use.
modnet_module* module_at(zarnow_engine* e, int m) {
    modnet_net* net = e->net;
    if (!net || m < 0 || m >= net->modules_num || !(net->modules[m].flags & MODNET_FLAG_EXISTS)) return nullptr;
    return &net->modules[m];
}

int apply_song(zarnow_engine* e, const song_settings& to) {
    // The name goes first because it is the one part that can fail; bpm and speed are then still
    // as they were.
    if (zarnow_set_song_name(to.name, to.name_size, e)) return 1;
    e->bpm = to.bpm;
    e->speed = to.speed;
    return 0;
}

// A module file's module into the engine; it must land in the step's slot
// (the first free one, as when the step was made).
int load_module(zarnow_engine* e, int32_t table_before, const edit_step& s) {
    // A slot at or past modules_num is accepted, as the table may grow during the load. A slot
    // already in use is refused before anything is read.
    if (!e->net || (s.slot < e->net->modules_num && (e->net->modules[s.slot].flags & MODNET_FLAG_EXISTS))) return 1;
    const zarnow_load_result r = zarnow_load_synth_bytes(s.new_x, s.new_y, s.module_bytes, s.module_size, e);
    // The load's status does not tell which slot was filled. The slot was free above, so finding
    // it in use now shows that the module landed there.
    const bool landed = s.slot < e->net->modules_num && (e->net->modules[s.slot].flags & MODNET_FLAG_EXISTS);
    if (r.status == ZARNOW_LOAD_COMPLETE && landed) return 0;
    // A module that landed from an incomplete load is taken out first, and then the table goes
    // back to its earlier size.
    if (landed) modnet_remove_synth(s.slot, e->net);
    modnet_shrink_table(table_before, e->net);
    return 1;
}

// The step in one engine.
int apply(document* doc, int which, edit_step* s, bool forward) {
    zarnow_engine* e = engine_of(doc, which);
    switch (s->kind) {
        case STEP_CELLS:
            return zarnow_pattern_write_cells(s->slot, s->line, s->track, s->lines, s->tracks,
                                              forward ? s->after : s->before, e);
        case STEP_SHAPE: return zarnow_pattern_match(s->slot, forward ? &s->shaped : &s->record, e);
        case STEP_PLACE:
        case STEP_REMOVE:
            // True for placing forward and for taking a removal back, the two cases that fill the
            // slot. For example, undoing a STEP_REMOVE compares false with false and places the
            // record again; redoing it compares true with false and falls through to the removal.
            if (forward == (s->kind == STEP_PLACE)) return zarnow_place_pattern(s->slot, &s->record, &s->info, e);
            zarnow_remove_pattern(s->slot, e);
            return 0;
        case STEP_MOVE:
            zarnow_pattern_set_place(s->slot, forward ? s->new_x : s->old_x, forward ? s->new_y : s->old_y, e);
            return 0;
        case STEP_NAME: zarnow_pattern_set_name(s->slot, forward ? s->new_name : s->old_name, e); return 0;
        // Each direction has its own map and count, since the slots before and after the move may
        // differ in number.
        case STEP_RENUMBER:
            return forward ? zarnow_move_slots(s->forward, s->forward_count, e)
                           : zarnow_move_slots(s->back, s->back_count, e);
        case STEP_SONG: return apply_song(e, forward ? s->new_song : s->old_song);
        case STEP_MODULE_FILE:
            // The two networks' tables can differ in size, so each engine goes back to its own:
            // entry 0 for the song, 1 for the playing copy. The undo below picks its entry the
            // same way.
            if (forward) return load_module(e, s->table_before[which == ENGINE_SONG ? 0 : 1], *s);
            modnet_remove_synth(s->slot, e->net);
            modnet_shrink_table(s->table_before[which == ENGINE_SONG ? 0 : 1], e->net);
            return 0;
        case STEP_CHUNK: {
            const chunk_copy& to = forward ? s->new_chunk : s->old_chunk;
            // A chunk absent on this side of the step is passed as null bytes, which takes it out
            // of the module.
            return zarnow_set_module_chunk(s->slot, s->chunk, to.present ? to.bytes : nullptr, to.size, to.flags, e);
        }
        case STEP_MODULE_MOVE:
            if (modnet_module* m = module_at(e, s->slot)) {
                m->x = forward ? s->new_x : s->old_x;
                m->y = forward ? s->new_y : s->old_y;
                return 0;
            }
            // The playing copy may lack a module the song has only while
            // both are being replaced; the song's own box must be there.
            return which == ENGINE_SONG ? 1 : 0;
        case STEP_MODULE_PLACE:
        case STEP_MODULE_REMOVE:
        case STEP_MODULE_LINKS:
        case STEP_MODULE_NAME:
        case STEP_MODULE_FLAGS: return network_step_apply(e, which, s, forward);
        case STEP_CONTROLLER: return controller_step_apply(e, which == ENGINE_SONG, *s, forward);
    }
    // Reached only by a kind without a case above, which counts as a failure.
    return 1;
}

// Null cells hold no tempo effect, whatever n says.
bool has_tempo(const zarnow_cell* cells, int64_t n) {
    for (int64_t i = 0; cells && i < n; i++)
        if (zarnow_cell_effect(cells[i]) == ZARNOW_EFFECT_TEMPO) return true;
    return false;
}

void free_settings(song_settings* s) {
    mem_free(s->name);
    s->name = nullptr;
    s->name_size = 0;
}

}  // namespace

int edit_step_do(document* doc, edit_step* step, int forward, int engines) {
    const bool fwd = forward != 0;
    if ((engines & ENGINE_SONG) && apply(doc, ENGINE_SONG, step, fwd)) return 1;
    if ((engines & ENGINE_SOUND) && apply(doc, ENGINE_SOUND, step, fwd)) {
        // The song has already changed, so the same step is run on it the other way to keep both
        // engines alike. With ENGINE_SOUND alone there is nothing to take back.
        if (engines & ENGINE_SONG) apply(doc, ENGINE_SONG, step, !fwd);
        return 1;
    }
    return 0;
}

int64_t edit_step_bytes(const edit_step* s) {
    int64_t bytes = sizeof(edit_step);
    switch (s->kind) {
        // Both blocks count: 4 lines of 2 tracks add 16 cells, 8 before and 8 after.
        case STEP_CELLS: bytes += 2 * cell_count(s->lines, s->tracks) * static_cast<int64_t>(sizeof(zarnow_cell)); break;
        case STEP_PLACE:
        case STEP_REMOVE:
        case STEP_SHAPE:
            // Counted by the size of the data block rather than the lines and tracks in use, as
            // the whole block is copied. A clone has no data of its own and adds nothing.
            for (const zarnow_pattern* r : {&s->record, &s->shaped})
                if (r->data) bytes += cell_count(r->data_lines, r->data_channels) * static_cast<int64_t>(sizeof(zarnow_cell));
            break;
        case STEP_RENUMBER: bytes += (static_cast<int64_t>(s->forward_count) + s->back_count) * 4; break;
        case STEP_SONG: bytes += s->old_song.name_size + s->new_song.name_size; break;
        case STEP_MODULE_PLACE:
        case STEP_MODULE_REMOVE:
        case STEP_MODULE_LINKS: bytes += network_step_bytes(s); break;
        case STEP_CHUNK: bytes += static_cast<int64_t>(s->old_chunk.size) + s->new_chunk.size; break;
        case STEP_MODULE_FILE: bytes += s->module_size; break;
        default: break;
    }
    return bytes;
}

// Frees the fields of all kinds without looking at the kind, so a step must start zeroed, as the
// functions below do with edit_step{}. The step owns its blocks: of two plain copies of one step,
// only one may be freed. The reset at the end leaves no stale pointers.
void edit_step_free(edit_step* s) {
    mem_free(s->before);
    mem_free(s->after);
    mem_free(s->record.data);
    mem_free(s->shaped.data);
    mem_free(s->forward);
    mem_free(s->back);
    free_settings(&s->old_song);
    free_settings(&s->new_song);
    network_step_free(s);
    mem_free(s->old_chunk.bytes);
    mem_free(s->new_chunk.bytes);
    mem_free(s->module_bytes);
    *s = edit_step{};
}

bool edit_step_times(const edit_step* s) {
    switch (s->kind) {
        case STEP_CELLS: {
            const int64_t n = cell_count(s->lines, s->tracks);
            // Both sides matter: overwriting a tempo effect changes the timing as much as writing
            // one does.
            return has_tempo(s->before, n) || has_tempo(s->after, n);
        }
        case STEP_NAME:
        case STEP_MODULE_MOVE:
        case STEP_CHUNK:
        case STEP_MODULE_FILE:
        case STEP_CONTROLLER: return false;
        // The rest is decided by the order of the enum: kinds from STEP_MODULE_PLACE on belong to
        // the network and do not touch timing, while earlier ones such as STEP_MOVE or STEP_SONG
        // do. STEP_MODULE_MOVE stands before that border and so needs its own case above.
        default: return !edit_step_in_network(*s);
    }
}

int edit_step_capture(const zarnow_engine* song, int slot, edit_step_kind kind, edit_step* out) {
    *out = edit_step{};
    if (slot < 0 || slot >= song->patterns_num || !song->patterns[slot]) return 1;
    out->kind = kind;
    out->slot = slot;
    out->info = song->pattern_infos[slot];
    // A clone is described by its info alone; the record stays empty because the cells belong to
    // its parent.
    if (out->info.flags & ZARNOW_INFO_CLONE) return 0;
    const zarnow_pattern* p = song->patterns[slot];
    // This also copies the pointer to the song's own cells. The next assignment must replace it,
    // with null on failure, before edit_step_free can run, or that would free the song's data.
    out->record = *p;
    bool failed = false;
    out->record.data = copy_cells(p->data, cell_count(p->data_lines, p->data_channels), &failed);
    if (failed) {
        edit_step_free(out);
        return 1;
    }
    return 0;
}

int edit_step_place(int slot, const zarnow_pattern* record, const zarnow_pattern_info& info, edit_step* out) {
    *out = edit_step{};
    out->kind = STEP_PLACE;
    out->slot = slot;
    out->info = info;
    if (info.flags & ZARNOW_INFO_CLONE) return 0;
    // Only a clone may come without a record.
    if (!record) return 1;
    out->record = *record;
    bool failed = false;
    out->record.data = copy_cells(record->data, cell_count(record->data_lines, record->data_channels), &failed);
    if (failed) {
        edit_step_free(out);
        return 1;
    }
    return 0;
}

int edit_step_cells(const zarnow_engine* song, int slot, int32_t line, int32_t track, int32_t lines, int32_t tracks,
                    const zarnow_cell* cells, edit_step* out) {
    *out = edit_step{};
    if (slot < 0 || slot >= song->patterns_num || !song->patterns[slot] || !cells) return 1;
    const zarnow_pattern* p = song->patterns[slot];
    if (line < 0 || track < 0 || lines < 1 || tracks < 1 || static_cast<int64_t>(line) + lines > p->lines ||
        static_cast<int64_t>(track) + tracks > p->channels || !p->data)
        return 1;
    const int64_t n = cell_count(lines, tracks);
    bool failed = false;
    out->kind = STEP_CELLS;
    out->slot = slot;
    out->line = line;
    out->track = track;
    out->lines = lines;
    out->tracks = tracks;
    out->after = copy_cells(cells, n, &failed);
    out->before = copy_cells(cells, n, &failed);  // then overwritten with the song's
    // One flag serves both copies, so one of them may exist here; edit_step_free releases it.
    if (failed) {
        edit_step_free(out);
        return 1;
    }
    for (int32_t l = 0; l < lines; l++)
        std::memcpy(out->before + static_cast<int64_t>(l) * tracks,
                    p->data + static_cast<int64_t>(line + l) * p->data_channels + track, tracks * sizeof(zarnow_cell));
    return 0;
}

// Unlike the other makers of steps here, this one changes the song itself: on success the forward
// change is already done there and only the playing copy still needs it.
int edit_step_reshape(zarnow_engine* song, int slot, int32_t lines, int32_t tracks, edit_step* out) {
    if (edit_step_capture(song, slot, STEP_SHAPE, out)) return 1;
    if (out->info.flags & ZARNOW_INFO_CLONE) {
        // A clone's shape is its pattern's: the step works on the slot,
        // whose record is its parent's.
        const int parent = out->info.parent;
        // parent was read out first, since freeing clears the step. The parent is resized only if
        // its slot really shares this pattern.
        edit_step_free(out);
        return parent >= 0 && parent < song->patterns_num && song->patterns[parent] == song->patterns[slot]
                   ? edit_step_reshape(song, parent, lines, tracks, out)
                   : 1;
    }
    zarnow_pattern_set_number_of_channels(slot, tracks, song);
    zarnow_pattern_set_number_of_lines(slot, lines, song);
    const zarnow_pattern* p = song->patterns[slot];
    // The resizing calls give no result that is checked here, so success is judged by the shape
    // the pattern ended up with.
    bool failed = p->lines != lines || p->channels != tracks;
    out->shaped = *p;
    // Null on failure, so that shaped never keeps the song's own pointer when the step is freed
    // below.
    out->shaped.data = failed ? nullptr : copy_cells(p->data, cell_count(p->data_lines, p->data_channels), &failed);
    if (failed) {
        // The song takes its old shape and cells back from the record, which must happen before
        // the step, and the record with it, is freed.
        zarnow_pattern_match(slot, &out->record, song);
        edit_step_free(out);
        return 1;
    }
    return 0;
}

int song_settings_of(const zarnow_engine* song, song_settings* out) {
    *out = song_settings{nullptr, 0, song->bpm, song->speed};
    if (!song->name) return 0;
    // The size of the heap block, not the length of the text, so that bytes after the terminator
    // are kept too.
    const int32_t size = mem_get_size(song->name);
    out->name = static_cast<char*>(mem_new(0, size, kTag));
    if (!out->name) return 1;
    std::memcpy(out->name, song->name, static_cast<size_t>(size));
    out->name_size = size;
    return 0;
}

int edit_step_song(const zarnow_engine* song, const char* name, int32_t name_size, int32_t bpm, int32_t speed,
                   edit_step* out) {
    *out = edit_step{};
    out->kind = STEP_SONG;
    // On failure the step holds no heap block yet, so there is nothing to free.
    if (song_settings_of(song, &out->old_song)) return 1;
    out->new_song = song_settings{nullptr, 0, bpm, speed};
    if (name && name_size > 0) {
        out->new_song.name = static_cast<char*>(mem_new(0, name_size, kTag));
        if (!out->new_song.name) {
            edit_step_free(out);
            return 1;
        }
        std::memcpy(out->new_song.name, name, static_cast<size_t>(name_size));
        out->new_song.name_size = name_size;
    }
    return 0;
}

namespace {

// A heap copy of size bytes at bytes into *out (present); false without memory.
bool keep_chunk(const void* bytes, int32_t size, int32_t flags, chunk_copy* out) {
    *out = chunk_copy{nullptr, size, flags, 1};
    // An empty chunk is kept as present, with null bytes and nothing allocated.
    if (size <= 0) return true;
    out->bytes = static_cast<uint8_t*>(mem_new(0, size, kTag));
    if (!out->bytes) return false;
    std::memcpy(out->bytes, bytes, static_cast<size_t>(size));
    return true;
}

}  // namespace

int edit_step_chunk(const zarnow_engine* song, int module, int32_t chunk, const void* bytes, int32_t size,
                    int32_t flags, edit_step* out) {
    *out = edit_step{};
    modnet_net* net = song->net;
    if (!net || module < 0 || module >= net->modules_num || !(net->modules[module].flags & MODNET_FLAG_EXISTS) ||
        chunk < 0 || size < 0)
        return 1;
    out->kind = STEP_CHUNK;
    out->slot = module;
    out->chunk = chunk;
    bool kept = true;
    int32_t old_size = 0, old_flags = 0;
    const void* old = modnet_get_chunk(module, chunk, net);
    // When the chunk is missing or its size and flags cannot be read, old_chunk stays zeroed, that
    // is, not present.
    if (old && modnet_get_chunk_info(module, chunk, net, &old_size, &old_flags) == 0)
        kept = keep_chunk(old, old_size, old_flags, &out->old_chunk);
    // Null bytes leave new_chunk not present, which makes this a step that deletes the chunk. The
    // second copy is not tried once the first has failed.
    if (kept && bytes) kept = keep_chunk(bytes, size, flags, &out->new_chunk);
    if (!kept) {
        edit_step_free(out);
        return 1;
    }
    return 0;
}
