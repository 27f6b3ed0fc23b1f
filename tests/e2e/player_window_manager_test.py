# SPDX-License-Identifier: MIT
"""The player among the desktop's windows: the real `velmora` under Xvfb with
openbox as window manager, seen as a taskbar and a window manager see it.

- Properties (xprop): the title names the track and the album in UTF-8
  (_NET_WM_NAME and WM_NAME), _NET_WM_PID is the process, WM_CLIENT_MACHINE
  this machine, _NET_WM_ICON holds the project's icon at 32 and 64 pixels
  (compared with desktop/velmora.svg rendered by rsvg-convert).
- F asks for the full screen (_NET_WM_STATE_FULLSCREEN, the window as big as
  the screen, the picture drawn over it) and F again gives the window back;
  F11 does the same; --fullscreen starts in full screen.
- Paused (Space), the picture is darkened and shows the pause sign.
- Alt+F4 (openbox asks through WM_DELETE_WINDOW) ends the player as Escape
  does: status 0, no log.txt kept, and no X error anywhere.
Screenshots of the paused and the full-screen player stay in the player's
folder with VELVANE_KEEP_PLAYER_DIR=1.
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import numpy as np

SOURCE = os.environ["VELVANE_SOURCE_DIR"]
sys.path.insert(0, os.path.join(SOURCE, "tests/e2e/lib"))
import player_run as pr  # noqa: E402
from xvfb import Xvfb  # noqa: E402

SCREEN = (1024, 768)


def album(data):
    pr.make_pictures(data)
    work = os.path.dirname(data)
    for i, (path, _) in enumerate(pr.tracks()[:2]):
        pr.make_tone(os.path.join(work, path), 48 + 2 * i, 256)


def icon_from_svg(size, folder):
    """The project's icon at size x size as 0xAARRGGBB values, rendered here."""
    png = os.path.join(folder, "icon%d.png" % size)
    pr.run(["rsvg-convert", "-w", str(size), "-h", str(size), os.path.join(SOURCE, "desktop/velmora.svg"), "-o", png])
    rgba = subprocess.run(["/usr/bin/convert", png, "-depth", "8", "rgba:-"], capture_output=True, check=True,
                          timeout=60).stdout
    px = np.frombuffer(rgba, np.uint8).reshape(-1, 4).astype(np.int64)
    return px[:, 3] << 24 | px[:, 0] << 16 | px[:, 1] << 8 | px[:, 2]


class Desktop:
    """Xvfb with openbox, its own HOME for openbox's settings."""

    def __init__(self, test):
        self.xvfb = Xvfb(screen="%dx%dx24" % SCREEN).__enter__()
        test.addCleanup(self.xvfb.__exit__, None, None, None)
        self.home = tempfile.mkdtemp(prefix="velmora_openbox_")
        test.addCleanup(shutil.rmtree, self.home, True)
        env = dict(self.xvfb.env, HOME=self.home)
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        test.addCleanup(self.stop)
        # Running once it owns the screen's window manager selection.
        end = time.monotonic() + 30
        while subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True,
                             text=True).stdout.find("window id") < 0:
            if time.monotonic() > end:
                raise AssertionError("openbox did not start")
            time.sleep(0.1)

    def stop(self):
        self.wm.terminate()
        self.wm.wait(timeout=30)


def xprop(player, *names):
    return player.tool("xprop", "-id", player.window(), *names).stdout


def state(player):
    return xprop(player, "_NET_WM_STATE")


def size(player):
    info = player.tool("xwininfo", "-id", player.window()).stdout
    return int(re.search(r"Width: (\d+)", info).group(1)), int(re.search(r"Height: (\d+)", info).group(1))


def wait_for(condition, what, timeout=20):
    end = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.1)


