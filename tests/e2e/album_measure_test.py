#!/usr/bin/python3
# SPDX-License-Identifier: MIT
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
#   - The same through songs: Lantern Tide has no clip on its mix, Tin
#     Horizon one, its mix clip; with that clip and the level stage in front
#     of it at unity, the filter after it passing the mix through, the
#     sources made quieter and the clip set to 3 dB (or 0.1 dB) under the
#     peak it then sees, the measure renders the song with and without it
#     and flags the one and not the other.
#   - The spectral slope of noises whose power falls as f^-a per hertz: a
#     power that falls by 2^a per octave is 10 log10(2^a) = 3.01 a dB per
#     octave, so white noise (a = 0) is flat, pink noise (a = 1) falls
#     3.01 dB and a = 4.5 / 3.01 = 1.495 gives the -4.5 dB of finished mixes.
#   - Loudness over bars: 16 bars of one second of a 997 Hz sine at 0.1 in
#     both channels (-20.0 LUFS, as above), bars 10 to 13 at 0.2 (+6 dB:
#     -14.0 LUFS). Of the 8-bar stretches starting every 4 bars, [0, 8)
#     holds only -20.0; [4, 12) two loud bars: (6 x 0.01 + 2 x 0.04) / 8 =
#     0.0175 of power, -20 + 10 log10(1.75) = -17.57 LUFS; [8, 16) four:
#     (4 x 0.01 + 4 x 0.04) / 8 = 0.025, -20 + 10 log10(2.5) = -16.02 LUFS,
#     the loudest.
#   - Masked kick hits: a 70 Hz kick tone at each hit under a 90 Hz bass tone
#     x dB lower: the bass fills the kick's band to -x dB, so at x = 10 no hit
#     is masked, at x = 1 every one is (the measure's threshold is -3 dB),
#     and with the bass 1 dB under on every other hit and 10 dB under on the
#     rest, half of them.
#   - A snare against the rest: bursts of noise band-limited to 1 to 5 kHz at
#     rms 0.1 over a 200 Hz body of a tenth of the noise's power, in a mix
#     whose rest is the same kind of noise at rms 0.05: in the snare's band
#     (above its body) it sits 20 log10(0.1 / 0.05) = +6.02 dB over the rest,
#     and its body holds 10 log10(0.1 / 1.1) = -10.41 dB of its energy.
#   - Line timing from a song file: at 44100 Hz a tick lasts ((44100 x 60 x
#     256) / bpm) / 24 / 256 frames: 882 at 125 bpm, 735 at 150. Lines of 6
#     ticks at 125 bpm start at 0, 5292, 10584; a speed 3 set on line 2 makes
#     it 2646 frames long, so line 3 starts at 13230; 150 bpm set there makes
#     line 3 last 3 x 735 = 2205 frames: the song ends at 15435.
#   - The score's judges on small plans and notes: a section ending V-I in
#     its last bar closes (authentic), one ending on V resolves into a next
#     section on I (authentic) or vi (deceptive), one ending on IV has no
#     cadence, and a last section must close on the tonic; a modulation is
#     judged in the new key (G into a section in C is V-I). Phrases with the
#     onsets (0, 4), (0, 4) and (0, 2, 6) have two rhythms (a one-note phrase
#     none), and their largest leap inside a phrase is the octave 60 -> 72,
#     not the two octaves between phrases. A bar that differs from the usual
#     one in its last beat is a one-beat fill, in its last two a two-beat
#     one, in all four a whole-bar fill. The notes of a pattern read with
#     their velocities (2v - 2, 256 for an empty column) and a glide counted
#     on the module whose voice glides.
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


FILTER_MIX = 7  # controller number of a Filter's wet/dry mix (0: the input passes bit for bit)

