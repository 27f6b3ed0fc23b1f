# SPDX-License-Identifier: MIT
"""The desktop's media-player interface, judged by playerctl: the real
`velmora` under Xvfb on a private session bus (dbus-run-session; the test
runs itself again inside one), its sound captured by the pacing device, the
tracks tones of their own pitch (track i: note 48 + 2i).

playerctl lists the player, reads its metadata (title, album, artist,
track number, length, track id) and status, and its play-pause, next,
previous, position (absolute and relative) and volume commands act on the
player (and Quit, sent by dbus-send, ends it): the sound stops and comes back, the pitch heard changes with the
track, the position read back follows the seek, the kept volume is the one
set (within what the player keeps). Without a session bus the player says so in one line and plays on.
"""
import os
import subprocess
import sys
import time
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.environ["VELVANE_SOURCE_DIR"], "tests/e2e/lib"))
import player_run as pr  # noqa: E402
from xvfb import Xvfb  # noqa: E402

LINES = 256  # 30.72 s per song (0.12 s a line)
INSIDE = "VELVANE_MPRIS_TEST_BUS"


def note_of(track):
    return 48 + 2 * track


def tone_hz(note):
    return 1045.375 * 2 ** ((note - 60) / 12)


def album(data):
    pr.make_pictures(data)
    work = os.path.dirname(data)
    for i, (path, _) in enumerate(pr.tracks()):
        pr.make_tone(os.path.join(work, path), note_of(i), LINES)


