# SPDX-License-Identifier: MIT
"""Runs the real `velvane-studio` for its end-to-end tests under a private
Xvfb of 1280 x 800: a private HOME (configuration, state folder, an
.asoundrc whose device `pace` plays at the real rate through the pacing test
device and keeps what it played), its output in a file, and the user's hand:
keys and clicks through xdotool (real X events), screenshots as arrays.

Where things are on the screen follows from the window system's fixed sizes
(the dialogs' sizes, the decorations' border 5 and header 15, the 12-pixel
font) for a window at the screen's corner, as there is no window manager.

Use:
    from studio_support import Studio, Checks, dialog_button, file_dialog
    with Xvfb(screen="1280x800x24") as x:
        s = Studio(x, ["song.zarnow"], work=folder)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

SOURCE = os.environ["VELVANE_SOURCE_DIR"]
BUILD = os.environ["VELVANE_BUILD_DIR"]
sys.path.insert(0, os.path.join(SOURCE, "tests/e2e/lib"))
import player_run  # noqa: E402
from widgets_driver import Checks  # noqa: E402,F401
from xvfb import Xvfb  # noqa: E402,F401

STUDIO = os.path.join(BUILD, "velvane-studio")
ZARNOW = os.path.join(BUILD, "zarnow")
TITLE = "Velvane Studio"  # the window's title ends with it, after the song's name
SCREEN = (1280, 800)

# Window-system sizes (wm/window_manager.cpp, a screen above 320 x 320).
BORDER, HEADER, FONT = 5, 15, 12

# Colours the studio draws with (studio/palette.h), as R, G, B.
PATTERN_FILL = (0x2E, 0x5A, 0x8A)
CLONE_FILL = (0x3A, 0x6A, 0x6A)
MODULE_FILL = (0x38, 0x40, 0x4A)
PLAY_LINE = (0x60, 0xE0, 0x60)
DIALOG_WHITE = (0xFF, 0xFF, 0xFF)


def shots_folder(scratch):
    """Screenshots go apart from the song folders (some tests check their
    listings): into VELVANE_KEEP_STUDIO_SHOTS when it names a folder."""
    keep = os.environ.get("VELVANE_KEEP_STUDIO_SHOTS") or os.path.join(scratch, "shots")
    os.makedirs(keep, exist_ok=True)
    return keep


def run_steps(prefix, steps, check):
    """Runs each (name, step) of steps as step(xvfb, its own work folder,
    the screenshot folder) on one X server, then reports the checks."""
    scratch = tempfile.mkdtemp(prefix=prefix)
    shots = shots_folder(scratch)
    try:
        with Xvfb(screen="1280x800x24") as x:
            for name, step in steps:
                work = os.path.join(scratch, name)
                os.makedirs(work)
                step(x, work, shots)
    finally:
        if not os.environ.get("VELVANE_KEEP_STUDIO_SHOTS"):
            shutil.rmtree(scratch, ignore_errors=True)
    check.finish()


def album(name):
    return os.path.join(SOURCE, "data", name)


def dialog_origin(width, height):
    """Top-left of a centred dialog's own window (inside its frame)."""
    w, h = width + 2 * BORDER, height + HEADER + 2 * BORDER
    return (SCREEN[0] - w) // 2 + BORDER, (SCREEN[1] - h) // 2 + BORDER + HEADER


def message_shown(picture, origin=(0, 0)):
    """Whether a message dialog (320 x 190 at the centre of the screen, or of
    a window at origin) shows: the middle of it is its white."""
    ox, oy = dialog_origin(320, 190)
    return colour_share(picture, DIALOG_WHITE, (origin[0] + ox + 40, origin[1] + oy + 60, 240, 60)) > 0.97


def dialog_button(index, count):
    """Centre of button `index` of a message dialog (320 x 190) of `count`
    buttons: each 90 wide with one or two, (320 - 4) / count - 1 with more,
    from x 2 one pixel apart, FONT + 12 high ending 2 above the bottom."""
    ox, oy = dialog_origin(320, 190)
    width = 90 if count <= 2 else (320 - 4) // count - 1
    return ox + 2 + index * (width + 1) + width // 2, oy + 190 - (FONT + 14) + (FONT + 12) // 2


