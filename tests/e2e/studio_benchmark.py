# SPDX-License-Identifier: MIT
"""Speed of the studio, measured (not asserted) under Xvfb + llvmpipe at
1280 x 800 with the pacing sound device, printed as FIGURE lines:
- opening every album song (the studio's own timing, the sound stream
  running);
- frames a second drawn while the largest album songs play, unbounded
  (maxfps 0) and at the default bound of 60;
- key to screen: from a key's X event (server time) to the first screen that
  shows what it did, alone and right after a flood of pointer motion;
- missed sound buffers (the device's underruns) while the song plays and the
  user scrolls, zooms and opens and closes dialogs;
- CPU per thread group while a song plays;
- the pattern grid: key to screen in a 256-line, 16-track pattern with every
  field given, and from a piano key to its note in the device's stream.
Run by hand: VELVANE_SOURCE_DIR=... VELVANE_BUILD_DIR=... /usr/bin/python3 tests/e2e/studio_benchmark.py"""
import ctypes
import os
import re
import shutil
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import studio_support as st  # noqa: E402

pr = st.player_run
LARGEST = ["02_harbour_lights.zarnow", "03_undertow.zarnow"]  # the most bytes, the most patterns
RULER = (0, 54, 1280, 18)  # the timeline's ruler, where the cursor shows


def figure(text):
    print("FIGURE " + text, flush=True)


def open_times(x):
    times = []
    for name in sorted(n for n in os.listdir(os.path.join(st.SOURCE, "data")) if n.endswith(".zarnow")):
        home = st.Home()
        try:
            s = st.Studio(x, home, [st.album(name)])
            s.wait_output("STUDIO: opening took")
            ms = int(re.search(r"STUDIO: opening took (\d+) ms", s.output()).group(1))
            times.append((ms, name))
            s.key("ctrl+q")
            s.wait_end()
            s.close()
        finally:
            home.remove()
    figure("opening an album song, ms (sound running): median %.0f, slowest %d (%s)"
           % (np.median([t for t, _ in times]), max(times)[0], max(times)[1]))


def frames_report(s):
    m = re.search(r"STUDIO: (\d+) frames in (\d+) ms \((\d+) a second\), longest (\d+) us", s.output())
    return (int(m.group(3)), int(m.group(4))) if m else (None, None)


def frame_rates(x, song, maxfps):
    """Frames presented a second while the song plays, as Mesa's HUD counts
    them (the median second), and the studio's own longest frame."""
    home = st.Home(config="maxfps %d\n" % maxfps)
    hud = tempfile.mkdtemp(prefix="studio_hud_")
    try:
        s = st.Studio(x, home, ["--", st.album(song)], env_extra=hud_environment(hud))
        s.key("space")
        s.wait_output("STUDIO: Playing from line 0")
        before = len(hud_values(hud))
        time.sleep(10)
        playing = hud_values(hud)[before + 1:]  # whole seconds of playing
        fps = float(np.median(playing)) if playing else None
        s.key("ctrl+q")
        s.wait_end()
        _, longest = frames_report(s)
        figure("%s playing, maxfps %d: %s frames a second (median second), longest frame %.1f ms, %d underruns"
               % (song, maxfps, "%.0f" % fps if fps else "?", (longest or 0) / 1000, s.underruns()))
        s.close()
    finally:
        home.remove()
        shutil.rmtree(hud, ignore_errors=True)


def hud_values(folder):
    """Frames a second Mesa's HUD wrote so far, one value a second."""
    try:
        with open(os.path.join(folder, "fps")) as f:
            return [float(v) for v in f.read().split()]
    except (OSError, ValueError):
        return []


def hud_environment(folder):
    env = {}
    pr.hud_env(env, folder)
    return env


def cursor_column(xc, wid):
    picture = xc.area(wid, *RULER)
    cols = np.nonzero(np.all(picture == np.array([0xFF, 0xE0, 0x50], np.uint8), axis=2).any(axis=0))[0]
    return int(cols[0]) if len(cols) else None


