# SPDX-License-Identifier: MIT
"""The program entry through the real `velmora`, run in place (a working
directory with config.ini and data/): the banner reaches standard output and
log.txt, a failed start-up keeps the log and exits with status 1, a too-low
sampling frequency is reported and still used, and a clean run removes the
log."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests/e2e/lib"))
from xvfb import Xvfb  # noqa: E402

VELMORA = os.path.join(os.environ["VELVANE_BUILD_DIR"], "velmora")
BANNER = "\n\nVelvane Engine v1.5\nMar 18 2009\n\nSTARTING...\n\n\n"
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def read(path):
    with open(path, encoding="latin-1") as f:
        return f.read()


def run_in_place(work, config):
    """Makes work a folder the player runs in place from: config.ini and a
    data/ with a song of the album (an empty file does: it is found, then
    fails to load as any damaged song would)."""
    with open(os.path.join(work, "config.ini"), "w") as f:
        f.write(config + "resume 0\n")  # the user's kept place is left alone
    os.mkdir(os.path.join(work, "data"))
    open(os.path.join(work, "data", "00_lantern_tide.zarnow"), "w").close()


def failed_start():
    with tempfile.TemporaryDirectory() as work:
        run_in_place(work, "")
        env = dict(os.environ, DISPLAY=":12345")  # no server there
        run = subprocess.run([VELMORA], cwd=work, env=env, capture_output=True, text=True, timeout=60)
        check(run.returncode == 1, f"failed start exits with 1, got {run.returncode}")
        check(run.stdout.startswith(BANNER), "banner first on standard output")
        log = os.path.join(work, "log.txt")
        check(os.path.exists(log), "log.txt stays after a failed start")
        if os.path.exists(log):
            text = read(log)
            check(text.startswith(BANNER), "banner first in log.txt")
            check("could not open display\n" in text, "display failure is logged")
            check("Error in device_start() " in text, "device start failure is logged")
            check("BYE !" in text, "the shutdown runs to its end")


def low_frequency_then_escape(x):
    with tempfile.TemporaryDirectory() as work:
        run_in_place(work, "frequency 22050\naudiodevice null\nwindowname Entry Test\n")
        proc = subprocess.Popen([VELMORA], cwd=work, env=x.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Entry Test$"],
                               env=x.env, capture_output=True, text=True, timeout=30)
        wid = found.stdout.split()[0] if found.stdout.split() else None
        check(wid is not None, "the window appears")
        log = os.path.join(work, "log.txt")
        check(os.path.exists(log) and "ERROR. Sampling frequency must be >= 44100\n" in read(log),
              "low frequency reported in the log while running")
        time.sleep(0.5)
        if wid:
            subprocess.run(["xdotool", "windowfocus", "--sync", wid], env=x.env, timeout=30)
            subprocess.run(["xdotool", "key", "--delay", "50", "Escape"], env=x.env, timeout=30)
        try:
            out, _ = proc.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, _ = proc.communicate()
        check(proc.returncode == 0, f"Escape ends the run with status 0, got {proc.returncode}")
        check(out.startswith(BANNER), "banner first on standard output")
        check("ALSA Sample rate: 22050\n" in out, "the stream is opened at the configured rate")
        check(out.rstrip("\n").endswith("BYE !"), "the run ends with BYE !")
        check(not os.path.exists(log), "a clean run removes log.txt")


failed_start()
with Xvfb() as x:
    low_frequency_then_escape(x)
for f in failures:
    print("FAIL:", f)
print(f"{0 if failures else 1} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
