// SPDX-License-Identifier: MIT
// The song settings dialog. A song file keeps no end mark of its own: the
// song ends where its last pattern ends, and the dialog says where that is
// (line, bar and time at the settings as they stand), so that the user
// knows what to move to make the song longer or shorter.
#include "studio/song_settings.h"

#include <cstdio>

#include "studio/arrange.h"
#include "studio/commands.h"
#include "studio/dialog_values.h"
#include "studio/form_dialog.h"
#include "studio/studio.h"

namespace {

enum { FIELD_NAME, FIELD_BPM, FIELD_SPEED, FIELDS };

struct typed_settings {
    int32_t bpm, speed;
};

int check(void* user, const form_field* fields, int, char* why) {
    auto* typed = static_cast<typed_settings*>(user);
    if (dialog_number(fields[FIELD_BPM].text, SONG_MIN_BPM, SONG_MAX_BPM, &typed->bpm)) {
        std::snprintf(why, FORM_WHY_BYTES, "The start bpm is a whole number from %d to %d.", SONG_MIN_BPM, SONG_MAX_BPM);
        return 1;
    }
    if (dialog_number(fields[FIELD_SPEED].text, 1, SONG_MAX_SPEED, &typed->speed)) {
        std::snprintf(why, FORM_WHY_BYTES, "The speed (ticks a line) is a whole number from 1 to %d.", SONG_MAX_SPEED);
        return 1;
    }
    return 0;
}

}  // namespace

int song_settings_run(studio* s) {
    document* doc = &s->doc;
    const zarnow_engine* song = doc->song;
    form_field fields[FIELDS] = {{"Name", ""}, {"Start bpm", ""}, {"Speed", ""}};
    std::snprintf(fields[FIELD_NAME].text, FORM_TEXT_BYTES, "%s", song->name ? song->name : "");
    std::snprintf(fields[FIELD_BPM].text, FORM_TEXT_BYTES, "%d", song->bpm);
    std::snprintf(fields[FIELD_SPEED].text, FORM_TEXT_BYTES, "%d", song->speed);

    int32_t beat, bar;
    beat_lines(song, &beat, &bar);
    const int32_t lines = document_song_lines(doc);
    const int32_t rate = song->net && song->net->sampling_freq > 0 ? song->net->sampling_freq : 44100;
    const int64_t seconds = doc->song_frames / rate;
    char note[FORM_WHY_BYTES * 2];
    if (lines > 0)
        std::snprintf(note, sizeof note,
                      "Speed is ticks a line; a beat is 24 ticks (%d lines now).\n"
                      "The song ends where its last pattern ends:\n"
                      "after line %d (bar %d), %lld:%02lld at these settings.",
                      beat, lines - 1, (lines - 1) / bar + 1, static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    else
        std::snprintf(note, sizeof note,
                      "Speed is ticks a line; a beat is 24 ticks (%d lines now).\n"
                      "The song ends where its last pattern ends;\n"
                      "it has no patterns yet.",
                      beat);

    typed_settings typed{};
    s->modal++;
    int accepted = form_dialog_run("Song settings", fields, FIELDS, note, check, &typed, s->wm);
    s->modal--;
    if (!accepted) return 0;
    document_command c = song_settings_command(fields[FIELD_NAME].text, typed.bpm, typed.speed);
    if (document_apply(doc, &c) != 0) return 0;
    char text[DOCUMENT_MESSAGE_BYTES];
    std::snprintf(text, sizeof text, "Song settings: bpm %d, speed %d", typed.bpm, typed.speed);
    studio_say(s, text);
    return 1;
}
