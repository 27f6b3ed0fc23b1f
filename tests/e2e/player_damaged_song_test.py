"""Damaged album songs: with the songs of tracks 0 and 2 cut in half, the
real `velmora` says in log.txt and on its standard output which songs are
damaged and why, starts with track 1 (heard as the engine renders it), and
on RIGHT passes over track 2 to play track 3, as it does for a missing song.
Escape then ends it with status 0.
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests/e2e/lib"))
from xvfb import Xvfb  # noqa: E402
import player_run as pr  # noqa: E402

GOOD = (1, 3)
DAMAGED = (0, 2)
LINES = 200  # 24 s: no song ends during the run


def damaged_song(path):
    return "ERROR: song %s is damaged: " % path


class PlayerDamagedSongs(unittest.TestCase):
    def test_passes_over_damaged_songs(self):
        rows = pr.tracks()
        renders = {}

        def prepare(data):
            pr.make_pictures(data)
            work = os.path.dirname(data)
            for i in GOOD + DAMAGED:
                path = os.path.join(work, rows[i][0])
                pr.make_tone(path, 36 + 2 * i, LINES)
                if i in GOOD:
                    renders[i] = pr.to_int16(pr.render(path, work))
                else:
                    with open(path, "rb") as f:
                        whole = f.read()
                    with open(path, "wb") as f:
                        f.write(whole[:len(whole) // 2])

        with Xvfb() as x:
            p = pr.Player(x, prepare)
            self.addCleanup(p.close)
            p.window()
            p.wait_until(lambda: pr.first_sound(p.capture()) >= 0, what="the first sound")
            p.wait_frames(pr.first_sound(p.capture()) + 2 * pr.BUFFER)
            k1 = pr.find_start(p.capture(), renders[1])
            self.assertGreaterEqual(k1, 0, "track 1 plays first\n" + p.output())
            self.assertGreaterEqual(pr.first_sound(p.capture()), k1, "nothing of track 0 is heard before it")
            with open(os.path.join(p.dir, "log.txt"), encoding="latin-1") as f:
                log = f.read()
            for text, where in ((p.output(), "console"), (log, "log.txt")):
                self.assertIn(damaged_song(rows[0][0]) + "block \"", text, where)
            self.assertNotIn(damaged_song(rows[2][0]), p.output(), "track 2 is not loaded yet")

            p.key("Right")
            p.wait_until(lambda: pr.find_start(p.capture(), renders[3], start=k1) >= 0, what="track 3")
            self.assertIn(damaged_song(rows[2][0]), p.output())
            self.assertNotIn(damaged_song(rows[3][0]), p.output())
            status, log_left = p.quit()
            self.assertEqual(status, 0, p.output())
            self.assertFalse(log_left, "log.txt left after a clean run")


if __name__ == "__main__":
    unittest.main(verbosity=2)
