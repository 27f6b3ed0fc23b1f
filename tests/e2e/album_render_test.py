#!/usr/bin/python3
# End to end: the album as `zarnow render` plays it, judged from outside.
# Every track's mix and stems are rendered once (tracks in parallel) and
# measured with tests/e2e/lib/album_measure.py (ffmpeg's ebur128 for the
# loudness and the true peak, numpy for the rest):
#   - every part, on its stem, sits no further below the mix where it plays
#     than the table below allows (drums closer, and not louder than they
#     need), and the lead is not buried by the bass or the kick;
#   - loudness about -14 LUFS, all tracks within 2 LU, true peak <= -1 dBTP,
#     no run of full-scale samples;
#   - no audible clipping of the mix: where a clip acts on several parts
#     together, what it takes off (against a render without it) stays 40 dB
#     under every 100 ms window's energy, and no peak loses more than 1 dB;
#   - no click (an isolated sample step), no silence before the ending, and
#     the last half second below -60 dBFS;
#   - a stereo image (side signal not far under the mid) and a top end that
#     is bright, not hissy (the share of the energy above 5 kHz).
import os
import sys
import time

sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests", "e2e", "lib"))
import album_measure as am  # noqa: E402

DATA = os.path.join(os.environ["VELVANE_SOURCE_DIR"], "data")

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
# Share of the energy above 5 kHz: drum-heavy tracks have a bright top end,
# the others at least some air, and none a hiss.
TOP_END = {"drums": (-22.0, -14.0), "calm": (-30.0, -14.0)}

# How far below the mix (LU) a part may sit where it plays: (closest, furthest).
PART = (0.0, 20.0)
DRUM = (9.0, 16.0)  # hats, snares, claps, rims, rides: heard, but not louder than they need
KICK = (4.0, 16.0)
# Roles: the lead must sit at least as close to the mix as every bass and kick.
LEAD, BASS, OTHER = "lead", "bass", "other"