class file_dialog:
    """Places in the file dialog (340 x 320): the path and name fields and
    the OK button (the dialog's layout in wm/file_dialog.cpp)."""
    origin = dialog_origin(340, 320)
    row = FONT + 6
    path_field = (origin[0] + 150, origin[1] + 2 + FONT + 8 + 4 + row // 2)
    name_field = (origin[0] + 150, origin[1] + 2 + FONT + 8 + 4 + row + 4 + row // 2)
    ok = (origin[0] + 2 + 45, origin[1] + 320 - (FONT + 8 + 2) + (FONT + 8) // 2)


class Home:
    """A private HOME for the studio: its configuration (the pacing device,
    the autosave period) and the pacing device's capture file."""

    def __init__(self, config="", autosave=60):
        self.dir = tempfile.mkdtemp(prefix="studio_home_")
        self.capture = os.path.join(self.dir, "capture.raw")
        player_run.write_asoundrc(self.dir, 'pcm.pace { type velvanepace file "%s" }\n' % self.capture)
        os.makedirs(self.config_dir)
        with open(os.path.join(self.config_dir, "config.ini"), "w") as f:
            f.write("audiodevice pace\nautosave %d\n%s" % (autosave, config))

    @property
    def config_dir(self):
        return os.path.join(self.dir, ".config", "velvane-studio")

    @property
    def state_dir(self):
        return os.path.join(self.dir, ".local", "state", "velvane-studio")

    def autosaves(self):
        try:
            return sorted(n for n in os.listdir(self.state_dir) if n.startswith("autosave-"))
        except OSError:
            return []

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class Studio:
    """velvane-studio started in `work` (a folder without config.ini, so it
    runs as installed) with `args`, under the display of `x`."""

    def __init__(self, x, home, args=(), work=None, env_extra=None):
        self.x = x
        self.home = home
        self.work = work or home.dir
        self.env = dict(x.env, HOME=home.dir, **(env_extra or {}))
        for name in ("XDG_CONFIG_HOME", "XDG_STATE_HOME"):
            self.env.pop(name, None)
        self.out_path = os.path.join(home.dir, "stdout-%d.txt" % time.monotonic_ns())
        self.out = open(self.out_path, "wb")
        self.proc = subprocess.Popen([STUDIO, *args], cwd=self.work, env=self.env, stdout=self.out,
                                     stderr=subprocess.STDOUT)
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "%s$" % TITLE],
                               env=self.env, capture_output=True, text=True, timeout=60)
        ids = found.stdout.split()
        if not ids:
            raise AssertionError("no studio window\n" + self.output())
        self.wid = ids[0]
        time.sleep(0.5)  # the first frames

    def title(self):
        """The window's title as X has it."""
        got = subprocess.run(["xdotool", "getwindowname", self.wid], env=self.env, capture_output=True, text=True,
                             timeout=30)
        return got.stdout.strip()

    def output(self):
        self.out.flush()
        with open(self.out_path, "rb") as f:
            return f.read().decode(errors="replace")

    def xdo(self, *args):
        subprocess.run(["xdotool", *[str(a) for a in args]], env=self.env, check=True, timeout=30)

    def key(self, *names):
        self.xdo("mousemove", 640, 230)  # focus follows the pointer; the timeline is there
        self.xdo("key", "--delay", 60, *names)
        time.sleep(0.15)

    def click(self, x, y, button=1):
        self.xdo("mousemove", x, y)
        time.sleep(0.05)
        self.xdo("click", button)
        time.sleep(0.15)

    def drag(self, x1, y1, x2, y2):
        self.xdo("mousemove", x1, y1)
        self.xdo("mousedown", 1)
        for k in range(1, 6):
            self.xdo("mousemove", x1 + (x2 - x1) * k // 5, y1 + (y2 - y1) * k // 5)
            time.sleep(0.03)
        self.xdo("mouseup", 1)
        time.sleep(0.15)

    def type_into(self, field, text):
        """Clicks a text field, empties it and types text."""
        self.click(*field)
        self.xdo("key", "End")
        self.xdo("key", "--repeat", 60, "--delay", 5, "BackSpace")
        self.xdo("type", "--delay", 30, text)
        self.xdo("key", "Return")
        time.sleep(0.15)

    def screenshot(self, path):
        time.sleep(0.1)
        return player_run.picture(self.env, path)

    def wait_output(self, text, timeout=60, count=1):
        end = time.monotonic() + timeout
        while self.output().count(text) < count:
            if time.monotonic() > end or self.proc.poll() is not None:
                raise AssertionError("waited for %r\n%s" % (text, self.output()[-3000:]))
            time.sleep(0.05)

    def underruns(self):
        return self.output().count("ALSA EPIPE (underrun)")

    def alive(self):
        return self.proc.poll() is None

    def wait_end(self, timeout=30):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the studio did not end\n" + self.output()[-3000:])

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def close(self):
        self.kill()
        self.out.close()


def colour_columns(picture, colour, rows):
    """The x of the columns where `colour` shows in every one of the rows."""
    hit = np.all(picture[rows[0]:rows[1]] == np.array(colour, np.uint8), axis=2).all(axis=0)
    return np.nonzero(hit)[0]


def colour_share(picture, colour, box):
    """Share of the pixels of box (x, y, w, h) in `colour`."""
    x, y, w, h = box
    area = picture[y:y + h, x:x + w]
    return float(np.all(area == np.array(colour, np.uint8), axis=2).mean())


def find_colour(picture, colour, box):
    """A pixel (x, y) of `colour` inside box (x, y, w, h), the first in
    reading order, or None."""
    x, y, w, h = box
    area = picture[y:y + h, x:x + w]
    ys, xs = np.nonzero(np.all(area == np.array(colour, np.uint8), axis=2))
    return (int(xs[0]) + x, int(ys[0]) + y) if len(xs) else None


def render(song, out):
    """`zarnow render` of the song without the tool's tags: the engine's own
    export, which the studio writes."""
    done = subprocess.run([ZARNOW, "render", song, out, "--force", "--no-tags"], capture_output=True, text=True,
                          timeout=300)
    if done.returncode != 0:
        raise AssertionError("zarnow render failed: " + done.stdout + done.stderr)