class PlayerMpris(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.xvfb = Xvfb().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.__exit__(None, None, None)

    def ctl(self, p, *args):
        res = p.tool("playerctl", "-p", "velmora", *args, timeout=30)
        self.assertEqual(res.returncode, 0, "playerctl %s: %s" % (" ".join(args), res.stderr))
        return res.stdout.strip()

    def wait_for(self, p, condition, what, timeout=20):
        p.wait_until(condition, timeout=timeout, what=what)

    def pitch_now(self, p):
        """The pitch of the newest half second of sound."""
        p.wait_frames(p.captured_frames() + pr.RATE // 2)
        sound = p.capture()
        return pr.peak_frequency(sound[-16384:])

    def test_playerctl_sees_and_drives_the_player(self):
        p = pr.Player(self.xvfb, album, session_bus=True)
        self.addCleanup(p.close)
        p.window()
        p.wait_until(lambda: pr.first_sound(p.capture()) >= 0, what="the first sound")
        self.wait_for(p, lambda: "velmora" in p.tool("playerctl", "-l").stdout.split(), "playerctl to list velmora")
        rows = pr.tracks()
        fields = "{{xesam:title}}|{{xesam:album}}|{{xesam:artist}}|{{xesam:trackNumber}}|{{mpris:length}}|" \
                 "{{mpris:trackid}}"
        # 256 lines x 5292 frames = 1354752 frames = 30720 ms = 30720000 us.
        # (playerctl quotes an object path.)
        self.assertEqual(self.ctl(p, "metadata", "--format", fields),
                         "%s|Velmora|Hollowtide|1|30720000|'/org/velmora/track/0'" % rows[0][1])
        self.assertEqual(self.ctl(p, "status"), "Playing")

        # play-pause: silent, then the sound again; each change is announced
        # (playerctl --follow prints what the PropertiesChanged signals say).
        follow = subprocess.Popen(["playerctl", "-p", "velmora", "--follow", "status"], env=p.env,
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: follow.poll() is None and follow.kill())
        time.sleep(0.5)
        self.ctl(p, "play-pause")
        self.wait_for(p, lambda: self.ctl(p, "status") == "Paused", "Paused")
        p.wait_frames(p.captured_frames() + pr.RATE // 2)
        quiet_from = p.captured_frames()
        p.wait_frames(quiet_from + pr.RATE // 2)
        self.assertEqual(np.abs(p.capture()[quiet_from:]).max(), 0, "silent while paused")
        held = float(self.ctl(p, "position"))
        time.sleep(1.0)
        self.assertEqual(float(self.ctl(p, "position")), held, "the position stands still while paused")
        self.ctl(p, "play-pause")
        self.wait_for(p, lambda: self.ctl(p, "status") == "Playing", "Playing")
        self.assertAlmostEqual(self.pitch_now(p), tone_hz(note_of(0)), delta=6)
        follow.terminate()
        announced = follow.communicate(timeout=30)[0].split()
        self.assertEqual(announced, ["Playing", "Paused", "Playing"], "the changes as announced")

        # next and previous: the metadata and the pitch follow.
        self.ctl(p, "next")
        self.wait_for(p, lambda: self.ctl(p, "metadata", "xesam:trackNumber") == "2", "track 2")
        self.assertEqual(self.ctl(p, "metadata", "xesam:title"), rows[1][1])
        time.sleep(0.5)
        self.assertAlmostEqual(self.pitch_now(p), tone_hz(note_of(1)), delta=6)
        self.ctl(p, "previous")
        self.wait_for(p, lambda: self.ctl(p, "metadata", "xesam:trackNumber") == "1", "track 1 again")
        time.sleep(0.5)
        self.assertAlmostEqual(self.pitch_now(p), tone_hz(note_of(0)), delta=6)

        # volume: read back, and heard (the tone at half its level).
        p.wait_frames(p.captured_frames() + pr.RATE)
        full = np.abs(p.capture()[-pr.RATE // 2:, 0]).max()
        self.ctl(p, "volume", "0.5")
        self.wait_for(p, lambda: abs(float(self.ctl(p, "volume")) - 0.5) < 1e-6, "volume 0.5")
        p.wait_frames(p.captured_frames() + pr.RATE)
        half = np.abs(p.capture()[-pr.RATE // 2:, 0]).max()
        self.assertAlmostEqual(half / full, 0.5, delta=0.02)
        # A volume beyond the loudest the player keeps (1e39 is not even a
        # float) is the loudest one, 100; then back to half.
        self.ctl(p, "volume", "1e39")
        self.wait_for(p, lambda: self.ctl(p, "volume") != "0.500000", "the volume to change")
        self.assertEqual(self.ctl(p, "volume"), "100.000000")
        self.ctl(p, "volume", "0.5")
        self.wait_for(p, lambda: abs(float(self.ctl(p, "volume")) - 0.5) < 1e-6, "volume 0.5 again")

        # position: to 20 s (the line nearest, 167 x 0.12 s = 20.04 s), then 5 s back.
        # (The tone started at line 0: from a line after it the song is silent.)
        self.ctl(p, "position", "20")
        self.wait_for(p, lambda: 20.0 <= float(self.ctl(p, "position")) < 21.5, "the position at 20 s")
        self.ctl(p, "position", "5-")
        self.wait_for(p, lambda: 15.0 <= float(self.ctl(p, "position")) < 16.5, "the position at 15 s")

        # Raise is answered; Quit ends the player as Escape does.
        for method in ("Raise", "Quit"):
            sent = p.tool("dbus-send", "--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.velmora",
                          "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2." + method)
            self.assertEqual(sent.returncode, 0, method + ": " + sent.stderr)
        self.assertEqual(p.proc.wait(timeout=30), 0, p.output())
        self.assertFalse(os.path.exists(os.path.join(p.dir, "log.txt")), "no log kept")
        self.assertIn("MPRIS: serving as org.mpris.MediaPlayer2.velmora", p.output())

    def test_without_a_bus_one_line_and_the_player_plays(self):
        p = pr.Player(self.xvfb, album)  # the bus's address taken away
        self.addCleanup(p.close)
        p.window()
        p.wait_until(lambda: pr.first_sound(p.capture()) >= 0, what="the first sound")
        status, _ = p.quit()
        self.assertEqual(status, 0, p.output())
        self.assertEqual(p.output().count("MPRIS: "), 1, p.output())
        self.assertIn("MPRIS: no session bus", p.output())


if __name__ == "__main__":
    if not os.environ.get(INSIDE):
        # Again, inside a session bus of its own.
        os.execvp("dbus-run-session", ["dbus-run-session", "--", "env", INSIDE + "=1", sys.executable,
                                       os.path.abspath(__file__)] + sys.argv[1:])
    unittest.main(verbosity=2)
