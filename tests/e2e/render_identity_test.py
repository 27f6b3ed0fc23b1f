#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# End to end: every album song renders byte for byte as recorded. The file
# render_digests.txt beside this script holds, per song of data/, the SHA-256
# of the song file and of its `zarnow render` WAV files (16-bit and --float at
# 22050, 44100, 48000 and 96000 Hz). The test renders the songs at two of
# these settings (all eight with --all) and compares, and one of them again
# with the plain loops forced (VELVANE_KERNELS=plain).
#
# The same digests hold for every kernel level, every build and every
# processor: a build of the plain loops only (-DVELVANE_SIMD=OFF) renders all
# eight settings (--all --zarnow PATH), and the arm64 build renders every song
# at some under its emulator (--emulator "qemu-aarch64 -L /usr/aarch64-linux-gnu"
# --settings 22050:float); `make test` runs both.
#
# The digests are the record of the output before the render was made
# faster, so any change of a single sample shows. When the album changes
# (new songs, new file digests) or an intended change of the sound lands,
# record them again:
#     tests/e2e/render_identity_test.py --record [--zarnow PATH]
# (PATH: a zarnow built from the commit whose output is the reference).
import concurrent.futures
import hashlib
import os
import shlex
import subprocess
import sys
import tempfile

SOURCE = os.environ.get("VELVANE_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("VELVANE_BUILD_DIR", os.path.join(SOURCE, "build"))
DATA = os.path.join(SOURCE, "data")
DIGESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "render_digests.txt")

ALL_SETTINGS = [(rate, fmt) for rate in (22050, 44100, 48000, 96000) for fmt in ("16bit", "float")]
# What every `make test` checks: two rates, both formats.
CHECKED = [(22050, "16bit"), (48000, "float")]


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def render_digest(zarnow, song, rate, fmt, tmp, env):
    wav = os.path.join(tmp, f"{os.path.basename(song)}.{rate}.{fmt}.{len(env)}.wav")
    # Without tags: the file is the export's own header and samples.
    args = zarnow + ["render", song, wav, "--rate", str(rate), "--no-tags"] + (["--float"] if fmt == "float" else [])
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env={**os.environ, **env})
    digest = sha256(wav)
    os.remove(wav)
    return digest


def render_all(zarnow, jobs, env=None):
    """{(song name, rate, format): digest} for the jobs [(song path, rate, format)],
    zarnow running with the variables env added to the environment."""
    workers = min(4, os.cpu_count() or 2)
    with tempfile.TemporaryDirectory() as tmp, concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        futures = {job: pool.submit(render_digest, zarnow, *job, tmp, env or {}) for job in jobs}
        return {(os.path.basename(s), r, f): fut.result() for (s, r, f), fut in futures.items()}


def read_record():
    """({song name: song file digest}, {(song name, rate, format): render digest})."""
    songs, renders = {}, {}
    with open(DIGESTS) as f:
        for line in f:
            fields = line.split()
            if not fields or fields[0].startswith("#"):
                continue
            if fields[1] == "song":
                songs[fields[0]] = fields[2]
            else:
                renders[(fields[0], int(fields[1]), fields[2])] = fields[3]
    return songs, renders


def album():
    return sorted(os.path.join(DATA, f) for f in os.listdir(DATA) if f.endswith(".zarnow"))


def record(zarnow):
    songs = album()
    digests = render_all(zarnow, [(s, r, f) for s in songs for r, f in ALL_SETTINGS])
    with open(DIGESTS, "w") as out:
        out.write("# SONG song SHA-256 of the song file | SONG RATE FORMAT SHA-256 of its `zarnow render` WAV file\n")
        out.write("# written by tests/e2e/render_identity_test.py --record\n")
        for s in songs:
            name = os.path.basename(s)
            out.write(f"{name} song {sha256(s)}\n")
            for r, f in ALL_SETTINGS:
                out.write(f"{name} {r} {f} {digests[(name, r, f)]}\n")
    print(f"recorded {len(digests)} render digests of {len(songs)} songs in {DIGESTS}")
    return 0


def check(zarnow, settings, env=None):
    recorded_songs, recorded = read_record()
    songs = album()
    failures = []
    names = [os.path.basename(s) for s in songs]
    stale = [n for n, s in zip(names, songs) if recorded_songs.get(n) != sha256(s)]
    stale += [n for n in recorded_songs if n not in names]
    if stale:
        print("FAIL: the album differs from the recorded one (" + ", ".join(sorted(set(stale))) + "):")
        print("      record the digests again: tests/e2e/render_identity_test.py --record")
        return 1
    digests = render_all(zarnow, [(s, r, f) for s in songs for r, f in settings], env)
    how = " ".join(f"{k}={v}" for k, v in (env or {}).items())
    for key, digest in sorted(digests.items()):
        want = recorded.get(key)
        status = "ok" if digest == want else "DIFFERS"
        print(f"{key[0]:32s} {key[1]:6d} {key[2]:6s} {how} {status}")
        if digest != want:
            failures.append(f"{key[0]} at {key[1]} Hz ({key[2]}) {how} renders {digest}, recorded {want}")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


def option(argv, name, default=None):
    return argv[argv.index(name) + 1] if name in argv else default


def main(argv):
    # The command that runs zarnow: the emulator's words, then the program.
    zarnow = shlex.split(option(argv, "--emulator", "")) + [option(argv, "--zarnow", os.path.join(BUILD, "zarnow"))]
    if "--record" in argv:
        return record(zarnow)
    if "--all" not in argv and "--settings" not in argv:
        forced = check(zarnow, CHECKED[:1], {"VELVANE_KERNELS": "plain"})
        return check(zarnow, CHECKED) or forced
    settings = ALL_SETTINGS
    if "--settings" in argv:
        settings = [(int(rate), fmt) for rate, fmt in (s.split(":") for s in option(argv, "--settings").split(","))]
        unknown = [s for s in settings if s not in ALL_SETTINGS]
        if unknown:
            print("FAIL: no digests are recorded for", unknown)
            return 1
    return check(zarnow, settings)


sys.exit(main(sys.argv[1:]))
