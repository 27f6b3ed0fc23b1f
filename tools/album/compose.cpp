// Turns one track of the score into patterns on the timeline: sections of
// 4-bar blocks, one 64-line pattern per playing part and block (a block equal
// to an earlier one of the same part becomes a clone), plus a pattern for the
// controller lanes and tempo changes, and a last pattern without notes for
// the tail.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/mem.h"
#include "modnet/modnet.h"
#include "song/zarnow.h"
#include "tools/album/album.h"

namespace {

constexpr int STEPS = 16;  // lines per bar: four per beat at 6 ticks per line
constexpr int BLOCK_BARS = 4;
constexpr int BLOCK_LINES = BLOCK_BARS * STEPS;
constexpr int MAX_TRACKS = 8;
constexpr int TICKS_PER_LINE = 6;
// The song opens with one line of a single tick and no notes: a Filter
// glides from its start values to its settings in its first 5 ms, which a
// note already sounding through it would carry as a step.
constexpr int PREROLL_LINES = 1;
constexpr int PREROLL_SPEED = 1;

constexpr int SCALES[][7] = {
    {0, 2, 4, 5, 7, 9, 11},
    {0, 2, 3, 5, 7, 8, 10},
    {0, 2, 3, 5, 7, 9, 10},
    {0, 2, 3, 5, 7, 8, 11},
};

struct chord {
    int degree;  // 0-based scale degree of the root
    int tones[4];  // semitones above the key root
    int count;
};

struct section {
    char kind;  // 'I', 'A', 'a' (A'), 'B', 'D', 'O', 'T' (tail)
    int bars, first_bar, index;
    bool fade, picardy;
    char parts[MAX_PARTS + 1];
    char join[MAX_PARTS + 1];  // parts that join halfway through
};

// Deterministic generator for the melodies (the engine's own random state
// belongs to the patterns' icons and the noise tables).
struct rng {
    uint32_t s;
    int next(int n) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return static_cast<int>(s % static_cast<uint32_t>(n));
    }
};

int degree_semitone(int degree, scale_kind sc) {
    int oct = degree >= 0 ? degree / 7 : -((6 - degree) / 7);
    return SCALES[sc][degree - 7 * oct] + 12 * oct;
}

int parse_chords(const char* text, scale_kind sc, chord* out, int max) {
    int n = 0;
    for (const char* s = text; *s && n < max;) {
        while (*s == ' ') s++;
        if (*s < '1' || *s > '7') break;
        chord c{};
        c.degree = *s++ - '1';
        c.tones[0] = degree_semitone(c.degree, sc);
        c.tones[1] = degree_semitone(c.degree + 2, sc);
        c.tones[2] = degree_semitone(c.degree + 4, sc);
        c.count = 3;
        for (; *s && *s != ' '; s++) {
            if (*s == 'M') c.tones[1] = c.tones[0] + 4;
            if (*s == 'm') c.tones[1] = c.tones[0] + 3;
            if (*s == '7') c.tones[c.count++] = degree_semitone(c.degree + 6, sc);
        }
        out[n++] = c;
    }
    return n;
}

int parse_sections(const char* text, section* out, int max) {
    int n = 0, bar = 0;
    for (const char* s = text; *s && n < max;) {
        while (*s == ' ') s++;
        if (!*s) break;
        section x{};
        x.kind = *s++;
        if (*s == '\'') {
            x.kind = 'a';
            s++;
        }
        x.bars = static_cast<int>(std::strtol(s, const_cast<char**>(&s), 10));
        if (*s == '>') x.fade = true, s++;
        if (*s == '<') x.fade = x.picardy = true, s++;
        if (*s == ':') s++;
        int k = 0;
        while (*s && *s != ' ' && *s != '+' && k < MAX_PARTS) x.parts[k++] = *s++;
        k = 0;
        if (*s == '+') s++;
        while (*s && *s != ' ' && k < MAX_PARTS) x.join[k++] = *s++;
        const bool tail = x.kind == 'T';
        if (tail ? x.bars < 1 || x.bars > BLOCK_BARS : x.bars <= 0 || x.bars % BLOCK_BARS) {
            std::fprintf(stderr, "album: section %c has %d bars\n", x.kind, x.bars);
            return -1;
        }
        x.first_bar = bar;
        x.index = n;
        bar += x.bars;
        out[n++] = x;
    }
    for (int i = 0; i + 1 < n; i++) {
        if (out[i].kind == 'T') {
            std::fprintf(stderr, "album: the tail must be the last section\n");
            return -1;
        }
    }
    return n;
}

