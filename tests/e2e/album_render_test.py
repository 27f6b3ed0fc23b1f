#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# End to end: the album as `zarnow render` plays it, judged from outside.
# Every track's mix and stems are rendered once (tracks in parallel) and
# measured with tests/e2e/lib/album_measure.py (ffmpeg's ebur128 for the
# loudness and the true peak, numpy for the rest), the album tool's plan
# (`album --plan`) naming every part, its role and the sections:
#   - every part, on its stem, sits no further below the mix where it plays
#     than its role allows (drums closer, and not louder than they need); in
#     dance tracks the kick 6 to 9 LU and the lead 4 to 6 LU under the mix;
#   - loudness about -14 LUFS, all tracks within 2 LU, true peak <= -1 dBTP,
#     no run of full-scale samples;
#   - no audible clipping of the mix: where a clip acts on several parts
#     together, what it takes off (against a render without it) stays 40 dB
#     under every 100 ms window's energy, and no peak loses more than 1 dB;
#   - no click (an isolated sample step), no silence before the ending, and
#     the last half second below -60 dBFS;
#   - a stereo image (side signal not far under the mid) and a top end that
#     is bright, not hissy (the share of the energy above 5 kHz);
#   - a spectrum near the -4.5 dB per octave tilt of finished mixes;
#   - songs that build: in every song with a beat the loudest 8 bars lie in
#     its last third, and a breakdown sits at least 4 LU under the song;
#   - the kick heard through the bass (few of its hits masked), and snares
#     and claps with a body and at least level with the rest of the mix in
#     their band where they hit.
import os
import sys
import time

sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests", "e2e", "lib"))
import album_measure as am  # noqa: E402
import album_score as sc  # noqa: E402

DATA = os.path.join(os.environ["VELVANE_SOURCE_DIR"], "data")
ALBUM = os.path.join(os.environ["VELVANE_BUILD_DIR"], "tools", "album", "album")

LOUDNESS = (-15.0, -13.0)  # LUFS, about -14
LOUDNESS_SPREAD = 2.0  # LU across the album
TRUE_PEAK = -1.0  # dBTP
# Full-scale samples in a row that show a clipped wave: a peak that just
# reaches full scale gives one or two.
CLIPPED_RUN = 3
MAX_SILENCE = 2.0  # seconds of silence before the ending
CLIP_WINDOW = -40.0  # dB: the most a clip on the mix may take off a 100 ms window
CLIP_PEAK = 1.0  # dB: the most it may take off a peak
TAIL = -60.0  # dBFS, the peak of the last half second
SIDE_TO_MID = -18.0  # dB, the least stereo a track may have
SLOPE = (-6.0, -3.0)  # dB per octave, 100 Hz to 10 kHz: about 1.5 around -4.5
LAST_THIRD = 2 / 3  # where the loudest 8 bars' middle lies, at least (share of the bars)
BREAKDOWN_DEPTH = 4.0  # LU under the song's integrated loudness
KICKS_MASKED = 0.2  # the most of a song's kick hits the bass may mask
SNARE_LEVEL = 0.0  # dB: a snare's crack against the rest of the mix in its band, at least
SNARE_BODY = -12.0  # dB: the share of a snare's energy in its body, at least

# The kinds of track: dance tracks keep the dance balance; dance and beat
# tracks have a drum-heavy top end, calm ones at least some air.
DANCE, BEAT, CALM = "dance", "beat", "calm"
TRACKS = {
    "00_lantern_tide": CALM, "01_salt_glass": DANCE, "02_harbour_lights": BEAT, "03_undertow": DANCE,
    "04_moth_orbit": CALM, "05_quiet_engine": CALM, "06_copper_rain": DANCE, "07_velmora": BEAT,
    "08_nine_bells": BEAT, "09_glasshouse": DANCE, "10_drift_archive": CALM, "11_paper_satellites": DANCE,
    "12_low_signal": BEAT, "13_ember_choir": CALM, "14_tin_horizon": DANCE, "15_last_ferry": CALM,
}
TOP_END = {DANCE: (-22.0, -14.0), BEAT: (-22.0, -14.0), CALM: (-30.0, -14.0)}  # dB of the energy above 5 kHz

# How far below the mix (LU) a part may sit where it plays, (closest,
# furthest), by its kind in the plan and the track's kind.
PART = (0.0, 20.0)
RANGES = {
    ("kick", DANCE): (6.0, 9.0), ("lead", DANCE): (4.0, 6.0),
    "kick": (4.0, 16.0), "snare": (6.0, 14.0), "hat": (9.0, 16.0), "rim": (9.0, 16.0), "crash": (6.0, 16.0),
}

