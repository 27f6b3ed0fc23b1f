// SPDX-License-Identifier: MIT
// The lead's melody. A block of four bars is a question (two bars) and its
// answer (two bars). What each block plays depends on its section:
//   A, I, O: the hook, then its answer: the hook's first bar sequenced onto
//      the chord under it, and a last bar in the answer's rhythm that walks
//      to a tone of the chord (open) or, every second block and at the end
//      of the section, to the tonic (closed). Every second question varies
//      the hook's rhythm instead of stating it.
//   A': the development: the hook sequenced onto its chord (a third up where
//      the chord is the hook's own), rhythmic variations, and answers with
//      a new ending that closes on the tonic.
//   B: a contrasting melody in the part's own rhythm: the question rises to
//      a peak and stays open, the answer falls back.
//   U: the hook's first bar, one step higher every bar.
//   D: the hook at half speed.
//   C: the hook, and once the climax: a line that rises by step to the
//      track's climax note, holds it and walks down to the tonic.
// Notes on the strong steps (every half bar) and long notes that are not
// tones of their chord move one degree onto one, so that sequences and
// walks keep their shape and still sit on the harmony. No phrase reaches
// the climax note except the climax itself.
#include "tools/album/melody.h"

#include "tools/album/groove.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int VARIATIONS = 3;
constexpr int PHRASE_STEPS = 2 * STEPS;
constexpr int CLIMAX_HOLD = 6;  // steps the climax note is held before the line walks down
constexpr int FLOOR = -3;  // the lowest degree of a lead: the fifth under its tonic
constexpr int MAX_SEQUENCE_LEAP = 4;  // degrees from a bar's end to its repeat a step lower

void add(phrase* p, int step, int len, int deg) {
    if (p->count < MAX_PHRASE_NOTES && len > 0) p->n[p->count++] = {step, len, deg};
}

// Adds the notes of `from` that start in [lo, hi), moved by `offset` steps
// and `shift` degrees and cut at hi.
void copy_range(const phrase& from, int lo, int hi, int offset, int shift, phrase* to) {
    for (int i = 0; i < from.count; i++) {
        const mnote& m = from.n[i];
        if (m.step >= lo && m.step < hi) add(to, m.step + offset, std::min(m.len, hi - m.step), m.deg + shift);
    }
}

struct range {
    int low, high;
};

range degrees_of(const phrase& p, int lo, int hi) {
    range r{1000, -1000};
    for (int i = 0; i < p.count; i++) {
        if (p.n[i].step < lo || p.n[i].step >= hi) continue;
        r.low = std::min(r.low, p.n[i].deg);
        r.high = std::max(r.high, p.n[i].deg);
    }
    return r;
}

// The shift nearest to `want` (degrees) that keeps the notes of p starting
// in [lo, hi) at or above the floor and under the climax: `want` itself or
// an octave off it, else the same one degree nearer to no shift, and so
// on; 0 when nothing nearer fits (the composer then reports the phrase).
int fitting_shift(const phrase& p, int lo, int hi, int want, const lead_source& src) {
    const range r = degrees_of(p, lo, hi);
    if (r.low > r.high) return want;
    for (int w = want;; w += w > 0 ? -1 : 1) {
        for (int s : {w, w - 7, w + 7})
            if (r.low + s >= src.floor && r.high + s < src.climax) return s;
        if (w == 0) return 0;
    }
}

// The shift in degrees that moves the hook's home chord onto chord c, the
// nearer way round (-3 to 3).
int chord_shift(const chord& c, const lead_source& src) {
    int s = ((c.degree - src.home) % 7 + 7) % 7;
    return s > 3 ? s - 7 : s;
}

// Degrees of `count` notes leading from `from` to `to` (the last one is
// `to`), none at or above `limit`: straight there in steps of a second or
// a third when the notes are few for the distance; with notes to spare, by
// way of a turning point past both (above them, or below them where the
// limit is in the way), so that the line keeps moving; an odd spare note
// repeats `from` once.
void walk(int from, int to, int count, int limit, int* out) {
    if (count <= 0) return;
    const int d = to - from, dist = std::abs(d);
    if (dist >= count) {
        for (int i = 0; i < count; i++) out[i] = from + (d * (i + 1) + (d > 0 ? count / 2 : -count / 2)) / count;
        out[count - 1] = to;
        return;
    }
    const int spare = count - dist, away = spare / 2;
    const int above = std::max(from, to) + away, below = std::min(from, to) - away;
    const int turn = above < limit ? above : below;
    int k = 0, c = from;
    if (spare % 2) out[k++] = c;
    while (c != turn) out[k++] = c += c < turn ? 1 : -1;
    while (k < count) out[k++] = c += c < to ? 1 : -1;
    out[count - 1] = to;
}

