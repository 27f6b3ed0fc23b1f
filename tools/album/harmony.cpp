// SPDX-License-Identifier: MIT
// Harmony and form of a track: scales, the chord tokens of the score turned
// into chords (suspensions, sevenths, inversions, two chords a bar), and the
// section list turned into sections, each in its key with its progression.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/album/music.h"

namespace {

// Turns a track's score text into sections that carry their key and chords. The section list is
// parsed first, because each section's key decides the scale in which its progression's degrees
// become semitones. The sections then point at progressions held in the same track_form, and the
// lookups by step, tone or part read that result without parsing again.
constexpr int SCALES[][7] = {
    {0, 2, 4, 5, 7, 9, 11},
    {0, 2, 3, 5, 7, 8, 10},
    {0, 2, 3, 5, 7, 9, 10},
    {0, 2, 3, 5, 7, 8, 11},
};
constexpr const char* SCALE_NAMES[] = {"major", "minor", "dorian", "harmonic minor"};
// Both tables are indexed by scale_kind, so their rows must keep its order; this checks only that
// they are equally long.
static_assert(sizeof(SCALE_NAMES) / sizeof(SCALE_NAMES[0]) == sizeof(SCALES) / sizeof(SCALES[0]));

// One chord: a degree digit and its suffixes (see harmony_score); the text
// ends at `end`. Returns false when it does not read as a chord.
bool parse_chord(const char* s, const char* end, scale_kind sc, chord* c) {
    if (s >= end || *s < '1' || *s > '7') return false;
    *c = chord{};
    c->degree = *s++ - '1';
    for (int i = 0; i < 3; i++) {
        // Degrees may run past 6 and so into the next octave: '7' in major stacks degrees 6, 8,
        // 10, which are semitones 11, 14, 17.
        c->tone_degrees[i] = c->degree + 2 * i;
        c->tones[i] = degree_semitone(c->tone_degrees[i], sc);
    }
    c->count = 3;
    for (; s < end; s++) {
        switch (*s) {
        // Changes only the third's semitone, not its degree: "5M" in minor turns 7, 10, 14 into 7,
        // 11, 14. Suffixes apply from left to right, so the last one that touches the third wins.
        case 'M': c->tones[1] = c->tones[0] + 4; break;
        case 'm': c->tones[1] = c->tones[0] + 3; break;
        // The suspended note takes the third's slot, so the chord still has three tones and '/3'
        // then puts this note in the bass.
        case 's':
            c->tone_degrees[1] = c->degree + 3;
            c->tones[1] = degree_semitone(c->tone_degrees[1], sc);
            break;
        case '2':
            c->tone_degrees[1] = c->degree + 1;
            c->tones[1] = degree_semitone(c->tone_degrees[1], sc);
            break;
        case '7':
            c->tone_degrees[3] = c->degree + 6;
            c->tones[3] = degree_semitone(c->tone_degrees[3], sc);
            c->count = 4;
            break;
        case '/':
            if (s + 1 >= end || (s[1] != '3' && s[1] != '5')) return false;
            // An index into tones, not a degree or a semitone.
            c->bass = s[1] == '3' ? 1 : 2;
            s++;
            break;
        default: return false;
        }
    }
    return true;
}

}  // namespace

int degree_semitone(int degree, scale_kind sc) {
    // Rounds down for negative degrees, where plain division would round towards zero and leave a
    // negative index: degree -1 gives octave -1 and index 6, which is 11 - 12 = -1 in major.
    int oct = degree >= 0 ? degree / 7 : -((6 - degree) / 7);
    return SCALES[sc][degree - 7 * oct] + 12 * oct;
}

const char* scale_name(scale_kind sc) { return SCALE_NAMES[sc]; }

int parse_progression(const char* text, scale_kind sc, progression* out) {
    *out = progression{};
    out->text = text;
    for (const char* s = text; *s;) {
        while (*s == ' ') s++;
        if (!*s) break;
        const char* end = s;
        while (*end && *end != ' ') end++;
        // Checked before the halves are written, so a progression of exactly the maximum length
        // still passes.
        if (out->bars == MAX_PROGRESSION_BARS) {
            std::fprintf(stderr, "album: progression \"%s\" is longer than %d bars\n", text, MAX_PROGRESSION_BARS);
            return 1;
        }
        const char* comma = static_cast<const char*>(std::memchr(s, ',', end - s));
        chord* half = &out->half[2 * out->bars];
        const bool ok = comma ? parse_chord(s, comma, sc, &half[0]) && parse_chord(comma + 1, end, sc, &half[1])
                              : parse_chord(s, end, sc, &half[0]);
        if (!ok) {
            std::fprintf(stderr, "album: bad chord \"%.*s\" in \"%s\"\n", static_cast<int>(end - s), s, text);
            return 1;
        }
        // Must follow the parsing, since parse_chord resets the whole chord, its text included.
        std::snprintf(half[0].text, sizeof half[0].text, "%.*s", static_cast<int>((comma ? comma : end) - s), s);
        if (comma) std::snprintf(half[1].text, sizeof half[1].text, "%.*s", static_cast<int>(end - comma - 1), comma + 1);
        else half[1] = half[0];
        out->bars++;
        s = end;
    }
    if (out->bars == 0) {
        std::fprintf(stderr, "album: empty progression\n");
        return 1;
    }
    return 0;
}

