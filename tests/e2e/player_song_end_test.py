# SPDX-License-Identifier: MIT
"""Song end: with very short songs under the album's file names in data/
(track i: a triangle at note 36 + 2i for 2 lines, then 2 silent lines, 0.48 s
in all), the real `velmora` moves on to the next track by itself when a song
ends, through all sixteen rows and from the last back to the first, each
song heard exactly (within the 16-bit truncation) as the engine renders it.
Escape then ends the program with status 0 and removes log.txt.
"""
import os
import sys
import time
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests/e2e/lib"))
from xvfb import Xvfb  # noqa: E402
import player_run as pr  # noqa: E402

LINES = 4
ORDER = list(range(16)) + [0]  # after the last row, the first


class PlayerSongEnd(unittest.TestCase):
    def test_tracks_follow_each_other(self):
        rows = pr.tracks()
        renders = {}

        def prepare(data):
            pr.make_pictures(data, back="black")
            work = os.path.dirname(data)
            for i, (path, _) in enumerate(rows):
                pr.make_tone(os.path.join(work, path), 36 + 2 * i, LINES)
                renders[i] = pr.to_int16(pr.render(os.path.join(work, path), work))

        with Xvfb() as x:
            p = pr.Player(x, prepare)
            self.addCleanup(p.close)
            p.window()
            starts = []
            deadline = time.monotonic() + 120
            # Each song (21168 frames = 4 lines x 6 ticks x 882) has to be
            # found whole after the previous one, in album order.
            while len(starts) < len(ORDER):
                track = ORDER[len(starts)]
                after = starts[-1] + len(renders[ORDER[len(starts) - 1]]) if starts else 0
                k = pr.find_start(p.capture(), renders[track], start=after, probe=len(renders[track]))
                if k >= 0:
                    starts.append(k)
                    continue
                self.assertLess(time.monotonic(), deadline,
                                "tracks heard in order: %s, then no track %d" % (ORDER[:len(starts)], track))
                self.assertIsNone(p.proc.poll(), p.output())
                time.sleep(0.5)
            capture = p.capture()
            # Between two songs only silence: nothing else was played.
            for i in range(1, len(starts)):
                end = starts[i - 1] + len(renders[ORDER[i - 1]])
                self.assertEqual(np.abs(capture[end:starts[i]]).max(initial=0), 0, "silence before track %d" % ORDER[i])
            gaps = [(starts[i] - starts[i - 1] - len(renders[ORDER[i - 1]])) / pr.RATE for i in range(1, len(starts))]
            print("FIGURE gap between a song's end and the next song, ms: median %.0f, max %.0f"
                  % (1000 * np.median(gaps), 1000 * max(gaps)))
            status, log_left = p.quit()
            self.assertEqual(status, 0, p.output())
            self.assertFalse(log_left, "log.txt left after a clean run")


if __name__ == "__main__":
    unittest.main(verbosity=2)