bool chord_tone(int deg, const chord& c, scale_kind sc) { return chord_tone_index(c, melody_semitone(deg, c, sc)) >= 0; }

// The tone of chord c nearest to deg in degrees (the lower one of two).
int nearest_chord_degree(int deg, const chord& c, scale_kind sc) {
    for (int d = 0; d < 4; d++) {
        if (chord_tone(deg - d, c, sc)) return deg - d;
        if (chord_tone(deg + d, c, sc)) return deg + d;
    }
    return deg;
}

// Moves the notes i in [from, to) of p that start on a strong step (every
// half bar) or last a beat or more onto a tone of their chord when they
// are not one: a second away, else a third, under the limit, preferring a
// tone that does not repeat the note before. `offset` is the step of the
// phrase within the section.
void fit_chords(phrase* p, int from, int to, const section& s, int offset, int limit) {
    for (int i = from; i < to; i++) {
        mnote& m = p->n[i];
        const chord& c = chord_at(s, offset + m.step);
        if ((m.step % HALF_BAR && m.len < 4) || chord_tone(m.deg, c, s.key.scale)) continue;
        const int before = i > 0 ? p->n[i - 1].deg : 1000;
        int best = m.deg, best_cost = 1000;
        for (int move : {-1, 1, -2, 2}) {
            const int d = m.deg + move;
            if (d >= limit || !chord_tone(d, c, s.key.scale)) continue;
            const int cost = std::abs(move) * 2 + (d == before ? 3 : 0) + (move > 0);
            if (cost < best_cost) best = d, best_cost = cost;
        }
        m.deg = best;
    }
}

// The target of an answer's last note over chord c: the tonic (closed) or
// the tone of the chord nearest to `near` other than the tonic (open),
// under the limit.
int answer_target(int near, bool closed, const chord& c, const lead_source& src, scale_kind sc) {
    if (closed) {
        int best = 0;
        for (int t = -7; t <= 14; t += 7)
            if (t >= src.floor && t < src.climax && std::abs(t - near) < std::abs(best - near)) best = t;
        return best;
    }
    int best = near, best_d = 1000;
    for (int d = near - 4; d <= near + 4; d++) {
        if (d < src.floor || d >= src.climax || ((d % 7) + 7) % 7 == 0 || !chord_tone(d, c, sc)) continue;
        if (std::abs(d - near) < best_d) best = d, best_d = std::abs(d - near);
    }
    return best;
}

// Rhythmic variations of a two-bar phrase (notes in [lo, lo + 32)):
//   0: the notes on the strong steps after the first come a step early
//      (anticipations);
//   1: every note of a beat or more is split in two, the second half a
//      passing step towards the next note;
//   2: the second bar repeats the first one a step lower (a sequence), where
//      that makes no leap; else as 1.
void vary(phrase* p, int lo, int kind) {
    const int hi = lo + PHRASE_STEPS;
    phrase q{};
    switch (kind) {
    case 0:
        for (int i = 0; i < p->count; i++) {
            mnote m = p->n[i];
            if (m.step > lo && m.step < hi && m.step % HALF_BAR == 0 && q.count &&
                q.n[q.count - 1].step + q.n[q.count - 1].len == m.step && q.n[q.count - 1].len >= 2) {
                q.n[q.count - 1].len--;
                m.step--;
                m.len++;
            }
            add(&q, m.step, m.len, m.deg);
        }
        break;
    case 1:
        for (int i = 0; i < p->count; i++) {
            const mnote& m = p->n[i];
            if (m.step < lo || m.step >= hi || m.len < 4) {
                add(&q, m.step, m.len, m.deg);
                continue;
            }
            const int next = i + 1 < p->count ? p->n[i + 1].deg : m.deg + 1;
            const int half = m.len / 2;
            add(&q, m.step, half, m.deg);
            add(&q, m.step + half, m.len - half, m.deg + (next > m.deg ? 1 : next < m.deg ? -1 : 1));
        }
        break;
    default: {
        // Only a first bar that ends near where it began repeats without a leap.
        int first_bar = 0, begin = 0, end = 0;
        for (int i = 0; i < p->count; i++) {
            if (p->n[i].step < lo || p->n[i].step >= lo + STEPS) continue;
            if (first_bar++ == 0) begin = p->n[i].deg;
            end = p->n[i].deg;
        }
        if (first_bar < 2 || std::abs(end - (begin - 1)) > MAX_SEQUENCE_LEAP) {
            vary(p, lo, 1);
            return;
        }
        for (int i = 0; i < p->count; i++)
            if (p->n[i].step < lo + STEPS || p->n[i].step >= hi) add(&q, p->n[i].step, p->n[i].len, p->n[i].deg);
        copy_range(q, lo, lo + STEPS, STEPS, -1, &q);
        std::sort(q.n, q.n + q.count, [](const mnote& a, const mnote& b) { return a.step < b.step; });
        break;
    }
    }
    *p = q;
}

