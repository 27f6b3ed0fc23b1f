# SPDX-License-Identifier: MIT
"""End to end through the real `zarnow play`: the rate it is configured for
must be one the engine renders, and a sound device that fails, at its
opening or in the middle of the song, ends the command with status 1 and
the device's message instead of "finished". The devices are ALSA's
unpaced `null` and `file` plugins named in the working folder's config.ini,
and the pacing test device (tests/sound/pace_plugin.cpp) in a private HOME:
- a device that stops taking data (a write that blocks, writes that take
  nothing, a buffer that never drains) does not keep the command from
  stopping on SIGINT, SIGTERM or SIGHUP, and the command's main thread does
  not spin meanwhile;
- a device that plays only 48000 Hz, asked for 44100, plays the song as the
  engine renders it at 48000 Hz, whole and at its real duration, and the
  command says which rate it plays at.
Figures (printed): the time from the signal to the end, and the CPU the
main thread and the whole process use while the device stalls.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import zarnow_e2e as ze  # noqa: E402
from zarnow_e2e import check, run  # noqa: E402
import player_run as pr  # noqa: E402
import song_check  # noqa: E402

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


def cpu_seconds(pid, tid=None):
    """CPU time (user + system) of a process, or of one of its threads."""
    path = "/proc/%d/stat" % pid if tid is None else "/proc/%d/task/%d/stat" % (pid, tid)
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def pace_home(work, devices):
    """A HOME whose .asoundrc defines the pacing devices in the text."""
    home = os.path.join(work, "home")
    os.makedirs(home, exist_ok=True)
    pr.write_asoundrc(home, devices)
    return dict(os.environ, HOME=home)


# How a signal may end the command: its own status for a stop (0, "stopped"),
# or the shell's convention for a death by the signal.
def ended_by(returncode, signum):
    return returncode in (0, 128 + signum, -signum)


STALL_GRACE = 1.0  # seconds the device stalls before the signal
SIGNAL_BOUND = 10.0  # seconds: far beyond the second the stop needs; catches a hang


def check_stalled_device(work, song):
    """For each way of stalling and each stop signal: the command stops on
    the first signal, and its main thread sleeps while the device stalls
    (the audio thread too, where the device's calls give it back)."""
    capture = os.path.join(work, "stall.raw")
    control = os.path.join(work, "control")
    env = pace_home(work, 'pcm.pace { type velvanepace file "%s" control "%s" }\n' % (capture, control))
    configure(work, ["audiodevice pace"])
    # zero: ALSA's own write loop spins on a device that takes nothing, so
    # only the main thread is judged there.
    whole_process_sleeps = {"stall": True, "full": True, "zero": False}
    for behaviour in ("stall", "zero", "full"):
        for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            name = "%s, %s" % (behaviour, signal.Signals(signum).name)
            with open(control, "w") as f:
                f.write("play\n")
            out = open(os.path.join(work, "play.out"), "w+")
            p = subprocess.Popen([ze.ZARNOW, "play", song], cwd=work, env=env, stdout=out, stderr=subprocess.STDOUT)
            try:
                pr.wait_until(lambda: pr.frames_in(capture) >= 3 * 4096, p, timeout=30, what="playing")
                with open(control, "w") as f:
                    f.write(behaviour + "\n")
                time.sleep(STALL_GRACE)
                main0, all0, t0 = cpu_seconds(p.pid, p.pid), cpu_seconds(p.pid), time.monotonic()
                time.sleep(1.0)
                main1, all1, t1 = cpu_seconds(p.pid, p.pid), cpu_seconds(p.pid), time.monotonic()
                p.send_signal(signum)
                sent = time.monotonic()
                try:
                    p.wait(timeout=SIGNAL_BOUND)
                except subprocess.TimeoutExpired:
                    pass
                took = time.monotonic() - sent
                main_cpu, all_cpu = (main1 - main0) / (t1 - t0), (all1 - all0) / (t1 - t0)
                print("FIGURE %s: signal to end %.3f s; CPU while stalled: main thread %.0f %%, process %.0f %%"
                      % (name, took, 100 * main_cpu, 100 * all_cpu), flush=True)
                check(p.returncode is not None, "%s: zarnow play still runs %.0f s after the signal" % (name, took))
                check(p.returncode is None or ended_by(p.returncode, signum),
                      "%s: ended with status %s" % (name, p.returncode))
                check(main_cpu < 0.2, "%s: the main thread used %.0f %% of a core while the device stalled"
                      % (name, 100 * main_cpu))
                if whole_process_sleeps[behaviour]:
                    check(all_cpu < 0.2, "%s: the process used %.0f %% of a core while the device stalled"
                          % (name, 100 * all_cpu))
                out.seek(0)
                text = out.read()
                check("the sound device stopped taking data" in text, "%s: no word of the stall: %r" % (name, text[-300:]))
            finally:
                if p.poll() is None:
                    p.kill()
                    p.wait()
                out.close()


def check_device_rate(work):
    """A 48000 Hz-only device asked for 44100: the song plays as rendered at
    48000 Hz (every frame within the 16-bit truncation), so it lasts its
    real duration, and the command names the device's rate."""
    song = os.path.join(work, "rate.zarnow")
    ze.make_song(song, "tone", 61, 8)
    rendered = os.path.join(work, "rate48.wav")
    r = run("render", song, rendered, "--float", "--rate", "48000", "--force")
    check(r.returncode == 0, "render at 48000 Hz: %r" % r.stderr)
    expected = pr.to_int16(song_check.read_wav(rendered, sample_format=song_check.FLOAT32)[1])
    capture = os.path.join(work, "rate.raw")
    env = pace_home(work, 'pcm.pace48 { type velvanepace file "%s" rate 48000 }\n' % capture)
    configure(work, ["audiodevice pace48"])
    r = subprocess.run([ze.ZARNOW, "play", song], cwd=work, env=env, capture_output=True, text=True, timeout=120)
    check(r.returncode == 0 and "finished" in r.stdout, "48000 Hz device: %d %r" % (r.returncode, r.stderr))
    check("48000 Hz" in r.stdout and "44100 Hz" in r.stdout, "the command names the rates: %r" % r.stdout)
    played = pr.read_capture(capture)
    start = pr.first_sound(played)
    # The song's frames at 48000 Hz, found whole where it starts (it may
    # begin with a few zero samples before its first sound).
    k = pr.find_start(played, expected, start=max(start - 64, 0), probe=len(expected)) if start >= 0 else -1
    check(k >= 0 and start - k <= 64, "the capture holds the song rendered at 48000 Hz (%d frames) from frame %d: "
          "found at %d" % (len(expected), start, k))
    seconds = len(expected) / 48000.0
    print("FIGURE 48000 Hz device: the song lasts %.3f s (%d frames at 48000 Hz)" % (seconds, len(expected)))


def main():
    work = tempfile.mkdtemp(prefix="zarnow_play_")
    try:
        song = os.path.join(work, "tone.zarnow")
        ze.make_song(song, "tone", 61)  # 16 x 5292 frames, about 21 device blocks
        check_rates(work, song)
        check_failing_devices(work, song)
        long_song = os.path.join(work, "long.zarnow")
        ze.make_song(long_song, "tone", 61, 2000)  # 4 minutes: the stall always comes in the middle
        check_stalled_device(work, long_song)
        check_device_rate(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    ze.report()


main()
