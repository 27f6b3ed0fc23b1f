# SPDX-License-Identifier: MIT
"""The file dialog under a real X server through tools/widgets_demo: a
prepared directory listed with an extension mask (directories first), keys
and clicks that choose a file or enter a directory, the ".." button, Escape
and Cancel, a typed name with directory parts returned as typed (and never
opened), and the settings file in the user directory that brings back the
disk's path and line in the next run."""
import os
import struct
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests/e2e/lib"))
from widgets_driver import Checks, Demo, Xvfb  # noqa: E402

check = Checks()
FILES_BUTTON = (50, 162)
# The 340 x 320 dialog inside a 350 x 340 decorator centred on 640 x 480:
# decorator at (145, 70), dialog at (150, 90).
DX, DY = 150, 90
UP_BUTTON = (DX + 15, DY + 12)
NAME_FIELD = (DX + 250, DY + 57)
OK_BUTTON = (DX + 45, DY + 308)
CANCEL_BUTTON = (DX + 140, DY + 308)
SETTINGS = "files_test.cfg"
# The list's lines: the list starts 70 pixels into the dialog (buttons 20,
# two fields of 18, 4 pixels between), its first line 2 pixels lower, lines
# 12 pixels apart; the middle of line i.
LIST_X = DX + 22


def line_y(i):
    return DY + 70 + 2 + 12 * i + 6


def prepare(root):
    data = os.path.join(root, "data")
    for d in ("zdir", "adir", "adir/deep"):
        os.makedirs(os.path.join(data, d))
    for f in ("b.wav", "a.wav", "c.txt", "adir/x.wav", "adir/y.txt"):
        with open(os.path.join(data, f), "w") as out:
            out.write("x")
    home = os.path.join(root, "home")
    os.makedirs(home)
    return data, home


def open_dialog(demo):
    demo.click(*FILES_BUTTON)
    time.sleep(0.4)


def result(demo):
    return demo.expect("file ", timeout=5)


def first_run(x, data, home):
    demo = Demo(x, ["--mask", "wav", "--settings", SETTINGS], home=home, cwd=data)
    try:
        # Without settings the list shows the working directory: adir, zdir,
        # a.wav, b.wav (directories first; c.txt is masked out), line 0 selected.
        open_dialog(demo)
        demo.key("Down", "Down", "Return")
        check.equal(result(demo), f"file [{data}/a.wav]", "third line is the first file")
        open_dialog(demo)
        demo.key("Next", "Return")  # a page down stops at the last line
        check.equal(result(demo), f"file [{data}/b.wav]", "the last line is b.wav: four entries")
        open_dialog(demo)
        demo.key("Escape")
        check.equal(result(demo), "file [(none)]", "Escape cancels")
        # The remembered line (3, b.wav) comes back; Up x3 reaches adir, Enter goes in.
        open_dialog(demo)
        demo.key("Up", "Up", "Up", "Return")
        time.sleep(0.2)
        demo.key("Down", "Return")  # adir holds deep/ and x.wav
        check.equal(result(demo), f"file [{data}/adir/x.wav]", "a directory is entered and listed")
        # A typed name is given the mask's extension and returned as typed,
        # directory parts included.
        open_dialog(demo)
        demo.click(*NAME_FIELD)
        demo.type("../../outside/secret")
        demo.key("Return")
        demo.click(*OK_BUTTON)
        check.equal(result(demo), f"file [{data}/adir/../../outside/secret.wav]", "typed path returned, not opened")
        check(not os.path.exists(os.path.join(data, "..", "outside")), "the dialog creates nothing")
        open_dialog(demo)
        demo.click(*CANCEL_BUTTON)
        check.equal(result(demo), "file [(none)]", "Cancel")
    finally:
        check.equal(demo.close(), 0, "first run ends cleanly")


def check_settings_file(data, home):
    path = os.path.join(home, SETTINGS)
    check(os.path.exists(path), "the settings file is in the user directory")
    if not os.path.exists(path):
        return
    raw = open(path, "rb").read()
    rel = data.lstrip("/") + "/adir/"
    # Current disk "/", then the one disk's record: name, path, line (x.wav = 1).
    want = b"/\0" + b"/\0" + rel.encode() + b"\0" + struct.pack("<i", 1)
    check.equal(raw, want, "settings file contents")


def second_run(x, data, home):
    demo = Demo(x, ["--mask", "wav", "--settings", SETTINGS], home=home, cwd=home)
    try:
        # The path (data/adir/) and line (x.wav) come back although the working
        # directory is another one now.
        open_dialog(demo)
        demo.key("Return")
        check.equal(result(demo), f"file [{data}/adir/x.wav]", "path and line remembered across runs")
        # ".." goes up to data/, whose list starts with adir.
        open_dialog(demo)
        demo.click(*UP_BUTTON)
        time.sleep(0.2)
        demo.key("Home", "Prior", "Down", "Down", "Return")
        check.equal(result(demo), f"file [{data}/a.wav]", "the .. button goes up one directory")
    finally:
        check.equal(demo.close(), 0, "second run ends cleanly")


def no_result(demo, settle=1.0):
    """True when the dialog gave no result (it is still open)."""
    return demo.expect("file ", timeout=settle) is None


def double_clicks(x, data, home):
    demo = Demo(x, ["--mask", "wav", "--settings", "double_click.cfg"], home=home, cwd=data)
    try:
        # data/: adir, zdir, a.wav, b.wav. A double click on adir opens it and
        # the dialog stays, showing deep/ and x.wav with line 0 selected.
        open_dialog(demo)
        demo.double_click(LIST_X, line_y(0))
        check(no_result(demo), "a double click on a folder leaves the dialog open")
        demo.key("Down", "Return")
        check.equal(result(demo), f"file [{data}/adir/x.wav]", "the double click opened adir, nothing inside it")
        # Back in adir/: a double click on the file x.wav chooses it.
        open_dialog(demo)
        demo.double_click(LIST_X, line_y(1))
        check.equal(result(demo), f"file [{data}/adir/x.wav]", "a double click on a file chooses it")
        # A double click on the empty folder deep/ opens it; the dialog stays.
        open_dialog(demo)
        demo.double_click(LIST_X, line_y(0))
        check(no_result(demo), "a double click on an empty folder leaves the dialog open")
        demo.key("Escape")
        check.equal(result(demo), "file [(none)]", "Escape still cancels")
        open_dialog(demo)
        demo.click(*OK_BUTTON)
        check.equal(result(demo), f"file [{data}/adir/deep/]", "the dialog was in deep/")
    finally:
        check.equal(demo.close(), 0, "double-click run ends cleanly")


def main():
    with tempfile.TemporaryDirectory() as root, Xvfb(screen="640x480x24") as x:
        root = os.path.realpath(root)
        data, home = prepare(root)
        first_run(x, data, home)
        check_settings_file(data, home)
        second_run(x, data, home)
        double_clicks(x, data, home)
    check.finish()


main()
