"""What `make install` puts on a machine, tried as a user would. A Release
build of the programs with GCC is installed into a temporary DESTDIR; then,
from other working directories with their own HOME and XDG folders:
- the installed velmora plays and draws, with the user's configuration and the
  installed album; its log lives in the state folder (made with mode 0700)
  while it runs and is removed at a clean exit; a config.ini in the working
  directory without a data/ folder beside it is not read;
- with ignored XDG values (relative) a failed start keeps its log under
  ~/.local/state;
- `zarnow info` describes an installed song, and `zarnow play` takes its
  device from the installed default configuration when the user has none;
- the menu entry passes desktop-file-validate, the icon renders, the manual
  pages pass groff with warnings shown, and the uninstall removes every file.
"""
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile

import numpy as np

SOURCE = os.environ["VELVANE_SOURCE_DIR"]
BUILD = os.environ["VELVANE_BUILD_DIR"]
sys.path.insert(0, os.path.join(SOURCE, "tests/e2e/lib"))
import player_run as pr  # noqa: E402
from xvfb import Xvfb  # noqa: E402

RELEASE = os.path.join(BUILD, "install-release")  # kept between runs, so rebuilds are short
PREFIX = "/usr/local"
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=kw.pop("timeout", 600), **kw)


def build_and_install(stage):
    jobs = str(min(6, len(os.sched_getaffinity(0))))
    configure = ["cmake", "-S", SOURCE, "-B", RELEASE, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                 "-DVELVANE_TESTS=OFF", "-DVELVANE_WERROR=" + os.environ.get("VELVANE_WERROR", "OFF"),
                 "-DCMAKE_C_COMPILER=gcc", "-DCMAKE_CXX_COMPILER=g++", "-DCMAKE_INSTALL_PREFIX=" + PREFIX]
    for step in (configure, ["cmake", "--build", RELEASE, "-j", jobs, "--target", "velmora", "zarnow", "velvane-studio"],
                 ["cmake", "--install", RELEASE]):
        done = run(step, env=dict(os.environ, DESTDIR=stage))
        if done.returncode != 0:
            raise AssertionError(" ".join(step) + " failed:\n" + done.stdout[-3000:] + done.stderr[-3000:])
    with open(os.path.join(RELEASE, "install_manifest.txt")) as f:  # paths without DESTDIR
        return [stage + line.strip() for line in f if line.strip()]


def installed_tree(stage, manifest):
    root = stage + PREFIX
    share = root + "/share"
    expected = [root + "/bin/velmora", root + "/bin/zarnow", share + "/velmora/config.ini",
                share + "/applications/velmora.desktop", share + "/icons/hicolor/scalable/apps/velmora.svg",
                share + "/man/man1/velmora.1", share + "/man/man1/zarnow.1",
                root + "/bin/velvane-studio", share + "/applications/velvane-studio.desktop",
                share + "/icons/hicolor/scalable/apps/velvane-studio.svg", share + "/man/man1/velvane-studio.1"]
    album = sorted(n for n in os.listdir(os.path.join(SOURCE, "data")) if n.endswith((".zarnow", ".jpg")))
    check(len(album) == 21, "the album has 16 songs and 5 pictures, found %d files" % len(album))
    expected += [share + "/velmora/data/" + n for n in album]
    check(sorted(manifest) == sorted(expected), "installed files:\n%s\nexpected:\n%s" % (manifest, expected))
    for name in album:
        with open(os.path.join(SOURCE, "data", name), "rb") as a, open(share + "/velmora/data/" + name, "rb") as b:
            check(a.read() == b.read(), "installed %s equals the source" % name)
    for program in ("velmora", "zarnow"):
        check(os.access(root + "/bin/" + program, os.X_OK), program + " is executable")
    return root


def user_home(parent, name, asound):
    """A HOME whose .asoundrc routes the lines in asound through the pacing device."""
    home = os.path.join(parent, name)
    os.makedirs(home)
    pr.write_asoundrc(home, asound)
    return home


