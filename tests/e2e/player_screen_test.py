# SPDX-License-Identifier: MIT
"""The player's picture, from screenshots of the real `velmora` under Xvfb and
Mesa, checked against the drawing rules with a test song whose network sits
at known positions and test pictures made here:

- the background: two copies of a striped back.jpg, the first rotated by
  2 x seconds degrees and drawn with grey 0.25 (it lightens), the second by
  -seconds degrees in black (it darkens), so a pixel is 0.25 x 255 = 63.75
  grey where the first copy is white and the second is not, black elsewhere;
  the time that best explains each screenshot must advance with the clock;
- the credit block's text in the lower left, glyph by glyph from the player
  font, where the unit cell c = 6 / 580 x 3.2 and the margins put it;
- the two Generators' boxes where the centred network puts them;
- the progress bar as long as the part of the song heard so far, growing;
- the time read-out's total, the song's length in whole seconds;
- Escape ends the program with status 0 and removes log.txt.
"""
import os
import sys
import time
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests/e2e/lib"))
from xvfb import Xvfb  # noqa: E402
import player_run as pr  # noqa: E402

W = H = 640  # the window, at (0, 0) of the screen

# Text metrics: c = 6 / 580 x 3.2 = 0.0331034 half-heights = 10.593 pixels.
C = 6 / 580 * 3.2
X = 1.0  # visible x range: +-screen_xsize / screen_ysize
L = -X + 2 * C  # -0.933793: left margin
E = -1 + 4 * C  # -0.867586: credit block's first line (its bottom edge)
T = 1 - 3 * C  # 0.900690: top block's first line

# Player font rows (5-bit, 16 = leftmost pixel) of the characters drawn here.
GLYPHS = {
    "A": (31, 17, 31, 17, 17), "D": (30, 17, 17, 17, 31), "E": (31, 16, 31, 16, 31),
    "H": (17, 17, 31, 17, 17), "I": (31, 4, 4, 4, 31), "L": (16, 16, 16, 16, 31),
    "M": (17, 27, 21, 17, 17), "N": (17, 25, 21, 19, 17), "O": (31, 17, 17, 17, 31),
    "R": (31, 17, 30, 17, 17), "T": (31, 4, 4, 4, 4), "V": (17, 17, 17, 10, 4),
    "W": (21, 21, 21, 21, 31), "0": (31, 17, 17, 17, 31), "3": (31, 1, 31, 1, 31), ":": (0, 4, 0, 4, 0),
}


def to_px(x, y):
    """Half-height units (y up) to pixel coordinates (y down)."""
    return (x + 1) / 2 * W, (1 - y) / 2 * H


def pixel_centres():
    """Half-height coordinates of every pixel's centre (x, y arrays)."""
    cols = (np.arange(W) + 0.5) / W * 2 - 1
    rows = 1 - (np.arange(H) + 0.5) / H * 2
    return np.meshgrid(cols, rows)


def text_coverage(text, x0, y0, w):
    """Alpha the font texture gives each pixel for `text` drawn from (x0, y0)
    with w x w cells: a cell maps s 0..0.75 (6 texels of 8) across and the
    glyph's rows 0..5 from its top down, sampled bilinearly (texels outside
    the glyph's 5 x 5 pixels are empty)."""
    px, py = pixel_centres()
    alpha = np.zeros((H, W))
    inside = np.zeros((H, W), bool)
    for k, ch in enumerate(text.upper()):
        if ch == " ":
            continue
        bitmap = np.zeros((8, 8))
        for r, bits in enumerate(GLYPHS[ch]):
            for col in range(5):
                bitmap[r, col] = (bits >> (4 - col)) & 1
        left = x0 + k * w
        u = (px - left) / w * 6 - 0.5  # texel coordinates relative to texel centres
        v = (y0 + w - py) / w * 6 - 0.5
        cell = (u >= -0.5) & (u < 5.5) & (v >= -0.5) & (v < 5.5)
        iu, iv = np.floor(u).astype(int), np.floor(v).astype(int)
        fu, fv = u - iu, v - iv

        def texel(r, c):
            ok = cell & (r >= 0) & (r < 8) & (c >= 0) & (c < 8)
            out = np.zeros((H, W))
            out[ok] = bitmap[r[ok], c[ok]]
            return out

        value = ((1 - fu) * (1 - fv) * texel(iv, iu) + fu * (1 - fv) * texel(iv, iu + 1)
                 + (1 - fu) * fv * texel(iv + 1, iu) + fu * fv * texel(iv + 1, iu + 1))
        alpha = np.where(cell, value, alpha)
        inside |= cell
    return alpha, inside


