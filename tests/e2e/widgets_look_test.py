# SPDX-License-Identifier: MIT
"""Screenshots of the standard widgets in tools/widgets_demo, checked at a few
pixels each for the layout and the colours worked out from the widget rules
(blend(a, b, t) = (b * t + a * (256 - t)) / 256 per channel, bevel light =
(c * 136 + 255 * 120) / 256, dark = c * 146 / 256)."""
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests/e2e/lib"))
from widgets_driver import Checks, Demo, Xvfb  # noqa: E402

check = Checks()


def grey(v):
    return (v, v, v)


def expect_pixels(pixel, table, what):
    for x, y, want, name in table:
        check.equal(pixel(x, y), want, f"{what}: {name} at ({x}, {y})")


def start_screen(demo):
    pixel = demo.screenshot()
    expect_pixels(pixel, [
        # Push button "Click" (10, 40, 80 x 24) in the button colour C0 = 192:
        (15, 45, grey(192), "button face"),
        (30, 40, grey(221), "bevel top light: (192 * 136 + 255 * 120) / 256 = 221"),
        (89, 50, grey(221), "bevel right light"),
        (10, 50, grey(109), "bevel left dark: 192 * 146 / 256 = 109"),
        (30, 63, grey(109), "bevel bottom dark"),
        # Label on the desktop's grey 128.
        (65, 12, grey(128), "label background in the parent's colour"),
        # Text field (70, 10, 200 x 20), colour D3 = 211, frame blend(211, 128, 128) = 169.
        (200, 20, grey(211), "text field face"),
        (200, 10, grey(169), "text field frame"),
        # Horizontal bar (10, 80, 200 x 20): track 156 from x 32, free = 156 * 51 / 61 = 130,
        # slider 26 pixels: bevel 32..57, fill 33..56 in 192, then the track in B0 = 176.
        (45, 90, grey(192), "horizontal slider face"),
        (56, 90, grey(192), "last slider pixel"),
        (57, 90, grey(221), "slider bevel right"),
        (59, 90, grey(176), "track after the slider"),
        (150, 90, grey(176), "track"),
        # Vertical bar (300, 10, 20 x 200), maximum 100 and page 100: free =
        # 156 * 101 / 201 = 78, slider 78 = half the track, y 32..109.
        (310, 108, grey(192), "vertical slider face"),
        (310, 109, grey(109), "vertical slider bevel bottom"),
        (310, 112, grey(176), "track below a half-length slider"),
        # Item list (340, 10, 150 x 130), colour 211, frame 169.
        (450, 20, grey(211), "list face"),
        (400, 10, grey(169), "list frame"),
        # Its flat bar: x 468..488, arrows 22 high from y 11; 20 items, 10 visible:
        # maximum 10, page 10, track 84, free = 84 * 11 / 21 = 44, slider 40 in
        # blend(211, 0, 40) = 178; the flat track in the list colour.
        (478, 50, grey(178), "flat slider"),
        (478, 100, grey(211), "flat track"),
        (471, 14, grey(211), "flat arrow face"),
        (478, 21, grey(0), "arrow bar of the up arrow, centred"),
        # Decorator (415, 280, 110 x 75): frame 4A = 74, header D3, white window inside.
        (470, 280, grey(74), "decorator frame"),
        (500, 290, grey(211), "decorator header"),
        (470, 320, grey(255), "decorated window"),
    ], "start screen")


def pressed_and_selected(demo):
    demo.move(15, 45)
    demo.xdo("mousedown", 1)
    pixel = demo.screenshot()
    check.equal(pixel(15, 45), grey(159), "pressed button: blend(192, 0, 44) = 159")
    demo.move(250, 300)
    demo.xdo("mouseup", 1)
    demo.click(450, 10 + 2 + 3 * 12 + 6)
    pixel = demo.screenshot()
    check.equal(pixel(450, 10 + 2 + 3 * 12 + 6), grey(105), "selected line band: blend(211, 0, 128) = 105")
    check.equal(pixel(450, 10 + 2 + 4 * 12 + 6), grey(211), "next line unselected")


def popup(demo):
    demo.click(50, 132)
    time.sleep(0.3)
    demo.move(205, 200 + 3 + 12 + 12 + 6)  # hover line 1
    pixel = demo.screenshot()
    expect_pixels(pixel, [
        (200, 220, grey(0), "black frame"),
        (201, 202, grey(140), "title band: blend(231, 0, 100) = 140"),
        (201, 220, grey(231), "menu face in the pop-up colour E7"),
        (201, 200 + 3 + 12 + 12 + 1, grey(0), "hovered line on a black band"),
    ], "pop-up menu")
    demo.click(600, 450)
    demo.drain()


def check_modal(demo, x, y, wait, table, what):
    """Opens a modal window by a click at (x, y), checks its pixels and closes
    it with Escape."""
    demo.click(x, y)
    time.sleep(wait)
    expect_pixels(demo.screenshot(), table, what)
    demo.key("Escape")
    demo.drain()


def dialog(demo):
    check_modal(demo, 140, 132, 0.3, [
        (300, 250, grey(255), "dialog in the dialog colour"),
        (400, 140, grey(211), "its decorator header"),
        (155, 200, grey(74), "decorator frame at (155, 135)"),
        (165, 325, grey(192), "first button face at (162, 319)"),
        (300, 310, grey(255), "nothing above the buttons"),
    ], "message dialog")


def files(demo):
    check_modal(demo, 50, 162, 0.4, [
        (150 + 36, 90 + 4, (0x6E, 0xFF, 0x6E), "current disk button in the selected-disk colour"),
        (150 + 4, 90 + 4, grey(192), "the .. button in the button colour"),
        (150 + 250, 90 + 30, grey(211), "path field"),
    ], "file dialog")


def main():
    with tempfile.TemporaryDirectory() as home, Xvfb(screen="640x480x24") as x:
        demo = Demo(x, ["--settings", "look_test.cfg"], home=home, cwd=home)
        try:
            for part in (start_screen, pressed_and_selected, popup, dialog, files):
                print("--", part.__name__, flush=True)
                part(demo)
        finally:
            demo.close()
    check.finish()


main()
