// SPDX-License-Identifier: MIT
// Configuration profile and string list. Keys and values longer than 128
// characters are cut: the rest of that key or value is dropped.
#include "base/profile.h"

#include <algorithm>
#include <cstring>

#include "base/mem.h"
#include "base/textconv.h"
#include "base/v3file.h"

profile g_profile;

namespace {

constexpr int kTokenMax = 128;
constexpr int kListBytes = 16000;
constexpr int kListItems = 3999;

profile* resolve(profile* p) { return p ? p : &g_profile; }

void alloc_slots(profile* p, int slots) {
    p->filled = 0;
    p->keys = static_cast<char**>(mem_new(0, slots * sizeof(char*), "profile_new"));
    p->values = static_cast<char**>(mem_new(0, slots * sizeof(char*), "profile_new"));
    if (!p->keys || !p->values) {
        mem_free(p->keys);
        mem_free(p->values);
        p->keys = p->values = nullptr;
        p->slots = 0;
        return;
    }
    std::memset(p->keys, 0, slots * sizeof(char*));
    std::memset(p->values, 0, slots * sizeof(char*));
    p->slots = slots;
}

// Slots both arrays have room for; past p->slots they hold only nulls.
int32_t slot_room(const profile* p) {
    return std::min(mem_get_size(p->keys), mem_get_size(p->values)) / static_cast<int32_t>(sizeof(char*));
}

// Makes room for `needed` slots in both arrays. The room grows by half when
// it runs out, so that a file of n pairs costs O(n) copying in all whatever
// the C library's realloc does. False when memory is short; what was there
// stays.
bool reserve_slots(profile* p, int64_t needed) {
    constexpr int64_t kMostSlots = INT32_MAX / static_cast<int64_t>(sizeof(char*));
    const int32_t room = slot_room(p);
    if (needed <= room) return true;
    if (needed > kMostSlots) return false;
    const auto bytes = static_cast<int32_t>(std::clamp<int64_t>(room + room / 2, needed, kMostSlots) * sizeof(char*));
    // mem_resize clears the added bytes and keeps the old block on failure.
    auto** keys = static_cast<char**>(mem_resize(p->keys, bytes));
    if (!keys) return false;
    p->keys = keys;
    auto** values = static_cast<char**>(mem_resize(p->values, bytes));
    if (!values) return false;  // the keys grew alone: their room stays unused
    p->values = values;
    return true;
}

char* copy_text(const char* s) {
    int32_t n = mem_strlen(s) + 1;
    auto* c = static_cast<char*>(mem_new(0, n, "profile_add_value"));
    if (c) std::memcpy(c, s, n);
    return c;
}

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_line_end(int c) { return c == '\r' || c == '\n'; }

}  // namespace

void profile_new(profile* p) {
    p = resolve(p);
    alloc_slots(p, 4);
}

int profile_add_value(const char* key, const char* value, profile* p) {
    p = resolve(p);
    if (!key) return -1;
    if (!p->keys) alloc_slots(p, 4);
    if (!p->keys) return -1;
    int slot = -1;
    for (int i = p->filled; i < p->slots; i++) if (!p->keys[i]) { slot = i; break; }
    if (slot < 0) {
        if (!reserve_slots(p, static_cast<int64_t>(p->slots) + 4)) return -1;
        slot = p->slots;
        p->slots += 4;
    }
    if (value) p->values[slot] = copy_text(value);
    p->keys[slot] = copy_text(key);
    if (!p->keys[slot]) {
        // The slot stays free, so it must not keep a value for the next pair.
        mem_free(p->values[slot]);
        p->values[slot] = nullptr;
        return -1;
    }
    p->filled = slot + 1;
    return slot;
}

void profile_load(const char* file_name, profile* p) {
    p = resolve(p);
    profile_close(p);
    profile_new(p);
    v3_file f = v3_open(file_name, "rb");
    if (!f) return;
    char key[kTokenMax + 1];
    char value[kTokenMax + 1];
    bool in_comment = false, have_key = false;
    int c = v3_getc(f);
    while (c != -1) {
        if (is_line_end(c)) { in_comment = have_key = false; c = v3_getc(f); continue; }
        if (in_comment) { c = v3_getc(f); continue; }
        if (c == '/') { in_comment = true; c = v3_getc(f); continue; }
        if (is_blank(c)) { c = v3_getc(f); continue; }
        if (!have_key) {
            int n = 0;
            while (c != -1 && !is_blank(c)) {
                if (n < kTokenMax) key[n++] = static_cast<char>(c);
                c = v3_getc(f);
            }
            key[n] = 0;
            have_key = !(c == -1 || is_line_end(c));  // a key alone on its line is dropped
        } else {
            int n = 0;
            while (c != -1 && !is_line_end(c)) {
                if (n < kTokenMax) value[n++] = static_cast<char>(c);
                c = v3_getc(f);
            }
            value[n] = 0;
            profile_add_value(key, value, p);
            have_key = false;
        }
    }
    v3_close(f);
}

