# SPDX-License-Identifier: MIT
"""Input under a pointer flood, through the real `velmora` at 640 x 640 under
Xvfb (Mesa llvmpipe): UP and DOWN keys faked through XTest, each on its own
and each right after 5000 pointer motions over the window. A key acts when
the volume read-out appears on the screen; the time from the key event's
server time to the first screen that shows the read-out is measured (the
screen polled through XGetImage) and printed. The test fails when a key
waits behind a flood for seconds, as it did when the pump took one X event
per frame (9.1 s after 1000 motions); the bound is far above the few frames
it takes now.
"""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests/e2e/lib"))
import player_run as pr  # noqa: E402

TRIALS = 5
FLOOD = 5000
BOUND_S = 2.0  # a flood once delayed a key by 9 s; a frame is about 10 ms


class PlayerInput(unittest.TestCase):
    def test_key_after_a_motion_flood_acts_within_frames(self):
        rows = pr.tracks()

        def prepare(data):
            pr.make_pictures(data, back="black")  # nothing moves behind the read-out
            pr.make_tone(os.path.join(os.path.dirname(data), rows[0][0]), 48, 256)  # 30 s

        with pr.MeasuredPlayer(prepare) as m:
            p = m.player
            p.wait_until(lambda: pr.first_sound(p.capture()) >= 0, what="the first sound")
            time.sleep(1.0)  # the read-out's text has typed itself out
            latencies = pr.key_latencies(p, m.xc, m.wid, TRIALS, FLOOD)
            status, _ = p.quit()
            self.assertEqual(status, 0, p.output())
            pr.print_latencies(latencies, m.fps())
        for what, values in latencies.items():
            self.assertLess(max(values), 1000 * BOUND_S, what)


if __name__ == "__main__":
    unittest.main(verbosity=2)
