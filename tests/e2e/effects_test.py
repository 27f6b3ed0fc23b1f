#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# End to end: one small song per effect type, built through the engine's API
# by its maker in tests/modnet/songs, rendered by `zarnow render`, and judged
# here by the effect's defining property measured on the WAV file.
import os
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests/e2e/lib"))
import song_check as sc  # noqa: E402

RATE = 44100
LINE = 5292  # frames per line: 6 ticks of 882 frames at 125 bpm
TICK = 882


def render(work, song_type, variant=None):
    song = os.path.join(work, f"{song_type}{variant or ''}.zarnow")
    wav = song[:-len(".zarnow")] + ".wav"
    sc.run(work, sc.maker(song_type), song, *([variant] if variant else []))
    sc.run(work, sc.ZARNOW, "render", song, wav)
    return sc.read_wav(wav, RATE)[1]


def rms(x):
    return float(np.sqrt(np.mean(np.square(x)))) if len(x) else 0.0


def tone_db(x, freq):
    """Level in dB (0 = full-scale sine) of the strongest bin within 3 % of freq."""
    mag = np.abs(np.fft.rfft(x * np.hanning(len(x)))) / (len(x) / 4)
    freqs = np.fft.rfftfreq(len(x), 1 / RATE)
    return 20 * np.log10(max(mag[np.abs(freqs - freq) <= 0.03 * freq].max(), 1e-12))


