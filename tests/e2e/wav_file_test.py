#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""End to end: WAV files written by sox and ffmpeg (8, 16, 24 and 32-bit
PCM and 32-bit float, mono and stereo, plain and extensible) and by the
engine's own export are read with the engine's WAV reader (the wav_tool
test program) and compared value for value with the other program's own
decoding of the same file. Every integer format is exact in 32 bits: the
judge decodes to signed 32-bit values, which must equal the sample's 8-bit
value x 2^24, its 16-bit value x 2^16, its float x 2^31 (24-bit files),
or, for 32-bit files, round to the sample's float after division by 2^31.
Float files keep their bits. The samples written back to WAV decode, by
the judges, to the same values; a pipe reads as the file does; files the
reader refuses (cut, streamed with placeholder sizes, three channels,
compressed) say why and write nothing.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import zarnow_e2e as ze  # noqa: E402
from zarnow_e2e import check  # noqa: E402

TOOL = os.path.join(ze.BUILD, "tests", "song", "wav_tool")
SECONDS = 0.25


def sox_file(path, bits, channels, rate, is_float=False, container="wav"):
    """A tone per channel (440, 660, 880 Hz) at -3 dB."""
    tones = [w for hz in (440, 660, 880)[:channels] for w in ("sine", str(hz))]
    encoding = ["-e", "floating-point"] if is_float else []
    subprocess.run(["sox", "-D", "-n", "-r", str(rate), "-c", str(channels), "-b", str(bits), *encoding,
                    "-t", container, path, "synth", str(SECONDS), *tones, "gain", "-3"],
                   check=True, capture_output=True, timeout=60)


def ffmpeg_file(path, codec, channels, rate):
    source = ("sine=f=440:d=%s:sample_rate=%d" % (SECONDS, rate))
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source,
                    "-af", "volume=0.9,aeval=val(0)|-val(0)*0.5" if channels == 2 else "volume=0.9",
                    "-ac", str(channels), "-c:a", codec, path], check=True, timeout=60)


def judge(path, program, as_float):
    """The judge's own decoding: signed 32-bit integers, or 32-bit floats."""
    if program == "sox":
        cmd = ["sox", "-D", path, "-t", "raw", "-e", "floating-point" if as_float else "signed-integer", "-b", "32", "-"]
    else:
        cmd = ["ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-f", "f32le" if as_float else "s32le", "-"]
    out = subprocess.run(cmd, check=True, capture_output=True, timeout=60).stdout
    return np.frombuffer(out, dtype="<f4" if as_float else "<i4")


def engine_read(path, raw, stdin=None):
    r = subprocess.run([TOOL, "read", path, raw], capture_output=True, text=True, stdin=stdin, timeout=60)
    if r.returncode != 0:
        return None, r.stderr.strip()
    words = r.stdout.split()
    info = {words[i]: words[i + 1] for i in range(0, len(words), 2)}
    dtype = {"8bit": "i1", "16bit": "<i2", "float": "<f4"}[info["format"]]
    return info, np.fromfile(raw, dtype=dtype)


def compare(name, path, program, bits, is_float, channels, rate, work):
    """Reads the file and checks it against the judge; the sample's values."""
    info, values = engine_read(path, os.path.join(work, "sample.raw"))
    if info is None:
        check(False, "%s: refused: %s" % (name, values))
        return None
    expected_info = {"bits": str(bits), "float": str(int(is_float)), "channels": str(channels), "rate": str(rate)}
    check(all(info[k] == v for k, v in expected_info.items()), "%s: format found %r" % (name, info))
    expected_format = "8bit" if bits == 8 else "16bit" if bits == 16 else "float"
    check(info["format"] == expected_format, "%s: stored as %s" % (name, info["format"]))
    check(int(info["frames"]) * channels == len(values), "%s: %s frames, %d values" % (name, info["frames"], len(values)))
    check(int(info["frames"]) >= int(SECONDS * rate) - 1, "%s: %s frames" % (name, info["frames"]))
    if is_float:
        truth = judge(path, program, True)
        if program == "ffmpeg":
            same = np.array_equal(values.view("<u4"), truth.view("<u4"))
        else:  # sox carries samples as 32-bit integers inside: 2^-31 steps
            same = len(values) == len(truth) and np.abs(values - truth).max() <= 2.0 ** -30
        check(same, "%s: float values differ from %s's" % (name, program))
    else:
        truth = judge(path, program, False)
        if bits == 32:
            mine_ok = np.array_equal(values, truth.astype(np.float32) / np.float32(2 ** 31))
        elif bits == 24:
            mine_ok = np.array_equal((values.astype(np.float64) * 2 ** 31).astype(np.int64), truth.astype(np.int64))
        else:
            mine_ok = np.array_equal(values.astype(np.int64) << (32 - bits), truth.astype(np.int64))
        check(len(values) == len(truth) and mine_ok, "%s: values differ from %s's decoding" % (name, program))
    check(np.abs(values.astype(np.float64)).max() > 0, "%s: silent" % name)
    return values


def check_written_back(name, path, program, values, work):
    """The sample written back: both judges decode it to the sample's values."""
    copy = os.path.join(work, "copy.wav")
    r = subprocess.run([TOOL, "copy", path, copy], capture_output=True, text=True, timeout=60)
    check(r.returncode == 0, "%s: copy: %s" % (name, r.stderr))
    if r.returncode != 0:
        return
    info, again = engine_read(copy, os.path.join(work, "again.raw"))
    check(info is not None and np.array_equal(again.view("u1"), values.view("u1")), "%s: read back differs" % name)
    if values.dtype.kind == "f":
        truth = judge(copy, "ffmpeg", True)
        check(np.array_equal(truth.view("<u4"), values.view("<u4")), "%s: ffmpeg decodes the copy differently" % name)
    else:
        shift = 32 - 8 * values.dtype.itemsize
        for judge_program in ("sox", "ffmpeg"):
            truth = judge(copy, judge_program, False)
            check(np.array_equal(truth.astype(np.int64), values.astype(np.int64) << shift),
                  "%s: %s decodes the copy differently" % (name, judge_program))


