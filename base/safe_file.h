// SPDX-License-Identifier: MIT
// Replacing a file only with a complete new copy. The new bytes go to a
// hidden temporary in the same folder (".NAME.XXXXXX"), are flushed to the
// disk, and the temporary is then renamed over NAME (and the folder flushed),
// so that a crash, a full disk, a read-only folder or a failed write leaves
// the old file exactly as it was. A symbolic link is followed: its target is
// replaced and the link kept. The new file keeps the old one's permissions;
// a new name gets 0666 less the umask, as any created file does.
#pragma once
#include <climits>
#include <cstddef>

struct safe_file {
    char path[PATH_MAX];  // the file to create or replace (a link's target)
    char temp[PATH_MAX];  // the hidden temporary while it exists, else ""
    int fd;               // open on temp while writing through safe_file_write, else -1
};

// Makes the temporary beside path. 0, or the errno value of the failure
// (ENAMETOOLONG for a name that does not fit; nothing is left behind).
int safe_file_begin(const char* path, safe_file* f);
// Appends size bytes to the temporary. 0, or an errno value.
int safe_file_write(safe_file* f, const void* bytes, size_t size);
// Flushes the temporary (opened again by name when another writer filled it
// by f->temp and f->fd is -1), gives it its permissions and renames it over
// path. 0, or the errno value of the first failure; on failure the
// temporary is removed and path is left as it was.
int safe_file_commit(safe_file* f);
// Removes the temporary; for a write that failed or was abandoned.
void safe_file_abort(safe_file* f);
// The whole sequence for bytes in memory. 0 or an errno value.
int safe_file_write_whole(const char* path, const void* bytes, size_t size);
