// SPDX-License-Identifier: MIT
// Network editing as document commands: adding and removing modules,
// linking and unlinking them, renaming, solo and mute. Each is made of edit
// steps that put back exactly what they replaced: a removed module leaves
// its slot whole (its data, buffers, chunks and links, detached by the
// network core) and returns to the same slot; a link change keeps the
// module's whole link array before and after, free entries included, since
// song files store the arrays as they are.
//
// A new module is built twice on the song's network, which never plays
// (one record for the song, one for the playing copy), and both records are
// detached at once: the playing copy only ever takes a finished record into
// a free slot, under the hold of its renderer.
#include <cstdio>
#include <cstring>

#include "base/mem.h"
#include "modnet/types.h"
#include "studio/commands.h"
#include "studio/document.h"
#include "studio/edit_steps.h"

namespace {

constexpr const char* kTag = "network_command";
constexpr uint32_t kSoloMute = MODNET_FLAG_SOLO | MODNET_FLAG_MUTE;

modnet_module* module_at(zarnow_engine* e, int m) {
    modnet_net* net = e->net;
    if (!net || m < 0 || m >= net->modules_num || !(net->modules[m].flags & MODNET_FLAG_EXISTS)) return nullptr;
    return &net->modules[m];
}

const modnet_module* module_at(const document* doc, int m) { return module_at(doc->song, m); }

int held_index(int which) { return which == ENGINE_SONG ? 0 : 1; }

int32_t* copy_links(const int32_t* links, int32_t n, bool* failed) {
    if (!links || n <= 0) return nullptr;
    auto* copy = static_cast<int32_t*>(mem_new(0, n * static_cast<int32_t>(sizeof(int32_t)), kTag));
    if (!copy) *failed = true;
    else std::memcpy(copy, links, static_cast<size_t>(n) * sizeof(int32_t));
    return copy;
}

int set_links(modnet_module* m, const int32_t* links, int32_t n) {
    bool failed = false;
    int32_t* copy = copy_links(links, n, &failed);
    if (failed) return 1;
    mem_free(m->links);
    m->links = copy;
    m->links_num = copy ? n : 0;
    return 0;
}

// The module goes into (or comes out of) its slot in one engine's network.
int place(zarnow_engine* e, int which, edit_step* s, bool in) {
    modnet_net* net = e->net;
    if (!net) return 1;
    modnet_module* held = &s->held[held_index(which)];
    if (in) return modnet_attach_synth(s->slot, held, net);
    // A module leaving the playing copy lets its notes go, so that none of
    // them sounds on when it comes back.
    modnet_module* m = module_at(e, s->slot);
    if (which == ENGINE_SOUND && m && m->handler)
        m->handler(m->data, s->slot, nullptr, nullptr, 0, MODNET_CMD_ALL_NOTES_OFF, net);
    if (modnet_detach_synth(s->slot, held, net)) return 1;
    if (s->kind == STEP_MODULE_PLACE) modnet_shrink_table(s->table_before[held_index(which)], net);
    return 0;
}

// --- steps made from the song as it is -----------------------------------------

edit_step links_step(const modnet_module& m, int slot, const int32_t* links, int32_t n, bool* failed) {
    edit_step step{};
    step.kind = STEP_MODULE_LINKS;
    step.slot = slot;
    step.old_links = copy_links(m.links, m.links ? m.links_num : 0, failed);
    step.old_links_num = step.old_links ? m.links_num : 0;
    step.new_links = copy_links(links, n, failed);
    step.new_links_num = step.new_links ? n : 0;
    return step;
}

// A slot that a new module would take, -1 when the network is full.
int free_slot(const modnet_net* net) {
    for (int m = 0; m < net->modules_num; m++)
        if (!(net->modules[m].flags & MODNET_FLAG_EXISTS)) return m;
    return net->modules_num < MODNET_MAX_MODULES ? net->modules_num : -1;
}

bool name_taken(const modnet_net* net, const char* name) {
    for (int m = 0; m < net->modules_num; m++)
        if ((net->modules[m].flags & MODNET_FLAG_EXISTS) && std::strncmp(net->modules[m].name, name, MODNET_NAME_SIZE) == 0)
            return true;
    return false;
}

// A new module is called by its type, and by the first number after it
// that no module of the song is called by ("Filter", "Filter2", ...).
void name_new_module(const modnet_net* net, const char* type, char* name) {
    std::snprintf(name, MODNET_NAME_SIZE, "%s", type);
    for (int n = 2; name_taken(net, name) && n <= MODNET_MAX_MODULES; n++)
        std::snprintf(name, MODNET_NAME_SIZE, "%.24s%u", type, static_cast<unsigned>(n) % 1000u);  // n <= 256
}

int apply_add(document* doc, document_command* c) {
    modnet_net* net = doc->song->net;
    if (!net || !doc->sound->net || c->type < 0 || c->type >= MODNET_TYPES_NUM || free_slot(net) < 0) return 1;
    auto* held = static_cast<modnet_module*>(mem_new(0, 2 * static_cast<int32_t>(sizeof(modnet_module)), kTag));
    if (!held) return 1;
    std::memset(held, 0, 2 * sizeof(modnet_module));
    edit_step step{};
    step.kind = STEP_MODULE_PLACE;
    step.held = held;
    step.table_before[0] = net->modules_num;
    step.table_before[1] = doc->sound->net->modules_num;
    // One record at a time, so that both take the same (last) free slot.
    int slot = -1;
    for (int k = 0; k < 2; k++) {
        int m = modnet_add_synth(modnet_types[c->type], nullptr, 0, c->x, c->y, 0, net);
        if (m < 0 || (k == 1 && m != slot)) {
            if (m >= 0) {
                modnet_detach_synth(m, &held[k], net);
                modnet_free_detached(m, &held[k], net);
            }
            modnet_shrink_table(step.table_before[0], net);
            edit_step_free(&step);
            return 1;
        }
        modnet_setup_finished(m, net);
        slot = m;
        modnet_detach_synth(m, &held[k], net);
        modnet_shrink_table(step.table_before[0], net);
    }
    // Both are the same new module (the second would count itself as one
    // more of its type).
    name_new_module(net, modnet_type_name(modnet_types[c->type]), held[0].name);
    std::memcpy(held[1].name, held[0].name, sizeof held[1].name);
    held[1].instance_num = held[0].instance_num;
    step.slot = slot;
    char label[64];
    std::snprintf(label, sizeof label, "add a %s", modnet_type_name(modnet_types[c->type]));
    if (document_take_steps(doc, &step, 1, c->label ? c->label : label)) return 1;
    c->module = slot;
    doc->marks.selected_module = slot;
    return 0;
}

bool listed(const document_command* c, int m) {
    for (int i = 0; i < c->count; i++)
        if (c->modules[i] == m) return true;
    return false;
}

int apply_remove(document* doc, const document_command* c) {
    modnet_net* net = doc->song->net;
    if (!net || !c->modules || c->count <= 0) return 1;
    int removed = 0;
    for (int i = 0; i < c->count; i++) {
        const modnet_module* m = module_at(doc, c->modules[i]);
        if (m && !(m->flags & MODNET_FLAG_OUTPUT) && c->modules[i] > 0) removed++;
    }
    if (removed == 0) return 1;
    // The links of the modules that stay lose their entries for those that
    // go; then the modules themselves go, their own links with them.
    int32_t steps_num = 0;
    const int32_t capacity = net->modules_num + c->count;
    auto* steps = static_cast<edit_step*>(mem_new(0, capacity * static_cast<int32_t>(sizeof(edit_step)), kTag));
    if (!steps) return 1;
    bool failed = false;
    for (int m = 0; m < net->modules_num && !failed; m++) {
        const modnet_module* keep = module_at(doc, m);
        if (!keep || (listed(c, m) && m > 0) || !keep->links) continue;
        bool touched = false;
        for (int32_t k = 0; k < keep->links_num; k++) touched = touched || (keep->links[k] > 0 && listed(c, keep->links[k]));
        if (!touched) continue;
        int32_t* after = copy_links(keep->links, keep->links_num, &failed);
        for (int32_t k = 0; after && k < keep->links_num; k++)
            if (after[k] > 0 && listed(c, after[k])) after[k] = -1;
        steps[steps_num++] = links_step(*keep, m, after, keep->links_num, &failed);
        mem_free(after);
    }
    for (int i = 0; i < c->count && !failed; i++) {
        const int m = c->modules[i];
        const modnet_module* gone = module_at(doc, m);
        if (!gone || m <= 0 || (gone->flags & MODNET_FLAG_OUTPUT)) continue;
        bool twice = false;
        for (int k = 0; k < i; k++) twice = twice || c->modules[k] == m;
        if (twice) continue;
        edit_step step{};
        step.kind = STEP_MODULE_REMOVE;
        step.slot = m;
        step.held = static_cast<modnet_module*>(mem_new(0, 2 * static_cast<int32_t>(sizeof(modnet_module)), kTag));
        if (!step.held) failed = true;
        else std::memset(step.held, 0, 2 * sizeof(modnet_module));
        steps[steps_num++] = step;
    }
    int result = 1;
    if (failed) {
        for (int32_t i = 0; i < steps_num; i++) edit_step_free(&steps[i]);
    } else {
        char label[64];
        if (removed == 1) std::snprintf(label, sizeof label, "delete a module");
        else std::snprintf(label, sizeof label, "delete %d modules", removed);
        result = document_take_steps(doc, steps, steps_num, c->label ? c->label : label);
    }
    mem_free(steps);
    if (result == 0 && listed(c, doc->marks.selected_module)) doc->marks.selected_module = -1;
    return result;
}

// Whether source feeds dest, or dest source.
bool linked(const modnet_module& dest, int source) {
    for (int32_t k = 0; dest.links && k < dest.links_num; k++)
        if (dest.links[k] == source) return true;
    return false;
}

int apply_link(document* doc, const document_command* c) {
    char why[160];
    if (network_command_refusal(doc, c, why, sizeof why)) return 1;
    const modnet_module& dest = *module_at(doc, c->to);
    // The first free entry takes the source, else the array grows by one.
    int32_t n = dest.links ? dest.links_num : 0;
    int32_t at = n;
    for (int32_t k = 0; k < n && at == n; k++)
        if (dest.links[k] < 0) at = k;
    bool failed = false;
    auto* after = static_cast<int32_t*>(mem_new(0, (n + 1) * static_cast<int32_t>(sizeof(int32_t)), kTag));
    if (!after) return 1;
    if (n) std::memcpy(after, dest.links, static_cast<size_t>(n) * sizeof(int32_t));
    after[at] = c->module;
    edit_step step = links_step(dest, c->to, after, at == n ? n + 1 : n, &failed);
    mem_free(after);
    if (failed) {
        edit_step_free(&step);
        return 1;
    }
    char label[96];
    std::snprintf(label, sizeof label, "link %s to %s", module_at(doc, c->module)->name, dest.name);
    return document_take_steps(doc, &step, 1, c->label ? c->label : label);
}

int apply_unlink(document* doc, const document_command* c) {
    const modnet_module* a = module_at(doc, c->module);
    const modnet_module* b = module_at(doc, c->to);
    if (!a || !b) return 1;
    edit_step steps[2];
    int32_t count = 0;
    bool failed = false;
    for (int pass = 0; pass < 2; pass++) {
        const int dest = pass ? c->module : c->to, source = pass ? c->to : c->module;
        const modnet_module& d = pass ? *a : *b;
        if (!linked(d, source)) continue;
        int32_t* after = copy_links(d.links, d.links_num, &failed);
        for (int32_t k = 0; after && k < d.links_num; k++)
            if (after[k] == source) after[k] = -1;
        steps[count++] = links_step(d, dest, after, d.links_num, &failed);
        mem_free(after);
    }
    if (count == 0) return 1;
    if (failed) {
        for (int32_t i = 0; i < count; i++) edit_step_free(&steps[i]);
        return 1;
    }
    char label[96];
    std::snprintf(label, sizeof label, "unlink %s and %s", a->name, b->name);
    return document_take_steps(doc, steps, count, c->label ? c->label : label);
}

int apply_rename(document* doc, const document_command* c) {
    const modnet_module* m = module_at(doc, c->module);
    if (!m || !c->name) return 1;
    edit_step step{};
    step.kind = STEP_MODULE_NAME;
    step.slot = c->module;
    std::memcpy(step.old_module_name, m->name, sizeof step.old_module_name);
    std::strncpy(step.new_module_name, c->name, sizeof step.new_module_name - 1);
    if (std::memcmp(step.old_module_name, step.new_module_name, sizeof step.new_module_name) == 0) return 1;
    return document_take_steps(doc, &step, 1, c->label ? c->label : "rename a module");
}

int apply_flags(document* doc, const document_command* c) {
    const modnet_module* m = module_at(doc, c->module);
    if (!m || (m->flags & MODNET_FLAG_OUTPUT) || (m->flags & kSoloMute) == (c->flags & kSoloMute)) return 1;
    edit_step step{};
    step.kind = STEP_MODULE_FLAGS;
    step.slot = c->module;
    step.old_flags = m->flags & kSoloMute;
    step.new_flags = c->flags & kSoloMute;
    const uint32_t changed = step.old_flags ^ step.new_flags;
    const char* label = changed & MODNET_FLAG_SOLO ? (step.new_flags & MODNET_FLAG_SOLO ? "solo a module" : "end a solo")
                                                   : (step.new_flags & MODNET_FLAG_MUTE ? "mute a module" : "unmute a module");
    return document_take_steps(doc, &step, 1, c->label ? c->label : label);
}

}  // namespace

