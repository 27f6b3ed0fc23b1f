#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# End to end: the committed album under data/ is what the album tool makes.
# Regenerating it into a fresh folder reproduces every file byte for byte;
# every picture decodes with the player's own JPEG decoder at its size; every
# song lasts 2 to 5 minutes but one interlude of 1 to 2 minutes, uses at
# least four module types (all fourteen
# across the album), and its network reads left to right into the output
# with no two boxes on top of each other. The arrangement develops: no more
# than a third of a song's 4-bar blocks repeat an earlier block's notes, and
# no block repeats the one before it. Every kick is tuned to its song's key
# and no two songs share one.
import filecmp
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests", "e2e", "lib"))
import album_measure as am  # noqa: E402
import song_check  # noqa: E402

SOURCE = os.environ["VELVANE_SOURCE_DIR"]
BUILD = os.environ["VELVANE_BUILD_DIR"]
DATA = os.path.join(SOURCE, "data")
ALBUM = os.path.join(BUILD, "tools", "album", "album")
CHECK = os.path.join(BUILD, "tools", "album", "album_check_pictures")
ZARNOW = os.path.join(BUILD, "zarnow")

TRACKS = [
    "00_lantern_tide", "01_salt_glass", "02_harbour_lights", "03_undertow", "04_moth_orbit",
    "05_quiet_engine", "06_copper_rain", "07_velmora", "08_nine_bells", "09_glasshouse",
    "10_drift_archive", "11_paper_satellites", "12_low_signal", "13_ember_choir",
    "14_tin_horizon", "15_last_ferry",
]
PICTURES = {"back.jpg": (512, 512), "glow.jpg": (128, 128), "code0.jpg": (256, 256),
            "code1.jpg": (256, 256), "code2.jpg": (256, 256)}
TYPES = {"FM", "Generator", "Sampler", "ZuzevavIvuve", "Kicker", "Delay", "Distortion", "Echo",
         "Filter", "Vocal filter", "Flanger", "LFO", "Loop", "Reverb"}
BOX = 0.08 * 1024  # the player draws a module box 0.08 of the 1024-unit view wide and high
SONG_SECONDS = (120, 300)
INTERLUDE_SECONDS = (60, 120)  # one song of the album may be this short
COPIED_BLOCKS = 1 / 3  # the most of a song's 4-bar blocks that may copy an earlier one
# The key each track is written in (pitch class of its root, C = 0).
KEYS = {"00_lantern_tide": 2, "01_salt_glass": 9, "02_harbour_lights": 5, "03_undertow": 4, "04_moth_orbit": 7,
        "05_quiet_engine": 0, "06_copper_rain": 9, "07_velmora": 10, "08_nine_bells": 2, "09_glasshouse": 0,
        "10_drift_archive": 6, "11_paper_satellites": 4, "12_low_signal": 7, "13_ember_choir": 8,
        "14_tin_horizon": 0, "15_last_ferry": 2}

failures = []


def check(ok, message):
    if not ok:
        failures.append(message)


def positions(path):
    """(x, y) of every module of a song file, in slot order (a free slot has
    no position)."""
    return [(m["x"], m["y"]) for m in song_check.modules(song_check.read_file(path)) if m["y"] is not None]


def notes_of(data, slot):
    """The notes (pattern note byte - 1) that the patterns of a song file
    play on module slot."""
    notes = set()
    for bid, payload in song_check.blocks(data):
        if bid == b"PDTA":
            for note, _, module, *_ in song_check.cells(payload):
                if note in song_check.NOTES and module == slot + 1:
                    notes.add(note - 1)
    return notes


def info(path):
    text = subprocess.run([ZARNOW, "info", path], check=True, capture_output=True, text=True).stdout
    frames = int(re.search(r"^frames: (\d+)", text, re.M).group(1))
    modules = re.findall(r'^module (\d+): (.+?) "(.*)" links (\S+)$', text, re.M)
    return frames, [(int(n), t, name, [] if l == "-" else [int(v) for v in l.split(",")])
                    for n, t, name, l in modules]


