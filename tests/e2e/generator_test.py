#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# End to end: a song with one Generator (triangle, note 60, no envelope, full
# volume, global volume 256), built through the engine's API, saved and
# rendered by `zarnow render`. The WAV is 16-bit stereo at 44100 Hz, as long
# as the song; every sample of the held note equals the triangle computed
# here from the phase rule; the note stops at once on its note off; the
# dominant frequency is 16726 / 16 = 1045.375 Hz; two renders are identical.
import os
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests/e2e/lib"))
import song_check as sc  # noqa: E402

RATE = 44100
LINE_FRAMES = 6 * (RATE * 5 // 2 // 125)  # 6 ticks of 882 frames at 125 bpm
NOTE_OFF = 16 * LINE_FRAMES
FREQ_VALUE = 535232 >> 5  # note 60: 16726
DELTA = FREQ_VALUE // RATE  # 0
DELTA_FRAC = ((FREQ_VALUE % RATE) * 16384 // RATE) * 4  # 24856


def triangle(frames):
    """Wave values of the held note: phase D = 4, F = 0 at the start."""
    d, f, out = 4, 0, np.empty(frames, dtype=np.int64)
    for i in range(frames):
        q = d & 15
        ramp = (f >> 3) + (q & 7) * 8192
        out[i] = ramp - 32767 if q < 8 else 32767 - ramp
        f += DELTA_FRAC
        d += DELTA
        if f > 65535:
            f -= 65536
            d += 1
    return out


def main():
    sc.run(WORK, sc.maker("generator"), "gen.zarnow")
    info = sc.run(WORK, sc.ZARNOW, "info", "gen.zarnow")
    info = dict(line.split(": ", 1) for line in info.splitlines() if ": " in line)
    song_frames = int(info["frames"])
    assert song_frames == 32 * LINE_FRAMES, info
    sc.run(WORK, sc.ZARNOW, "render", "gen.zarnow", "a.wav")
    sc.run(WORK, sc.ZARNOW, "render", "gen.zarnow", "b.wav")
    a_wav = os.path.join(WORK, "a.wav")
    assert sc.read_file(a_wav) == sc.read_file(os.path.join(WORK, "b.wav")), "two renders differ"
    assert os.path.getsize(a_wav) >= song_frames * 4
    _, audio = sc.read_wav(a_wav, RATE)
    assert len(audio) == song_frames, (len(audio), song_frames)
    audio = np.rint(audio * 32768).astype(np.int64)  # back to the 16-bit values

    # G = 256 * 256 >> 8 = 256: each sample is x exactly, so times 32768 it
    # is the wave value itself (limited to the 16-bit range).
    expected = np.minimum(triangle(NOTE_OFF), 32767)
    for c in range(2):
        mismatch = np.nonzero(audio[:NOTE_OFF, c] != expected)[0]
        assert len(mismatch) == 0, (c, mismatch[:5], audio[mismatch[:5], c], expected[mismatch[:5]])
    assert np.all(audio[NOTE_OFF:] == 0), "the note does not stop at its note off"

    spectrum = np.abs(np.fft.rfft(audio[:NOTE_OFF, 0] * np.hanning(NOTE_OFF)))
    peak = int(np.argmax(spectrum))
    # Parabolic interpolation between the bins around the peak.
    a, b, c = spectrum[peak - 1:peak + 2]
    peak_hz = (peak + 0.5 * (a - c) / (a - 2 * b + c)) * RATE / NOTE_OFF
    assert abs(peak_hz - FREQ_VALUE / 16) < 0.5, peak_hz
    print("generator e2e: ok, %.3f Hz" % peak_hz)


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as WORK:
        main()
    sys.exit(0)
