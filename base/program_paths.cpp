// SPDX-License-Identifier: MIT
// Program paths: decides between running in place and running installed, and
// builds every path with a length check, so that no environment value, however
// long, is copied past a buffer; a path that does not fit counts as absent.
#include "base/program_paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

// Both come from the build: the share folder relative to the folder of the
// programs, and its absolute form for a system without /proc.
#ifndef PROGRAM_SHARE_FROM_BIN
#error "PROGRAM_SHARE_FROM_BIN must name the share folder relative to the programs' folder"
#endif
#ifndef PROGRAM_SHARE_ABSOLUTE
#error "PROGRAM_SHARE_ABSOLUTE must name the installed share folder"
#endif

program_paths g_program_paths;

namespace {

constexpr char kConfigFile[] = "config.ini";
constexpr char kAlbumFolder[] = "data/";
constexpr const char* kLogFile = "log.txt";
constexpr mode_t kPrivateFolder = 0700;

// dest = the parts one after another; false (dest "") when they do not fit.
bool join(char* dest, size_t size, std::initializer_list<const char*> parts) {
    if (size == 0) return false;
    size_t used = 0;
    for (const char* part : parts) {
        size_t n = std::strlen(part);
        if (n >= size - used) {
            dest[0] = 0;
            return false;
        }
        std::memcpy(dest + used, part, n);
        used += n;
    }
    dest[used] = 0;
    return true;
}

bool is_file(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool is_folder(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Something by that name, even a link to nowhere.
bool exists(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0;
}

// A regular file this process may open for reading.
bool is_readable_file(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    return regular;
}

// Whether share (ending in '/') holds the program's album; without a check,
// whether the folder is there at all.
bool share_holds_album(const char* share, program_album_check holds_album) {
    if (!holds_album) return is_folder(share);
    char album[PROGRAM_PATH_BYTES];
    return join(album, sizeof album, {share, kAlbumFolder}) && holds_album(album);
}

// An environment value that may stand for a folder: set and absolute.
const char* absolute_env(const char* variable) {
    const char* value = std::getenv(variable);
    return value && value[0] == '/' ? value : nullptr;
}

// dest = BASE/name/file, BASE being the folder the XDG variable names or,
// when it is ignored, HOME/home_default. False when no such path fits.
bool xdg_path(const char* variable, const char* home_default, const char* name, const char* file,
              char* dest) {
    if (const char* base = absolute_env(variable))
        if (join(dest, PROGRAM_PATH_BYTES, {base, "/", name, "/", file})) return true;
    const char* home = absolute_env("HOME");
    return home && join(dest, PROGRAM_PATH_BYTES, {home, "/", home_default, "/", name, "/", file});
}

// Room a share folder leaves for the longest name put after it, so that a
// share folder that fits makes an album and a configuration path that fit.
constexpr size_t kShareRoom = std::max(sizeof kConfigFile, sizeof kAlbumFolder) - 1;

// dest = the share folder found from the program's own location, ending in
// '/'; false when that location is unknown or too long.
bool share_from_program(char* dest) {
    char program[PROGRAM_PATH_BYTES];
    ssize_t n = readlink("/proc/self/exe", program, sizeof program);
    // A link that fills the whole buffer may have been cut.
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof program)) return false;
    program[n] = 0;
    char* slash = std::strrchr(program, '/');
    if (!slash) return false;
    slash[1] = 0;
    return join(dest, PROGRAM_PATH_BYTES - kShareRoom, {program, PROGRAM_SHARE_FROM_BIN, "/"});
}

// dest = the share folder, ending in '/': share when given, else the one
// found from the program's own location when it holds the album; the
// absolute installed one when that is not found or does not fit.
void installed_share(const char* share, program_album_check holds_album, char* dest) {
    if (share ? join(dest, PROGRAM_PATH_BYTES - kShareRoom, {share})
              : share_from_program(dest) && share_holds_album(dest, holds_album))
        return;
    join(dest, PROGRAM_PATH_BYTES, {PROGRAM_SHARE_ABSOLUTE, "/"});
}

// Makes folder and every missing folder above it, each with mode 0700 (set
// after making it, so the umask cannot take the owner's rights away). True
// when folder is a folder at the end.
bool make_folders(char* folder) {
    for (char* p = folder + 1;; p++) {
        if (*p != '/' && *p != 0) continue;
        char kept = *p;
        *p = 0;
        if (!is_folder(folder)) {
            if (mkdir(folder, kPrivateFolder) == 0) {
                chmod(folder, kPrivateFolder);
            } else if (errno != EEXIST) {
                *p = kept;
                return false;
            }
        }
        *p = kept;
        if (!kept) break;
    }
    return is_folder(folder);
}

}  // namespace

void program_paths_find(const char* name, const char* share, program_paths* paths,
                        program_album_check holds_album) {
    if (!xdg_path("XDG_CONFIG_HOME", ".config", name, "", paths->config_dir)) paths->config_dir[0] = 0;
    if (!xdg_path("XDG_STATE_HOME", ".local/state", name, "", paths->state_dir)) paths->state_dir[0] = 0;
    paths->unread_config[0] = 0;
    paths->in_place = holds_album && is_file(kConfigFile) && holds_album(kAlbumFolder);
    if (paths->in_place) {
        join(paths->config, PROGRAM_PATH_BYTES, {kConfigFile});
        join(paths->album, PROGRAM_PATH_BYTES, {kAlbumFolder});
        join(paths->log, PROGRAM_PATH_BYTES, {kLogFile});
        return;
    }
    char installed[PROGRAM_PATH_BYTES];
    installed_share(share, holds_album, installed);
    join(paths->album, PROGRAM_PATH_BYTES, {installed, kAlbumFolder});
    bool user_file = xdg_path("XDG_CONFIG_HOME", ".config", name, kConfigFile, paths->config);
    if (user_file && exists(paths->config) && !is_readable_file(paths->config))
        join(paths->unread_config, PROGRAM_PATH_BYTES, {paths->config});
    if (!user_file || !is_readable_file(paths->config))
        join(paths->config, PROGRAM_PATH_BYTES, {installed, kConfigFile});
    if (!xdg_path("XDG_STATE_HOME", ".local/state", name, kLogFile, paths->log)) paths->log[0] = 0;
}

int program_paths_make_log_folder(program_paths* paths) {
    char folder[PROGRAM_PATH_BYTES];
    join(folder, sizeof folder, {paths->log});
    char* slash = std::strrchr(folder, '/');
    if (!slash) return paths->log[0] ? 0 : 1;  // in the working directory, or no log at all
    *slash = 0;
    if (slash == folder || make_folders(folder)) return 0;
    paths->log[0] = 0;
    return 1;
}

int program_paths_make_folder(char* folder) {
    size_t n = std::strlen(folder);
    if (n == 0) return 1;
    // The folder names end in '/'; make_folders takes the name without it.
    char path[PROGRAM_PATH_BYTES];
    join(path, sizeof path, {folder});
    if (n > 1 && path[n - 1] == '/') path[n - 1] = 0;
    if (make_folders(path)) return 0;
    folder[0] = 0;
    return 1;
}

char* program_paths_album_file(const char* file, char* dest, size_t size, const program_paths* paths) {
    return join(dest, size, {paths->album, file}) ? dest : nullptr;
}
