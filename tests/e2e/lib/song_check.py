"""Shared part of the module types' end-to-end tests: runs a test-song maker
(tests/modnet/songs) and `zarnow` in a working directory, reads 16-bit
stereo WAV files, reads the blocks of a saved song, and the reload check: a
song that is loaded and saved again is the same file, and its renders repeat
byte for byte and equal the original's samples.

Use:
    sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests/e2e/lib"))
    import song_check as sc
"""
import os
import struct
import subprocess
import wave

import numpy as np

BUILD = os.environ["VELVANE_BUILD_DIR"]
ZARNOW = os.path.join(BUILD, "zarnow")


def maker(name):
    """Path of the test-song maker `<name>_song`."""
    return os.path.join(BUILD, "tests", "modnet", f"{name}_song")


def run(work, *args):
    """Runs a program in work; its standard output is returned as text."""
    return subprocess.run(args, check=True, cwd=work, stdout=subprocess.PIPE, text=True).stdout


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def read_wav(path, rate=None):
    """Rate and samples (frames x 2, full scale 1.0) of a 16-bit stereo WAV
    file; checks the rate when one is given."""
    with wave.open(path) as w:
        assert w.getnchannels() == 2 and w.getsampwidth() == 2
        assert rate is None or w.getframerate() == rate, (w.getframerate(), rate)
        frames = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, 2)
        return w.getframerate(), frames.astype(np.float64) / 32768


def made_and_reloaded(work, name, song):
    """Makes `song` with the maker of `name`, reloads and resaves it with the
    maker, and renders both: the resaved file must equal the original, two
    renders of the song must be the same bytes and the resaved song must
    render the same samples. Returns the saved song's bytes, the rate and
    the samples."""
    run(work, maker(name), song)
    run(work, maker(name), song, "resaved.zarnow")
    saved = read_file(os.path.join(work, song))
    assert saved == read_file(os.path.join(work, "resaved.zarnow")), "a reloaded song saves differently"
    run(work, ZARNOW, "render", song, "a.wav")
    run(work, ZARNOW, "render", song, "b.wav")
    run(work, ZARNOW, "render", "resaved.zarnow", "c.wav")
    assert read_file(os.path.join(work, "a.wav")) == read_file(os.path.join(work, "b.wav")), "two renders differ"
    rate, audio = read_wav(os.path.join(work, "a.wav"))
    _, reloaded = read_wav(os.path.join(work, "c.wav"))
    assert np.array_equal(audio, reloaded), "the reloaded song renders differently"
    return saved, rate, audio


def blocks(data):
    """The (id, payload) blocks of a song file."""
    out, i = [], 0
    while i + 8 <= len(data):
        size = struct.unpack_from("<I", data, i + 4)[0]
        out.append((data[i:i + 4], data[i + 8:i + 8 + size]))
        i += 8 + size
    return out


def module_blocks(data, type_name):
    """Controller values and chunk payloads of the first module of a type
    in a song file (None when there is none)."""
    inside, values, chunks = False, [], []
    for bid, payload in blocks(data):
        if bid == b"STYP":
            inside = payload.rstrip(b"\0") == type_name
        elif inside and bid == b"CVAL":
            values.append(struct.unpack("<i", payload)[0])
        elif inside and bid == b"CHDT":
            chunks.append(payload)
        elif inside and bid == b"SEND":
            return values, chunks
    return None
