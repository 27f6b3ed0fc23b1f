#!/usr/bin/python3
"""Measures album songs as the album's end-to-end test does and prints one
line per song (loudness, true peak, the quietest part below the mix, stereo
width, energy above 5 kHz, the ending, clicks, copied blocks, what a clip on
the mix takes off) and every part's distance below the mix, with the global
volume that would bring the song to the album's loudness or, where its
peaks do not allow that, to its true-peak limit.

    VELVANE_BUILD_DIR=build tools/album/measure.py data/*.zarnow
"""
import concurrent.futures
import os
import sys
import tempfile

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
    with tempfile.TemporaryDirectory() as tmp:
        def one(song):
            return song, am.measure_song(song, os.path.join(tmp, os.path.basename(song)))
        with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 2)) as pool:
            results = list(pool.map(one, songs))
    for song, r in results:
        quiet = max(r["below_mix"].items(), key=lambda kv: kv[1])
        print(f"{os.path.basename(song):28s} {r['seconds']:5.1f}s {r['lufs']:6.1f} LUFS {r['true_peak']:5.1f} dBTP"
              f"  quietest {quiet[0]} {quiet[1]:.1f}  side/mid {r['side_to_mid']:5.1f}  >5k {r['above_5k']:5.1f}"
              f"  tail {r['tail']:6.1f} ({r['silent_end']:.1f} s)"
              f"  copies {am.block_copy_share(song):.2f} {am.repeated_neighbours(song)}"
              f"  clicks {len(r['clicks'])} {r['clicks'][:6]}"
              f"  mix clip {r['clip_window']:.1f} dB ({r['clip_peak']:.2f} dB off the peak)  {suggestion(song, r)}")
        print("    " + "  ".join(f"{k} {v:.1f}" for k, v in r["below_mix"].items()))


if __name__ == "__main__":
    main(sys.argv[1:])
