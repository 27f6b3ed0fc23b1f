# SPDX-License-Identifier: MIT
"""Runs the player's X checks (tests/player/x_*_check.cpp) under a private
Xvfb, in a folder where the player runs in place (a config.ini and data/
with a song of the album), data/ holding the pictures they load: back.jpg and
glow.jpg grey (one component; back.jpg four flat quarters 40, 200 / 120,
250), the code pictures in colour (three components; code0.jpg red 220), of
sizes that are not all multiples of the 8-pixel block."""
import os
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests/e2e/lib"))
from xvfb import Xvfb  # noqa: E402
from player_run import tracks, write_jpeg  # noqa: E402

CHECKS = os.path.join(os.environ["VELVANE_BUILD_DIR"], "tests/player/player_x_tests")


def write_grey_jpeg(path, grey):
    h, w = grey.shape
    pgm = b"P5\n%d %d\n255\n" % (w, h) + np.ascontiguousarray(grey, dtype=np.uint8).tobytes()
    with open(path, "wb") as out:
        subprocess.run(["cjpeg", "-grayscale", "-quality", "100", "-baseline"], input=pgm, stdout=out, check=True)
    with open(path, "rb") as f:
        head = f.read()
    # A one-component frame: SOF0 with Nf = 1 (marker, length 11, precision, height, width, 1).
    sof = head.index(b"\xff\xc0")
    if head[sof + 9] != 1:
        raise AssertionError("%s is not a one-component JPEG" % path)


def make_pictures(data):
    back = np.zeros((64, 64), np.uint8)
    back[:32, :32], back[:32, 32:], back[32:, :32], back[32:, 32:] = 40, 200, 120, 250
    write_grey_jpeg(os.path.join(data, "back.jpg"), back)
    ramp = np.tile(np.arange(0, 256, 8, dtype=np.uint8), (20, 1))  # 32 x 20
    write_grey_jpeg(os.path.join(data, "glow.jpg"), ramp)
    for name, size, colour in (("code0.jpg", (16, 16), (220, 30, 90)), ("code1.jpg", (24, 40), (10, 200, 60)),
                               ("code2.jpg", (40, 24), (90, 90, 250))):
        write_jpeg(os.path.join(data, name), np.full(size + (3,), colour, np.uint8))


def main():
    with tempfile.TemporaryDirectory() as work, Xvfb() as x:
        data = os.path.join(work, "data")
        os.mkdir(data)
        open(os.path.join(work, "config.ini"), "w").close()  # the player runs in place here
        open(os.path.join(work, tracks()[0][0]), "w").close()
        make_pictures(data)
        run = subprocess.run([CHECKS], cwd=work, env=x.env, timeout=300)
    sys.exit(run.returncode)


main()
