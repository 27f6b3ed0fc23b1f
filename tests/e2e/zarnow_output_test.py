# SPDX-License-Identifier: MIT
"""End to end through the real `zarnow`: where a render may go and how it
fails. A song too long for a WAV file is refused before anything is
written; the export's own answer decides success. --force replaces only
regular files (keeping their mode), writes character devices and pipes in
place and never touches the song itself; the final rename never replaces a
file that appeared during the render; every stop signal removes the hidden
temporary; a full disk stops the render at its first failed write.
`render SONG -` writes the same bytes to standard output, for pipes into
ffmpeg and sox.

Tone songs from song_maker last 5292 frames per line (44100 Hz, bpm 125,
speed 6: ((44100 x 60 x 256 / 125) / 24) x 6 / 256).
"""
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import zarnow_e2e as ze  # noqa: E402
from zarnow_e2e import check, run, run_on_terminal, temporaries  # noqa: E402

LINE = 5292
WAV_BYTES = 44 + 16 * LINE * 4  # a 16-line tone song, 16-bit stereo


def read_fifo(path, into):
    with open(path, "rb") as f:
        into.append(f.read())


def render_into_fifo(work, song):
    """The song through a named pipe, read by another thread: the pipe is
    still a pipe and the reader got exactly what a file render holds."""
    fifo = os.path.join(work, "pipe.wav")
    os.mkfifo(fifo)
    got = []
    reader = threading.Thread(target=read_fifo, args=(fifo, got), daemon=True)
    reader.start()
    r = run("render", song, fifo, "--force")
    if reader.is_alive():  # zarnow never opened it: let the reader finish
        os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
    reader.join(30)
    check(r.returncode == 0 and stat.S_ISFIFO(os.lstat(fifo).st_mode), "render into a pipe: %r" % r.stderr)
    check(got and got[0] == open(os.path.join(work, "reference.wav"), "rb").read(), "the pipe carried the render")
    os.unlink(fifo)


