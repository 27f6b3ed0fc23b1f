# SPDX-License-Identifier: MIT
"""The player's sound and keys, through the real `velmora` under Xvfb with its
sound captured by the pacing device at the real rate. Every track of data/
is a test tone of its own pitch (track i: a triangle at note 36 + 2i, 24 s),
so a captured stretch can be matched sample for sample against the engine's
own render of one song (`zarnow render --float`, turned into 16 bits the way
the sound stream does: v = sample x 32767.0 truncated).

One run: play, DOWN, UP, UP, RIGHT, LEFT, LEFT, Escape. Checked:
- the first song is heard as rendered, not silent, every buffer exactly
  (within the 16-bit truncation) the render times the master volume, which
  goes 1.0 -> 0.9 -> 1.0 -> 1.1 with the keys (each step computed in double
  and stored as float);
- RIGHT fades the buffer in which it lands from gain 1.0 down by 0.001 per
  frame, silent after 1000 frames, then the next track (note 38) starts;
- LEFT goes back to the first track without a fade, and LEFT on the first
  track plays the last one (note 66);
- Escape ends the program with status 0 and no log.txt.
Figures (printed, not judged): start-up to the first sound heard, RIGHT to
the first sound of the next song, CPU of the main and audio threads and of
Mesa's rasterizer threads, frames per second (Mesa's own counter, written
by its invisible HUD to a file).
"""
import os
import shutil
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests/e2e/lib"))
from xvfb import Xvfb  # noqa: E402
import player_run as pr  # noqa: E402

LINES = 200  # 24 s per song: none ends during the run
SETTLE = int(1.2 * pr.RATE)  # sound to let pass after each key


def note_of(track):
    return 36 + 2 * track


def volume_steps():
    """master_volume after DOWN, UP, UP from 1.0: each step in double,
    stored as float (0.9f, then 0.9f + 0.1 rounds back to 1.0f, then 1.1f)."""
    v = np.float32(1.0)
    steps = [v]
    for delta in (-0.1, 0.1, 0.1):
        v = np.float32(np.float64(v) + delta)
        steps.append(v)
    return steps


def buffer_gain(capture, render, k, b, gains):
    """The gain of `gains` (None = untouched) that explains stream buffer b
    (capture frames b x 4096 ...) as render frames from song start k, or -1."""
    lo, hi = max(b * pr.BUFFER, k), (b + 1) * pr.BUFFER
    if hi - k > len(render) or hi > len(capture):
        return -1
    got = capture[lo:hi]
    for i, g in enumerate(gains):
        if np.abs(got - pr.to_int16(render[lo - k:hi - k], g)).max() <= 1:
            return i
    return -1


