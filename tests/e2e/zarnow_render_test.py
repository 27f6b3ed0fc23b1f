# SPDX-License-Identifier: MIT
"""End to end through the real `zarnow` program: a Generator song made by
song_maker is rendered to WAV files, which are read back with Python's wave
module and numpy; the command's errors and its `info` and `play` output are
checked too, and the render's progress bar on a terminal."""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import zarnow_e2e as ze  # noqa: E402
from zarnow_e2e import MAKER, ZARNOW, check, finish, header, run, run_on_terminal  # noqa: E402


def triangle_hz(cell_note):
    # pitch = (120 - event note) x 256 with event note = cell note - 1; the
    # frequency value is the top-octave entry floor(535232 x 2^(-i/768)) for
    # q = pitch / 4, shifted right by q / 768 octaves; a triangle period is
    # 16 phase units.
    q = (120 - (cell_note - 1)) * 256 // 4
    value = int(535232 * 2 ** (-(q % 768) / 768)) >> (q // 768)
    return value / 16


def main():
    work = tempfile.mkdtemp(prefix="zarnow_e2e_")
    try:
        song = os.path.join(work, "tone.zarnow")
        subprocess.run([MAKER, "tone", song, "61"], check=True, timeout=60)

        info = run("info", song)
        check(info.returncode == 0, "info exit status")
        fields = dict(line.split(": ", 1) for line in info.stdout.splitlines() if not line.startswith("module "))
        # 16 lines x 6 ticks x 882 frames (44100 Hz, bpm 125)
        check(fields.get("frames") == str(16 * 6 * 882), "info frames: %r" % fields.get("frames"))
        check(fields.get("bpm") == "125" and fields.get("speed") == "6", "info tempo")
        check(fields.get("lines") == "16" and fields.get("patterns") == "1", "info lines and patterns")
        check(fields.get("duration") == "0:01" and fields.get("modules") == "2", "info duration and modules")
        check('module 1: Generator "Generator" links -' in info.stdout, "info module line:\n" + info.stdout)
        check('module 0: output "OUT" links 1' in info.stdout, "info output module line")

        out = os.path.join(work, "tone.wav")
        r = run("render", song, out)
        check(r.returncode == 0, "render exit status: " + r.stderr)
        frames = 16 * 6 * 882
        check(("wrote %d frames" % frames) in r.stdout, "render prints the length: " + r.stdout)
        check(r.stderr == "", "no progress bar when standard error is not a terminal: %r" % r.stderr)
        riff, riff_size, wave_id, fmt, fmt_size, tag, channels, rate, byte_rate, align, bits, data, data_size = header(out)
        check((riff, wave_id, fmt, data) == (b"RIFF", b"WAVE", b"fmt ", b"data"), "chunk ids")
        check(fmt_size == 16 and tag == 1 and channels == 2 and rate == 44100, "fmt fields")
        check(byte_rate == 44100 * 4 and align == 4 and bits == 16, "byte rate, align, bits")
        check(data_size == frames * 4 and riff_size == data_size + 36, "data size %d" % data_size)
        check(os.path.getsize(out) == 44 + frames * 4, "file size")
        with wave.open(out) as w:
            check(w.getnchannels() == 2 and w.getsampwidth() == 2 and w.getframerate() == 44100, "wave params")
            check(w.getnframes() == frames, "wave frames")
            samples = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, 2)
        left = samples[:, 0].astype(np.float64)
        check(np.abs(left).max() > 1000, "the note sounds")
        spectrum = np.abs(np.fft.rfft(left * np.hanning(len(left))))
        peak = np.argmax(spectrum) * 44100 / len(left)
        expected = triangle_hz(61)  # 16726 / 16 = 1045.375 Hz
        check(abs(peak - expected) < 1.0, "dominant frequency %.2f Hz, expected %.2f Hz" % (peak, expected))
        if shutil.which("sox"):
            soxi = subprocess.run(["sox", "--i", out], capture_output=True, text=True).stdout
            check("Channels       : 2" in soxi and "Sample Rate    : 44100" in soxi, "sox --i:\n" + soxi)

        before = open(out, "rb").read()
        r = run("render", song, out)
        check(r.returncode != 0 and "exists" in r.stderr, "refuses to overwrite: " + r.stderr)
        r = run("render", song, out, "--force")
        check(r.returncode == 0, "--force overwrites")
        check(open(out, "rb").read() == before, "two renders are byte-identical")

        fout = os.path.join(work, "float.wav")
        r = run("render", song, fout, "--float")
        check(r.returncode == 0, "float render")
        h = header(fout)
        check(h[5] == 3 and h[9] == 8 and h[10] == 32 and h[12] == frames * 8, "float header %r" % (h,))

        rout = os.path.join(work, "rate.wav")
        r = run("render", song, rout, "--rate", "48000")
        h = header(rout)
        # 16 lines x 6 ticks x 960 frames at 48000 Hz
        check(r.returncode == 0 and h[7] == 48000 and h[12] == 16 * 6 * 960 * 4, "48000 Hz render %r" % (h,))

        # Progress bar on a terminal. 512 lines at 48000 Hz are
        # 512 x 6 x 960 = 2949120 = 45 x 65536 frames, rendered in chunks of
        # 32768: the second chunk after a report passes 64000 frames, so a
        # report follows every 65536 frames, j = 1..45, the last one at the
        # song's end. Progress = written / (2949120 / 256) = 65536 j / 11520,
        # rounded down, so the 45th is 256: a full bar at 100 %.
        bar_song = os.path.join(work, "bar.zarnow")
        subprocess.run([MAKER, "tone", bar_song, "61", "512"], check=True, timeout=60)
        status, stdout, seen = run_on_terminal("render", bar_song, os.path.join(work, "bar.wav"), "--rate", "48000")
        check(status == 0 and "wrote 2949120 frames" in stdout, "render on a terminal: %d %r" % (status, stdout))
        expected = []
        for j in range(1, 46):
            progress = 65536 * j // 11520
            filled = progress * 40 // 256
            expected.append("\r[" + "#" * filled + " " * (40 - filled) + "] %3d%%" % (progress * 100 // 256))
        check(expected[-1] == "\r[" + "#" * 40 + "] 100%", "the last report is the full bar")
        # Each bar overwrites the one before; at the end the line is blanked
        # and the cursor goes back to its start.
        end = "\r" + " " * 60 + "\r"
        bars = re.findall(r"\r\[[# ]{40}\] +\d+%", seen)
        check(bars == expected, "bars on the terminal: %d seen, last %r" % (len(bars), bars[-1:]))
        check(seen == "".join(expected) + end, "terminal output ends with a blanked line: %r" % seen[-120:])
        r = run("render", bar_song, os.path.join(work, "bar_pipe.wav"), "--rate", "48000")
        check(r.returncode == 0 and r.stderr == "", "no bar through a pipe: %r" % r.stderr[:120])

        not_song = os.path.join(work, "not.zarnow")
        open(not_song, "wb").write(b"RIFF\0\0\0\0")
        cases = [
            (("info", os.path.join(work, "missing.zarnow")), "cannot open"),
            (("info", not_song), "not a song file"),
            (("render", not_song, os.path.join(work, "x.wav")), "not a song file"),
            (("render", song, os.path.join(work, "no", "such", "dir.wav")), "cannot write"),
            (("render", song, os.path.join(work, "y.wav"), "--loud"), "unknown option"),
            (("render", song, os.path.join(work, "y.wav"), "--rate", "fast"), "bad rate"),
            (("info",), "info needs a song file"),
        ]
        for args, text in cases:
            r = run(*args)
            check(r.returncode != 0 and text in r.stderr, "%s: status %d, %r" % (args, r.returncode, r.stderr))
        check(not os.path.exists(os.path.join(work, "x.wav")), "no output for a bad song")
        check(not [n for n in os.listdir(work) if n.startswith(".zarnow-render")], "no temporary files left")
        r = run("--help")
        check(r.returncode == 0 and "render" in r.stdout and "--force" in r.stdout, "--help")

        # play through an unpaced ALSA file device named in config.ini (read
        # from the working directory when a data/ folder holding a song of
        # the album is beside it)
        os.mkdir(os.path.join(work, "data"))
        open(os.path.join(work, "data", "00_lantern_tide.zarnow"), "w").close()
        with open(os.path.join(work, "config.ini"), "w") as f:
            f.write("audiodevice file:FILE=played.raw,FORMAT=raw\n")
        r = run("play", song, cwd=work)
        check(r.returncode == 0 and "finished" in r.stdout, "play: %d %r %r" % (r.returncode, r.stdout, r.stderr))
        played = os.path.join(work, "played.raw")
        check(os.path.exists(played) and os.path.getsize(played) > 0, "play wrote sound")

        # Ctrl-C: a song of 65536 lines (about two hours) stops cleanly, in
        # play and in render, which then die by the signal (a shell loop
        # stops), and a stopped render leaves no file behind
        long_song = os.path.join(work, "long.zarnow")
        subprocess.run([MAKER, "tone", long_song, "61", "65536"], check=True, timeout=60)
        with open(os.path.join(work, "config.ini"), "w") as f:
            f.write("audiodevice null\n")
        for args, expect_status, text in [(("play", long_song), -signal.SIGINT, "stopped"),
                                          (("render", long_song, "long.wav"), -signal.SIGINT, "interrupted")]:
            p = subprocess.Popen([ZARNOW, *args], cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            time.sleep(1.0)
            p.send_signal(signal.SIGINT)
            stdout, stderr = finish(p)
            check(p.returncode == expect_status and text in stdout + stderr,
                  "Ctrl-C in %s: %r %r %r" % (args[0], p.returncode, stdout[-200:], stderr[-200:]))
        check(not os.path.exists(os.path.join(work, "long.wav")), "an interrupted render leaves no file")
        check(not [n for n in os.listdir(work) if n.startswith(".zarnow-render")], "no temporary files after Ctrl-C")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    ze.report()


main()