def check_force_targets(work, song):
    reference = os.path.join(work, "reference.wav")
    r = run("render", song, reference)
    check(r.returncode == 0 and os.path.getsize(reference) == WAV_BYTES, "reference render")
    render_into_fifo(work, song)

    # Refusals, each against its own copy of the song (a fault replacing it
    # must not spoil the other cases).
    song_bytes = open(song, "rb").read()
    os.mkdir(os.path.join(work, "folder.wav"))
    server = socket.socket(socket.AF_UNIX)
    server.bind(os.path.join(work, "socket.wav"))
    refusals = [
        ("itself", None, "is the song file itself"),
        ("hard_link.zarnow", os.link, "is the song file itself"),
        ("soft_link.zarnow", os.symlink, "is the song file itself"),
        ("folder.wav", None, "is a directory"),
        ("socket.wav", None, "neither a regular file nor a character device or pipe"),
    ]
    for index, (name, make_link, text) in enumerate(refusals):
        victim = os.path.join(work, "victim%d.zarnow" % index)
        shutil.copyfile(song, victim)
        target = victim if name == "itself" else os.path.join(work, name)
        if make_link:
            make_link(victim, target)
        before = os.lstat(target)
        r = run("render", victim, target, "--force")
        check(r.returncode == 1 and text in r.stderr, "--force onto %s: %d %r" % (name, r.returncode, r.stderr))
        check(open(victim, "rb").read() == song_bytes and os.lstat(target).st_mode == before.st_mode,
              "%s: the song and the target are untouched" % name)
    server.close()

    # A character device (a twin of /dev/null, never the system's own) is
    # written in place, with or without --force.
    if os.geteuid() == 0:
        node = os.path.join(work, "null_twin")
        os.mknod(node, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        for options in [(), ("--force",)]:
            r = run("render", song, node, *options)
            st = os.lstat(node)
            check(r.returncode == 0 and ("to %s" % node) in r.stdout, "render %s onto a device: %r" % (options, r.stderr))
            check(stat.S_ISCHR(st.st_mode) and st.st_rdev == os.makedev(1, 3), "the device node is still there")
    else:
        print("SKIP: the device-node case needs root for mknod")

    # A replaced file keeps its permissions; a new one gets what the umask
    # leaves of 0666. A symbolic link stays and its file is replaced.
    for mode in [0o600, 0o640, 0o604, 0o444]:
        target = os.path.join(work, "mode.wav")
        open(target, "wb").write(b"old")
        os.chmod(target, mode)
        r = run("render", song, target, "--force")
        check(r.returncode == 0 and stat.S_IMODE(os.stat(target).st_mode) == mode, "mode %o kept: %o %r" % (
            mode, stat.S_IMODE(os.stat(target).st_mode), r.stderr))
        check(open(target, "rb").read() == open(reference, "rb").read(), "mode %o: the render replaced it" % mode)
        os.chmod(target, 0o600)
        os.unlink(target)
    for mask, mode in [(0o022, 0o644), (0o077, 0o600), (0o002, 0o664)]:
        target = os.path.join(work, "new.wav")
        r = run("render", song, target, preexec_fn=lambda m=mask: os.umask(m))
        made = stat.S_IMODE(os.stat(target).st_mode) if os.path.exists(target) else None
        check(r.returncode == 0 and made == mode, "umask %o: mode %r, %r" % (mask, made, r.stderr))
        if made is not None:
            os.unlink(target)
    real = os.path.join(work, "real.wav")
    link = os.path.join(work, "link.wav")
    open(real, "wb").write(b"old")
    os.chmod(real, 0o640)
    os.symlink("real.wav", link)
    r = run("render", song, link, "--force")
    check(r.returncode == 0 and os.path.islink(link) and open(real, "rb").read() == open(reference, "rb").read()
          and stat.S_IMODE(os.stat(real).st_mode) == 0o640, "--force through a symbolic link: %r" % r.stderr)
    check(not temporaries(work), "no temporaries after the targets")


def check_too_long(work):
    """16-bit stereo holds (2^31 - 1 - 36) / 4 = 536870902 frames, float
    268435451. A render would show its progress bar on the terminal; a
    refusal comes before the first chunk, so the terminal shows none."""
    long16 = os.path.join(work, "long16.zarnow")
    ze.make_song(long16, "tone", 61, 120000)  # 120000 x 5292 = 635040000 frames
    long_float = os.path.join(work, "long_float.zarnow")
    ze.make_song(long_float, "tone", 61, 65536)  # 65536 x 5292 = 346816512 frames
    out = os.path.join(work, "long.wav")
    stems = os.path.join(work, "stems")
    os.mkdir(stems)
    cases = [
        ((long16, out), "635040000 frames", "536870902"),
        ((long_float, out, "--float"), "346816512 frames", "268435451"),
        ((long16, "--stems", stems), "635040000 frames", "536870902"),
    ]
    for args, length, most in cases:
        status, stdout, seen = run_on_terminal("render", *args, cwd=work)
        check(status == 1 and "the song is too long for a WAV file" in seen and length in seen and most in seen,
              "too long %s: %d %r" % (args[1:], status, seen))
        check("[" not in seen and stdout == "", "nothing was rendered for %s: %r" % (args[1:], seen[:200]))
        check(not os.path.exists(out) and os.listdir(stems) == [] and not temporaries(work),
              "no file for %s" % (args[1:],))


def check_clashes(work):
    song = os.path.join(work, "clash.zarnow")
    ze.make_song(song, "tone", 61, 4096)  # 4096 x 5292 frames, 87 MB
    result = ze.staged_clash(work, song, force=False)
    check(result is not None, "the render was caught under way")
    if result:
        status, stderr, data = result
        check(status == 1 and "clash.wav appeared during the render" in stderr and data == b"theirs",
              "a file that appeared is kept: %d %r %r" % (status, stderr, data[:8]))
    result = ze.staged_clash(work, song, force=True)
    if result:
        status, stderr, data = result
        check(status == 0 and data[:4] == b"RIFF", "--force replaces it: %d %r" % (status, stderr))
    check(not temporaries(work), "no temporaries after the clashes")

    # Two renders to one name at once: one wins, the other says why.
    out = os.path.join(work, "both.wav")
    both = [subprocess.Popen([ze.ZARNOW, "render", song, out], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True) for _ in range(2)]
    results = [ze.finish(p) + (p.returncode,) for p in both]
    statuses = sorted(r[2] for r in results)
    loser = [r[1] for r in results if r[2] == 1]
    check(statuses == [0, 1] and loser and ("appeared during the render" in loser[0] or "exists" in loser[0]),
          "two renders to one name: %r" % (results,))
    check(os.path.getsize(out) == 44 + 4096 * LINE * 4 and not temporaries(work), "one complete file")
    os.unlink(out)


def check_stop_signals(work):
    """Every stop signal, SIGHUP of a closed terminal too, removes the
    temporary (it can be gigabytes) and leaves no output; the command then
    dies by the signal, as a shell expects."""
    song = os.path.join(work, "hours.zarnow")
    ze.make_song(song, "tone", 61, 65536)  # about two hours
    out = os.path.join(work, "stopped.wav")
    for number in [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]:
        p = ze.start_until_temporary(["render", song, out], work)
        check(p is not None, "render under way before %s" % number.name)
        if p is None:
            continue
        p.send_signal(number)
        _, stderr = ze.finish(p)
        check(p.returncode == -number and "render interrupted" in stderr,
              "%s: %d %r" % (number.name, p.returncode, stderr))
        check(not os.path.exists(out) and not temporaries(work), "%s leaves no file" % number.name)


def full_device(work):
    """A device whose writes fail with ENOSPC: as root a twin of /dev/full
    in the work folder, so that a fault can never replace the system's own
    (a user without root cannot replace it either)."""
    if os.geteuid() != 0:
        return "/dev/full"
    node = os.path.join(work, "full_twin")
    os.mknod(node, 0o666 | stat.S_IFCHR, os.makedev(1, 7))
    return node


def wait_in_open(p):
    """Waits until the process sleeps in the open of a pipe that has no
    reader (its wait channel), or has ended; False after 30 seconds."""
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and p.poll() is None:
        try:
            if open("/proc/%d/wchan" % p.pid).read() == "wait_for_partner":
                return True
        except OSError:
            pass
        time.sleep(0.001)
    return False


def check_stop_in_pipe_open(work, song):
    """A named pipe that nobody reads holds the render in its open; a stop
    signal ends the wait."""
    fifo = os.path.join(work, "unread.wav")
    os.mkfifo(fifo)
    p = subprocess.Popen([ze.ZARNOW, "render", song, fifo], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    check(wait_in_open(p), "the render waits for a reader")
    p.send_signal(signal.SIGINT)
    _, stderr = ze.finish(p)
    check(p.returncode == -signal.SIGINT and "render interrupted" in stderr,
          "stopped in the open: %d %r" % (p.returncode, stderr))
    os.unlink(fifo)


def check_full_disk(work):
    """A render stops at its first failed write and says why. On a terminal
    a render shows its progress after every 65536 frames; stopping at the
    first failure (the header to /dev/full, the first 32768-frame chunk on
    a 64 KB disk) shows none."""
    song = os.path.join(work, "hours.zarnow")
    full = full_device(work)
    status, _, seen = run_on_terminal("render", song, full)
    check(status == 1 and ("cannot write %s: No space left on device" % full) in seen and "[" not in seen,
          "render to %s: %d %r" % (full, status, seen[:300]))
    os.mkdir(os.path.join(work, "full"))
    script = '$ZARNOW render "%s" full/out.wav; status=$?; ls -A full >&2; exit $status' % song
    status, _, seen = ze.command_on_terminal(ze.small_tmpfs_command("64k", script), cwd=work,
                                             env=ze.tmpfs_environment())
    check(status == 1 and "cannot write full/out.wav: No space left on device" in seen and "[" not in seen,
          "render onto a full disk: %d %r" % (status, seen[:300]))
    check(".zarnow-render" not in seen and "out.wav\r\n" not in seen, "the full disk is left empty: %r" % seen)


def check_standard_output(work, song):
    reference = open(os.path.join(work, "reference.wav"), "rb").read()
    float_reference = os.path.join(work, "float_reference.wav")
    run("render", song, float_reference, "--float")
    cases = [((), reference), (("--float",), open(float_reference, "rb").read())]
    for options, expected in cases:
        p = subprocess.run([ze.ZARNOW, "render", song, "-", *options], capture_output=True, timeout=120)
        check(p.returncode == 0 and p.stdout == expected and p.stderr == b"",
              "render - %s: %d, %d bytes, %r" % (options, p.returncode, len(p.stdout), p.stderr))
    # Into a file opened by the shell, and into the song itself (appending
    # keeps it intact): the second is refused.
    with open(os.path.join(work, "redirected.wav"), "wb") as f:
        r = subprocess.run([ze.ZARNOW, "render", song, "-"], stdout=f, stderr=subprocess.PIPE, timeout=120)
    check(r.returncode == 0 and open(os.path.join(work, "redirected.wav"), "rb").read() == reference, "render - > file")
    song_bytes = open(song, "rb").read()
    with open(song, "ab") as f:
        r = subprocess.run([ze.ZARNOW, "render", song, "-"], stdout=f, stderr=subprocess.PIPE, text=True, timeout=120)
    check(r.returncode == 1 and "standard output is the song file itself" in r.stderr
          and open(song, "rb").read() == song_bytes, "render - >> song: %r" % r.stderr)
    # No progress bar even when standard error is a terminal, and binary data
    # never goes to a terminal.
    status, stdout, seen = ze.command_on_terminal(["sh", "-c", '"$0" render "$1" - | wc -c', ze.ZARNOW, song])
    check(status == 0 and stdout.strip() == str(len(reference)) and seen == "", "no bar with -: %r" % seen)
    status, _, seen = ze.command_on_terminal([ze.ZARNOW, "render", song, "-"], stdout_too=True)
    check(status == 1 and "standard output is a terminal" in seen, "- onto a terminal: %d %r" % (status, seen))

    # A pipe into the usual encoders: ffmpeg makes FLAC of the same samples,
    # sox reads the same length.
    flac = os.path.join(work, "tone.flac")
    encode_and_decode = '"$0" render "$1" - | ffmpeg -loglevel error -i - "$2" && ffmpeg -loglevel error -i "$2" -f s16le -'
    r = subprocess.run(["sh", "-c", encode_and_decode, ze.ZARNOW, song, flac], capture_output=True, timeout=120)
    check(r.returncode == 0 and r.stdout == reference[44:], "FLAC through ffmpeg: %d %r" % (r.returncode, r.stderr[-300:]))
    piped = subprocess.run(["sh", "-c", '"$0" render "$1" - | sox -t wav - -n stat', ze.ZARNOW, song],
                           capture_output=True, text=True, timeout=120)
    from_file = subprocess.run(["sox", os.path.join(work, "reference.wav"), "-n", "stat"], capture_output=True,
                               text=True, timeout=120)
    samples_read = re.search(r"Samples read: +(\d+)", piped.stderr)
    check(piped.returncode == 0 and samples_read and int(samples_read.group(1)) == 16 * LINE * 2
          and piped.stderr == from_file.stderr, "sox stat through the pipe: %r" % piped.stderr)

    # A reader that stops early ends the render with a message and status 1.
    long_song = os.path.join(work, "hours.zarnow")
    p = subprocess.Popen([ze.ZARNOW, "render", long_song, "-"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    head = p.stdout.read(1000)
    p.stdout.close()
    try:
        _, stderr = p.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        p.kill()
        _, stderr = p.communicate()
    check(head[:4] == b"RIFF" and p.returncode == 1 and b"cannot write standard output: Broken pipe" in stderr,
          "closed pipe: %r %r" % (p.returncode, stderr))


def main():
    work = tempfile.mkdtemp(prefix="zarnow_output_")
    try:
        song = os.path.join(work, "tone.zarnow")
        ze.make_song(song, "tone", 61)
        check_force_targets(work, song)
        check_too_long(work)
        check_clashes(work)
        check_stop_signals(work)
        check_stop_in_pipe_open(work, song)
        check_full_disk(work)
        check_standard_output(work, song)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    ze.report()


main()
