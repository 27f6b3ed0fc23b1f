# SPDX-License-Identifier: MIT
"""A sound device in trouble, through the real `velmora` under Xvfb, with the
pacing test device switched at run time through its control file
(tests/sound/pace_plugin.cpp):
- a device that stops taking data (its writes block), from the start or
  while a song plays, then a track change or a volume key, never keeps the
  player from quitting on Escape or on the window's close (the window
  manager's WM_DELETE_WINDOW message); the log says what happened and stays
  on disk, the exit status is 0;
- a device that fails while a song plays (its writes fail with EIO) is
  named in log.txt, which stays on disk at exit;
- a device that plays only 48000 Hz plays the first song whole as the engine
  renders it at 48000 Hz, so at its real duration, and the log names the
  rate; that run is clean and removes its log;
- a configured `frequency` the engine does not render is refused before the
  sound device is opened: status 1, the reason in the kept log.
Figures (printed): the time from the quit to the program's end, per case.
"""
import ctypes
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests/e2e/lib"))
from xvfb import Xvfb  # noqa: E402
import player_run as pr  # noqa: E402
import song_check  # noqa: E402

LINES = 200  # 24 s per song: none ends during a stall case
STALL_GRACE = 1.0  # seconds the device stalls before the keys
QUIT_BOUND = 10.0  # seconds: far beyond the second a quit needs; catches a hang
STALLED = "the sound device stopped taking data"


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def ask_to_close(display, wid):
    """What a window manager sends when the user closes a window: a
    WM_PROTOCOLS client message carrying WM_DELETE_WINDOW."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise AssertionError("cannot open display " + display)
    event = _XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(wid)
    event.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.l[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(dpy, int(wid), 0, 0, ctypes.byref(event))
    x11.XSync(dpy, 0)
    x11.XCloseDisplay(dpy)


def log_text(folder):
    """The log.txt in folder so far ("" when there is none)."""
    try:
        with open(os.path.join(folder, "log.txt"), encoding="latin-1") as f:
            return f.read()
    except OSError:
        return ""


class PlayerDevice(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.xvfb = Xvfb().__enter__()
        cls.rows = pr.tracks()

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.__exit__(None, None, None)

    def start(self, lines, control=None, device_fields="", renders=None):
        """velmora with every track a tone of `lines` lines; `control` is
        the control file's first word at the start; `renders` (a dict) gets
        the 16-bit render of track 0 at 48000 Hz."""
        def prepare(data):
            pr.make_pictures(data, back="black")
            work = os.path.dirname(data)
            for i, (path, _) in enumerate(self.rows):
                pr.make_tone(os.path.join(work, path), 36 + 2 * i, lines)
            if control:
                with open(os.path.join(work, "control"), "w") as f:
                    f.write(control + "\n")
            if renders is not None:
                out = os.path.join(work, "track0.wav")
                pr.run([pr.ZARNOW, "render", os.path.join(work, self.rows[0][0]), out, "--float", "--rate", "48000",
                        "--force"], timeout=120)
                frames = song_check.read_wav(out, sample_format=song_check.FLOAT32)[1]
                renders[0] = pr.to_int16(frames)

        # The player's working folder is its own: the device finds the
        # control file there.
        p = pr.Player(self.xvfb, prepare, device_fields + ' control "control"')
        self.addCleanup(p.close)
        return p

    def set_control(self, player, word):
        with open(os.path.join(player.dir, "control"), "w") as f:
            f.write(word + "\n")

    def quit_and_time(self, player, how):
        """Escape or the window manager's close; the seconds until the
        program ended (QUIT_BOUND when it did not)."""
        if how == "escape":
            sent = player.key("Escape")
        else:
            wid = player.window()
            sent = time.monotonic()
            ask_to_close(self.xvfb.display, wid)
        try:
            player.proc.wait(timeout=QUIT_BOUND)
        except subprocess.TimeoutExpired:
            return QUIT_BOUND
        return time.monotonic() - sent

    def test_quits_while_the_device_stalls(self):
        cases = [
            # name, stalled from the start, keys before the quit, quit by
            ("stalled from the start, Escape", True, [], "escape"),
            ("stall while playing, Escape", False, [], "escape"),
            ("stall, RIGHT, Escape", False, ["Right"], "escape"),
            ("stall, UP, Escape", False, ["Up"], "escape"),
            ("stall while playing, window close", False, [], "close"),
            ("stall, RIGHT, window close", False, ["Right"], "close"),
            ("stall, UP, window close", False, ["Up"], "close"),
        ]
        for name, from_start, keys, how in cases:
            with self.subTest(name):
                p = self.start(LINES, control="stall" if from_start else None)
                p.window(timeout=30)
                if not from_start:
                    p.wait_frames(3 * pr.BUFFER)
                    self.set_control(p, "stall")
                time.sleep(STALL_GRACE)
                for key in keys:
                    p.key(key)
                time.sleep(0.5)
                took = self.quit_and_time(p, how)
                print("FIGURE %s: quit to end %.3f s" % (name, took), flush=True)
                self.assertLess(took, QUIT_BOUND, "%s: still running\n%s" % (name, p.output()))
                self.assertEqual(p.proc.returncode, 0, p.output())
                log = log_text(p.dir)
                self.assertIn(STALLED, log, "%s: the log says nothing of the stall" % name)

    def test_device_failure_is_kept_in_the_log(self):
        p = self.start(LINES)
        p.window(timeout=30)
        p.wait_frames(3 * pr.BUFFER)
        self.set_control(p, "fail")
        p.wait_until(lambda: "the sound device failed" in log_text(p.dir), timeout=10, what="the failure in log.txt")
        status, log_left = p.quit()
        self.assertEqual(status, 0, p.output())
        self.assertTrue(log_left, "log.txt removed after a device failure")
        text = log_text(p.dir)
        self.assertIn("the sound device failed: Input/output error", text)

    def test_48000_hz_device_plays_the_song_at_its_real_duration(self):
        renders = {}
        lines = 8  # 0.96 s
        p = self.start(lines, device_fields="rate 48000", renders=renders)
        expected = renders[0]
        p.window(timeout=30)
        # The whole first song, every frame as rendered at 48000 Hz: it
        # lasts len(expected) / 48000 s at the device's own pace.
        found = -1
        deadline = time.monotonic() + 60
        while found < 0 and time.monotonic() < deadline:
            capture = p.capture()
            start = pr.first_sound(capture)
            if start >= 0 and len(capture) >= start + len(expected):
                # The song may begin with a few zero samples before its
                # first sound.
                found = pr.find_start(capture, expected, start=max(start - 64, 0), probe=len(expected))
                self.assertTrue(0 <= start - found <= 64, "the first sound is the song rendered at 48000 Hz")
            time.sleep(0.2)
        self.assertGreaterEqual(found, 0, "the song rendered at 48000 Hz was not heard whole")
        print("FIGURE 48000 Hz device: first song %d frames = %.3f s, found whole" % (len(expected),
                                                                                   len(expected) / 48000.0))
        text = log_text(p.dir)
        self.assertIn("ALSA Sample rate: 48000\n", text)
        self.assertIn("SOUND: the device plays 48000 Hz, not the 44100 Hz asked for\n", text)
        status, log_left = p.quit()
        self.assertEqual(status, 0, p.output())
        self.assertFalse(log_left, "log.txt left after a clean run at another rate")

    def test_unplayable_rate_is_refused(self):
        for rate in ("2000000000", "192001", "7999"):
            with self.subTest(rate), tempfile.TemporaryDirectory() as work:
                with open(os.path.join(work, "config.ini"), "w") as f:
                    f.write("frequency %s\naudiodevice null\n" % rate)
                os.mkdir(os.path.join(work, "data"))
                # The folder counts as the album's source tree with one of its songs.
                open(os.path.join(work, "data", "00_lantern_tide.zarnow"), "w").close()
                run = subprocess.run([pr.VELMORA], cwd=work, env=self.xvfb.env, capture_output=True, text=True,
                                     timeout=QUIT_BOUND)
                self.assertEqual(run.returncode, 1, run.stdout[-500:])
                text = log_text(work)
                self.assertIn("ERROR. Sampling frequency %s Hz: the engine plays 8000 to 192000 Hz\n" % rate, text)
                self.assertNotIn("Sound stream initialized", text)


if __name__ == "__main__":
    unittest.main(verbosity=2)