uint8_t velocity_byte(int v) { return static_cast<uint8_t>((v < 0 ? 0 : v > 256 ? 256 : v) / 2 + 1); }

// The cells of one part (or the lane pattern) in one block.
struct grid {
    zarnow_cell cells[BLOCK_LINES][MAX_TRACKS];
    int tracks, lines;
    zarnow_cell& at(int line, int track) { return cells[line][track]; }
};

struct context {
    const track_score* t;
    zarnow_engine* e;
    section sections[16];
    int sections_num;
    int last_played;  // the last section with notes (a tail follows it)
    chord chords_a[16], chords_b[16];
    int chords_a_num, chords_b_num;
    int part_slot[MAX_PARTS];
    // Earlier patterns per part (and one more row for the lanes), to clone.
    std::vector<int> made[MAX_PARTS + 1];
};

chord chord_at(const context& c, const section& s, int bar_in_section) {
    const bool b = (s.kind == 'B' || s.kind == 'D') && c.chords_b_num;
    chord ch = b ? c.chords_b[bar_in_section % c.chords_b_num] : c.chords_a[bar_in_section % c.chords_a_num];
    if (s.picardy && bar_in_section == s.bars - 1) parse_chords("1M", c.t->scale, &ch, 1);
    return ch;
}

// Velocity factor of a fading section: from 1 down to 0 at its end.
double fade_at(const section& s, int bar_in_section, int step) {
    if (!s.fade) return 1.0;
    return 1.0 - (bar_in_section * STEPS + step) / static_cast<double>(s.bars * STEPS);
}

// The text a bar of a style plays: a fill (one bar) or a variant, whose
// text of 16, 32 or 64 steps runs over the block.
struct bar_text {
    const char* s;
    int n;
    bool fill;
    char at(int step) const { return n ? s[step % n] : '.'; }
    bool has(char k) const { return std::memchr(s, k, n) != nullptr; }
};

// The style a part plays in a section: its A' text there, else its own.
const char* style_of(const part_score& p, const section& s) { return s.kind == 'a' && p.alt ? p.alt : p.style; }

// The text for bar `bar` of the section: the fill after '|' on the last bar
// of every 8 bars and of the section, else the variant (separated by ';')
// whose turn the bar's block has; the turns start one further on in every
// section, so that a section repeated later does not repeat its blocks.
bar_text style_bar(const char* style, const section& s, int bar) {
    const char* fill = std::strchr(style, '|');
    const char* end = fill ? fill : style + std::strlen(style);
    if (fill && (bar % 8 == 7 || bar == s.bars - 1)) return {fill + 1, static_cast<int>(std::strlen(fill + 1)), true};
    int variants = 1;
    for (const char* c = style; c < end; c++) variants += *c == ';';
    int pick = (bar / BLOCK_BARS + s.index) % variants;
    const char* from = style;
    while (pick-- > 0) from = std::strchr(from, ';') + 1;
    const char* to = from;
    while (to < end && *to != ';') to++;
    return {from, static_cast<int>(to - from), false};
}

int nearest_octave(int semitone, int centre) {
    int n = semitone;
    while (n < centre - 6) n += 12;
    while (n >= centre + 6) n -= 12;
    return n;
}

void note_off(grid& g, int line, int track, uint8_t module) { g.at(line, track) = {ZARNOW_NOTE_OFF, 0, module, 0, 0, 0}; }

