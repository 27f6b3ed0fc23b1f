#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# End to end: a song with one ZuzevavIvuve voice whose wavetable holds three
# harmonics (set in its chunks), built through the engine's API and saved,
# rendered by `zarnow render`. The spectrum must peak where the harmonics
# land when the table plays at the note's pitch; renders repeat byte for byte
# and a reloaded and resaved song keeps its controllers and chunks and renders
# the same samples.
import math
import os
import struct
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests/e2e/lib"))
import song_check as sc  # noqa: E402

N = 8192  # Sample size 1: 4096 << 1 table samples
HARMONICS = [(1000, 255, 3, 0), (3000, 180, 3, 0), (5000, 120, 3, 1)]  # Hz, volume, bandwidth, band type


def playback_rate(note, rate):
    """Table samples per second for a note: its frequency value f, turned
    into a position increment of f // rate plus a 14-bit fraction."""
    b = (120 - note) * 256 // 4  # pitch / 4, in 1/64 semitone
    f = math.floor(535232 * 2 ** (-(b % 768) / 768)) >> (b // 768)
    delta = f // rate
    delta_frac = ((f % rate) * 16384 // rate) * 4
    return rate * (delta + delta_frac / 65536)


def band_centre(freq, band_type):
    """Centre of a harmonic's energy in cycles per table: bins c - f .. c + f
    with c = (N * F / 22050) / 2; a bin k and its negated mirror sound at k
    and k + 1. The hsin shape is 0 at the lower edge, the square one is not,
    and the upper edge bin lies outside the shape."""
    c = min(N * freq // 22050, N - 1) // 2
    return c + 0.5 if band_type == 0 else c


def check_spectrum(rate, audio, note):
    r = playback_rate(note, rate)
    start = rate // 4
    for ch in (0, 1):
        seg = audio[start:start + 65536, ch]
        mag = np.abs(np.fft.rfft(seg * np.hanning(len(seg))))
        freqs = np.fft.rfftfreq(len(seg), 1 / rate)
        power = mag ** 2
        in_bands = np.zeros(len(freqs), dtype=bool)
        energies = []
        for freq, volume, width, band_type in HARMONICS:
            expect = band_centre(freq, band_type) * r / N
            near = np.abs(freqs - expect) <= 5 * r / N  # the band: +-4 bins, plus the window
            in_bands |= near
            peak = freqs[np.flatnonzero(near)[np.argmax(mag[near])]]
            assert abs(peak - expect) <= 4.5 * r / N, f"channel {ch}: {freq} Hz harmonic at {peak:.1f}, not {expect:.1f}"
            assert 20 * np.log10(mag[near].max() / mag.max()) > -15, f"channel {ch}: {freq} Hz harmonic weak"
            energies.append(power[near].sum())
        # All the sound is in the three bands, the loudest harmonic first.
        assert power[~in_bands].sum() < 1e-3 * power.sum(), f"channel {ch}: energy outside the harmonics"
        assert energies[0] == max(energies)


def main():
    saved, rate, audio = sc.made_and_reloaded(WORK, "zuzevav", "zz.zarnow")
    values, chunks = sc.module_blocks(saved, "ZuzevavIvuve")
    assert values == [200, 128, 2, 16, 8, 4, 1, 1, 0, 1098, 255, 3, 0], values
    expect = [b"".join(struct.pack("<H", h[0]) for h in HARMONICS).ljust(32, b"\0")]
    for k in (1, 2, 3):
        expect.append(bytes(h[k] for h in HARMONICS).ljust(16, b"\0"))
    assert chunks == expect, chunks

    assert rate == 44100
    assert np.abs(audio).max() > 0.1
    # The right channel plays the table half a length ahead of the left.
    assert not np.array_equal(audio[:, 0], audio[:, 1])
    check_spectrum(rate, audio, 77)

    sc.run(WORK, sc.ZARNOW, "render", "zz.zarnow", "d.wav", "--rate", "48000")
    rate, audio = sc.read_wav(os.path.join(WORK, "d.wav"))
    check_spectrum(rate, audio, 77)
    print("zuzevav e2e: ok")


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as WORK:
        main()
