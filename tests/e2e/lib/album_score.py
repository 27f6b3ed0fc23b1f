# SPDX-License-Identifier: MIT
"""Judging the album's score from outside: the album tool's plan (`album
--plan`: per track its sections, keys, chords per half bar and the parts
with their roles) and the song files themselves (the patterns' notes per
module and the tempo of every line), and the musical rules they keep:
cadences at section ends, the lead's rhythms, leaps, ceiling and climax,
the drums' velocities, fills and section downbeats, and the song's form.

Use:
    sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests/e2e/lib"))
    import album_score as sc
"""
import collections
import json
import subprocess

import numpy as np

import song_check

EFFECT_SLIDE_TO_NOTE, EFFECT_TEMPO = 3, 15
LOWEST_BPM = 32  # a tempo effect's value from here up sets the bpm, below it the speed
TICKS_PER_BEAT = 24  # the engine's tick_size divides a beat's frames by this
EMPTY_VELOCITY = 256  # what an empty velocity column plays


def plan(album):
    """The tracks of the plan the album tool prints, each with the plan's
    "lines_per_bar" and "preroll_lines" (the opening lines before bar 0)."""
    p = json.loads(subprocess.run([album, "--plan", "-"], check=True, capture_output=True, text=True).stdout)
    for t in p["tracks"]:
        t["lines_per_bar"], t["preroll_lines"] = p["lines_per_bar"], p["preroll_lines"]
    return p["tracks"]


def bar_line(track, bar):
    """The line where a bar of the track starts."""
    return track["preroll_lines"] + track["lines_per_bar"] * bar


# --- the song file ---------------------------------------------------------------

def header(data, bid):
    for b, payload in song_check.blocks(data):
        if b == bid:
            return song_check.int_of(payload)
    raise AssertionError(f"the song file has no {bid} block")


def patterns(data):
    """The patterns of a song file in slot order, each {x, y, lines,
    channels, cells} (a clone with its parent's lines, channels and cells;
    cells a lines x channels array of 8-byte rows), None for an empty slot.
    A record's missing values keep the previous record's."""
    records, current, last = [], {}, {}
    for bid, payload in song_check.blocks(data):
        if bid == b"PDTA":
            current["data"] = payload
        elif bid in (b"PCHN", b"PLIN", b"PPAR", b"PFFF", b"PXXX", b"PYYY"):
            current[bid.decode()] = song_check.int_of(payload)
        elif bid == b"PEND":
            records.append(current)
            current = {}
    out = []
    for r in records:
        for k in ("PCHN", "PLIN", "PXXX", "PYYY"):
            if k in r:
                last[k] = r[k]
        clone = r.get("PFFF", 0) & 1
        if "PXXX" not in r or ("data" not in r and not clone):
            out.append(None)
            continue
        out.append({"x": r["PXXX"], "y": r.get("PYYY", last.get("PYYY")), "clone": clone, "parent": r.get("PPAR"),
                    "lines": r.get("PLIN", last.get("PLIN")), "channels": r.get("PCHN", last.get("PCHN")),
                    "data": r.get("data")})
    for p in out:
        if p and p["clone"]:
            parent = out[p["parent"]]
            p["lines"], p["channels"], p["data"] = parent["lines"], parent["channels"], parent["data"]
    for p in out:
        if p:
            p["cells"] = np.frombuffer(p["data"], dtype=np.uint8)[:p["lines"] * p["channels"] * 8].reshape(
                p["lines"], p["channels"], 8)
    return out


def cell_effect(cell):
    return int(cell[4])


def cell_value(cell):
    return int(cell[6]) | int(cell[7]) << 8