// The velocity a track's voice has after its note and the volume slides on
// it, so that a held note in a fading section follows the fade: on a held
// line where the voice is louder than the fade asks by a line's worth of
// slide or more, a volume slide down (effect 10) brings it there.
struct fader {
    int velocity = 0;
    void started(int v) { velocity = v < 0 ? 0 : v > 256 ? 256 : v; }
    void held(grid& g, int line, int track, int wanted) {
        zarnow_cell& c = g.at(line, track);
        const int per_tick = (velocity - wanted) / TICKS_PER_LINE;
        if (c.note || c.ctl_effect || per_tick <= 0) return;
        c.ctl_effect = ZARNOW_EFFECT_VOLUME_SLIDE;
        c.value = static_cast<uint16_t>(per_tick > 255 ? 255 : per_tick);
        velocity -= c.value * TICKS_PER_LINE;
    }
};

// A note; the velocity byte stores v / 2 + 1, which plays as v rounded down
// to even, what *f then holds.
void note_on(grid& g, int line, int track, int note, int velocity, uint8_t module, fader* f = nullptr) {
    if (note < 0) note = 0;
    if (note > 118) note = 118;
    const uint8_t v = velocity_byte(velocity);
    g.at(line, track) = {static_cast<uint8_t>(note + 1), v, module, 0, 0, 0};
    if (f) f->started(2 * v - 2);
}

// Walks the steps of a block's bars: step(line, bar, st, k, pat) gets the
// block line, the bar in the section, the step in the bar, the style
// character for that step and the bar's style text.
template <class Step>
void for_each_step(const part_score& p, const section& s, int first_bar, Step step) {
    const char* style = style_of(p, s);
    for (int b = 0; b < BLOCK_BARS; b++) {
        const int bar = first_bar + b;
        const bar_text pat = style_bar(style, s, bar);
        for (int st = 0; st < STEPS; st++) step(b * STEPS + st, bar, st, pat.at(pat.fill ? st : b * STEPS + st), pat);
    }
}

// Base velocities of the roles' notes (before a fade).
constexpr int BASS_VELOCITY = 220, PAD_VELOCITY = 200, ARP_VELOCITY = 190;
constexpr int DRUM_VELOCITY = 240, DRUM_SOFT_VELOCITY = 150, DRUM_GHOST_VELOCITY = 170;
// The lead accents the first step of every beat.
constexpr int LEAD_VELOCITY = 170, LEAD_ACCENT_VELOCITY = 210;

void bass_block(const context& c, const part_score& p, const section& s, int first_bar, uint8_t mod, grid& g) {
    g.tracks = 1;
    const int base = 12 * p.octave + c.t->root;
    bool sounding = false;
    fader f;
    for_each_step(p, s, first_bar, [&](int line, int bar, int st, char k, const bar_text&) {
        const chord ch = chord_at(c, s, bar);
        int root = base + ((ch.tones[0] % 12) + 12) % 12;
        int v = static_cast<int>(BASS_VELOCITY * fade_at(s, bar, st));
        if (k == 'x') note_on(g, line, 0, root, v, mod, &f), sounding = true;
        else if (k == 'o') note_on(g, line, 0, root + 12, v, mod, &f), sounding = true;
        else if (k == '5') note_on(g, line, 0, root + ch.tones[2] - ch.tones[0], v, mod, &f), sounding = true;
        else if (k == '.' && sounding) note_off(g, line, 0, mod), sounding = false;
        else if (s.fade && sounding) f.held(g, line, 0, v);
    });
}

