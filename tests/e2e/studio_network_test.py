# SPDX-License-Identifier: MIT
"""Building a network in the real velvane-studio's network view under Xvfb,
driven through X as a user does, judged by `zarnow info`, screenshots and
the pacing device's capture.

From a song that holds only the output module (song_maker empty): the view
zooms out to a unit a pixel; right clicks left of the output open the add
menu, whose lines add a Generator and then a Filter where the clicks were;
drags from each box's right edge link Generator -> Filter -> output; a drag
from the Filter back onto the Generator is refused with "A link from Filter
to Generator would close a cycle" in the status line; Shift+M marks the
Generator muted (an M on its box) and unmutes it again; F2 renames it
"Lead"; Ctrl+S saves, and
`zarnow info` of the file lists the three modules and the two links. With
the Generator selected, the piano key Z plays C-4 through the Filter while
the song is stopped, and its note ends when the key is let go. Screenshots
are kept when VELVANE_KEEP_STUDIO_SHOTS names a folder."""
import os
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import studio_support as st  # noqa: E402

check = st.Checks()
SONG_MAKER = os.path.join(st.BUILD, "tests/song/song_maker")

# The default layout at 1280 x 800: the network view's area.
NETWORK_BOX = (10, 445, 800, 325)
OUTPUT_FILL = (0x30, 0x5A, 0x40)  # the output module's box (studio/palette.h)
LINK = (0x90, 0x98, 0xA0)
MUTE_MARK = (0xF0, 0x60, 0x40)
# A box is 100 x 40 units; at a unit a pixel, 100 x 40 pixels. A drag that
# starts in its right fifth (20 pixels) draws a link.
BOX_W, BOX_H, GRIP = 100, 40, 20
# The add menu (wm/popup.cpp): its top-left corner at the click, a title
# line and then one line of 12 pixels a type, in the network's order.
MENU_FIRST_LINE, MENU_LINE = 3 + st.FONT, st.FONT
TYPES = ["FM", "Generator", "Sampler", "ZuzevavIvuve", "Kicker", "Delay", "Distortion", "Echo", "Filter"]


def bounds(picture, colour, box):
    """(x1, y1, x2, y2) of the pixels of `colour` inside box, or None."""
    x, y, w, h = box
    ys, xs = np.nonzero(np.all(picture[y:y + h, x:x + w] == np.array(colour, np.uint8), axis=2))
    if not len(xs):
        return None
    return int(xs.min()) + x, int(ys.min()) + y, int(xs.max()) + x, int(ys.max()) + y


def press(s, at, *keys):
    """Keys with the pointer over the network view (focus follows it)."""
    s.xdo("mousemove", *at)
    s.xdo("key", "--delay", 60, *keys)
    time.sleep(0.25)


