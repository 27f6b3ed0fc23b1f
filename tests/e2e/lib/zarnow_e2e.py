# SPDX-License-Identifier: MIT
"""Shared part of the `zarnow` tool's end-to-end tests: the programs' paths,
a list of checks that reports every failure at the end, runs of zarnow
(plain, with standard error on a pseudo-terminal, in the background until a
temporary appears, stopped while a file appears at its name), their children,
WAV headers, and a small tmpfs in a private
mount namespace for the full-disk cases.

Use:
    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "lib"))
    import zarnow_e2e as ze
"""
import os
import pty
import select
import signal
import struct
import subprocess
import sys
import time

BUILD = os.environ["VELVANE_BUILD_DIR"]
ZARNOW = os.path.join(BUILD, "zarnow")
MAKER = os.path.join(BUILD, "tests", "song", "song_maker")
TEMP_PREFIX = ".zarnow-render-"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def report():
    """Ends the test: status 1 when any check failed."""
    if failures:
        print("%d failures" % len(failures))
        sys.exit(1)
    print("all checks passed")


def make_song(path, kind="tone", *args):
    subprocess.run([MAKER, kind, path, *map(str, args)], check=True, timeout=60)


def run(*args, cwd=None, **kwargs):
    return subprocess.run([ZARNOW, *args], capture_output=True, text=True, cwd=cwd, timeout=120, **kwargs)


def finish(p):
    """Waits for a started zarnow (killing it after 30 seconds) and returns
    what it wrote to its pipes."""
    try:
        return p.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        p.kill()
        return p.communicate()


def temporaries(folder):
    return [n for n in os.listdir(folder) if n.startswith(TEMP_PREFIX)]


def start_until_temporary(args, folder, cwd=None, env=None):
    """Starts zarnow and waits until its hidden temporary exists in folder,
    so that the render is under way; returns the process (None when the
    temporary did not appear within 30 seconds)."""
    p = subprocess.Popen([ZARNOW, *args], cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and p.poll() is None:
        if temporaries(folder):
            return p
        time.sleep(0.001)
    finish(p)
    return None


def staged_clash(work, song, force, env=None):
    """Stops a render while its temporary exists, puts a file at the output
    name (work/clash.wav), and lets the render finish. Returns (status,
    stderr, output bytes) or None when the render could not be caught under
    way."""
    out = os.path.join(work, "clash.wav")
    p = start_until_temporary(["render", song, out] + (["--force"] if force else []), work, env=env)
    if p is None:
        return None
    p.send_signal(signal.SIGSTOP)
    caught = not os.path.exists(out)
    if caught:
        open(out, "wb").write(b"theirs")
    p.send_signal(signal.SIGCONT)
    _, stderr = finish(p)
    data = open(out, "rb").read()
    os.unlink(out)
    return (p.returncode, stderr, data) if caught else None


def children_of(pid):
    """The process ids of a process's children."""
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(c) for c in f.read().split()]
    except OSError:
        return []


def run_on_terminal(*args, cwd=None, env=None):
    """Runs zarnow with standard error on a pseudo-terminal; returns the exit
    status, standard output and every byte written to the terminal."""
    return command_on_terminal([ZARNOW, *args], cwd=cwd, env=env)


def command_on_terminal(command, cwd=None, env=None, stdout_too=False):
    """run_on_terminal for any command line; stdout_too puts standard output
    on the terminal as well (the returned output is then empty)."""
    master, slave = pty.openpty()
    p = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                         stdout=slave if stdout_too else subprocess.PIPE, stderr=slave)
    os.close(slave)
    seen = b""
    deadline = time.monotonic() + 120
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 1.0)
            if not ready:
                if p.poll() is not None:
                    break
                continue
            try:
                data = os.read(master, 65536)
            except OSError:  # EIO: the program closed the terminal
                break
            if not data:
                break
            seen += data
    finally:
        os.close(master)
    stdout, _ = finish(p)
    return p.returncode, (stdout or b"").decode(), seen.decode()


def header(path):
    with open(path, "rb") as f:
        h = f.read(44)
    return struct.unpack("<4sI4s4sIHHIIHH4sI", h)


def small_tmpfs_command(size, script):
    """A command line that runs a shell script with a tmpfs of the given size
    mounted at ./full (which must exist) in a private mount namespace, so the
    mount goes with the process. The script sees $ZARNOW (pass the
    environment from tmpfs_environment)."""
    command = ["unshare", "--mount", "--propagation", "private"]
    if os.geteuid() != 0:
        command.insert(1, "--map-root-user")
    return command + ["sh", "-c", "mount -t tmpfs -o size=%s tmpfs full && %s" % (size, script)]


def tmpfs_environment():
    return dict(os.environ, ZARNOW=ZARNOW)