def stripe_alpha(degrees, px, py):
    """Alpha of the striped back.jpg under a copy rotated by `degrees`, at
    the points (px, py): the copy's square is 1.5 x (-1..1), so a point p
    lies at v = R(-a) p / 1.5 on it, texture s = (v.x + 1) / 2; the picture's
    256 columns are white where column // 32 is odd, sampled bilinearly."""
    a = np.radians(degrees)
    vx = (np.cos(a) * px + np.sin(a) * py) / 1.5
    u = (vx + 1) / 2 * 256 - 0.5  # texel coordinate relative to texel centres
    j = np.floor(u)

    def column(k):
        return ((np.floor(k / 32) % 2) == 1).astype(float)

    return (1 - (u - j)) * column(j) + (u - j) * column(j + 1)


def fit_background(grey, mask):
    """The time (s) whose background best explains the screenshot, with the
    root-mean-square error of that and of an all-black picture. The first
    copy (grey 0.25, rotated by 2 s degrees) lightens, the second (black,
    -s degrees) darkens: 0.25 x 255 x A1 x (1 - A2). A coarse search over
    0.5..40 s, then a fine one around the best."""
    rows, cols = np.nonzero(mask & (grey <= 84))
    rows, cols = rows[::7], cols[::7]
    px, py = (cols + 0.5) / W * 2 - 1, 1 - (rows + 0.5) / H * 2
    observed = grey[rows, cols].astype(float)

    def error(seconds):
        model = 63.75 * stripe_alpha(2 * seconds, px, py) * (1 - stripe_alpha(-seconds, px, py))
        return np.sqrt(np.mean((observed - model) ** 2))

    coarse = min(np.arange(0.5, 40, 0.1), key=error)
    best = min(np.arange(coarse - 0.15, coarse + 0.15, 0.005), key=error)
    return float(best), error(best), np.sqrt(np.mean(observed ** 2))


def module_centres():
    """Screen positions of the test song's modules after centring.
    Positions: OUT (700, 400), Generator (300, 600), Generator2 (600, 250).
    x' = x - 512: 188, -212, 88 -> offset_x = (188 - -212) / -2 - -212 = 12;
    y' = y - 512: -112, 88, -262 -> offset_y = (88 - -262) / -2 - -262 = 87.
    Drawn at x = 12 + x - 512 and y = 512 - 87 - y: OUT (200, 25),
    Generator (-200, -175), Generator2 (100, 175); scaled by 1.6 / 1024."""
    scale = 1.6 / 1024
    return {name: to_px(x * scale, y * scale)
            for name, (x, y) in {"Generator": (-200, -175), "Generator2": (100, 175)}.items()}


