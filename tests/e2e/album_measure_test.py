#!/usr/bin/python3
# End to end: the album's measurements on signals whose answers are known.
#   - The click detector finds the one jump in a sine, and nothing in a square
#     wave (whose steps all have equals around them), a low saw, a clean fade
#     to silence or a noise burst.
#   - The K-weighted loudness of a 997 Hz sine at amplitude 0.1 in both
#     channels: each channel's mean square is 0.1^2 / 2, their sum 0.01, and
#     the K-weighting is 0 dB at 997 Hz, so -0.691 + 10 log10(0.01) + 0.691
#     (the 997 Hz gain that the -0.691 offset cancels) = -20.0 LUFS; ffmpeg's
#     ebur128 must agree on the same file.
#   - The share of copied 4-bar blocks of a song file counts notes only: of
#     three blocks, one repeating the first block's notes under a different
#     controller move is a copy (1/3), and it repeats its neighbour only when
#     it follows it.
import os
import struct
import sys
import tempfile
import wave

import numpy as np

sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests", "e2e", "lib"))
import album_measure as am  # noqa: E402

RATE = 44100
failures = []


def check(ok, message):
    if not ok:
        failures.append(message)


def stereo(x):
    return np.stack([x, x], axis=1)


def write_wav(path, x):
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes((np.clip(x, -1, 32767 / 32768) * 32768).astype("<i2").tobytes())


t = np.arange(2 * RATE) / RATE
sine = 0.5 * np.sin(2 * np.pi * 440 * t)
jumped = sine.copy()
jumped[RATE:] += 0.3  # one step of 0.3 at 1.000 s, nothing like it around
square = 0.5 * np.sign(np.sin(2 * np.pi * 110 * t + 0.1))
saw = 0.5 * (2 * ((45 * t) % 1) - 1)  # 45 Hz: one step of 1.0 every 22 ms
fade = sine * np.clip(1 - t / 1.5, 0, 1)
burst = np.random.default_rng(1).uniform(-0.5, 0.5, len(t)) * (t < 0.05)
cases = [("sine with one jump", jumped, [1.0]), ("square wave", square, []), ("45 Hz saw", saw, []),
         ("clean fade", fade, []), ("noise burst", burst, [])]
for name, x, expected in cases:
    found = am.clicks(RATE, stereo(x))
    check(found == expected, f"{name}: clicks at {found}, expected {expected}")

with tempfile.TemporaryDirectory() as tmp:
    tone = stereo(0.1 * np.sin(2 * np.pi * 997 * np.arange(10 * RATE) / RATE))
    path = os.path.join(tmp, "tone.wav")
    write_wav(path, tone)
    rate, read = am.read_wav(path)
    ours = am.integrated(am.block_powers(rate, read))
    ffmpeg, _ = am.ebur128(path)
    check(abs(ours - -20.0) < 0.1, f"997 Hz at amplitude 0.1: {ours:.2f} LUFS, expected -20.0")
    check(abs(ours - ffmpeg) < 0.2, f"997 Hz at amplitude 0.1: {ours:.2f} LUFS, ffmpeg {ffmpeg}")

    def block(bid, payload=b""):
        return bid + struct.pack("<I", len(payload)) + payload

    def pattern(x, y, cells):
        data = b"".join(bytes(c) for c in cells)
        return b"".join([block(b"PDTA", data), block(b"PCHN", struct.pack("<i", 1)),
                         block(b"PLIN", struct.pack("<i", len(cells))), block(b"PFFF", struct.pack("<i", 0)),
                         block(b"PXXX", struct.pack("<i", x)), block(b"PYYY", struct.pack("<i", y)), block(b"PEND")])

    def clone(parent, x, y):
        return b"".join([block(b"PPAR", struct.pack("<i", parent)), block(b"PFFF", struct.pack("<i", 1)),
                         block(b"PXXX", struct.pack("<i", x)), block(b"PYYY", struct.pack("<i", y)), block(b"PEND")])

    note = [[49, 0, 2, 0, 0, 0, 0, 0]] + [[0] * 8] * 63  # one note on module 1
    other = [[0] * 8] * 32 + [[51, 0, 2, 0, 0, 0, 0, 0]] + [[0] * 8] * 31
    lane = [[0, 0, 3, 0, 0, 2, 0, 64]] + [[0] * 8] * 63  # a controller move, no note
    lane2 = [[0, 0, 3, 0, 0, 2, 0, 96]] + [[0] * 8] * 63
    song = b"".join([block(b"ZARN"), pattern(0, 0, note), pattern(0, 256, lane), pattern(64, 0, other),
                     clone(0, 128, 0), pattern(128, 256, lane2)])
    path = os.path.join(tmp, "blocks.zarnow")
    with open(path, "wb") as f:
        f.write(song)
    share = am.block_copy_share(path)
    check(abs(share - 1 / 3) < 1e-9, f"copied blocks: {share}, expected 1/3")
    check(am.repeated_neighbours(path) == [], f"neighbours: {am.repeated_neighbours(path)}, expected none")
    with open(path, "wb") as f:
        f.write(b"".join([block(b"ZARN"), pattern(0, 0, note), clone(0, 64, 0)]))
    check(am.repeated_neighbours(path) == [1], f"neighbours: {am.repeated_neighbours(path)}, expected [1]")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
