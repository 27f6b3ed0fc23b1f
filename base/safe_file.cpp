// SPDX-License-Identifier: MIT
// Safe file replacement: temporary beside the file, flush, rename (see the
// header). Every failure answers the errno value it saw and takes the
// temporary back, so a caller can say why and try again.
#include "base/safe_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kNewFileMode = 0666;

// The folder part of path ("." for a bare name) into dest.
void folder_of(const char* path, char* dest, size_t size) {
    const char* slash = std::strrchr(path, '/');
    if (!slash) {
        std::snprintf(dest, size, ".");
    } else if (slash == path) {
        std::snprintf(dest, size, "/");
    } else {
        std::snprintf(dest, size, "%.*s", static_cast<int>(slash - path), path);
    }
}

// The permissions a newly created file gets: 0666 less the umask.
mode_t new_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return kNewFileMode & ~mask;
}

int flush_folder(const char* path) {
    char folder[PATH_MAX];
    folder_of(path, folder, sizeof folder);
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int result = fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    close(fd);
    return result;
}

}  // namespace

int safe_file_begin(const char* path, safe_file* f) {
    f->path[0] = f->temp[0] = 0;
    f->fd = -1;
    // A link is followed, so that the link itself stays.
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        char target[PATH_MAX];
        if (!realpath(path, target)) return errno;
        std::snprintf(f->path, sizeof f->path, "%s", target);
    } else {
        if (std::strlen(path) >= sizeof f->path) return ENAMETOOLONG;
        std::snprintf(f->path, sizeof f->path, "%s", path);
    }
    const char* slash = std::strrchr(f->path, '/');
    int folder_length = slash ? static_cast<int>(slash - f->path + 1) : 0;
    int written = std::snprintf(f->temp, sizeof f->temp, "%.*s.%s.XXXXXX", folder_length, f->path,
                                f->path + folder_length);
    if (written < 0 || written >= static_cast<int>(sizeof f->temp)) {
        f->temp[0] = 0;
        return ENAMETOOLONG;
    }
    f->fd = mkostemp(f->temp, O_CLOEXEC);
    if (f->fd < 0) {
        int error = errno;
        f->temp[0] = 0;
        return error;
    }
    return 0;
}

int safe_file_write(safe_file* f, const void* bytes, size_t size) {
    if (f->fd < 0) return EBADF;
    const char* p = static_cast<const char*>(bytes);
    while (size > 0) {
        ssize_t n = write(f->fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

int safe_file_commit(safe_file* f) {
    if (!f->temp[0]) return EINVAL;
    if (f->fd < 0) f->fd = open(f->temp, O_RDONLY | O_CLOEXEC);
    int error = f->fd < 0 ? errno : 0;
    struct stat old;
    mode_t mode = stat(f->path, &old) == 0 && S_ISREG(old.st_mode) ? old.st_mode & 07777 : new_file_mode();
    if (!error && fchmod(f->fd, mode) != 0) error = errno;
    if (!error && fsync(f->fd) != 0) error = errno;
    if (f->fd >= 0 && close(f->fd) != 0 && !error) error = errno;
    f->fd = -1;
    if (!error && rename(f->temp, f->path) != 0) error = errno;
    if (error) {
        safe_file_abort(f);
        return error;
    }
    f->temp[0] = 0;
    // The rename itself reaches the disk with the folder.
    return flush_folder(f->path);
}

void safe_file_abort(safe_file* f) {
    if (f->fd >= 0) close(f->fd);
    f->fd = -1;
    if (f->temp[0]) unlink(f->temp);
    f->temp[0] = 0;
}

int safe_file_write_whole(const char* path, const void* bytes, size_t size) {
    safe_file f;
    int error = safe_file_begin(path, &f);
    if (error) return error;
    error = safe_file_write(&f, bytes, size);
    if (error) {
        safe_file_abort(&f);
        return error;
    }
    return safe_file_commit(&f);
}
