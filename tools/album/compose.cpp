// SPDX-License-Identifier: MIT
// Turns one track of the score into patterns on the timeline: sections of
// 4-bar blocks, one 64-line pattern per playing part and block (a block equal
// to an earlier one of the same part becomes a clone), plus a pattern for the
// controller lanes and tempo changes, and a last pattern without notes for
// the tail. What each role writes into its block: the bass under the chords
// and out of the kick's way, the pads' chords, the arpeggios, the drums with
// their accents, ghosts, fills and build-ups, and the lead's melody (see
// melody.cpp) with its detuned twin, vibrato and, in the climax, a second
// voice a third below.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/mem.h"
#include "modnet/modnet.h"
#include "song/zarnow.h"
#include "tools/album/album.h"
#include "tools/album/groove.h"
#include "tools/album/melody.h"
#include "tools/album/music.h"

namespace {

constexpr int MAX_TRACKS = 8;
constexpr int TICKS_PER_LINE = 6;
constexpr int PREROLL_SPEED = 1;  // the opening line's ticks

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
    track_form form;
    int parts_num;
    int part_slot[MAX_PARTS];
    int kick;  // the kick's part, or -1
    lead_source lead;
    // The lead's own Filter (its chain's "NAME Filter") and its Impulse
    // controller, or -1.
    int lead_filter, lead_impulse;
    // Earlier patterns per part (and one more row for the lanes), to clone.
    std::vector<int> made[MAX_PARTS + 1];
};

// The kind of the section after s, or 0 when s is the last with notes.
char next_kind(const context& c, const section& s) {
    return s.index < c.form.last_played ? c.form.sections[s.index + 1].kind : 0;
}

// Whether part `key` plays block `block` of section s.
bool plays(const section& s, char key, int block) {
    return std::strchr(s.parts, key) || (std::strchr(s.join, key) && block >= s.bars / BLOCK_BARS / 2);
}

// Velocity factor of a fading section: from 1 down to 0 at its end.
double fade_at(const section& s, int bar, int step) {
    if (s.ending != END_FADE) return 1.0;
    return 1.0 - (bar * STEPS + step) / static_cast<double>(s.bars * STEPS);
}

// The song's dynamics, as velocity factors per section kind: the climax
// plays at full strength and everything before it a little under, so that
// it is the song's loudest stretch; in a breakdown the tonal parts play
// well under themselves and the lead, stating its hook at half speed,
// further under: the drop is heard. (A build-up's drums grow on their own,
// see build_at.)
struct dynamics {
    char kind;
    double level;
};
constexpr dynamics SECTION_LEVELS[] = {
    {'I', 0.85}, {'A', 0.92}, {'B', 0.95}, {'a', 0.95}, {'U', 1.0}, {'D', 0.6}, {'C', 1.0}, {'O', 0.95},
};
constexpr double BREAKDOWN_LEAD_LEVEL = 0.45;
double section_level(const section& s, part_role role) {
    if (s.kind == 'D' && role == ROLE_LEAD) return BREAKDOWN_LEAD_LEVEL;
    for (const dynamics& d : SECTION_LEVELS)
        if (d.kind == s.kind) return d.level;
    return 1.0;
}

// Drums grow through a build-up, from BUILD_START of their velocity.
constexpr double BUILD_START = 0.4;
double build_at(const section& s, int bar, int step) {
    if (s.kind != 'U') return 1.0;
    return BUILD_START + (1 - BUILD_START) * (bar * STEPS + step) / static_cast<double>(s.bars * STEPS);
}

