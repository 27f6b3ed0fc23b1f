# SPDX-License-Identifier: MIT
"""The standard widgets under a real X server, driven from outside through
tools/widgets_demo with xdotool: buttons (single action, auto-repeat), the
text field with Shift, scroll bars by arrows, track and slider drag, the item
list's action codes, the pop-up menu, message dialogs and the decorated
window's move, resize, minimum size and maximise."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests/e2e/lib"))
from widgets_driver import Checks, Demo, Xvfb  # noqa: E402

check = Checks()

# Layout of the demo (window coordinates).
CLICK = (50, 52)
REPEAT = (140, 52)
TEXT = (150, 20)
HSCROLL_Y = 90          # bar 10..210 x 80..100; arrows 22 wide (big-screen metrics)
VSCROLL_X = 310         # bar 300..320 x 10..210
LIST = (340, 10)        # 150 x 130, font height 12, rows from y 2
POPUP, DIALOG, DIALOG3 = (50, 132), (140, 132), (230, 132)


def buttons(demo):
    demo.click(*CLICK)
    got = demo.drain(0.6)
    check.equal(got, ["button Click"], "one click, one action")
    demo.click(*REPEAT)
    check.equal(demo.drain(0.8), ["repeat 1"], "a short click on the auto-repeat button: the release only")
    demo.move(*REPEAT)
    demo.xdo("mousedown", 1)
    time.sleep(0.4)
    check.equal(demo.drain(0.0), [], "no repeat before 500 ms")
    time.sleep(1.0)
    demo.xdo("mouseup", 1)
    got = demo.drain(0.5)
    # Held for about 1.5 s: first repeat at 500 ms, then one every 62 ms, plus the release.
    check(len(got) >= 8, f"auto-repeat while held: {len(got)} actions")
    check(all(g.startswith("repeat ") for g in got), f"only repeat actions: {got[:3]}")
    check.equal(demo.drain(0.5), [], "repeating stops at the release")
    # Pressed, then the pointer leaves: no action while outside, none on release.
    demo.move(*CLICK)
    demo.xdo("mousedown", 1)
    demo.move(250, 300)
    demo.xdo("mouseup", 1)
    check.equal(demo.drain(0.4), [], "a release outside the button calls nothing")


def text_field(demo):
    demo.click(*TEXT)
    demo.type('Hello, World!')
    demo.key("Return")
    check.equal(demo.expect("text "), "text [Hello, World!]", "typed text with Shift comes back")
    demo.click(*TEXT)  # right of the text: the cursor goes to the end
    demo.key("BackSpace", "Home", "Delete", "Right", "Right", "shift+2", "shift+apostrophe", "End", "shift+slash",
             "Left", "shift+bracketleft", "Return")
    check.equal(demo.expect("text "), 'text [el@"lo, World{?]', "editing keys and shifted symbols")
    demo.key("a", "Return")
    check.equal(demo.drain(0.4), [], "keys are ignored while not editing")
    demo.click(*TEXT)
    demo.key("x", "Escape", "Return")
    check.equal(demo.drain(0.4), [], "Escape ends editing without the action")


def scroll_bars(demo):
    # Horizontal: maximum 50, page 10, step 5; track 200 - 2 * 22 = 156 pixels,
    # free = 156 / (1 + 10 / 51) = 130 (integer), slider 26 pixels from x 32.
    right_arrow, left_arrow = (200, HSCROLL_Y), (20, HSCROLL_Y)
    demo.click(*right_arrow)
    check.equal(demo.expect("hscroll"), "hscroll 5", "right arrow adds the step")
    demo.click(*left_arrow)
    check.equal(demo.expect("hscroll"), "hscroll 0", "left arrow subtracts the step")
    demo.click(*left_arrow)
    check.equal(demo.drain(0.4), [], "no change below 0, no action")
    demo.click(150, HSCROLL_Y)
    check.equal(demo.expect("hscroll"), "hscroll 10", "a click on the track after the slider adds the page")
    demo.click(*left_arrow)
    demo.click(*left_arrow)
    demo.drain()
    # Slider at value 0 covers x 32..58; dragging it 65 pixels: 65 * 51 / 130 = 25.
    demo.drag(45, HSCROLL_Y, 110, HSCROLL_Y)
    got = demo.drain(0.4)
    check(got and got[-1] == "hscroll 25", f"slider dragged 65 pixels gives 25: {got}")
    demo.drag(110, HSCROLL_Y, 400, HSCROLL_Y)
    got = demo.drain(0.4)
    check(got and got[-1] == "hscroll 50", f"dragging past the end stops at the maximum: {got}")
    demo.drag(200 - 22 - 10, HSCROLL_Y, 0, HSCROLL_Y)
    got = demo.drain(0.4)
    check(got and got[-1] == "hscroll 0", f"dragging past the start stops at 0: {got}")
    # Vertical: maximum 100, page 100, step 10.
    demo.click(VSCROLL_X, 200)
    check.equal(demo.expect("vscroll"), "vscroll 10", "down arrow adds the step")
    demo.move(VSCROLL_X, 15)
    demo.xdo("mousedown", 1)
    time.sleep(1.0)
    demo.xdo("mouseup", 1)
    got = demo.drain(0.4)
    check(got and got[-1] == "vscroll 0" and len(got) == 1, f"held up arrow repeats down to 0 only: {got}")


def item_list(demo):
    row = lambda i: LIST[1] + 2 + 12 * i + 6  # noqa: E731
    demo.click(400, row(3))
    check.equal(demo.drain(), ["list 3 3"], "a click on an item: code 3 with the item")
    demo.key("Down")
    check.equal(demo.drain(), ["list 1 4"], "Down: code 1")
    demo.key("Next")  # 10 visible lines = (130 - 3) / 12
    check.equal(demo.drain(), ["list 1 14"], "Page Down: one page")
    demo.key("Up", "Prior")
    check.equal(demo.drain(), ["list 1 13", "list 1 3"], "Up and Page Up")
    demo.key("Return", "space", "Escape", "a")
    check.equal(demo.drain(), ["list 2 3", "list 2 3", "list 4 3", "list 0 3"], "Enter, Space, Escape, other key")
    # Page Up to item 3 left item 3 as the first visible line: row 5 is item 8.
    demo.double_click(400, row(5))
    check.equal(demo.drain(), ["list 3 8", "list 2 8", "list 3 8"], "a double click gives code 2 between the clicks")
    # The wheel scrolls by 2 lines: the first visible line moves from 3 to 5.
    demo.move(400, row(5))
    demo.xdo("click", 5)
    demo.click(400, row(0))
    check.equal(demo.drain(), ["list 3 5"], "wheel down scrolls two lines")
    demo.xdo("click", 4)
    demo.click(400, row(0))
    check.equal(demo.drain(), ["list 3 3"], "wheel up scrolls back")


def popup(demo):
    demo.click(*POPUP)
    time.sleep(0.3)
    # Menu at (200, 200): 3-pixel margin, title line, then lines of 12 pixels.
    demo.click(215, 200 + 3 + 12 + 12 + 6)
    check.equal(demo.expect("popup"), "popup 1", "the line clicked is returned")
    demo.click(*POPUP)
    time.sleep(0.3)
    demo.click(600, 450)
    check.equal(demo.expect("popup"), "popup -1", "a click elsewhere dismisses the menu")
    demo.click(*CLICK)
    check.equal(demo.expect("button"), "button Click", "the demo works on after the menu")


def dialogs(demo):
    # 320 x 190 inside a 330 x 210 decorator centred on 640 x 480: at (155, 135),
    # the dialog at (160, 155); buttons from y 155 + 190 - 26 to 155 + 188.
    for keys, want, what in [(["y"], "dialog 0", "'y'"), (["n"], "dialog 1", "'n'"),
                             (["Return"], "dialog 0", "Enter"), (["Escape"], "dialog -1", "Escape")]:
        demo.click(*DIALOG)
        time.sleep(0.3)
        demo.key(*keys)
        check.equal(demo.expect("dialog"), want, f"message dialog answered by {what}")
    demo.click(*DIALOG)
    time.sleep(0.3)
    demo.click(162 + 90 + 1 + 45, 330)
    check.equal(demo.expect("dialog"), "dialog 1", "a click on the second button")
    demo.click(*DIALOG3)
    time.sleep(0.3)
    # Three buttons of (320 - 4) / 3 - 1 = 104 pixels: B at 162 + 105.
    demo.key("y")
    demo.click(162 + 105 + 50, 330)
    check.equal(demo.expect("dialog"), "dialog 1", "'y' does nothing with three buttons; a click on B")


def decorated_window(demo):
    # The device scales pointer positions by (p * 2048 / 640 * 640) >> 11, exact
    # for x in steps of 5 and y in steps of 15 on this 640 x 480 screen.
    # Deco: 100 x 50 at (420, 300): decorator 110 x 75 at (415, 280).
    demo.drag(450, 285, 350, 195)
    check.equal(demo.expect("decor"), "decor 315 190 110 75", "dragged by its header")
    # Right edge: 105 pixels in (>= 110 - 13), 35 down (< 75 - 13).
    demo.drag(420, 225, 470, 225)
    check.equal(demo.expect("decor"), "decor 315 190 160 75", "right edge dragged 50 pixels")
    # Bottom-left corner, on the 5-pixel border outside the inner window:
    # (317, 262) and (297, 292) scale to (316, 261) and (296, 291).
    demo.drag(317, 262, 297, 292)
    check.equal(demo.expect("decor"), "decor 295 190 180 105", "bottom-left corner")
    demo.drag(470, 240, 0, 240)
    check.equal(demo.expect("decor"), "decor 295 190 16 105", "a width below 16 stays 16")
    demo.double_click(300, 195)
    check.equal(demo.expect("decor"), "decor 0 0 640 480", "a double click on the header maximises")
    demo.double_click(100, 0)
    check.equal(demo.expect("decor"), "decor 295 190 16 105", "a second double click restores")
    demo.double_click(300, 195)
    demo.drain()
    demo.drag(100, 0, 150, 45)
    check.equal(demo.expect("decor"), "decor 50 45 16 105", "moving a maximised window gives back its size")


def main():
    with Xvfb(screen="640x480x24") as x:
        demo = Demo(x)
        try:
            for part in (buttons, text_field, scroll_bars, item_list, popup, dialogs, decorated_window):
                demo.drain()
                print("--", part.__name__, flush=True)
                part(demo)
        finally:
            code = demo.close()
        check.equal(code, 0, "the demo exits cleanly with nothing left allocated")
    check.finish()


main()
