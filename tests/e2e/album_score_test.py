#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# End to end: the album's score, judged from the album tool's plan (`album
# --plan`: sections, keys, chords per half bar, parts) and from the notes of
# the committed song files (tests/e2e/lib/album_score.py reads both):
#   - harmony: a cadence (V-I or V-vi) at every section end, the last one
#     closing on the tonic; 8-bar progressions in at least half the songs;
#     no two songs share a progression; every song has a bar with two
#     chords; sevenths, suspensions and inversions in several songs; one
#     song at least modulates for its last section;
#   - the lead: at least three distinct rhythms in its two-bar phrases, no
#     leap of more than an octave inside a phrase, under its sound's ceiling
#     (saws and squares under 1.5 kHz), one climax note (its highest) heard
#     only in the last third and reached by step, and heard within the
#     first minute;
#   - the drums: three or more velocity levels on every hat, ghost notes on
#     every snare, swing in at least four songs, fills of one beat, two beats
#     and a whole bar across the album and at most section ends of every
#     song with drums, a crash on every section downbeat where the beat
#     plays, B's drums other than A's, and hats that differ from song to song;
#   - the form: a song with a beat and no breakdown, one in ABAB form, an
#     interlude under two minutes, and five songs or more that end otherwise
#     than with a fade.
import collections
import os
import sys

sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests", "e2e", "lib"))
import album_score as sc  # noqa: E402
import song_check  # noqa: E402

SOURCE = os.environ["VELVANE_SOURCE_DIR"]
BUILD = os.environ["VELVANE_BUILD_DIR"]
DATA = os.path.join(SOURCE, "data")
ALBUM = os.path.join(BUILD, "tools", "album", "album")
RATE = 44100

LONG_PROGRESSION = 8  # bars
LONG_PROGRESSION_SONGS = 8  # half the album
COLOURED_SONGS = 4  # songs with sevenths, with suspensions, with inversions (each)
LEAD_RHYTHMS = 3
LARGEST_LEAP = 12  # semitones inside a phrase
BRIGHT_LEAD_HZ = 1500.0  # the highest fundamental of a saw or square lead
BRIGHT_LEADS = {"saw", "square"}
CLIMAX_FROM = 2 / 3  # of the song's bars
STEP = 2  # semitones: the climax is reached from a note this close or closer
LEAD_BY = 60.0  # seconds
HAT_LEVELS = 3
GHOST_SHARE = 0.5  # a ghost note plays at half the part's loudest velocity or less
SWUNG_SONGS = 4
SHUFFLE_LINES = 100  # lines a shuffle's speeds are set on, at least (a song's opening sets one once)
FILL_LENGTHS = {1, 2, 4}  # beats
FILLED_ENDS = 0.5  # share of a drummed song's section ends with a fill
INTERLUDE = 120.0  # seconds
OTHER_ENDINGS = 5

failures = []


def check(ok, message):
    if not ok:
        failures.append(message)


def note_hz(note):
    """Frequency of a written note: every source plays note 48 as C-4."""
    return 261.63 * 2 ** ((note - 48) / 12)


def music_sections(track):
    return [s for s in track["sections"] if s["kind"] != "T"]


