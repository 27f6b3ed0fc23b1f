// SPDX-License-Identifier: MIT
// File access layer: small integer handles (1..8, 0 = none) over disk files
// and files in memory, directory listing with an extension mask, the disk
// list and the well-known directory paths.
#pragma once
#include <cstdint>
#include <cstdio>
#include <dirent.h>

typedef uint32_t v3_file;

struct v3_dir_listing {
    const char* path;   // input: directory ending with '/', "" = current directory
    const char* mask;   // input: extensions like "wav/xi", null = everything
    char name[1024];    // output: entry just found
    uint8_t is_dir;     // output: 1 when the entry counts as a directory
    DIR* dir;
    dirent* entry;
    char dir_path[1024];
};

v3_file v3_open(const char* path, const char* mode);
// Opens a file to be read from its start to its end, for the readers that
// size a file by seeking before they read it (songs, module files). A
// regular file opens as v3_open(path, "rb") does; anything else that can be
// read (a pipe, a terminal, a character device) is read through to its end
// at once into a memory file owned by the layer, of at most max_size bytes.
// 0 on failure, with an errno value in *error (when error is not null):
// EFBIG for a regular file of 2 GB or more, or a stream longer than max_size.
v3_file v3_open_whole(const char* path, int32_t max_size, int* error);
// Opens a memory file over the caller's block (neither copied nor freed).
v3_file v3_open_in_memory(void* data, int32_t size);
int v3_close(v3_file f);
int32_t v3_read(void* dest, int32_t item_size, int32_t count, v3_file f);
int32_t v3_write(const void* src, int32_t item_size, int32_t count, v3_file f);
int v3_getc(v3_file f);
void v3_putc(int c, v3_file f);
int v3_eof(v3_file f);
int v3_seek(v3_file f, int32_t offset, int origin);
int32_t v3_tell(v3_file f);
void v3_rewind(v3_file f);
int32_t v3_get_file_size(const char* path);
int v3_remove(const char* path);

int v3_find_first(v3_dir_listing* listing);
int v3_find_next(v3_dir_listing* listing);
void v3_find_close(v3_dir_listing* listing);
int v3_name_matches_mask(const char* name, const v3_dir_listing* listing);

void v3_get_disks();
int v3_get_disks_count();
const char* v3_get_disk_name(int disk);
int v3_get_current_disk();
const char* v3_get_user_path();
const char* v3_get_work_path();
const char* v3_get_temp_path();
