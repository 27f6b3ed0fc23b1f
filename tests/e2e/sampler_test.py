#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# End to end: a song with one Sampler, built through the engine's API and
# saved, rendered by `zarnow render`. Note 48 plays a 32-frame sine loop at
# 8363 frames per second (a 261.3 Hz tone, C-4) and is cut at its note-off;
# note 72 plays a rising ramp in a ping-pong loop, which must come out as a
# triangle (the loop reverses) at 2 x 64 frames per period. Renders repeat
# byte for byte, and a reloaded and resaved song is the same file and
# renders the same samples.
import os
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests/e2e/lib"))
import song_check as sc  # noqa: E402

RATE = 44100
# Note 48: 8363 / 44100 frame per frame, delta_frac (8363 * 16384 // 44100) * 4
# = 12428; the 32-frame loop then repeats at 261.34 Hz.
SINE_HZ = 12428 / 65536 * RATE / 32
# Note 72: f = 535232 >> 4 = 33452, delta_frac (33452 * 16384 // 44100) * 4 =
# 49708; forward and back over 64 frames is one period of 128 frames.
PINGPONG_HZ = 49708 / 65536 * RATE / 128
LINE = 6 * 2.5 / 125  # 6 ticks at 125 bpm: 0.12 s


def frequency(x, rate):
    """Frequency from the rising zero crossings, located by linear interpolation."""
    i = np.flatnonzero((x[:-1] < 0) & (x[1:] >= 0))
    t = i + (-x[i]) / (x[i + 1] - x[i])
    return (len(t) - 1) / ((t[-1] - t[0]) / rate)


def window(audio, start, end):
    return audio[int(start * RATE):int(end * RATE)]


def main():
    _, rate, audio = sc.made_and_reloaded(WORK, "sampler", "sampler.zarnow")
    assert rate == RATE

    # The sine: mono sample at the centre, amplitude 0.9 x 0.5 (Volume 256).
    sine = window(audio, 0.1, 0.9)
    assert np.array_equal(sine[:, 0], sine[:, 1])
    assert 0.42 < np.abs(sine).max() < 0.46, np.abs(sine).max()
    hz = frequency(sine[:, 0], rate)
    assert abs(hz - SINE_HZ) < 0.2, f"looped sine at {hz:.2f} Hz, expected {SINE_HZ:.2f}"
    # Cut at the first tick after the note-off on line 8.
    assert np.abs(window(audio, 8 * LINE + 0.03, 12 * LINE - 0.01)).max() == 0.0
    assert np.abs(window(audio, 8 * LINE - 0.02, 8 * LINE)).max() > 0.3

    # The ping-pong ramp: a triangle with no jumps, rising half the time;
    # the right channel holds the falling ramp, so it mirrors the left.
    tri = window(audio, 12 * LINE + 0.1, 24 * LINE - 0.1)
    left, right = tri[:, 0], tri[:, 1]
    assert np.abs(left + right).max() <= 1 / 32768
    assert 0.42 < np.abs(left).max() < 0.46, np.abs(left).max()
    steps = np.diff(left)
    assert np.abs(steps).max() < 0.03, "the loop jumps back instead of reversing"
    rising = np.mean(steps > 0)
    assert 0.45 < rising < 0.55, f"rising {rising:.2f} of the time: not a triangle"
    hz = frequency(left, rate)
    assert abs(hz - PINGPONG_HZ) < 0.2, f"ping-pong period at {hz:.2f} Hz, expected {PINGPONG_HZ:.2f}"
    assert np.abs(window(audio, 24 * LINE + 0.03, 32 * LINE)).max() == 0.0
    print("sampler e2e: ok")


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as WORK:
        main()
    sys.exit(0)