class PlayerSound(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.xvfb = Xvfb().__enter__()
        rows = pr.tracks()
        cls.renders = {}

        def prepare(data):
            pr.make_pictures(data)
            work = os.path.dirname(data)
            for i, (path, _) in enumerate(rows):
                pr.make_tone(os.path.join(work, path), note_of(i), LINES)
            for i in (0, 1, 15):
                cls.renders[i] = pr.render(os.path.join(work, rows[i][0]), work)

        cls.hud = tempfile.mkdtemp(prefix="velmora_hud_")
        pr.hud_env(cls.xvfb.env, cls.hud)
        cls.player = p = pr.Player(cls.xvfb, prepare)
        cls.figures = {}
        try:
            p.window()
            p.wait_until(lambda: pr.first_sound(p.capture()) >= 0, what="the first sound")
            cls.k0 = pr.first_sound(p.capture())
            p.wait_frames(cls.k0 + int(1.5 * pr.RATE))
            cls.figures.update(pr.cpu_shares(p, 3))
            cls.keys = {}
            for name in ("Down", "Up", "Up", "Right", "Left", "Left"):
                cls.keys.setdefault(name, []).append(p.key(name))
                p.wait_frames(p.captured_frames() + SETTLE)
            cls.status, cls.log_left = p.quit()
            cls.capture = p.capture()
        except Exception:
            p.close()
            shutil.rmtree(cls.hud, ignore_errors=True)
            cls.xvfb.__exit__(None, None, None)
            raise

    @classmethod
    def tearDownClass(cls):
        p = cls.player
        start = p.heard_time(cls.k0)
        if start is not None:
            cls.figures["start-up: exec to first sound heard, ms"] = 1000 * (start - p.t_exec)
        cls.figures["frames per second (median of whole seconds)"] = pr.hud_fps(cls.hud)
        for name, value in cls.figures.items():
            print("FIGURE %s: %s" % (name, "n/a" if value is None else "%.1f" % value))
        p.close()
        shutil.rmtree(cls.hud, ignore_errors=True)
        cls.xvfb.__exit__(None, None, None)

    def song_start(self, track, after, gain=None):
        expected = pr.to_int16(self.renders[track], gain)
        k = pr.find_start(self.capture, expected, start=after)
        self.assertGreaterEqual(k, 0, "track %d (note %d) not found in the capture after frame %d"
                                % (track, note_of(track), after))
        return k

    def gains_from(self, track, k, gains):
        """Per stream buffer from song start k on: the index in gains that
        explains it, up to the first buffer none explains. Returns the list
        and the first unexplained buffer."""
        render = self.renders[track]
        b = k // pr.BUFFER
        found = []
        while True:
            g = buffer_gain(self.capture, render, k, b, gains)
            if g < 0:
                return found, b
            found.append(g)
            b += 1

    def cut_at(self, track, k, b, gain):
        """Where song `track` (started at k) stops in stream buffer b, the
        first buffer that is not all of it: the frames before match the render
        untouched by any fade; returns the first frame that does not."""
        lo = b * pr.BUFFER
        expected = pr.to_int16(self.renders[track][lo - k:lo - k + pr.BUFFER], gain)
        differs = np.nonzero(np.abs(self.capture[lo:lo + pr.BUFFER] - expected).max(axis=1) > 1)[0]
        self.assertGreater(len(differs), 0)
        return lo + int(differs[0])

    def test_escape_exits_cleanly(self):
        self.assertEqual(self.status, 0, self.player.output())
        self.assertFalse(self.log_left, "log.txt left after a clean run")

    def test_first_song_as_rendered_then_volume_steps(self):
        k = self.song_start(0, 0)
        self.assertEqual(np.abs(self.capture[:k]).max(initial=0), 0, "silence before the song")
        steps = volume_steps()
        found, end = self.gains_from(0, k, steps)
        runs = [g for i, g in enumerate(found) if i == 0 or found[i - 1] != g]
        # 1.0 and 1.0f after DOWN, UP are the same float: index 0 serves both.
        self.assertEqual([float(steps[g]) for g in runs], [1.0, float(np.float32(0.9)), 1.0, float(np.float32(1.1))])
        loud = self.capture[k:end * pr.BUFFER]
        self.assertGreater(np.abs(loud).max(), 0.45 * 32767, "the tone is heard at its level")
        self.assertGreater(len(found), 3 * SETTLE // pr.BUFFER, "every buffer of the song matched")

    def test_right_fades_then_plays_the_next_track(self):
        k0 = self.song_start(0, 0)
        steps = volume_steps()
        _, b = self.gains_from(0, k0, steps)
        lo = b * pr.BUFFER
        faded, gain = pr.fade(self.renders[0][lo - k0:lo - k0 + pr.BUFFER])
        self.assertEqual(gain, 0)
        expected = pr.to_int16(faded, steps[3])
        got = self.capture[lo:lo + pr.BUFFER]
        self.assertLessEqual(np.abs(got - expected).max(), 1, "the buffer after RIGHT is the render faded")
        # Seen plainly: against the unfaded render, the level at frame i of
        # the buffer is 1 - 0.001 i, silent from frame 1000 on.
        plain = pr.to_int16(self.renders[0][lo - k0:lo - k0 + 1000], steps[3])[:, 0]
        i = np.nonzero(np.abs(plain) > 8000)[0]
        self.assertLess(np.abs(got[i, 0] / plain[i] - (1 - 0.001 * i)).max(), 0.002)
        self.assertEqual(np.abs(got[1000:]).max(), 0)
        k1 = self.song_start(1, lo + pr.BUFFER, steps[3])
        self.assertEqual(np.abs(self.capture[lo + 1000:k1]).max(), 0, "silence until the next song")
        found, _ = self.gains_from(1, k1, [steps[3]])
        self.assertGreater(len(found), SETTLE // pr.BUFFER // 2, "the next song plays on")
        # Note 38 is 22 semitones below note 60: 1045.375 Hz x 2^(-22/12) = 293.6 Hz.
        f = pr.peak_frequency(self.capture[k1 + 4096:k1 + 4096 + 16384])
        self.assertAlmostEqual(f, 1045.375 * 2 ** (-22 / 12), delta=6)
        t_key = self.keys["Right"][0]
        heard = self.player.heard_time
        self.figures["track change: RIGHT to first sound of the next song, ms"] = 1000 * (heard(k1) - t_key)
        self.figures["track change: RIGHT to the fade heard, ms"] = 1000 * (heard(lo) - t_key)
        self.figures["track change: fade to the next song's start, ms"] = 1000 * (k1 - lo) / pr.RATE

    def test_left_goes_back_without_fade_and_wraps_to_the_last(self):
        volume = volume_steps()[3]
        k1 = self.song_start(1, 0, volume)
        found, b = self.gains_from(1, k1, [volume])
        # Cut, not faded: song 1 goes on untouched up to the point where it
        # stops inside a buffer, then silence up to the first track's start.
        cut = self.cut_at(1, k1, b, volume)
        k = self.song_start(0, cut, volume)
        self.assertEqual(np.abs(self.capture[cut:k]).max(), 0, "no faded tail after LEFT")
        found0, b0 = self.gains_from(0, k, [volume])
        self.assertGreater(len(found0), SETTLE // pr.BUFFER // 2)
        cut = self.cut_at(0, k, b0, volume)
        k15 = self.song_start(15, cut, volume)
        self.assertEqual(np.abs(self.capture[cut:k15]).max(), 0)
        found15, _ = self.gains_from(15, k15, [volume])
        self.assertGreater(len(found15), SETTLE // pr.BUFFER // 2, "the last track plays")
        # Note 66 is six semitones above note 60 (1045.375 Hz x 2^(6/12) = 1478.4 Hz).
        f = pr.peak_frequency(self.capture[k15 + 4096:k15 + 4096 + 16384])
        self.assertAlmostEqual(f, 1045.375 * 2 ** 0.5, delta=6)


if __name__ == "__main__":
    unittest.main(verbosity=2)
