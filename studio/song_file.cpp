// SPDX-License-Identifier: MIT
// Song file checks: a regular file (never opened when it is not one, so a
// named pipe cannot block the studio), readable, starting with the "ZARN"
// block every song file starts with.
#include "studio/song_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "studio/document.h"

namespace {

constexpr char kSongMark[4] = {'Z', 'A', 'R', 'N'};

}  // namespace

const char* song_file_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

int song_file_check(const char* path, char* why) {
    const char* name = song_file_name(path);
    struct stat st;
    if (stat(path, &st) != 0) {
        std::snprintf(why, DOCUMENT_MESSAGE_BYTES, "Cannot open %s: %s.", name, std::strerror(errno));
        return 1;
    }
    if (S_ISDIR(st.st_mode)) {
        std::snprintf(why, DOCUMENT_MESSAGE_BYTES, "%s is a folder, not a song file.", name);
        return 1;
    }
    if (!S_ISREG(st.st_mode)) {
        std::snprintf(why, DOCUMENT_MESSAGE_BYTES, "%s is not a regular file.", name);
        return 1;
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        std::snprintf(why, DOCUMENT_MESSAGE_BYTES, "Cannot open %s: %s.", name, std::strerror(errno));
        return 1;
    }
    char head[sizeof kSongMark];
    ssize_t got = read(fd, head, sizeof head);
    int error = errno;
    close(fd);
    if (got < 0) {
        std::snprintf(why, DOCUMENT_MESSAGE_BYTES, "Cannot read %s: %s.", name, std::strerror(error));
        return 1;
    }
    if (got < static_cast<ssize_t>(sizeof head) || std::memcmp(head, kSongMark, sizeof head) != 0) {
        std::snprintf(why, DOCUMENT_MESSAGE_BYTES, "%s is not a song file.", name);
        return 1;
    }
    return 0;
}