def power_spectrum(x, n=4096):
    segments = [x[i:i + n] * np.hanning(n) for i in range(0, len(x) - n, n // 2)]
    return np.fft.rfftfreq(n, 1 / RATE), np.mean([np.abs(np.fft.rfft(s)) ** 2 for s in segments], axis=0)


def envelope(x, width=441):
    return np.sqrt(np.convolve(np.square(x), np.ones(width) / width, "same"))


def check_filter(work):
    # Left: low-pass at 1000 Hz; right: high-pass. 110 Hz on lines 0-15,
    # 4186 Hz on lines 16-31.
    audio = render(work, "filter")
    low, high = audio[2 * LINE:14 * LINE], audio[18 * LINE:30 * LINE]
    assert tone_db(low[:, 0], 110) > -6, "low-pass: the low tone does not pass"
    assert tone_db(high[:, 0], 4186) < -20, "low-pass: the high tone is not attenuated"
    assert tone_db(low[:, 1], 110) < -20, "high-pass: the low tone is not attenuated"
    assert tone_db(high[:, 1], 4186) > -6, "high-pass: the high tone does not pass"


def check_echo(work):
    # A burst of one tick at frame 0; Delay 64: d = 44100 x 64 >> 8 = 11025,
    # h = 5512. Dry 256, Wet 128, Feedback 128.
    audio = render(work, "echo")
    d, h = 11025, 5512

    def window(c, at):
        return rms(audio[at:at + TICK, c])

    left = [window(0, k * d) for k in range(4)]
    right = [window(1, h + k * d) for k in range(4)]
    assert left[0] > 0.3, left
    for k in range(1, 4):
        # Wet / 256 for the first echo, then Feedback / 256 per repeat.
        assert abs(left[k] / left[k - 1] - 0.5) < 0.02, left
    for k in range(1, 4):
        assert abs(right[k] / right[k - 1] - 0.5) < 0.02, right
    assert 0.4 < right[0] / left[0] < 0.6, (right, left)
    # Nothing between the echoes; the right channel has none at d.
    assert window(0, d // 2) < 1e-4 and window(1, d) < 1e-4
    assert window(0, h) < 1e-4


def check_delay(work):
    # Burst from frame 0, dry part off: left delayed by 344 frames, right by 430.
    audio = render(work, "delay")
    first = [int(np.flatnonzero(audio[:, c])[0]) for c in range(2)]
    assert first == [344, 430], first
    assert np.array_equal(audio[344:344 + 400, 0] != 0, audio[430:430 + 400, 1] != 0)


def check_reverb(work):
    # A 0.2 s burst: the tail decays steadily; frozen it holds.
    audio = render(work, "reverb")
    levels = [rms(audio[int((0.25 + 0.5 * k) * RATE):int((0.75 + 0.5 * k) * RATE)]) for k in range(9)]
    assert levels[0] > 0.05, levels
    assert all(b < a for a, b in zip(levels, levels[1:])), levels
    assert levels[-1] < 0.05 * levels[0], levels
    frozen = render(work, "reverb", "freeze")
    early, late = rms(frozen[int(0.5 * RATE):int(1.5 * RATE)]), rms(frozen[int(4 * RATE):int(5 * RATE)])
    assert early > 0.05 and late > 0.8 * early, (early, late)


def check_distortion(work):
    # A full-scale saw reduced to b bits: exactly 2^b levels, 2^(16 - b) apart.
    for bits in (3, 6):
        audio = render(work, "distortion", str(bits))
        values = np.unique(np.round(audio[:, 0] * 32768).astype(int))
        assert len(values) == 2 ** bits, (bits, len(values))
        assert np.all(values % 2 ** (16 - bits) == 0), bits


def check_flanger(work):
    # Noise with equal dry and wet parts: the comb's notches are spaced by
    # 1 / delay, which the cepstrum shows as a peak at the delay. Delay 500 with
    # Vibrato power 256 swings between 244 and 754 units of 689 / 1024 frames:
    # 164 to 507 frames, over a cycle of 4096 / 16 steps of 5 ms (1.28 s).
    audio = render(work, "flanger")
    n = 2048
    delays = []
    for start in range(RATE // 2, len(audio) - n, RATE // 20):
        x = audio[start:start + n, 0] * np.hanning(n)
        cepstrum = np.fft.irfft(np.log(np.abs(np.fft.rfft(x)) ** 2 + 1e-12))
        delays.append(100 + int(np.argmax(cepstrum[100:600])))
    assert min(delays) < 200 and max(delays) > 480, delays
    assert all(150 <= t <= 520 for t in delays), delays
    # It sweeps back and forth: several changes of direction in 3.5 s.
    steps = np.sign(np.diff(delays))
    assert np.count_nonzero(np.diff(steps[steps != 0])) >= 4, delays


def check_lfo(work):
    # A steady 440 Hz tone at 4 Hz (k = 6086: 6086 x 44100 / 2^26 = 3.9994 Hz).
    audio = render(work, "lfo")
    body = slice(RATE // 4, len(audio) - RATE // 4)
    env = [envelope(audio[:, c])[body] for c in range(2)]
    spectrum = np.abs(np.fft.rfft(env[0] - env[0].mean()))
    freqs = np.fft.rfftfreq(len(env[0]), 1 / RATE)
    assert abs(freqs[np.argmax(spectrum)] - 4.0) < 0.3, freqs[np.argmax(spectrum)]
    assert env[0].max() > 10 * env[0].min()  # full depth
    assert np.corrcoef(env[0], env[1])[0, 1] > 0.99, "tremolo: the channels differ"
    # Auto-pan: the right oscillator is a quarter cycle (62.5 ms) ahead.
    audio = render(work, "lfo", "pan")
    env = [envelope(audio[:, c])[body] for c in range(2)]
    a, b = env[0] - env[0].mean(), env[1] - env[1].mean()
    lags = np.arange(-(RATE // 8), RATE // 8, 10)
    corr = [np.dot(a[RATE // 8 + l:len(a) - RATE // 8 + l], b[RATE // 8:len(b) - RATE // 8]) for l in lags]
    lag = lags[int(np.argmax(corr))] / RATE
    assert abs(lag - 0.0625) < 0.003, lag


def check_loop(work):
    # A new note every line, a one-line loop repeated twice: each group of three
    # lines plays its first line three times (after the 44-frame crossfade).
    audio = render(work, "loop")
    fade = RATE // 1000
    for group in range(7):
        first = audio[3 * group * LINE:(3 * group + 1) * LINE]
        assert rms(first) > 0.1
        for rep in (1, 2):
            seg = audio[(3 * group + rep) * LINE:(3 * group + rep + 1) * LINE]
            assert np.array_equal(seg[fade:], first[fade:]), (group, rep)
        following = audio[(3 * group + 3) * LINE:(3 * group + 4) * LINE]
        assert not np.array_equal(following[fade:], first[fade:]), group


def check_vocal_filter(work):
    # Noise through the vowel a of character 0 (800 and 1150 Hz at equal level)
    # and i (270 Hz, then 2140 Hz at 3/4 of its level): the two strongest
    # spectral peaks sit at the first two formants.
    for variant, formants in ((None, (800, 1150)), ("i", (270, 2140))):
        audio = render(work, "vocal_filter", variant)
        freqs, power = power_spectrum(audio[RATE // 10:, 0])
        band = (freqs > 150) & (freqs < 6000)
        first = freqs[band][np.argmax(power[band])]
        apart = band & (np.abs(freqs - first) > 200)
        second = freqs[apart][np.argmax(power[apart])]
        peaks = sorted((first, second))
        for found, formant in zip(peaks, formants):
            assert abs(found - formant) < 0.1 * formant, (variant, peaks)
        if variant == "i":
            assert abs(first - 270) < 27, first
        # Well above the valley between them.
        valley = power[np.abs(freqs - sum(formants) / 2) <= 30].max()
        assert power[np.abs(freqs - second) <= 30].max() > 10 * valley, variant


CHECKS = [check_filter, check_echo, check_delay, check_reverb, check_distortion, check_flanger, check_lfo,
          check_loop, check_vocal_filter]


def main():
    failed = []
    with tempfile.TemporaryDirectory() as work:
        for check in CHECKS:
            try:
                check(work)
                print(f"{check.__name__}: ok")
            except (AssertionError, subprocess.CalledProcessError) as e:
                print(f"{check.__name__}: FAILED {e!r}")
                failed.append(check.__name__)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
