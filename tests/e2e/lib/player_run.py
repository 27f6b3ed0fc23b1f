"""Runs the real `velmora` for the player's end-to-end tests: a private working
directory with config.ini, data/ (test songs and pictures made here) and an
.asoundrc in a private HOME that routes the sound through the pacing test
device, which plays at the real rate and keeps every frame it was given.
Also the sound judge: renders of the same songs through `zarnow render
--float`, converted to 16 bits the way the sound stream does it, and the
search for where a render starts inside the captured stream.

Use:
    from xvfb import Xvfb
    from player_run import Player, tracks, make_pictures, make_tone, render
"""
import os
import re
import shutil
import struct
import subprocess
import tempfile
import threading
import time

import numpy as np

SOURCE = os.environ["VELVANE_SOURCE_DIR"]
BUILD = os.environ["VELVANE_BUILD_DIR"]
VELMORA = os.path.join(BUILD, "velmora")
ZARNOW = os.path.join(BUILD, "zarnow")
PACE_PLUGIN = os.path.join(BUILD, "tests/sound/libasound_module_pcm_velvanepace.so")
TITLE = "Velmora. by Hollowtide 2009"
RATE = 44100
BUFFER = 4096  # the stream's block (and the pacing device's buffer), in frames


def maker(name):
    return os.path.join(BUILD, "tests/modnet", name)


def tracks():
    """The album's track table as the player has it: (path under the working
    directory, title) per row, read from the player's source."""
    with open(os.path.join(SOURCE, "player/tracks.cpp")) as f:
        rows = [("data/" + name, title)
                for name, title in re.findall(r'\{"([^"]+\.zarnow)",\s*"([^"]*)"\}', f.read())]
    if len(rows) != 16:
        raise AssertionError("track table has %d rows, expected 16" % len(rows))
    return rows


# --- pictures -------------------------------------------------------------

def write_jpeg(path, rgb):
    """Baseline JPEG of an H x W x 3 uint8 array, through Debian's cjpeg."""
    h, w, _ = rgb.shape
    ppm = b"P6\n%d %d\n255\n" % (w, h) + np.ascontiguousarray(rgb, dtype=np.uint8).tobytes()
    with open(path, "wb") as out:
        subprocess.run(["cjpeg", "-quality", "95", "-baseline"], input=ppm, stdout=out, check=True)