int network_step_apply(zarnow_engine* e, int which, edit_step* s, bool forward) {
    switch (s->kind) {
        case STEP_MODULE_PLACE: return place(e, which, s, forward);
        case STEP_MODULE_REMOVE: return place(e, which, s, !forward);
        default: break;
    }
    modnet_module* m = module_at(e, s->slot);
    if (!m) return which == ENGINE_SONG ? 1 : 0;  // as a box's move: the copy may be being replaced
    switch (s->kind) {
        case STEP_MODULE_LINKS:
            return forward ? set_links(m, s->new_links, s->new_links_num) : set_links(m, s->old_links, s->old_links_num);
        case STEP_MODULE_NAME:
            std::memcpy(m->name, forward ? s->new_module_name : s->old_module_name, sizeof m->name);
            return 0;
        case STEP_MODULE_FLAGS:
            m->flags = (m->flags & ~kSoloMute) | (forward ? s->new_flags : s->old_flags);
            return 0;
        default: return 1;
    }
}

int64_t network_step_bytes(const edit_step* s) {
    int64_t bytes = (static_cast<int64_t>(s->old_links_num) + s->new_links_num) * 4;
    if (!s->held) return bytes;
    bytes += 2 * static_cast<int64_t>(sizeof(modnet_module));
    for (int k = 0; k < 2; k++) {
        const modnet_module& m = s->held[k];
        if (m.data) bytes += mem_get_size(m.data);
        for (int c = 0; c < MODNET_MAX_CHANNELS; c++) {
            if (m.in[c]) bytes += mem_get_size(m.in[c]);
            if (m.out[c]) bytes += mem_get_size(m.out[c]);
        }
    }
    return bytes;
}

