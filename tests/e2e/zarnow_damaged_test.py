# SPDX-License-Identifier: MIT
"""Damaged songs and songs from pipes through the real `zarnow`: the album's
songs cut at several places are refused by info, render and play with
"SONG is damaged: REASON" and status 1, and leave no output (a song cut in
half once rendered 58 s of silence with status 0); every whole album song
loads. A song given through a pipe (`cat SONG | zarnow info /dev/stdin`, a
named pipe) is read as the file itself is, never as an empty song; stems,
which load the song once a part, refuse a pipe.

The expected reason is worked out here from the block layout: a file is a
sequence of blocks (4-byte ID, 32-bit little-endian size, payload), and
reading stops at the first block whose head or payload the cut file does
not hold."""
import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import zarnow_e2e as ze  # noqa: E402
from zarnow_e2e import ZARNOW, check, run  # noqa: E402

SOURCE = os.environ["VELVANE_SOURCE_DIR"]
SONGS = sorted(glob.glob(os.path.join(SOURCE, "data", "*.zarnow")))


def expected_reason(data):
    """Why a cut song is damaged, from its blocks; None when it ends just
    after a module record (a cut there looks like a whole song)."""
    at = 0
    modules = 0
    open_record = None
    pattern_ids = {b"PDTA", b"PICO", b"PCHN", b"PLIN", b"PYSZ", b"PPAR", b"PFFF", b"PXXX", b"PYYY"}
    module_ids = {b"SFFF", b"SNAM", b"STYP", b"SFIN", b"SREL", b"SXXX", b"SYYY", b"SLNK", b"CVAL", b"CHNK",
                  b"CHNM", b"CHDT", b"CHFF"}
    patterns = 0
    while at < len(data):
        left = len(data) - at
        if left < 8:
            return "the file ends inside the head of a block at byte %d" % at
        name, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if size > left - 8:
            return 'block "%s" at byte %d runs past the end of the file (%d bytes, %d left)' % (
                name.decode("latin-1"), at, size, left - 8)
        if name in pattern_ids:
            open_record = "P"
        elif name in module_ids:
            open_record = "S"
        elif name == b"PEND":
            open_record, patterns = None, patterns + 1
        elif name == b"SEND":
            open_record, modules = None, modules + 1
        at += 8 + size
    if open_record == "P":
        return "the file ends inside the record of pattern slot %d" % patterns
    if open_record == "S":
        return "the file ends inside the record of module slot %d" % modules
    if modules == 0:
        return "it has no module network (the file holds no module record)"
    return None


def damaged_message(path, reason):
    return "zarnow: %s is damaged: %s\n" % (path, reason)


def main():
    check(len(SONGS) == 16, "the album's 16 songs: %d found" % len(SONGS))
    work = tempfile.mkdtemp(prefix="zarnow_damaged_")
    try:
        for song in SONGS:
            r = run("info", song)
            check(r.returncode == 0 and r.stderr == "", "%s loads whole: %d %r" % (song, r.returncode, r.stderr))

        # play reads the player's config.ini beside a data/ folder holding an
        # album song: no sound card here.
        os.mkdir(os.path.join(work, "data"))
        open(os.path.join(work, "data", "00_lantern_tide.zarnow"), "w").close()
        with open(os.path.join(work, "config.ini"), "w") as f:
            f.write("audiodevice null\n")
        for song in SONGS[:4]:
            whole = open(song, "rb").read()
            for n in (100, len(whole) // 4, len(whole) // 2, len(whole) * 3 // 4, len(whole) - 1):
                cut = os.path.join(work, "cut.zarnow")
                with open(cut, "wb") as f:
                    f.write(whole[:n])
                reason = expected_reason(whole[:n])
                check(reason is not None, "%s cut at %d lands inside a record" % (song, n))
                out = os.path.join(work, "cut.wav")
                for args in (("info", cut), ("render", cut, out), ("play", cut)):
                    r = run(*args, cwd=work)
                    what = "%s of %s cut at %d" % (args[0], os.path.basename(song), n)
                    check(r.returncode == 1, "%s: status %d" % (what, r.returncode))
                    check(r.stderr == damaged_message(cut, reason), "%s: %r" % (what, r.stderr))
                    check("finished" not in r.stdout and "wrote" not in r.stdout, "%s: %r" % (what, r.stdout))
                check(not os.path.exists(out), "no WAV file from a damaged song")
                check(not ze.temporaries(work), "no temporaries left")

        # Through pipes: the same as the file itself.
        song = SONGS[0]
        whole = open(song, "rb").read()

        def through_pipe(*args, data=whole):
            return subprocess.run([ZARNOW, *args], input=data, capture_output=True, timeout=120, cwd=work)

        direct = run("info", song)
        piped = through_pipe("info", "/dev/stdin")
        check(piped.returncode == 0 and piped.stdout.decode() == direct.stdout,
              "info from a pipe: %d %r" % (piped.returncode, piped.stderr))
        check(b"patterns: 0" not in piped.stdout, "a piped song is not loaded empty")
        file_wav, pipe_wav = os.path.join(work, "file.wav"), os.path.join(work, "pipe.wav")
        check(run("render", song, file_wav).returncode == 0, "render from the file")
        r = through_pipe("render", "/dev/stdin", pipe_wav)
        check(r.returncode == 0, "render from a pipe: %r" % r.stderr)
        check(open(file_wav, "rb").read() == open(pipe_wav, "rb").read(), "render from a pipe equals the file's")
        half = whole[:len(whole) // 2]
        r = through_pipe("info", "/dev/stdin", data=half)
        check(r.returncode == 1 and r.stderr.decode() == damaged_message("/dev/stdin", expected_reason(half)),
              "a cut song through a pipe: %r" % r.stderr)
        for data, what in ((b"", "nothing"), (b"RIFF\0\0\0\0WAVE", "not a song")):
            r = through_pipe("info", "/dev/stdin", data=data)
            check(r.returncode == 1 and r.stderr == b"zarnow: /dev/stdin: not a song file\n",
                  "%s through a pipe: %d %r" % (what, r.returncode, r.stderr))
        stems = os.path.join(work, "stems")
        os.mkdir(stems)
        r = through_pipe("render", "/dev/stdin", "--stems", stems)
        check(r.returncode == 1 and b"not from a pipe" in r.stderr and os.listdir(stems) == [],
              "stems from a pipe are refused: %r" % r.stderr)

        fifo = os.path.join(work, "song.fifo")
        os.mkfifo(fifo)

        def feed():
            with open(fifo, "wb") as f:
                f.write(whole)

        writer = threading.Thread(target=feed)
        writer.start()
        r = run("info", fifo)
        writer.join(timeout=60)
        check(r.returncode == 0 and r.stdout == direct.stdout, "info from a named pipe: %r" % r.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    ze.report()


main()