def make_pictures(data, back="stripes"):
    """The five pictures: back.jpg white and black stripes 32 pixels wide
    (or all black), glow.jpg black (so the glow sprites add nothing and the
    boxes stand alone), the code pictures white (so a lit box is a plain quad
    of the box colour)."""
    size = 256
    if back == "stripes":
        col = (np.arange(size) // 32) % 2 * 255
        grey = np.tile(col.astype(np.uint8), (size, 1))
    else:
        grey = np.zeros((size, size), np.uint8)
    write_jpeg(os.path.join(data, "back.jpg"), np.repeat(grey[:, :, None], 3, axis=2))
    write_jpeg(os.path.join(data, "glow.jpg"), np.zeros((64, 64, 3), np.uint8))
    for i in range(3):
        write_jpeg(os.path.join(data, "code%d.jpg" % i), np.full((64, 64, 3), 255, np.uint8))


# --- songs and renders ----------------------------------------------------

def run(args, timeout=60, **kw):
    res = subprocess.run(args, capture_output=True, text=True, timeout=timeout, **kw)
    if res.returncode != 0:
        raise AssertionError("%s failed (%d): %s%s" % (args, res.returncode, res.stdout, res.stderr))
    return res


def make_tone(path, note, lines):
    """A Generator triangle at event note `note` for `lines` lines (0.12 s
    each), note off two lines before the end."""
    run([maker("player_tone_song"), path, str(note), str(lines)])


def read_wav_float(path):
    """Frames x 2 float32 from a 32-bit float WAV (format 3)."""
    with open(path, "rb") as f:
        data = f.read()
    pos = 12
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if cid == b"fmt ":
            fmt, channels = struct.unpack("<HH", data[pos + 8:pos + 12])
            if fmt != 3 or channels != 2:
                raise AssertionError("%s: not stereo float (%d, %d)" % (path, fmt, channels))
        if cid == b"data":
            return np.frombuffer(data[pos + 8:pos + 8 + size], dtype="<f4").reshape(-1, 2)
        pos += 8 + size + (size & 1)
    raise AssertionError(path + ": no data chunk")


def render(song, folder):
    """The engine's own float render of one pass of the song."""
    out = os.path.join(folder, os.path.basename(song) + ".render.wav")
    run([ZARNOW, "render", song, out, "--float", "--force"], timeout=120)
    return read_wav_float(out)


def to_int16(samples, gain=None):
    """What the player writes for float samples: the callback's float
    multiplication by `gain` (None: untouched), then the stream's
    v = sample * 32767.0 in double, clamped to +-32767, truncated."""
    s = np.asarray(samples, dtype=np.float32)
    if gain is not None:
        s = s * np.float32(gain)
    v = np.clip(s.astype(np.float64) * 32767.0, -32767.0, 32767.0)
    return np.trunc(v).astype(np.int32)


def fade(samples, gain=1.0, step=np.float32(0.001)):
    """The callback's fade over a buffer: each frame times the gain, then the
    gain less 0.001 in float, never below 0. Returns the faded frames and the
    gain left."""
    s = np.asarray(samples, dtype=np.float32).copy()
    g = np.float32(gain)
    for i in range(len(s)):
        s[i] = s[i] * g
        g = np.float32(g - step)
        if g < 0:
            g = np.float32(0)
    return s, g


def find_start(capture, expected, start=0, probe=4096, tolerance=1):
    """Earliest frame k >= start with capture[k + j] == expected[j] (within
    `tolerance`) for every j < probe, or -1. The earliest match is the song's
    start: the sound before it is another song or silence."""
    cap = capture[:, 0].astype(np.int32)
    exp = expected[:probe, 0].astype(np.int32)
    n = len(cap) - probe
    if n <= start:
        return -1
    # A few loud probe points narrow the candidates cheaply.
    order = np.argsort(-np.abs(exp[:probe]), kind="stable")
    points = np.sort(order[:24])
    cand = np.arange(start, n)
    for j in points:
        cand = cand[np.abs(cap[cand + j] - exp[j]) <= tolerance]
        if len(cand) == 0:
            return -1
    for k in cand:
        if np.abs(capture[k:k + probe].astype(np.int32) - expected[:probe]).max() <= tolerance:
            return int(k)
    return -1


def peak_frequency(frames):
    """Frequency (Hz) of the strongest spectral line of channel 0."""
    x = np.asarray(frames[:, 0], dtype=np.float64)
    x = x * np.hanning(len(x))
    spectrum = np.abs(np.fft.rfft(x))
    return np.argmax(spectrum) * RATE / len(x)


def read_capture(path):
    with open(path, "rb") as f:
        raw = f.read()
    raw = raw[:len(raw) // 4 * 4]
    return np.frombuffer(raw, dtype="<i2").reshape(-1, 2).astype(np.int32)


def first_sound(capture, start=0):
    """First frame index >= start that is not silent, or -1."""
    loud = np.nonzero(np.abs(capture[start:]).max(axis=1) > 0)[0]
    return int(loud[0]) + start if len(loud) else -1


# --- the player -----------------------------------------------------------

class Player:
    """velmora in a fresh working directory under a private Xvfb, its sound
    captured by the pacing device. `prepare(data_dir)` fills data/ before
    the start. A watcher thread records when the capture file grows, so that
    a captured frame can be given the time at which it is heard."""

    def __init__(self, xvfb, prepare):
        self.dir = tempfile.mkdtemp(prefix="velmora_player_")
        self.env = dict(xvfb.env, HOME=self.dir)
        data = os.path.join(self.dir, "data")
        os.mkdir(data)
        try:
            prepare(data)
        except BaseException:
            shutil.rmtree(self.dir, ignore_errors=True)
            raise
        self.capture_path = os.path.join(self.dir, "capture.raw")
        with open(os.path.join(self.dir, ".asoundrc"), "w") as f:
            f.write('pcm_type.velvanepace { lib "%s" }\n' % PACE_PLUGIN)
            f.write('pcm.pace { type velvanepace file "%s" }\n' % self.capture_path)
        with open(os.path.join(self.dir, "config.ini"), "w") as f:
            f.write("audiodevice pace\n")
        self.out = open(os.path.join(self.dir, "stdout.txt"), "wb")
        self.growth = []  # (time, frames in the capture file)
        self._watching = True
        self.t_exec = time.monotonic()
        self.proc = subprocess.Popen([VELMORA], cwd=self.dir, env=self.env, stdout=self.out,
                                     stderr=subprocess.STDOUT)
        self._watcher = threading.Thread(target=self._watch, daemon=True)
        self._watcher.start()
        self.wid = None

    def _watch(self):
        last = -1
        while self._watching:
            try:
                size = os.path.getsize(self.capture_path) // 4
            except OSError:
                size = -1
            if size != last:
                self.growth.append((time.monotonic(), size))
                last = size
            time.sleep(0.002)

    def heard_time(self, frame):
        """Monotonic time at which captured frame `frame` is played. The
        device takes a block only when it fits into its buffer behind what is
        still to play, so when the file has grown to W frames (seen at time t)
        frame W - BUFFER is being played, and frame f at t - (W - BUFFER - f) /
        RATE or earlier. The tightest of these bounds from the next few blocks
        after f (so that an underrun earlier on does not shift it)."""
        near = [t - (w - BUFFER - frame) / RATE for t, w in self.growth if frame + BUFFER <= w <= frame + 4 * BUFFER]
        if not near:
            near = [t - (w - BUFFER - frame) / RATE for t, w in self.growth if w >= BUFFER]
        return min(near) if near else None

    def tool(self, *args, timeout=60):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=timeout)

    def window(self, timeout=60):
        if self.wid is None:
            pattern = "^" + TITLE.replace(".", "\\.") + "$"
            res = self.tool("xdotool", "search", "--sync", "--onlyvisible", "--name", pattern, timeout=timeout)
            ids = res.stdout.split()
            if not ids:
                raise AssertionError("no window %r: %s %s" % (TITLE, res.stderr, self.output()))
            self.wid = ids[0]
        return self.wid

    def key(self, *names):
        """Sends keys to the window (no window manager: focus it first)."""
        wid = self.window()
        self.tool("xdotool", "windowfocus", "--sync", wid)
        t = time.monotonic()
        self.tool("xdotool", "key", "--delay", "50", *names)
        return t

    def screenshot(self, name):
        """The root window as an H x W x 3 uint8 array (also kept as PNG)."""
        png = os.path.join(self.dir, name + ".png")
        xwd = subprocess.Popen(["xwd", "-root", "-silent"], env=self.env, stdout=subprocess.PIPE)
        subprocess.run(["/usr/bin/convert", "xwd:-", "png:" + png], stdin=xwd.stdout, check=True, timeout=60)
        xwd.stdout.close()
        xwd.wait(timeout=60)
        ppm = subprocess.run(["/usr/bin/convert", png, "-strip", "-depth", "8", "ppm:-"], capture_output=True,
                             check=True, timeout=60).stdout
        # P6 header: magic, width, height, maximum, each followed by white space.
        fields = ppm.split(maxsplit=4)
        w, h = int(fields[1]), int(fields[2])
        return np.frombuffer(fields[4][:w * h * 3], np.uint8).reshape(h, w, 3)

    def captured_frames(self):
        try:
            return os.path.getsize(self.capture_path) // 4
        except OSError:
            return 0

    def wait_frames(self, frames, timeout=60):
        """Waits until the capture holds `frames` frames (played at the real
        rate, so this is also a wait for sound time to pass)."""
        end = time.monotonic() + timeout
        while self.captured_frames() < frames:
            if time.monotonic() > end or self.proc.poll() is not None:
                raise AssertionError("capture stopped at %d frames, waited for %d\n%s"
                                     % (self.captured_frames(), frames, self.output()))
            time.sleep(0.02)

    def wait_until(self, condition, timeout=60, what="condition"):
        end = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > end or self.proc.poll() is not None:
                raise AssertionError("timed out waiting for " + what + "\n" + self.output())
            time.sleep(0.05)

    def capture(self):
        return read_capture(self.capture_path)

    def output(self):
        self.out.flush()
        with open(os.path.join(self.dir, "stdout.txt"), "rb") as f:
            return f.read().decode(errors="replace")[-3000:]

    def cpu_times(self):
        """CPU time run so far per thread, in seconds: {tid: (name, seconds)},
        from /proc/PID/task/TID/schedstat (nanoseconds on the CPU; finer than
        the clock ticks of utime + stime in stat)."""
        result = {}
        base = "/proc/%d/task" % self.proc.pid
        for tid in os.listdir(base):
            try:
                with open(os.path.join(base, tid, "comm")) as f:
                    name = f.read().strip()
                with open(os.path.join(base, tid, "schedstat")) as f:
                    ns = int(f.read().split()[0])
            except (OSError, IndexError, ValueError):
                continue
            result[int(tid)] = (name, ns / 1e9)
        return result

    def audio_thread(self, samples=50):
        """The sound stream's thread: the one found most often in
        clock_nanosleep (syscall 230), where the pacing device holds the
        writer until its block fits; None when none was seen there."""
        seen = {}
        base = "/proc/%d/task" % self.proc.pid
        for _ in range(samples):
            for tid in os.listdir(base):
                try:
                    with open(os.path.join(base, tid, "syscall")) as f:
                        number = f.read().split()[0]
                except (OSError, IndexError):
                    continue
                if number == "230":
                    seen[int(tid)] = seen.get(int(tid), 0) + 1
            time.sleep(0.01)
        return max(seen, key=seen.get) if seen else None

    def quit(self, timeout=60):
        """Escape; returns the exit status and whether log.txt is left."""
        self.key("Escape")
        try:
            status = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("velmora did not end after Escape\n" + self.output())
        return status, os.path.exists(os.path.join(self.dir, "log.txt"))

    def close(self):
        self._watching = False
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.out.close()
        if os.environ.get("VELVANE_KEEP_PLAYER_DIR"):
            print("kept", self.dir)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)