def player_plays_and_draws(x, root, tmp):
    capture = os.path.join(tmp, "player.raw")
    home = user_home(tmp, "home", 'pcm.pace { type velvanepace file "%s" }\n' % capture)
    config, state = os.path.join(home, "cfg"), os.path.join(home, "state")
    os.makedirs(os.path.join(config, "velmora"))
    with open(os.path.join(config, "velmora", "config.ini"), "w") as f:
        f.write("audiodevice pace\nwindowname Installed Velmora\n")
    work = os.path.join(tmp, "work")
    os.makedirs(work)
    with open(os.path.join(work, "config.ini"), "w") as f:  # no data/ beside it: not read
        f.write("windowname Wrong Velmora\naudiodevice null\n")
    env = dict(x.env, HOME=home, XDG_CONFIG_HOME=config, XDG_STATE_HOME=state)
    out = open(os.path.join(tmp, "player.out"), "w+")
    proc = subprocess.Popen([root + "/bin/velmora"], cwd=work, env=env, stdout=out, stderr=subprocess.STDOUT)
    log = os.path.join(state, "velmora", "log.txt")
    try:
        found = run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Installed Velmora$"],
                    env=env, timeout=60)
        wid = found.stdout.split()[0] if found.stdout.split() else None
        if not check(wid is not None, "the window takes its title from the user's configuration"):
            return
        check(os.path.exists(log), "the log is in the state folder while the player runs")
        for folder in (state, os.path.join(state, "velmora")):
            check(stat.S_IMODE(os.stat(folder).st_mode) == 0o700, folder + " was made with mode 0700")
        pr.wait_until(lambda: pr.frames_in(capture) >= 2 * pr.RATE, proc, 60, "two seconds of sound")
        sound = pr.read_capture(capture)
        check(np.abs(sound).max() > 1000, "the first installed song is heard")
        picture = pr.picture(env, os.path.join(tmp, "installed.png"), wid).astype(np.int32)
        check(picture.std() > 10 and picture.max() > 100, "the window shows the installed pictures")
        run(["xdotool", "windowfocus", "--sync", wid], env=env, timeout=30)
        run(["xdotool", "key", "--delay", "50", "Escape"], env=env, timeout=30)
        check(proc.wait(timeout=60) == 0, "Escape ends the installed player with status 0")
        check(not os.path.exists(log), "a clean exit removes the log from the state folder")
        check(os.path.isdir(os.path.join(state, "velmora")), "the state folder stays")
        check(not os.path.exists(os.path.join(work, "log.txt")), "nothing is written to the working directory")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        out.seek(0)
        text = out.read()
        out.close()
        if failures:
            print(text[-3000:])


def failed_start_keeps_log_under_home(root, tmp):
    home = user_home(tmp, "home2", "")
    work = os.path.join(tmp, "work2")
    os.makedirs(work)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME="cfg", XDG_STATE_HOME="state", DISPLAY=":12345")
    done = run([root + "/bin/velmora"], cwd=work, env=env, timeout=60)
    check(done.returncode == 1, "a start without display exits with 1, got %d" % done.returncode)
    log = os.path.join(home, ".local/state/velmora/log.txt")
    check(os.path.exists(log), "relative XDG values are ignored: the log stays in ~/.local/state/velmora")
    if os.path.exists(log):
        with open(log, encoding="latin-1") as f:
            check("could not open display" in f.read(), "the log tells why the start failed")
    check(os.listdir(work) == [], "no relative XDG folder is made in the working directory")