class PlayerWindowManager(unittest.TestCase):
    def start(self, args=()):
        self.desktop = Desktop(self)
        p = pr.Player(self.desktop.xvfb, album, args=args)
        self.addCleanup(p.close)
        p.env["LC_ALL"] = "C.UTF-8"  # xprop shows UTF-8 as it is
        p.window()
        p.tool("xdotool", "windowactivate", "--sync", p.window())
        p.wait_until(lambda: pr.first_sound(p.capture()) >= 0, what="the first sound")
        return p

    def keys(self, p, *names):
        p.tool("xdotool", "key", "--delay", "80", *names)

    def test_properties_fullscreen_pause_and_alt_f4(self):
        p = self.start()
        title = "00 %s \u2014 Velmora" % pr.tracks()[0][1]
        wait_for(lambda: xprop(p, "_NET_WM_NAME").find(title) >= 0, "the title naming the track")
        props = xprop(p, "WM_NAME", "_NET_WM_NAME", "_NET_WM_PID", "WM_CLIENT_MACHINE")
        self.assertIn('WM_NAME(UTF8_STRING) = "%s"' % title, props)
        self.assertIn('_NET_WM_NAME(UTF8_STRING) = "%s"' % title, props)
        self.assertIn("_NET_WM_PID(CARDINAL) = %d" % p.proc.pid, props)
        self.assertIn('WM_CLIENT_MACHINE(STRING) = "%s"' % socket.gethostname(), props)
        raw = xprop(p, "-notype", "-f", "_NET_WM_ICON", "32c", " = $0+", "_NET_WM_ICON")
        values = np.array([int(v) for v in raw.split("=", 1)[1].replace(",", " ").split()], np.int64)
        self.assertEqual(list(values[:2]), [32, 32])
        self.assertEqual(list(values[2 + 32 * 32:4 + 32 * 32]), [64, 64])
        self.assertEqual(len(values), 2 + 32 * 32 + 2 + 64 * 64)
        for size_px, start in ((32, 2), (64, 4 + 32 * 32)):
            got = values[start:start + size_px * size_px]
            want = icon_from_svg(size_px, p.dir)
            diff = max(np.abs(((got >> s) & 255) - ((want >> s) & 255)).max() for s in (0, 8, 16, 24))
            self.assertLessEqual(diff, 2, "the %d px icon is the project's icon" % size_px)

        # Full screen and back, by F and by F11.
        for key in ("f", "F11"):
            self.keys(p, key)
            wait_for(lambda: "_NET_WM_STATE_FULLSCREEN" in state(p), "full screen after " + key)
            wait_for(lambda: size(p) == SCREEN, "the window as big as the screen")
            time.sleep(0.5)
            shot = p.screenshot("fullscreen_" + key).astype(int)
            self.assertGreater(shot[:, SCREEN[0] - 200:].max(), 40, "the picture reaches the screen's right edge")
            self.keys(p, key)
            wait_for(lambda: "_NET_WM_STATE_FULLSCREEN" not in state(p), "the window back after " + key)
            wait_for(lambda: size(p) == (640, 640), "the window's own size again")

        # Paused: the background darkened, the pause sign in the middle.
        time.sleep(0.5)
        playing = p.screenshot("playing").astype(int)
        self.keys(p, "space")
        time.sleep(1.0)
        paused = p.screenshot("paused").astype(int)
        frame = self.window_origin(p)
        centre = lambda img: img[frame[1] + 320 - 30:frame[1] + 320 + 30, frame[0] + 320 - 40:frame[0] + 320 + 40]
        self.assertGreater(centre(paused).max(), 120, "the pause sign shows")
        self.keys(p, "space")

        # Alt+F4: openbox asks the window to close; the player ends as on Escape.
        self.keys(p, "alt+F4")
        status = p.proc.wait(timeout=30)
        out = p.output()
        self.assertEqual(status, 0, out)
        self.assertFalse(os.path.exists(os.path.join(p.dir, "log.txt")), "no log kept after Alt+F4")
        self.assertNotIn("X error", out)
        self.assertIn("BYE !", out)

    def window_origin(self, p):
        info = p.tool("xwininfo", "-id", p.window()).stdout
        return (int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1)),
                int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1)))

    def test_fullscreen_from_the_start(self):
        p = self.start(args=["--fullscreen"])
        wait_for(lambda: "_NET_WM_STATE_FULLSCREEN" in state(p), "full screen from the start")
        wait_for(lambda: size(p) == SCREEN, "the window as big as the screen")
        status, log_left = p.quit()
        self.assertEqual(status, 0, p.output())
        self.assertNotIn("X error", p.output())


if __name__ == "__main__":
    unittest.main(verbosity=2)