void pad_block(const context& c, const part_score& p, const section& s, int first_bar, uint8_t mod, grid& g) {
    const int centre = 12 * p.octave + 7;
    bool sounding = false;
    fader f[4];
    g.tracks = 1;
    for_each_step(p, s, first_bar, [&](int line, int bar, int st, char k, const bar_text&) {
        const chord ch = chord_at(c, s, bar);
        if (ch.count > g.tracks) g.tracks = ch.count;
        int v = static_cast<int>(PAD_VELOCITY * fade_at(s, bar, st));
        for (int i = 0; i < 4; i++) {
            if (k == 'x') {
                if (i < ch.count) note_on(g, line, i, nearest_octave(c.t->root + ch.tones[i], centre), v, mod, &f[i]);
                else if (sounding) note_off(g, line, i, mod);
            } else if (k == '.' && sounding) {
                note_off(g, line, i, mod);
            } else if (s.fade && sounding) {
                f[i].held(g, line, i, v);
            }
        }
        if (k == 'x') sounding = true;
        if (k == '.') sounding = false;
    });
}

void arp_block(const context& c, const part_score& p, const section& s, int first_bar, uint8_t mod, grid& g) {
    g.tracks = 1;
    const int base = 12 * p.octave + c.t->root;
    bool sounding = false;
    fader f;
    for_each_step(p, s, first_bar, [&](int line, int bar, int st, char k, const bar_text& pat) {
        const chord ch = chord_at(c, s, bar);
        int root = ((ch.tones[0] % 12) + 12) % 12;
        int v = static_cast<int>(ARP_VELOCITY * fade_at(s, bar, st));
        if (k >= '0' && k <= '4') {
            int i = k - '0';
            int tone = i < 3 ? ch.tones[i] - ch.tones[0] : i == 3 ? 12 : ch.tones[1] - ch.tones[0] + 12;
            note_on(g, line, 0, base + root + tone, v, mod, &f);
            sounding = true;
        } else if (k == 'A' || (k == '-' && sounding && pat.has('A'))) {
            if (k == 'A') note_on(g, line, 0, base + root, v, mod, &f);
            else if (s.fade) f.held(g, line, 0, v);
            zarnow_cell& cell = g.at(line, 0);
            // The arpeggio and a fade's slide share the effect column: the
            // arpeggio keeps it, and the fade waits for the next note.
            cell.ctl_effect = ZARNOW_EFFECT_ARPEGGIO;
            cell.value = static_cast<uint16_t>((ch.tones[1] - ch.tones[0]) << 8 | (ch.tones[2] - ch.tones[0]));
            sounding = true;
        } else if (k == '.' && sounding) {
            note_off(g, line, 0, mod);
            sounding = false;
        } else if (s.fade && sounding) {
            f.held(g, line, 0, v);
        }
    });
}

// Drums sound on the key's root nearest to C of their octave, so that a
// kick's body (and a sampled drum's) is tuned to the song.
void drum_block(const context& c, const part_score& p, const section& s, int first_bar, uint8_t mod, grid& g) {
    g.tracks = 1;
    const int note = 12 * p.octave + (c.t->root + 6) % 12 - 6;
    for_each_step(p, s, first_bar, [&](int line, int bar, int st, char k, const bar_text&) {
        double f = fade_at(s, bar, st);
        if (k == 'x') note_on(g, line, 0, note, static_cast<int>(DRUM_VELOCITY * f), mod);
        if (k == 'o') note_on(g, line, 0, note, static_cast<int>(DRUM_SOFT_VELOCITY * f), mod);
        if (k == 'g') {
            note_on(g, line, 0, note, static_cast<int>(DRUM_GHOST_VELOCITY * f), mod);
            g.at(line, 0).ctl_effect = ZARNOW_EFFECT_SAMPLE_OFFSET;
            g.at(line, 0).value = 6;  // skip the first 1536 frames: a soft ghost stroke
        }
    });
}