def line_frames(data, rate=44100):
    """The frame where each line of the song starts, and the frame where
    the song ends, as the engine plays it: a line lasts `speed` ticks of
    ((rate x 60 x 256) / bpm) / 24 frames x 256 (integer divisions), and a
    tempo effect (15) sets the bpm (values from 32 up) or the speed from its
    line on, in the patterns' play order."""
    bpm, speed = header(data, b"BPM "), header(data, b"SPED")
    pats = [p for p in patterns(data) if p]
    lines = max(p["x"] + p["lines"] for p in pats)
    tempo = collections.defaultdict(list)
    for p in sorted(pats, key=lambda p: (p["x"], p["lines"])):
        hit = np.nonzero(p["cells"][:, :, 4] == EFFECT_TEMPO)
        for line, track in sorted(zip(*hit)):
            tempo[p["x"] + int(line)].append(cell_value(p["cells"][line, track]))
    starts, pos = np.zeros(lines), 0
    for line in range(lines):
        for v in tempo.get(line, []):
            if v >= LOWEST_BPM:
                bpm = v
            else:
                speed = max(1, v)
        starts[line] = pos / 256
        pos += speed * (((rate * 60 * 256) // bpm) // TICKS_PER_BEAT)
    return starts, pos / 256


def speeds(data):
    """The speed values the song's tempo effects set (the shuffle shows as two alternating ones)."""
    found = collections.Counter()
    for p in patterns(data):
        if p:
            hit = p["cells"][:, :, 4] == EFFECT_TEMPO
            for cell in p["cells"][hit]:
                if cell_value(cell) < LOWEST_BPM:
                    found[cell_value(cell)] += 1
    return found


def module_slot(data, name):
    """The slot of the module called name (spaces or '_'), or None."""
    for slot, m in enumerate(song_check.modules(data)):
        if m["name"] and m["name"].replace(" ", "_") == name.replace(" ", "_"):
            return slot
    return None


def part_notes(data, slot):
    """The notes the song's patterns play on module slot: (line, track,
    note, velocity) sorted by line and track, the note as the cell's note
    byte - 1 and the velocity as it plays (2v - 2, 256 for an empty
    column). A glide to a note (effect 3) counts as a note of the voice
    that glides, on its track."""
    found = []
    for p in patterns(data):
        if not p:
            continue
        cells = p["cells"]
        for track in range(p["channels"]):
            voice = None
            for line in range(p["lines"]):
                cell = cells[line, track]
                note, module = int(cell[0]), int(cell[2])
                if note in song_check.NOTES and module:
                    voice = module
                glide = note in song_check.NOTES and cell_effect(cell) == EFFECT_SLIDE_TO_NOTE
                if note in song_check.NOTES and (module == slot + 1 or (glide and voice == slot + 1)):
                    v = int(cell[1])
                    found.append((p["x"] + line, track, note - 1, EMPTY_VELOCITY if v == 0 else 2 * v - 2))
    return sorted(found)


# --- harmony ----------------------------------------------------------------------

def changes(chords):
    """The chords of a section with repeats merged: [(half bar, chord)]."""
    out = []
    for i, c in enumerate(chords):
        if not out or (c["root"], c["third"], c["bass"], c["seventh"]) != \
                (out[-1][1]["root"], out[-1][1]["third"], out[-1][1]["bass"], out[-1][1]["seventh"]):
            out.append((i, c))
    return out


def key_degree(pc, section):
    """The degree (1..7) of pitch class pc in the section's key, or None."""
    scale = {"major": [0, 2, 4, 5, 7, 9, 11], "minor": [0, 2, 3, 5, 7, 8, 10],
             "dorian": [0, 2, 3, 5, 7, 9, 10], "harmonic minor": [0, 2, 3, 5, 7, 8, 11]}[section["scale"]]
    step = (pc - section["root"]) % 12
    return scale.index(step) + 1 if step in scale else None


def cadence(section, following):
    """The cadence that ends a section, or None: "authentic" (a chord on the
    fifth degree, then the tonic), "deceptive" (the fifth, then the sixth
    degree), either in the section's last bar, or the section's last chord
    on the fifth of the following section's key, resolving on its first
    chord (its tonic or sixth degree). The last section must close on the
    tonic itself."""
    ch = changes(section["chords"])
    if len(ch) < 1:
        return None
    last = ch[-1][1]

    def resolution(dominant, tonic, key):
        if (dominant["root"] - key["root"]) % 12 != 7:
            return None
        d = key_degree(tonic["root"], key)
        return "authentic" if d == 1 else "deceptive" if d == 6 else None

    if len(ch) >= 2 and ch[-2][0] >= len(section["chords"]) - 4:
        found = resolution(ch[-2][1], last, section)
        if found and (following is not None or found == "authentic"):
            return found
    if following is not None and following["chords"]:
        return resolution(last, following["chords"][0], following)
    return None


def progression_signature(text):
    """A progression as written, without the octave-free decorations that do
    not change it: the chord tokens themselves."""
    return tuple(text.split())


# --- the lead ---------------------------------------------------------------------

def section_of_bar(track, bar):
    for s in track["sections"]:
        if s["first_bar"] <= bar < s["first_bar"] + s["bars"]:
            return s
    return None


def phrases(track, notes, track_number=0):
    """The lead's two-bar phrases: {(section index, first bar): [(step in
    the phrase, note)]} of the notes on one track, the phrases counted from
    each section's start."""
    out = collections.defaultdict(list)
    pre, steps = track["preroll_lines"], track["lines_per_bar"]
    for line, track_no, note, _ in notes:
        if track_no != track_number or line < pre:
            continue
        bar = (line - pre) // steps
        s = section_of_bar(track, bar)
        if s is None:
            continue
        first = s["first_bar"] + (bar - s["first_bar"]) // 2 * 2
        out[(track["sections"].index(s), first)].append(((line - pre) - first * steps, note))
    return dict(out)


def rhythms(phr):
    """The distinct rhythms (onset steps) of phrases with two notes or more."""
    return {tuple(step for step, _ in p) for p in phr.values() if len(p) >= 2}


def largest_leap(phr):
    """The largest interval (semitones) between neighbouring notes inside a phrase."""
    leaps = [abs(b[1] - a[1]) for p in phr.values() for a, b in zip(p, p[1:])]
    return max(leaps, default=0)


# --- drums ------------------------------------------------------------------------

def bars_of(track, notes, track_number=0):
    """{bar: ((step, velocity), ...)} of the notes on one track."""
    out = collections.defaultdict(list)
    pre, steps = track["preroll_lines"], track["lines_per_bar"]
    for line, track_no, _, v in notes:
        if track_no == track_number and line >= pre:
            out[(line - pre) // steps].append(((line - pre) % steps, v))
    return {b: tuple(sorted(h)) for b, h in out.items()}


def fill_beats(bar, usual):
    """How many beats (of four) of a bar differ from the section's usual
    bar: 0 for none, 4 for a whole-bar fill."""
    def beat(hits, k):
        return tuple(h for h in hits if k * 4 <= h[0] < k * 4 + 4)
    return sum(1 for k in range(4) if beat(bar, k) != beat(usual, k))


def usual_bar(bars, first, count):
    """The bar a section plays most often (ties: the earliest)."""
    seen = collections.Counter(bars.get(b, ()) for b in range(first, first + count))
    return seen.most_common(1)[0][0] if seen else ()