def zarnow_info_and_play(root, tmp):
    song = root + "/share/velmora/data/00_lantern_tide.zarnow"
    work = os.path.join(tmp, "work3")
    os.makedirs(work)
    info = run([root + "/bin/zarnow", "info", song], cwd=work, timeout=60)
    lines = info.stdout.splitlines()
    modules = [l for l in lines if l.startswith("module ")]
    count = [l for l in lines if l.startswith("modules: ")]
    check(info.returncode == 0 and lines[:1] == ["name: Lantern Tide"] and count == ["modules: %d" % len(modules)]
          and len(modules) > 1, "zarnow info describes an installed song:\n" + info.stdout + info.stderr)

    # No user configuration: the installed one names the device "default",
    # which this HOME's ALSA configuration sends to the pacing device.
    capture = os.path.join(tmp, "zarnow.raw")
    home = user_home(tmp, "home3", 'pcm.!default { type velvanepace file "%s" }\n' % capture)
    env = dict(os.environ, HOME=home)
    env.pop("XDG_CONFIG_HOME", None)
    proc = subprocess.Popen([root + "/bin/zarnow", "play", song], cwd=work, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    try:
        pr.wait_until(lambda: pr.frames_in(capture) >= pr.RATE // 2, proc, 60,
                      "zarnow play through the configured device")
        proc.send_signal(signal.SIGINT)
        out, _ = proc.communicate(timeout=60)
        check(proc.returncode == 0 and out.rstrip().endswith("stopped"), "zarnow play stops on Ctrl-C:\n" + out)
        check(np.abs(pr.read_capture(capture)).max() > 0, "zarnow play is heard")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def desktop_icon_and_manuals(root, tmp):
    share = root + "/share"
    done = run(["desktop-file-validate", share + "/applications/velmora.desktop"], timeout=60)
    check(done.returncode == 0 and not (done.stdout + done.stderr).strip(),
          "desktop-file-validate: " + done.stdout + done.stderr)
    png = os.path.join(tmp, "icon.png")
    done = run(["rsvg-convert", "-w", "64", "-h", "64", share + "/icons/hicolor/scalable/apps/velmora.svg",
                "-o", png], timeout=60)
    if check(done.returncode == 0, "the icon renders: " + done.stderr):
        rgba = subprocess.run(["/usr/bin/convert", png, "-depth", "8", "rgba:-"], capture_output=True,
                              check=True, timeout=60).stdout
        icon = np.frombuffer(rgba, np.uint8).reshape(64, 64, 4).astype(np.int32)
        check((icon[:, :, 3] > 0).mean() > 0.8, "the icon fills its square")
        check(icon[:, :, :3].std() > 20, "the icon is a picture, not a flat colour")
    for page, words in (("velmora.1", ["XDG_CONFIG_HOME", "XDG_STATE_HOME", PREFIX + "/share/velmora/data/"]),
                        ("zarnow.1", ["render", "play", PREFIX + "/share/velmora/config.ini"])):
        done = run(["groff", "-man", "-Tutf8", "-ww", share + "/man/man1/" + page], timeout=60)
        check(done.returncode == 0 and not done.stderr, page + " through groff: " + done.stderr)
        text = re.sub(r".\x08", "", done.stdout)  # bold and underline by overstriking
        for word in words:
            check(word in text, "%s names %s" % (page, word))
        check("@" not in text, page + " has every placeholder filled")


def uninstall_removes_everything(stage):
    done = run(["bash", os.path.join(SOURCE, "scripts/uninstall.sh"), os.path.join(RELEASE, "install_manifest.txt")],
               env=dict(os.environ, DESTDIR=stage), timeout=60)
    check(done.returncode == 0, "uninstall: " + done.stderr)
    left = [os.path.join(d, n) for d, _, names in os.walk(stage) for n in names]
    check(left == [], "uninstall leaves no file: %s" % left)
    check(not os.path.exists(stage + PREFIX + "/share/velmora"), "uninstall removes the share folder")


tmp = tempfile.mkdtemp(prefix="velmora_install_")
try:
    stage = os.path.join(tmp, "stage")
    manifest = build_and_install(stage)
    root = installed_tree(stage, manifest)
    with Xvfb() as x:
        player_plays_and_draws(x, root, tmp)
    failed_start_keeps_log_under_home(root, tmp)
    zarnow_info_and_play(root, tmp)
    desktop_icon_and_manuals(root, tmp)
    uninstall_removes_everything(stage)
finally:
    shutil.rmtree(tmp, ignore_errors=True)
for f in failures:
    print("FAIL:", f)
print(f"{0 if failures else 1} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