// The melody of one block: a two-bar statement and its answer. The answer
// replays the statement's choices (the generator restarts from the same
// state) and departs from it for its last eight steps, so the phrases repeat
// and vary. A different seed per section kind gives A and B their own tunes;
// the third block of a section states a second motif (the form a a b a), and
// every block's answer ends its own way.
void lead_block(const context& c, const part_score& p, const section& s, int first_bar, uint8_t mod, grid& g) {
    g.tracks = 1;
    const char* rhythm = style_of(p, s);
    const bool glide = rhythm[0] == '/', scoop = rhythm[0] == '~';
    if (glide || scoop) rhythm++;
    const int len = static_cast<int>(std::strlen(rhythm));
    const char kind = s.kind == 'a' ? 'A' : s.kind == 'D' ? 'B' : s.kind;
    const uint32_t block = static_cast<uint32_t>(first_bar / BLOCK_BARS);
    const uint32_t seed = static_cast<uint32_t>(c.t->seed) * 2654435761u + static_cast<uint32_t>(kind) * 40503u + 1 +
                          (block == 2 ? 0x51ED27u : 0);
    const uint32_t tail_seed = seed ^ 0x9E3779B9u ^ (block * 77u + static_cast<uint32_t>(s.index) * 1013u);
    const bool varied = s.kind == 'a';
    const scale_kind sc = c.t->scale;
    const int base = 12 * (p.octave - 1) + c.t->root;
    int prev_deg;  // scale degrees above the root an octave below the part's register
    bool sounding = false;
    int held_line = -1;
    fader f;
    for (int half = 0; half < 2; half++) {
        rng r{seed};
        rng tail{tail_seed};
        int dir = 1;
        prev_deg = 7;
        for (int st = 0; st < 2 * STEPS; st++) {
            const int bar = first_bar + half * 2 + st / STEPS;
            const int line = (half * 2) * STEPS + st;
            const chord ch = chord_at(c, s, bar);
            const char k = len ? rhythm[st % len] : '.';
            const bool ending = half == 1 && st >= 3 * STEPS / 2;
            rng& src = ending ? tail : r;
            if (k == 'x') {
                int deg;
                if (st % 8 == 0 || ending) {
                    int best = prev_deg, best_d = 99;
                    for (int octave = 0; octave < 3; octave++)
                        for (int i = 0; i < 3; i++) {
                            int d = ch.degree + 2 * i + 7 * (octave - 1);
                            if (i == 1 && ch.tones[1] != degree_semitone(ch.degree + 2, sc)) continue;
                            // Near the line's direction, rarely the same note again.
                            int dist = std::abs(d - (prev_deg + dir)) * 2 + src.next(3) + (d == prev_deg ? 3 : 0);
                            if (d >= 2 && d <= 13 && dist < best_d) best = d, best_d = dist;
                        }
                    deg = best;
                } else {
                    int move = 1 + src.next(3) / 2;
                    if (src.next(4) == 0) dir = -dir;
                    deg = prev_deg + dir * move;
                }
                if (deg > 12) deg -= 2, dir = -1;
                if (deg < 3) deg += 2, dir = 1;
                int note = base + degree_semitone(deg, sc) + (varied && half == 1 ? 12 : 0);
                int v = static_cast<int>((st % 4 == 0 ? LEAD_ACCENT_VELOCITY : LEAD_VELOCITY) * fade_at(s, bar, st));
                if (scoop && !sounding && line + 1 < BLOCK_LINES && rhythm[(st + 1) % len] == '-') {
                    note_on(g, line, 0, note - 2, v, mod, &f);
                    g.at(line + 1, 0) = {static_cast<uint8_t>(note + 1), 0, 0, 0, ZARNOW_EFFECT_SLIDE_TO_NOTE, 24};
                } else if (glide && sounding) {
                    g.at(line, 0) = {static_cast<uint8_t>(note + 1), 0, 0, 0, ZARNOW_EFFECT_SLIDE_TO_NOTE, 40};
                } else {
                    note_on(g, line, 0, note, v, mod, &f);
                }
                prev_deg = deg;
                sounding = true;
                held_line = line;
            } else if (k == '.' && sounding) {
                note_off(g, line, 0, mod);
                // Long notes bend at their end: down after the statement, up after the answer.
                if (scoop && line - held_line >= 4) {
                    for (int l = line - 2; l < line; l++) {
                        g.at(l, 0).ctl_effect = half ? ZARNOW_EFFECT_SLIDE_UP : ZARNOW_EFFECT_SLIDE_DOWN;
                        g.at(l, 0).value = 10;
                    }
                }
                sounding = false;
            } else if (s.fade && sounding) {
                f.held(g, line, 0, static_cast<int>(LEAD_VELOCITY * fade_at(s, bar, st)));
            }
        }
    }
}

