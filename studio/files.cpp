// SPDX-License-Identifier: MIT
// File work with its dialogs. A song is replaced only after its changes were
// saved or let go; a save that fails says why and leaves the song changed;
// an export goes to a hidden temporary beside its file, which takes the
// file's name only when the whole song is in it, so a cancelled or failed
// export leaves nothing behind and an older file as it was.
#include "studio/files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/clock.h"
#include "base/dprint.h"
#include "base/safe_file.h"
#include "studio/network_view.h"
#include "studio/pattern_view.h"
#include "studio/screen.h"
#include "studio/song_file.h"
#include "studio/studio.h"
#include "studio/timeline_view.h"
#include "wm/widgets.h"

namespace {

constexpr int kWrap = 46;  // characters a line of the message dialog holds
constexpr const char* kSongMask = "zarnow";
constexpr const char* kWavMask = "wav";

// The folder of path with its '/' ("" without one).
void folder_of(const char* path, char* out, size_t size) {
    const char* slash = std::strrchr(path, '/');
    size_t n = slash ? static_cast<size_t>(slash - path + 1) : 0;
    if (n >= size) n = 0;
    std::memcpy(out, path, n);
    out[n] = 0;
}

// The song's file name with its ending replaced by `ending` (".wav"), or
// fallback for a song never saved.
void name_with_ending(const document* doc, const char* ending, const char* fallback, char* out, size_t size) {
    if (!doc->path[0]) {
        std::snprintf(out, size, "%s", fallback);
        return;
    }
    const char* name = song_file_name(doc->path);
    const char* dot = std::strrchr(name, '.');
    int keep = dot ? static_cast<int>(dot - name) : static_cast<int>(std::strlen(name));
    std::snprintf(out, size, "%.*s%s", keep, name, ending);
}

void log_problem(const char* why) { dprint("STUDIO: %s\n", why); }

bool exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// Whether the two names reach one file (by a link or another spelling too).
bool same_file(const char* a, const char* b) {
    struct stat sa, sb;
    return a[0] && b[0] && stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void tell(studio* s, const char* text) {
    char wrapped[DOCUMENT_MESSAGE_BYTES * 2];
    files_wrap(text, kWrap, wrapped, sizeof wrapped);
    studio_ask(s, wrapped, "OK");
}

// The file dialog, starting in the song's folder with name in the name field.
const char* choose(studio* s, const char* title, const char* mask, const char* name) {
    char folder[PATH_MAX];
    folder_of(s->doc.path, folder, sizeof folder);
    s->modal++;
    const char* path = dialog_choose_file(title, mask, s->dialog_settings[0] ? s->dialog_settings : nullptr,
                                          folder[0] ? folder : nullptr, name, s->wm);
    s->modal--;
    return path && song_file_name(path)[0] ? path : nullptr;
}

// After the song was replaced: the views start afresh.
void song_replaced(studio* s) {
    timeline_view_reset(s->views[VIEW_TIMELINE]);
    network_view_reset(s->views[VIEW_NETWORK]);
    pattern_view_reset(s->views[VIEW_PATTERN]);
    screen_show_view(s, VIEW_PATTERN, 0);
    if (s->active == VIEW_PATTERN) s->active = VIEW_TIMELINE;
    autosave_remove(&s->backup);
}

// "NAME already exists. Replace it?" when a file is there; whether the
// caller may write it.
bool may_replace(studio* s, const char* path) {
    if (!exists(path)) return true;
    char question[PATH_MAX + 64], wrapped[sizeof question + 32];
    std::snprintf(question, sizeof question, "%s already exists. Replace it?", song_file_name(path));
    files_wrap(question, kWrap, wrapped, sizeof wrapped);
    return studio_ask(s, wrapped, "Replace;Cancel") == 0;
}

// Saves the song to path (its file, or the one Save As chose); 0 when saved.
int save_to(studio* s, const char* path) {
    char why[DOCUMENT_MESSAGE_BYTES];
    int failed = path == s->doc.path ? document_save(&s->doc, why) : document_save_as(&s->doc, path, why);
    if (failed) {
        log_problem(why);
        tell(s, why);
        return 1;
    }
    autosave_remove(&s->backup);
    char text[DOCUMENT_MESSAGE_BYTES];
    std::snprintf(text, sizeof text, "Saved %s", document_name(&s->doc));
    studio_say(s, text);
    return 0;
}

struct export_job {
    studio* s;
    progress_dialog progress;
    safe_file file;
};

int write_export(const void* bytes, int32_t size, void* target) {
    return safe_file_write(static_cast<safe_file*>(target), bytes, static_cast<size_t>(size));
}

void export_progress(void* user_data, int32_t progress) {
    auto* job = static_cast<export_job*>(user_data);
    if (progress_step(&job->progress, progress, job->s->wm)) zarnow_export_abort = 1;
}

void minutes_text(int32_t frames, int32_t rate, char* out, size_t size) {
    long seconds = rate > 0 ? frames / rate : 0;
    std::snprintf(out, size, "%ld:%02ld", seconds / 60, seconds % 60);
}

}  // namespace

void files_wrap(const char* text, int width, char* out, int size) {
    int used = 0, column = 0;
    auto put = [&](char c) {
        if (used < size - 1) out[used++] = c;
    };
    for (const char* p = text; *p;) {
        if (*p == '\n') {
            put(*p++);
            column = 0;
            continue;
        }
        if (*p == ' ') {
            p++;
            continue;
        }
        // The next word goes on this line after a space, or starts the next.
        const char* end = p;
        while (*end && *end != ' ' && *end != '\n') end++;
        int word = static_cast<int>(end - p);
        if (column > 0 && column + 1 + word > width) {
            put('\n');
            column = 0;
        } else if (column > 0) {
            put(' ');
            column++;
        }
        for (; p < end; p++, column++) put(*p);
    }
    out[used] = 0;
}

int files_may_leave_song(studio* s) {
    if (!s->doc.changed) return 1;
    char question[DOCUMENT_MESSAGE_BYTES + 64], wrapped[sizeof question + 32];
    std::snprintf(question, sizeof question, "Save changes to %s?", document_name(&s->doc));
    files_wrap(question, kWrap, wrapped, sizeof wrapped);
    switch (studio_ask(s, wrapped, "Save;Discard;Cancel")) {
        case 0: return files_save(s) == 0;
        case 1: return 1;
        default: return 0;
    }
}

void files_new(studio* s) {
    if (!files_may_leave_song(s)) return;
    char why[DOCUMENT_MESSAGE_BYTES];
    if (document_new(&s->doc, why) != 0) {
        tell(s, why);
        return;
    }
    song_replaced(s);
    studio_say(s, "New song");
}

int files_open_path(studio* s, const char* path) {
    char why[DOCUMENT_MESSAGE_BYTES];
    int32_t start = time_ms();
    // No stop first: the song that plays goes with its engines, which the
    // audio thread is held off for.
    if (document_open(&s->doc, path, why) != 0) {
        log_problem(why);
        tell(s, why);
        return 1;
    }
    song_replaced(s);
    dprint("STUDIO: opening took %d ms\n", clock_diff(time_ms(), start));
    char text[DOCUMENT_MESSAGE_BYTES];
    std::snprintf(text, sizeof text, "Opened %s", document_name(&s->doc));
    studio_say(s, text);
    return 0;
}

void files_open(studio* s) {
    if (!files_may_leave_song(s)) return;
    if (const char* path = choose(s, "Open a song", kSongMask, nullptr)) {
        char chosen[PATH_MAX];
        std::snprintf(chosen, sizeof chosen, "%s", path);
        files_open_path(s, chosen);
    }
}

int files_save(studio* s) {
    if (!s->doc.path[0]) return files_save_as(s);
    return save_to(s, s->doc.path);
}

int files_save_as(studio* s) {
    char name[PATH_MAX];
    name_with_ending(&s->doc, ".zarnow", "untitled.zarnow", name, sizeof name);
    const char* chosen = choose(s, "Save the song as", kSongMask, name);
    if (!chosen) return 1;
    char path[PATH_MAX];
    std::snprintf(path, sizeof path, "%s", chosen);
    if (std::strcmp(path, s->doc.path) != 0 && !may_replace(s, path)) return 1;
    return save_to(s, path);
}

const char* files_choose(studio* s, const char* title, const char* mask, const char* name) {
    return choose(s, title, mask, name);
}

void files_export(studio* s) {
    char name[PATH_MAX];
    name_with_ending(&s->doc, ".wav", "untitled.wav", name, sizeof name);
    const char* chosen = choose(s, "Export a WAV file", kWavMask, name);
    if (!chosen) return;
    char path[PATH_MAX];
    std::snprintf(path, sizeof path, "%s", chosen);
    const char* file = song_file_name(path);
    if (same_file(path, s->doc.path)) {
        char text[PATH_MAX + 96];
        std::snprintf(text, sizeof text, "%s is the song's own file. Export to another name.", file);
        log_problem(text);
        tell(s, text);
        return;
    }
    if (!may_replace(s, path)) return;
    char question[PATH_MAX + 96], wrapped[sizeof question + 32];
    std::snprintf(question, sizeof question, "Export %s as 16-bit or as 32-bit float samples?", file);
    files_wrap(question, kWrap, wrapped, sizeof wrapped);
    int format = studio_ask(s, wrapped, "16-bit;Float;Cancel");
    if (format != 0 && format != 1) return;
    transport_stop(&s->tr, &s->doc);
    // A fresh copy, as the song starts. The sound stream takes the export's
    // stop requests for it at once, and renders nothing more of it.
    transport_hold_fresh(&s->doc);
    export_job job{};
    job.s = s;
    int result = safe_file_begin(path, &job.file);
    if (result == 0) {
        char message[PATH_MAX + 32];
        std::snprintf(message, sizeof message, "Exporting %s", file);
        progress_open(&job.progress, "Export", message, s->wm);
        s->modal++;
        s->busy = 1;
        progress_step(&job.progress, 0, s->wm);
        result = zarnow_export_wav(write_export, &job.file, format, export_progress, &job, s->doc.sound);
        s->busy = 0;
        s->modal--;
        progress_close(&job.progress, s->wm);
        if (result == 0) result = safe_file_commit(&job.file);
        else safe_file_abort(&job.file);
    }
    // The exported copy played through: the next start plays a fresh one.
    document_refresh_sound(&s->doc);
    transport_release();
    char text[PATH_MAX + 128];
    if (result == EINTR) {
        studio_say(s, "Export cancelled");
    } else if (result != 0) {
        std::snprintf(text, sizeof text, "Cannot export %s: %s.", file, std::strerror(result));
        log_problem(text);
        tell(s, text);
    } else {
        int32_t rate = s->doc.sound->net ? s->doc.sound->net->sampling_freq : 44100;
        char length[24];
        minutes_text(s->doc.song_frames, rate, length, sizeof length);
        std::snprintf(text, sizeof text, "Exported %s (%s, %d Hz, %s)", file, length, rate, format == 1 ? "float" : "16-bit");
        studio_say(s, text);
    }
}

void files_quit(studio* s) {
    if (!files_may_leave_song(s)) return;
    // The changes were saved or let go: no copy of them is kept.
    autosave_remove(&s->backup);
    s->quit_clean = 1;
    s->wm->exit_request = 1;
}

void files_offer_restore(studio* s) {
    autosave_orphan orphan;
    if (!autosave_find_orphan(s->state_dir, &orphan)) return;
    char when[32] = "";
    time_t written = static_cast<time_t>(orphan.written);
    if (tm* t = std::localtime(&written)) std::strftime(when, sizeof when, "%H:%M on %d %b", t);
    char question[PATH_MAX + 160], wrapped[sizeof question + 32];
    std::snprintf(question, sizeof question,
                  "The studio was not closed properly. A copy of %s with changes that were not saved was kept at %s. "
                  "Restore it?",
                  orphan.file[0] ? song_file_name(orphan.file) : "an untitled song", when);
    files_wrap(question, kWrap, wrapped, sizeof wrapped);
    int answer = studio_ask(s, wrapped, "Restore;Discard");
    if (answer == 1) {
        autosave_discard(&orphan);
        return;
    }
    if (answer != 0) return;  // Escape: asked again at the next start
    if (files_open_path(s, orphan.song) != 0) return;
    std::snprintf(s->doc.path, sizeof s->doc.path, "%s", orphan.file);
    document_mark_unsaved(&s->doc);
    // This run's copy holds the changes before the old one goes.
    if (autosave_write(&s->backup, &s->doc) == 0) autosave_discard(&orphan);
    char text[PATH_MAX + 32];
    std::snprintf(text, sizeof text, "Restored %s", document_name(&s->doc));
    studio_say(s, text);
}
