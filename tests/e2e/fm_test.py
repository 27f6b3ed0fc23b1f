#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# End to end: a song with one FM voice, built through the engine's API and
# saved, rendered by `zarnow render`. The voice's spectrum must show the
# carrier and its sidebands at carrier +/- k x modulator (and nothing at the
# modulator itself or at even multiples of the carrier), whatever the output
# rate; renders repeat byte for byte and a reloaded and resaved song is the
# same file and renders the same samples.
import os
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests/e2e/lib"))
import song_check as sc  # noqa: E402

# Note 60: frequency value 16726; increment per internal sample
# ((16726 << 14) // 44100) << 2 = 24856 of 2^22 per period at 44100 Hz.
CARRIER = 24856 / 2**22 * 44100  # 261.35 Hz (C.Freq mul 1)
MODULATOR = 4 * CARRIER  # M.Freq mul 4


def spectrum(samples, rate):
    window = np.hanning(len(samples))
    mag = np.abs(np.fft.rfft(samples * window))
    return np.fft.rfftfreq(len(samples), 1 / rate), mag / mag.max()


def level_db(freqs, mag, f, width=3.0):
    near = np.abs(freqs - f) <= width
    return 20 * np.log10(max(mag[near].max(), 1e-12))


def peak_near(freqs, mag, f, width=20.0):
    near = np.flatnonzero(np.abs(freqs - f) <= width)
    return freqs[near[np.argmax(mag[near])]]


def check_spectrum(rate, audio):
    # Held from 0 to 2.88 s (24 lines of 6 ticks at 125 bpm); take 1.5 s
    # of the sustain.
    start = rate // 4
    segment = audio[start:start + 65536, 0]
    freqs, mag = spectrum(segment, rate)
    # A block of N frames renders N x (45158400 // rate) / 1024 internal
    # samples: at 48000 Hz 940 per 1024 frames, so the voices advance at
    # 44062.5 internal samples per second and every pitch comes out
    # 44062.5 / 44100 lower.
    scale = rate * (45158400 // rate) / (1024 * 44100)
    carrier, modulator = CARRIER * scale, MODULATOR * scale
    sidebands = [carrier, abs(carrier - modulator), carrier + modulator,
                 abs(carrier - 2 * modulator), carrier + 2 * modulator]
    for f in sidebands:
        assert level_db(freqs, mag, f) > -20, f"{rate} Hz: no sideband at {f:.1f} Hz"
        assert abs(peak_near(freqs, mag, f) - f) < 1.5, f"{rate} Hz: sideband off {f:.1f} Hz"
    for f in (2 * carrier, modulator, 6 * carrier):
        assert level_db(freqs, mag, f) < -40, f"{rate} Hz: energy at {f:.1f} Hz, not a sideband"
    # The five strongest peaks are the five sidebands.
    order = np.argsort(mag)[::-1]
    found = []
    for i in order:
        if all(abs(freqs[i] - p) > 30 for p in found):
            found.append(freqs[i])
        if len(found) == 5:
            break
    assert sorted(round(f / carrier) for f in found) == [1, 3, 5, 7, 9], found


def main():
    saved, rate, audio = sc.made_and_reloaded(WORK, "fm", "fm.zarnow")
    # C.Volume 200, M.Volume 8, Panning 128, mul 1 and 4, no feedback, carrier
    # and modulator envelopes 2/2/256/16, no scaling, 4 voices, HQ.
    values, _ = sc.module_blocks(saved, "FM")
    assert values == [200, 8, 128, 1, 4, 0, 2, 2, 256, 16, 2, 2, 256, 16, 0, 4, 0]
    assert rate == 44100
    assert np.abs(audio).max() > 0.1
    # Centre panning: both channels alike.
    assert np.array_equal(audio[:, 0], audio[:, 1])
    check_spectrum(rate, audio)
    # Released at 2.88 s, the carrier envelope ends 16 x 256 internal
    # samples (93 ms) later: silence from 3.0 s on.
    assert np.abs(audio[int(3.0 * rate):]).max() == 0.0
    assert np.abs(audio[int(2.85 * rate):int(2.88 * rate)]).max() > 0.1

    # At 48000 Hz the voices still run at 44100 internally: same pitches.
    sc.run(WORK, sc.ZARNOW, "render", "fm.zarnow", "d.wav", "--rate", "48000")
    rate, audio = sc.read_wav(os.path.join(WORK, "d.wav"), 48000)
    check_spectrum(rate, audio)
    print("fm e2e: ok")


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as WORK:
        main()
    sys.exit(0)