with tempfile.TemporaryDirectory() as tmp:
    calm = open(os.path.join(DATA, "00_lantern_tide.zarnow"), "rb").read()
    check(am.mix_clips(calm) == [], f"Lantern Tide: clips on its mix {am.mix_clips(calm)}")
    song = open(os.path.join(DATA, "14_tin_horizon.zarnow"), "rb").read()
    modules = song_check.modules(song)
    clips = am.mix_clips(song)
    check(len(clips) == 1 and modules[clips[0]]["name"] == "Mix Clip", f"Tin Horizon: clips on its mix {clips}")
    shared = [m for m, mod in enumerate(modules) if len(am.sources_into(modules, m)) >= 2]
    levels = [m for m in shared if modules[m]["type"] == "Distortion" and m not in clips]
    filters = [m for m in shared if modules[m]["type"] == "Filter"]
    # The mix through the clip and its level stage at unity, the filter after
    # it passing the mix through.
    song = song_check.with_controllers(song, {**{m: {am.DISTORTION_POWER: 0, am.DISTORTION_VOLUME: am.UNITY_VOLUME}
                                                 for m in clips + levels},
                                              **{m: {FILTER_MIX: 0} for m in filters}})
    # The sources' levels (controller 0) scaled so that the mix peaks at
    # about 0.7 into the clip, whose clip level is at most 1.
    scale = 0.7 / internal_peak(os.path.join(tmp, "as_is.zarnow"), song)
    sources = [m for m, mod in enumerate(modules) if mod["type"] in am.SOURCE_TYPES]
    quiet = song_check.with_controllers(
        song, {m: {SOURCE_LEVEL: round(scale * modules[m]["values"][SOURCE_LEVEL])} for m in sources})
    peak = internal_peak(os.path.join(tmp, "quiet.zarnow"), quiet)
    for db in (3.0, 0.1):
        power = round(256 * (1 - peak * 10 ** (-db / 20)))
        clipped = song_check.with_controllers(quiet, {clips[0]: {am.DISTORTION_POWER: power}})
        path = os.path.join(tmp, f"clipped_{db}.zarnow")
        with open(path, "wb") as f:
            f.write(clipped)
        check(am.mix_clips(clipped) == clips, f"Tin Horizon clipped by {db} dB: clips {am.mix_clips(clipped)}")
        window, taken = am.mix_clip(path, tmp)
        expected = 20 * np.log10(peak / ((256 - power) / 256))  # the peak over the clip level L = (256 - Power) / 256
        check(abs(taken - expected) < 0.05, f"Tin Horizon clipped by {db} dB: {taken:.3f} dB off the peak, "
              f"expected {expected:.3f}")
        check((window > CLIP_FLAG) == (db == 3.0), f"Tin Horizon clipped by {db} dB: {window:.1f} dB off a window")


def shaped_noise(seconds, a, seed):
    """Stereo noise whose power spectral density falls as f^-a (from 20 Hz on)."""
    n = int(seconds * RATE)
    rng = np.random.default_rng(seed)
    spectrum = np.fft.rfft(rng.standard_normal((n, 2)), axis=0)
    f = np.fft.rfftfreq(n, 1 / RATE)
    spectrum *= np.where(f > 20, np.maximum(f, 20) ** (-a / 2), 0)[:, None]
    x = np.fft.irfft(spectrum, n=n, axis=0)
    return 0.1 * x / x.std()


for a, expected in [(0.0, 0.0), (1.0, -3.01), (4.5 / 3.0103, -4.5)]:
    slope = am.spectral_slope(RATE, shaped_noise(20, a, 7))
    check(abs(slope - expected) < 0.2, f"noise falling as f^-{a:.3f}: slope {slope:.2f}, expected {expected}")