def add(s, at, line, shots, name):
    """A right click at `at`, then the menu's line `line`."""
    s.click(at[0], at[1], button=3)
    time.sleep(0.4)
    s.screenshot(os.path.join(shots, "menu-%s.png" % name))
    s.click(at[0] + 30, at[1] + MENU_FIRST_LINE + line * MENU_LINE + MENU_LINE // 2)
    time.sleep(0.3)


def build(x, work, shots):
    song = os.path.join(work, "net.zarnow")
    subprocess.run([SONG_MAKER, "empty", song], check=True, timeout=60)
    home = st.Home()
    s = st.Studio(x, home, ["net.zarnow"], work=work)
    try:
        s.wait_output("STUDIO: Opened net.zarnow")
        view = (NETWORK_BOX[0] + 60, NETWORK_BOX[1] + 40)  # an empty place in the view
        s.click(*view)  # the network view becomes the active one
        press(s, view, "minus", "minus")
        out = bounds(s.screenshot(os.path.join(shots, "empty.png")), OUTPUT_FILL, NETWORK_BOX)
        check(out is not None, "the output module shows")
        if out is None:
            return
        cx, cy = (out[0] + out[2]) // 2, (out[1] + out[3]) // 2
        check(abs(out[2] - out[0] + 1 - BOX_W) <= 2, "a unit a pixel: the box is %d wide" % (out[2] - out[0] + 1))
        generator, filter_ = (cx - 320, cy), (cx - 170, cy)

        add(s, generator, TYPES.index("Generator"), shots, "generator")
        add(s, filter_, TYPES.index("Filter"), shots, "filter")
        picture = s.screenshot(os.path.join(shots, "added.png"))
        for name, (bx, by) in (("Generator", generator), ("Filter", filter_)):
            share = st.colour_share(picture, st.MODULE_FILL, (bx - 30, by + 2, 60, 10))
            check(share > 0.5, "a %s box where the right click was (%.2f of its middle)" % (name, share))

        s.drag(generator[0] + BOX_W // 2 - GRIP // 2, generator[1], *filter_)
        s.screenshot(os.path.join(shots, "linking.png"))
        s.drag(filter_[0] + BOX_W // 2 - GRIP // 2, filter_[1], cx, cy)
        picture = s.screenshot(os.path.join(shots, "linked.png"))
        for a, b in ((generator, filter_), (filter_, (cx, cy))):
            gap = picture[a[1] - 1:a[1] + 2, a[0] + BOX_W // 2 + 8:b[0] - BOX_W // 2 - 10]
            drawn = np.any(np.all(gap == np.array(LINK, np.uint8), axis=2), axis=0).mean()
            check(drawn > 0.9, "a link line between the boxes (%.2f of the gap)" % drawn)

        s.drag(filter_[0] + BOX_W // 2 - GRIP // 2, filter_[1], *generator)
        s.wait_output("STUDIO: A link from Filter to Generator would close a cycle")
        s.screenshot(os.path.join(shots, "cycle-refused.png"))

        s.click(*generator)
        press(s, generator, "shift+m")
        picture = s.screenshot(os.path.join(shots, "muted.png"))
        mark = st.find_colour(picture, MUTE_MARK, (generator[0], generator[1] - BOX_H // 2, BOX_W // 2, BOX_H // 2))
        check(mark is not None, "an M in the muted Generator's corner")
        press(s, generator, "shift+m")
        picture = s.screenshot(os.path.join(shots, "unmuted.png"))
        mark = st.find_colour(picture, MUTE_MARK, (generator[0], generator[1] - BOX_H // 2, BOX_W // 2, BOX_H // 2))
        check(mark is None, "and no M once unmuted")

        # F2 renames the selected module through a small dialog.
        press(s, generator, "F2")
        time.sleep(0.3)
        s.screenshot(os.path.join(shots, "rename.png"))
        s.xdo("key", "End")
        s.xdo("key", "--repeat", 12, "--delay", 10, "BackSpace")
        s.xdo("type", "--delay", 30, "Lead")
        s.xdo("key", "Return")
        time.sleep(0.3)
        s.screenshot(os.path.join(shots, "renamed.png"))

        press(s, generator, "ctrl+s")
        s.wait_output("STUDIO: Saved net.zarnow")
        info = subprocess.run([st.ZARNOW, "info", song], capture_output=True, text=True, timeout=60).stdout
        modules = [line for line in info.splitlines() if line.startswith("module ")]
        check(modules == ['module 0: output "OUT" links 2', 'module 1: Generator "Lead" links -',
                          'module 2: Filter "Filter" links 1'], "zarnow info: three modules, two links: %s" % modules)

        # The Generator is selected: Z plays C-4 on it, through the Filter.
        before = st.player_run.frames_in(home.capture)
        s.xdo("keydown", "z")
        time.sleep(0.8)
        s.xdo("keyup", "z")
        time.sleep(0.6)
        s.screenshot(os.path.join(shots, "played.png"))
        heard = st.player_run.read_capture(home.capture)
        first = st.player_run.first_sound(heard, before)
        check(first >= 0, "the key played the selected module while the song is stopped")
        if first >= 0:
            # 24576 frames: lines 1.8 Hz apart, within 0.4 % of C-4.
            tone = heard[first + 2048:first + 2048 + 24576].astype(np.float64)
            got = st.player_run.peak_frequency(tone)
            check(abs(got - 261.6) / 261.6 < 0.01, "the key played C-4: %.1f Hz" % got)
            check(np.abs(tone).max() > 1000, "loud enough to hear: peak %d" % np.abs(tone).max())
            check(np.abs(heard[-8192:]).max() == 0, "the note ended when the key was let go")
        check(s.underruns() == 0, "no buffer missed (%d underruns)" % s.underruns())
    finally:
        s.close()
        home.remove()


def main():
    st.run_steps("studio_network_", (("work", build),), check)


if __name__ == "__main__":
    main()