def key_latencies(x, song, trials=20, flood=2000):
    home = st.Home()
    try:
        s = st.Studio(x, home, [st.album(song)])
        xc = pr.XClient(x.display)
        wid = int(s.wid)
        xc.watch_keys(wid)
        xc.motion(640, 230)
        xc.flush()
        offset = xc.server_minus_monotonic()
        control = xc.x11.XKeysymToKeycode(xc.dpy_arg, xc.x11.XStringToKeysym(b"Control_L"))
        right = xc.x11.XKeysymToKeycode(xc.dpy_arg, xc.x11.XStringToKeysym(b"Right"))
        results = {"alone": [], "after %d motions" % flood: []}
        for trial in range(2 * trials):
            flooded = trial % 2 == 1
            before = cursor_column(xc, wid)
            if flooded:
                for i in range(flood):
                    xc.motion(40 + i % 1200, 80 + (i * 7) % 300)
            for code, down in ((control, 1), (right, 1), (right, 0), (control, 0)):
                xc.xtst.XTestFakeKeyEvent(xc.dpy_arg, code, down, ctypes.c_ulong(0))
            xc.x11.XFlush(xc.dpy_arg)
            xc.key_press_time()  # Control
            pressed = xc.key_press_time()  # Right, which acts
            end = time.monotonic() + 10
            while cursor_column(xc, wid) == before and time.monotonic() < end:
                pass
            seen = 1000 * time.monotonic() + offset
            results["after %d motions" % flood if flooded else "alone"].append(seen - pressed)
        for what, values in results.items():
            figure("key to screen (Ctrl+Right moves the cursor a bar), %s, ms: median %.1f, max %.1f"
                   % (what, np.median(values), max(values)))
        xc.close()
        s.key("ctrl+q")
        s.wait_end()
        s.close()
    finally:
        home.remove()


EDIT_CURSOR = [0xF0, 0x60, 0x40]  # the grid's cursor while typing writes
GRID = (40, 280, 40, 480)        # the first track's note column, where the grid's cursor starts
SOUND_BUFFER = 4096              # frames of the studio's sound buffer


def grid_cursor_row(xc, wid):
    picture = xc.area(wid, *GRID)
    rows = np.nonzero(np.all(picture == np.array(EDIT_CURSOR, np.uint8), axis=2).any(axis=1))[0]
    return int(rows[0]) if len(rows) else None


def open_first_pattern(s):
    s.click(12, 80)  # the first pattern box, at the timeline's start
    s.xdo("key", "Return")
    time.sleep(0.5)