// The hook at steps [at, at + 32), sequenced by `want` degrees (by octaves
// to fit) and varied (variation -1: none).
void statement(const lead_source& src, const section& s, int offset, int at, int want, int variation,
               phrase* out) {
    const int first = out->count;
    copy_range(src.hook, 0, PHRASE_STEPS, at, fitting_shift(src.hook, 0, PHRASE_STEPS, want, src), out);
    if (variation >= 0) {
        vary(out, at, variation);
        // A passing step of a variation may touch the limit where the hook does.
        for (int i = first; i < out->count; i++)
            if (out->n[i].deg >= src.climax) out->n[i].deg = src.climax - 1;
    }
    fit_chords(out, first, out->count, s, offset, src.climax);
}

// An answer at steps [at, at + 32): the hook's first bar sequenced onto its
// chord, then the answer rhythm (its notes split in two where `new_ending`)
// walking to the target.
void answer(const lead_source& src, const section& s, int offset, int at, bool closed, bool new_ending,
            phrase* out) {
    const int first = out->count;
    const int want = chord_shift(chord_at(s, offset + at), src);
    copy_range(src.hook, 0, STEPS, at, fitting_shift(src.hook, 0, STEPS, want, src), out);
    fit_chords(out, first, out->count, s, offset, src.climax);
    phrase ending{};
    copy_range(src.answer, 0, STEPS, at + STEPS, 0, &ending);
    if (new_ending) vary(&ending, at, 1);
    if (ending.count == 0) return;
    const int from = out->count > first ? out->n[out->count - 1].deg : src.home;
    const mnote& last = ending.n[ending.count - 1];
    const int target = answer_target(from, closed, chord_at(s, offset + last.step), src, s.key.scale);
    int degs[MAX_PHRASE_NOTES];
    walk(from, target, ending.count, src.climax, degs);
    for (int i = 0; i < ending.count; i++) add(out, ending.n[i].step, ending.n[i].len, degs[i]);
}

// The B melody at steps [at, at + 32): the part's rhythm over a contour that
// rises from `start` to a peak and ends open (question), or falls from
// `start` to the target (answer). Each note takes the scale degree nearest
// its point on the contour; notes on the strong steps move onto the chord,
// and a note that would sound a third time in a row steps along the
// contour instead.
void b_melody(const lead_source& src, const section& s, int offset, int at, int start, bool question, bool closed,
              phrase* out) {
    const int first = out->count;
    copy_range(src.b_rhythm, 0, PHRASE_STEPS, at, 0, out);
    const int k = out->count - first;
    if (k == 0) return;
    mnote* n = &out->n[first];
    const scale_kind sc = s.key.scale;
    const int top = src.climax - 2;
    const int s0 = nearest_chord_degree(std::min(start, top - (question ? 3 : 0)), chord_at(s, offset + n[0].step), sc);
    const int peak = question ? std::min(s0 + 4, top) : s0;
    const int end = answer_target(question ? peak - 2 : s0 - 3, closed, chord_at(s, offset + n[k - 1].step), src, sc);
    const double peak_at = question ? 0.6 : 0.0;
    for (int i = 0; i < k; i++) {
        const double t = k > 1 ? static_cast<double>(i) / (k - 1) : 1.0;
        const double c = t <= peak_at ? s0 + (peak - s0) * (peak_at > 0 ? t / peak_at : 1.0)
                                      : peak + (end - peak) * (t - peak_at) / (1.0 - peak_at);
        n[i].deg = static_cast<int>(c + (c >= 0 ? 0.5 : -0.5));
    }
    n[k - 1].deg = end;
    fit_chords(out, first, out->count - 1, s, offset, src.climax);
    for (int i = 2; i + 1 < k; i++) {
        if (n[i].deg != n[i - 1].deg || n[i].deg != n[i - 2].deg) continue;
        const int dir = (i / static_cast<double>(k - 1) <= peak_at) ? 1 : -1;
        if (n[i].deg + dir < src.climax && n[i].deg + dir >= src.floor) n[i].deg += dir;
    }
}

