# SPDX-License-Identifier: MIT
"""End to end through the real `zarnow`: what shell users take for granted.

- A usage error is three lines on standard error (the message, the
  command's usage, "Try 'zarnow --help'"), not the whole help; --version
  names the build's version.
- Ctrl-C in a shell loop over songs stops the loop, in play and in render:
  the tool dies by the signal, so the shell does too; a SIGTERM or SIGHUP to
  the tool alone shows in $? as 128 + the signal.
- Sound never goes to a terminal, whatever it is called: /dev/tty,
  /dev/stdout, /proc/self/fd/2.
- info takes several songs, says which failed and shows the others; --json
  gives one object per song with the text's fields; control bytes in names
  are escaped.
- play takes several songs and folders and plays them in order, with one
  status line on a terminal; a song that cannot be loaded is skipped.
- -q leaves only errors, -v adds the engine's own messages on standard
  error (never on standard output, which may carry the sound).
"""
import fcntl
import json
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import zarnow_e2e as ze  # noqa: E402
from zarnow_e2e import ZARNOW, check, run, run_on_terminal  # noqa: E402
import song_check as sc  # noqa: E402

TRY_HELP = "Try 'zarnow --help' for more information."


def with_names(data, song_name, module_names):
    """The song file data with its name set (inserted after the global
    volume) and module names replaced ({old: new}), all bytes."""
    out = b""
    for bid, payload in sc.blocks(data):
        if bid == b"NAME":
            continue
        if bid == b"SNAM" and payload.rstrip(b"\0") in module_names:
            payload = module_names[payload.rstrip(b"\0")].ljust(len(payload), b"\0")
        out += bid + struct.pack("<I", len(payload)) + payload
        if bid == b"GVOL":
            out += b"NAME" + struct.pack("<I", len(song_name) + 1) + song_name + b"\0"
    return out


def check_usage_errors_and_version():
    cases = [
        (("render", "x.zarnow"), "render needs a song file and an output file", "usage: zarnow render "),
        (("render", "x.zarnow", "y.wav", "--loud"), "unknown option --loud", "usage: zarnow render "),
        (("info", "--float", "x.zarnow"), "--float belongs to render, not to info", "usage: zarnow info "),
        (("play",), "play needs a song file or a folder of songs", "usage: zarnow play "),
        ((), "no command given", "usage: zarnow info|render|play "),
    ]
    for args, message, usage in cases:
        r = run(*args)
        lines = r.stderr.splitlines()
        check(r.returncode == 1 and len(lines) == 3 and lines[0] == "zarnow: " + message
              and lines[1].startswith(usage) and lines[2] == TRY_HELP and r.stdout == "",
              "usage error %s: %d %r" % (args, r.returncode, r.stderr))
    r = run("--help")
    check(r.returncode == 0 and r.stdout.startswith("usage: zarnow info") and "--album DIR" in r.stdout, "--help")
    with open(os.path.join(ze.BUILD, "CMakeCache.txt")) as f:
        version = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(\S+)$", f.read(), re.M).group(1)
    r = run("--version")
    check(r.returncode == 0 and r.stdout.splitlines()[0] == "zarnow (Velvane Engine) " + version,
          "--version: %r" % r.stdout)


def shell_loop(work, body, songs):
    """Starts bash running `for f in SONGS; do BODY; echo "after $f: $?"; done`
    as a job of its own (a process group, as an interactive shell starts
    it); returns the shell and zarnow's pid once zarnow runs its first song
    (None when it did not start)."""
    script = 'for f in "$@"; do %s; echo "after $f: $?"; done; echo "loop ended"' % body
    shell = subprocess.Popen(["bash", "-c", script, "loop", *songs], cwd=work, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True, start_new_session=True,
                             env=dict(os.environ, ZARNOW=ZARNOW))
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and shell.poll() is None:
        kids = ze.children_of(shell.pid)
        if kids:
            time.sleep(0.5)  # let it get going: the stream opened, the render under way
            return shell, kids[0]
        time.sleep(0.01)
    ze.finish(shell)
    return shell, None


