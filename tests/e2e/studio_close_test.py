# SPDX-License-Identifier: MIT
"""Closing the studio's window as the desktop does it (a window manager,
openbox, asks the window to close): with unsaved changes the studio asks
"Save changes to NAME?" first; Cancel keeps it open, Discard ends it with
status 0 and keeps no copy of the changes. Without changes it simply ends."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import studio_support as st  # noqa: E402

check = st.Checks()
SCREEN = "1400x900x24"  # room for the window and its frame


def window_origin(s):
    """Screen position of the studio window's own area (inside its frame)."""
    done = subprocess.run(["xwininfo", "-id", s.wid], env=s.env, capture_output=True, text=True, timeout=30)
    x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", done.stdout).group(1))
    y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", done.stdout).group(1))
    return x, y


def close_window(s):
    subprocess.run(["wmctrl", "-c", st.TITLE], env=s.env, check=True, timeout=30)
    time.sleep(0.7)


def dialog_shown(s, origin, name):
    return st.message_shown(s.screenshot(name), origin)


def at(origin, point):
    return origin[0] + point[0], origin[1] + point[1]


work = tempfile.mkdtemp(prefix="studio_close_")
home = st.Home()
manager = None
try:
    with st.Xvfb(screen=SCREEN) as x:
        manager = subprocess.Popen(["openbox", "--sm-disable"], env=dict(x.env, HOME=home.dir),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)
        shutil.copy(st.album("05_quiet_engine.zarnow"), os.path.join(work, "song.zarnow"))
        s = st.Studio(x, home, ["--no-sound", "song.zarnow"], work=work)
        try:
            time.sleep(0.5)
            origin = window_origin(s)
            picture = s.screenshot(os.path.join(work, "framed.png"))
            box = st.find_colour(picture, st.MODULE_FILL, (origin[0] + 10, origin[1] + 445, 800, 325))
            check(box is not None, "a module to move")
            if box:
                s.drag(box[0] + 2, box[1] + 2, box[0] + 50, box[1] + 30)
            close_window(s)
            check(dialog_shown(s, origin, os.path.join(work, "asked.png")), "closing asks to save the changes")
            s.click(*at(origin, st.dialog_button(2, 3)))  # Cancel
            time.sleep(0.5)
            check(s.alive(), "Cancel keeps the studio open")
            close_window(s)
            check(dialog_shown(s, origin, os.path.join(work, "asked-again.png")), "closing asks again")
            s.click(*at(origin, st.dialog_button(1, 3)))  # Discard
            status = s.wait_end()
            check(status == 0, "Discard ends the studio with status 0, got %d" % status)
            check(home.autosaves() == [], "and keeps no copy of the changes")
            check(not os.path.exists(os.path.join(home.state_dir, "log.txt")), "nor the log")
        finally:
            s.close()
        s = st.Studio(x, home, ["--no-sound", "song.zarnow"], work=work)
        try:
            close_window(s)
            check(s.wait_end() == 0, "an unchanged song: closing ends the studio at once")
        finally:
            s.close()
        manager.terminate()
        manager.wait(timeout=30)
finally:
    if manager and manager.poll() is None:
        manager.kill()
    home.remove()
    shutil.rmtree(work, ignore_errors=True)
check.finish()
