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
import shutil
import sys
import tempfile
import time
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests/e2e/lib"))
from xvfb import Xvfb  # noqa: E402
import player_run as pr  # noqa: E402

TRIALS = 5
FLOOD = 5000
# The volume read-out's line (the second of the top block), in screen pixels
# of the 640 x 640 window: text cell c = 6 / 580 x 3.2 = 0.0331 half-heights
# (10.6 pixels); the line's bottom is 1 - 4c = 0.868, its top 1 - 3c = 0.901
# (rows 31.8 .. 42.4 from the top), and it starts at x = -1 + 2c (pixel 21).
AREA = (21, 33, 106, 8)  # x, y, w, h
BOUND_S = 2.0  # a flood once delayed a key by 9 s; a frame is about 10 ms


def read_out_shown(xc, wid):
    return xc.area(wid, *AREA).max() > 100


class PlayerInput(unittest.TestCase):
    def measure(self, p, xc, wid):
        """Latencies (ms) of the keys alone and after a flood."""
        xc.watch_keys(wid)
        xc.motion(320, 320)  # focus follows the pointer
        xc.flush()
        offset = xc.server_minus_monotonic()
        p.wait_until(lambda: pr.first_sound(p.capture()) >= 0, what="the first sound")
        time.sleep(1.0)  # the read-out's text has typed itself out
        latencies = {"alone": [], "after %d motions" % FLOOD: []}
        for trial in range(2 * TRIALS):
            flood = trial % 2 == 1
            p.wait_until(lambda: not read_out_shown(xc, wid), timeout=10, what="the read-out to fade")
            if flood:
                for i in range(FLOOD):
                    xc.motion(40 + i % 560, 40 + (i * 7) % 560)
            xc.key("Up" if trial % 4 < 2 else "Down")
            pressed = xc.key_press_time()
            end = time.monotonic() + 60
            while not read_out_shown(xc, wid):
                self.assertLess(time.monotonic(), end, "the key never acted\n" + p.output())
            seen = 1000 * time.monotonic() + offset
            latencies["after %d motions" % FLOOD if flood else "alone"].append(seen - pressed)
        return latencies

    def test_key_after_a_motion_flood_acts_within_frames(self):
        rows = pr.tracks()

        def prepare(data):
            pr.make_pictures(data, back="black")  # nothing moves behind the read-out
            pr.make_tone(os.path.join(os.path.dirname(data), rows[0][0]), 48, 256)  # 30 s

        hud = tempfile.mkdtemp(prefix="velmora_hud_")
        self.addCleanup(shutil.rmtree, hud, True)
        with Xvfb() as x:
            x.env.update(GALLIUM_HUD="fps", GALLIUM_HUD_VISIBLE="false", GALLIUM_HUD_DUMP_DIR=hud)
            p = pr.Player(x, prepare)
            xc = None
            try:
                wid = p.window()
                xc = pr.XClient(x.display)
                latencies = self.measure(p, xc, wid)
                status, _ = p.quit()
                self.assertEqual(status, 0, p.output())
            finally:
                if xc:
                    xc.close()
                p.close()
        try:
            with open(os.path.join(hud, "fps")) as f:
                fps = float(np.median([float(v) for v in f.read().split()][1:]))
        except (OSError, ValueError, IndexError):
            fps = None
        for what, values in latencies.items():
            frames = " (%.1f frames at %.0f fps)" % (np.median(values) * fps / 1000, fps) if fps else ""
            print("FIGURE key to screen, %s, ms: median %.1f, max %.1f%s"
                  % (what, np.median(values), max(values), frames))
        for what, values in latencies.items():
            self.assertLess(max(values), 1000 * BOUND_S, what)


if __name__ == "__main__":
    unittest.main(verbosity=2)