// The bar a part plays: its style's bar, or on the last bar of a cold stop
// or a held ending one stroke on the downbeat (drums and a cold stop) or
// the tonic chord held through the bar.
bar_text part_bar(const context& c, const part_score& p, const section& s, int bar) {
    if (bar == s.bars - 1 && s.ending >= END_COLD) {
        static constexpr const char* DRUM_STROKE = "X...............";
        static constexpr const char* STAB = "x...............", *ARP_STAB = "0...............";
        static constexpr const char* HOLD = "x---------------", *ARP_HOLD = "0---------------";
        const char* text = p.role == ROLE_DRUM ? DRUM_STROKE
                           : s.ending == END_COLD ? (p.role == ROLE_ARP ? ARP_STAB : STAB)
                                                  : (p.role == ROLE_ARP ? ARP_HOLD : HOLD);
        return {text, STEPS, true, 0};
    }
    return style_bar(style_for(p.style, s.kind), s, bar, fill_at(s, bar, next_kind(c, s)));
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

void effect(grid& g, int line, int track, uint16_t code, uint16_t value) {
    zarnow_cell& cell = g.at(line, track);
    cell.ctl_effect = code;
    cell.value = value;
}

// Base velocities of the roles' notes (before a fade).
constexpr int BASS_VELOCITY = 220, PAD_VELOCITY = 200, ARP_VELOCITY = 190;
// The lead accents the first step of every beat. In the climax it plays a
// little under itself with a second voice under that, well under it on a
// struck sound (bells, piano): about the energy of one voice, while the
// strikes of the two, which start together, crest lower than two full ones.
constexpr int LEAD_VELOCITY = 170, LEAD_ACCENT_VELOCITY = 210;
constexpr double CLIMAX_LEAD = 0.85, SECOND_VOICE = 0.7, STRUCK_SECOND_VOICE = 0.5;

// Whether the kick strikes at this step of section s.
bool kick_hits(const context& c, const section& s, int block, int bar, int step) {
    if (c.kick < 0) return false;
    const part_score& k = c.t->parts[c.kick];
    return plays(s, k.key, block) && drum_velocity(part_bar(c, k, s, bar).at(step)) > 0;
}

// Parts make room for the kick: on the line before a kick hit a volume
// slide takes a sounding note down to `depth` of itself (so that a note
// the hit's own note replaces releases from there), and from the hit the
// velocity climbs back over two lines (twelve ticks, swung or not), so
// that the kick's attack is heard through them and its crest does not
// land on theirs. The bass always ducks, to DUCK; pads, arpeggios and the
// lead too in tracks that pump (to the track's `pump`).
constexpr double DUCK = 0.3;
constexpr int DUCK_TICKS = 2 * TICKS_PER_LINE;
constexpr int SHORTEST_LINE_TICKS = 4;  // a swung line has at least this many ticks

struct ducker {
    double depth = 0;  // the share of its velocity a note keeps under a hit; 0: no duck
    int climbing = 0, per_tick = 0;
    // The velocity a note starts at on this line.
    int start(int v, bool kick) const { return depth > 0 && kick ? dip(v) : v; }
    int dip(int v) const {
        v = v / 2 * 2;
        return v - DUCK_TICKS * ((v - static_cast<int>(v * depth)) / DUCK_TICKS);
    }
    // After the line's note is written: the dip (in the velocity column),
    // the slide before a hit or the climb after one (in the effect column,
    // when the line leaves it free; a climb then goes on a line later).
    // True when it wrote an effect.
    bool line(grid& g, int line, int track, int v, bool sounding, bool struck, bool kick, bool kick_next, fader* f) {
        zarnow_cell& cell = g.at(line, track);
        if (depth <= 0 || !sounding) {
            climbing = 0;
            return false;
        }
        const int low = dip(v);
        if (kick) {
            if (!struck) cell.velocity = velocity_byte(low);
            per_tick = (v / 2 * 2 - low) / DUCK_TICKS, climbing = 2;
            if (f) f->started(v);
        }
        if (cell.ctl_effect) return false;
        if (kick_next && !kick) {
            const int down = (v - low + SHORTEST_LINE_TICKS - 1) / SHORTEST_LINE_TICKS;
            effect(g, line, track, ZARNOW_EFFECT_VOLUME_SLIDE, static_cast<uint16_t>(down > 255 ? 255 : down));
            climbing = 0;
            return true;
        }
        if (climbing > 0) {
            effect(g, line, track, ZARNOW_EFFECT_VOLUME_SLIDE, static_cast<uint16_t>(per_tick << 8));
            climbing--;
            return true;
        }
        return false;
    }
};

// The kick's hits at a line of a block and at the line after it.
struct kick_at {
    bool now, next;
};
// The line after a block's last one is the first of the next block, in
// this section or the next one.
kick_at kicks(const context& c, const section& s, int block, int line) {
    const int bar = block * BLOCK_BARS + line / STEPS;
    bool next;
    if (line + 1 < BLOCK_LINES) {
        next = kick_hits(c, s, block, block * BLOCK_BARS + (line + 1) / STEPS, (line + 1) % STEPS);
    } else if ((block + 1) * BLOCK_BARS < s.bars) {
        next = kick_hits(c, s, block + 1, (block + 1) * BLOCK_BARS, 0);
    } else {
        next = s.index < c.form.last_played && kick_hits(c, c.form.sections[s.index + 1], 0, 0, 0);
    }
    return {kick_hits(c, s, block, bar, line % STEPS), next};
}

double pump_depth(const context& c) { return c.t->pump / 100.0; }

void bass_block(const context& c, const part_score& p, const section& s, int block, uint8_t mod, grid& g) {
    g.tracks = 1;
    const int base = 12 * p.octave + c.t->root + s.shift;
    bool sounding = false;
    char struck = 0;  // the character of the sounding note
    const chord* under = nullptr;  // the chord it was struck on
    fader f;
    ducker d;
    d.depth = DUCK;
    for (int line = 0; line < BLOCK_LINES; line++) {
        const int bar = block * BLOCK_BARS + line / STEPS, st = line % STEPS;
        const chord& ch = chord_at(s, block * BLOCK_LINES + line);
        char k = part_bar(c, p, s, bar).at(st);
        // A note held over a change of chord is struck again on the new one.
        if (k == '-' && sounding && under && std::memcmp(under, &ch, sizeof ch)) k = struck;
        const int v = static_cast<int>(BASS_VELOCITY * section_level(s, ROLE_BASS) * fade_at(s, bar, st));
        const int bass = base + ((ch.tones[ch.bass] % 12) + 12) % 12;
        const int root = base + ((ch.tones[0] % 12) + 12) % 12;
        const kick_at kick = kicks(c, s, block, line);
        int note = -1;
        if (k == 'x') note = bass;
        else if (k == 'o') note = bass + 12;
        else if (k == '5') note = root + ch.tones[2] - ch.tones[0];
        if (note >= 0) {
            note_on(g, line, 0, note, d.start(v, kick.now), mod, &f);
            sounding = true, struck = k, under = &ch;
        } else if (k == '.' && sounding) {
            note_off(g, line, 0, mod);
            sounding = false;
        }
        if (!d.line(g, line, 0, v, sounding, note >= 0, kick.now, kick.next, &f) && sounding && s.ending == END_FADE)
            f.held(g, line, 0, v);
    }
}

// A struck chord (the sampled piano) starts its tones at different points
// of the sample, CHORD_SPREAD x 256 frames apart (a few milliseconds), so
// that their strikes, which open the same way, do not crest together.
constexpr int CHORD_SPREAD = 1;

void pad_block(const context& c, const part_score& p, const section& s, int block, uint8_t mod, grid& g) {
    const int centre = 12 * p.octave + 7 + s.shift;
    const int root = c.t->root + s.shift;
    bool sounding = false;
    const chord* under = nullptr;
    fader f[4];
    ducker d[4];
    for (ducker& x : d) x.depth = pump_depth(c);
    g.tracks = 1;
    for (int line = 0; line < BLOCK_LINES; line++) {
        const int bar = block * BLOCK_BARS + line / STEPS, st = line % STEPS;
        const chord& ch = chord_at(s, block * BLOCK_LINES + line);
        char k = part_bar(c, p, s, bar).at(st);
        if (k == '-' && sounding && under && std::memcmp(under, &ch, sizeof ch)) k = 'x';
        if (ch.count > g.tracks) g.tracks = ch.count;
        const int v = static_cast<int>(PAD_VELOCITY * section_level(s, ROLE_PAD) * fade_at(s, bar, st));
        const kick_at kick = kicks(c, s, block, line);
        for (int i = 0; i < 4; i++) {
            bool struck = false;
            if (k == 'x') {
                if (i < ch.count) {
                    note_on(g, line, i, nearest_octave(root + ch.tones[i], centre), d[i].start(v, kick.now), mod, &f[i]);
                    if (i && p.sound == SND_SMP_PIANO)
                        effect(g, line, i, ZARNOW_EFFECT_SAMPLE_OFFSET, static_cast<uint16_t>(i * CHORD_SPREAD));
                    struck = true;
                } else if (sounding) {
                    note_off(g, line, i, mod);
                }
            } else if (k == '.' && sounding) {
                note_off(g, line, i, mod);
            }
            const bool on = k == 'x' ? i < ch.count : k != '.' && sounding;
            if (!d[i].line(g, line, i, v, on, struck, kick.now, kick.next, &f[i]) && on && !struck &&
                s.ending == END_FADE)
                f[i].held(g, line, i, v);
        }
        if (k == 'x') sounding = true, under = &ch;
        if (k == '.') sounding = false;
    }
}

void arp_block(const context& c, const part_score& p, const section& s, int block, uint8_t mod, grid& g) {
    g.tracks = 1;
    const int base = 12 * p.octave + c.t->root + s.shift;
    bool sounding = false;
    fader f;
    ducker d;
    d.depth = pump_depth(c);
    for (int line = 0; line < BLOCK_LINES; line++) {
        const int bar = block * BLOCK_BARS + line / STEPS, st = line % STEPS;
        const chord& ch = chord_at(s, block * BLOCK_LINES + line);
        const bar_text pat = part_bar(c, p, s, bar);
        const char k = pat.at(st);
        const int root = ((ch.tones[0] % 12) + 12) % 12;
        const int v = static_cast<int>(ARP_VELOCITY * section_level(s, ROLE_ARP) * fade_at(s, bar, st));
        const kick_at kick = kicks(c, s, block, line);
        if (k >= '0' && k <= '4') {
            const int i = k - '0';
            const int tone = i < 3 ? ch.tones[i] - ch.tones[0] : i == 3 ? 12 : ch.tones[1] - ch.tones[0] + 12;
            note_on(g, line, 0, base + root + tone, d.start(v, kick.now), mod, &f);
            sounding = true;
            d.line(g, line, 0, v, sounding, true, kick.now, kick.next, &f);
        } else if (k == 'A' || (k == '-' && sounding && pat.has('A'))) {
            if (k == 'A') note_on(g, line, 0, base + root, v, mod, &f);
            else if (s.ending == END_FADE) f.held(g, line, 0, v);
            // The arpeggio and a fade's slide share the effect column: the
            // arpeggio keeps it, and the fade waits for the next note.
            effect(g, line, 0, ZARNOW_EFFECT_ARPEGGIO,
                   static_cast<uint16_t>((ch.tones[1] - ch.tones[0]) << 8 | (ch.tones[2] - ch.tones[0])));
            sounding = true;
        } else if (k == '.' && sounding) {
            note_off(g, line, 0, mod);
            sounding = false;
        } else if (!d.line(g, line, 0, v, sounding, false, kick.now, kick.next, &f) && s.ending == END_FADE && sounding) {
            f.held(g, line, 0, v);
        }
    }
}

// A noise snare or clap sounds a triangle body under every stroke, on its
// second track: the Generator's local Type controller turns that voice to
// a triangle, at the fifth of the key between 130 and 250 Hz.
constexpr int TYPE_CTL = 1;  // the Generator's "Type" controller
constexpr int TRIANGLE = 0;
constexpr double BODY_LEVEL = 0.3;  // of the stroke's velocity
// The noise source sounds a written note an octave above the usual
// convention (its relative note is 0), so the body is written 12 lower.
int snare_body_note(int root) {
    const int fifth = (root + 7) % 12;
    return 36 + fifth + (fifth == 0 ? 12 : 0) - 12;
}

// Drums sound on the key's root nearest to C of their octave, so that a
// kick's body (and a sampled drum's) is tuned to the song.
void drum_block(const context& c, const part_score& p, const section& s, int block, uint8_t mod, grid& g) {
    const bool body = p.sound == SND_GEN_SNARE;
    g.tracks = body ? 2 : 1;
    const int note = 12 * p.octave + (c.t->root + 6) % 12 - 6;
    const style_text own = style_for(p.style, s.kind);
    const bool crash = own.n == 1 && own.s[0] == '*';
    for (int line = 0; line < BLOCK_LINES; line++) {
        const int bar = block * BLOCK_BARS + line / STEPS, st = line % STEPS;
        char k;
        if (crash) k = st == 0 && (bar % 8 == 0 || (bar == s.bars - 1 && s.ending >= END_COLD)) ? 'X' : '.';
        else k = part_bar(c, p, s, bar).at(st);
        const int v = static_cast<int>(drum_velocity(k) * section_level(s, ROLE_DRUM) * fade_at(s, bar, st) *
                                       build_at(s, bar, st));
        if (v <= 0) continue;
        note_on(g, line, 0, note, v, mod);
        if (k == 'g' && p.sound == SND_SMP_SNARE) {
            // A ghost stroke skips the attack: the sample from frame 1536 on.
            effect(g, line, 0, ZARNOW_EFFECT_SAMPLE_OFFSET, 6);
        }
        if (body) {
            note_on(g, line, 1, snare_body_note(c.t->root), static_cast<int>(v * BODY_LEVEL), mod);
            effect(g, line, 1, static_cast<uint16_t>((TYPE_CTL + 1) << 8), TRIANGLE);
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

// Vibrato on long lead notes: from VIBRATO_DELAY lines after the onset the
// pitch swings a line down and a line up by slides of VIBRATO_SLIDE (four
// 1/256 semitones a tick: 24 a line, 9.4 cents), starting with half a swing
// so that it centres on the note. Swung songs, whose lines differ in
// length, keep their notes plain.
constexpr int VIBRATO_DELAY = 3, VIBRATO_MIN_LENGTH = 8, VIBRATO_SLIDE = 1;
// The twin of a saw or square lead plays every note a slide of DETUNE_SLIDE
// (about 9 cents) sharp at TWIN_LEVEL of its velocity: the two start in
// phase, and a twin as loud would double the note's first crest.
constexpr int DETUNE_SLIDE = 1;
constexpr double TWIN_LEVEL = 0.6;

// Long notes of a lead without vibrato open its filter: an Impulse at
// IMPULSE_RATIO times its cut-off (at most the Filter's top, 14000 Hz).
constexpr int IMPULSE_MIN_LENGTH = 4, IMPULSE_RATIO = 3, IMPULSE_TOP = 14000;
constexpr int VIBRATO_OCTAVE = 4;  // leads from here up sing; lower ones are bass lines

bool lead_has_twin(sound_kind s) { return s == SND_GEN_SAW || s == SND_GEN_RECT; }
bool lead_has_vibrato(const part_score& p) {
    const sound_kind s = p.sound;
    return p.octave >= VIBRATO_OCTAVE &&
           (s == SND_GEN_TRI || s == SND_GEN_SAW || s == SND_GEN_RECT || s == SND_GEN_DIRTY || s == SND_FM_LEAD);
}

// The degree of the climax's second voice under melody degree deg: the
// nearest tone of the chord a third to a fifth lower, else a third lower.
int second_voice(int deg, const chord& c, scale_kind sc) {
    for (int d = deg - 2; d >= deg - 4; d--)
        if (chord_tone_index(c, melody_semitone(d, c, sc)) >= 0) return d;
    return deg - 2;
}

int lead_block(const context& c, const part_score& p, const section& s, int block, uint8_t mod, grid& g) {
    phrase ph;
    lead_block_notes(c.lead, s, block, &ph);
    const char* style = style_for(p.style, s.kind).s;
    const bool glide = style[0] == '/', scoop = style[0] == '~';
    const bool twin = lead_has_twin(p.sound);
    const bool second = s.kind == 'C';
    const bool vibrato = lead_has_vibrato(p) && !c.t->swing && s.ending != END_FADE;
    const bool movement = !(lead_has_vibrato(p) && !c.t->swing) && c.lead_filter >= 0;
    const int voices = 1 + (second ? 1 : 0);
    const int per_voice = twin ? 2 : 1;
    const int filter_track = voices * per_voice;
    g.tracks = filter_track + (movement ? 1 : 0);
    const int base = 12 * p.octave + c.t->root + s.shift;
    const int ceiling = sound_ceiling(p.sound);
    const int climax_pitch = base + degree_semitone(c.lead.climax, s.key.scale);
    fader f[4];
    for (int i = 0; i < ph.count; i++) {
        const mnote& m = ph.n[i];
        const int end = m.step + m.len;
        const bool legato = i > 0 && ph.n[i - 1].step + ph.n[i - 1].len == m.step;
        const bool joined = i + 1 < ph.count && ph.n[i + 1].step == end;
        const chord& ch = chord_at(s, block * BLOCK_LINES + m.step);
        const int bar = block * BLOCK_BARS + m.step / STEPS;
        const double level = (m.step % 4 == 0 ? LEAD_ACCENT_VELOCITY : LEAD_VELOCITY) * section_level(s, ROLE_LEAD);
        const int pitch = base + melody_semitone(m.deg, ch, s.key.scale);
        if (pitch > ceiling || (pitch >= climax_pitch && m.deg != c.lead.climax)) {
            std::fprintf(stderr, "album: %s: lead note %d at bar %d of section %d is above %s\n", c.t->file, pitch,
                         bar + 1, s.index, pitch > ceiling ? "the sound's ceiling" : "the climax");
            return 1;
        }
        const bool scooped = scoop && !legato && m.len >= 2;
        if (movement && m.len >= IMPULSE_MIN_LENGTH) {
            const modnet_module& filter = c.e->net->modules[c.lead_filter];
            const int freq = *filter.ctls[find_ctl(c.lead_filter, "Freq", c.e)].value;
            const int impulse = IMPULSE_RATIO * freq > IMPULSE_TOP ? IMPULSE_TOP : IMPULSE_RATIO * freq;
            g.at(m.step, filter_track) = {0, 0, static_cast<uint8_t>(c.lead_filter + 1), 0,
                                          static_cast<uint16_t>((c.lead_impulse + 1) << 8),
                                          ctl_event_value(c.lead_filter, c.lead_impulse, impulse, c.e)};
        }
        for (int vo = 0; vo < voices; vo++) {
            const int deg = vo ? second_voice(m.deg, ch, s.key.scale) : m.deg;
            const int note = base + melody_semitone(deg, ch, s.key.scale);
            const bool struck = p.sound == SND_SMP_BELL || p.sound == SND_SMP_PIANO || p.sound == SND_FM_BELL;
            const double voice_level =
                level * (second ? CLIMAX_LEAD : 1.0) * (vo ? (struck ? STRUCK_SECOND_VOICE : SECOND_VOICE) : 1.0);
            for (int tw = 0; tw < per_voice; tw++) {
                const int track = vo * per_voice + tw;
                const double track_level = voice_level * (tw ? TWIN_LEVEL : 1.0);
                const int vel = static_cast<int>(track_level * fade_at(s, bar, m.step % STEPS));
                if (glide && legato) {
                    g.at(m.step, track) = {static_cast<uint8_t>(note + 1), 0, 0, 0, ZARNOW_EFFECT_SLIDE_TO_NOTE, 40};
                } else if (scooped) {
                    note_on(g, m.step, track, note - 2, vel, mod, &f[track]);
                    g.at(m.step + 1, track) = {static_cast<uint8_t>(note + 1), 0, 0, 0, ZARNOW_EFFECT_SLIDE_TO_NOTE, 24};
                } else {
                    note_on(g, m.step, track, note, vel, mod, &f[track]);
                }
                const int detune_line = m.step + (scooped ? 2 : 0);
                if (tw == 1 && detune_line < end && !g.at(detune_line, track).ctl_effect)
                    effect(g, detune_line, track, ZARNOW_EFFECT_SLIDE_UP, DETUNE_SLIDE);
                // Long notes bend at their end before a rest: down after the
                // question, up after the answer.
                const int bend_from = scoop && !joined && m.len >= 4 ? end - 2 : end;
                for (int l = bend_from; l < end; l++)
                    effect(g, l, track, m.step < BLOCK_LINES / 2 ? ZARNOW_EFFECT_SLIDE_DOWN : ZARNOW_EFFECT_SLIDE_UP, 10);
                if (vibrato && m.len >= VIBRATO_MIN_LENGTH) {
                    for (int l = m.step + VIBRATO_DELAY, k = 0; l < bend_from; l++, k++) {
                        if (g.at(l, track).ctl_effect) continue;
                        effect(g, l, track, k % 2 ? ZARNOW_EFFECT_SLIDE_UP : ZARNOW_EFFECT_SLIDE_DOWN,
                               static_cast<uint16_t>(k ? 2 * VIBRATO_SLIDE : VIBRATO_SLIDE));
                    }
                }
                if (s.ending == END_FADE) {
                    for (int l = m.step + 1; l < end; l++)
                        f[track].held(g, l, track,
                                      static_cast<int>(track_level * fade_at(s, block * BLOCK_BARS + l / STEPS, l % STEPS)));
                }
                if (!joined && end < BLOCK_LINES) note_off(g, end, track, mod);
                // The pump, where the note's lines leave the effect column free.
                ducker d;
                d.depth = pump_depth(c);
                for (int l = m.step; l < end; l++) {
                    const kick_at kick = kicks(c, s, block, l);
                    const bool onset = l == m.step && g.at(l, track).module;
                    if (onset && kick.now) g.at(l, track).velocity = velocity_byte(d.start(vel, true));
                    d.line(g, l, track, vel, true, onset, kick.now, kick.next && l + 1 < end, nullptr);
                }
            }
        }
    }
    return 0;
}

struct lane {
    int module, ctl;
    const char* tokens[MAX_SECTIONS];
};

// Lanes and tempo for one block; false when the block holds nothing.
bool lane_block(const context& c, const lane* lanes, int lanes_num, int section_index, int block_in_section, grid& g) {
    const section& s = c.form.sections[section_index];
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
    const bool last = section_index == c.form.last_played;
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
// its row; dry parts go straight to the output. A mix clip's stages sit
// between the chain and the output, stepping up and down off the row so
// that their boxes stay apart in the narrow room there.
constexpr int OUTPUT = 0, CHAIN_STEP = 110, OUTPUT_X = 896, OUTPUT_Y = 512;
struct position {
    int x, y;
};
// Each stage 30 units left of the one after it, off the row by turns.
constexpr position MIX_SMOOTH_AT = {OUTPUT_X - 30, OUTPUT_Y + 112}, MIX_CLIP_AT = {OUTPUT_X - 60, OUTPUT_Y - 112},
                   MIX_LEVEL_AT = {OUTPUT_X - 90, OUTPUT_Y + 208};
// The chain's last module: a step left of the output, or clear of the mix
// stages' boxes.
constexpr int CHAIN_END_X = OUTPUT_X - CHAIN_STEP, CHAIN_END_X_AFTER_MIX = OUTPUT_X - 120;

int build_network(context& c) {
    const track_score& t = *c.t;
    zarnow_engine* e = c.e;
    int bus_n = 0;
    while (bus_n < MAX_FX && t.bus[bus_n]) bus_n++;
    // The mix clip, last before the output, clips at t.limit / 256 with unity
    // gain below it. A Distortion clips at (256 - Power) / 256 of full scale
    // and its Volume scales what it passes, so a clip level above CLIP_AT
    // (the network's mixes peak above full scale before the global volume
    // brings them down) has a level stage in front that takes the mix down
    // to clip at CLIP_AT, and the clip's Volume brings it back up.
    int mix_in = OUTPUT;
    if (t.limit > 0) {
        constexpr int CLIP_AT = 200, UNITY = 128;
        const int level = t.limit > CLIP_AT ? (UNITY * CLIP_AT + t.limit / 2) / t.limit : UNITY;
        const int at = t.limit > CLIP_AT ? CLIP_AT : t.limit;
        char text[64];
        std::snprintf(text, sizeof text, "Distortion: Power=%d, Volume=%d", 256 - at,
                      (at * UNITY / 256 * UNITY + level / 2) / level);
        // The clipped mix's corners would overshoot between samples; a
        // low-pass at the Filter's top after the clip rounds them.
        int m = add_effect("Filter: Freq=14000", "Mix Smooth", MIX_SMOOTH_AT.x, MIX_SMOOTH_AT.y, e);
        if (m < 0) return 1;
        modnet_make_link(OUTPUT, m, e->net);
        const int smooth = m;
        m = add_effect(text, "Mix Clip", MIX_CLIP_AT.x, MIX_CLIP_AT.y, e);
        if (m < 0) return 1;
        modnet_make_link(smooth, m, e->net);
        mix_in = m;
        if (level != UNITY) {
            std::snprintf(text, sizeof text, "Distortion: Volume=%d", level);
            m = add_effect(text, "Mix Level", MIX_LEVEL_AT.x, MIX_LEVEL_AT.y, e);
            if (m < 0) return 1;
            modnet_make_link(mix_in, m, e->net);
            mix_in = m;
        }
    }
    const int first_x = (mix_in == OUTPUT ? CHAIN_END_X : CHAIN_END_X_AFTER_MIX) + CHAIN_STEP;
    int bus_in = mix_in;
    for (int k = bus_n - 1; k >= 0; k--) {
        char name[32];
        const char* colon = std::strchr(t.bus[k], ':');
        std::snprintf(name, sizeof name, "Bus %.*s", colon ? static_cast<int>(colon - t.bus[k]) : 8, t.bus[k]);
        int m = add_effect(t.bus[k], name, first_x - (bus_n - k) * CHAIN_STEP, OUTPUT_Y, e);
        if (m < 0) return 1;
        modnet_make_link(bus_in, m, e->net);
        bus_in = m;
    }
    for (int i = 0; i < c.parts_num; i++) {
        int tail;
        int m = add_part_modules(t.parts[i], i, c.parts_num, e, &tail);
        if (m < 0) return 1;
        c.part_slot[i] = m;
        modnet_make_link(t.parts[i].dry ? mix_in : bus_in, tail, e->net);
    }
    return 0;
}

int read_lanes(context& c, lane* lanes) {
    const track_score& t = *c.t;
    int lanes_num = 0;
    for (int i = 0; i < MAX_LANES && t.lanes[i].target; i++) {
        lane& l = lanes[lanes_num];
        l = lane{};
        l.module = modnet_get_synth_by_name(t.lanes[i].target, c.e->net);
        l.ctl = l.module < 0 ? -1 : find_ctl(l.module, t.lanes[i].ctl, c.e);
        if (l.ctl < 0) {
            std::fprintf(stderr, "album: %s: no controller %s of %s\n", t.file, t.lanes[i].ctl, t.lanes[i].target);
            return -1;
        }
        // Split the values into one token per section.
        static char buf[MAX_LANES][256];
        std::snprintf(buf[i], sizeof buf[i], "%s", t.lanes[i].values);
        int n = 0;
        for (char* s = std::strtok(buf[i], " "); s && n < MAX_SECTIONS; s = std::strtok(nullptr, " ")) l.tokens[n++] = s;
        lanes_num++;
    }
    return lanes_num;
}

}  // namespace

int compose_track(const track_score& t, zarnow_engine* e) {
    static context c;
    c = context{};
    c.t = &t;
    c.e = e;
    c.kick = c.lead_filter = c.lead_impulse = -1;
    if (parse_form(t, &c.form)) return 1;
    while (c.parts_num < MAX_PARTS && t.parts[c.parts_num].name) c.parts_num++;
    for (int i = 0; i < c.parts_num; i++) {
        if (t.parts[i].sound == SND_KICK && c.kick < 0) c.kick = i;
        if (t.parts[i].role == ROLE_LEAD && parse_lead(t, t.parts[i], c.form, &c.lead)) return 1;
    }
    e->bpm = t.bpm;
    e->speed = TICKS_PER_LINE;
    e->net->global_volume = t.gvol;
    e->name = mem_strdup(t.title);
    if (build_network(c)) return 1;
    for (int i = 0; i < c.parts_num; i++) {
        if (t.parts[i].role != ROLE_LEAD) continue;
        char name[40];
        std::snprintf(name, sizeof name, "%s Filter", t.parts[i].name);
        c.lead_filter = modnet_get_synth_by_name(name, e->net);
        if (c.lead_filter >= 0) c.lead_impulse = find_ctl(c.lead_filter, "Impulse", e);
        if (c.lead_impulse < 0) c.lead_filter = -1;
    }
    lane lanes[MAX_LANES];
    const int lanes_num = read_lanes(c, lanes);
    if (lanes_num < 0) return 1;

    static grid g;
    std::memset(&g, 0, sizeof g);
    g.lines = PREROLL_LINES;
    g.tracks = 1;
    g.at(0, 0) = {0, 0, 0, 0, ZARNOW_EFFECT_TEMPO, PREROLL_SPEED};
    if (place(c, MAX_PARTS, g, 0) < 0) return 1;
    for (int si = 0; si < c.form.count; si++) {
        const section& s = c.form.sections[si];
        const int blocks = (s.bars + BLOCK_BARS - 1) / BLOCK_BARS;
        for (int blk = 0; blk < blocks; blk++) {
            const int x = PREROLL_LINES + (s.first_bar + blk * BLOCK_BARS) * STEPS;
            for (int pi = 0; pi < c.parts_num; pi++) {
                const part_score& p = t.parts[pi];
                if (s.kind == 'T' || !plays(s, p.key, blk)) continue;
                std::memset(&g, 0, sizeof g);
                g.lines = BLOCK_LINES;
                const uint8_t mod = static_cast<uint8_t>(c.part_slot[pi] + 1);
                switch (p.role) {
                case ROLE_BASS: bass_block(c, p, s, blk, mod, g); break;
                case ROLE_PAD: pad_block(c, p, s, blk, mod, g); break;
                case ROLE_ARP: arp_block(c, p, s, blk, mod, g); break;
                case ROLE_DRUM: drum_block(c, p, s, blk, mod, g); break;
                case ROLE_LEAD:
                    if (lead_block(c, p, s, blk, mod, g)) return 1;
                    break;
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
