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


def block_powers(rate, x):
    """Mean-square power of the K-weighted signal, summed over the channels,
    in 400 ms blocks starting every 100 ms."""
    y = k_filtered(rate, x)
    hop = int(round(HOP * rate))
    hops = y.shape[1] // hop
    sub = (y[:, :hops * hop] ** 2).reshape(y.shape[0], hops, hop).mean(axis=2).sum(axis=0)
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
    records, current = [], {}
    for bid, payload in song_check.blocks(song_check.read_file(path)):
        if bid == b"PDTA":
            current["data"] = payload
        elif bid in (b"PCHN", b"PLIN", b"PPAR", b"PFFF", b"PXXX", b"PYYY"):
            current[bid.decode()] = song_check.int_of(payload)
        elif bid == b"PEND":
            records.append(current)
            current = {}
    contents = {}
    for slot, r in enumerate(records):
        if "data" in r:
            contents[slot] = (r.get("PCHN"), r.get("PLIN"), r["data"])
    notes = []
    for slot, r in enumerate(records):
        if "PXXX" not in r:
            continue
        body = contents.get(r["PPAR"]) if r.get("PFFF", 0) & 1 else contents.get(slot)
        if body is not None and any(cell[0] in song_check.NOTES for cell in song_check.cells(body[2])):
            notes.append((r["PXXX"], r.get("PYYY"), body))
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


def measure_song(song, folder):
    """Renders the song's mix and stems into folder once and measures them;
    the WAV files are removed afterwards. Returns a dict of the figures."""
    os.makedirs(folder, exist_ok=True)
    parts, mix_path = render_stems(song, folder)
    rate, x = song_check.read_wav(mix_path)
    integrated_lufs, true_peak = ebur128(mix_path)
    mix_powers = block_powers(rate, x)
    below = {}
    for name, path in parts.items():
        _, stem = song_check.read_wav(path)
        below[name] = below_mix(mix_powers, block_powers(rate, stem))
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
        "tail": tail_peak(rate, x),
        "clip_run": longest_run(full),
        # Seconds of silence at the end, after the last sound has rung out.
        "silent_end": trailing_run(rms_db < SILENCE_DB) * win / rate,
        # Silence before the ending (whose last seconds ring out into silence).
        "silence": longest_run(rms_db[:-int(round(ENDING / SILENCE_WINDOW))] < SILENCE_DB) * win / rate,
    }
    result["clip_window"], result["clip_peak"] = mix_clip(song, folder)
    os.remove(mix_path)
    return result


# Songs measured at once: one per core, at least two, and at most 8, since
# each holds its mix and stems in memory while it is measured.
MAX_SONGS_AT_ONCE = 8


def measure_songs(paths):
    """measure_song over several songs in parallel, each in its own folder of
    a temporary one that goes afterwards; the results in the order of paths."""
    workers = min(MAX_SONGS_AT_ONCE, max(2, os.cpu_count() or 2))
    with tempfile.TemporaryDirectory() as tmp, concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        return list(pool.map(measure_song, paths, [os.path.join(tmp, str(i)) for i in range(len(paths))]))


def summary(name, r):
    """Two lines of a song's figures: the headline ones, then how far each
    part sits below the mix."""
    quietest = max(r["below_mix"].items(), key=lambda kv: kv[1]) if r["below_mix"] else ("-", 0)
    return (f"{name:22s} {r['seconds']:6.1f} s  {r['lufs']:6.1f} LUFS  {r['true_peak']:5.1f} dBTP  "
            f"quietest {quietest[0]} {quietest[1]:.1f} LU  side/mid {r['side_to_mid']:5.1f} dB  "
            f">5 kHz {r['above_5k']:5.1f} dB  tail {r['tail']:6.1f} dBFS ({r['silent_end']:.1f} s silent)  "
            f"clicks {len(r['clicks'])}  mix clip {r['clip_window']:.1f} dB ({r['clip_peak']:.2f} dB off the peak)\n"
            "    " + "  ".join(f"{k} {v:.1f}" for k, v in r["below_mix"].items()))
