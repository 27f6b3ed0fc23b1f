// SPDX-License-Identifier: MIT
// The pattern properties dialog. Shrinking a pattern only hides its lines
// and tracks beyond the new size (they come back when it grows again), and
// the dialog says so, as it says which pattern a clone's cells belong to.
#include "studio/pattern_properties.h"

#include <cstdio>

#include "studio/commands.h"
#include "studio/dialog_values.h"
#include "studio/form_dialog.h"
#include "studio/studio.h"

namespace {

// The order matches the initialisers of fields in pattern_properties_run; FIELDS comes last, so it
// is the number of fields.
enum { FIELD_NAME, FIELD_LINES, FIELD_TRACKS, FIELDS };

struct typed_size {
    int32_t lines, tracks;
};

// Refuses the form by returning 1 with the reason in why, and accepts it with 0. The parsed
// numbers go straight into the typed_size behind user, so the caller need not parse the text
// again. The name is accepted as typed.
int check(void* user, const form_field* fields, int, char* why) {
    auto* typed = static_cast<typed_size*>(user);
    if (dialog_number(fields[FIELD_LINES].text, 1, PATTERN_MAX_LINES, &typed->lines)) {
        std::snprintf(why, FORM_WHY_BYTES, "Lines: a whole number from 1 to %d.", PATTERN_MAX_LINES);
        return 1;
    }
    if (dialog_number(fields[FIELD_TRACKS].text, 1, PATTERN_MAX_TRACKS, &typed->tracks)) {
        std::snprintf(why, FORM_WHY_BYTES, "Tracks: a whole number from 1 to %d.", PATTERN_MAX_TRACKS);
        return 1;
    }
    return 0;
}

// A slot can be empty, so its pointer is tested before its flags. When several patterns are
// selected, the lowest slot wins.
int first_selected(const zarnow_engine* e) {
    for (int slot = 0; slot < e->patterns_num; slot++)
        if (e->patterns[slot] && (e->pattern_infos[slot].flags & ZARNOW_INFO_SELECTED)) return slot;
    return -1;
}

}  // namespace

int pattern_properties_run(studio* s) {
    document* doc = &s->doc;
    const zarnow_engine* song = doc->song;
    const int slot = first_selected(song);
    if (slot < 0) {
        studio_say(s, "Select a pattern first: its properties are shown for the selected one");
        return 0;
    }
    // The song is only read here, to fill the form; the change itself goes through document_apply.
    const zarnow_pattern* p = song->patterns[slot];
    const zarnow_pattern_info& info = song->pattern_infos[slot];
    form_field fields[FIELDS] = {{"Name", ""}, {"Lines", ""}, {"Tracks", ""}};
    std::snprintf(fields[FIELD_NAME].text, FORM_TEXT_BYTES, "%s", p->name);
    std::snprintf(fields[FIELD_LINES].text, FORM_TEXT_BYTES, "%d", p->lines);
    std::snprintf(fields[FIELD_TRACKS].text, FORM_TEXT_BYTES, "%d", p->channels);
    char note[FORM_WHY_BYTES * 2];
    const char* shrink = "Fewer lines or tracks hide the cells beyond them;\nthey come back when the pattern grows again.";
    if (info.flags & ZARNOW_INFO_CLONE)
        std::snprintf(note, sizeof note, "A clone of pattern %d: the name, lines and tracks\nare those of its cells, which both show.\n%s",
                      info.parent, shrink);
    else
        std::snprintf(note, sizeof note, "At line %d. %s", info.x, shrink);
    char title[48];
    std::snprintf(title, sizeof title, "Pattern %d", slot);

    typed_size typed{};
    // Raised only while the dialog runs. It is lowered before the answer is looked at, so that
    // cancelling restores the count too.
    s->modal++;
    int accepted = form_dialog_run(title, fields, FIELDS, note, check, &typed, s->wm);
    s->modal--;
    if (!accepted) return 0;
    document_command c = pattern_properties(slot, fields[FIELD_NAME].text, typed.lines, typed.tracks);
    // document_apply answers 0 for success, which becomes the 1 promised to the caller.
    return document_apply(doc, &c) == 0;
}
