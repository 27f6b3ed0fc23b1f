// SPDX-License-Identifier: MIT
// Render outputs: the checks before a render, the temporary it goes into,
// and the rename that ends it without ever replacing a file that appeared
// during the render.
#include "cli/output.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "cli/tool.h"

namespace {

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string cannot_write(const std::string& name, int error) { return "cannot write " + name + ": " + std::strerror(error); }

// The permissions of a new file: everything the umask allows, as a plain
// open would give.
mode_t new_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Renames without replacing: EEXIST when the name is taken. Falls back to a
// hard link (which never replaces either) where the file system lacks the
// exclusive rename; where it has neither (some FUSE mounts), to a check that
// the name is free just before a plain rename, saying so once: a file that
// appears between the two is then replaced.
int rename_no_replace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
    if (link(from, to) == 0) {
        unlink(from);
        return 0;
    }
    if (errno != EPERM && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
    static bool said;
    if (!said) {
        said = true;
        std::fprintf(stderr, "zarnow: note: the file system of %s can neither rename without replacing nor link: "
                             "checked that the name was free just before renaming\n", to);
    }
    struct stat st;
    if (lstat(to, &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT) return -1;
    return std::rename(from, to);
}

}  // namespace

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

int plan_output(const std::string& name, const struct stat& song, bool force, render_output* out) {
    out->name = out->path = name;
    struct stat st;
    if (name == "-") {
        out->kind = OUTPUT_STDOUT;
        out->name = "standard output";
        if (isatty(STDOUT_FILENO))
            return fail("standard output is a terminal: redirect it to a file or a program, or name an output file");
        if (fstat(STDOUT_FILENO, &st) == 0 && same_file(st, song))
            return fail("standard output is the song file itself");
        return 0;
    }
    struct stat entry;
    if (lstat(name.c_str(), &entry) != 0) {
        if (errno == ENOENT) return 0;  // a missing folder shows when the temporary is made
        return fail(cannot_write(name, errno));
    }
    // A symbolic link counts as what it points to; one that points nowhere
    // is replaced itself.
    if (stat(name.c_str(), &st) != 0) st = entry;
    if (same_file(st, song)) return fail(name + " is the song file itself: choose another output");
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
        out->kind = OUTPUT_DEVICE;
        return 0;
    }
    if (S_ISDIR(st.st_mode)) return fail(name + ": is a directory");
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return fail(name + " is neither a regular file nor a character device or pipe: refusing to replace it");
    if (!force) return fail(name + " exists (use --force to overwrite)");
    out->replace = true;
    out->mode = S_ISREG(st.st_mode) ? (st.st_mode & 07777) : new_file_mode();
    if (S_ISLNK(entry.st_mode) && S_ISREG(st.st_mode)) {
        char* target = realpath(name.c_str(), nullptr);
        if (!target) return fail(cannot_write(name, errno));
        out->path = target;
        std::free(target);
    }
    return 0;
}

int open_output(render_output* out) {
    if (out->fd >= 0) return 0;  // a temporary made before the render
    if (out->kind != OUTPUT_FILE) {
        // A reader that goes away makes writes fail with EPIPE instead of
        // killing the process, so that the render ends with a message.
        std::signal(SIGPIPE, SIG_IGN);
    }
    if (out->kind == OUTPUT_STDOUT) {
        out->fd = STDOUT_FILENO;
        return 0;
    }
    if (out->kind == OUTPUT_DEVICE) {
        // A pipe's open waits for a reader; a stop signal ends the wait.
        out->fd = open(out->path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (out->fd < 0) return g_tool.interrupted ? 1 : fail(cannot_write(out->name, errno));
        struct stat st;
        // Written in place, it must still be a device or pipe, not a file
        // put there since the check.
        if (fstat(out->fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
            discard_output(out);
            return fail(out->name + " changed since the start: not written");
        }
        // Sound is never written to a terminal, whatever its name
        // (/dev/tty, /dev/stdout, /proc/self/fd/2).
        if (isatty(out->fd)) {
            discard_output(out);
            return fail(out->name + " is a terminal: name an output file, or redirect - to a file or a program");
        }
        return 0;
    }
    std::string temp = folder_of(out->path) + "/.zarnow-render-XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return fail(cannot_write(out->name, errno));
    out->fd = fd;
    out->temp = temp;
    return 0;
}

int write_output(const void* bytes, int32_t size, void* target) {
    auto* out = static_cast<render_output*>(target);
    const char* next = static_cast<const char*>(bytes);
    while (size > 0) {
        ssize_t n = write(out->fd, next, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR && !g_tool.interrupted) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        next += n;
        size -= static_cast<int32_t>(n);
    }
    return 0;
}

int close_output(render_output* out, int result) {
    if (out->kind == OUTPUT_FILE && result == 0 &&
        fchmod(out->fd, out->replace ? out->mode : new_file_mode()) != 0)
        result = errno;
    // A file's data reaches the disk before the rename puts it in place, so
    // that a crash cannot leave the name empty or without the file it
    // replaced; and a write error the system reports only here still fails
    // the render. Pipes and devices have nothing to flush.
    struct stat st;
    if (result == 0 && fstat(out->fd, &st) == 0 && S_ISREG(st.st_mode) && fsync(out->fd) != 0) result = errno;
    // A stop request that came after the last chunk, or during the flush of
    // a large file, still stops the command.
    if (result == 0 && g_tool.interrupted) result = EINTR;
    if (out->kind != OUTPUT_STDOUT && out->fd >= 0 && close(out->fd) != 0 && result == 0) result = errno;
    out->fd = -1;
    if (result != 0) discard_output(out);
    return result;
}

std::string output_failure(const render_output& out, int result) {
    if (result == EINTR && g_tool.interrupted) return "";  // the command says it once
    if (result == EPIPE) return cannot_write(out.name, result) + " (the reading side closed it before the song's end)";
    return cannot_write(out.name, result);
}

int commit_output(render_output* out, bool force) {
    if (out->kind != OUTPUT_FILE) return 0;
    const char* temp = out->temp.c_str();
    const char* path = out->path.c_str();
    // The exclusive rename is tried first even with force: it tells whether
    // the name was free, and so whether remove_created may take the file
    // away again.
    if (rename_no_replace(temp, path) == 0) {
        out->created = true;
    } else if (errno != EEXIST || !force) {
        int error = errno;
        discard_output(out);
        if (error == EEXIST)
            return fail(out->name + " appeared during the render: kept it and removed the render (use --force to overwrite)");
        return fail(cannot_write(out->name, error));
    } else {
        // What is at the name now is replaced only when it is still a file.
        struct stat st;
        if (lstat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            discard_output(out);
            return fail(out->name + " is no longer a regular file: left it alone and removed the render");
        }
        if (std::rename(temp, path) != 0) {
            int error = errno;
            discard_output(out);
            return fail(cannot_write(out->name, error));
        }
    }
    out->temp.clear();
    return 0;
}

void remove_created(render_output* out) {
    if (!out->created) return;
    unlink(out->path.c_str());
    out->created = false;
}

void discard_output(render_output* out) {
    if (out->kind != OUTPUT_STDOUT && out->fd >= 0) close(out->fd);
    out->fd = -1;
    if (!out->temp.empty()) unlink(out->temp.c_str());
    out->temp.clear();
}
