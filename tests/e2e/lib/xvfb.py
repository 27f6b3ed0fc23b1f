# SPDX-License-Identifier: MIT
"""Starts a private X server (Xvfb with GLX, Mesa software rendering) for a
Python test and stops it afterwards.

Use:
    sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests/e2e/lib"))
    from xvfb import Xvfb
    with Xvfb() as x:          # x.display is ":N", x.env a copy of os.environ with DISPLAY set
        subprocess.run([...], env=x.env)

The display number is chosen by Xvfb itself (-displayfd), so parallel tests
never collide; depth 24 keeps pixel checks exact; -noreset keeps the server up
between clients (a reset refuses connections for a moment); Xvfb's own key
repeat is off, unless autorepeat=(delay_ms, interval_ms) asks for it as a
desktop has it (a held key repeats after delay_ms, every interval_ms).
"""
import os
import select
import subprocess
import tempfile


class Xvfb:
    def __init__(self, screen="1024x768x24", timeout=30, autorepeat=None):
        self.screen = screen
        self.autorepeat = autorepeat
        self.timeout = timeout
        self.proc = None
        self.display = None
        self.env = None

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.log = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.screen,
             "-nolisten", "tcp", "-noreset"] + self._repeat_args(),
            pass_fds=(write_end,), stdout=self.log, stderr=self.log)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as f:
            # Xvfb writes the number followed by a newline when it is ready.
            while not number.endswith(b"\n"):
                ready, _, _ = select.select([f], [], [], self.timeout)
                chunk = os.read(f.fileno(), 16) if ready else b""
                if not chunk:
                    self.__exit__(None, None, None)
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        return self

    def _repeat_args(self):
        if self.autorepeat is None:
            return ["-ardelay", "60000"]
        delay, interval = self.autorepeat
        return ["-ardelay", str(delay), "-arinterval", str(interval)]

    def __exit__(self, *exc):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None
        if getattr(self, "log", None):
            self.log.close()
        return False
