# SPDX-License-Identifier: MIT
"""Measurements of the album's sound, shared by its end-to-end tests and by
whoever reworks a track: loudness (ffmpeg's ebur128 for the integrated
figure and the true peak; the same K-weighted 400 ms blocks in numpy, so that
a part's stem can be compared with the mix over the blocks where the part
plays), stems, a click detector, stereo width, the share of energy above
5 kHz, the level of a song's last half second, the share of 4-bar blocks
of a song file that copy an earlier one, and what a clip on the mix (a
clipping Distortion that several parts go through) takes off, against a
render of the song without it; all of them for several songs at once, and
a printed summary of a song's figures.

Use:
    sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests/e2e/lib"))
    import album_measure as am
"""
import concurrent.futures
import os
import re
import subprocess
import tempfile

import numpy as np

import album_score
import song_check

ZARNOW = song_check.ZARNOW

BLOCK = 0.4  # seconds of a loudness block
HOP = 0.1  # seconds between block starts
ABSOLUTE_GATE = -70.0  # LUFS
RELATIVE_GATE = -10.0  # LU under the mean of the blocks above the absolute gate


# --- ffmpeg as the judge of the headline figures ---------------------------

def ebur128(path):
    """Integrated loudness (LUFS) and true peak (dBTP) by ffmpeg's ebur128 filter."""
    text = subprocess.run(["ffmpeg", "-nostats", "-i", path, "-af", "ebur128=peak=true", "-f", "null", "-"],
                          capture_output=True, text=True).stderr
    summary = text[text.rindex("Summary:"):]
    lufs = float(re.search(r"I:\s+(-?[\d.]+|-inf) LUFS", summary).group(1))
    peak = float(re.search(r"True peak:\s+Peak:\s+(-?[\d.]+|-inf) dBFS", summary).group(1))
    return lufs, peak


# --- K-weighted block powers (numpy) ---------------------------------------

