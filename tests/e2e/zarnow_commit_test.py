"""End to end through the real `zarnow`: how a render's files are put in place.

A regular file output is flushed to the disk before it is renamed into place,
and a flush that fails fails the render with the system's message; pipes and
character devices are not flushed. With every flush failing (a preloaded
library stands for a disk that reports a delayed write error only when
asked), a file render keeps nothing and a replaced file stays as it was.
"""
import errno
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import zarnow_e2e as ze  # noqa: E402
from zarnow_e2e import check, run  # noqa: E402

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


def main():
    work = tempfile.mkdtemp(prefix="zarnow_commit_")
    try:
        song = os.path.join(work, "tone.zarnow")
        ze.make_song(song, "tone", 61)
        r = run("render", song, os.path.join(work, "reference.wav"))
        check(r.returncode == 0, "reference render: %r" % r.stderr)
        check_failed_flush(work, song)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    ze.report()


main()