TRACKS = {
    "00_lantern_tide": ("calm", {"Pad": (PART, OTHER), "Bass": (PART, BASS), "Lead": (PART, LEAD),
                                 "Kick": (KICK, BASS), "Hats": (DRUM, OTHER), "Pluck": (PART, OTHER)}),
    "01_salt_glass": ("drums", {"Kick": (KICK, BASS), "Hats": (DRUM, OTHER), "Open_hat": (DRUM, OTHER),
                                "Clap": (DRUM, OTHER), "Bass": (PART, BASS), "Pad": (PART, OTHER),
                                "Lead": (PART, LEAD)}),
    "02_harbour_lights": ("drums", {"Piano": (PART, OTHER), "Bass": (PART, BASS), "Kick": (KICK, BASS),
                                    "Hats": (DRUM, OTHER), "Snare": (DRUM, OTHER), "Melody": (PART, LEAD)}),
    "03_undertow": ("drums", {"Kick": (KICK, BASS), "Hats": (DRUM, OTHER), "Snare": (DRUM, OTHER),
                              "Bass": (PART, BASS), "Ride": (DRUM, OTHER), "Pad": (PART, OTHER),
                              "Lead": (PART, LEAD)}),
    "04_moth_orbit": ("calm", {"Arp": (PART, OTHER), "Bass": (PART, BASS), "Kick": (KICK, BASS),
                               "Hats": (DRUM, OTHER), "Bells": (PART, LEAD), "Rim": (DRUM, OTHER)}),
    "05_quiet_engine": ("calm", {"Choir": (PART, OTHER), "Strings": (PART, OTHER), "Pulse": (PART, OTHER),
                                 "Bass": (PART, BASS), "Lead": (PART, LEAD)}),
    # The acid line is the lead of Copper Rain, in the bass register.
    "06_copper_rain": ("drums", {"Kick": (KICK, BASS), "Hats": (DRUM, OTHER), "Open_hat": (DRUM, OTHER),
                                 "Clap": (DRUM, OTHER), "Acid": (PART, LEAD), "Stabs": (PART, OTHER)}),
    "07_velmora": ("drums", {"Pad": (PART, OTHER), "Strings": (PART, OTHER), "Bells": (PART, OTHER),
                             "Lead": (PART, LEAD), "Bass": (PART, BASS), "Kick": (KICK, BASS),
                             "Hats": (DRUM, OTHER), "Snare": (DRUM, OTHER)}),
    "08_nine_bells": ("drums", {"Tremolo": (PART, OTHER), "Bass": (PART, BASS), "Kick": (KICK, BASS),
                                "Shuffle": (DRUM, OTHER), "Bells": (PART, LEAD), "Snare": (DRUM, OTHER)}),
    "09_glasshouse": ("drums", {"Kick": (KICK, BASS), "Snare": (DRUM, OTHER), "Hats": (DRUM, OTHER),
                                "Bass": (PART, BASS), "Dirty": (PART, LEAD), "Ride": (DRUM, OTHER)}),
    "10_drift_archive": ("calm", {"Organ": (PART, OTHER), "Bass": (PART, BASS), "Kick": (KICK, BASS),
                                  "Hats": (DRUM, OTHER), "Lead": (PART, LEAD), "Rim": (DRUM, OTHER)}),
    "11_paper_satellites": ("drums", {"Bells": (PART, OTHER), "Kick": (KICK, BASS), "Hats": (DRUM, OTHER),
                                      "Bass": (PART, BASS), "Lead": (PART, LEAD), "Clap": (DRUM, OTHER)}),
    "12_low_signal": ("drums", {"Kick": (KICK, BASS), "Bass": (PART, BASS), "Rim": (DRUM, OTHER),
                                "Chords": (PART, OTHER), "Hats": (DRUM, OTHER), "Melodica": (PART, LEAD)}),
    "13_ember_choir": ("calm", {"Choir": (PART, OTHER), "Bass": (PART, BASS), "Kick": (KICK, BASS),
                                "Hats": (DRUM, OTHER), "Lead": (PART, LEAD), "Glimmer": (PART, OTHER)}),
    "14_tin_horizon": ("drums", {"Arp": (PART, OTHER), "Kick": (KICK, BASS), "Noise": (DRUM, OTHER),
                                 "Snare": (DRUM, OTHER), "Bass": (PART, BASS), "Lead": (PART, LEAD)}),
    "15_last_ferry": ("calm", {"Piano": (PART, OTHER), "Pad": (PART, OTHER), "Bass": (PART, BASS),
                               "Lead": (PART, LEAD), "Brush": (DRUM, OTHER)}),
}

failures = []


def check(ok, message):
    if not ok:
        failures.append(message)


def judge(track, r):
    kind, parts = TRACKS[track]
    check(set(r["below_mix"]) == set(parts), f"{track}: parts {sorted(r['below_mix'])}, table {sorted(parts)}")
    for name, ((closest, furthest), _) in parts.items():
        below = r["below_mix"].get(name, float("inf"))
        check(closest <= below <= furthest,
              f"{track}: {name} sits {below:.1f} LU below the mix (allowed {closest} to {furthest})")
    leads = [r["below_mix"].get(n, float("inf")) for n, (_, role) in parts.items() if role == LEAD]
    under = [r["below_mix"].get(n, float("inf")) for n, (_, role) in parts.items() if role == BASS]
    check(leads and max(leads) <= min(under), f"{track}: the lead ({leads}) sits under the bass or kick ({under})")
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


start = time.time()
songs = sorted(f[:-len(".zarnow")] for f in os.listdir(DATA) if f.endswith(".zarnow"))
check(songs == sorted(TRACKS), f"songs under data/: {songs}")
# Each track renders its mix and its stems one after another, the tracks in
# parallel.
results = dict(zip(songs, am.measure_songs([os.path.join(DATA, t + ".zarnow") for t in songs])))
for track, r in results.items():
    print(am.summary(track, r))
    if track in TRACKS:
        judge(track, r)
levels = [r["lufs"] for r in results.values()]
check(max(levels) - min(levels) <= LOUDNESS_SPREAD, f"loudness spread {max(levels) - min(levels):.1f} LU")
print(f"rendered and judged in {time.time() - start:.1f} s")
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
