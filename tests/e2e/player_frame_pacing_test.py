# SPDX-License-Identifier: MIT
"""The player's frame rate, through the real `velmora` at 640 x 640 under
Xvfb with Mesa's software renderer (llvmpipe), which draws far faster than
a display shows and knows no refresh rate: frames come at the display's
rate (60 when unknown, counted by Mesa's own frame counter), or at the
configured maxfps; while the window is unmapped nothing is drawn and the
process takes next to no CPU (the sound goes on); mapped again, the
picture moves on. The CPU figures are printed; the bound on the hidden
player is generous (it once took 2.7 cores).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests/e2e/lib"))
import player_run as pr  # noqa: E402
from xvfb import Xvfb  # noqa: E402

HIDDEN_BOUND = 25.0  # % of one core while unmapped: the player needs under 2
SECONDS = 4


def album(data):
    pr.make_pictures(data)
    pr.make_tone(os.path.join(os.path.dirname(data), pr.tracks()[0][0]), 48, 256)  # 30 s


class Measured:
    """The player under a private Xvfb with Mesa's frame counter on."""

    def __init__(self, test, config=""):
        self.hud = tempfile.mkdtemp(prefix="velmora_hud_")
        test.addCleanup(shutil.rmtree, self.hud, True)
        self.xvfb = Xvfb().__enter__()
        test.addCleanup(self.xvfb.__exit__, None, None, None)
        pr.hud_env(self.xvfb.env, self.hud)
        self.player = pr.Player(self.xvfb, album, config=config)
        test.addCleanup(self.player.close)
        self.wid = self.player.window()
        p = self.player
        p.wait_until(lambda: pr.first_sound(p.capture()) >= 0, what="the first sound")

    def fps_since(self, line):
        """Median frames per second of the whole seconds Mesa counted after
        its first `line` lines."""
        with open(os.path.join(self.hud, "fps")) as f:
            values = [float(v) for v in f.read().split()][line:]
        return float(np.median(values)) if values else None

    def hud_lines(self):
        try:
            with open(os.path.join(self.hud, "fps")) as f:
                return len(f.read().split())
        except OSError:
            return 0


class PlayerFramePacing(unittest.TestCase):
    def test_frames_at_the_display_rate_and_none_while_hidden(self):
        m = Measured(self)
        p = m.player
        time.sleep(1.5)
        shown = pr.cpu_shares(p, SECONDS)
        fps = m.fps_since(1)
        print("FIGURE shown: frames per second %.1f, cpu whole process %.1f %%, main thread %.1f %%, "
              "Mesa rasterizer threads %.1f %%" % (fps, shown["cpu whole process %"], shown["cpu main thread %"],
                                                   shown["cpu Mesa rasterizer threads %"]), flush=True)
        self.assertLessEqual(fps, 61, "no more frames than a 60 Hz display shows")
        self.assertGreater(fps, 30, "the picture moves")

        subprocess.run(["xdotool", "windowunmap", "--sync", m.wid], env=p.env, check=True, timeout=30)
        time.sleep(0.5)
        before = m.hud_lines()
        hidden = pr.cpu_shares(p, SECONDS)
        print("FIGURE hidden (unmapped): cpu whole process %.2f %%, main thread %.2f %%, audio thread %s %%"
              % (hidden["cpu whole process %"], hidden["cpu main thread %"],
                 "%.2f" % hidden["cpu audio thread %"] if hidden["cpu audio thread %"] is not None else "n/a"),
              flush=True)
        self.assertLess(hidden["cpu whole process %"], HIDDEN_BOUND)
        after = m.hud_lines()
        drawn = m.fps_since(before) if after > before else 0.0
        self.assertLess(drawn or 0.0, 1.0, "no frames while unmapped")

        subprocess.run(["xdotool", "windowmap", "--sync", m.wid], env=p.env, check=True, timeout=30)
        time.sleep(0.5)
        first = p.screenshot("mapped_a")[:640, :640].astype(int)
        time.sleep(0.5)
        second = p.screenshot("mapped_b")[:640, :640].astype(int)
        self.assertGreater(np.abs(first - second).mean(), 0.1, "mapped again, the picture moves on")
        status, log_left = p.quit()
        self.assertEqual(status, 0, p.output())
        self.assertFalse(log_left)

    def test_maxfps_sets_the_frame_rate(self):
        m = Measured(self, config="maxfps 20\n")
        time.sleep(3.5)
        fps = m.fps_since(1)
        print("FIGURE maxfps 20: frames per second %.1f" % fps, flush=True)
        self.assertGreater(fps, 17)
        self.assertLessEqual(fps, 21)
        status, _ = m.player.quit()
        self.assertEqual(status, 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