def check_shell_loops(work):
    long_song = os.path.join(work, "long.zarnow")
    ze.make_song(long_song, "tone", 61, 65536)  # about two hours
    songs = [long_song, long_song, long_song]
    with open(os.path.join(work, "config.ini"), "w") as f:
        f.write("audiodevice null\n")
    # config.ini here is the one read: the working folder holds the album
    # (data/ with one of its songs).
    os.makedirs(os.path.join(work, "data"), exist_ok=True)
    open(os.path.join(work, "data", "00_lantern_tide.zarnow"), "w").close()
    bodies = [("play", '"$ZARNOW" play "$f"'), ("render", '"$ZARNOW" render -q "$f" "$f.$RANDOM.wav"')]
    for what, body in bodies:
        shell, zarnow = shell_loop(work, body, songs)
        check(zarnow is not None, "%s loop: zarnow started" % what)
        if zarnow is None:
            continue
        os.killpg(shell.pid, signal.SIGINT)  # Ctrl-C: the terminal signals the whole job
        out, _ = ze.finish(shell)
        check(shell.returncode in (-signal.SIGINT, 130) and "after" not in out and "loop ended" not in out,
              "Ctrl-C stops the %s loop: %r %r" % (what, shell.returncode, out[-300:]))
        check(not [n for n in os.listdir(work) if n.endswith(".wav") or n.startswith(ze.TEMP_PREFIX)],
              "%s loop: nothing left behind" % what)
    for number in (signal.SIGTERM, signal.SIGHUP):
        shell, zarnow = shell_loop(work, '"$ZARNOW" render -q "$f" "$f.$RANDOM.wav"', songs[:1])
        check(zarnow is not None, "%s: zarnow started" % number.name)
        if zarnow is None:
            continue
        os.kill(zarnow, number)
        out, _ = ze.finish(shell)
        check(shell.returncode == 0 and ("after %s: %d" % (long_song, 128 + number)) in out,
              "%s to zarnow alone: the shell sees %d: %r" % (number.name, 128 + number, out[-300:]))


def on_controlling_terminal(args, cwd):
    """Runs a command in a session of its own whose controlling terminal is
    a pseudo-terminal that is also its standard input, output and error;
    returns the status and everything written to the terminal."""
    master, slave = pty.openpty()

    def take_the_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    p = subprocess.Popen(args, cwd=cwd, stdin=slave, stdout=slave, stderr=slave, preexec_fn=take_the_terminal)
    os.close(slave)
    seen = b""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.5)
        if ready:
            try:
                data = os.read(master, 65536)
            except OSError:
                break
            if not data:
                break
            seen += data
        elif p.poll() is not None:
            break
    os.close(master)
    ze.finish(p)
    return p.returncode, seen


def check_no_sound_to_a_terminal(work):
    song = os.path.join(work, "tone.zarnow")
    ze.make_song(song, "tone", 61)
    for name in ("/dev/tty", "/dev/stdout", "/proc/self/fd/2"):
        status, seen = on_controlling_terminal([ZARNOW, "render", song, name, "--force"], work)
        check(status == 1 and (name + " is a terminal").encode() in seen and b"RIFF" not in seen,
              "%s onto the terminal: %d %r" % (name, status, seen[:300]))


def check_info(work):
    song = os.path.join(work, "tone.zarnow")
    odd = os.path.join(work, "odd.zarnow")
    data = sc.read_file(song)
    open(odd, "wb").write(with_names(data, b"Odd \x1b[2J\x1b]0;pwned\x07\"name\"", {b"Generator": b"Gen\x08\x08\x08X"}))
    missing = os.path.join(work, "missing.zarnow")
    r = run("info", song, missing, odd)
    check(r.returncode == 1 and ("cannot open " + missing) in r.stderr, "a missing song among others: %r" % r.stderr)
    check("\x1b" not in r.stdout and "\x07" not in r.stdout and "\x08" not in r.stdout, "no control byte reaches out")
    blocks = r.stdout.split("\n\n")
    check(len(blocks) == 2 and blocks[0].startswith("file: %s\nname: \n" % song)
          and blocks[1].startswith("file: %s\nname: Odd \\x1B[2J\\x1B]0;pwned\\x07\"name\"\n" % odd),
          "two blocks, each with its file and the name escaped: %r" % r.stdout)
    check('module 1: Generator "Gen\\x08\\x08\\x08X" links -' in blocks[1], "module names escaped: %r" % blocks[1])
    one = run("info", song)
    check(one.stdout.startswith("name: \n") and "file:" not in one.stdout, "one song: no file line")

    r = run("info", "--json", song, odd)
    lines = r.stdout.splitlines()
    check(r.returncode == 0 and len(lines) == 2, "one JSON object per song and line: %r" % r.stdout)
    if len(lines) != 2:
        return
    objects = [json.loads(line) for line in lines]
    check(objects[1]["name"] == "Odd \x1b[2J\x1b]0;pwned\x07\"name\"" and objects[1]["file"] == odd,
          "JSON keeps the name exactly: %r" % objects[1]["name"])
    check(objects[1]["module"][1] == {"slot": 1, "type": "Generator", "name": "Gen\x08\x08\x08X", "links": []},
          "JSON module: %r" % objects[1]["module"])
    # The same fields as the text.
    text = dict(line.split(": ", 1) for line in run("info", song).stdout.splitlines() if not line.startswith("module "))
    for key in ("bpm", "speed", "patterns", "lines", "frames", "modules"):
        check(str(objects[0][key]) == text[key], "JSON %s = text %s" % (key, text[key]))
    check(objects[0]["duration"] == text["duration"] and objects[0]["modules"] == len(objects[0]["module"]),
          "JSON duration and module count")
    check(objects[0]["module"][0] == {"slot": 0, "type": "output", "name": "OUT", "links": [1]}, "the output module")


