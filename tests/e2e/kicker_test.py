#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# End to end: a song with one Kicker, built through the engine's API and
# saved, rendered by `zarnow render`. The kick's pitch follows its envelope:
# the number of triangle periods in successive 50 ms windows falls over the
# note and matches the periods predicted from the envelope rule; the kick
# starts without a click, ends in silence, and the second kick repeats the
# first sample for sample. Renders repeat byte for byte, and a reloaded and
# resaved song is the same file and renders the same samples.
import os
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests/e2e/lib"))
import song_check as sc  # noqa: E402

RATE = 44100
LINE_FRAMES = 6 * (RATE * 5 // 2 // 125)  # 6 ticks of 882 frames at 125 bpm
# Note 36: f = 535232 >> 7 = 4181; inc = (4181 * 16384 // 44100) << 2 in
# 1/65536 phase units, 16 phase units per triangle period.
INC = (4181 * 16384 // RATE) << 2
# Release 128: 44100 * 128 // 262144 = 21 frames per 1/1024, step 1048576 // 21.
FR = 1048576 // (RATE * 128 // 262144)
SA = 1024 - 256  # Env. Accel. 256


def envelope_levels():
    """Per-frame envelope level (env >> 20) of one kick, Attack 0."""
    levels, env, key = [0], 1 << 30, True
    while True:
        levels.append(env >> 20)
        t1 = env - FR
        if t1 >= 0 and (t1 >> 20) <= SA:
            env, key = (SA << 20, False) if key else (t1, key)
        else:
            env = env - 2 * FR
        if env < 0:
            return np.array(levels)


def main():
    _, rate, audio = sc.made_and_reloaded(WORK, "kicker", "kicker.zarnow")
    assert rate == RATE
    assert np.array_equal(audio[:, 0], audio[:, 1])  # centre panning

    levels = envelope_levels()
    length = len(levels)  # frames until the voice ends
    kick = audio[:, 0]
    # Anticlick: the first frame sits at the triangle's zero crossing.
    assert abs(kick[0]) <= 1 / 32768
    # Volume 200: at most 200 / 256 of full scale.
    assert 0.75 < np.abs(kick[:length]).max() <= 200 / 256 + 1 / 32768
    assert np.abs(kick[length + 10:16 * LINE_FRAMES]).max() == 0.0, "the kick does not end"

    # Periods per window: counted from rising zero crossings, predicted
    # from the phase advance (inc * level) >> 10 per frame.
    phase = np.cumsum((INC * levels) >> 10) / 65536 / 16
    win = RATE // 20
    counts = []
    for start in range(0, length - win, win):
        y = kick[start:start + win + 1]
        counts.append(np.count_nonzero((y[:-1] < 0) & (y[1:] >= 0)))
        predicted = phase[start + win] - phase[start]
        assert abs(counts[-1] - predicted) <= 1.0, (start, counts[-1], predicted)
    assert all(b <= a for a, b in zip(counts, counts[1:])), f"pitch does not fall: {counts}"
    assert counts[0] >= 3 * counts[-2], f"pitch does not fall far enough: {counts}"

    # The second kick on line 16 repeats the first.
    second = kick[16 * LINE_FRAMES:16 * LINE_FRAMES + length + 10]
    assert np.array_equal(second, kick[:length + 10])
    print("kicker e2e: ok", counts)


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as WORK:
        main()
    sys.exit(0)