def check_judged_files(work):
    path = os.path.join(work, "judge.wav")
    # sox writes 8 and 16-bit files plain and wider ones extensible; wavpcm
    # forces the plain format.
    sox_cases = [
        ("sox 8-bit mono", 8, False, 1, 8000, "wav"),
        ("sox 8-bit stereo", 8, False, 2, 22050, "wav"),
        ("sox 16-bit mono", 16, False, 1, 44100, "wav"),
        ("sox 16-bit stereo", 16, False, 2, 48000, "wav"),
        ("sox 24-bit mono, plain", 24, False, 1, 44100, "wavpcm"),
        ("sox 24-bit stereo, extensible", 24, False, 2, 96000, "wav"),
        ("sox 32-bit stereo, extensible", 32, False, 2, 44100, "wav"),
        ("sox 32-bit mono, plain", 32, False, 1, 192000, "wavpcm"),
        ("sox float mono", 32, True, 1, 44100, "wav"),
        ("sox float stereo", 32, True, 2, 32000, "wav"),
    ]
    for name, bits, is_float, channels, rate, container in sox_cases:
        sox_file(path, bits, channels, rate, is_float, container)
        values = compare(name, path, "sox", bits, is_float, channels, rate, work)
        if values is not None:
            check_written_back(name, path, "sox", values, work)
    # ffmpeg writes 24-bit files extensible, and a LIST chunk before the data.
    ffmpeg_cases = [
        ("ffmpeg 8-bit stereo", "pcm_u8", 8, False, 2, 11025),
        ("ffmpeg 16-bit mono", "pcm_s16le", 16, False, 1, 44100),
        ("ffmpeg 24-bit stereo", "pcm_s24le", 24, False, 2, 48000),
        ("ffmpeg 32-bit mono", "pcm_s32le", 32, False, 1, 88200),
        ("ffmpeg float stereo", "pcm_f32le", 32, True, 2, 44100),
    ]
    for name, codec, bits, is_float, channels, rate in ffmpeg_cases:
        ffmpeg_file(path, codec, channels, rate)
        values = compare(name, path, "ffmpeg", bits, is_float, channels, rate, work)
        if values is not None:
            check_written_back(name, path, "ffmpeg", values, work)


def check_export(work):
    """The engine's own export, 16-bit and float, reads back as ffmpeg decodes it."""
    song = os.path.join(work, "tone.zarnow")
    ze.make_song(song, "tone", 60, 4)
    for flag, bits, is_float in (([], 16, False), (["--float"], 32, True)):
        out = os.path.join(work, "export.wav")
        r = ze.run("render", song, out, "--force", *flag)
        check(r.returncode == 0, "render %r: %s" % (flag, r.stderr))
        compare("export %s" % (flag or "16-bit"), out, "ffmpeg", bits, is_float, 2, 44100, work)


def check_pipe(work):
    path = os.path.join(work, "pipe_source.wav")
    sox_file(path, 24, 2, 44100)
    _, from_file = engine_read(path, os.path.join(work, "file.raw"))
    with open(path, "rb") as f:
        p = subprocess.Popen(["cat"], stdin=f, stdout=subprocess.PIPE)
        info, from_pipe = engine_read("/dev/stdin", os.path.join(work, "pipe.raw"), stdin=p.stdout)
        p.stdout.close()
        p.wait(30)
    check(info is not None and np.array_equal(from_pipe, from_file), "a pipe reads as the file does: %r" % (info,))


def check_refused(work):
    """Files the reader refuses: the reason, and no sample written."""
    path = os.path.join(work, "refused.wav")
    raw = os.path.join(work, "refused.raw")

    def made(*args):
        subprocess.run(["sox", "-D", "-n", "-r", "44100", *args, "synth", "0.01", "sine", "440"], check=True,
                       capture_output=True, timeout=60)
        with open(path, "rb") as f:
            return f.read()

    whole = made("-c", "2", "-b", "16", path)
    # sox writing to a pipe cannot go back to fill in the sizes, so it leaves
    # the largest it allows: a file that cannot be told from a cut one.
    streamed = subprocess.run(["sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", "-t", "wav", "-", "synth",
                               "0.01", "sine", "440"], check=True, capture_output=True, timeout=60).stdout
    cases = [
        ("cut", whole[:-101], "the file says it is %d bytes long but has %d" % (len(whole), len(whole) - 101)),
        ("streamed", streamed, "the file says it is %d bytes long but has %d"
         % (8 + int.from_bytes(streamed[4:8], "little"), len(streamed))),
        ("three channels", made("-c", "3", "-b", "16", path), "the file has 3 channels; a sample has one or two"),
        ("IMA ADPCM", made("-c", "1", "-e", "ima-adpcm", path),
         "the samples are in a compressed or unknown format (format tag 0x0011); only PCM and float samples can be "
         "read"),
    ]
    for name, data, reason in cases:
        with open(path, "wb") as f:
            f.write(data)
        if os.path.exists(raw):
            os.unlink(raw)
        info, why = engine_read(path, raw)
        check(info is None and why == reason, "%s: %r, expected %r" % (name, why, reason))
        check(not os.path.exists(raw), "%s: wrote a sample" % name)


def main():
    with tempfile.TemporaryDirectory() as work:
        check_judged_files(work)
        check_export(work)
        check_pipe(work)
        check_refused(work)
    ze.report()


if __name__ == "__main__":
    main()
