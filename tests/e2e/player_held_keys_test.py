# SPDX-License-Identifier: MIT
"""Held track keys, through the real `velmora` under an Xvfb whose key repeat
is on as on a desktop (a held key repeats after 250 ms, every 30 ms), keys
faked through XTest, the sound captured by the pacing device. Every track
of data/ is a tone of its own pitch (track i: note 36 + 2i).

- RIGHT held for 3 s makes some hundred key presses (counted by the test's
  own connection to the window): the player moves by that many tracks and
  loads one song: after the fade there is silence and then the one track
  N mod 16 (its pitch), no song in between.
- RIGHT held for 10 s, then let go and Escape: the player ends within a
  bound (it once took 77 s, working through every repeat); the frame rate
  stays up while the key is held (the picture moves on).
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

LINES = 200  # 24 s per song: none ends during a run
REPEAT = (250, 30)  # ms: the delay before a held key repeats, and between repeats
ESCAPE_BOUND_S = 5.0  # the player needs well under a second; a pile-up took 77 s


def note_of(track):
    return 36 + 2 * track


def tone_hz(note):
    """Event note 60 sounds at 1045.375 Hz; a note is a semitone."""
    return 1045.375 * 2 ** ((note - 60) / 12)


class Held(object):
    """A player with the tone album under a repeating Xvfb, with the
    test's own X connection watching the window's key presses."""

    def __init__(self, test):
        self.xvfb = Xvfb(autorepeat=REPEAT).__enter__()
        test.addCleanup(self.xvfb.__exit__, None, None, None)
        self.hud = tempfile.mkdtemp(prefix="velmora_hud_")
        test.addCleanup(shutil.rmtree, self.hud, True)
        pr.hud_env(self.xvfb.env, self.hud)
        rows = pr.tracks()

        def prepare(data):
            pr.make_pictures(data)
            work = os.path.dirname(data)
            for i, (path, _) in enumerate(rows):
                pr.make_tone(os.path.join(work, path), note_of(i), LINES)

        self.player = p = pr.Player(self.xvfb, prepare)
        test.addCleanup(p.close)
        self.wid = p.window()
        self.xc = pr.XClient(self.xvfb.display)
        test.addCleanup(self.xc.close)
        self.xc.watch_keys(self.wid)
        self.xc.motion(320, 320)  # no window manager: the keyboard follows the pointer
        self.xc.flush()
        p.wait_until(lambda: pr.first_sound(p.capture()) >= 0, what="the first sound")
        p.wait_frames(pr.first_sound(p.capture()) + pr.RATE)

    def hold(self, key, seconds):
        """Holds the key; returns the presses the window got."""
        self.xc.count_key_presses()
        self.xc.key_down(key)
        time.sleep(seconds)
        self.xc.key_up(key)
        self.xc.flush()
        time.sleep(0.2)
        return self.xc.count_key_presses()


class PlayerHeldKeys(unittest.TestCase):
    def test_a_held_key_moves_by_its_presses_and_loads_one_song(self):
        h = Held(self)
        p = h.player
        before = p.captured_frames()
        presses = h.hold("Right", 3)
        self.assertGreater(presses, 50, "the key repeated")
        expected = presses % 16
        capture_wanted = before + 3 * pr.RATE + 4 * pr.BUFFER
        p.wait_frames(max(capture_wanted, p.captured_frames() + 2 * pr.RATE))
        status, log_left = p.quit()
        self.assertEqual(status, 0, p.output())
        sound = p.capture()
        # The fade on the first press, then silence until the one song.
        loud = np.nonzero(np.abs(sound[before:, 0]) > 0)[0] + before
        gaps = np.nonzero(np.diff(loud) > pr.RATE // 2)[0]
        self.assertEqual(len(gaps), 1, "one silence (the burst) and one song after it")
        start = loud[gaps[0] + 1]
        f = pr.peak_frequency(sound[start + 4096:start + 4096 + 16384])
        self.assertAlmostEqual(f, tone_hz(note_of(expected)), delta=6,
                               msg="%d presses: track %d (note %d)" % (presses, expected, note_of(expected)))
        silence = (start - loud[gaps[0]]) / pr.RATE
        print("FIGURE held RIGHT 3 s: %d presses, one song loaded, %.2f s of silence (the hold and the load)"
              % (presses, silence), flush=True)

    def test_escape_after_ten_seconds_of_a_held_key_ends_at_once(self):
        h = Held(self)
        p = h.player
        presses = h.hold("Right", 10)
        self.assertGreater(presses, 200, "the key repeated")
        t = time.monotonic()
        h.xc.key("Escape")
        try:
            status = p.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise AssertionError("velmora did not end within 60 s of Escape\n" + p.output())
        took = time.monotonic() - t
        print("FIGURE Escape after RIGHT held 10 s (%d presses): ends in %.2f s" % (presses, took), flush=True)
        fps = pr.hud_fps(h.hud)
        print("FIGURE frames per second meanwhile (median of whole seconds): %s" % fps, flush=True)
        self.assertEqual(status, 0, p.output())
        self.assertLess(took, ESCAPE_BOUND_S)
        self.assertFalse(os.path.exists(os.path.join(p.dir, "log.txt")), "log.txt left after a clean run")
        self.assertGreater(fps or 0, 20, "the picture moved on while the key was held")


if __name__ == "__main__":
    unittest.main(verbosity=2)