// The climax at steps [at, at + 32): the hook's first-bar rhythm rising by
// step to the note under the climax, the climax held, then a walk down to
// the tonic (or, unless closed, a tone of the last chord).
void climax_line(const lead_source& src, const section& s, int offset, int at, bool closed, phrase* out) {
    const int from = out->count ? out->n[out->count - 1].deg : src.home;
    phrase bar{};
    copy_range(src.hook, 0, STEPS, at, 0, &bar);
    int degs[MAX_PHRASE_NOTES];
    if (bar.count) walk(from, src.climax - 1, bar.count, src.climax, degs);
    for (int i = 0; i < bar.count; i++) add(out, bar.n[i].step, bar.n[i].len, degs[i]);
    const int top = at + STEPS;
    add(out, top, CLIMAX_HOLD, src.climax);
    const int last_step = top + STEPS - 2;
    const int target = answer_target(src.climax - 2, closed, chord_at(s, offset + last_step), src, s.key.scale);
    const int count = std::max(1, std::min(4, src.climax - target));
    walk(src.climax, target, count, src.climax + 1, degs);
    for (int i = 0; i < count; i++) {
        const int step = top + CLIMAX_HOLD + 2 * i;
        add(out, step, i == count - 1 ? at + PHRASE_STEPS - step : 2, degs[i]);
    }
}

}  // namespace

int hook_degree(char c) {
    if (c == '0') return -1;
    if (c >= '1' && c <= '9') return c - '1';
    if (c >= 'A' && c <= 'C') return 9 + (c - 'A');
    return -100;
}

bool parse_melody(const char* text, bool rhythm_only, phrase* out) {
    *out = phrase{};
    // A hold lengthens the note before it; after a rest (or at the start)
    // there is none, and it holds the silence.
    bool holding = false;
    for (int i = 0; text[i]; i++) {
        const char c = text[i];
        if (c == '-') {
            if (holding) out->n[out->count - 1].len++;
            continue;
        }
        if (c == '.') {
            holding = false;
            continue;
        }
        const int deg = rhythm_only ? (c == 'x' ? 0 : -100) : hook_degree(c);
        if (deg == -100) return false;
        add(out, i, 1, deg);
        holding = out->count > 0;
    }
    return true;
}

int parse_lead(const track_score& t, const part_score& lead, const track_form& f, lead_source* out) {
    *out = lead_source{};
    const char* rhythm = style_for(lead.style, 'B').s;
    if (*rhythm == '/' || *rhythm == '~') rhythm++;
    char b_text[2 * PHRASE_STEPS + 1] = {};
    for (int i = 0; i < PHRASE_STEPS && rhythm[i] && rhythm[i] != ' '; i++) b_text[i] = rhythm[i];
    if (!t.hook || !t.answer || !parse_melody(t.hook, false, &out->hook) || !parse_melody(t.answer, true, &out->answer) ||
        !parse_melody(b_text, true, &out->b_rhythm) || out->hook.count == 0) {
        std::fprintf(stderr, "album: %s: the hook, the answer or the lead's rhythm does not read\n", t.file);
        return 1;
    }
    out->climax = hook_degree(t.climax);
    out->floor = FLOOR;
    for (int i = 0; i < f.count; i++) {
        if (f.sections[i].kind == 'A') {
            out->home = f.sections[i].prog->half[0].degree;
            break;
        }
    }
    const range r = degrees_of(out->hook, 0, PHRASE_STEPS);
    if (out->climax == -100 || r.high >= out->climax || r.low < FLOOR) {
        std::fprintf(stderr, "album: %s: the hook must stay above the floor and under the climax\n", t.file);
        return 1;
    }
    return 0;
}

