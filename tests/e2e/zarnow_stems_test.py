# SPDX-License-Identifier: MIT
"""End to end through the real `zarnow`: stems and solo/mute renders.

The song (song_maker's "full" song, one module renamed) has, at 140 bpm and
speed 4, lines of ((44100 x 60 x 256 / 140) / 24) x 4 / 256 = 201600 x 4 / 256
= 3150 frames; from line 26 on, at 150 bpm, 188160 x 4 / 256 = 2940. Slot 1 "Generator" plays from line 0 and slot 3 (renamed)
from line 8, both through the Echo in slot 5; the Kicker in slot 4 goes
straight to the output and plays from line 16 on (its pattern lies at x 16).
Slot 2 is a free slot. Renders are 32-bit float, so sums are exact to float
rounding. Every part of a stems run must equal the same render made alone.
"""
import os
import re
import shutil
import signal
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import zarnow_e2e as ze  # noqa: E402
from zarnow_e2e import check, run  # noqa: E402
import song_check as sc  # noqa: E402

LINE = 3150
ODD_NAME = "Lead/Ü 2*"  # a slash, a two-byte character, a space, a star
NOISE_CONTROLLER, NOISE = 1, 3  # the Generator's "Type": tri/saw/rect/noise/dirty
TOLERANCE = 1e-6


def patch_module(path, name, new_name=None, controllers=None):
    """Rewrites the modules called name in a song file: their 32-byte name
    blocks, and stored controller values by number ({number: value})."""
    data = sc.read_file(path)
    slots = [slot for slot, m in enumerate(sc.modules(data)) if m["name"] == name]
    assert slots, "no module called " + name
    out = bytearray(sc.with_controllers(data, {slot: controllers or {} for slot in slots}))
    for bid, offset, payload in sc.blocks_at(data):
        if bid == b"SNAM" and new_name and payload.rstrip(b"\0").decode() == name:
            encoded = new_name.encode()
            assert len(encoded) <= len(payload), "the new name does not fit the name block"
            out[offset:offset + len(payload)] = encoded.ljust(len(payload), b"\0")
    open(path, "wb").write(out)


def samples(path):
    """The frames of a render, whichever of its two sample formats."""
    return sc.read_wav(path, sample_format=None)[1]


def stem_name(slot, name):
    return "%03d_%s.wav" % (slot, re.sub(r"[^A-Za-z0-9._-]", "_", name))


def loudest(a):
    return float(np.abs(a).max())


def check_stems(work, song):
    folder = os.path.join(work, "stems")
    os.mkdir(folder)
    r = run("render", song, "--stems", folder, "--float")
    check(r.returncode == 0, "stems: %d %r" % (r.returncode, r.stderr))
    expected = {"mix.wav", stem_name(1, "Generator"), stem_name(3, ODD_NAME), stem_name(4, "Kicker")}
    check(expected == {"mix.wav", "001_Generator.wav", "003_Lead___2_.wav", "004_Kicker.wav"}, "naming rule")
    check(set(os.listdir(folder)) == expected, "stem files: %r" % sorted(os.listdir(folder)))
    if set(os.listdir(folder)) != expected:
        return
    for name in sorted(expected):
        check(("to %s" % os.path.join(folder, name)) in r.stdout, "reports %s: %r" % (name, r.stdout))
    mix = samples(os.path.join(folder, "mix.wav"))
    generator = samples(os.path.join(folder, stem_name(1, "Generator")))
    lead = samples(os.path.join(folder, stem_name(3, ODD_NAME)))
    kicker = samples(os.path.join(folder, stem_name(4, "Kicker")))
    check(len(mix) == 26 * LINE + 70 * 2940, "length %d = 26 x 3150 + 70 x 2940" % len(mix))
    check(np.abs(generator + lead + kicker - mix).max() < TOLERANCE,
          "the stems add up to the mix: %g" % np.abs(generator + lead + kicker - mix).max())
    # Each stem holds its own source only: lines 0-7 are the Generator's
    # alone, the Kicker is silent until line 16.
    check(loudest(generator[:8 * LINE]) > 0.1 and loudest(lead[:8 * LINE]) < TOLERANCE,
          "lines 0-7: Generator %g, renamed lead %g" % (loudest(generator[:8 * LINE]), loudest(lead[:8 * LINE])))
    check(loudest(lead[8 * LINE:16 * LINE]) > 0.1, "the renamed lead sounds from line 8")
    check(loudest(kicker[:16 * LINE]) < TOLERANCE and loudest(kicker[16 * LINE:]) > 0.1,
          "the Kicker stem: %g before line 16, %g after" % (loudest(kicker[:16 * LINE]), loudest(kicker[16 * LINE:])))

    # --solo and --mute go through the same flags: a solo render is its stem,
    # byte for byte; muting the Kicker leaves the mix without it.
    cases = [
        (("--solo", "1"), lambda a: np.array_equal(a, generator)),
        (("--solo", "3"), lambda a: np.array_equal(a, lead)),
        (("--solo", "4"), lambda a: np.array_equal(a, kicker)),
        ((), lambda a: np.array_equal(a, mix)),
        (("--solo", "1,3"), lambda a: np.abs(a - (generator + lead)).max() < TOLERANCE),
        (("--solo", "1", "--solo", "4"), lambda a: np.abs(a - (generator + kicker)).max() < TOLERANCE),
        (("--mute", "4"), lambda a: np.abs(a - (mix - kicker)).max() < TOLERANCE),
        (("--mute", "5"), lambda a: np.abs(a - kicker).max() < TOLERANCE),  # the Echo carries both generators
        (("--solo", "5"), lambda a: loudest(a) < TOLERANCE),  # an effect's sources stay silent
        (("--solo", "1,3", "--mute", "3"), lambda a: np.abs(a - (generator + lead)).max() < TOLERANCE),
    ]
    for options, expectation in cases:
        out = os.path.join(work, "solo.wav")
        r = run("render", song, out, "--float", "--force", *options)
        check(r.returncode == 0 and expectation(samples(out)), "render %s: %d %r" % (options, r.returncode, r.stderr))

    # A stems folder is not overwritten without --force, and is with it.
    before = {name: open(os.path.join(folder, name), "rb").read() for name in expected}
    r = run("render", song, "--stems", folder)
    check(r.returncode == 1 and "mix.wav exists" in r.stderr, "stems again without --force: %r" % r.stderr)
    check(all(open(os.path.join(folder, n), "rb").read() == before[n] for n in expected), "stems kept")
    r = run("render", song, "--stems", folder, "--float", "--force")
    check(r.returncode == 0, "stems with --force: %r" % r.stderr)
    check(all(open(os.path.join(folder, n), "rb").read() == before[n] for n in expected), "stems repeat exactly")
    check(set(os.listdir(folder)) == expected, "no temporaries after stems")