# Regeneration reproduces data/ byte for byte (and makes nothing else).
with tempfile.TemporaryDirectory() as tmp:
    out = os.path.join(tmp, "data")
    subprocess.run([ALBUM, out], check=True, cwd=tmp, stdout=subprocess.DEVNULL)
    made = sorted(os.listdir(out))
    expected = sorted([t + ".zarnow" for t in TRACKS] + list(PICTURES))
    check(made == expected, f"album wrote {made}, expected {expected}")
    for name in expected:
        check(os.path.exists(os.path.join(DATA, name)), f"data/{name} is missing")
        if os.path.exists(os.path.join(DATA, name)) and os.path.exists(os.path.join(out, name)):
            check(filecmp.cmp(os.path.join(DATA, name), os.path.join(out, name), shallow=False),
                  f"data/{name} differs from a fresh build")

# Every picture decodes with our own decoder at its size.
result = subprocess.run([CHECK] + [os.path.join(DATA, p) for p in PICTURES], capture_output=True, text=True)
check(result.returncode == 0, f"picture check failed: {result.stdout}")
for line in result.stdout.splitlines():
    path, *size = line.split()
    name = os.path.basename(path)
    check(size == [str(v) for v in PICTURES[name]], f"{name} decodes as {size}, expected {PICTURES[name]}")
for name in PICTURES:
    head = open(os.path.join(DATA, name), "rb").read()
    check(b"\xff\xc0" in head and b"\xff\xc2" not in head, f"{name} is not a baseline JPEG")

used = set()
interludes = []
for t in TRACKS:
    path = os.path.join(DATA, t + ".zarnow")
    frames, modules = info(path)
    seconds = frames / 44100
    if INTERLUDE_SECONDS[0] <= seconds < INTERLUDE_SECONDS[1]:
        interludes.append(t)
    else:
        check(SONG_SECONDS[0] <= seconds <= SONG_SECONDS[1], f"{t} lasts {seconds:.1f} s")
    types = {m[1] for m in modules if m[1] != "output"}
    used |= types
    check(len(types) >= 4, f"{t} uses only {sorted(types)}")
    # Layout: inside the view, no two boxes overlapping, every link running
    # from left to right, the output at (896, 512).
    pos = positions(path)
    check(len(pos) == len(modules), f"{t}: {len(pos)} positions for {len(modules)} modules")
    check(pos and pos[0] == (896, 512), f"{t}: output at {pos[:1]}")
    for i, (x, y) in enumerate(pos):
        check(0 <= x <= 1024 - BOX and 0 <= y <= 1024 - BOX / 2, f"{t}: module {i} at ({x}, {y})")
        for j in range(i):
            ox, oy = pos[j]
            check(abs(x - ox) >= BOX or abs(y - oy) >= BOX, f"{t}: modules {j} and {i} overlap")
    for n, _, name, links in modules:
        for s in links:
            if 0 <= s < len(pos) and n < len(pos):
                check(pos[s][0] < pos[n][0], f"{t}: link {s} -> {n} ({name}) runs right to left")
    ys = [y for x, y in pos]
    check(max(ys) - min(ys) >= 600, f"{t}: the network spans only {max(ys) - min(ys)} units")
check(used == TYPES, f"module types used across the album: missing {sorted(TYPES - used)}")
check(len(interludes) <= 1, f"interludes {interludes}: only one song may be shorter than two minutes")

# Arrangement: blocks that copy earlier ones, and eight bars without a change.
for t in TRACKS:
    path = os.path.join(DATA, t + ".zarnow")
    share = am.block_copy_share(path)
    check(share <= COPIED_BLOCKS, f"{t}: {share:.0%} of the 4-bar blocks copy an earlier one")
    check(not am.repeated_neighbours(path), f"{t}: blocks {am.repeated_neighbours(path)} repeat the block before")

# Kicks: on the song's root, and each song its own (note and settings).
kicks = {}
for t in TRACKS:
    data = open(os.path.join(DATA, t + ".zarnow"), "rb").read()
    for slot, m in enumerate(song_check.modules(data)):
        if m["type"] == "Kicker":
            notes = notes_of(data, slot)
            check(notes and {n % 12 for n in notes} == {KEYS[t]}, f"{t}: kick notes {sorted(notes)} off the key")
            kicks.setdefault((tuple(sorted(notes)), tuple(m["values"])), []).append(t)
for same in kicks.values():
    check(len(same) == 1, f"one kick for {same}")
check(len(kicks) >= 12, f"only {len(kicks)} kicks across the album")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
