#!/usr/bin/python3
# End to end: the album as `zarnow render` plays it, judged from outside.
# Each track is rendered (in parallel), then: no clipping (no run of three or
# more full-scale samples), no silence longer than 2 s anywhere before the
# end, and the integrated loudness of ffmpeg's ebur128 filter within 4 LU
# across the album.
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np

SOURCE = os.environ["VELVANE_SOURCE_DIR"]
BUILD = os.environ["VELVANE_BUILD_DIR"]
DATA = os.path.join(SOURCE, "data")
ZARNOW = os.path.join(BUILD, "zarnow")

SILENCE_DB = -60.0  # a 50 ms window below this level counts as silent
MAX_SILENCE = 2.0  # seconds
LOUDNESS_SPREAD = 4.0  # LU


def loudness(path):
    text = subprocess.run(["ffmpeg", "-nostats", "-i", path, "-af", "ebur128", "-f", "null", "-"],
                          capture_output=True, text=True).stderr
    return float(re.findall(r"^\s+I:\s+(-?[\d.]+) LUFS", text, re.M)[-1])


def longest_run(mask):
    best = run = 0
    for m in mask:
        run = run + 1 if m else 0
        best = max(best, run)
    return best


def judge(song, tmp):
    wav = os.path.join(tmp, os.path.basename(song) + ".wav")
    subprocess.run([ZARNOW, "render", song, wav], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with wave.open(wav) as w:
        rate = w.getframerate()
        x = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, 2)
    full = np.abs(x.astype(np.int32)).max(axis=1) >= 32767
    clip_run = longest_run(full) if full.any() else 0
    win = rate // 20
    n = len(x) // win
    blocks = x[:n * win].astype(np.float64).reshape(n, win, 2) / 32768
    rms_db = 10 * np.log10(np.maximum((blocks ** 2).mean(axis=(1, 2)), 1e-20))
    silence = longest_run(rms_db < SILENCE_DB) * win / rate
    peak = np.abs(x.astype(np.int32)).max() / 32768
    result = (os.path.basename(song), len(x) / rate, peak, clip_run, silence, loudness(wav))
    os.remove(wav)
    return result


start = time.time()
songs = sorted(os.path.join(DATA, f) for f in os.listdir(DATA) if f.endswith(".zarnow"))
failures = []
with tempfile.TemporaryDirectory() as tmp:
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(2, os.cpu_count() or 2)) as pool:
        results = list(pool.map(lambda s: judge(s, tmp), songs))
if len(results) != 16:
    failures.append(f"{len(results)} songs under data/")
for name, seconds, peak, clip_run, silence, lufs in results:
    print(f"{name:32s} {seconds:6.1f} s  peak {peak:.3f}  loudness {lufs:6.1f} LUFS  longest silence {silence:.2f} s")
    if clip_run >= 3:
        failures.append(f"{name} clips: {clip_run} full-scale samples in a row")
    if silence > MAX_SILENCE:
        failures.append(f"{name} is silent for {silence:.2f} s")
levels = [r[5] for r in results]
if max(levels) - min(levels) > LOUDNESS_SPREAD:
    failures.append(f"loudness spread {max(levels) - min(levels):.1f} LU ({min(levels)} to {max(levels)})")
print(f"rendered and judged in {time.time() - start:.1f} s")
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