// Event value that makes the engine store `real` in controller c of m.
uint16_t ctl_event_value(int m, int c, int real, zarnow_engine* e) {
    const modnet_ctl& ctl = e->net->modules[m].ctls[c];
    if (ctl.type == MODNET_CTL_DIRECT) return static_cast<uint16_t>(real);
    int64_t range = ctl.max - ctl.min;
    if (range <= 0) return 0;
    int64_t v = ((static_cast<int64_t>(real - ctl.min) << 15) + range - 1) / range;
    return static_cast<uint16_t>(v < 0 ? 0 : v > 32768 ? 32768 : v);
}

struct lane {
    int module, ctl;
    const char* tokens[16];
};

// Lanes and tempo for one block; false when the block holds nothing.
bool lane_block(const context& c, const lane* lanes, int lanes_num, int section_index, int block_in_section, grid& g) {
    const section& s = c.sections[section_index];
    bool any = false;
    g.tracks = lanes_num + 2;
    for (int i = 0; i < lanes_num; i++) {
        const char* tok = lanes[i].tokens[section_index];
        if (!tok || *tok == '=') continue;
        char* end;
        long a = std::strtol(tok, &end, 10), b = a;
        const char op = *end;
        if (op == '>' || op == '/') b = std::strtol(end + 1, nullptr, 10);
        const uint8_t mod = static_cast<uint8_t>(lanes[i].module + 1);
        const uint16_t ctl = static_cast<uint16_t>((lanes[i].ctl + 1) << 8);
        auto put = [&](int line, long real) {
            g.at(line, i) = {0, 0, mod, 0, ctl, ctl_event_value(lanes[i].module, lanes[i].ctl, static_cast<int>(real), c.e)};
            any = true;
        };
        if (op == '>') {
            const int total = s.bars * STEPS;
            for (int line = 0; line < g.lines; line += 2) {
                int pos = block_in_section * BLOCK_LINES + line;
                put(line, a + (b - a) * pos / (total - 2 > 0 ? total - 2 : 1));
            }
        } else if (op == '/') {
            put(0, a);
            put(g.lines - 8, b);
        } else if (block_in_section == 0) {
            put(0, a);
        }
    }
    // Tempo: set on the first line of the song; a ritardando over the last
    // section with notes lowers it bar by bar.
    const int tempo_track = lanes_num;
    const bool last = section_index == c.last_played;
    if (section_index == 0 && block_in_section == 0) {
        g.at(0, tempo_track) = {0, 0, 0, 0, ZARNOW_EFFECT_TEMPO, static_cast<uint16_t>(c.t->bpm)};
        g.at(0, tempo_track + 1) = {0, 0, 0, 0, ZARNOW_EFFECT_TEMPO, TICKS_PER_LINE};
        any = true;
    }
    if (last && c.t->ritardando) {
        for (int b = 0; b < BLOCK_BARS; b++) {
            int bar = block_in_section * BLOCK_BARS + b + 1;
            int bpm = c.t->bpm - c.t->ritardando * bar / s.bars;
            g.at(b * STEPS, tempo_track) = {0, 0, 0, 0, ZARNOW_EFFECT_TEMPO, static_cast<uint16_t>(bpm)};
        }
        any = true;
    }
    if (c.t->swing) {
        for (int line = 0; line < g.lines; line++) {
            const int speed = line % 2 ? 12 - c.t->swing : c.t->swing;
            g.at(line, tempo_track + 1) = {0, 0, 0, 0, ZARNOW_EFFECT_TEMPO, static_cast<uint16_t>(speed)};
        }
        any = true;
    }
    return any;
}