void network_step_free(edit_step* s) {
    if (s->held) {
        for (int k = 0; k < 2; k++) modnet_free_detached(s->slot, &s->held[k], nullptr);
        mem_free(s->held);
        s->held = nullptr;
    }
    mem_free(s->old_links);
    mem_free(s->new_links);
    s->old_links = s->new_links = nullptr;
}

const char* network_command_refusal(const document* doc, const document_command* c, char* text, int size) {
    modnet_net* net = doc->song->net;
    if (!net) return std::snprintf(text, size, "The song has no module network"), text;
    switch (c->kind) {
        case DOC_ADD_MODULE:
            if (free_slot(net) < 0)
                return std::snprintf(text, size, "The network holds %d modules at most", MODNET_MAX_MODULES), text;
            return nullptr;
        case DOC_LINK_MODULES: {
            const modnet_module* source = module_at(doc, c->module);
            const modnet_module* dest = module_at(doc, c->to);
            if (!source || !dest) return std::snprintf(text, size, "Link two modules"), text;
            if (source->flags & MODNET_FLAG_OUTPUT)
                return std::snprintf(text, size, "The output module feeds no other module"), text;
            // A link back along one there is closes a cycle too.
            if (modnet_link_would_cycle(c->to, c->module, net))
                return std::snprintf(text, size, "A link from %s to %s would close a cycle", source->name, dest->name), text;
            if (linked(*dest, c->module))
                return std::snprintf(text, size, "%s and %s are linked already", source->name, dest->name), text;
            return nullptr;
        }
        default: return nullptr;
    }
}

