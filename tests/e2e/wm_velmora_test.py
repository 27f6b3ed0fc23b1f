# SPDX-License-Identifier: MIT
"""The player's window seen from outside, under a private Xvfb: title (naming
the track) and size
(xprop, xwininfo), Escape ends the program with status 0 and no log left,
closing the window from outside ends it too, `width 800` in config.ini gives
an 800 x 640 window, sizes that are no number or out of range (0, -5, abc, 1,
100000) are replaced by sane ones with a log line and the window ends on
Escape as any other, and without an X server the start fails with "could not
open display" and the log stays.

Each run gets its own working directory with a config.ini (sound to ALSA's
`null` device, which needs no sound card) and a link to the source's data/.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = os.environ["VELVANE_SOURCE_DIR"]
BUILD = os.environ["VELVANE_BUILD_DIR"]
sys.path.insert(0, os.path.join(SOURCE, "tests/e2e/lib"))
from xvfb import Xvfb  # noqa: E402

VELMORA = os.path.join(BUILD, "velmora")


class Run:
    """velmora started in a fresh directory; stopped (and the directory
    removed) at exit."""

    def __init__(self, env, config_lines=()):
        self.dir = tempfile.mkdtemp(prefix="velmora_")
        with open(os.path.join(self.dir, "config.ini"), "w") as f:
            f.write("audiodevice null\nresume 0\n")  # the user's kept place is left alone
            for line in config_lines:
                f.write(line + "\n")
        data = os.path.join(SOURCE, "data")
        if os.path.isdir(data):
            os.symlink(data, os.path.join(self.dir, "data"))
        self.proc = subprocess.Popen([VELMORA], cwd=self.dir, env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    def wait(self, timeout=30):
        try:
            out, _ = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, _ = self.proc.communicate()
            raise AssertionError("velmora did not end:\n" + out.decode(errors="replace")[-3000:])
        return self.proc.returncode, out.decode(errors="replace")

    def log_exists(self):
        return os.path.exists(os.path.join(self.dir, "log.txt"))

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def tool(env, *args, timeout=30):
    return subprocess.run(list(args), env=env, capture_output=True, text=True, timeout=timeout)


def find_window(env, title):
    """Window id of the visible window with exactly this title."""
    pattern = "^" + title.replace(".", "\\.") + "$"
    res = tool(env, "xdotool", "search", "--sync", "--onlyvisible", "--name", pattern, timeout=60)
    ids = res.stdout.split()
    if not ids:
        raise AssertionError("no window named %r: %s" % (title, res.stderr))
    return ids[0]


def window_of(env, pid):
    """Window id of the visible window of the process (its title names the
    track and changes with it)."""
    res = tool(env, "xdotool", "search", "--sync", "--onlyvisible", "--pid", str(pid), timeout=60)
    ids = res.stdout.split()
    if not ids:
        raise AssertionError("no window of process %d: %s" % (pid, res.stderr))
    return ids[0]


def geometry(env, wid):
    info = tool(env, "xwininfo", "-id", wid).stdout
    values = {}
    for line in info.splitlines():
        line = line.strip()
        for key in ("Width:", "Height:"):
            if line.startswith(key):
                values[key[:-1]] = int(line.split()[1])
    return values["Width"], values["Height"]


class VelmoraWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.xvfb = Xvfb().__enter__()
        cls.env = cls.xvfb.env

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.__exit__(None, None, None)

    def start(self, config_lines=()):
        run = Run(self.env, config_lines)
        self.addCleanup(run.close)
        return run

    def test_title_size_and_escape(self):
        run = self.start()
        wid = window_of(self.env, run.proc.pid)
        self.assertEqual(geometry(self.env, wid), (640, 640))
        # The title names the track playing and the album, in UTF-8 (the
        # unpaced null device plays the songs faster than real time).
        name = tool(dict(self.env, LC_ALL="C.UTF-8"), "xprop", "-id", wid, "WM_NAME", "_NET_WM_NAME").stdout
        self.assertEqual(len(re.findall('= "\\d\\d [A-Za-z ]+ — Velmora"', name)), 2, name)
        # The class names the program, so a desktop matches the window to its menu entry.
        wm_class = tool(self.env, "xprop", "-id", wid, "WM_CLASS").stdout
        self.assertIn('"velmora", "Velmora"', wm_class)
        # No window manager: the keyboard follows the pointer.
        tool(self.env, "xdotool", "mousemove", "--window", wid, "20", "20")
        time.sleep(0.3)
        tool(self.env, "xdotool", "key", "--delay", "50", "Escape")
        status, out = run.wait()
        self.assertEqual(status, 0, out[-2000:])
        self.assertFalse(run.log_exists(), "log.txt left after a clean run")

    def test_closing_the_window_ends_the_program(self):
        run = self.start(["windowname velmora close test"])
        wid = find_window(self.env, "velmora close test")
        time.sleep(0.3)
        tool(self.env, "xdotool", "windowclose", wid)
        status, out = run.wait()
        self.assertEqual(status, 0, out[-2000:])
        self.assertIn("device_end(): stage 4", out)
        self.assertFalse(run.log_exists(), "log.txt left after closing the window")

    def test_configured_width(self):
        run = self.start(["width 800", "windowname velmora width test"])
        wid = find_window(self.env, "velmora width test")
        self.assertEqual(geometry(self.env, wid), (800, 640))
        tool(self.env, "xdotool", "mousemove", "--window", wid, "20", "20")
        time.sleep(0.3)
        tool(self.env, "xdotool", "key", "Escape")
        status, out = run.wait()
        self.assertEqual(status, 0, out[-2000:])

    def test_bad_window_sizes_are_kept_in_range(self):
        # On the 1024 x 768 test screen, the same value for width and height:
        # (value, window size, the log line for the width or None).
        cases = [
            ("0", (16, 16), "MAIN: width 0 is out of range 16..1024, using 16"),
            ("-5", (16, 16), "MAIN: width -5 is out of range 16..1024, using 16"),
            ("abc", (640, 640), 'MAIN: width "abc" is not a number, using 640'),
            ("1", (16, 16), "MAIN: width 1 is out of range 16..1024, using 16"),
            ("16", (16, 16), None),
            ("100000", (1024, 768), "MAIN: width 100000 is out of range 16..1024, using 1024"),
        ]
        for value, size, line in cases:
            with self.subTest(value=value):
                title = "velmora size test %s" % value
                run = self.start(["width " + value, "height " + value, "windowname " + title])
                started = time.monotonic()
                wid = find_window(self.env, title)
                self.assertEqual(geometry(self.env, wid), size)
                tool(self.env, "xdotool", "mousemove", "--window", wid, "5", "5")
                time.sleep(0.3)
                tool(self.env, "xdotool", "key", "Escape")
                status, out = run.wait(timeout=30)
                self.assertEqual(status, 0, out[-2000:])
                self.assertLess(time.monotonic() - started, 20, "ends within seconds")
                if line:
                    self.assertIn(line + "\n", out)
                    self.assertIn(line.replace("width", "height").replace("16..1024", "16..768")
                                  .replace("using 1024", "using 768"), out)
                self.assertNotIn("X error", out)
                self.assertFalse(run.log_exists(), "log.txt left after a clean run")


class VelmoraWithoutDisplay(unittest.TestCase):
    def test_no_x_server(self):
        # A display number that no server of this machine's tests takes.
        env = dict(os.environ, DISPLAY=":4093")
        run = Run(env)
        try:
            status, out = run.wait()
            self.assertIn("could not open display", out)
            self.assertEqual(status, 1)
            self.assertTrue(run.log_exists())
            with open(os.path.join(run.dir, "log.txt")) as f:
                log = f.read()
            self.assertIn("could not open display\nError in device_start() 1\n", log)
        finally:
            run.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