def pattern_grid(x, trials=20):
    folder = tempfile.mkdtemp(prefix="studio_grid_")
    home = st.Home()
    try:
        song = os.path.join(folder, "grid.zarnow")
        pr.run([os.path.join(st.BUILD, "tests/song/song_maker"), "filled", song, "256", "16"])
        s = st.Studio(x, home, [song])
        open_first_pattern(s)
        s.xdo("key", "--repeat", 10, "--delay", 20, "Down")
        xc = pr.XClient(x.display)
        wid = int(s.wid)
        xc.watch_keys(wid)
        xc.flush()
        offset = xc.server_minus_monotonic()
        codes = [xc.x11.XKeysymToKeycode(xc.dpy_arg, xc.x11.XStringToKeysym(name)) for name in (b"Down", b"Up")]
        latencies = []
        for trial in range(trials):
            code = codes[trial % 2]  # down and up again: the grid never scrolls
            before = grid_cursor_row(xc, wid)
            for down in (1, 0):
                xc.xtst.XTestFakeKeyEvent(xc.dpy_arg, code, down, ctypes.c_ulong(0))
            xc.x11.XFlush(xc.dpy_arg)
            pressed = xc.key_press_time()
            end = time.monotonic() + 10
            while grid_cursor_row(xc, wid) == before and time.monotonic() < end:
                pass
            latencies.append(1000 * time.monotonic() + offset - pressed)
        figure("key to screen in a 256-line, 16-track pattern (Down and Up move the grid's cursor), ms: median %.1f, max %.1f"
               % (np.median(latencies), max(latencies)))
        # Edit mode off: a piano key plays its note and writes nothing.
        s.xdo("key", "Escape")
        z = xc.x11.XKeysymToKeycode(xc.dpy_arg, xc.x11.XStringToKeysym(b"z"))
        heard = []
        for _ in range(8):
            xc.xtst.XTestFakeKeyEvent(xc.dpy_arg, z, 1, ctypes.c_ulong(0))
            xc.x11.XFlush(xc.dpy_arg)
            at = pr.frames_in(home.capture)
            time.sleep(0.4)
            xc.xtst.XTestFakeKeyEvent(xc.dpy_arg, z, 0, ctypes.c_ulong(0))
            xc.x11.XFlush(xc.dpy_arg)
            time.sleep(0.4)
            first = pr.first_sound(pr.read_capture(home.capture), at)
            if first >= 0:
                heard.append(max(first - at, 0) * 1000.0 / 44100)
        figure("piano key to its note in the device's stream, ms (a sound buffer is %d frames, %.1f ms): %s"
               % (SOUND_BUFFER, SOUND_BUFFER * 1000.0 / 44100,
                  "median %.1f, max %.1f of %d" % (np.median(heard), max(heard), len(heard)) if heard else "not heard"))
        xc.close()
        s.key("ctrl+q")
        s.wait_end()
        _, longest = frames_report(s)
        figure("the 256-line, 16-track pattern on screen: longest frame %.1f ms" % ((longest or 0) / 1000))
        s.close()
    finally:
        home.remove()
        shutil.rmtree(folder, ignore_errors=True)


def busy_user(x, song):
    home = st.Home()
    try:
        s = st.Studio(x, home, [st.album(song)])
        s.key("space")
        s.wait_output("STUDIO: Playing from line 0")
        before, t0 = cpu_times(s), time.monotonic()
        for round_ in range(4):
            for _ in range(20):
                s.xdo("mousemove", 640, 230, "click", 5, "click", 4)
            s.xdo("mousemove", 640, 230, "keydown", "ctrl", "click", 4, "click", 4, "click", 5, "click", 5, "keyup", "ctrl")
            s.key("equal", "equal", "minus", "minus", "0")
            s.xdo("mousemove", 400, 600, "click", 4, "click", 5)
            s.key("F1")
            time.sleep(0.5)
            s.key("Escape")
            s.key("ctrl+o")
            time.sleep(0.5)
            s.key("Escape")
        after, t1 = cpu_times(s), time.monotonic()
        s.key("space")
        figure("%s playing for %.0f s while the user scrolls, zooms and opens dialogs: %d underruns"
               % (song, t1 - t0, s.underruns()))
        share = {}
        for tid, (name, seconds) in after.items():
            group = "Mesa rasterizer" if name.startswith("llvmpipe") else "main" if tid == s.proc.pid else name
            share[group] = share.get(group, 0) + seconds - before.get(tid, (name, seconds))[1]
        figure("cpu while busy, in % of one core: " + ", ".join("%s %.1f" % (k, 100 * v / (t1 - t0)) for k, v in sorted(share.items())))
        s.key("ctrl+q")
        s.wait_end()
        s.close()
    finally:
        home.remove()


def cpu_times(s):
    """CPU seconds per thread, {tid: (name, seconds)}, as the player's runner
    reads them (it needs only the process)."""
    return pr.Player.cpu_times(s)


with open("/proc/loadavg") as f:
    figure("machine: %d cores, load average %s" % (os.cpu_count(), f.read().split()[0]))
with st.Xvfb(screen="1280x800x24") as x:
    open_times(x)
    for song in LARGEST:
        frame_rates(x, song, 0)
        frame_rates(x, song, 60)
    key_latencies(x, LARGEST[1])
    busy_user(x, LARGEST[0])
    pattern_grid(x)
