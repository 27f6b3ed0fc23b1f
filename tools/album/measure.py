#!/usr/bin/python3
"""Measures album songs as the album's end-to-end test does and prints one
line per song (loudness, true peak, the quietest part below the mix, stereo
width, energy above 5 kHz, the ending, clicks, copied blocks) and every
part's distance below the mix, with the global volume that would bring the
song to the album's loudness.

    VELVANE_BUILD_DIR=build tools/album/measure.py data/*.zarnow
"""
import concurrent.futures
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e", "lib"))
import album_measure as am  # noqa: E402

TARGET_LUFS = -14.0
TARGET_PEAK = -1.3  # dBTP, a little under the limit for the noise voices' render-to-render spread
LIMIT_OVERSHOOT = 0.4  # dB the true peak of a limited mix rises above its sample peak
TRIMMED_PEAK = 0.85  # where the master trim puts the mix's peak in front of the limit
LIMIT_CEILING = 109  # the limit's Volume (the album tool's)


def gvol_of(song):
    for bid, payload in am.song_check.blocks(am.song_check.read_file(song)):
        if bid == b"GVOL":
            return int.from_bytes(payload[:4], "little", signed=True)
    return 0


def controller_values(song, name):
    """Controller values of the module called name, or None."""
    current, values = None, []
    for bid, payload in am.song_check.blocks(am.song_check.read_file(song)):
        if bid == b"SNAM":
            current, values = payload.rstrip(b"\0").decode(), []
        elif bid == b"CVAL":
            values.append(int.from_bytes(payload[:4], "little", signed=True))
        elif bid == b"SEND" and current == name:
            return values
    return None


DISTORTION_VOLUME, DISTORTION_POWER = 0, 2  # controller numbers


def suggestion(song, r):
    """Global volume, and master trim and limit when the song needs them,
    that bring the song to the album's loudness and peak (see the track
    score). A song without a master stage gets one when its peaks are too
    high for its loudness; a song with one gets its limit corrected by what
    the true peak missed."""
    gvol = gvol_of(song)
    gain = 10 ** ((TARGET_LUFS - r["lufs"]) / 20)
    trim_values, limit_values = controller_values(song, "Trim"), controller_values(song, "Limit")
    if limit_values:
        trim, limit = trim_values[DISTORTION_VOLUME], limit_values[DISTORTION_POWER]
        error = r["true_peak"] - TARGET_PEAK
        new_limit = round(256 - (256 - limit) * 10 ** (-error / 20))
        makeup = (256 - limit) / (256 - new_limit)
        return f"gvol {round(gvol * gain / makeup)} trim {trim} limit {new_limit}"
    excess = r["true_peak"] - r["lufs"] - (TARGET_PEAK - TARGET_LUFS)
    if excess <= 0:
        return f"gvol {round(gvol * gain)}"
    inside = r["peak"] * 256 / gvol  # the mix's peak inside the network, before the global volume
    trim = min(256, round(128 * TRIMMED_PEAK / inside))
    level = TRIMMED_PEAK * 10 ** (-(excess + LIMIT_OVERSHOOT) / 20)
    limit = round(256 * (1 - level))
    below_limit = trim / 128 * LIMIT_CEILING / 128 / ((256 - limit) / 256)
    return f"gvol {round(gvol * gain / below_limit)} trim {trim} limit {limit}"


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
              f"  peak {r['peak']:.3f} ({100 * r['at_peak']:.4f}%)  {suggestion(song, r)}")
        print("    " + "  ".join(f"{k} {v:.1f}" for k, v in r["below_mix"].items()))


if __name__ == "__main__":
    main(sys.argv[1:])
