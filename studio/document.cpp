// SPDX-License-Identifier: MIT
// The document's lifecycle: new, open, save, and the sound copy. A copy is
// the song written as a song file into memory (a memory file descriptor, or
// a temporary file where there is none) and loaded into a fresh engine, so
// it holds exactly what saving and loading the song would give.
//
// Replacing engines happens under one hold of the sound stream, so the
// audio thread waits for at most one handshake and never renders a song
// that is being replaced.
#include "studio/document.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/mem.h"
#include "base/random.h"
#include "base/v3file.h"
#include "sound/sound_stream.h"
#include "studio/song_file.h"

namespace {

constexpr const char* kTag = "document";

// While it lives, the engine's patterns carry no selected flag; the flags
// come back when it goes. Without memory to remember them they stay (a
// song is then written with them, which changes nothing it plays).
struct selection_hidden {
    zarnow_engine* e;
    slot_list selected;
    explicit selection_hidden(zarnow_engine* engine) : e(engine) {
        if (slot_list_selected(e, &selected) != 0) return;
        for (int32_t i = 0; i < selected.count; i++) e->pattern_infos[selected.slots[i]].flags &= ~ZARNOW_INFO_SELECTED;
    }
    ~selection_hidden() {
        for (int32_t i = 0; i < selected.count; i++) e->pattern_infos[selected.slots[i]].flags |= ZARNOW_INFO_SELECTED;
        slot_list_free(&selected);
    }
    selection_hidden(const selection_hidden&) = delete;
    selection_hidden& operator=(const selection_hidden&) = delete;
};

// A zeroed engine block, not yet initialised (the loader then needs no stop
// request for it); null without memory.
zarnow_engine* new_engine() {
    auto* e = static_cast<zarnow_engine*>(mem_new(0, sizeof(zarnow_engine), kTag));
    if (e) mem_set(e, sizeof *e, 0);
    return e;
}

void free_engine(zarnow_engine* e) {
    if (!e) return;
    zarnow_engine_close(e);
    mem_free(e);
}

int write_to_fd(const void* bytes, int32_t size, void* target) {
    int fd = *static_cast<int*>(target);
    const char* p = static_cast<const char*>(bytes);
    while (size > 0) {
        ssize_t n = write(fd, p, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        p += n;
        size -= static_cast<int32_t>(n);
    }
    return 0;
}

// A file for the copy's bytes and the name the loader opens it by: a memory
// file, or where there is none (or no /proc to name it by) a temporary file,
// which *temporary says to remove once loaded. -1 when neither can be made.
int copy_file(char* name, size_t size, bool* temporary) {
    *temporary = false;
    int fd = memfd_create("velvane-studio-copy", MFD_CLOEXEC);
    if (fd >= 0) {
        std::snprintf(name, size, "/proc/self/fd/%d", fd);
        if (access(name, R_OK) == 0) return fd;
        close(fd);
    }
    std::snprintf(name, size, "%svelvane-studio-XXXXXX", v3_get_temp_path());
    fd = mkostemp(name, O_CLOEXEC);
    *temporary = fd >= 0;
    return fd;
}

// Writes `from` as a song file into a file the loader opens by name (see
// copy_file); its descriptor, or -1 with *error the errno value of what
// failed. drop_copy closes it and removes what it left.
int write_copy(zarnow_engine* from, char* name, size_t size, bool* temporary, int* error) {
    int fd = copy_file(name, size, temporary);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    *error = document_write_song(from, write_to_fd, &fd);
    if (*error == 0) return fd;
    close(fd);
    if (*temporary) unlink(name);
    return -1;
}

void drop_copy(int fd, const char* name, bool temporary) {
    close(fd);
    if (temporary) unlink(name);
}

// A fresh engine loaded from the named file, its patterns sorted; null
// without memory or when the file does not load whole (*loaded, when given,
// then says why).
zarnow_engine* load_engine(const char* name, zarnow_load_result* loaded = nullptr) {
    zarnow_engine* e = new_engine();
    zarnow_load_result result{};
    result.status = ZARNOW_LOAD_FAILED;
    if (e) result = zarnow_load_song(name, e);
    if (loaded) *loaded = result;
    if (!e || !e->initialized || !e->net || result.status != ZARNOW_LOAD_COMPLETE) {
        free_engine(e);
        return nullptr;
    }
    zarnow_sort_patterns(e);
    return e;
}

// A fresh engine holding what saving `from` and loading it again gives;
// null on failure, with *error the errno value of it.
zarnow_engine* copy_engine(zarnow_engine* from, int* error) {
    char name[PATH_MAX];
    bool temporary;
    int fd = write_copy(from, name, sizeof name, &temporary, error);
    if (fd < 0) return nullptr;
    zarnow_engine* copy = load_engine(name);
    drop_copy(fd, name, temporary);
    if (!copy) *error = ENOMEM;
    return copy;
}

// Makes song and sound the document's engines and frees the ones they
// replace. A playing sound copy needs no stop: the audio thread is held off
// while it goes, and renders the new copy from then on.
void install(document* doc, zarnow_engine* song, zarnow_engine* sound) {
    sound_stream_lock();
    zarnow_engine* old_song = doc->song;
    zarnow_engine* old_sound = doc->sound;
    doc->song = song;
    doc->sound = sound;
    g_sound_stream.user_data.store(sound, std::memory_order_release);
    if (old_song != song) free_engine(old_song);
    if (old_sound != sound) free_engine(old_sound);
    sound_stream_unlock();
}

// Frees both engines; the sound stream plays nothing until the next install.
void release_engines(document* doc) {
    sound_stream_lock();
    g_sound_stream.user_data.store(nullptr, std::memory_order_release);
    free_engine(doc->song);
    free_engine(doc->sound);
    doc->song = doc->sound = nullptr;
    sound_stream_unlock();
}

// Loads the song written to the named file back in place with its file
// name, changed flag and marks as they were; 0, or 1 without memory.
int take_back(document* doc, const char* name) {
    zarnow_engine* song = load_engine(name);
    int error = 0;
    zarnow_engine* sound = song ? copy_engine(song, &error) : nullptr;
    if (!sound) {
        free_engine(song);
        return 1;
    }
    install(doc, song, sound);
    doc->edits++;
    // The song is back as a file holds it, which need not keep what undoing
    // steps would rely on (rows beyond a pattern's length): the history
    // starts again here, and a changed song stays changed.
    history_reset(&doc->hist);
    if (doc->changed) history_forget_saved(&doc->hist);
    return 0;
}

// path as an absolute name (a relative one from the working directory, its
// links kept as they are); path itself when that does not fit.
void absolute_name(const char* path, char* out, size_t size) {
    char folder[PATH_MAX];
    if (path[0] && path[0] != '/' && getcwd(folder, sizeof folder)) {
        int n = std::snprintf(out, size, "%s/%s", folder, path[0] == '.' && path[1] == '/' ? path + 2 : path);
        if (n > 0 && static_cast<size_t>(n) < size) return;
    }
    std::snprintf(out, size, "%s", path);
}

// Puts song in place with a fresh sound copy of it, as a new unchanged
// document of path; 0, or 1 (song freed, nothing changed) without memory.
int take_song(document* doc, zarnow_engine* song, const char* path, char* why) {
    zarnow_sort_patterns(song);
    sound_stream_lock();  // the copy's load and the exchange in one hold
    int error = 0;
    zarnow_engine* sound = copy_engine(song, &error);
    if (sound) install(doc, song, sound);
    sound_stream_unlock();
    if (!sound) {
        free_engine(song);
        std::snprintf(why, DOCUMENT_MESSAGE_BYTES, "Cannot make the copy of the song that plays: %s.", std::strerror(error));
        return 1;
    }
    absolute_name(path, doc->path, sizeof doc->path);
    doc->changed = 0;
    doc->marks = document_marks{0, 0, 0, -1};
    doc->edits++;
    doc->song_frames = zarnow_get_song_length(song);
    history_reset(&doc->hist);
    return 0;
}

int saved(document* doc, int result, const char* path, char* why) {
    if (result == 0) {
        if (path != doc->path) absolute_name(path, doc->path, sizeof doc->path);
        history_mark_saved(&doc->hist);
        doc->changed = 0;
        return 0;
    }
    std::snprintf(why, DOCUMENT_MESSAGE_BYTES, "Cannot save %s: %s. The song is not saved.", song_file_name(path),
                  std::strerror(result));
    return 1;
}

}  // namespace

int document_init(document* doc) {
    *doc = document{};
    doc->marks.selected_module = -1;
    char why[DOCUMENT_MESSAGE_BYTES];
    return document_new(doc, why);
}

void document_close(document* doc) {
    release_engines(doc);
    history_free(&doc->hist);
    mem_free(doc->clipboard.cells);
    doc->clipboard = cell_clipboard{};
}

int document_new(document* doc, char* why) {
    // As for a song opened (document_open): what the modules made from now
    // on take from the pseudo-random generator is what they take in a fresh
    // process.
    set_seed(RANDOM_START_SEED);
    zarnow_engine* song = new_engine();
    if (song) zarnow_engine_init(0, song);
    if (!song || !song->net) {
        free_engine(song);
        std::snprintf(why, DOCUMENT_MESSAGE_BYTES, "Not enough memory for a new song.");
        return 1;
    }
    return take_song(doc, song, "", why);
}

int document_open(document* doc, const char* path, char* why) {
    if (song_file_check(path, why)) return 1;
    // One hold of the stream for the load, the copy and the exchange.
    sound_stream_lock();
    char backup[PATH_MAX];
    bool temporary;
    int error;
    int fd = write_copy(doc->song, backup, sizeof backup, &temporary, &error);
    if (fd < 0) {
        sound_stream_unlock();
        std::snprintf(why, DOCUMENT_MESSAGE_BYTES, "Cannot open %s: there is no room to keep the current song (%s).",
                      song_file_name(path), std::strerror(error));
        return 1;
    }
    // The song loads as into a fresh process: what its modules take from
    // the pseudo-random generator when they are made (the noise tables)
    // then sounds as in the player and the command-line export, not after
    // whatever the songs open before had taken.
    release_engines(doc);
    set_seed(RANDOM_START_SEED);
    zarnow_load_result loaded;
    zarnow_engine* song = load_engine(path, &loaded);
    int result = 1;
    if (!song && loaded.status == ZARNOW_LOAD_DAMAGED)
        std::snprintf(why, DOCUMENT_MESSAGE_BYTES, "Cannot open %s: the file is damaged (%s).", song_file_name(path),
                      loaded.reason);
    else if (!song && loaded.status == ZARNOW_LOAD_FAILED && loaded.reason[0])
        std::snprintf(why, DOCUMENT_MESSAGE_BYTES, "Cannot open %s: %s.", song_file_name(path), loaded.reason);
    else if (!song)
        std::snprintf(why, DOCUMENT_MESSAGE_BYTES, "Not enough memory to open %s.", song_file_name(path));
    else
        result = take_song(doc, song, path, why);
    if (result) {
        set_seed(RANDOM_START_SEED);
        if (take_back(doc, backup)) {
            size_t n = std::strlen(why);
            std::snprintf(why + n, DOCUMENT_MESSAGE_BYTES - n, " The song open before could not be kept.");
            char ignored[DOCUMENT_MESSAGE_BYTES];
            if (document_new(doc, ignored)) {
                // Not even an empty song fits: nothing is left to edit. The
                // autosave copy, if any, stays for the next start to offer.
                std::fprintf(stderr, "velvane-studio: out of memory\n");
                std::_Exit(1);
            }
        }
    }
    drop_copy(fd, backup, temporary);
    sound_stream_unlock();
    return result;
}

int document_save(document* doc, char* why) { return document_save_as(doc, doc->path, why); }

int document_save_as(document* doc, const char* path, char* why) {
    if (!path || !path[0]) {
        std::snprintf(why, DOCUMENT_MESSAGE_BYTES, "The song has no file name yet.");
        return 1;
    }
    return saved(doc, document_save_song(path, doc->song), path, why);
}

int document_refresh_sound(document* doc) {
    sound_stream_lock();
    int error = 0;
    zarnow_engine* sound = copy_engine(doc->song, &error);
    if (sound) install(doc, doc->song, sound);
    sound_stream_unlock();
    return sound ? 0 : 1;
}

int document_write_song(zarnow_engine* e, zarnow_wav_writer write, void* target) {
    selection_hidden hidden(e);
    return zarnow_write_song(write, target, e);
}

int document_save_song(const char* path, zarnow_engine* e) {
    selection_hidden hidden(e);
    return zarnow_save_song(path, e);
}

const char* document_name(const document* doc) { return doc->path[0] ? song_file_name(doc->path) : "Untitled"; }

void document_mark_unsaved(document* doc) {
    history_forget_saved(&doc->hist);
    doc->changed = 1;
    doc->edits++;
}

int document_copy_cells(document* doc, const zarnow_cell* cells, int32_t lines, int32_t tracks) {
    const int64_t bytes = static_cast<int64_t>(lines) * tracks * static_cast<int64_t>(sizeof(zarnow_cell));
    if (lines < 1 || tracks < 1 || !cells || bytes > INT32_MAX) return 1;
    auto* copy = static_cast<zarnow_cell*>(mem_new(0, static_cast<int32_t>(bytes), kTag));
    if (!copy) return 1;
    std::memcpy(copy, cells, static_cast<size_t>(bytes));
    mem_free(doc->clipboard.cells);
    doc->clipboard = cell_clipboard{copy, lines, tracks};
    return 0;
}

int32_t document_song_lines(const document* doc) {
    const zarnow_engine* e = doc->song;
    int64_t end = 0;
    for (int i = 0; i < e->patterns_num; i++)
        if (e->patterns[i]) {
            int64_t last = static_cast<int64_t>(e->pattern_infos[i].x) + e->patterns[i]->lines;
            if (last > end) end = last;
        }
    return end > INT32_MAX ? INT32_MAX : static_cast<int32_t>(end);
}
