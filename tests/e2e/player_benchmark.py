# SPDX-License-Identifier: MIT
"""Figures of the player with the real album, run by hand (not a test; it
judges nothing): the real `velmora` at 640 x 640 under Xvfb with Mesa
llvmpipe, the album's data/ from the source tree, its sound played at the
real rate by the pacing test device. Prints FIGURE lines: the start-up time
from exec to the first sound heard, the CPU of the main thread, the audio
thread and Mesa's rasterizer threads while the first track plays, the same
while the window is unmapped, frames per second (Mesa's own counter), and
the time from a key's X event to the first screen that shows its effect,
alone and right after a flood of pointer motion.

Use: VELVANE_SOURCE_DIR=... VELVANE_BUILD_DIR=... /usr/bin/python3 tests/e2e/player_benchmark.py
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests/e2e/lib"))
import player_run as pr  # noqa: E402

CPU_SECONDS = 10
TRIALS = 10
FLOOD = 5000


def link_album(data):
    album = os.path.join(pr.SOURCE, "data")
    for name in os.listdir(album):
        os.symlink(os.path.join(album, name), os.path.join(data, name))


def main():
    figures = {}
    with pr.MeasuredPlayer(link_album) as m:
        p = m.player
        p.wait_until(lambda: pr.first_sound(p.capture()) >= 0, what="the first sound")
        k0 = pr.first_sound(p.capture())
        p.wait_frames(k0 + 2 * pr.RATE)
        figures["start-up: exec to first sound heard, ms"] = 1000 * (p.heard_time(k0) - p.t_exec)
        figures.update(pr.cpu_shares(p, CPU_SECONDS))
        subprocess.run(["xdotool", "windowunmap", "--sync", m.wid], env=p.env, check=True, timeout=30)
        time.sleep(0.5)
        hidden = pr.cpu_shares(p, CPU_SECONDS)
        figures["hidden (unmapped): cpu whole process %"] = hidden["cpu whole process %"]
        subprocess.run(["xdotool", "windowmap", "--sync", m.wid], env=p.env, check=True, timeout=30)
        time.sleep(0.5)
        latencies = pr.key_latencies(p, m.xc, m.wid, TRIALS, FLOOD)
        p.quit()
        fps = m.fps()
    figures["frames per second (median of whole seconds)"] = fps
    for name, value in figures.items():
        print("FIGURE %s: %s" % (name, "n/a" if value is None else "%.1f" % value))
    pr.print_latencies(latencies, fps)


main()