failures = []


def check(ok, message):
    if not ok:
        failures.append(message)


def part_range(part, kind):
    return RANGES.get((part["kind"], kind), RANGES.get(part["kind"], PART))


def has_beat(track):
    return any(p["kind"] in ("kick", "snare") for p in track["parts"])


def judge(track, plan, r):
    kind = TRACKS[track]
    parts = {p["name"]: p for p in plan["parts"]}
    check(set(r["below_mix"]) == set(parts), f"{track}: stems {sorted(r['below_mix'])}, parts {sorted(parts)}")
    for name, part in parts.items():
        closest, furthest = part_range(part, kind)
        below = r["below_mix"].get(name, float("inf"))
        check(closest <= below <= furthest,
              f"{track}: {name} sits {below:.1f} LU below the mix (allowed {closest} to {furthest})")
    check(LOUDNESS[0] <= r["lufs"] <= LOUDNESS[1], f"{track}: {r['lufs']} LUFS")
    check(r["true_peak"] <= TRUE_PEAK, f"{track}: true peak {r['true_peak']} dBTP")
    check(r["clip_run"] < CLIPPED_RUN, f"{track}: {r['clip_run']} full-scale samples in a row")
    check(r["clip_window"] <= CLIP_WINDOW, f"{track}: a clip on the mix takes {r['clip_window']:.1f} dB off a window")
    check(r["clip_peak"] <= CLIP_PEAK, f"{track}: a clip on the mix takes {r['clip_peak']:.2f} dB off a peak")
    check(not r["clicks"], f"{track}: clicks at {r['clicks'][:10]} s")
    check(r["silence"] <= MAX_SILENCE, f"{track}: silent for {r['silence']:.2f} s before its ending")
    check(r["tail"] < TAIL, f"{track}: the last half second peaks at {r['tail']:.1f} dBFS")
    check(r["side_to_mid"] >= SIDE_TO_MID, f"{track}: side signal {r['side_to_mid']:.1f} dB under the mid")
    low, high = TOP_END[kind]
    check(low <= r["above_5k"] <= high, f"{track}: {r['above_5k']:.1f} dB of the energy above 5 kHz")
    check(SLOPE[0] <= r["slope"] <= SLOPE[1], f"{track}: spectral slope {r['slope']:.2f} dB per octave")
    if has_beat(plan):
        middle = (r["loudest_bar"] + am.WINDOW_BARS / 2) / r["bars"]
        check(middle >= LAST_THIRD, f"{track}: the loudest 8 bars start at bar {r['loudest_bar']} of {r['bars']}")
    if r["breakdown_lufs"] is not None:
        depth = r["body_lufs"] - r["breakdown_lufs"]
        check(depth >= BREAKDOWN_DEPTH, f"{track}: the breakdown sits {depth:.1f} LU under the song")
    if r["kick_masked"] is not None:
        check(r["kick_masked"] <= KICKS_MASKED, f"{track}: the bass masks {r['kick_masked']:.0%} of the kick hits")
    for name, (level, body, band) in r["snares"].items():
        check(level >= SNARE_LEVEL, f"{track}: {name} sits {level:.1f} dB under the rest in {band[0]:.0f}-"
              f"{band[1]:.0f} Hz")
        check(body >= SNARE_BODY, f"{track}: {name} has {body:.1f} dB of its energy in its body")


start = time.time()
plans = {t["file"]: t for t in sc.plan(ALBUM)}
songs = sorted(f[:-len(".zarnow")] for f in os.listdir(DATA) if f.endswith(".zarnow"))
check(songs == sorted(TRACKS) == sorted(plans), f"songs under data/: {songs}, plan {sorted(plans)}")
# Each track renders its mix and its stems one after another, the tracks in
# parallel.
results = dict(zip(songs, am.measure_songs([os.path.join(DATA, t + ".zarnow") for t in songs],
                                           [plans.get(t) for t in songs])))
for track, r in results.items():
    print(am.summary(track, r))
    if track in TRACKS and track in plans:
        judge(track, plans[track], r)
levels = [r["lufs"] for r in results.values()]
check(max(levels) - min(levels) <= LOUDNESS_SPREAD, f"loudness spread {max(levels) - min(levels):.1f} LU")
print(f"rendered and judged in {time.time() - start:.1f} s")
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
