# SPDX-License-Identifier: MIT
"""The studio as a program: --help, --version (the build's version), unknown
arguments refused with a one-line usage and status 2; no display or no sound
device ends with a clear message, status 1 and the log kept; --no-sound
edits without one; a file that is no song leaves the empty song open and
says why; an export onto the song's own file is refused; a window made tiny and big again keeps its views in their places;
a moved view is where it was at the next start; the installed files (the
program, its menu entry, which desktop-file-validate passes, its icon, which
renders, and its manual page, which groff reads without a warning)."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import studio_support as st  # noqa: E402

check = st.Checks()


def project_version():
    with open(os.path.join(st.SOURCE, "CMakeLists.txt")) as f:
        return re.search(r"project\(velvane VERSION ([0-9.]+)", f.read()).group(1)


def command_line():
    run = subprocess.run([st.STUDIO, "--version"], capture_output=True, text=True, timeout=30)
    check(run.returncode == 0 and run.stdout == "velvane-studio %s\n" % project_version(),
          "--version prints the build's version: %r" % run.stdout)
    run = subprocess.run([st.STUDIO, "--help"], capture_output=True, text=True, timeout=30)
    check(run.returncode == 0 and run.stdout.startswith("usage: velvane-studio") and "Ctrl+Shift+S" in run.stdout
          and "Timeline:" in run.stdout, "--help prints the usage and the keys")
    for args in (["--bogus"], ["a.zarnow", "b.zarnow"]):
        run = subprocess.run([st.STUDIO, *args], capture_output=True, text=True, timeout=30)
        check(run.returncode == 2, "%s: status 2, got %d" % (args, run.returncode))
        check(run.stdout == "" and run.stderr.count("\n") == 1 and "usage: velvane-studio" in run.stderr,
              "%s: a one-line usage on standard error: %r" % (args, run.stderr))


def failed_starts(x):
    home = st.Home()
    try:
        env = dict(os.environ, HOME=home.dir, DISPLAY=":12345")  # no server there
        for name in ("XDG_CONFIG_HOME", "XDG_STATE_HOME"):
            env.pop(name, None)
        run = subprocess.run([st.STUDIO], cwd=home.dir, env=env, capture_output=True, text=True, timeout=60)
        check(run.returncode == 1, "no display: status 1, got %d" % run.returncode)
        check("velvane-studio: cannot open the display :12345" in run.stderr, "no display: said so: %r" % run.stderr)
        check(os.path.exists(os.path.join(home.state_dir, "log.txt")), "no display: the log stays")
        with open(os.path.join(home.config_dir, "config.ini"), "w") as f:
            f.write("audiodevice no_such_device\n")
        env["DISPLAY"] = x.display
        run = subprocess.run([st.STUDIO], cwd=home.dir, env=env, capture_output=True, text=True, timeout=60)
        check(run.returncode == 1, "no sound device: status 1, got %d" % run.returncode)
        check("velvane-studio: cannot open the sound device no_such_device" in run.stderr and "--no-sound" in run.stderr,
              "no sound device: said so, with the way out: %r" % run.stderr)
    finally:
        home.remove()


def no_sound_and_bad_song(x, shots):
    home = st.Home(config="audiodevice no_such_device\n")
    try:
        notes = os.path.join(home.dir, "notes.zarnow")
        with open(notes, "w") as f:
            f.write("not a song\n")
        s = st.Studio(x, home, ["--no-sound", "notes.zarnow"])
        time.sleep(0.5)
        check(st.message_shown(s.screenshot(os.path.join(shots, "bad-song.png"))), "a file that is no song: a message")
        check("STUDIO: notes.zarnow is not a song file." in s.output(), "which says why")
        s.key("Return")
        check(s.alive(), "the studio goes on with the empty song")
        s.key("space")
        check("No sound device" in s.output(), "without a device Space says there is no sound")
        s.key("ctrl+q")
        check(s.wait_end() == 0, "and it quits cleanly")
        s.close()
    finally:
        home.remove()


def export_onto_the_song(x, shots):
    """A song whose file ends in .wav: the export's name is the song's own
    file, which is refused and kept."""
    home = st.Home(config="audiodevice no_such_device\n")
    try:
        tune = os.path.join(home.dir, "tune.wav")
        shutil.copy(st.album("05_quiet_engine.zarnow"), tune)
        with open(tune, "rb") as f:
            before = f.read()
        s = st.Studio(x, home, ["--no-sound", "tune.wav"])
        s.key("ctrl+e")
        time.sleep(0.5)
        s.click(*st.file_dialog.ok)  # the name field holds tune.wav
        s.wait_output("STUDIO: tune.wav is the song's own file. Export to another name.")
        check(st.message_shown(s.screenshot(os.path.join(shots, "own-file.png"))), "an export onto the song: a message")
        s.key("Return")
        with open(tune, "rb") as f:
            check(f.read() == before, "and the song's file is as it was")
        s.key("ctrl+q")
        check(s.wait_end() == 0, "quit")
        s.close()
    finally:
        home.remove()


def same_screen(a, b):
    """Whether two screenshots show the same above the status line."""
    return np.array_equal(a[:800 - 22], b[:800 - 22])


def tiny_window_and_layout(x, shots):
    home = st.Home()
    try:
        s = st.Studio(x, home, [st.album("08_nine_bells.zarnow")])
        # The Module view's header dragged up and left by 100 and 60 pixels.
        s.drag(1000, 430, 900, 370)
        moved = s.screenshot(os.path.join(shots, "moved-view.png"))
        s.xdo("windowsize", s.wid, 60, 40)
        time.sleep(0.8)
        s.screenshot(os.path.join(shots, "tiny.png"))
        check(s.alive(), "a window made tiny: still running")
        s.xdo("windowsize", s.wid, 1280, 800)
        time.sleep(0.8)
        big = s.screenshot(os.path.join(shots, "big-again.png"))
        check(same_screen(moved, big), "big again, the views are where they were")
        s.key("ctrl+q")
        check(s.wait_end() == 0, "quit")
        s.close()
        with open(os.path.join(home.config_dir, "layout")) as f:
            layout = f.read()
        check(layout.startswith("velvane-studio layout 1\n") and "module " in layout, "the layout is kept: %r" % layout)
        s = st.Studio(x, home, [st.album("08_nine_bells.zarnow")])
        again = s.screenshot(os.path.join(shots, "next-start.png"))
        check(same_screen(moved, again), "and at the next start too")
        s.key("ctrl+q")
        s.wait_end()
        s.close()
    finally:
        home.remove()


def installed_files():
    stage = tempfile.mkdtemp(prefix="studio_install_")
    try:
        done = subprocess.run(["cmake", "--install", st.BUILD, "--prefix", stage], capture_output=True, text=True,
                              timeout=300)
        check(done.returncode == 0, "cmake --install: " + done.stderr[-2000:])
        share = os.path.join(stage, "share")
        program = os.path.join(stage, "bin", "velvane-studio")
        entry = os.path.join(share, "applications", "velvane-studio.desktop")
        icon = os.path.join(share, "icons", "hicolor", "scalable", "apps", "velvane-studio.svg")
        page = os.path.join(share, "man", "man1", "velvane-studio.1")
        for path in (program, entry, icon, page):
            check(os.path.exists(path), "installed: " + path)
        check(os.access(program, os.X_OK), "the program is executable")
        done = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True, timeout=60)
        check(done.returncode == 0 and not (done.stdout + done.stderr).strip(), "desktop-file-validate: " + done.stdout + done.stderr)
        png = os.path.join(stage, "icon.png")
        done = subprocess.run(["rsvg-convert", "-w", "64", "-h", "64", icon, "-o", png], capture_output=True, text=True,
                              timeout=60)
        check(done.returncode == 0, "the icon renders: " + done.stderr)
        if done.returncode == 0:
            rgba = subprocess.run(["/usr/bin/convert", png, "-depth", "8", "rgba:-"], capture_output=True, check=True,
                                  timeout=60).stdout
            pixels = np.frombuffer(rgba, np.uint8).reshape(64, 64, 4)
            check((pixels[:, :, 3] > 0).mean() > 0.8, "the icon fills its square")
        done = subprocess.run(["groff", "-man", "-Tutf8", "-ww", page], capture_output=True, text=True, timeout=60)
        check(done.returncode == 0 and not done.stderr, "the manual page through groff: " + done.stderr)
        text = re.sub(r".\x08", "", done.stdout)
        check("Velvane Studio %s" % project_version() in text and "@" not in text, "the page's footer names the version")
    finally:
        shutil.rmtree(stage, ignore_errors=True)


command_line()
installed_files()
shots = os.environ.get("VELVANE_KEEP_STUDIO_SHOTS") or tempfile.mkdtemp(prefix="studio_shots_")
os.makedirs(shots, exist_ok=True)
with st.Xvfb(screen="1280x800x24") as x:
    failed_starts(x)
    no_sound_and_bad_song(x, shots)
    export_onto_the_song(x, shots)
    tiny_window_and_layout(x, shots)
if not os.environ.get("VELVANE_KEEP_STUDIO_SHOTS"):
    shutil.rmtree(shots, ignore_errors=True)
check.finish()
