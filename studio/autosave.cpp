// SPDX-License-Identifier: MIT
// Autosave copies and the search for the ones a crashed run left. A run is
// taken for gone when no process of its number exists (kill with signal 0
// answers ESRCH) or only its exit status is left; a number reused by another
// program only hides its copy until that program ends.
#include "studio/autosave.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/safe_file.h"
#include "studio/document.h"

namespace {

constexpr const char* kPrefix = "autosave-";
constexpr const char* kSongEnding = ".zarnow";
constexpr const char* kOriginEnding = ".origin";

bool fits(int written, size_t size) { return written > 0 && static_cast<size_t>(written) < size; }

// The process number of a copy's file name, or -1 when the name is not one.
long copy_process(const char* name) {
    size_t prefix = std::strlen(kPrefix), ending = std::strlen(kSongEnding), n = std::strlen(name);
    if (n <= prefix + ending || std::strncmp(name, kPrefix, prefix) != 0 ||
        std::strcmp(name + n - ending, kSongEnding) != 0)
        return -1;
    long pid = 0;
    for (size_t i = prefix; i < n - ending; i++) {
        if (name[i] < '0' || name[i] > '9' || pid > 1000000000L) return -1;
        pid = pid * 10 + (name[i] - '0');
    }
    return pid > 0 ? pid : -1;
}

// No process of that number, or one that has ended and waits for its parent
// to take its exit status (a zombie, "Z" in its stat line).
bool process_gone(long pid) {
    if (kill(static_cast<pid_t>(pid), 0) != 0) return errno == ESRCH;
    char path[64], line[256];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    line[n] = 0;
    // The state follows the command name in parentheses, which may hold any
    // character: it is the first field after the last ')'.
    const char* end = std::strrchr(line, ')');
    return end && end[1] == ' ' && end[2] == 'Z';
}

// The first line of a small text file (the origin), "" when unreadable.
void read_origin(const char* path, char* out, size_t size) {
    out[0] = 0;
    FILE* f = std::fopen(path, "rb");
    if (!f) return;
    size_t got = std::fread(out, 1, size - 1, f);
    std::fclose(f);
    out[got] = 0;
    out[std::strcspn(out, "\n")] = 0;
}

}  // namespace

void autosave_init(autosave* a, const char* state_dir) {
    *a = autosave{};
    if (!state_dir || !state_dir[0]) return;
    long pid = static_cast<long>(getpid());
    if (!fits(std::snprintf(a->song, sizeof a->song, "%s%s%ld%s", state_dir, kPrefix, pid, kSongEnding), sizeof a->song) ||
        !fits(std::snprintf(a->origin, sizeof a->origin, "%s%s%ld%s", state_dir, kPrefix, pid, kOriginEnding),
              sizeof a->origin))
        a->song[0] = a->origin[0] = 0;
}

int autosave_write(autosave* a, document* doc) {
    if (!a->song[0] || !doc->changed || (a->written && a->copied_edits == doc->edits)) return 0;
    // The origin first: a copy is never found without its file's name.
    char line[PATH_MAX + 2];
    int n = std::snprintf(line, sizeof line, "%s\n", doc->path);
    int result = safe_file_write_whole(a->origin, line, static_cast<size_t>(n));
    if (result == 0) result = document_save_song(a->song, doc->song);
    if (result != 0) return result;
    a->written = 1;
    a->copied_edits = doc->edits;
    return 0;
}

void autosave_remove(autosave* a) {
    if (!a->written) return;
    unlink(a->song);
    unlink(a->origin);
    a->written = 0;
}

int autosave_find_orphan(const char* state_dir, autosave_orphan* found) {
    if (!state_dir || !state_dir[0]) return 0;
    DIR* dir = opendir(state_dir);
    if (!dir) return 0;
    int any = 0;
    long self = static_cast<long>(getpid());
    while (dirent* entry = readdir(dir)) {
        long pid = copy_process(entry->d_name);
        if (pid < 0 || pid == self || !process_gone(pid)) continue;
        autosave_orphan o{};
        if (!fits(std::snprintf(o.song, sizeof o.song, "%s%s", state_dir, entry->d_name), sizeof o.song) ||
            !fits(std::snprintf(o.origin, sizeof o.origin, "%s%s%ld%s", state_dir, kPrefix, pid, kOriginEnding),
                  sizeof o.origin))
            continue;
        struct stat st;
        if (stat(o.song, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        o.written = static_cast<int64_t>(st.st_mtime);
        if (any && o.written <= found->written) continue;
        read_origin(o.origin, o.file, sizeof o.file);
        *found = o;
        any = 1;
    }
    closedir(dir);
    return any;
}

void autosave_discard(const autosave_orphan* orphan) {
    unlink(orphan->song);
    unlink(orphan->origin);
}
