# SPDX-License-Identifier: MIT
"""Runs the real `velmora` for the player's end-to-end tests: a private working
directory with config.ini, data/ (test songs and pictures made here) and an
.asoundrc in a private HOME that routes the sound through the pacing test
device, which plays at the real rate and keeps every frame it was given.
Also the sound judge: renders of the same songs through `zarnow render
--float`, converted to 16 bits the way the sound stream does it, and the
search for where a render starts inside the captured stream.

Also a test's own X connection (XClient) for input faked through XTest,
the server's time of key events, and pixels read from a window; and what a
test of any program with the pacing device needs: its .asoundrc, the
capture, a wait that fails when the program ends, a window's picture.

Use:
    from xvfb import Xvfb
    from player_run import Player, XClient, tracks, make_pictures, make_tone, render
"""
import ctypes
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time

import numpy as np

import song_check
from xvfb import Xvfb

SOURCE = os.environ["VELVANE_SOURCE_DIR"]
BUILD = os.environ["VELVANE_BUILD_DIR"]
VELMORA = os.path.join(BUILD, "velmora")
ZARNOW = os.path.join(BUILD, "zarnow")
PACE_PLUGIN = os.path.join(BUILD, "tests/sound/libasound_module_pcm_velvanepace.so")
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


def render(song, folder):
    """The engine's own float render of one pass of the song (frames x 2
    float32, the samples as the player's callback has them)."""
    out = os.path.join(folder, os.path.basename(song) + ".render.wav")
    run([ZARNOW, "render", song, out, "--float", "--force"], timeout=120)
    return song_check.read_wav(out, sample_format=song_check.FLOAT32)[1].astype(np.float32)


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


def write_asoundrc(home, devices):
    """An .asoundrc in home that knows the pacing device's plugin and defines
    the PCM devices in the text devices."""
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        f.write('pcm_type.velvanepace { lib "%s" }\n' % PACE_PLUGIN)
        f.write(devices)


def frames_in(capture_path):
    """Frames the pacing device has written to its capture file so far."""
    try:
        return os.path.getsize(capture_path) // 4
    except OSError:
        return 0


