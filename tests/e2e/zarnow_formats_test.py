# SPDX-License-Identifier: MIT
"""End to end through the real `zarnow render`: the kinds of file it writes
and the tags they carry, judged by other programs.

- FLAC (16-bit and 24-bit) decoded by `flac -d` and by ffmpeg holds the
  samples of the WAV render of the same samples, and so does a FLAC stream
  into a pipe; `flac -t` finds the files sound (their MD5 matches), the
  16-bit one through a pipe too.
- 24-bit WAV holds the float render's samples times 2^23, clamped and
  truncated toward zero, as the 16-bit file holds them at 2^15.
- Tags: the title from the song's name, artist, album and track number from
  the options, read back by ffprobe from WAV (LIST/INFO) and by metaflac
  and ffprobe from FLAC; control bytes in a name do not reach a tag;
  --no-tags gives the plain 44-byte WAV header.
- The album's own songs, rendered from the source folder (where the player
  runs in place), carry "Velmora", "Hollowtide" and their track numbers.
- An extension the tool cannot write is refused before anything is
  written, with the pipe form to use instead.
- Where neither the exclusive rename nor hard links work (a preloaded
  library makes them fail as some FUSE mounts do), the render checks that
  the name is free, renames plainly and says so; a file at the name is
  still kept without --force.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import zarnow_e2e as ze  # noqa: E402
from zarnow_e2e import check, run, temporaries  # noqa: E402
import song_check as sc  # noqa: E402

SOURCE = os.environ["VELVANE_SOURCE_DIR"]
RENAME_LINK_FAIL = os.path.join(ze.BUILD, "tests", "cli", "librename_link_fail.so")
RATE = 22050


def with_name(data, name):
    """The song file data with its name block set to name (bytes)."""
    out = b""
    for bid, payload in sc.blocks(data):
        if bid == b"NAME":
            continue
        out += bid + struct.pack("<I", len(payload)) + payload
        if bid == b"GVOL":
            out += b"NAME" + struct.pack("<I", len(name) + 1) + name + b"\0"
    return out


def chunk(path, cid):
    for found, payload in sc.wav_chunks(sc.read_file(path)):
        if found == cid:
            return payload
    return None


def decoded(path, *args):
    """The samples of a file as ffmpeg decodes it, in the given raw form."""
    done = subprocess.run(["ffmpeg", "-v", "error", "-i", path, *args, "-"], capture_output=True, timeout=120)
    check(done.returncode == 0, "ffmpeg decodes %s: %r" % (path, done.stderr[-300:]))
    return done.stdout


def probe_tags(path):
    done = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "json", path],
                          capture_output=True, text=True, timeout=60)
    tags = json.loads(done.stdout or "{}").get("format", {}).get("tags", {})
    return {k.lower(): v for k, v in tags.items()}


def check_flac_holds_the_wav_samples(work, song):
    wav16, wav_float = os.path.join(work, "s16.wav"), os.path.join(work, "float.wav")
    flac16, flac24 = os.path.join(work, "s16.flac"), os.path.join(work, "s24.FLAC")
    for args in ((wav16,), (wav_float, "--float"), (flac16,), (flac24, "--bits", "24")):
        r = run("render", song, *args, "--rate", str(RATE))
        check(r.returncode == 0, "render %s: %r" % (args, r.stderr))
    with open(flac16, "rb") as f:
        check(f.read(4) == b"fLaC", "a .flac name gives a FLAC stream")
    pcm16 = chunk(wav16, b"data")
    # The reference decoder, and ffmpeg.
    out = os.path.join(work, "flac_d.wav")
    done = subprocess.run(["flac", "-d", "-s", "-f", "-o", out, flac16], capture_output=True, text=True, timeout=120)
    check(done.returncode == 0 and chunk(out, b"data") == pcm16, "flac -d gives the 16-bit WAV's samples: %s"
          % done.stderr)
    check(decoded(flac16, "-f", "s16le") == pcm16, "ffmpeg decodes the 16-bit FLAC to the WAV's samples")
    for path in (flac16, flac24):
        done = subprocess.run(["flac", "-t", "-s", path], capture_output=True, text=True, timeout=120)
        check(done.returncode == 0 and not done.stderr, "flac -t finds %s sound (MD5 and frames): %r"
              % (path, done.stderr))
    info = subprocess.run(["metaflac", "--show-bps", "--show-sample-rate", "--show-total-samples", flac24],
                          capture_output=True, text=True, timeout=60).stdout.split()
    frames = len(pcm16) // 4
    check(info == ["24", str(RATE), str(frames)], "metaflac: 24 bits, the rate, every frame: %r" % info)

    # 24-bit samples: the float render's x 2^23 (exact in float), clamped to
    # -2^23 .. 2^23 - 1, truncated toward zero.
    floats = np.frombuffer(chunk(wav_float, b"data"), "<f4").astype(np.float32)
    scaled = floats * np.float32(8388608.0)
    expected = np.trunc(np.clip(scaled, -8388608.0, 8388607.0)).astype(np.int64)
    wav24 = os.path.join(work, "s24.wav")
    r = run("render", song, wav24, "--bits", "24", "--rate", str(RATE))
    check(r.returncode == 0, "24-bit WAV render: %r" % r.stderr)
    raw = np.frombuffer(chunk(wav24, b"data"), np.uint8).reshape(-1, 3).astype(np.int64)
    samples24 = raw[:, 0] | raw[:, 1] << 8 | raw[:, 2] << 16
    samples24 = np.where(samples24 >= 1 << 23, samples24 - (1 << 24), samples24)
    check(np.array_equal(samples24, expected), "24-bit WAV: the float samples x 2^23, truncated")
    fmt = chunk(wav24, b"fmt ")
    check(struct.unpack("<HHIIHH", fmt) == (1, 2, RATE, RATE * 6, 6, 24), "24-bit fmt chunk: %r" % (fmt,))
    check(np.abs(expected).max() > 1 << 20, "the song is loud enough for the comparison to mean something")
    as_s32 = np.frombuffer(decoded(flac24, "-f", "s32le"), "<i4").astype(np.int64) >> 8
    check(np.array_equal(as_s32, expected), "the 24-bit FLAC holds the same 24-bit samples")

    # Into a pipe: no seeking back, the length as announced; the same samples.
    for options, raw_format, reference in ((("--format", "flac"), "s16le", pcm16),
                                           (("--format", "flac", "--bits", "24"), "s32le", None)):
        done = subprocess.run([ze.ZARNOW, "render", song, "-", "--rate", str(RATE), *options], capture_output=True,
                              timeout=120)
        piped = os.path.join(work, "piped.flac")
        open(piped, "wb").write(done.stdout)
        check(done.returncode == 0 and done.stdout[:4] == b"fLaC", "FLAC to a pipe %s: %r" % (options, done.stderr))
        samples = decoded(piped, "-f", raw_format)
        if reference is None:
            check(np.array_equal(np.frombuffer(samples, "<i4").astype(np.int64) >> 8, expected),
                  "24-bit FLAC through a pipe")
        else:
            check(samples == reference, "16-bit FLAC through a pipe holds the WAV's samples")
    done = subprocess.run(["sh", "-c", '"$0" render "$1" - --format flac -r %d | flac -t -s -' % RATE, ze.ZARNOW,
                           song], capture_output=True, text=True, timeout=120)
    check(done.returncode == 0, "flac -t reads the piped stream: %r" % done.stderr)


def check_tags(work, song):
    named = os.path.join(work, "named.zarnow")
    open(named, "wb").write(with_name(sc.read_file(song), b"Night \x1b]0;owned\x07Swim"))
    tags_given = ("--artist", "Someone", "--album-title", "Their Album", "--track", "3")
    expected = {"title": "Night  ]0;owned Swim", "artist": "Someone", "album": "Their Album", "track": "3"}
    for name in ("tagged.wav", "tagged.flac"):
        out = os.path.join(work, name)
        r = run("render", named, out, "--rate", str(RATE), *tags_given)
        check(r.returncode == 0, "render %s: %r" % (name, r.stderr))
        check(probe_tags(out) == expected, "%s tags through ffprobe: %r" % (name, probe_tags(out)))
    comments = subprocess.run(["metaflac", "--export-tags-to=-", os.path.join(work, "tagged.flac")],
                              capture_output=True, text=True, timeout=60).stdout.splitlines()
    check(comments == ["TITLE=Night  ]0;owned Swim", "ARTIST=Someone", "ALBUM=Their Album", "TRACKNUMBER=3"],
          "metaflac reads the Vorbis comments: %r" % comments)
    info = chunk(os.path.join(work, "tagged.wav"), b"LIST")
    check(info is not None and info[:4] == b"INFO" and b"\x1b" not in info, "WAV tags in LIST/INFO, no control byte")
    # --title replaces the name; --no-tags leaves a plain header.
    out = os.path.join(work, "title.wav")
    run("render", named, out, "--title", "Given", "--rate", str(RATE))
    check(probe_tags(out) == {"title": "Given"}, "--title: %r" % probe_tags(out))
    plain = os.path.join(work, "plain.wav")
    r = run("render", named, plain, "--no-tags", "--rate", str(RATE))
    check(r.returncode == 0 and [cid for cid, _ in sc.wav_chunks(sc.read_file(plain))] == [b"fmt ", b"data"]
          and sc.read_file(plain)[36:40] == b"data", "--no-tags: the 44-byte header")
    check(chunk(plain, b"data") == chunk(out, b"data"), "tags change no sample")


def check_album_songs_carry_the_album(work):
    """From the source folder the player runs in place, so data/ is its album."""
    for song, title, track in (("data/00_lantern_tide.zarnow", "Lantern Tide", "1"),
                               ("data/15_last_ferry.zarnow", "Last Ferry", "16")):
        out = os.path.join(work, os.path.basename(song) + ".flac")
        r = run("render", song, out, "--rate", "8000", cwd=SOURCE)
        check(r.returncode == 0, "render %s: %r" % (song, r.stderr))
        got = probe_tags(out)
        check(got == {"title": title, "artist": "Hollowtide", "album": "Velmora", "track": track},
              "%s carries the album's names: %r" % (song, got))
    # The same song copied elsewhere is just a song.
    copy = os.path.join(work, "00_lantern_tide.zarnow")
    shutil.copyfile(os.path.join(SOURCE, "data/00_lantern_tide.zarnow"), copy)
    out = os.path.join(work, "copy.wav")
    run("render", copy, out, "--rate", "8000", cwd=work)
    check(probe_tags(out) == {"title": "Lantern Tide"}, "a copy outside the album: %r" % probe_tags(out))


def check_refused_extensions(work, song):
    cases = [("out.mp3", ".mp3"), ("out.ogg", ".ogg"), ("out.Opus", ".opus"), ("archive.tar.gz", ".gz")]
    for name, extension in cases:
        out = os.path.join(work, name)
        r = run("render", song, out)
        check(r.returncode == 1 and ("cannot write %s files" % extension) in r.stderr
              and ("zarnow render SONG - | ffmpeg -i - " + out) in r.stderr, "%s refused: %r" % (name, r.stderr))
        check(not os.path.exists(out) and not temporaries(work), "%s: nothing written" % name)
    # --format decides whatever the name; a name without an extension is WAV.
    out = os.path.join(work, "anything.dat")
    r = run("render", song, out, "--format", "flac")
    check(r.returncode == 0 and sc.read_file(out)[:4] == b"fLaC", "--format flac onto any name: %r" % r.stderr)
    out = os.path.join(work, "noextension")
    r = run("render", song, out)
    check(r.returncode == 0 and sc.read_file(out)[:4] == b"RIFF", "no extension: WAV")
    r = run("render", song, os.path.join(work, "x.flac"), "--float")
    check(r.returncode == 1 and "FLAC holds integer samples only" in r.stderr, "--float FLAC refused: %r" % r.stderr)


def check_without_exclusive_rename_or_links(work, song):
    env = dict(os.environ, LD_PRELOAD=RENAME_LINK_FAIL)
    folder = os.path.join(work, "fuse")
    os.mkdir(folder)
    reference = os.path.join(work, "s16.wav")
    out = os.path.join(folder, "out.wav")
    r = run("render", song, out, "--rate", str(RATE), env=env)
    check(r.returncode == 0 and "neither rename without replacing nor link" in r.stderr
          and "checked that the name was free" in r.stderr, "render without either: %d %r" % (r.returncode, r.stderr))
    check(os.path.exists(out) and sc.read_file(out) == sc.read_file(reference), "the file is in place, complete")
    r = run("render", song, out, "--rate", str(RATE), env=env)
    check(r.returncode == 1 and "exists (use --force" in r.stderr, "an existing file is still kept: %r" % r.stderr)
    r = run("render", song, out, "--rate", str(RATE), "--force", env=env)
    check(r.returncode == 0 and sc.read_file(out) == sc.read_file(reference), "--force replaces it: %r" % r.stderr)
    # A file that appears during the render is found by the check and kept.
    long_song = os.path.join(work, "long.zarnow")
    ze.make_song(long_song, "tone", 61, 4096)
    result = ze.staged_clash(folder, long_song, force=False, env=env)
    check(result is not None, "the render was caught under way")
    if result:
        status, stderr, data = result
        check(status == 1 and "appeared during the render" in stderr and data == b"theirs",
              "a file that appeared is kept: %d %r" % (status, stderr))
    check(not temporaries(folder), "no temporaries left")


def main():
    work = tempfile.mkdtemp(prefix="zarnow_formats_")
    try:
        song = os.path.join(work, "full.zarnow")
        ze.make_song(song, "full")
        check_flac_holds_the_wav_samples(work, song)
        check_tags(work, song)
        check_album_songs_carry_the_album(work)
        check_refused_extensions(work, song)
        check_without_exclusive_rename_or_links(work, song)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    ze.report()


main()