int melody_semitone(int deg, const chord& c, scale_kind sc) {
    const int semi = degree_semitone(deg, sc);
    const int letter = ((deg % 7) + 7) % 7;
    for (int i = 0; i < c.count; i++) {
        if (((c.tone_degrees[i] % 7) + 7) % 7 != letter) continue;
        int diff = ((c.tones[i] - semi) % 12 + 12) % 12;
        if (diff > 6) diff -= 12;
        return semi + diff;
    }
    return semi;
}

int lead_block_notes(const lead_source& src, const section& s, int block, phrase* out) {
    *out = phrase{};
    const int blocks = s.bars / BLOCK_BARS;
    const bool last = block == blocks - 1;
    const int offset = block * BLOCK_LINES;
    const int q = 0, a = PHRASE_STEPS;  // steps of the question and the answer in the block
    const int shift = chord_shift(chord_at(s, offset), src);
    switch (s.kind) {
    case 'a': {
        const bool plain = block % 2 == 0;
        statement(src, s, offset, q, plain && shift == 0 ? 2 : shift,
                  plain ? -1 : (block / 2 + 1 + s.occurrence) % VARIATIONS, out);
        answer(src, s, offset, a, block % 2 == 1 || last, true, out);
        break;
    }
    case 'B': {
        const int start = degrees_of(src.hook, 0, PHRASE_STEPS).high + (block % 2 ? 0 : 1);
        b_melody(src, s, offset, q, start, true, false, out);
        const int peak = degrees_of(*out, 0, PHRASE_STEPS).high;
        b_melody(src, s, offset, a, peak - 1, false, last, out);
        break;
    }
    case 'U': {
        const int room = src.climax - 1 - degrees_of(src.hook, 0, STEPS).high;
        for (int b = 0; b < BLOCK_BARS; b++) copy_range(src.hook, 0, STEPS, b * STEPS, std::min(b, room), out);
        fit_chords(out, 0, out->count, s, offset, src.climax);
        break;
    }
    case 'D': {
        phrase slow{};
        for (int i = 0; i < src.hook.count; i++)
            add(&slow, 2 * src.hook.n[i].step, 2 * src.hook.n[i].len, src.hook.n[i].deg);
        copy_range(slow, 0, BLOCK_LINES, 0, fitting_shift(slow, 0, BLOCK_LINES, shift, src), out);
        fit_chords(out, 0, out->count, s, offset, src.climax);
        break;
    }
    case 'C': {
        const int climax_block = blocks <= 2 ? blocks - 1 : blocks - 2;
        if (block == climax_block) {
            statement(src, s, offset, q, shift + 2, -1, out);
            climax_line(src, s, offset, a, last, out);
        } else {
            statement(src, s, offset, q, shift, block % 2 ? (block / 2) % VARIATIONS : -1, out);
            answer(src, s, offset, a, last, block > climax_block, out);
        }
        break;
    }
    default:  // A, I, O
        statement(src, s, offset, q, shift, block % 2 ? (block / 2 + s.occurrence) % VARIATIONS : -1, out);
        answer(src, s, offset, a, block % 2 == 1 || last, false, out);
        break;
    }
    // An ending on a held chord or a cold stop: the lead lands on the tonic
    // at the last bar's downbeat.
    if (last && (s.ending == END_COLD || s.ending == END_HELD || s.ending == END_RITARDANDO)) {
        const int end = BLOCK_LINES - STEPS;
        int k = 0, prev = 0;
        for (int i = 0; i < out->count; i++) {
            if (out->n[i].step >= end) continue;
            out->n[k] = out->n[i];
            out->n[k].len = std::min(out->n[k].len, end - out->n[k].step);
            prev = out->n[k++].deg;
        }
        out->count = k;
        add(out, end, s.ending == END_COLD ? 2 : STEPS, answer_target(prev, true, chord_at(s, offset + end), src,
                                                                    s.key.scale));
    }
    return out->count;
}