def check_refusals(work, song):
    plain = os.path.join(work, "plain.txt")
    open(plain, "w").write("not a folder")
    empty = os.path.join(work, "empty")
    os.mkdir(empty)
    out = os.path.join(work, "refused.wav")
    cases = [
        (("--stems", os.path.join(work, "missing", "stems")), "cannot write stems into"),
        (("--stems", plain), "not a folder"),
        ((out, "--solo", "9"), "--solo 9: the song has no module in that slot"),
        ((out, "--mute", "2"), "--mute 2: the song has no module in that slot"),  # a free slot
        ((out, "--solo", "0"), "slot 0 is the output module"),
        ((out, "--solo", "1,x"), "bad module list"),
        ((out, "--solo", "1,"), "bad module list"),
        ((out, "--mute", "-1"), "bad module list"),
        ((out, "--solo"), "--solo needs a value"),
        (("--stems", empty, out), "takes a song file and no output file"),
        (("--stems", empty, "--solo", "1"), "no --solo or --mute"),
    ]
    for args, text in cases:
        r = run("render", song, *args)
        check(r.returncode == 1 and text in r.stderr, "render %s: %d %r" % (args, r.returncode, r.stderr))
    check(not os.path.exists(out) and os.listdir(empty) == [], "refused renders write nothing")
    r = run("info", song, "--solo", "1")
    check(r.returncode == 1 and "--solo belongs to render" in r.stderr, "--solo with info: %r" % r.stderr)


def check_interrupted_stems(work):
    """A stems run stopped halfway leaves the folder as it was: the old mix
    stays and no stem or temporary appears."""
    song = os.path.join(work, "long.zarnow")
    ze.make_song(song, "tone", 61, 65536)  # about two hours
    folder = os.path.join(work, "long_stems")
    os.mkdir(folder)
    open(os.path.join(folder, "mix.wav"), "wb").write(b"old mix")
    p = ze.start_until_temporary(["render", song, "--stems", folder, "--force"], folder)
    check(p is not None, "the stems render started")
    if p is None:
        return
    p.send_signal(signal.SIGINT)
    _, stderr = ze.finish(p)
    check(p.returncode == -signal.SIGINT and "interrupted" in stderr, "interrupted stems: %d %r" % (p.returncode, stderr))
    check(os.listdir(folder) == ["mix.wav"], "after the interrupt: %r" % os.listdir(folder))
    check(open(os.path.join(folder, "mix.wav"), "rb").read() == b"old mix", "the old mix is kept")


def main():
    work = tempfile.mkdtemp(prefix="zarnow_stems_")
    try:
        song = os.path.join(work, "full.zarnow")
        ze.make_song(song, "full")
        patch_module(song, "Lead", new_name=ODD_NAME)
        # Slot 1 plays noise: its table comes from the process's shared
        # random generator, which every part of a stems run must start alike.
        patch_module(song, "Generator", controllers={NOISE_CONTROLLER: NOISE})
        check(('module 3: Generator "%s"' % ODD_NAME) in run("info", song).stdout, "module renamed")
        check_stems(work, song)
        check_refusals(work, song)
        check_interrupted_stems(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    ze.report()


main()