class PlayerScreen(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.xvfb = Xvfb().__enter__()
        rows = pr.tracks()
        cls.title = rows[0][1]

        def prepare(data):
            pr.make_pictures(data)
            pr.run([pr.maker("player_screen_song"), os.path.join(os.path.dirname(data), rows[0][0])])

        cls.player = pr.Player(cls.xvfb, prepare)
        cls.shots = []
        try:
            cls.player.window()
            # Shots at about 3 s and 6 s of sound after the first sound.
            for seconds in (3, 6):
                cls.player.wait_until(lambda: pr.first_sound(cls.player.capture()) >= 0, what="the first sound")
                start = pr.first_sound(cls.player.capture())
                cls.player.wait_frames(start + seconds * pr.RATE + pr.BUFFER)
                # The frame grabbed lies somewhere between these two times:
                # starting the grabber can take a good part of a second.
                before = time.monotonic()
                shot = cls.player.screenshot("shot%d" % seconds)[:H, :W].astype(int)
                cls.shots.append(((before, time.monotonic()), shot))
            cls.song_start = pr.first_sound(cls.player.capture())
            cls.status, cls.log_left = cls.player.quit()
        except Exception:
            cls.player.close()
            cls.xvfb.__exit__(None, None, None)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.player.close()
        cls.xvfb.__exit__(None, None, None)

    def test_escape_exits_cleanly(self):
        self.assertEqual(self.status, 0, self.player.output())
        self.assertFalse(self.log_left, "log.txt left after a clean run")

    def test_mostly_black_with_rotating_background(self):
        # The band between the top block and the credit block, without the
        # frame line, the boxes with their names and the links between them.
        mask = np.zeros((H, W), bool)
        mask[110:560, 10:630] = True
        for cx, cy in module_centres().values():
            mask[int(cy) - 45:int(cy) + 30, int(cx) - 30:int(cx) + 30] = False
        fits = []
        for t, shot in self.shots:
            grey = shot[:, :, 0]
            self.assertTrue((shot[:, :, 0] == shot[:, :, 1]).all() and (shot[:, :, 1] == shot[:, :, 2]).all(),
                            "the picture is grey only")
            self.assertGreater(np.mean(grey < 16), 0.6, "mostly black")
            self.assertLess(np.mean(grey[mask] > 84), 0.02, "nothing brighter than 0.25 grey in the background")
            seconds, error, black = fit_background(grey, mask)
            # About 2 grey levels of JPEG and filtering noise remain.
            self.assertLess(error, 6, "background at %.2f s explains the shot" % seconds)
            self.assertLess(error, 0.3 * black, "the background is there")
            fits.append((t, seconds))
        ((b1, a1), s1), ((b2, a2), s2) = fits
        self.assertLess(s1, a1 - self.player.t_exec, "background time within the run")
        slack = 0.3 + max(a1 - b1, a2 - b2)
        self.assertAlmostEqual(s2 - s1, (b2 + a2 - b1 - a1) / 2, delta=slack, msg="background turns with the clock")

    def check_text(self, shot, text, x0, y0, white):
        alpha, inside = text_coverage(text, x0, y0, C)
        lit = alpha >= 0.9
        dark = inside & (alpha <= 0.1)
        self.assertGreater(np.count_nonzero(lit), 20, text)
        grey = shot[:, :, 0]
        if white:
            # alpha 1: lit pixels are the text's own white.
            self.assertGreater(np.mean(grey[lit] >= 225), 0.95, "white pixels of %r" % text)
            self.assertGreater(np.mean(grey[dark] <= 95), 0.95, "gaps of %r" % text)
        else:
            # alpha 0.3: 0.3 x 255 = 76.5 over black, up to 121 over the grey.
            self.assertGreater(np.mean((grey[lit] >= 62) & (grey[lit] <= 130)), 0.95, "pixels of %r" % text)
            self.assertGreater(grey[lit].mean() - grey[dark].mean(), 35, "contrast of %r" % text)

    def test_credit_block_in_the_lower_left(self):
        for _, shot in self.shots:
            self.check_text(shot, "Hollowtide:", L, E, white=False)
            self.check_text(shot, "Velmora", L, E - C, white=True)
            self.check_text(shot, "00", L + 22 * C, E - C, white=True)
            self.check_text(shot, self.title, L + 25 * C, E - C, white=True)

    def test_time_read_out_shows_the_song_length(self):
        # "000:0s / 000:30": 1354752 frames (256 lines x 6 ticks x 882) / 44100
        # = 30.72 s, whole seconds 30; the total starts after 9 characters.
        for _, shot in self.shots:
            self.check_text(shot, "000:30", L + 9 * C, T, white=True)

    def test_module_boxes_at_the_centred_positions(self):
        # A lit box: 0.08 x 1.6 = 0.128 wide, 40.96 pixels; its code picture is
        # white at alpha sin(4 s + n) / 20 + 0.5, so 0.45..0.55 x 255 over the
        # background; the glow picture is black and adds nothing.
        half = 0.04 * 1.6 / 2 * W
        for _, shot in self.shots:
            grey = shot[:, :, 0]
            for name, (cx, cy) in module_centres().items():
                x0, y0 = int(round(cx)), int(round(cy))
                inner = grey[y0 - int(half) + 4:y0 + int(half) - 4, x0 - int(half) + 4:x0 + int(half) - 4]
                self.assertGreater(np.mean((inner >= 105) & (inner <= 190)), 0.9, name + " box filled")
                ring = int(half) + 5
                sides = [grey[y0 - 10:y0 + 10, x0 - ring - 4:x0 - ring], grey[y0 - 10:y0 + 10, x0 + ring:x0 + ring + 4],
                         grey[y0 + ring:y0 + ring + 4, x0 - 10:x0 + 10]]
                for side in sides:
                    self.assertGreater(np.mean(side < 90), 0.8, name + " box ends at its edges")

    def bar_length(self, shot):
        """Pixels of the progress bar along its middle row: from L (21.2
        pixels) at alpha 0.7 falling to 0.5 at its right end, 128 grey or more,
        where the background alone stays below 0.25 x 255."""
        top, bottom = E - C - C / 10, E - 2 * C + C / 10
        row = int((to_px(0, top)[1] + to_px(0, bottom)[1]) / 2)
        line = shot[row, :, 0]
        left = int(np.ceil(to_px(L, 0)[0]))
        n = 0
        while left + n < W and line[left + n] >= 110:
            n += 1
        return n

    def test_progress_bar_follows_the_song(self):
        # Full length 19c = 201.3 pixels for 256 lines of 0.12 s = 30.72 s; the
        # bar shows the line being heard.
        full = 19 * C / 2 * W
        heard_start = self.player.heard_time(self.song_start)
        lengths = []
        for (before, after), shot in self.shots:
            n = self.bar_length(shot)
            low = (before - heard_start) / 30.72 * full - 6
            high = (after - heard_start) / 30.72 * full + 6
            self.assertTrue(low <= n <= high, "bar of %d pixels at %.2f..%.2f s of the song: %.1f..%.1f expected"
                            % (n, before - heard_start, after - heard_start, low, high))
            lengths.append(n)
        # The two frames lie at least this far apart.
        ((_, a1), _), ((b2, _), _) = self.shots
        self.assertGreater(lengths[1] - lengths[0], 0.6 * (b2 - a1) / 30.72 * full)

if __name__ == "__main__":
    unittest.main(verbosity=2)