def judge_harmony(tracks):
    signatures = collections.defaultdict(set)
    long_songs, coloured = 0, collections.Counter()
    for t in tracks:
        sections = music_sections(t)
        for i, s in enumerate(sections):
            following = sections[i + 1] if i + 1 < len(sections) else None
            check(sc.cadence(s, following), f"{t['file']}: section {i} ({s['kind']}) ends without a cadence: "
                  f"{[c['text'] for _, c in sc.changes(s['chords'])[-3:]]}")
        for p in t["progressions"]:
            signatures[sc.progression_signature(p["chords"])].add(t["file"])
        long_songs += any(len(p["chords"].split()) >= LONG_PROGRESSION for p in t["progressions"])
        chords = [c for s in sections for c in s["chords"]]
        check(any(chords[2 * b] != chords[2 * b + 1] for b in range(len(chords) // 2)),
              f"{t['file']}: no bar has two chords")
        coloured["seventh"] += any(c["seventh"] for c in chords)
        coloured["suspension"] += any(c["third"] in (2, 5) for c in chords)
        coloured["inversion"] += any(c["bass"] != c["root"] for c in chords)
    for sig, songs in signatures.items():
        check(len(songs) == 1, f"progression {' '.join(sig)} in {sorted(songs)}")
    check(long_songs >= LONG_PROGRESSION_SONGS, f"only {long_songs} songs have 8-bar progressions")
    for kind, n in coloured.items():
        check(n >= COLOURED_SONGS, f"only {n} songs have a {kind}")
    check(len(coloured) == 3, f"chord colours used: {dict(coloured)}")
    modulating = [t["file"] for t in tracks
                  if (music_sections(t)[-1]["root"], music_sections(t)[-1]["scale"]) != (t["root"], t["scale"])]
    check(modulating, "no song modulates for its last section")
    return modulating


def judge_lead(t, data, starts):
    leads = [p for p in t["parts"] if p["role"] == "lead"]
    if not leads:
        return None
    lead = leads[0]
    notes = sc.part_notes(data, sc.module_slot(data, lead["name"]))
    check(notes, f"{t['file']}: the lead plays nothing")
    if not notes:
        return None
    phr = sc.phrases(t, notes)
    rhythms = sc.rhythms(phr)
    check(len(rhythms) >= LEAD_RHYTHMS, f"{t['file']}: the lead has {len(rhythms)} rhythms")
    leap = sc.largest_leap(phr)
    check(leap <= LARGEST_LEAP, f"{t['file']}: a leap of {leap} semitones inside a phrase")
    main = [(line, note) for line, track, note, _ in notes if track == 0]
    top = max(n for _, n in main)
    check(top <= lead["ceiling"], f"{t['file']}: the lead reaches note {top}, above its ceiling {lead['ceiling']}")
    if lead["sound"] in BRIGHT_LEADS:
        check(note_hz(lead["ceiling"]) <= BRIGHT_LEAD_HZ, f"{t['file']}: a {lead['sound']} lead up to "
              f"{note_hz(lead['ceiling']):.0f} Hz")
    check(top == lead["climax"], f"{t['file']}: the highest note {top} is not the climax {lead['climax']}")
    bars = music_sections(t)[-1]["first_bar"] + music_sections(t)[-1]["bars"]
    for i, (line, note) in enumerate(main):
        if note != top:
            continue
        bar = (line - t["preroll_lines"]) // t["lines_per_bar"]
        check(bar >= CLIMAX_FROM * bars, f"{t['file']}: the climax sounds at bar {bar} of {bars}")
        check(i > 0 and abs(main[i - 1][1] - note) <= STEP,
              f"{t['file']}: the climax at bar {bar} comes by a leap from {main[i - 1][1] if i else None}")
    first = starts[notes[0][0]] / RATE
    check(first <= LEAD_BY, f"{t['file']}: the lead comes in at {first:.1f} s")
    return len(rhythms)


def judge_drums(t, data):
    """Per song: whether it swings, the fill lengths at its section ends."""
    drums = [p for p in t["parts"] if p["role"] == "drum"]
    sections = music_sections(t)
    beat_parts = {p["key"] for p in drums if p["kind"] in ("kick", "snare")}
    lengths = []
    ends = filled = 0
    hats = []
    bars = {}
    for p in drums:
        slot = sc.module_slot(data, p["name"])
        notes = sc.part_notes(data, slot)
        bars[p["key"]] = sc.bars_of(t, notes)
        velocities = {v for _, track, _, v in notes if track == 0}
        if p["kind"] == "hat":
            check(len(velocities) >= HAT_LEVELS, f"{t['file']}: {p['name']} plays {sorted(velocities)}")
            m = song_check.modules(data)[slot]
            following = [song_check.modules(data)[n]["values"] for n, mod in enumerate(song_check.modules(data))
                         if slot in mod["links"]]
            hats.append((tuple(m["values"]), tuple(tuple(v) for v in following)))
        if p["kind"] == "snare":
            check(velocities and min(velocities) <= GHOST_SHARE * max(velocities),
                  f"{t['file']}: {p['name']} has no ghost notes ({sorted(velocities)})")
    for i, s in enumerate(sections):
        beat = any(k in s["parts"] or k in s["join"] for k in beat_parts)
        names = {p["key"]: p["name"] for p in drums}
        playing = [k for k in names if names[k] in s["parts"] + s["join"]]
        if beat and i > 0:
            crashes = [p for p in drums if p["kind"] == "crash"]
            first = s["first_bar"]
            check(any(bars[p["key"]].get(first, ((None, 0),))[0][0] == 0 for p in crashes),
                  f"{t['file']}: no crash on the downbeat of section {i} ({s['kind']})")
        last = s["first_bar"] + s["bars"] - 1
        if s["ending"] in ("cold stop", "held chord", "ritardando") or not playing:
            continue
        fills = [sc.fill_beats(bars[k].get(last, ()), sc.usual_bar(bars[k], s["first_bar"], s["bars"]))
                 for k in playing if next(p for p in drums if p["key"] == k)["kind"] != "crash"]
        ends += 1
        if fills and max(fills):
            filled += 1
            lengths.append(max(fills))
    if ends:
        check(filled >= FILLED_ENDS * ends, f"{t['file']}: fills at {filled} of {ends} section ends")
    a = [s for s in sections if s["kind"] == "A"]
    b = [s for s in sections if s["kind"] == "B"]
    if a and b and bars:
        differ = any(sc.usual_bar(bars[k], a[0]["first_bar"], a[0]["bars"]) !=
                     sc.usual_bar(bars[k], b[0]["first_bar"], b[0]["bars"]) for k in bars)
        check(differ, f"{t['file']}: the drums of B play A's bars")
    swung = sum(1 for n in sc.speeds(data).values() if n >= SHUFFLE_LINES) >= 2
    return swung, lengths, hats


def main():
    tracks = sc.plan(ALBUM)
    files = sorted(f[:-len(".zarnow")] for f in os.listdir(DATA) if f.endswith(".zarnow"))
    check(sorted(t["file"] for t in tracks) == files, f"the plan's tracks {[t['file'] for t in tracks]}")
    modulating = judge_harmony(tracks)
    swung, lengths, hats = [], set(), collections.defaultdict(list)
    durations = {}
    print(f"{'track':22s} rhythms progression ending        swing fills")
    for t in tracks:
        data = song_check.read_file(os.path.join(DATA, t["file"] + ".zarnow"))
        starts, end = sc.line_frames(data, RATE)
        durations[t["file"]] = end / RATE
        rhythms = judge_lead(t, data, starts)
        swings, fills, song_hats = judge_drums(t, data)
        if swings:
            swung.append(t["file"])
        lengths |= set(fills)
        for h in song_hats:
            hats[h].append(t["file"])
        longest = max(len(p["chords"].split()) for p in t["progressions"])
        print(f"{t['file']:22s} {rhythms if rhythms else '-':>7} {longest:>6} bars {music_sections(t)[-1]['ending']:12s}"
              f" {'yes' if swings else 'no':5s} {sorted(set(fills))}")
    print(f"modulating: {modulating}")
    check(len(swung) >= SWUNG_SONGS, f"swing only in {swung}")
    check(FILL_LENGTHS <= lengths, f"fills of {sorted(lengths)} beats")
    for h, songs in hats.items():
        check(len(songs) == 1, f"one hat sound in {songs}")
    beat = [t for t in tracks if any(p["kind"] in ("kick", "snare") for p in t["parts"])]
    check(any(not any(s["kind"] == "D" for s in t["sections"]) for t in beat), "every song with a beat breaks down")

    def kinds(t):
        return "".join("A" if s["kind"] == "a" else s["kind"] for s in t["sections"] if s["kind"] in "AaB")
    check(any("ABAB" in kinds(t) for t in tracks), "no song in ABAB form")
    check(any(d < INTERLUDE for d in durations.values()), f"no interlude under {INTERLUDE:.0f} s")
    others = [t["file"] for t in tracks if music_sections(t)[-1]["ending"] not in ("fade", "none")]
    check(len(others) >= OTHER_ENDINGS, f"only {others} end otherwise than with a fade")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