// A deterministic icon for a new pattern (the engine draws a random one):
// a mirror-symmetric picture derived from the part and the block contents.
void set_icon(zarnow_pattern* p, uint32_t h) {
    for (int row = 0; row < 16; row++) {
        h = h * 1103515245u + 12345u;
        uint16_t w = static_cast<uint16_t>(h >> 16);
        for (int k = 0; k < 8; k++) {
            if (w & (1u << k)) w = static_cast<uint16_t>(w | (1u << (15 - k)));
            else w = static_cast<uint16_t>(w & ~(1u << (15 - k)));
        }
        p->icon[row] = w;
    }
}

uint32_t hash_grid(const grid& g) {
    uint32_t h = 2166136261u;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(g.cells);
    for (size_t i = 0; i < sizeof g.cells; i++) h = (h ^ b[i]) * 16777619u;
    h = (h ^ static_cast<uint32_t>(g.lines)) * 16777619u;
    return h;
}

// Places the block's grid at line x: a clone of an earlier equal pattern of
// the same row, or a new pattern.
int place(context& c, int row, const grid& g, int x) {
    zarnow_engine* e = c.e;
    const int y = row * 32;
    for (int slot : c.made[row]) {
        const zarnow_pattern* p = e->patterns[slot];
        if (p->channels != g.tracks || p->lines != g.lines) continue;
        bool same = true;
        for (int l = 0; l < g.lines && same; l++)
            same = std::memcmp(&p->data[l * p->data_channels], g.cells[l], g.tracks * sizeof(zarnow_cell)) == 0;
        if (same) return zarnow_clone_pattern(slot, x, y, e);
    }
    int slot = zarnow_new_pattern(g.lines, g.tracks, x, y, e);
    if (slot < 0) return -1;
    zarnow_pattern* p = e->patterns[slot];
    for (int l = 0; l < g.lines; l++)
        std::memcpy(&p->data[l * p->data_channels], g.cells[l], g.tracks * sizeof(zarnow_cell));
    set_icon(p, hash_grid(g) ^ static_cast<uint32_t>(row));
    c.made[row].push_back(slot);
    return slot;
}

// The shared chain runs right to left from the output module (slot 0), on
// its row; dry parts go straight to the output.
constexpr int OUTPUT = 0, CHAIN_STEP = 110, OUTPUT_X = 896, OUTPUT_Y = 512;

int build_network(context& c) {
    const track_score& t = *c.t;
    zarnow_engine* e = c.e;
    int rows = 0;
    while (rows < MAX_PARTS && t.parts[rows].name) rows++;
    int bus_n = 0;
    while (bus_n < MAX_FX && t.bus[bus_n]) bus_n++;
    int bus_in = OUTPUT;
    for (int k = bus_n - 1; k >= 0; k--) {
        char name[32];
        const char* colon = std::strchr(t.bus[k], ':');
        std::snprintf(name, sizeof name, "Bus %.*s", colon ? static_cast<int>(colon - t.bus[k]) : 8, t.bus[k]);
        int m = add_effect(t.bus[k], name, OUTPUT_X - (bus_n - k) * CHAIN_STEP, OUTPUT_Y, e);
        if (m < 0) return 1;
        modnet_make_link(bus_in, m, e->net);
        bus_in = m;
    }
    for (int i = 0; i < rows; i++) {
        int tail;
        int m = add_part_modules(t.parts[i], i, rows, e, &tail);
        if (m < 0) return 1;
        c.part_slot[i] = m;
        modnet_make_link(t.parts[i].dry ? OUTPUT : bus_in, tail, e->net);
    }
    return 0;
}

}  // namespace

