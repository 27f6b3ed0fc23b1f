# SPDX-License-Identifier: MIT
"""Where the real `velmora` takes its files from, and its command line, tried
as a user would in folders made here (each run with its own HOME and XDG
folders, sound to ALSA's null device through the user's configuration):

- a working folder with a config.ini and a data/ that holds no song of the
  album (a home folder, say) is not the source tree: the player reads the
  user's configuration, leaves the folder's log.txt as it was and writes
  nothing there;
- in place (a data/ with the album's songs) a log.txt that is not the
  player's is left alone, and said so;
- a user configuration that cannot be read (a folder of that name) is
  reported and the installed default read instead;
- a copy of the program in another bin/ takes the share folder beside it
  only when that holds the album, else the installed one;
- --help and --version answer and end with status 0, an unknown argument
  is refused with the usage line and status 2, and nothing starts before:
  no log, no state folder.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ["VELVANE_SOURCE_DIR"]
BUILD = os.environ["VELVANE_BUILD_DIR"]
sys.path.insert(0, os.path.join(SOURCE, "tests/e2e/lib"))
import player_run as pr  # noqa: E402
from xvfb import Xvfb  # noqa: E402

FIRST_SONG = "00_lantern_tide.zarnow"
BANNER = "\n\nVelvane Engine v1.5\n"


def installed_share():
    """The share folder the build names (its install prefix)."""
    with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
        prefix = re.search(r"^CMAKE_INSTALL_PREFIX:PATH=(.*)$", f.read(), re.M).group(1)
    return prefix + "/share/velmora/"


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        return re.search(r"project\(\w+ VERSION ([0-9.]+)", f.read()).group(1)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def read(path):
    with open(path, encoding="latin-1") as f:
        return f.read()


class Folders:
    """A HOME with XDG folders and a working folder, removed at the end."""

    def __init__(self, test):
        self.root = tempfile.mkdtemp(prefix="velmora_paths_")
        test.addCleanup(shutil.rmtree, self.root, True)
        self.home = os.path.join(self.root, "home")
        self.config = os.path.join(self.home, "cfg")
        self.state = os.path.join(self.home, "state")
        self.work = os.path.join(self.root, "work")
        os.makedirs(self.work)
        os.makedirs(self.home)

    def env(self, base):
        # (LC_ALL: xprop shows UTF-8 titles as they are.)
        env = dict(base, HOME=self.home, XDG_CONFIG_HOME=self.config, XDG_STATE_HOME=self.state, LC_ALL="C.UTF-8")
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.pop("XDG_RUNTIME_DIR", None)
        return env

    def user_config(self, text):
        write(os.path.join(self.config, "velmora", "config.ini"), text)


class PlayerPaths(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.xvfb = Xvfb().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.__exit__(None, None, None)

    def run_until_window(self, program, folders, title, args=()):
        """Starts the program, waits for its window named `title`, ends it
        with Escape; returns its output."""
        env = folders.env(self.xvfb.env)
        proc = subprocess.Popen([program, *args], cwd=folders.work, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        try:
            found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(proc.pid)], env=env,
                                   capture_output=True, text=True, timeout=60)
            wid = found.stdout.split()[0]
            name = subprocess.run(["xprop", "-id", wid, "WM_NAME"], env=env, capture_output=True, text=True).stdout
            self.assertIn('"%s"' % title, name)
            self.log_while_running = read(os.path.join(folders.state, "velmora", "log.txt"))
            subprocess.run(["xdotool", "windowfocus", "--sync", wid], env=env, timeout=30)
            subprocess.run(["xdotool", "key", "Escape"], env=env, timeout=30)
            out, _ = proc.communicate(timeout=60)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(proc.returncode, 0, out.decode(errors="replace")[-2000:])
        return out.decode(errors="replace")

    def test_a_folder_with_config_and_data_but_no_album_is_not_the_source_tree(self):
        f = Folders(self)
        write(os.path.join(f.work, "config.ini"), "windowname Wrong Velmora\naudiodevice null\n")
        os.makedirs(os.path.join(f.work, "data"))
        write(os.path.join(f.work, "data", "notes.txt"), "a folder that happens to be called data\n")
        write(os.path.join(f.work, "log.txt"), "my own log\n")
        f.user_config("windowname User Velmora\naudiodevice null\n")
        self.run_until_window(pr.VELMORA, f, "User Velmora")
        self.assertTrue(self.log_while_running.startswith(BANNER), "the log is in the state folder")
        self.assertEqual(read(os.path.join(f.work, "log.txt")), "my own log\n", "the folder's log.txt left alone")
        self.assertEqual(sorted(os.listdir(f.work)), ["config.ini", "data", "log.txt"], "nothing written here")

    def test_in_place_a_log_that_is_not_ours_is_left_alone(self):
        f = Folders(self)
        write(os.path.join(f.work, "config.ini"), "windowname In Place\naudiodevice null\n")
        write(os.path.join(f.work, "data", FIRST_SONG), "")
        write(os.path.join(f.work, "log.txt"), "my own log\n")
        env = f.env(self.xvfb.env)
        proc = subprocess.Popen([pr.VELMORA], cwd=f.work, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^In Place$"], env=env,
                               capture_output=True, text=True, timeout=60)
        wid = found.stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], env=env, timeout=30)
        subprocess.run(["xdotool", "key", "Escape"], env=env, timeout=30)
        out, _ = proc.communicate(timeout=60)
        out = out.decode(errors="replace")
        self.assertEqual(proc.returncode, 0, out[-2000:])
        self.assertIn("MAIN: log.txt is not a log of this program; it is left alone and no log is written\n", out)
        self.assertEqual(read(os.path.join(f.work, "log.txt")), "my own log\n")

    def test_an_unreadable_user_configuration_is_reported(self):
        f = Folders(self)
        os.makedirs(os.path.join(f.config, "velmora", "config.ini"))  # a folder: cannot be read
        share = installed_share()
        env = f.env(dict(self.xvfb.env, DISPLAY=":4093"))  # no server: the start ends early
        done = subprocess.run([pr.VELMORA], cwd=f.work, env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 1)
        self.assertIn("MAIN: cannot read the configuration %s/velmora/config.ini, reading %sconfig.ini instead\n"
                      % (f.config, share), done.stdout)

    def test_a_copied_program_takes_the_share_beside_it_only_with_the_album(self):
        for with_album in (False, True):
            with self.subTest(with_album=with_album):
                f = Folders(self)
                f.user_config("audiodevice null\n")
                other = os.path.join(f.root, "other")
                os.makedirs(os.path.join(other, "bin"))
                program = os.path.join(other, "bin", "velmora")
                shutil.copy(pr.VELMORA, program)
                beside = os.path.join(other, "share", "velmora")
                os.makedirs(os.path.join(beside, "data"))
                if with_album:
                    shutil.copy(os.path.join(SOURCE, "data", FIRST_SONG), os.path.join(beside, "data", FIRST_SONG))
                out = self.run_until_window(program, f, "00 Lantern Tide \u2014 Velmora" if with_album else "Velmora")
                missing = "ERROR: song %s/data/%s is missing or cannot be read" % (beside, FIRST_SONG)
                if with_album:
                    self.assertNotIn(missing, out, "the album beside the program is played")
                else:
                    self.assertNotIn(beside + "/data/", out, "a share folder without the album is not taken")
                    installed_song = installed_share() + "data/" + FIRST_SONG
                    if not os.path.exists(installed_song):
                        self.assertIn("ERROR: song %s is missing or cannot be read" % installed_song, out)

    def test_the_command_line(self):
        f = Folders(self)
        write(os.path.join(f.work, "config.ini"), "audiodevice null\n")
        write(os.path.join(f.work, "data", FIRST_SONG), "")
        env = f.env(dict(self.xvfb.env, DISPLAY=":4093"))
        cases = [
            (["--help"], 0, "usage: velmora [--fullscreen] [--help] [--version]\n", ""),
            (["--version"], 0, "velmora %s\n" % project_version(), ""),
            (["--bogus"], 2, "", "velmora: unknown argument '--bogus'\nusage: velmora [--fullscreen] [--help] [--version]\n"),
            (["--fullscreen", "x.zarnow"], 2, "", "velmora: unknown argument 'x.zarnow'\n"),
        ]
        for args, status, out_start, err_start in cases:
            with self.subTest(args=args):
                done = subprocess.run([pr.VELMORA, *args], cwd=f.work, env=env, capture_output=True, text=True,
                                      timeout=60)
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)
                self.assertTrue(done.stdout.startswith(out_start), done.stdout)
                self.assertTrue(done.stderr.startswith(err_start), done.stderr)
                if status == 2:
                    self.assertEqual(done.stdout, "")
                    self.assertEqual(len(done.stderr.splitlines()), 2)
                # Nothing started: no log, no state folder.
                self.assertFalse(os.path.exists(os.path.join(f.work, "log.txt")))
                self.assertFalse(os.path.exists(f.state))
        help_text = subprocess.run([pr.VELMORA, "--help"], env=env, capture_output=True, text=True).stdout
        for key in ("Space", "Shift+Left", "Home", "F11", "Escape"):
            self.assertIn(key, help_text)


if __name__ == "__main__":
    unittest.main(verbosity=2)
