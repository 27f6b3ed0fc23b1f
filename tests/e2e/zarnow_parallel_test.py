# SPDX-License-Identifier: MIT
"""End to end through the real `zarnow render`: runs of many parts at once.

`--album DIR` renders every song (folders by the order of their names) and
`--stems DIR` every part of a song in child processes at once; each file
must be byte for byte what a render of that song or part alone gives:
- the album's sixteen songs from the source folder (the album the player
  plays in place, so they carry the album's tags), as WAV and as FLAC;
- the stems of the test song and of an album song, against renders with
  --solo, and the mix against a plain render; with one part at a time and
  with many, the same bytes;
- songs outside the album get their place in the run as track number.
DIR is made when its parent exists, and removed again when the run fails.
A stop signal (from a terminal to the whole group, or to the tool alone)
ends every child, leaves no file and no temporary, and the tool dies by it;
a child that dies on its own fails the run with a message.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import zarnow_e2e as ze  # noqa: E402
from zarnow_e2e import check, run, temporaries  # noqa: E402
import song_check as sc  # noqa: E402

SOURCE = os.environ["VELVANE_SOURCE_DIR"]
DATA = os.path.join(SOURCE, "data")
ALBUM_RATE = "8000"  # the album sixteen times over, cheaply


def probe_track(path):
    done = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format_tags=track", "-of", "json", path],
                          capture_output=True, text=True, timeout=60)
    return json.loads(done.stdout or "{}").get("format", {}).get("tags", {}).get("track")


def same_bytes(a, b):
    return os.path.exists(a) and os.path.exists(b) and sc.read_file(a) == sc.read_file(b)


def check_album_equals_single_renders(work):
    songs = sorted(n for n in os.listdir(DATA) if n.endswith(".zarnow"))
    check(len(songs) == 16, "the album has 16 songs: %d" % len(songs))
    for extension, options in ((".wav", ()), (".flac", ("--format", "flac"))):
        album = os.path.join(work, "album" + extension.replace(".", "_"))
        picked = songs if extension == ".wav" else songs[:3]
        operands = ["data"] if extension == ".wav" else ["data/" + n for n in picked]
        r = run("render", "--album", album, "--rate", ALBUM_RATE, *options, *operands, cwd=SOURCE)
        check(r.returncode == 0, "album %s: %d %r" % (extension, r.returncode, r.stderr))
        made = sorted(os.listdir(album)) if os.path.isdir(album) else []
        expected = [n[:-len(".zarnow")] + extension for n in picked]
        check(made == expected, "album files: %r" % made)
        check(r.stdout.count("wrote ") == len(picked), "one report per song: %r" % r.stdout[-300:])
        for name in picked:
            single = os.path.join(work, "single" + extension)
            r = run("render", "data/" + name, single, "--rate", ALBUM_RATE, "--force", cwd=SOURCE)
            out = os.path.join(album, name[:-len(".zarnow")] + extension)
            check(r.returncode == 0 and same_bytes(out, single), "%s%s is its single render" % (name, extension))
    check(probe_track(os.path.join(work, "album_wav", "07_velmora.wav")) == "8", "the album's own track numbers")


def check_tracks_outside_the_album(work):
    folder = os.path.join(work, "mine")
    os.mkdir(folder)
    for name in ("b.zarnow", "a.zarnow", ".hidden.zarnow"):
        ze.make_song(os.path.join(folder, name), "tone", 61)
    open(os.path.join(folder, "notes.txt"), "w").write("not a song")
    out = os.path.join(work, "mine_out")
    r = run("render", "--album", out, folder, "-q")
    check(r.returncode == 0 and r.stdout == "", "a folder of songs, quietly: %r %r" % (r.stdout, r.stderr))
    check(sorted(os.listdir(out)) == ["a.wav", "b.wav"], "a folder's songs, hidden ones left: %r" % os.listdir(out))
    check((probe_track(os.path.join(out, "a.wav")), probe_track(os.path.join(out, "b.wav"))) == ("1", "2"),
          "tracks by the order of the names")


def check_stems_equal_single_renders(work, song, cwd=None, rate=None):
    rate_options = ("--rate", rate) if rate else ()
    folders = {}
    for jobs in ("1", "8"):
        folder = os.path.join(work, "stems_%s_j%s" % (os.path.basename(song), jobs))
        r = run("render", song, "--stems", folder, "-j", jobs, *rate_options, cwd=cwd)
        check(r.returncode == 0, "stems -j %s of %s: %r" % (jobs, song, r.stderr))
        folders[jobs] = folder
    names = sorted(os.listdir(folders["1"]))
    check(names == sorted(os.listdir(folders["8"])) and len(names) > 3, "stems: %r" % names)
    for name in names:
        check(same_bytes(os.path.join(folders["1"], name), os.path.join(folders["8"], name)),
              "%s: one part at a time or eight, the same bytes" % name)
    # Without tags (a stem's title names its part) each file is a single
    # render with that source solo.
    plain = os.path.join(work, "plain_stems_" + os.path.basename(song))
    r = run("render", song, "--stems", plain, "--no-tags", *rate_options, cwd=cwd)
    check(r.returncode == 0, "stems without tags: %r" % r.stderr)
    for name in names:
        single = os.path.join(work, "part.wav")
        solo = () if name == "mix.wav" else ("--solo", str(int(name[:3])))
        r = run("render", song, single, "--no-tags", "--force", *solo, *rate_options, cwd=cwd)
        check(r.returncode == 0 and same_bytes(os.path.join(plain, name), single),
              "%s of %s is the render %s alone" % (name, os.path.basename(song), solo))


def check_folders(work, song):
    made = os.path.join(work, "new_stems")
    r = run("render", song, "--stems", made)
    check(r.returncode == 0 and os.path.isdir(made) and "mix.wav" in os.listdir(made),
          "--stems makes its folder: %r" % r.stderr)
    deep = os.path.join(work, "no", "such", "stems")
    r = run("render", song, "--stems", deep)
    check(r.returncode == 1 and "cannot write stems into" in r.stderr and not os.path.exists(os.path.dirname(deep)),
          "a missing parent is not made: %r" % r.stderr)
    bad = os.path.join(work, "bad.zarnow")
    open(bad, "wb").write(b"RIFF....")
    album = os.path.join(work, "failed_album")
    r = run("render", "--album", album, song, bad)
    check(r.returncode == 1 and "not a song file" in r.stderr and not os.path.exists(album),
          "a failed album run removes the folder it made: %r" % r.stderr)
    twice = os.path.join(work, "twice")
    r = run("render", "--album", twice, song, song)
    check(r.returncode == 1 and "would both be written to" in r.stderr and not os.path.exists(twice),
          "two songs onto one file: %r" % r.stderr)


def start_in_group(args, cwd):
    """Starts zarnow as the leader of a process group of its own (as a shell
    starts a job) and waits until its children render; None when they did
    not start within 30 seconds."""
    p = subprocess.Popen([ze.ZARNOW, *args], cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                         start_new_session=True)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and p.poll() is None:
        if len(ze.children_of(p.pid)) >= 2 and temporaries(cwd + "/out"):
            return p
        time.sleep(0.01)
    ze.finish(p)
    return None


def group_gone(pgid):
    try:
        os.killpg(pgid, 0)
    except ProcessLookupError:
        return True
    return False


def check_stopping_a_run(work):
    songs = os.path.join(work, "long_songs")
    os.mkdir(songs)
    for name in ("a", "b", "c", "d"):
        ze.make_song(os.path.join(songs, name + ".zarnow"), "tone", 61, 65536)  # about two hours each
    cases = [
        ("Ctrl-C on the terminal", signal.SIGINT, True),
        ("SIGTERM to zarnow alone", signal.SIGTERM, False),
        ("SIGHUP to zarnow alone", signal.SIGHUP, False),
    ]
    for what, number, whole_group in cases:
        shutil.rmtree(os.path.join(work, "out"), ignore_errors=True)
        p = start_in_group(["render", "--album", "out", "-j", "4", "long_songs"], work)
        check(p is not None, "%s: the run started" % what)
        if p is None:
            continue
        if whole_group:
            os.killpg(p.pid, number)
        else:
            p.send_signal(number)
        _, stderr = ze.finish(p)
        check(p.returncode == -number and stderr.count("render interrupted") == 1,
              "%s: dies by the signal, one message: %d %r" % (what, p.returncode, stderr))
        deadline = time.monotonic() + 10
        while not group_gone(p.pid) and time.monotonic() < deadline:
            time.sleep(0.01)
        check(group_gone(p.pid), "%s: no child is left" % what)
        check(not os.path.exists(os.path.join(work, "out")), "%s: no file, no temporary, no folder" % what)

    # A child killed from outside fails the run, which says so and cleans up.
    p = start_in_group(["render", "--album", "out", "-j", "2", "long_songs"], work)
    check(p is not None, "the run to break started")
    if p is not None:
        os.kill(ze.children_of(p.pid)[0], signal.SIGKILL)
        _, stderr = ze.finish(p)
        check(p.returncode == 1 and "the render ended by signal 9" in stderr,
              "a killed child: %d %r" % (p.returncode, stderr))
        check(not os.path.exists(os.path.join(work, "out")), "a failed run leaves nothing")


def main():
    work = tempfile.mkdtemp(prefix="zarnow_parallel_")
    try:
        song = os.path.join(work, "full.zarnow")
        ze.make_song(song, "full")
        check_album_equals_single_renders(work)
        check_tracks_outside_the_album(work)
        check_stems_equal_single_renders(work, song)
        check_stems_equal_single_renders(work, "data/07_velmora.zarnow", cwd=SOURCE, rate=ALBUM_RATE)
        check_folders(work, song)
        check_stopping_a_run(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    ze.report()


main()