int compose_track(const track_score& t, zarnow_engine* e) {
    static context c;
    c = context{};
    c.t = &t;
    c.e = e;
    c.sections_num = parse_sections(t.sections, c.sections, 16);
    c.chords_a_num = parse_chords(t.chords, t.scale, c.chords_a, 16);
    c.chords_b_num = t.chords_b ? parse_chords(t.chords_b, t.scale, c.chords_b, 16) : 0;
    if (c.sections_num <= 0 || c.chords_a_num <= 0) {
        std::fprintf(stderr, "album: %s: bad sections or chords\n", t.file);
        return 1;
    }
    c.last_played = c.sections[c.sections_num - 1].kind == 'T' ? c.sections_num - 2 : c.sections_num - 1;
    e->bpm = t.bpm;
    e->speed = TICKS_PER_LINE;
    e->net->global_volume = t.gvol;
    e->name = mem_strdup(t.title);
    if (build_network(c)) return 1;

    lane lanes[MAX_LANES];
    int lanes_num = 0;
    for (int i = 0; i < MAX_LANES && t.lanes[i].target; i++) {
        lane& l = lanes[lanes_num];
        l = lane{};
        l.module = modnet_get_synth_by_name(t.lanes[i].target, e->net);
        l.ctl = l.module < 0 ? -1 : find_ctl(l.module, t.lanes[i].ctl, e);
        if (l.ctl < 0) {
            std::fprintf(stderr, "album: %s: no controller %s of %s\n", t.file, t.lanes[i].ctl, t.lanes[i].target);
            return 1;
        }
        // Split the values into one token per section.
        static char buf[MAX_LANES][256];
        std::snprintf(buf[i], sizeof buf[i], "%s", t.lanes[i].values);
        int n = 0;
        for (char* s = std::strtok(buf[i], " "); s && n < 16; s = std::strtok(nullptr, " ")) l.tokens[n++] = s;
        lanes_num++;
    }

    static grid g;
    std::memset(&g, 0, sizeof g);
    g.lines = PREROLL_LINES;
    g.tracks = 1;
    g.at(0, 0) = {0, 0, 0, 0, ZARNOW_EFFECT_TEMPO, PREROLL_SPEED};
    if (place(c, MAX_PARTS, g, 0) < 0) return 1;
    for (int si = 0; si < c.sections_num; si++) {
        const section& s = c.sections[si];
        const int blocks = (s.bars + BLOCK_BARS - 1) / BLOCK_BARS;
        for (int blk = 0; blk < blocks; blk++) {
            const int x = PREROLL_LINES + (s.first_bar + blk * BLOCK_BARS) * STEPS;
            for (int pi = 0; pi < MAX_PARTS && t.parts[pi].name; pi++) {
                const part_score& p = t.parts[pi];
                const bool joined = std::strchr(s.join, p.key) && blk >= blocks / 2;
                if (!std::strchr(s.parts, p.key) && !joined) continue;
                std::memset(&g, 0, sizeof g);
                g.lines = BLOCK_LINES;
                const uint8_t mod = static_cast<uint8_t>(c.part_slot[pi] + 1);
                const int bar = blk * BLOCK_BARS;
                switch (p.role) {
                case ROLE_BASS: bass_block(c, p, s, bar, mod, g); break;
                case ROLE_PAD: pad_block(c, p, s, bar, mod, g); break;
                case ROLE_ARP: arp_block(c, p, s, bar, mod, g); break;
                case ROLE_DRUM: drum_block(c, p, s, bar, mod, g); break;
                case ROLE_LEAD: lead_block(c, p, s, bar, mod, g); break;
                }
                if (place(c, pi, g, x) < 0) return 1;
            }
            std::memset(&g, 0, sizeof g);
            g.lines = s.kind == 'T' ? s.bars * STEPS : BLOCK_LINES;
            // The tail's pattern is placed even when empty: it is what makes
            // the song last until the echoes have died away.
            const bool any = lane_block(c, lanes, lanes_num, si, blk, g);
            if ((any || s.kind == 'T') && place(c, MAX_PARTS, g, x) < 0) return 1;
        }
    }
    zarnow_sort_patterns(e);
    return 0;
}