bars = 16
bar_sine = 0.1 * np.sin(2 * np.pi * 997 * np.arange(bars * RATE) / RATE)
bar_sine[10 * RATE:14 * RATE] *= 2
hops = am.hop_powers(RATE, stereo(bar_sine))
starts = [b * RATE for b in range(bars + 1)]
first, level = am.loudest_window(RATE, hops, starts)
check(first == 8 and abs(level - -16.02) < 0.1, f"loudest 8 bars: from bar {first} at {level:.2f} LUFS, expected 8, -16.02")
for lo, hi, expected in [(0, 8, -20.0), (4, 12, -17.57), (10, 14, -14.0)]:
    got = am.span_loudness(RATE, hops, starts[lo], starts[hi])
    check(abs(got - expected) < 0.1, f"bars {lo} to {hi}: {got:.2f} LUFS, expected {expected}")

hits = [int(0.5 * RATE * k) for k in range(1, 21)]
t = np.arange(11 * RATE) / RATE
kick = np.zeros_like(t)
for h in hits:
    kick[h:h + int(0.1 * RATE)] = 0.5 * np.sin(2 * np.pi * 70 * t[:int(0.1 * RATE)])
for name, under, expected in [("10 dB under", [10] * 20, 0.0), ("1 dB under", [1] * 20, 1.0),
                              ("1 dB under every other hit", [1, 10] * 10, 0.5)]:
    bass = np.zeros_like(t)
    for h, x in zip(hits, under):
        bass[h:h + int(0.1 * RATE)] = 0.5 * 10 ** (-x / 20) * np.sin(2 * np.pi * 90 * t[:int(0.1 * RATE)])
    ks, freqs = am.hit_spectra(RATE, stereo(kick), hits)
    bs, _ = am.hit_spectra(RATE, stereo(bass), hits)
    share = am.masked_share(am.band_energies(ks, freqs, am.KICK_BAND), am.band_energies(bs, freqs, am.KICK_BAND))
    check(share == expected, f"bass {name}: {share:.0%} of the kick hits masked, expected {expected:.0%}")


def band_noise(n, rms, seed):
    """Noise band-limited to 1 to 5 kHz at a given rms."""
    spectrum = np.fft.rfft(np.random.default_rng(seed).standard_normal(n))
    f = np.fft.rfftfreq(n, 1 / RATE)
    spectrum[(f < 1000) | (f > 5000)] = 0
    x = np.fft.irfft(spectrum, n=n)
    return rms * x / x.std()


n = 11 * RATE
snare, burst = np.zeros(n), int(am.HIT_WINDOW * RATE)
noise = band_noise(n, 0.1, 3)
body = np.sqrt(2 * 0.1 ** 2 / 10) * np.sin(2 * np.pi * 200 * np.arange(burst) / RATE)  # a tenth of the noise's power
for h in hits:
    snare[h:h + burst] = noise[h:h + burst] + body
rest = band_noise(n, 0.05, 4)
level, body_share, band = am.drum_against_rest(RATE, stereo(snare), stereo(snare + rest), hits)
check(abs(level - 6.02) < 0.7, f"snare over the rest: {level:.2f} dB in {band}, expected +6.02")
check(abs(body_share - -10.41) < 0.7, f"snare body: {body_share:.2f} dB of its energy, expected -10.41")


def tempo_song():
    """Two lines at 125 bpm and speed 6, speed 3 from line 2, 150 bpm from line 3."""
    def block(bid, payload=b""):
        return bid + struct.pack("<I", len(payload)) + payload
    cells = [[0] * 8 for _ in range(4)]
    cells[2][4], cells[2][6] = 15, 3  # effect 15, value 3: speed 3
    cells[3][4], cells[3][6] = 15, 150  # effect 15, value 150: 150 bpm
    data = b"".join(bytes(c) for c in cells)
    return b"".join([block(b"ZARN"), block(b"BPM ", struct.pack("<i", 125)), block(b"SPED", struct.pack("<i", 6)),
                     block(b"PDTA", data), block(b"PCHN", struct.pack("<i", 1)), block(b"PLIN", struct.pack("<i", 4)),
                     block(b"PXXX", struct.pack("<i", 0)), block(b"PYYY", struct.pack("<i", 0)), block(b"PEND")])


