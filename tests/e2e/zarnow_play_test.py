"""End to end through the real `zarnow play`: the rate it is configured for
must be one the engine renders, and a sound device that fails, at its
opening or in the middle of the song, ends the command with status 1 and
the device's message instead of "finished". The devices are ALSA's
unpaced `null` and `file` plugins named in the working folder's config.ini.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import zarnow_e2e as ze  # noqa: E402
from zarnow_e2e import check, run  # noqa: E402

BLOCK_BYTES = 4096 * 4  # one device write: 4096 frames of 16-bit stereo


def configure(work, lines):
    """Writes work/config.ini; with a data/ folder holding a song of the
    album beside it the working directory counts as the player's own, so
    zarnow play reads it."""
    os.makedirs(os.path.join(work, "data"), exist_ok=True)
    open(os.path.join(work, "data", "00_lantern_tide.zarnow"), "w").close()
    with open(os.path.join(work, "config.ini"), "w") as f:
        f.write("".join(line + "\n" for line in lines))


def check_rates(work, song):
    cases = [
        (None, True), ("8000", True), ("48000", True), ("192000", True),
        ("0", False), ("7999", False), ("192001", False), ("1000000000", False), ("abc", False),
    ]
    for rate, plays in cases:
        configure(work, ["audiodevice null"] + ([] if rate is None else ["frequency " + rate]))
        r = run("play", song, cwd=work)
        if plays:
            check(r.returncode == 0 and "finished" in r.stdout, "frequency %s plays: %d %r" % (rate, r.returncode, r.stderr))
        else:
            check(r.returncode == 1 and ("frequency %s in the configuration" % rate) in r.stderr
                  and "8000 to 192000 Hz" in r.stderr, "frequency %s is refused: %d %r" % (rate, r.returncode, r.stderr))


def check_failing_devices(work, song):
    os.makedirs(os.path.join(work, "full"), exist_ok=True)
    cases = [
        # name, config lines, the command run, the message
        ("no such device", ["audiodevice no_such_device"], None, "cannot open the sound device: "),
        ("unwritable file", ["audiodevice file:FILE=%s/missing/x.raw,FORMAT=raw" % work], None,
         "the sound device failed during playback: Input/output error"),
        # The file device fills a 64 KB disk after four blocks: the fifth
        # write fails in the middle of the 16-line song.
        ("full disk", ["audiodevice file:FILE=full/played.raw,FORMAT=raw"],
         ze.small_tmpfs_command("64k", '$ZARNOW play "%s"; status=$?; wc -c < full/played.raw; exit $status' % song),
         "the sound device failed during playback: Input/output error"),
    ]
    for name, lines, command, text in cases:
        configure(work, lines)
        if command:
            r = subprocess.run(command, cwd=work, env=ze.tmpfs_environment(), capture_output=True, text=True,
                                  timeout=120)
        else:
            r = run("play", song, cwd=work)
        check(r.returncode == 1 and text in r.stderr and "finished" not in r.stdout,
              "%s: %d %r %r" % (name, r.returncode, r.stdout[-200:], r.stderr))
        if command:
            played = int(r.stdout.split()[-1]) if r.stdout.split() else 0
            check(played == 4 * BLOCK_BYTES, "full disk: %d bytes played before the failure" % played)


def main():
    work = tempfile.mkdtemp(prefix="zarnow_play_")
    try:
        song = os.path.join(work, "tone.zarnow")
        ze.make_song(song, "tone", 61)  # 16 x 5292 frames, about 21 device blocks
        check_rates(work, song)
        check_failing_devices(work, song)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    ze.report()


main()
