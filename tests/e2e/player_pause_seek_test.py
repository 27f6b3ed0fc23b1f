# SPDX-License-Identifier: MIT
"""Pause and seek through the real `velmora` under Xvfb, keys faked through
XTest, its sound captured by the pacing device at the real rate, and its
elapsed time read back through its media-player interface (playerctl, on a
private session bus: the test runs itself again inside one). The first
track plays a note on every line, a semitone higher every 8 lines (line k:
note 36 + k / 8; a line lasts 0.12 s), so the pitch heard tells the line.

- Space: the buffer in which the key lands is the render faded out (gain 1,
  less 0.001 a frame, 1001 frames to silence), then silence while paused;
  Space again: the sound resumes at the very frame where the fade ended,
  rising from silence by 0.001 a frame, and then runs on as rendered.
- Shift+RIGHT: the elapsed time jumps 10 s on (to a line start) and the
  pitch heard is that line's; Home: back to the start; Shift+RIGHT while
  paused moves the held place without a sound, and Space plays from there.
"""
import os
import sys
import time
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests/e2e/lib"))
import player_run as pr  # noqa: E402
from xvfb import Xvfb  # noqa: E402

BASE = 36
LINES = 512  # 61.44 s
LINE_S = 0.12
INSIDE = "VELVANE_PAUSE_SEEK_TEST_BUS"


def scale_hz(line):
    """The pitch of line `line`: event note 60 is 1045.375 Hz, a note a semitone."""
    return 1045.375 * 2 ** ((BASE + line // 8 - 60) / 12)


def fade_in(samples):
    """The callback's fade-in from silence: each frame times the gain, then
    the gain plus 0.001 in float, at most 1."""
    s = np.asarray(samples, dtype=np.float32).copy()
    g = np.float32(0)
    for i in range(len(s)):
        s[i] = s[i] * g
        g = min(np.float32(g + np.float32(0.001)), np.float32(1))
    return s


class PlayerPauseSeek(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.xvfb = Xvfb().__enter__()
        rows = pr.tracks()

        def prepare(data):
            pr.make_pictures(data)
            work = os.path.dirname(data)
            song = os.path.join(work, rows[0][0])
            pr.run([pr.maker("player_tone_song"), song, str(BASE), str(LINES), "scale"])
            cls.render = pr.render(song, work)

        cls.player = p = pr.Player(cls.xvfb, prepare, session_bus=True)
        p.window()
        p.wait_until(lambda: pr.first_sound(p.capture()) >= 0, what="the first sound")

    @classmethod
    def tearDownClass(cls):
        cls.player.close()
        cls.xvfb.__exit__(None, None, None)

    def position(self):
        res = self.player.tool("playerctl", "-p", "velmora", "position", timeout=30)
        self.assertEqual(res.returncode, 0, res.stderr)
        return float(res.stdout)

    def pitch_after(self, frame):
        """Pitch of the first sound at or after capture frame `frame`, a
        tenth of a second into it."""
        p = self.player
        p.wait_until(lambda: pr.first_sound(p.capture(), frame) >= 0, what="sound after frame %d" % frame)
        k = pr.first_sound(p.capture(), frame) + pr.RATE // 10
        p.wait_frames(k + 8192)
        return pr.peak_frequency(p.capture()[k:k + 8192]), k

    def test_1_pause_holds_the_frame_and_resumes_there(self):
        p = self.player
        expected = pr.to_int16(self.render)
        k0 = pr.find_start(p.capture(), expected)
        self.assertGreaterEqual(k0, 0, "the song as rendered")
        p.wait_frames(k0 + 3 * pr.RATE)
        p.key("space")
        p.wait_frames(p.captured_frames() + int(1.5 * pr.RATE))
        p.key("space")
        p.wait_frames(p.captured_frames() + 2 * pr.RATE)
        sound = p.capture()
        # The buffer of the key: the first that is not the untouched render.
        b = k0 // pr.BUFFER + 1
        while np.abs(sound[b * pr.BUFFER:(b + 1) * pr.BUFFER] - expected[b * pr.BUFFER - k0:(b + 1) * pr.BUFFER - k0]).max() <= 1:
            b += 1
        lo = b * pr.BUFFER
        faded, gain = pr.fade(self.render[lo - k0:lo - k0 + 1001])
        self.assertEqual(gain, 0)
        self.assertLessEqual(np.abs(sound[lo:lo + 1001] - pr.to_int16(faded)).max(), 1, "the fade")
        # Silent from the fade's end until the resume's buffer.
        r = (lo + 1001 + pr.BUFFER - 1) // pr.BUFFER
        while not np.abs(sound[r * pr.BUFFER:(r + 1) * pr.BUFFER]).any():
            r += 1
        paused_s = (r * pr.BUFFER - lo) / pr.RATE
        self.assertGreater(paused_s, 1.0, "silent while paused")
        self.assertEqual(np.abs(sound[lo + 1001:r * pr.BUFFER]).max(), 0)
        # The song goes on from the frame where the fade ended.
        j = lo - k0 + 1001
        n = 3 * pr.BUFFER
        want = pr.to_int16(fade_in(self.render[j:j + n]))
        got = sound[r * pr.BUFFER:r * pr.BUFFER + n]
        self.assertLessEqual(np.abs(got - want).max(), 1, "resumed at the frame where the fade ended")
        print("FIGURE pause: %.2f s paused; resumed at song frame %d (line %d)" % (paused_s, j, j // 5292), flush=True)

    def test_2_seek_moves_the_time_and_the_line(self):
        p = self.player
        before = self.position()
        t = time.monotonic()
        p.key("shift+Right")
        key_frame = p.captured_frames()
        time.sleep(1.0)
        after = self.position()
        waited = time.monotonic() - t
        # 10 s on, to the nearest line start, while the clock ran on.
        self.assertAlmostEqual(after - before - waited, 10.0, delta=0.35)
        f, _ = self.pitch_after(key_frame + pr.RATE // 20)
        line = int(round((after - waited + 0.5 * LINE_S) / LINE_S))
        candidates = [scale_hz(l) for l in range(line - 4, line + 4)]
        self.assertLess(min(abs(f - c) for c in candidates), 6, "the pitch of line %d: %.1f Hz" % (line, f))

        p.key("Home")
        time.sleep(0.8)
        self.assertLess(self.position(), 1.0, "Home: the start of the track")

    def test_3_seek_while_paused_moves_the_held_place(self):
        p = self.player
        p.key("space")
        time.sleep(0.5)
        held = self.position()
        p.key("shift+Right")
        time.sleep(0.8)
        moved = self.position()
        self.assertAlmostEqual(moved - held, 10.0, delta=0.2)
        time.sleep(0.5)
        self.assertEqual(self.position(), moved, "held")
        quiet = p.captured_frames()
        p.wait_frames(quiet + pr.RATE // 2)
        self.assertEqual(np.abs(p.capture()[quiet:]).max(), 0, "silent while paused")
        resume_frame = p.captured_frames()
        p.key("space")
        f, _ = self.pitch_after(resume_frame)
        line = int(round(moved / LINE_S))
        self.assertAlmostEqual(f, scale_hz(line), delta=6, msg="plays from line %d" % line)
        status, log_left = p.quit()
        self.assertEqual(status, 0, p.output())
        self.assertFalse(log_left)


if __name__ == "__main__":
    if not os.environ.get(INSIDE):
        os.execvp("dbus-run-session", ["dbus-run-session", "--", "env", INSIDE + "=1", sys.executable,
                                       os.path.abspath(__file__)] + sys.argv[1:])
    unittest.main(verbosity=2)
