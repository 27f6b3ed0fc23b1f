// SPDX-License-Identifier: MIT
// Configuration profile: the parsed key/value pairs of a text file such as
// config.ini, plus the engine's fixed-capacity string list.
#pragma once
#include <cstdint>

struct profile {
    char** keys;    // null marks a free slot
    char** values;  // may be null
    int32_t slots;
    int32_t filled;  // every slot below this one holds a key: the search for a free slot starts here
};

extern profile g_profile;  // the global profile; a null argument means this one

void profile_new(profile* p);
void profile_load(const char* file_name, profile* p);
// Adds the pair; returns its slot, or -1 (nothing added) for a null key or
// when memory runs short for the slot or the key's copy. A value that cannot
// be copied leaves the key without one.
int profile_add_value(const char* key, const char* value, profile* p);
const char* profile_get_str(const char* key, profile* p);
int profile_get_int(const char* key, profile* p);
void profile_close(profile* p);

// String list: items packed as (attribute | 0x80, text, NUL) in a 16000-byte
// storage block; at most 3999 items and 16000 bytes, further items are refused.
struct string_list {
    char* text;
    int32_t* offsets;
    int32_t count;
    int32_t selected;
    int32_t scroll;
};

// The list record itself is tagged tag (the caller's name).
string_list* list_new(const char* tag = "list_new");
void list_close(string_list* l);
void list_add_item(const char* text, int attribute, string_list* l);
void list_sort(string_list* l);
const char* list_get_item(int index, string_list* l);
int list_get_attr(int index, string_list* l);
int list_get_selected(string_list* l);