const char* profile_get_str(const char* key, profile* p) {
    p = resolve(p);
    if (!key || !p->keys) return nullptr;
    for (int i = 0; i < p->slots; i++) {
        if (p->keys[i] && std::strcmp(p->keys[i], key) == 0) return p->values[i];
    }
    return nullptr;
}

int profile_get_int(const char* key, profile* p) {
    const char* v = profile_get_str(key, p);
    return v ? string_to_int(v) : -1;
}

void profile_close(profile* p) {
    p = resolve(p);
    for (int i = 0; i < p->slots; i++) {
        mem_free(p->keys[i]);
        mem_free(p->values[i]);
    }
    mem_free(p->keys);
    mem_free(p->values);
    p->keys = p->values = nullptr;
    p->slots = 0;
    p->filled = 0;
}

string_list* list_new(const char* tag) {
    auto* l = static_cast<string_list*>(mem_new(0, sizeof(string_list), tag));
    if (!l) return nullptr;
    l->text = static_cast<char*>(mem_new(1, kListBytes, "list items"));
    l->offsets = static_cast<int32_t*>(mem_new(1, kListBytes, "list items ptrs"));
    l->count = 0;
    l->selected = -1;
    l->scroll = 0;
    if (l->offsets) {
        mem_storage_write_begin();
        l->offsets[0] = 0;
        mem_storage_write_end();
    }
    return l;
}

void list_close(string_list* l) {
    if (!l) return;
    mem_free(l->text);
    mem_free(l->offsets);
    mem_free(l);
}

void list_add_item(const char* text, int attribute, string_list* l) {
    if (!l || !l->text || !l->offsets || l->count >= kListItems) return;
    int32_t len = mem_strlen(text);
    int32_t at = l->count ? l->offsets[l->count] : 0;
    if (at + len + 2 > kListBytes) return;
    mem_storage_write_begin();
    if (l->count == 0) l->offsets[0] = 0;
    l->text[at] = static_cast<char>((attribute & 0x7F) | 0x80);
    if (len) std::memcpy(l->text + at + 1, text, len);
    l->text[at + 1 + len] = 0;
    l->count++;
    l->offsets[l->count] = at + len + 2;
    mem_storage_write_end();
}

// True when the text b sorts before a: bytes compared as signed values; the
// pair stays when either text is empty or one runs out first.
static bool sorts_before(const char* b, const char* a) {
    for (int i = 0; a[i] && b[i]; i++) {
        auto ca = static_cast<signed char>(a[i]), cb = static_cast<signed char>(b[i]);
        if (cb != ca) return cb < ca;
    }
    return false;
}

void list_sort(string_list* l) {
    if (!l || !l->text || l->count < 2) return;
    mem_storage_write_begin();
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int i = 0; i + 1 < l->count; i++) {
            const char* a = l->text + l->offsets[i];
            const char* b = l->text + l->offsets[i + 1];
            int attr_a = a[0] & 0x7F, attr_b = b[0] & 0x7F;
            bool swap = attr_a != attr_b ? attr_b == 1 : sorts_before(b + 1, a + 1);
            if (swap) {
                int32_t t = l->offsets[i];
                l->offsets[i] = l->offsets[i + 1];
                l->offsets[i + 1] = t;
                swapped = true;
            }
        }
    }
    mem_storage_write_end();
}

const char* list_get_item(int index, string_list* l) {
    if (!l || index < 0 || index >= l->count) return nullptr;
    return l->text + l->offsets[index] + 1;
}

int list_get_attr(int index, string_list* l) {
    if (!l || index < 0 || index >= l->count) return 0;
    return l->text[l->offsets[index]] & 0x7F;
}

int list_get_selected(string_list* l) { return l ? l->selected : -1; }
