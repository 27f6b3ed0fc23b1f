# SPDX-License-Identifier: MIT
"""End to end through the real `zarnow`: how a render's files are put in place.

A regular file output is flushed to the disk before it is renamed into place,
and a flush that fails fails the render with the system's message; pipes and
character devices are not flushed. With every flush failing (a preloaded
library stands for a disk that reports a delayed write error only when
asked), a file render keeps nothing and a replaced file stays as it was.

A stems run whose k-th rename fails takes back the k-1 files it already put
at free names, so that it leaves no new file; a file it replaced with --force
keeps the new render. The failure is made without a race: a named pipe at one
stem's name holds the run while it writes that stem (after every check of the
names and after the first temporary appeared), and a later stem's name is
taken in that time.
"""
import errno
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import zarnow_e2e as ze  # noqa: E402
from zarnow_e2e import check, run, temporaries  # noqa: E402

FSYNC_FAILS = os.path.join(ze.BUILD, "tests", "cli", "libfsync_fails.so")
EIO_TEXT = os.strerror(errno.EIO)


def read_all(path):
    with open(path, "rb") as f:
        return f.read()


def check_failed_flush(work, song):
    env = dict(os.environ, LD_PRELOAD=FSYNC_FAILS)
    folder = os.path.join(work, "flush")
    os.mkdir(folder)
    new = os.path.join(folder, "new.wav")
    old = os.path.join(folder, "old.wav")
    open(old, "wb").write(b"old render")
    cases = [
        ("a new file", (new,), "cannot write %s: %s" % (new, EIO_TEXT)),
        ("a file replaced with --force", (old, "--force"), "cannot write %s: %s" % (old, EIO_TEXT)),
    ]
    for what, args, text in cases:
        r = run("render", song, *args, env=env)
        check(r.returncode == 1 and text in r.stderr, "%s, flush failing: %d %r" % (what, r.returncode, r.stderr))
    check(sorted(os.listdir(folder)) == ["old.wav"], "after failed flushes: %r" % sorted(os.listdir(folder)))
    check(read_all(old) == b"old render", "the file to replace is kept")

    # Standard output into a regular file is flushed too; into a pipe, and a
    # character device, nothing is flushed and the render succeeds.
    redirected = os.path.join(folder, "redirected.wav")
    with open(redirected, "wb") as out:
        r = subprocess.run([ze.ZARNOW, "render", song, "-"], stdout=out, stderr=subprocess.PIPE, text=True,
                           env=env, timeout=120)
    text = "cannot write standard output: %s" % EIO_TEXT
    check(r.returncode == 1 and text in r.stderr, "standard output into a file: %d %r" % (r.returncode, r.stderr))
    piped = subprocess.run([ze.ZARNOW, "render", song, "-"], capture_output=True, env=env, timeout=120)
    check(piped.returncode == 0 and piped.stdout == read_all(os.path.join(work, "reference.wav")),
          "standard output into a pipe: %d %r" % (piped.returncode, piped.stderr))
    r = run("render", song, "/dev/null", env=env)
    check(r.returncode == 0, "into a character device: %d %r" % (r.returncode, r.stderr))


def drain(path, into):
    with open(path, "rb") as f:
        into.append(f.read())


def stem_names(work, song):
    """The files a stems run of song makes, in the order it writes them."""
    folder = os.path.join(work, "names")
    os.mkdir(folder)
    r = run("render", song, "--stems", folder)
    check(r.returncode == 0, "plain stems run: %r" % r.stderr)
    names = sorted(n for n in os.listdir(folder) if n != "mix.wav")
    return folder, ["mix.wav"] + names


def check_failed_stems_commit(work, song):
    reference, names = stem_names(work, song)
    check(len(names) == 4, "the song has three sources: %r" % names)
    if len(names) != 4:
        return
    mix, held, later_new, taken = names
    cases = [
        # what, --force, a mix there before, what takes the last name, message
        ("a file appears", False, False, lambda p: open(p, "wb").write(b"not ours"),
         "%s appeared during the render: kept it and removed the render"),
        ("a folder appears, --force", True, True, os.mkdir,
         "%s is no longer a regular file: left it alone and removed the render"),
    ]
    for index, (what, force, old_mix, take, message) in enumerate(cases):
        folder = os.path.join(work, "stems%d" % index)
        os.mkdir(folder)
        fifo = os.path.join(folder, held)
        os.mkfifo(fifo)
        if old_mix:
            open(os.path.join(folder, mix), "wb").write(b"old mix")
        args = ["render", song, "--stems", folder] + (["--force"] if force else [])
        p = ze.start_until_temporary(args, folder)
        check(p is not None, "%s: the stems run started" % what)
        if p is None:
            continue
        # The names were checked before the first temporary; the run now
        # waits at the pipe until it is read.
        take(os.path.join(folder, taken))
        got = []
        reader = threading.Thread(target=drain, args=(fifo, got), daemon=True)
        reader.start()
        reader.join(60)
        if reader.is_alive():  # zarnow never opened the pipe: let the reader end
            os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
        _, stderr = ze.finish(p)
        text = message % os.path.join(folder, taken)
        check(p.returncode == 1 and text in stderr, "%s: %d %r" % (what, p.returncode, stderr))
        check(got and got[0] == read_all(os.path.join(reference, held)), "%s: the pipe carried its stem" % what)
        left = sorted(os.listdir(folder))
        kept = sorted([held, taken] + ([mix] if old_mix else []))
        check(left == kept, "%s: left %r, expected %r" % (what, left, kept))
        check(stat.S_ISFIFO(os.lstat(fifo).st_mode), "%s: the pipe is still a pipe" % what)
        if force:
            check(os.path.isdir(os.path.join(folder, taken)), "%s: the folder stays" % what)
            check(os.path.exists(os.path.join(folder, mix)) and
                  read_all(os.path.join(folder, mix)) == read_all(os.path.join(reference, mix)),
                  "%s: the replaced mix holds the new render" % what)
        else:
            check(read_all(os.path.join(folder, taken)) == b"not ours", "%s: the file that appeared is kept" % what)
        check(not temporaries(folder), "%s: no temporaries" % what)


def main():
    work = tempfile.mkdtemp(prefix="zarnow_commit_")
    try:
        song = os.path.join(work, "tone.zarnow")
        ze.make_song(song, "tone", 61)
        r = run("render", song, os.path.join(work, "reference.wav"))
        check(r.returncode == 0, "reference render: %r" % r.stderr)
        check_failed_flush(work, song)
        full = os.path.join(work, "full.zarnow")
        ze.make_song(full, "full")
        check_failed_stems_commit(work, full)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    ze.report()


main()
