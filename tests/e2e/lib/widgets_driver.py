# SPDX-License-Identifier: MIT
"""Runs tools/widgets_demo under a private Xvfb and drives it with real
pointer and key events (xdotool); collects the "DEMO ..." lines it prints and
reads pixels of screenshots.

The demo's screen is 640 x 480 at the top-left of the X screen, so window
coordinates are screen coordinates.
"""
import os
import queue
import subprocess
import threading
import time

from xvfb import Xvfb

DEMO = os.path.join(os.environ.get("VELVANE_BUILD_DIR", ""), "tools/widgets_demo/widgets_demo")


class Demo:
    def __init__(self, x, args=(), home=None, cwd=None):
        self.x = x
        env = dict(x.env)
        if home:
            env["HOME"] = home
        self.proc = subprocess.Popen([DEMO, *args], env=env, cwd=cwd, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True)
        self.lines = queue.Queue()
        self.log = []
        threading.Thread(target=self._read, daemon=True).start()
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^widgets demo$"],
                               env=x.env, capture_output=True, text=True, timeout=30)
        self.wid = found.stdout.split()[0]
        self.expect("ready", timeout=20)
        self.move(630, 470)
        self.drain()

    def _read(self):
        for line in self.proc.stdout:
            self.log.append(line)
            if line.startswith("DEMO "):
                self.lines.put(line[5:].rstrip("\n"))

    def xdo(self, *args):
        subprocess.run(["xdotool", *[str(a) for a in args]], env=self.x.env, check=True, timeout=30)
        time.sleep(0.08)  # let the demo's loop take the events

    def move(self, x, y):
        self.xdo("mousemove", "--window", self.wid, x, y)

    def click(self, x, y, button=1):
        self.move(x, y)
        self.xdo("click", button)

    def double_click(self, x, y):
        self.move(x, y)
        subprocess.run(["xdotool", "click", "--repeat", "2", "--delay", "60", "1"], env=self.x.env, check=True)
        time.sleep(0.1)

    def drag(self, x1, y1, x2, y2):
        self.move(x1, y1)
        self.xdo("mousedown", 1)
        self.move(x2, y2)
        self.xdo("mouseup", 1)

    def key(self, *names):
        self.xdo("key", "--delay", 40, *names)

    def type(self, text):
        self.xdo("type", "--delay", 40, text)

    def next_line(self, timeout=5):
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            return None

    def expect(self, prefix, timeout=5):
        """The next line starting with prefix (earlier lines are skipped), or None."""
        end = time.time() + timeout
        while time.time() < end:
            line = self.next_line(max(0.01, end - time.time()))
            if line is not None and line.startswith(prefix):
                return line
        return None

    def drain(self, settle=0.3):
        time.sleep(settle)
        got = []
        while True:
            try:
                got.append(self.lines.get_nowait())
            except queue.Empty:
                return got

    def screenshot(self):
        """Pixel reader of the whole screen: pixel(x, y) -> (r, g, b)."""
        time.sleep(0.2)
        xwd = subprocess.run(["xwd", "-root", "-silent"], env=self.x.env, capture_output=True, check=True).stdout
        ppm = subprocess.run(["/usr/bin/convert", "xwd:-", "-strip", "-depth", "8", "ppm:-"], input=xwd,
                             capture_output=True, check=True).stdout
        # P6 header: magic, width, height, maximum, then the pixels.
        parts = ppm.split(maxsplit=4)
        width = int(parts[1])
        data = parts[4]

        def pixel(x, y):
            i = (y * width + x) * 3
            return tuple(data[i:i + 3])
        return pixel

    def close(self):
        if self.proc.poll() is None:
            self.move(630, 470)
            self.key("F10")
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc.returncode != 0:
            print("demo output (last lines):", "".join(self.log[-30:]), sep="\n", flush=True)
        return self.proc.returncode


class Checks:
    def __init__(self):
        self.failures = []

    def __call__(self, condition, message):
        if not condition:
            self.failures.append(message)
            print("FAIL:", message, flush=True)

    def equal(self, got, want, message):
        self(got == want, f"{message}: got {got!r}, want {want!r}")

    def finish(self):
        if self.failures:
            print(f"{len(self.failures)} check(s) failed")
            raise SystemExit(1)
        print("all checks passed")


__all__ = ["Demo", "Checks", "Xvfb"]
