# SPDX-License-Identifier: MIT
"""The kept place, through the real `velmora` started twice in the same
folder and HOME under Xvfb, its sound captured by the pacing device. Every
track plays a note on every line, a semitone higher every 8 lines (track i,
line k: note 36 + 2i + k / 8), so the pitch tells the track and the line.

- First run: RIGHT three times and DOWN once, a few seconds of track 3,
  Escape: the state folder holds the track, the line heard and the volume
  (0.9 as the float it is).
- Second run: it starts at track 3, at that line (the pitch of it), at the
  volume kept (the level 0.9 of the first run's).
- With `resume 0` in config.ini: track 0 from its start at full volume, and
  the kept place is left as it was.
"""
import os
import sys
import time
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests/e2e/lib"))
import player_run as pr  # noqa: E402
from xvfb import Xvfb  # noqa: E402

LINES = 256
STATE = ".local/state/velmora/playback.ini"


def base_of(track):
    return 36 + 2 * track


def scale_hz(track, line):
    return 1045.375 * 2 ** ((base_of(track) + line // 8 - 60) / 12)


def read_text(path):
    with open(path) as f:
        return f.read()


def read_state(path):
    values = {}
    with open(path) as f:
        for line in f:
            if line.strip() and not line.startswith("/"):
                key, value = line.split()
                values[key] = value
    return values


def first_second(p, what):
    """Starts the player again and waits for a second of its sound; returns
    the capture and the frame of the first sound."""
    p.start()
    p.window()
    p.wait_until(lambda: pr.first_sound(p.capture()) >= 0, what=what)
    k = pr.first_sound(p.capture())
    p.wait_frames(k + pr.RATE)
    return p.capture(), k


class PlayerResume(unittest.TestCase):
    def test_the_next_start_plays_on_where_the_last_stopped(self):
        with Xvfb() as x:
            def prepare(data):
                pr.make_pictures(data)
                work = os.path.dirname(data)
                for i, (path, _) in enumerate(pr.tracks()):
                    pr.run([pr.maker("player_tone_song"), os.path.join(work, path), str(base_of(i)), str(LINES), "scale"])

            p = pr.Player(x, prepare)
            self.addCleanup(p.close)
            p.window()
            p.wait_until(lambda: pr.first_sound(p.capture()) >= 0, what="the first sound")
            p.key("Right", "Right", "Right", "Down")
            p.wait_frames(p.captured_frames() + 4 * pr.RATE)
            sound = p.capture()
            first_level = np.abs(sound[-pr.RATE // 2:, 0]).max()
            f = pr.peak_frequency(sound[-8192:])
            self.assertTrue(any(abs(f - scale_hz(3, l)) < 6 for l in range(0, 80)), "track 3 plays: %.1f Hz" % f)
            status, _ = p.quit()
            self.assertEqual(status, 0, p.output())
            state = read_state(os.path.join(p.dir, STATE))
            self.assertEqual(state["track"], "3")
            self.assertEqual(state["volume"], "0.899999976")  # 1.0 - 0.1 in double, stored as float
            line = int(state["line"])
            self.assertGreater(line, 8, "a place inside the track")

            sound, k = first_second(p, "the first sound of the second run")
            f = pr.peak_frequency(sound[k + 8192:k + 8192 + 8192])
            self.assertAlmostEqual(f, scale_hz(3, line), delta=6, msg="track 3 at line %d" % line)
            self.assertIn("MAIN: resuming at track 3, line %d" % line, p.output())
            # Both runs at volume 0.9: the same level (the fade-in is over after 1000 frames).
            level = np.abs(sound[k + 4096:k + pr.RATE, 0]).max()
            self.assertAlmostEqual(level / first_level, 1.0, delta=0.05)
            status, _ = p.quit()
            self.assertEqual(status, 0, p.output())

            kept = read_text(os.path.join(p.dir, STATE))
            with open(os.path.join(p.dir, "config.ini"), "a") as f:
                f.write("resume 0\n")
            sound, k = first_second(p, "the first sound with resume 0")
            self.assertAlmostEqual(pr.peak_frequency(sound[k + 2048:k + 2048 + 8192]), scale_hz(0, 0), delta=6)
            level = np.abs(sound[k + 4096:k + pr.RATE, 0]).max()
            self.assertAlmostEqual(level / first_level, 1 / np.float32(0.9), delta=0.05, msg="full volume")
            time.sleep(6)  # longer than the kept place's period
            status, _ = p.quit()
            self.assertEqual(status, 0, p.output())
            self.assertEqual(read_text(os.path.join(p.dir, STATE)), kept, "resume 0 leaves the kept place alone")


if __name__ == "__main__":
    unittest.main(verbosity=2)
