#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Measures album songs as the album's end-to-end test does and prints per
song its summary (loudness, true peak, the quietest part below the mix,
stereo width, energy above 5 kHz, the ending, clicks, what a clip on the mix
takes off, and every part's distance below the mix), then the copied blocks,
the first clicks and the global volume that would bring the song to the
album's loudness or, where its peaks do not allow that, to its true-peak
limit.

    VELVANE_BUILD_DIR=build tools/album/measure.py data/*.zarnow
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e", "lib"))
import album_measure as am  # noqa: E402

TARGET_LUFS = -14.0
TARGET_PEAK = -1.2  # dBTP, a little under the album's limit of -1 (ffmpeg rounds it to 0.1 dB)


def suggestion(song, r):
    """The global volume that brings the song to the album's loudness, or
    its true peak to TARGET_PEAK where that is lower (the loudness it then
    has in brackets): the peaks are taken down in the parts, not clipped."""
    gain_db = min(TARGET_LUFS - r["lufs"], TARGET_PEAK - r["true_peak"])
    return f"gvol {round(am.song_check.global_volume(am.song_check.read_file(song)) * 10 ** (gain_db / 20))} ({r['lufs'] + gain_db:.1f} LUFS)"


def main(songs):
    for song, r in zip(songs, am.measure_songs(songs)):
        print(am.summary(os.path.splitext(os.path.basename(song))[0], r))
        print(f"    copies {am.block_copy_share(song):.2f} {am.repeated_neighbours(song)}"
              f"  first clicks {r['clicks'][:6]}  {suggestion(song, r)}")


if __name__ == "__main__":
    main(sys.argv[1:])