int network_command_apply(document* doc, document_command* c) {
    switch (c->kind) {
        case DOC_ADD_MODULE: return apply_add(doc, c);
        case DOC_REMOVE_MODULES: return apply_remove(doc, c);
        case DOC_LINK_MODULES: return apply_link(doc, c);
        case DOC_UNLINK_MODULES: return apply_unlink(doc, c);
        case DOC_RENAME_MODULE: return apply_rename(doc, c);
        case DOC_MODULE_FLAGS: return apply_flags(doc, c);
        default: return 1;
    }
}

document_command add_module(int type, int32_t x, int32_t y) {
    document_command c{};
    c.kind = DOC_ADD_MODULE;
    c.type = type;
    c.module = -1;
    c.x = x;
    c.y = y;
    return c;
}

document_command remove_modules(const int* modules, int count) {
    document_command c{};
    c.kind = DOC_REMOVE_MODULES;
    c.modules = modules;
    c.count = count;
    return c;
}

document_command link_modules(document_command_kind kind, int source, int dest) {
    document_command c{};
    c.kind = kind;
    c.module = source;
    c.to = dest;
    return c;
}

document_command rename_module(int module, const char* name) {
    document_command c{};
    c.kind = DOC_RENAME_MODULE;
    c.module = module;
    c.name = name;
    return c;
}

document_command module_flags(int module, uint32_t flags) {
    document_command c{};
    c.kind = DOC_MODULE_FLAGS;
    c.module = module;
    c.flags = flags;
    return c;
}
