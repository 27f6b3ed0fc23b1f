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
#   - What a clip takes off: a 440 Hz sine clipped at c times its peak and
#     made up by 1 / c (as a limit scales its clip level back up), against
#     the sine itself. Over a half period the part above the clip, sin(t) - c
#     for t from t0 = asin(c) to pi - t0, has the energy
#     (pi - 2 t0)(1/2 + c^2) + sin(2 t0) / 2 - 4 c cos(t0), the clipped sine
#     t0 - sin(2 t0) / 2 + c^2 (pi - 2 t0); a 100 ms window holds 44 whole
#     periods, so their ratio is every window's figure: -11.8 dB for a clip
#     of 3 dB (flagged: above -40 dB), -48.7 dB for 0.1 dB (not), and the
#     peak loses 3 dB and 0.1 dB.
#   - The same through songs: Tin Horizon, whose shared Distortion only
#     lowers the sample rate, has no clip on its mix; with its sources made
#     quieter and that Distortion set to clip 3 dB (or 0.1 dB) under the peak
#     it then sees, the measure renders it with and without the clip and
#     flags the one and not the other.
import os
import struct
import sys
import tempfile
import wave

import numpy as np

sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests", "e2e", "lib"))
import album_measure as am  # noqa: E402
import song_check  # noqa: E402

RATE = 44100
DATA = os.path.join(os.environ["VELVANE_SOURCE_DIR"], "data")
CLIP_FLAG = -40.0  # dB: what the album's check allows a clip to take off a window
SOURCE_LEVEL = 0  # controller number of a sound source's level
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
    rate, read = song_check.read_wav(path)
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


def clipped_sine_figure(db):
    """The worst-window figure of a sine clipped db under its peak (above)."""
    c = 10 ** (-db / 20)
    t0 = np.arcsin(c)
    above = (np.pi - 2 * t0) * (0.5 + c * c) + np.sin(2 * t0) / 2 - 4 * c * np.cos(t0)
    clipped = t0 - np.sin(2 * t0) / 2 + c * c * (np.pi - 2 * t0)
    return 10 * np.log10(above / clipped)


check(abs(clipped_sine_figure(3.0) - -11.8) < 0.05 and abs(clipped_sine_figure(0.1) - -48.7) < 0.05,
      "the clipped sine's figures")
for db in (3.0, 0.1):
    c = 10 ** (-db / 20)
    window, peak = am.clip_taken_off(RATE, stereo(np.clip(sine, -0.5 * c, 0.5 * c) / c), stereo(sine))
    check(abs(window - clipped_sine_figure(db)) < 0.2 and abs(peak - db) < 0.01,
          f"sine clipped by {db} dB: {window:.2f} dB off a window, {peak:.3f} dB off the peak")
    check((window > CLIP_FLAG) == (db == 3.0), f"sine clipped by {db} dB: flagged {window > CLIP_FLAG}")
check(am.clip_taken_off(RATE, stereo(sine), stereo(sine)) == (float("-inf"), 0.0), "an unclipped sine is flagged")


def internal_peak(path, data):
    """Peak of the song's mix inside the network (before its global volume)."""
    with open(path, "wb") as f:
        f.write(data)
    _, x = am.render_float(path, path + ".wav")
    os.remove(path + ".wav")
    return np.abs(x).max() * song_check.UNITY_GLOBAL_VOLUME / song_check.global_volume(data)


with tempfile.TemporaryDirectory() as tmp:
    song = open(os.path.join(DATA, "14_tin_horizon.zarnow"), "rb").read()
    check(am.mix_clips(song) == [], f"Tin Horizon: clips on its mix {am.mix_clips(song)}")
    modules = song_check.modules(song)
    shared = [m for m, mod in enumerate(modules)
              if mod["type"] == "Distortion" and len(am.sources_into(modules, m)) >= 2]
    check(len(shared) == 1, f"Tin Horizon: shared Distortions {shared}")
    # The sources' levels (controller 0) scaled so that the mix peaks at
    # about 0.7 into the shared Distortion, whose clip level is at most 1.
    scale = 0.7 / internal_peak(os.path.join(tmp, "as_is.zarnow"), song)
    sources = [m for m, mod in enumerate(modules) if mod["type"] in am.SOURCE_TYPES]
    quiet = song_check.with_controllers(
        song, {m: {SOURCE_LEVEL: round(scale * modules[m]["values"][SOURCE_LEVEL])} for m in sources})
    peak = internal_peak(os.path.join(tmp, "quiet.zarnow"), quiet)
    for db in (3.0, 0.1):
        power = round(256 * (1 - peak * 10 ** (-db / 20)))
        clipped = song_check.with_controllers(quiet, {shared[0]: {am.DISTORTION_POWER: power}})
        path = os.path.join(tmp, f"clipped_{db}.zarnow")
        with open(path, "wb") as f:
            f.write(clipped)
        check(am.mix_clips(clipped) == shared, f"Tin Horizon clipped by {db} dB: clips {am.mix_clips(clipped)}")
        window, taken = am.mix_clip(path, tmp)
        expected = 20 * np.log10(peak / ((256 - power) / 256))  # the peak over the clip level L = (256 - Power) / 256
        check(abs(taken - expected) < 0.05, f"Tin Horizon clipped by {db} dB: {taken:.3f} dB off the peak, "
              f"expected {expected:.3f}")
        check((window > CLIP_FLAG) == (db == 3.0), f"Tin Horizon clipped by {db} dB: {window:.1f} dB off a window")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
