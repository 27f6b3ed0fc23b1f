# SPDX-License-Identifier: MIT
"""Missing and damaged album files: with data/ lacking glow.jpg, code2.jpg and
every song but those of tracks 1, 3 and 4, and the song of track 3 cut in
half, the real `velmora` says in log.txt and on its standard output which
files are missing, plays track 1 (the first song it can open, heard as the
engine renders it), and on RIGHT passes over track 2 (also reported) and
track 3 (reported as damaged, with the reason) to play track 4. Escape then
ends it with status 0.
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests/e2e/lib"))
from xvfb import Xvfb  # noqa: E402
import player_run as pr  # noqa: E402

PRESENT = (1, 3, 4)
DAMAGED = 3  # cut in half
LINES = 200  # 24 s: no song ends during the run


def missing_song(path):
    return "ERROR: song %s is missing or cannot be read\n" % path


def damaged_song(path):
    return "ERROR: song %s is damaged: " % path


def missing_picture(name):
    return "ERROR: picture data/%s is missing or cannot be read\n" % name


class PlayerMissingFiles(unittest.TestCase):
    def test_reports_missing_files_and_plays_what_it_can(self):
        rows = pr.tracks()
        renders = {}

        def prepare(data):
            pr.make_pictures(data)
            for name in ("glow.jpg", "code2.jpg"):
                os.remove(os.path.join(data, name))
            work = os.path.dirname(data)
            for i in PRESENT:
                path = os.path.join(work, rows[i][0])
                pr.make_tone(path, 36 + 2 * i, LINES)
                renders[i] = pr.to_int16(pr.render(path, work))
            with open(os.path.join(work, rows[DAMAGED][0]), "r+b") as f:
                f.truncate(len(f.read()) // 2)

        with Xvfb() as x:
            p = pr.Player(x, prepare)
            self.addCleanup(p.close)
            p.window()
            p.wait_until(lambda: pr.first_sound(p.capture()) >= 0, what="the first sound")
            p.wait_frames(pr.first_sound(p.capture()) + 2 * pr.BUFFER)
            k1 = pr.find_start(p.capture(), renders[1])
            self.assertGreaterEqual(k1, 0, "track 1 plays first\n" + p.output())
            with open(os.path.join(p.dir, "log.txt"), encoding="latin-1") as f:
                log = f.read()
            for text, where in ((p.output(), "console"), (log, "log.txt")):
                for name in ("glow.jpg", "code2.jpg"):
                    self.assertIn(missing_picture(name), text, where)
                self.assertIn(missing_song(rows[0][0]), text, where)
                self.assertNotIn("back.jpg", text, where)
            self.assertNotIn(missing_song(rows[2][0]), p.output(), "track 2 is not looked for yet")

            self.assertNotIn(damaged_song(rows[DAMAGED][0]), p.output(), "track 3 is not loaded yet")

            p.key("Right")
            p.wait_until(lambda: pr.find_start(p.capture(), renders[4], start=k1) >= 0, what="track 4")
            self.assertIn(missing_song(rows[2][0]), p.output())
            with open(os.path.join(p.dir, "log.txt"), encoding="latin-1") as f:
                log = f.read()
            for text, where in ((p.output(), "console"), (log, "log.txt")):
                # the pattern's cells run past the end
                self.assertIn(damaged_song(rows[DAMAGED][0]) + "block \"PDTA\"", text, where)
            self.assertEqual(pr.find_start(p.capture(), renders[DAMAGED], start=k1), -1, "nothing of track 3 is heard")
            self.assertNotIn(missing_song(rows[3][0]), p.output())
            self.assertNotIn(missing_song(rows[4][0]), p.output())
            status, log_left = p.quit()
            self.assertEqual(status, 0, p.output())
            self.assertFalse(log_left, "log.txt left after a clean run")


if __name__ == "__main__":
    unittest.main(verbosity=2)