def read_capture(path):
    """The frames of a capture file (16-bit stereo) as frames x 2 int32."""
    with open(path, "rb") as f:
        raw = f.read()
    raw = raw[:len(raw) // 4 * 4]
    return np.frombuffer(raw, dtype="<i2").reshape(-1, 2).astype(np.int32)


def first_sound(capture, start=0):
    """First frame index >= start that is not silent, or -1."""
    loud = np.nonzero(np.abs(capture[start:]).max(axis=1) > 0)[0]
    return int(loud[0]) + start if len(loud) else -1


def wait_until(condition, proc, timeout=60, what="condition", output=None):
    """Waits until condition() holds; fails when timeout seconds pass or the
    process proc ends first (with output(), when given, in the message)."""
    end = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > end or proc.poll() is not None:
            raise AssertionError("timed out waiting for " + what + ("\n" + output() if output else ""))
        time.sleep(0.05)


def picture(env, png, window=None):
    """A window (the root window when None) on the X display of env as an
    H x W x 3 uint8 array, also kept as the PNG file png."""
    xwd = subprocess.Popen(["xwd", "-silent"] + (["-id", window] if window else ["-root"]), env=env,
                           stdout=subprocess.PIPE)
    subprocess.run(["/usr/bin/convert", "xwd:-", "png:" + png], stdin=xwd.stdout, check=True, timeout=60)
    xwd.stdout.close()
    xwd.wait(timeout=60)
    ppm = subprocess.run(["/usr/bin/convert", png, "-strip", "-depth", "8", "ppm:-"], capture_output=True,
                         check=True, timeout=60).stdout
    # P6 header: magic, width, height, maximum, each followed by white space.
    fields = ppm.split(maxsplit=4)
    w, h = int(fields[1]), int(fields[2])
    return np.frombuffer(fields[4][:w * h * 3], np.uint8).reshape(h, w, 3)


# --- the player -----------------------------------------------------------

class Player:
    """velmora in a fresh working directory under a private Xvfb, its sound
    captured by the pacing device. `prepare(data_dir)` fills data/ before
    the start; `device_fields` adds fields to the pacing device's definition
    (such as 'rate 48000'). A watcher thread records when the capture file
    grows, so that a captured frame can be given the time at which it is
    heard."""

    def __init__(self, xvfb, prepare, device_fields="", args=(), session_bus=False, config=""):
        """args: the player's arguments; session_bus: keep the test's session
        D-Bus (else the player finds none and leaves the desktop's alone);
        config: further lines of config.ini."""
        self.dir = tempfile.mkdtemp(prefix="velmora_player_")
        self.env = dict(xvfb.env, HOME=self.dir)
        if not session_bus:
            self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
            self.env.pop("XDG_RUNTIME_DIR", None)
        data = os.path.join(self.dir, "data")
        os.mkdir(data)
        try:
            prepare(data)
        except BaseException:
            shutil.rmtree(self.dir, ignore_errors=True)
            raise
        self.capture_path = os.path.join(self.dir, "capture.raw")
        write_asoundrc(self.dir, 'pcm.pace { type velvanepace file "%s" %s }\n' % (self.capture_path, device_fields))
        with open(os.path.join(self.dir, "config.ini"), "w") as f:
            f.write("audiodevice pace\n" + config)
        self.args = list(args)
        self.out = open(os.path.join(self.dir, "stdout.txt"), "wb")
        self.start()

    def start(self):
        """Starts velmora (again, after an earlier run has ended: same folder,
        same HOME, a new capture)."""
        if getattr(self, "_watcher", None):
            self._watching = False
            self._watcher.join()
        self.growth = []  # (time, frames in the capture file)
        self._watching = True
        self.t_exec = time.monotonic()
        self.proc = subprocess.Popen([VELMORA] + self.args, cwd=self.dir, env=self.env, stdout=self.out,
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
        """The player's window, found by its process (_NET_WM_PID): its title
        names the track and changes with it."""
        if self.wid is None:
            res = self.tool("xdotool", "search", "--sync", "--onlyvisible", "--pid", str(self.proc.pid),
                            timeout=timeout)
            ids = res.stdout.split()
            if not ids:
                raise AssertionError("no window of velmora: %s %s" % (res.stderr, self.output()))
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
        return picture(self.env, os.path.join(self.dir, name + ".png"))

    def captured_frames(self):
        return frames_in(self.capture_path)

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
        wait_until(condition, self.proc, timeout, what, self.output)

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


# --- the test's own X connection -------------------------------------------

class _XKeyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("root", ctypes.c_ulong),
                ("subwindow", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class _XPropertyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("atom", ctypes.c_ulong),
                ("time", ctypes.c_ulong)]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xkey", _XKeyEvent), ("xproperty", _XPropertyEvent),
                ("pad", ctypes.c_long * 24)]


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_uint8)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class XClient:
    """An X connection of the test's own, through ctypes on libX11 and
    libXtst: pointer motion and keys faked at the server (XTest), the server
    time (ms) of key presses on a window, and the pixels of a window area."""

    KEY_PRESS, PROPERTY_NOTIFY = 2, 28
    KEY_PRESS_MASK, PROPERTY_CHANGE_MASK = 1, 1 << 22

    def __init__(self, display):
        self.x11 = x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XGetImage.restype = ctypes.POINTER(_XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        for name in ("XSelectInput", "XNextEvent", "XPending", "XSync", "XFlush", "XCloseDisplay", "XChangeProperty",
                     "XInternAtom", "XDestroyImage"):
            getattr(x11, name).argtypes = None
        x11.XInternAtom.restype = ctypes.c_ulong
        self.dpy = x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise AssertionError("cannot open display " + display)
        self.dpy_arg = ctypes.c_void_p(self.dpy)

    def close(self):
        self.x11.XCloseDisplay(self.dpy_arg)

    def motion(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy_arg, -1, x, y, ctypes.c_ulong(0))

    def key(self, name):
        """Press and release of a key (a key symbol name such as "Up")."""
        self.key_down(name)
        self.key_up(name)

    def _key_event(self, name, down):
        code = self.x11.XKeysymToKeycode(self.dpy_arg, self.x11.XStringToKeysym(name.encode()))
        self.xtst.XTestFakeKeyEvent(self.dpy_arg, code, 1 if down else 0, ctypes.c_ulong(0))
        self.x11.XFlush(self.dpy_arg)

    def key_down(self, name):
        """Presses a key and holds it (the server's auto-repeat, when on,
        repeats it) until key_up."""
        self._key_event(name, True)

    def key_up(self, name):
        self._key_event(name, False)

    def count_key_presses(self):
        """Key presses on the watched window that came since the last call
        (auto-repeats too: this connection sees them as press and release)."""
        event = _XEvent()
        presses = 0
        while self.x11.XPending(self.dpy_arg):
            self.x11.XNextEvent(self.dpy_arg, ctypes.byref(event))
            presses += event.type == self.KEY_PRESS
        return presses

    def flush(self):
        self.x11.XSync(self.dpy_arg, 0)

    def watch_keys(self, window):
        """Key presses on the window reach this connection too (and property
        changes on it serve the clock)."""
        self.window = int(window)
        self.x11.XSelectInput(self.dpy_arg, ctypes.c_ulong(self.window),
                              ctypes.c_long(self.KEY_PRESS_MASK | self.PROPERTY_CHANGE_MASK))
        self.flush()

    def next_event(self, type_, timeout=10):
        end = time.monotonic() + timeout
        event = _XEvent()
        while time.monotonic() < end:
            if self.x11.XPending(self.dpy_arg):
                self.x11.XNextEvent(self.dpy_arg, ctypes.byref(event))
                if event.type == type_:
                    return event
            else:
                time.sleep(0.0005)
        raise AssertionError("no X event of type %d" % type_)

    def key_press_time(self, timeout=10):
        """Server time (ms) of the next key press on the watched window."""
        return self.next_event(self.KEY_PRESS, timeout).xkey.time

    def server_minus_monotonic(self):
        """Server time less time.monotonic(), in ms, from a property change
        stamped by the server halfway through a round trip."""
        atom = self.x11.XInternAtom(self.dpy_arg, b"VELVANE_CLOCK", 0)
        data = ctypes.c_char_p(b"x")
        t0 = time.monotonic()
        self.x11.XChangeProperty(self.dpy_arg, ctypes.c_ulong(self.window), ctypes.c_ulong(atom),
                                 ctypes.c_ulong(31), 8, 0, data, 1)  # XA_STRING, PropModeReplace
        self.flush()
        event = self.next_event(self.PROPERTY_NOTIFY)
        t1 = time.monotonic()
        return event.xproperty.time - 500 * (t0 + t1)

    def area(self, window, x, y, w, h):
        """H x W x 3 uint8 array of a window area (R, G, B)."""
        image = self.x11.XGetImage(self.dpy_arg, ctypes.c_ulong(int(window)), x, y, w, h, ctypes.c_ulong(~0 & 0xFFFFFFFF), 2)
        if not image:
            raise AssertionError("XGetImage failed")
        im = image.contents
        height, width, line = im.height, im.width, im.bytes_per_line
        raw = np.ctypeslib.as_array(im.data, shape=(height * line,)).copy()
        self.x11.XDestroyImage(image)
        pixels = raw.reshape(height, line)[:, :4 * width].reshape(height, width, 4)
        return pixels[:, :, 2::-1]  # B, G, R, x in memory


# --- measurements ------------------------------------------------------------

def hud_env(env, folder):
    """Mesa's HUD, invisible, counting presented frames into folder/fps (one
    line per second)."""
    env.update(GALLIUM_HUD="fps", GALLIUM_HUD_VISIBLE="false", GALLIUM_HUD_DUMP_DIR=folder)


def hud_fps(folder):
    """Median frames per second over the whole seconds after the first (which
    holds the start-up), or None."""
    try:
        with open(os.path.join(folder, "fps")) as f:
            fps = [float(v) for v in f.read().split()]
    except (OSError, ValueError):
        return None
    return float(np.median(fps[1:] or fps)) if fps else None


def cpu_shares(player, seconds):
    """CPU per thread group while `seconds` of sound play, in % of one core:
    the main thread, the audio thread, Mesa's rasterizer threads, the whole
    process."""
    audio = player.audio_thread()
    before, t0 = player.cpu_times(), time.monotonic()
    player.wait_frames(player.captured_frames() + int(seconds * RATE))
    after, t1 = player.cpu_times(), time.monotonic()

    def share(tids):
        used = sum(after[t][1] - before[t][1] for t in tids if t in before and t in after)
        return 100.0 * used / (t1 - t0)

    return {
        "cpu main thread %": share([player.proc.pid]),
        "cpu audio thread %": share([audio]) if audio else None,
        "cpu Mesa rasterizer threads %": share([t for t, (n, _) in after.items() if n.startswith("llvmpipe")]),
        "cpu whole process %": share(list(after)),
    }


# The volume read-out's line (the second of the top block) in a 640 x 640
# window: text cell c = 6 / 580 x 3.2 = 0.0331 half-heights (10.6 pixels);
# the line's bottom is 1 - 4c = 0.868, its top 1 - 3c = 0.901 (rows 31.8 ..
# 42.4 from the top); it starts at x = -1 + 2c (pixel 21). The picture behind
# it is never brighter than 1/16 (the light copy of the background at a
# quarter, darkened by the black one), the read-out's text nearly white.
READ_OUT_AREA = (21, 33, 106, 8)  # x, y, w, h


def read_out_shown(xc, wid):
    return xc.area(wid, *READ_OUT_AREA).max() > 100


def key_latencies(player, xc, wid, trials, flood):
    """Milliseconds from a volume key's X event (server time) to the first
    screen that shows the volume read-out, for `trials` keys alone and
    `trials` keys each right after `flood` pointer motions over the window
    (all faked through XTest). Returns {"alone": [...], "after N motions": [...]}."""
    xc.watch_keys(wid)
    xc.motion(320, 320)  # focus follows the pointer
    xc.flush()
    offset = xc.server_minus_monotonic()
    flooded = "after %d motions" % flood
    latencies = {"alone": [], flooded: []}
    for trial in range(2 * trials):
        after_flood = trial % 2 == 1
        player.wait_until(lambda: not read_out_shown(xc, wid), timeout=10, what="the read-out to fade")
        if after_flood:
            for i in range(flood):
                xc.motion(40 + i % 560, 40 + (i * 7) % 560)
        xc.key("Up" if trial % 4 < 2 else "Down")
        pressed = xc.key_press_time()
        end = time.monotonic() + 60
        while not read_out_shown(xc, wid):
            if time.monotonic() > end or player.proc.poll() is not None:
                raise AssertionError("the key never acted\n" + player.output())
        seen = 1000 * time.monotonic() + offset
        latencies[flooded if after_flood else "alone"].append(seen - pressed)
    return latencies


def print_latencies(latencies, fps):
    for what, values in latencies.items():
        frames = " (%.1f frames at %.0f fps)" % (np.median(values) * fps / 1000, fps) if fps else ""
        print("FIGURE key to screen, %s, ms: median %.1f, max %.1f%s"
              % (what, np.median(values), max(values), frames), flush=True)


class MeasuredPlayer:
    """velmora (a Player made with `prepare`) under a private Xvfb with Mesa's
    frame counter on, and the test's own X connection to it once its window
    is up: `with MeasuredPlayer(prepare) as m:` gives m.player, m.xc, m.wid
    and m.fps(). Everything is closed at the end of the block."""

    def __init__(self, prepare):
        self.prepare = prepare
        self.player = self.xc = None

    def __enter__(self):
        self.hud = tempfile.mkdtemp(prefix="velmora_hud_")
        self.xvfb = Xvfb().__enter__()
        hud_env(self.xvfb.env, self.hud)
        try:
            self.player = Player(self.xvfb, self.prepare)
            self.wid = self.player.window()
            self.xc = XClient(self.xvfb.display)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def fps(self):
        return hud_fps(self.hud)

    def __exit__(self, *exc):
        if self.xc:
            self.xc.close()
        if self.player:
            self.player.close()
        self.xvfb.__exit__(None, None, None)
        shutil.rmtree(self.hud, ignore_errors=True)
        return False
