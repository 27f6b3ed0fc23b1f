# SPDX-License-Identifier: MIT
"""Shared part of the module types' end-to-end tests: runs a test-song maker
(tests/modnet/songs) and `zarnow` in a working directory, reads stereo WAV
files (16-bit or float), reads a saved song (its blocks, module records and
global volume) and rewrites its controller values, and the reload check: a
song that is loaded and saved again is the same file, and its renders repeat
byte for byte and equal the original's samples.

Use:
    sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests/e2e/lib"))
    import song_check as sc
"""
import os
import struct
import subprocess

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


PCM16, FLOAT32 = 1, 3  # WAV format tags of the two sample formats zarnow writes
SAMPLE_BITS = {PCM16: 16, FLOAT32: 32}
PCM16_FULL_SCALE = 32768  # 16-bit samples are read as this many steps to 1.0


def wav_chunks(data):
    """(id, payload) of the chunks of a RIFF WAVE file's bytes."""
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise AssertionError("not a RIFF WAVE file")
    i = 12
    while i + 8 <= len(data):
        size = struct.unpack_from("<I", data, i + 4)[0]
        yield data[i:i + 4], data[i + 8:i + 8 + size]
        i += 8 + size + (size & 1)  # chunks are padded to an even length


def read_wav(path, rate=None, sample_format=PCM16):
    """Rate and samples (frames x 2, float64, 16-bit full scale 1.0) of a
    stereo WAV file in sample_format (PCM16, FLOAT32, or None for either);
    checks the rate when one is given."""
    tag = None
    for cid, payload in wav_chunks(read_file(path)):
        if cid == b"fmt ":
            tag, channels, file_rate = struct.unpack_from("<HHI", payload)
            bits = struct.unpack_from("<H", payload, 14)[0]
            if channels != 2 or SAMPLE_BITS.get(tag) != bits or sample_format not in (None, tag):
                raise AssertionError(f"{path}: format {tag}, {channels} channels, {bits} bits; "
                                     f"expected stereo of format {sample_format}")
            assert rate is None or file_rate == rate, (file_rate, rate)
        elif cid == b"data":
            if tag is None:
                raise AssertionError(f"{path}: data before the fmt chunk")
            dtype, full_scale = ("<f4", 1.0) if tag == FLOAT32 else ("<i2", PCM16_FULL_SCALE)
            return file_rate, np.frombuffer(payload, dtype=dtype).reshape(-1, 2).astype(np.float64) / full_scale
    raise AssertionError(f"{path}: no data chunk")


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


CELL = 8  # bytes of a pattern cell: note, velocity, module, reserved, controller and effect (2), value (2)
NOTES = range(1, 128)  # cell note values that start a note (event note = value - 1); 128 and up are note offs


def cells(pattern):
    """The cells of a pattern's data (its PDTA block), CELL bytes each."""
    return [pattern[i:i + CELL] for i in range(0, len(pattern) - CELL + 1, CELL)]


def blocks_at(data):
    """The (id, payload offset, payload) blocks of a song file."""
    i = 0
    while i + 8 <= len(data):
        size = struct.unpack_from("<I", data, i + 4)[0]
        yield data[i:i + 4], i + 8, data[i + 8:i + 8 + size]
        i += 8 + size


def blocks(data):
    """The (id, payload) blocks of a song file."""
    return [(bid, payload) for bid, _, payload in blocks_at(data)]


def int_of(payload):
    """The value of a block that holds one 32-bit integer."""
    return struct.unpack("<i", payload)[0]


UNITY_GLOBAL_VOLUME = 256  # the global volume that plays the network's mix unchanged


def global_volume(data):
    """The song's global volume (see UNITY_GLOBAL_VOLUME)."""
    for bid, payload in blocks(data):
        if bid == b"GVOL":
            return int_of(payload)
    raise AssertionError("the song file has no global volume")


def modules(data):
    """Per module slot of a song file (a record ends at its SEND block; a free
    slot's record is empty): its type (None for the output and free slots),
    name, position, inputs (links), controller values with the file offsets
    where they are stored, and chunk payloads."""
    def empty():
        return {"type": None, "name": None, "x": None, "y": None, "links": [], "values": [], "value_offsets": [],
                "chunks": []}
    out, current = [], empty()
    for bid, offset, payload in blocks_at(data):
        if bid == b"STYP":
            current["type"] = payload.rstrip(b"\0").decode()
        elif bid == b"SNAM":  # a name as typed: text in any encoding must not stop the walk
            current["name"] = payload.rstrip(b"\0").decode(errors="replace")
        elif bid == b"SXXX":
            current["x"] = int_of(payload)
        elif bid == b"SYYY":
            current["y"] = int_of(payload)
        elif bid == b"SLNK":
            current["links"] = list(struct.unpack(f"<{len(payload) // 4}i", payload[:len(payload) // 4 * 4]))
        elif bid == b"CVAL":
            current["values"].append(int_of(payload))
            current["value_offsets"].append(offset)
        elif bid == b"CHDT":
            current["chunks"].append(payload)
        elif bid == b"SEND":
            out.append(current)
            current = empty()
    return out


def module_blocks(data, type_name):
    """Controller values and chunk payloads of the first module of a type
    in a song file (None when there is none)."""
    return next(((m["values"], m["chunks"]) for m in modules(data) if m["type"] == type_name), None)


def with_controllers(data, changes):
    """The song file data with stored controller values replaced:
    {module slot: {controller number: value}}."""
    out = bytearray(data)
    records = modules(data)
    for slot, values in changes.items():
        for number, value in values.items():
            struct.pack_into("<i", out, records[slot]["value_offsets"][number], value)
    return bytes(out)