starts, end = am.album_score.line_frames(tempo_song(), RATE)
check(list(starts) == [0, 5292, 10584, 13230] and end == 15435, f"line starts {list(starts)}, end {end}")

sc = am.album_score


def chord(root, degree, third=4):
    return {"root": root, "degree": degree, "third": third, "bass": root, "seventh": False, "text": str(degree)}


def plan_section(chords, root=0, scale="major"):
    """A section in `root` of the given scale with one chord per half bar."""
    return {"root": root, "scale": scale, "chords": chords}


C, F, G, Am = chord(0, 1), chord(5, 4), chord(7, 5), chord(9, 6, 3)
cadence_cases = [
    ("V-I in the last bar", plan_section([C, C, F, F, F, G, C, C]), None, "authentic"),
    ("V into I", plan_section([C, C, F, F, G, G]), plan_section([C, C]), "authentic"),
    ("V into vi", plan_section([C, C, F, F, G, G]), plan_section([Am, Am]), "deceptive"),
    ("ending on IV", plan_section([C, C, G, G, F, F]), plan_section([C, C]), None),
    ("last, V-vi", plan_section([C, C, F, G, Am, Am]), None, None),
    ("G into C major from Bb", plan_section([chord(10, 1), chord(3, 4), chord(7, 6), chord(7, 6)], 10),
     plan_section([C, C], 0), "authentic"),
]
for name, section, following, expected in cadence_cases:
    got = sc.cadence(section, following)
    check(got == expected, f"cadence, {name}: {got}, expected {expected}")

phrases = {(0, 0): [(0, 60), (4, 72)], (0, 2): [(0, 48), (4, 50)], (1, 4): [(0, 74), (2, 72), (6, 71)],
           (1, 6): [(0, 60)]}
check(sc.rhythms(phrases) == {(0, 4), (0, 2, 6)}, f"rhythms {sc.rhythms(phrases)}")
check(sc.largest_leap(phrases) == 12, f"largest leap {sc.largest_leap(phrases)}, expected 12")

usual = ((0, 256), (4, 208), (8, 256), (12, 208))
for name, bar, expected in [("the usual bar", usual, 0), ("beat 4", usual[:3] + ((12, 208), (14, 144)), 1),
                            ("beats 3 and 4", usual[:2] + ((8, 256), (10, 144), (12, 256), (15, 208)), 2),
                            ("a roll", tuple((k, 208) for k in range(1, 16, 2)), 4)]:
    check(sc.fill_beats(bar, usual) == expected, f"fill, {name}: {sc.fill_beats(bar, usual)} beats, expected {expected}")
check(sc.usual_bar({0: usual, 1: usual, 2: ((0, 88),), 3: usual}, 0, 4) == usual, "the usual bar of four")


def notes_song():
    """Module 1 plays note 48 at velocity byte 65 (128), glides to 50 (the
    cell names no module), and module 2 plays note 36 with an empty
    velocity column."""
    def block(bid, payload=b""):
        return bid + struct.pack("<I", len(payload)) + payload
    cells = [[49, 65, 2, 0, 0, 0, 0, 0], [0] * 8, [51, 0, 0, 0, 3, 0, 40, 0], [37, 0, 3, 0, 0, 0, 0, 0]]
    data = b"".join(bytes(c) for c in cells)
    return b"".join([block(b"ZARN"), block(b"PDTA", data), block(b"PCHN", struct.pack("<i", 1)),
                     block(b"PLIN", struct.pack("<i", 4)), block(b"PXXX", struct.pack("<i", 8)),
                     block(b"PYYY", struct.pack("<i", 0)), block(b"PEND")])


got = sc.part_notes(notes_song(), 1)
check(got == [(8, 0, 48, 128), (10, 0, 50, 256)], f"notes of module 1: {got}")
got = sc.part_notes(notes_song(), 2)
check(got == [(11, 0, 36, 256)], f"notes of module 2: {got}")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