int chord_tone_index(const chord& c, int semitone) {
    // Compares pitch classes, so octaves don't matter: tone 14 matches semitone 2. The second
    // modulo keeps negative differences in 0..11.
    for (int i = 0; i < c.count; i++)
        if (((c.tones[i] - semitone) % 12 + 12) % 12 == 0) return i;
    return -1;
}

const chord& chord_at(const section& s, int step) {
    const int half = step / HALF_BAR;
    // Every bar fills two halves, even with a single chord, so a 4-bar progression wraps after 8
    // and half 9 reads entry 1. The modulus is never zero for a parsed progression, as empty ones
    // are refused.
    return s.prog->half[half % (2 * s.prog->bars)];
}

bool has_part(const section& s, char key) { return std::strchr(s.parts, key) || std::strchr(s.join, key); }

namespace {

// The section list of a track into out; the count, or -1 after printing why.
int parse_sections(const track_score& t, section* out) {
    int n = 0, bar = 0;
    int seen[128] = {};
    for (const char* s = t.sections; *s;) {
        while (*s == ' ') s++;
        if (!*s) break;
        if (n == MAX_SECTIONS) {
            std::fprintf(stderr, "album: %s: more than %d sections\n", t.file, MAX_SECTIONS);
            return -1;
        }
        section x{};
        x.kind = *s++;
        // A primed section becomes kind 'a', with its own harmony lookup and its own count of
        // occurrences.
        if (*s == '\'') {
            x.kind = 'a';
            s++;
        }
        // Moves s past the number. Without digits the count is 0, which the length check below
        // refuses.
        x.bars = static_cast<int>(std::strtol(s, const_cast<char**>(&s), 10));
        x.key = {t.root, t.scale};
        if (*s == '^') {
            x.shift = static_cast<int>(std::strtol(s + 1, const_cast<char**>(&s), 10));
            // The root is folded into an octave while shift keeps the full distance: root 9
            // shifted by 5 gives root 2.
            x.key.root = (t.root + x.shift) % 12;
            if (*s == 'M') x.key.scale = SCALE_MAJOR, s++;
            else if (*s == 'm') x.key.scale = SCALE_MINOR, s++;
        }
        switch (*s) {
        case '>': x.ending = END_FADE, s++; break;
        case '!': x.ending = END_COLD, s++; break;
        case '=': x.ending = END_HELD, s++; break;
        case '~': x.ending = END_RITARDANDO, s++; break;
        default: break;
        }
        if (*s == ':') s++;
        int k = 0;
        while (*s && *s != ' ' && *s != '+' && k < MAX_PARTS) x.parts[k++] = *s++;
        k = 0;
        if (*s == '+') s++;
        while (*s && *s != ' ' && k < MAX_PARTS) x.join[k++] = *s++;
        // Anything left here means a list hit MAX_PARTS; without this check the rest would be read
        // as a new section.
        if (*s && *s != ' ') {
            std::fprintf(stderr, "album: %s: section %d lists too many parts\n", t.file, n);
            return -1;
        }
        const bool tail = x.kind == 'T';
        // Sections must be whole blocks, the unit in which style_bar changes variants; only a tail
        // may be shorter, and it is at most one block.
        if (tail ? x.bars < 1 || x.bars > BLOCK_BARS : x.bars <= 0 || x.bars % BLOCK_BARS) {
            std::fprintf(stderr, "album: %s: section %c has %d bars\n", t.file, x.kind, x.bars);
            return -1;
        }
        x.first_bar = bar;
        x.index = n;
        x.occurrence = seen[static_cast<unsigned char>(x.kind)]++;
        bar += x.bars;
        out[n++] = x;
    }
    for (int i = 0; i + 1 < n; i++) {
        // The loop leaves out the last section, which may be a tail or have an ending. An earlier
        // one may have an ending only if a tail follows it directly.
        if (out[i].kind == 'T' || (out[i].ending != END_NONE && out[i + 1].kind != 'T')) {
            std::fprintf(stderr, "album: %s: only the last section with notes ends, and the tail comes last\n", t.file);
            return -1;
        }
    }
    return n;
}

// The harmony entry a section kind takes: the first that names it, else the first.
const harmony_score& harmony_for(const track_score& t, char kind) {
    for (const harmony_score& h : t.harmony)
        if (h.kinds && std::strchr(h.kinds, kind)) return h;
    return t.harmony[0];
}

}  // namespace

int parse_form(const track_score& t, track_form* f) {
    *f = track_form{};
    f->count = parse_sections(t, f->sections);
    // Catches both the -1 of a failed parse and an empty list. The first harmony entry must have
    // chords because any unnamed kind falls back on it.
    if (f->count <= 0 || !t.harmony[0].chords) {
        std::fprintf(stderr, "album: %s: no sections or no chords\n", t.file);
        return 1;
    }
    for (int i = 0; i < f->count; i++) {
        section& s = f->sections[i];
        if (parse_progression(harmony_for(t, s.kind).chords, s.key.scale, &f->progs[i])) return 1;
        // Points into f itself, so a plain copy of the form would still refer to the original's
        // progressions.
        s.prog = &f->progs[i];
    }
    f->last_played = f->sections[f->count - 1].kind == 'T' ? f->count - 2 : f->count - 1;
    return 0;
}