def k_weighting(rate, n):
    """Frequency response of the two K-weighting stages (a high shelf of about
    +4 dB above 1.7 kHz and a high-pass at 38 Hz) at the n // 2 + 1 bins of a
    real FFT of length n."""
    w = 2 * np.pi * np.arange(n // 2 + 1) / n
    z1 = np.exp(-1j * w)
    z2 = z1 * z1
    # High shelf.
    gain_db, f0, q = 3.999843853973347, 1681.974450955533, 0.7071752369554196
    k = np.tan(np.pi * f0 / rate)
    vh = 10 ** (gain_db / 20)
    vb = vh ** 0.4996667741545416
    a0 = 1 + k / q + k * k
    shelf = ((vh + vb * k / q + k * k) + 2 * (k * k - vh) * z1 + (vh - vb * k / q + k * k) * z2) / \
        (a0 + 2 * (k * k - 1) * z1 + (1 - k / q + k * k) * z2)
    # High-pass.
    f0, q = 38.13547087602444, 0.5003270373238773
    k = np.tan(np.pi * f0 / rate)
    a0 = 1 + k / q + k * k
    highpass = a0 * (1 - 2 * z1 + z2) / (a0 + 2 * (k * k - 1) * z1 + (1 - k / q + k * k) * z2)
    return shelf * highpass


def k_filtered(rate, x):
    """x (frames x channels) through the K-weighting, by FFT in overlapping
    pieces (the filters' responses die out well within the overlap); the
    result is channels x frames."""
    n, overlap = 1 << 20, 1 << 14  # a power-of-two transform, the pieces overlapping by 0.37 s
    piece = n - overlap
    h = k_weighting(rate, n)
    out = np.empty((x.shape[1], len(x)))
    for ch in range(x.shape[1]):
        padded = np.concatenate([np.zeros(overlap), x[:, ch]])
        for start in range(0, len(x), piece):
            y = np.fft.irfft(np.fft.rfft(padded[start:start + n], n=n) * h, n=n)
            count = min(piece, len(x) - start)
            out[ch, start:start + count] = y[overlap:overlap + count]
    return out


def hop_powers(rate, x):
    """Mean-square power of the K-weighted signal, summed over the channels,
    in consecutive 100 ms hops."""
    y = k_filtered(rate, x)
    hop = int(round(HOP * rate))
    hops = y.shape[1] // hop
    return (y[:, :hops * hop] ** 2).reshape(y.shape[0], hops, hop).mean(axis=2).sum(axis=0)


def block_powers(rate, x, sub=None):
    """Mean-square power of the K-weighted signal, summed over the channels,
    in 400 ms blocks starting every 100 ms (from its hop powers when given)."""
    if sub is None:
        sub = hop_powers(rate, x)
    hops = len(sub)
    per_block = int(round(BLOCK / HOP))
    if hops < per_block:
        return np.zeros(0)
    c = np.concatenate([[0.0], np.cumsum(sub)])
    return (c[per_block:] - c[:-per_block]) / per_block


def lufs(power):
    return -0.691 + 10 * np.log10(max(power, 1e-30))


def gated(powers):
    """Mask of the blocks that pass the absolute and the relative gate."""
    loud = powers > 10 ** ((ABSOLUTE_GATE + 0.691) / 10)
    if not loud.any():
        return loud
    threshold = powers[loud].mean() * 10 ** (RELATIVE_GATE / 10)
    return loud & (powers > threshold)


def integrated(powers):
    """Integrated loudness of a series of block powers (LUFS)."""
    mask = gated(powers)
    return lufs(powers[mask].mean()) if mask.any() else float("-inf")


def below_mix(mix_powers, part_powers):
    """How far (LU) a part sits below the mix where it plays: the part's
    gated loudness against the mix's loudness over the same blocks."""
    mask = gated(part_powers)
    if not mask.any():
        return float("inf")
    return lufs(mix_powers[mask].mean()) - lufs(part_powers[mask].mean())


def span_loudness(rate, hops, start, end):
    """Loudness (LUFS, ungated) of the K-weighted signal between two frames,
    from its hop powers (the hops that start inside the span)."""
    hop = HOP * rate
    i0, i1 = int(np.ceil(start / hop)), int(np.ceil(end / hop))
    return lufs(hops[i0:i1].mean()) if i1 > i0 else float("-inf")


WINDOW_BARS, WINDOW_EVERY = 8, 4  # the stretches whose loudness is compared


def loudest_window(rate, hops, bar_starts, bars=WINDOW_BARS, every=WINDOW_EVERY):
    """(first bar, LUFS) of the loudest stretch of `bars` bars among those
    starting every `every` bars; bar_starts holds the frame of every bar's
    start and, last, of the music's end."""
    best = (None, float("-inf"))
    for b in range(0, len(bar_starts) - bars, every):
        level = span_loudness(rate, hops, bar_starts[b], bar_starts[b + bars])
        if level > best[1]:
            best = (b, level)
    return best


# --- spectrum ----------------------------------------------------------------------

SLOPE_RANGE = (100.0, 10000.0)  # Hz
SLOPE_SEGMENT = 16384  # frames per spectrum


def spectral_slope(rate, x, low=SLOPE_RANGE[0], high=SLOPE_RANGE[1]):
    """The tilt of the signal's average spectrum (dB per octave): the power
    spectral density (per hertz, both channels, Hann windows overlapping by
    half) averaged in third-octave bands from `low` to `high`, and a line
    fitted through the bands' levels against their octave. White noise is
    flat (0), pink noise falls 3 dB per octave."""
    n = SLOPE_SEGMENT
    window = np.hanning(n)
    starts = np.arange(0, len(x) - n + 1, n // 2)
    power = np.zeros(n // 2 + 1)
    for i in range(0, len(starts), 64):
        seg = np.stack([x[s:s + n] for s in starts[i:i + 64]]) * window[None, :, None]
        power += (np.abs(np.fft.rfft(seg, axis=1)) ** 2).sum(axis=(0, 2))
    freqs = np.fft.rfftfreq(n, 1 / rate)
    centres = low * 2.0 ** (np.arange(0, 3 * np.log2(high / low) + 1e-6) / 3)
    levels = []
    for c in centres:
        band = (freqs >= c * 2 ** (-1 / 6)) & (freqs < c * 2 ** (1 / 6))
        levels.append(10 * np.log10(max(power[band].mean(), 1e-30)))
    return float(np.polyfit(np.log2(centres), levels, 1)[0])


# --- drum hits against the rest ------------------------------------------------------

HIT_WINDOW = 0.05  # seconds after a drum hit whose sound is compared
KICK_BAND = (40.0, 160.0)  # Hz: the kick's weight
MASKED_DB = -3.0  # a kick hit is masked when the bass in its band comes this close or closer
BODY_BAND = (140.0, 300.0)  # Hz: a snare's body, the fifth of its key
CRACK_FROM = 500.0  # Hz: a snare's noise, its crack, lies above this


def hit_spectra(rate, x, hits, window=HIT_WINDOW):
    """Power spectra (hits x bins) of x (channels summed) over `window`
    seconds from each hit frame, Hann-windowed, and their frequencies."""
    w = int(window * rate)
    n = 1 << int(np.ceil(np.log2(w)))
    mono = x.sum(axis=1)
    segs = np.zeros((len(hits), n))
    for i, h in enumerate(hits):
        piece = mono[int(h):int(h) + w]
        segs[i, :len(piece)] = piece * np.hanning(w)[:len(piece)]
    return np.abs(np.fft.rfft(segs, axis=1)) ** 2, np.fft.rfftfreq(n, 1 / rate)


def band_energies(spectra, freqs, band):
    """Energy of each hit's spectrum inside a band (Hz)."""
    inside = (freqs >= band[0]) & (freqs < band[1])
    return spectra[:, inside].sum(axis=1)


def masked_share(kick_energy, bass_energy, masked_db=MASKED_DB):
    """Share of kick hits whose band the bass fills to within masked_db of
    the kick (or beyond it)."""
    if not len(kick_energy):
        return 0.0
    ratio = 10 * np.log10(np.maximum(bass_energy, 1e-30) / np.maximum(kick_energy, 1e-30))
    return float((ratio >= masked_db).mean())


def own_band(spectra, freqs):
    """The two octaves around a snare's crack: around the energy-weighted
    mean of log2 frequency of its hits from CRACK_FROM to 16 kHz (its body
    below is judged on its own)."""
    inside = (freqs >= CRACK_FROM) & (freqs < 16000)
    e = spectra[:, inside].sum(axis=0)
    centre = 2 ** ((e * np.log2(freqs[inside])).sum() / max(e.sum(), 1e-30))
    return centre / 2, centre * 2


def drum_against_rest(rate, drum, mix, hits):
    """A snare against the rest of the mix where it hits: the median over its
    hits of its energy in its own band (own_band) against the energy of
    mix - drum there (dB), its body's share (BODY_BAND against all of its
    energy, dB), and the band."""
    hits = [h for h in hits if h + HIT_WINDOW * rate <= len(mix)]
    if not hits:
        return float("-inf"), float("-inf"), (0.0, 0.0)
    own, freqs = hit_spectra(rate, drum, hits)
    rest, _ = hit_spectra(rate, mix - drum, hits)
    band = own_band(own, freqs)
    level = 10 * np.log10(np.maximum(band_energies(own, freqs, band), 1e-30) /
                          np.maximum(band_energies(rest, freqs, band), 1e-30))
    body = 10 * np.log10(max(band_energies(own, freqs, BODY_BAND).sum(), 1e-30) / max(own.sum(), 1e-30))
    return float(np.median(level)), float(body), band


# --- stems -------------------------------------------------------------------

def render_stems(song, folder):
    """Renders mix.wav and one NNN_NAME.wav per sound source of the song into
    folder; returns {name: path} of the sources (slot prefix dropped) and the
    mix's path."""
    subprocess.run([ZARNOW, "render", song, "--stems", folder, "--force"], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    parts = {}
    for f in sorted(os.listdir(folder)):
        m = re.match(r"\d{3}_(.*)\.wav$", f)
        if m:
            parts[m.group(1)] = os.path.join(folder, f)
    return parts, os.path.join(folder, "mix.wav")


# --- clicks ------------------------------------------------------------------

CLICK_STEP = 0.02  # a step below this (about -34 dBFS) is never heard as a click
CLICK_RATIO = 4.0  # times the largest step around it
CLICK_WINDOW = 0.025  # seconds on each side: longer than the period of a 40 Hz wave


def clicks(rate, x):
    """Times (s) of isolated steps: a sample-to-sample step of at least
    CLICK_STEP that is more than CLICK_RATIO times every other step within
    CLICK_WINDOW on either side (its own neighbours excluded, so that a step
    spread over two samples still counts). A square wave or a noise burst has
    steps as large around every step and is not a click."""
    w = int(CLICK_WINDOW * rate)
    found = set()
    for ch in range(x.shape[1]):
        d = np.abs(np.diff(x[:, ch]))
        # Candidates first, by the local mean square of the steps (cheap),
        # then the exact test against the largest neighbouring step.
        c = np.concatenate([[0.0], np.cumsum(d * d)])
        lo = np.clip(np.arange(len(d)) - w, 0, len(d))
        hi = np.clip(np.arange(len(d)) + w + 1, 0, len(d))
        local = (c[hi] - c[lo] - d * d) / np.maximum(hi - lo - 1, 1)
        cand = np.nonzero((d >= CLICK_STEP) & (d * d > CLICK_RATIO ** 2 * local))[0]
        for n in cand:
            around = np.concatenate([d[max(0, n - w):max(0, n - 1)], d[n + 2:n + w + 1]])
            if around.size == 0 or d[n] > CLICK_RATIO * around.max():
                found.add(round((n + 1) / rate, 3))
    return sorted(found)


# --- spectrum, stereo, ending --------------------------------------------------

def share_above(rate, x, hz=5000.0):
    """Share (dB) of the signal's energy above hz, both channels together."""
    n = 8192
    frames = len(x) // n
    if frames == 0:
        return float("-inf")
    seg = x[:frames * n].reshape(frames, n, -1) * np.hanning(n)[None, :, None]
    power = (np.abs(np.fft.rfft(seg, axis=1)) ** 2).sum(axis=(0, 2))
    freqs = np.fft.rfftfreq(n, 1 / rate)
    return 10 * np.log10(max(power[freqs >= hz].sum(), 1e-30) / max(power.sum(), 1e-30))


def side_to_mid(x):
    """Energy of the side signal (L - R) / 2 against the mid (L + R) / 2, dB."""
    mid = (x[:, 0] + x[:, 1]) / 2
    side = (x[:, 0] - x[:, 1]) / 2
    return 10 * np.log10(max((side ** 2).sum(), 1e-30) / max((mid ** 2).sum(), 1e-30))


def tail_peak(rate, x, seconds=0.5):
    """Peak level (dBFS) of the last seconds."""
    tail = np.abs(x[-int(seconds * rate):])
    return 20 * np.log10(max(tail.max(), 1e-10)) if tail.size else float("-inf")


# --- arrangement ---------------------------------------------------------------

BLOCK_LINES = 64  # four bars of 16 lines


def song_blocks(path):
    """The song's 4-bar blocks in timeline order: per block the sorted list of
    (timeline row, contents) of the patterns with notes that start in it (a
    clone counts with its parent's contents). Patterns without a note (the
    controller lanes and tempo changes) are left out, so that a block whose
    notes repeat an earlier one counts as a copy even under a filter move."""
    notes = []
    for p in album_score.patterns(song_check.read_file(path)):
        if p and any(cell[0] in song_check.NOTES for cell in song_check.cells(p["data"])):
            notes.append((p["x"], p["y"], (p["channels"], p["lines"], p["data"])))
    # Blocks are counted from the first note, after any opening lines.
    start = min(x for x, _, _ in notes) if notes else 0
    blocks = {}
    for x, y, body in notes:
        blocks.setdefault((x - start) // BLOCK_LINES, []).append((y, body))
    return [sorted(blocks[x], key=repr) for x in sorted(blocks)]


def block_copy_share(path):
    """Share of the song's 4-bar blocks whose notes copy an earlier block."""
    blocks = song_blocks(path)
    copies = sum(1 for i, b in enumerate(blocks) if b in blocks[:i])
    return copies / len(blocks) if blocks else 0.0


def repeated_neighbours(path):
    """Indexes of the 4-bar blocks that repeat the block right before them
    (eight bars without a change), silent blocks aside."""
    blocks = song_blocks(path)
    return [i for i in range(1, len(blocks)) if blocks[i] and blocks[i] == blocks[i - 1]]


# --- clipping of the mix ---------------------------------------------------------

SOURCE_TYPES = {"Generator", "FM", "Sampler", "Kicker", "ZuzevavIvuve"}
DISTORTION_VOLUME, DISTORTION_POWER = 0, 2  # controller numbers of a Distortion
UNITY_VOLUME = 128
CLIP_WINDOW = 0.1  # seconds
SILENT_POWER = 1e-10  # mean square (-100 dBFS): a quieter window counts as this loud


def sources_into(modules, slot):
    """The sound sources whose signal reaches module slot (modules as
    song_check.modules gives them)."""
    found, seen, todo = set(), set(), [slot]
    while todo:
        m = todo.pop()
        if m in seen or not 0 <= m < len(modules):
            continue
        seen.add(m)
        if modules[m]["type"] in SOURCE_TYPES:
            found.add(m)
        todo.extend(modules[m]["links"])
    return found


def mix_clips(data):
    """Slots of the clips on a mix: Distortions with a Power above 0 (they
    clip) that two or more sound sources reach, so that they take the
    coincident peaks of several parts off. A part's own Distortion is sound
    design and not counted."""
    modules = song_check.modules(data)
    out = []
    for slot, m in enumerate(modules):
        if m["type"] != "Distortion" or len(m["values"]) <= DISTORTION_POWER:
            continue
        if m["values"][DISTORTION_POWER] > 0 and len(sources_into(modules, slot)) >= 2:
            out.append(slot)
    return out


def without_mix_clips(data):
    """The song with every clip on a mix turned into a unity gain (Power 0,
    Volume 128): what the mix would be without them, up to its level."""
    return song_check.with_controllers(
        data, {slot: {DISTORTION_POWER: 0, DISTORTION_VOLUME: UNITY_VOLUME} for slot in mix_clips(data)})


def clip_taken_off(rate, real, unclipped):
    """What a clip took off a render, against the same render without it:
    the unclipped signal is matched to the real one in level (least squares
    over the samples below the real render's peak, which the clip left
    alone), and the difference is what the clip took off. Returns the worst
    CLIP_WINDOW window of it (dB against that window's energy in the real
    render) and how far the highest peak was clipped (dB)."""
    untouched = np.abs(real) < np.abs(real).max()
    gain = (real[untouched] * unclipped[untouched]).sum() / max((unclipped[untouched] ** 2).sum(), 1e-30)
    taken = gain * unclipped - real
    w = int(round(CLIP_WINDOW * rate))
    n = len(real) // w
    energy = (real[:n * w] ** 2).reshape(n, -1).sum(axis=1)
    lost = (taken[:n * w] ** 2).reshape(n, -1).sum(axis=1)
    ratio = lost / np.maximum(energy, w * real.shape[1] * SILENT_POWER)
    worst = 10 * np.log10(ratio.max()) if n and ratio.max() > 0 else float("-inf")
    peak = 20 * np.log10(gain * np.abs(unclipped).max() / max(np.abs(real).max(), 1e-30))
    return worst, peak


def render_float(song, wav):
    subprocess.run([ZARNOW, "render", song, wav, "--float", "--force"], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return song_check.read_wav(wav, sample_format=song_check.FLOAT32)


def mix_clip(song, folder):
    """The song's clipping on a mix (see mix_clips), measured: the song and
    the song without those clips are rendered (float samples) and compared
    by clip_taken_off. Without such a clip nothing is taken off: the worst
    window is -inf dB and the peak is clipped by 0 dB."""
    data = open(song, "rb").read()
    if not mix_clips(data):
        return float("-inf"), 0.0
    unclipped_song = os.path.join(folder, "unclipped.zarnow")
    with open(unclipped_song, "wb") as f:
        f.write(without_mix_clips(data))
    real_wav, unclipped_wav = os.path.join(folder, "real.wav"), os.path.join(folder, "unclipped.wav")
    rate, real = render_float(song, real_wav)
    _, unclipped = render_float(unclipped_song, unclipped_wav)
    for path in (unclipped_song, real_wav, unclipped_wav):
        os.remove(path)
    return clip_taken_off(rate, real, unclipped)


# --- one song, everything at once ----------------------------------------------

SILENCE_WINDOW = 0.05  # seconds: the level is followed in windows this long
SILENCE_DB = -60.0  # a window below this level counts as silent
ENDING = 5.0  # seconds at a song's end that may ring out into silence


def longest_run(mask):
    """Length of the longest run of true values in mask."""
    edges = np.diff(np.concatenate([[0], np.asarray(mask, dtype=np.int8), [0]]))
    starts, ends = np.nonzero(edges == 1)[0], np.nonzero(edges == -1)[0]
    return int((ends - starts).max()) if starts.size else 0


def trailing_run(mask):
    """Length of the run of true values at the end of mask."""
    rev = np.asarray(mask)[::-1]
    return len(rev) if rev.all() else int(np.argmin(rev))


def plan_figures(song, rate, mix, hops, track):
    """What the plan lets us measure on a song: the frames of its bars
    (bar_starts, the music's end last), the hit frames of its drums (by part
    name) and the loudest 8 bars and the breakdown's loudness."""
    data = song_check.read_file(song)
    starts, _ = album_score.line_frames(data, rate)
    sections = [s for s in track["sections"] if s["kind"] != "T"]
    bars = sections[-1]["first_bar"] + sections[-1]["bars"]
    bar_starts = [starts[album_score.bar_line(track, b)] for b in range(bars + 1)]
    hits = {}
    for part in track["parts"]:
        if part["role"] == "drum":
            slot = album_score.module_slot(data, part["name"])
            hits[part["name"]] = sorted({starts[line] for line, t, _, _ in album_score.part_notes(data, slot)
                                         if t == 0})
    first, level = loudest_window(rate, hops, bar_starts)
    out = {"bars": bars, "bar_starts": bar_starts, "hits": hits, "loudest_bar": first, "loudest_lufs": level}
    drops = [s for s in sections if s["kind"] == "D"]
    out["breakdown_lufs"] = min((span_loudness(rate, hops, bar_starts[s["first_bar"]],
                                               bar_starts[s["first_bar"] + s["bars"]]) for s in drops), default=None)
    return out


def measure_song(song, folder, track=None):
    """Renders the song's mix and stems into folder once and measures them;
    the WAV files are removed afterwards. Returns a dict of the figures;
    with the song's plan track (album_score.plan) also the ones it allows:
    the loudest 8 bars, the breakdown, the kick hits masked by the bass, the
    snares against the rest of the mix, and the spectral slope."""
    os.makedirs(folder, exist_ok=True)
    parts, mix_path = render_stems(song, folder)
    rate, x = song_check.read_wav(mix_path)
    integrated_lufs, true_peak = ebur128(mix_path)
    hops = hop_powers(rate, x)
    mix_powers = block_powers(rate, x, hops)
    figures = plan_figures(song, rate, x, hops, track) if track else None
    roles = {p["name"]: p for p in track["parts"]} if track else {}
    kicks = [p["name"] for p in roles.values() if p["kind"] == "kick"]
    kick_hits = figures["hits"][kicks[0]] if kicks else []
    kick_energy, bass_energy, drums = np.zeros(len(kick_hits)), np.zeros(len(kick_hits)), {}
    below = {}
    for name, path in parts.items():
        _, stem = song_check.read_wav(path)
        below[name] = below_mix(mix_powers, block_powers(rate, stem))
        role = roles.get(name, {})
        if kick_hits and (role.get("kind") == "kick" or role.get("role") == "bass"):
            spectra, freqs = hit_spectra(rate, stem, kick_hits)
            if role.get("kind") == "kick":
                kick_energy += band_energies(spectra, freqs, KICK_BAND)
            else:
                bass_energy += band_energies(spectra, freqs, KICK_BAND)
        if role.get("kind") == "snare":
            drums[name] = drum_against_rest(rate, stem, x, figures["hits"][name])
        os.remove(path)
    full = (np.abs(x) >= 32767 / 32768).any(axis=1)
    win = int(round(SILENCE_WINDOW * rate))
    n = len(x) // win
    rms_db = 10 * np.log10(np.maximum((x[:n * win].reshape(n, win, 2) ** 2).mean(axis=(1, 2)), 1e-20))
    result = {
        "seconds": len(x) / rate,
        "lufs": integrated_lufs,
        "true_peak": true_peak,
        "below_mix": below,
        "clicks": clicks(rate, x),
        "side_to_mid": side_to_mid(x),
        "above_5k": share_above(rate, x),
        "slope": spectral_slope(rate, x),
        "tail": tail_peak(rate, x),
        "clip_run": longest_run(full),
        # Seconds of silence at the end, after the last sound has rung out.
        "silent_end": trailing_run(rms_db < SILENCE_DB) * win / rate,
        # Silence before the ending (whose last seconds ring out into silence).
        "silence": longest_run(rms_db[:-int(round(ENDING / SILENCE_WINDOW))] < SILENCE_DB) * win / rate,
    }
    if figures:
        result.update({k: figures[k] for k in ("bars", "loudest_bar", "loudest_lufs", "breakdown_lufs")})
        result["body_lufs"] = integrated(mix_powers)
        result["kick_masked"] = masked_share(kick_energy, bass_energy) if kick_hits and bass_energy.any() else None
        result["snares"] = drums
    result["clip_window"], result["clip_peak"] = mix_clip(song, folder)
    os.remove(mix_path)
    return result


# Songs measured at once: one per core, at least two, and at most 8, since
# each holds its mix and stems in memory while it is measured.
MAX_SONGS_AT_ONCE = 8


def measure_songs(paths, tracks=None):
    """measure_song over several songs in parallel, each in its own folder of
    a temporary one that goes afterwards (with their plan tracks when
    given); the results in the order of paths."""
    workers = min(MAX_SONGS_AT_ONCE, max(2, os.cpu_count() or 2))
    with tempfile.TemporaryDirectory() as tmp, concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        return list(pool.map(measure_song, paths, [os.path.join(tmp, str(i)) for i in range(len(paths))],
                             tracks or [None] * len(paths)))


def summary(name, r):
    """A song's figures: the headline ones, then how far each part sits below
    the mix, then (with a plan) the arrangement's and the drums' figures."""
    quietest = max(r["below_mix"].items(), key=lambda kv: kv[1]) if r["below_mix"] else ("-", 0)
    text = (f"{name:22s} {r['seconds']:6.1f} s  {r['lufs']:6.1f} LUFS  {r['true_peak']:5.1f} dBTP  "
            f"quietest {quietest[0]} {quietest[1]:.1f} LU  side/mid {r['side_to_mid']:5.1f} dB  "
            f">5 kHz {r['above_5k']:5.1f} dB  slope {r['slope']:5.2f} dB/oct  tail {r['tail']:6.1f} dBFS "
            f"({r['silent_end']:.1f} s silent)  clicks {len(r['clicks'])}  "
            f"mix clip {r['clip_window']:.1f} dB ({r['clip_peak']:.2f} dB off the peak)\n"
            "    " + "  ".join(f"{k} {v:.1f}" for k, v in r["below_mix"].items()))
    if "loudest_bar" in r:
        depth = "-" if r["breakdown_lufs"] is None else f"{r['body_lufs'] - r['breakdown_lufs']:.1f} LU"
        masked = "-" if r["kick_masked"] is None else f"{r['kick_masked']:.0%}"
        text += (f"\n    loudest 8 bars from bar {r['loudest_bar']} of {r['bars']} "
                 f"({r['loudest_bar'] / r['bars']:.0%}, {r['loudest_lufs']:.1f} LUFS)  breakdown {depth} under  "
                 f"kicks masked {masked}  " + "  ".join(
                     f"{k} {lv:+.1f} dB in {b[0]:.0f}-{b[1]:.0f} Hz, body {bd:.1f} dB"
                     for k, (lv, bd, b) in r["snares"].items()))
    return text