def check_play_several(work):
    song = os.path.join(work, "tone.zarnow")
    odd = os.path.join(work, "odd.zarnow")
    folder = os.path.join(work, "two")
    os.makedirs(folder, exist_ok=True)
    for name in ("b.zarnow", "a.zarnow"):
        shutil.copyfile(song, os.path.join(folder, name))
    with open(os.path.join(work, "config.ini"), "w") as f:
        f.write("audiodevice null\n")
    r = run("play", song, folder, cwd=work)
    check(r.returncode == 0 and r.stdout.rstrip().endswith("finished"), "play a song and a folder: %r" % r.stderr)
    tracks = re.findall(r"^\[(\d)/3\]", r.stdout, re.M)
    check(tracks and tracks[0] == "1" and tracks[-1] == "3" and sorted(set(tracks)) == ["1", "2", "3"],
          "each track in order: %r" % r.stdout[-500:])
    r = run("play", song, os.path.join(work, "missing.zarnow"), song, cwd=work)
    check(r.returncode == 1 and "cannot open" in r.stderr and "[3/3]" in r.stdout and "finished" in r.stdout,
          "a song that cannot be loaded is skipped: %d %r" % (r.returncode, r.stderr))
    r = run("play", "-q", song, cwd=work)
    check(r.returncode == 0 and r.stdout == "", "play -q says nothing: %r" % r.stdout)
    # On a terminal: one line, rewritten in place, its name escaped.
    status, _, seen = ze.command_on_terminal([ZARNOW, "play", odd, song], cwd=work, stdout_too=True)
    status_lines = seen.split("\r\n")[0]
    check(status == 0 and "\r[1/2] Odd \\x1B[2J" in seen and "\r[2/2] " in seen and "\x1b" not in seen,
          "the status line on a terminal: %d %r" % (status, seen[:300]))
    check(status_lines.count("\n") == 0, "one status line, rewritten: %r" % status_lines[:300])


def check_quiet_and_verbose(work):
    song = os.path.join(work, "tone.zarnow")
    status, stdout, seen = run_on_terminal("render", song, os.path.join(work, "q.wav"), "-q")
    check(status == 0 and stdout == "" and seen == "", "-q: no bar, no report: %r %r" % (stdout, seen))
    r = run("render", song, os.path.join(work, "v.wav"), "-v")
    check(r.returncode == 0 and "Song length (frames): 84672" in r.stderr and "Song length" not in r.stdout,
          "-v: the engine's messages on standard error: %r" % r.stderr)  # 16 lines x 6 ticks x 882 frames
    plain = subprocess.run([ZARNOW, "render", song, "-"], capture_output=True, timeout=60).stdout
    verbose = subprocess.run([ZARNOW, "render", song, "-", "-v"], capture_output=True, timeout=60)
    check(verbose.stdout == plain and b"Song length" in verbose.stderr, "-v keeps standard output the sound alone")


def main():
    work = tempfile.mkdtemp(prefix="zarnow_conventions_")
    try:
        check_usage_errors_and_version()
        check_shell_loops(work)
        check_no_sound_to_a_terminal(work)
        check_info(work)
        check_play_several(work)
        check_quiet_and_verbose(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    ze.report()


main()
