// SPDX-License-Identifier: MIT
// The plan of the album as JSON, for the checks that judge the score: per
// track its tempo, key, swing and ritardando, the parts with their roles,
// the lead's ceiling and climax, the progressions as written, and per
// section its kind, bars, key, ending, parts and the chord of every half
// bar (degree in the section's key, root, third, seventh, bass).
#include <cstdio>
#include <cstring>

#include "tools/album/album.h"
#include "tools/album/melody.h"
#include "tools/album/music.h"

namespace {

constexpr const char* ROLE_NAMES[] = {"bass", "pad", "lead", "arp", "drum"};
static_assert(sizeof(ROLE_NAMES) / sizeof(ROLE_NAMES[0]) == ROLE_DRUM + 1);
constexpr const char* ENDING_NAMES[] = {"none", "fade", "cold stop", "held chord", "ritardando"};
static_assert(sizeof(ENDING_NAMES) / sizeof(ENDING_NAMES[0]) == END_RITARDANDO + 1);
constexpr const char* SOUND_NAMES[] = {"triangle", "saw",  "square", "dirty", "noise hat", "noise snare",
                                       "fm bass",  "fm bell", "fm lead", "kick", "pad",  "choir",
                                       "organ",    "bell", "piano",  "strings", "sampled snare"};
static_assert(sizeof(SOUND_NAMES) / sizeof(SOUND_NAMES[0]) == SND_SMP_SNARE + 1);

// What a drum part is, for the checks: kick, snare (snares and claps), rim
// (the sampled snare played an octave up), crash (a "*" style) or hat.
constexpr int RIM_OCTAVE = 5;
const char* drum_kind(const part_score& p) {
    if (p.sound == SND_KICK) return "kick";
    if (p.sound == SND_SMP_SNARE && p.octave >= RIM_OCTAVE) return "rim";
    if (p.sound == SND_GEN_SNARE || p.sound == SND_SMP_SNARE) return "snare";
    if (p.style[0] == '*' && (p.style[1] == 0 || p.style[1] == ' ')) return "crash";
    return "hat";
}

// The part's name as a stem file calls it: spaces become '_'.
void print_stem_name(FILE* f, const char* name) {
    std::fputc('"', f);
    for (const char* c = name; *c; c++) std::fputc(*c == ' ' ? '_' : *c, f);
    std::fputc('"', f);
}

void print_parts(FILE* f, const track_score& t, const char* keys) {
    bool first = true;
    for (int i = 0; i < MAX_PARTS && t.parts[i].name; i++) {
        if (!std::strchr(keys, t.parts[i].key)) continue;
        if (!first) std::fputs(", ", f);
        print_stem_name(f, t.parts[i].name);
        first = false;
    }
}

void print_chord(FILE* f, const chord& c, const key_sig& k) {
    const int third = ((c.tones[1] - c.tones[0]) % 12 + 12) % 12;
    std::fprintf(f, "{\"degree\": %d, \"root\": %d, \"third\": %d, \"seventh\": %s, \"bass\": %d, \"text\": \"%s\"}",
                 c.degree + 1, ((k.root + c.tones[0]) % 12 + 12) % 12, third, c.count == 4 ? "true" : "false",
                 ((k.root + c.tones[c.bass]) % 12 + 12) % 12, c.text);
}

int print_track(FILE* f, const track_score& t) {
    static track_form form;
    if (parse_form(t, &form)) return 1;
    std::fprintf(f, "  {\"file\": \"%.*s\", \"title\": \"%s\", \"bpm\": %d, \"root\": %d, \"scale\": \"%s\", "
                    "\"swing\": %d, \"ritardando\": %d, \"hook\": \"%s\",\n   \"parts\": [",
                 static_cast<int>(std::strlen(t.file) - std::strlen(".zarnow")), t.file, t.title, t.bpm, t.root,
                 scale_name(t.scale), t.swing, t.ritardando, t.hook ? t.hook : "");
    for (int i = 0; i < MAX_PARTS && t.parts[i].name; i++) {
        const part_score& p = t.parts[i];
        std::fprintf(f, "%s\n    {\"key\": \"%c\", \"name\": ", i ? "," : "", p.key);
        print_stem_name(f, p.name);
        std::fprintf(f, ", \"role\": \"%s\", \"kind\": \"%s\", \"sound\": \"%s\", \"type\": \"%s\"", ROLE_NAMES[p.role],
                     p.role == ROLE_DRUM ? drum_kind(p) : ROLE_NAMES[p.role], SOUND_NAMES[p.sound], sound_type(p.sound));
        if (p.role == ROLE_LEAD) {
            lead_source lead;
            if (parse_lead(t, p, form, &lead)) return 1;
            // The climax sounds in the key of the first climax section.
            int shift = 0;
            key_sig key{t.root, t.scale};
            for (int k = 0; k < form.count; k++) {
                if (form.sections[k].kind == 'C') {
                    shift = form.sections[k].shift, key = form.sections[k].key;
                    break;
                }
            }
            std::fprintf(f, ", \"ceiling\": %d, \"climax\": %d", sound_ceiling(p.sound),
                         12 * p.octave + t.root + shift + degree_semitone(lead.climax, key.scale));
        }
        std::fputc('}', f);
    }
    std::fputs("],\n   \"progressions\": [", f);
    for (int i = 0; i < MAX_PROGRESSIONS && t.harmony[i].chords; i++)
        std::fprintf(f, "%s{\"kinds\": \"%s\", \"chords\": \"%s\"}", i ? ", " : "", t.harmony[i].kinds,
                     t.harmony[i].chords);
    std::fputs("],\n   \"sections\": [", f);
    for (int i = 0; i < form.count; i++) {
        const section& s = form.sections[i];
        std::fprintf(f, "%s\n    {\"kind\": \"%c\", \"first_bar\": %d, \"bars\": %d, \"root\": %d, \"scale\": \"%s\", "
                        "\"ending\": \"%s\", \"parts\": [",
                     i ? "," : "", s.kind, s.first_bar, s.bars, s.key.root, scale_name(s.key.scale),
                     ENDING_NAMES[s.ending]);
        print_parts(f, t, s.parts);
        std::fputs("], \"join\": [", f);
        print_parts(f, t, s.join);
        std::fputs("],\n     \"chords\": [", f);
        if (s.kind != 'T') {
            for (int h = 0; h < 2 * s.bars; h++) {
                if (h) std::fputs(", ", f);
                print_chord(f, chord_at(s, h * HALF_BAR), s.key);
            }
        }
        std::fputs("]}", f);
    }
    std::fputs("]}", f);
    return 0;
}

}  // namespace

int print_plan(const char* path) {
    FILE* f = std::strcmp(path, "-") ? std::fopen(path, "w") : stdout;
    if (!f) {
        std::fprintf(stderr, "album: cannot write %s\n", path);
        return 1;
    }
    std::fprintf(f, "{\"lines_per_bar\": %d, \"preroll_lines\": %d, \"tracks\": [\n", STEPS, PREROLL_LINES);
    int rc = 0;
    for (int i = 0; i < album_tracks_num && !rc; i++) {
        rc = print_track(f, album_tracks[i]);
        std::fputs(i + 1 < album_tracks_num ? ",\n" : "\n", f);
    }
    std::fputs("]}\n", f);
    if (f != stdout) rc |= std::fclose(f) != 0;
    return rc;
}
