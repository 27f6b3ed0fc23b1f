# SPDX-License-Identifier: MIT
"""What `make install` puts on a machine, tried as a packager and a user
would. The programs are built as a Debian package build does (build type
None, the compiler and linker flags of dpkg-buildflags, prefix /usr, and no
GoogleTest: the build says the tests are left out) and installed into a
temporary DESTDIR by the install script make install runs, over a zarnow
that was there before; the tree holds the licences, the AppStream metadata
(which appstreamcli accepts) and programs and manual pages of the build's
version. Then, from other working directories with their own HOME and XDG
folders:
- the installed velmora plays and draws, with the user's configuration and the
  installed album; its log lives in the state folder (made with mode 0700)
  while it runs and is removed at a clean exit; a config.ini in the working
  directory without a data/ folder beside it is not read;
- with ignored XDG values (relative) a failed start keeps its log under
  ~/.local/state;
- `zarnow info` describes an installed song, and `zarnow play` takes its
  device from the installed default configuration when the user has none;
  a render of an installed song carries the album's tags;
- the menu entry passes desktop-file-validate, the icon renders, the manual
  pages pass groff with warnings shown;
- the uninstall refuses another DESTDIR, removes every file the install
  created, keeps the zarnow installed over the one that was there before (the
  install and the uninstall each name it), and leaves no folder it made.
"""
import json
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

RELEASE = os.path.join(BUILD, "install-debian")  # kept between runs, so rebuilds are short
PREFIX = "/usr"
OLD_ZARNOW = b"#!/bin/sh\necho the zarnow that was there before\n"
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=kw.pop("timeout", 600), **kw)


def debian_flags():
    """The environment of a Debian package build: dpkg-buildflags' flags (the
    preprocessor's go with the compilers', as debhelper passes them)."""
    flags = {name: run(["dpkg-buildflags", "--get", name], cwd=SOURCE).stdout.strip()
             for name in ("CFLAGS", "CXXFLAGS", "CPPFLAGS", "LDFLAGS")}
    return {"CFLAGS": flags["CFLAGS"] + " " + flags["CPPFLAGS"], "CXXFLAGS": flags["CXXFLAGS"] + " " + flags["CPPFLAGS"],
            "LDFLAGS": flags["LDFLAGS"]}


def build_and_install(stage):
    jobs = str(min(6, len(os.sched_getaffinity(0))))
    env = dict(os.environ, **debian_flags())
    configure = ["cmake", "-S", SOURCE, "-B", RELEASE, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=None",
                 "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                 "-DVELVANE_WERROR=" + os.environ.get("VELVANE_WERROR", "OFF"),
                 "-DCMAKE_C_COMPILER=gcc", "-DCMAKE_CXX_COMPILER=g++", "-DCMAKE_INSTALL_PREFIX=" + PREFIX]
    done = run(configure, env=env)
    if done.returncode != 0:
        raise AssertionError("configure failed:\n" + done.stdout[-3000:] + done.stderr[-3000:])
    check("GoogleTest not found: the tests are not built" in done.stdout,
          "without GoogleTest the build says the tests are left out:\n" + done.stdout[-2000:])
    done = run(["cmake", "--build", RELEASE, "-j", jobs, "--target", "velmora", "zarnow", "velvane-studio"], env=env)
    if done.returncode != 0:
        raise AssertionError("build failed:\n" + done.stdout[-3000:] + done.stderr[-3000:])
    # A zarnow of another origin is there before the install, with the
    # modification time of the one built (which CMake alone would take for
    # the same file and leave in place).
    os.makedirs(stage + PREFIX + "/bin")
    old = stage + PREFIX + "/bin/zarnow"
    with open(old, "wb") as f:
        f.write(OLD_ZARNOW)
    built = os.stat(os.path.join(RELEASE, "zarnow"))
    os.utime(old, ns=(built.st_atime_ns, built.st_mtime_ns))
    done = run(["bash", os.path.join(SOURCE, "scripts/install.sh"), RELEASE], env=dict(env, DESTDIR=stage))
    if done.returncode != 0:
        raise AssertionError("install failed:\n" + done.stdout[-3000:] + done.stderr[-3000:])
    check(open(old, "rb").read() != OLD_ZARNOW, "the install replaces the zarnow that was there")
    check(("replaced %s: a file of that name was there before; make uninstall leaves the installed one" % old)
          in done.stdout, "the install says which file it replaced:\n" + done.stdout[-2000:])
    with open(os.path.join(RELEASE, "install_manifest.txt")) as f:  # paths without DESTDIR
        return [stage + line.strip() for line in f if line.strip()]


def project_version():
    """The version the build declares, from its cache."""
    with open(os.path.join(RELEASE, "CMakeCache.txt")) as f:
        found = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(\S+)$", f.read(), re.M)
    return found.group(1) if found else None


def versions_licences_and_metadata(root):
    version = project_version()
    check(version == "1.0.0", "the build declares version 1.0.0, found %r" % version)
    done = run([root + "/bin/zarnow", "--version"], timeout=60)
    check(done.returncode == 0 and done.stdout.splitlines()[:1] == ["zarnow (Velvane Engine) %s" % version],
          "zarnow --version: %r" % done.stdout)
    for page in ("velmora.1", "zarnow.1"):
        with open(root + "/share/man/man1/" + page) as f:
            title = next((line for line in f if line.startswith(".TH ")), "")
        check(('"Velmora %s"' % version) in title, "%s's footer names version %s: %r" % (page, version, title))
    doc = root + "/share/doc/velmora/"
    for name, words in (("LICENSE", ["MIT License", "the Velvane developers", "Velmora"]),
                        ("LICENSE-fonts", ["SIL OPEN FONT LICENSE Version 1.1", "Dimitar Toshkov Zhekov"])):
        text = open(doc + name).read() if os.path.exists(doc + name) else ""
        for word in words:
            check(word in text, "the installed %s holds %r" % (name, word))
    metainfo = root + "/share/metainfo/velmora.metainfo.xml"
    done = run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo], timeout=60)
    check(done.returncode == 0, "appstreamcli validate: " + done.stdout + done.stderr)
    text = open(metainfo).read() if os.path.exists(metainfo) else ""
    check('<release version="%s"' % version in text and "velmora.desktop" in text,
          "the metadata names the release %s and launches velmora.desktop" % version)


def installed_tree(stage, manifest):
    root = stage + PREFIX
    share = root + "/share"
    expected = [root + "/bin/velmora", root + "/bin/zarnow", share + "/velmora/config.ini",
                share + "/applications/velmora.desktop", share + "/icons/hicolor/scalable/apps/velmora.svg",
                share + "/metainfo/velmora.metainfo.xml", share + "/doc/velmora/LICENSE",
                share + "/doc/velmora/LICENSE-fonts", share + "/man/man1/velmora.1", share + "/man/man1/zarnow.1",
                root + "/bin/velvane-studio", share + "/applications/velvane-studio.desktop",
                share + "/icons/hicolor/scalable/apps/velvane-studio.svg", share + "/man/man1/velvane-studio.1"]
    album = sorted(n for n in os.listdir(os.path.join(SOURCE, "data")) if n.endswith((".zarnow", ".jpg")))
    check(len(album) == 21, "the album has 16 songs and 5 pictures, found %d files" % len(album))
    expected += [share + "/velmora/data/" + n for n in album]
    presets = sorted(n for n in os.listdir(os.path.join(SOURCE, "presets")) if n.endswith(".zsyn"))
    check(len(presets) >= 4, "the studio's presets: %s" % presets)
    expected += [share + "/velmora/presets/" + n for n in presets]
    check(sorted(manifest) == sorted(expected), "installed files:\n%s\nexpected:\n%s" % (manifest, expected))
    for name in album:
        with open(os.path.join(SOURCE, "data", name), "rb") as a, open(share + "/velmora/data/" + name, "rb") as b:
            check(a.read() == b.read(), "installed %s equals the source" % name)
    for name in presets:
        with open(os.path.join(SOURCE, "presets", name), "rb") as a, open(share + "/velmora/presets/" + name, "rb") as b:
            check(a.read() == b.read(), "installed preset %s equals the source" % name)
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
                      "zarnow play through the configured device", output=lambda: proc.communicate()[0])
        proc.send_signal(signal.SIGINT)
        out, _ = proc.communicate(timeout=60)
        check(proc.returncode == -signal.SIGINT and out.rstrip().endswith("stopped"),
              "zarnow play stops on Ctrl-C and dies by it:\n" + out)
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


def uninstall_removes_what_it_made(stage):
    uninstall = ["bash", os.path.join(SOURCE, "scripts/uninstall.sh"), os.path.join(RELEASE, "install_record.txt")]
    # An uninstall without the DESTDIR of the install would reach for the
    # system's own /usr/bin/velmora: refused, nothing removed.
    for destdir in ("", stage + "/other"):
        done = run(uninstall, env=dict(os.environ, DESTDIR=destdir), timeout=60)
        check(done.returncode == 1 and ("went to DESTDIR='%s'" % stage) in done.stderr,
              "uninstall with DESTDIR=%r is refused: %d %r" % (destdir, done.returncode, done.stderr))
        check(os.path.exists(stage + PREFIX + "/bin/velmora"), "a refused uninstall removes nothing")
    done = run(uninstall, env=dict(os.environ, DESTDIR=stage), timeout=60)
    check(done.returncode == 0, "uninstall: " + done.stderr)
    check(("kept %s%s/bin/zarnow: the install replaced a file of that name, so the installed one stays"
           % (stage, PREFIX)) in done.stdout,
          "the uninstall says it keeps the zarnow in the place of the one that was there before:\n"
          + done.stdout[-2000:])
    left = sorted(os.path.join(d, n) for d, _, names in os.walk(stage) for n in names)
    check(left == [stage + PREFIX + "/bin/zarnow"], "uninstall leaves only the replaced zarnow: %s" % left)
    folders = sorted(d for d, _, _ in os.walk(stage))
    check(folders == [stage, stage + "/usr", stage + PREFIX + "/bin"],
          "uninstall removes the folders the install made and no other: %s" % folders)


def album_tags_from_the_installed_album(root, tmp):
    """An installed song of the album renders with the album's names and its
    track number; the FLAC decodes to the samples of the WAV render."""
    song = root + "/share/velmora/data/03_undertow.zarnow"
    out = os.path.join(tmp, "undertow.flac")
    done = run([root + "/bin/zarnow", "render", song, out, "--rate", "22050"], cwd=tmp, timeout=120)
    check(done.returncode == 0, "render of an installed song: " + done.stderr)
    probe = run(["ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "json", out], timeout=60)
    tags = {k.lower(): v for k, v in json.loads(probe.stdout or "{}").get("format", {}).get("tags", {}).items()}
    check(tags == {"title": "Undertow", "artist": "Hollowtide", "album": "Velmora", "track": "4"},
          "the installed album's tags (03_ is track 3 + 1): %r" % tags)


tmp = tempfile.mkdtemp(prefix="velmora_install_")
try:
    stage = os.path.join(tmp, "stage")
    manifest = build_and_install(stage)
    root = installed_tree(stage, manifest)
    versions_licences_and_metadata(root)
    with Xvfb() as x:
        player_plays_and_draws(x, root, tmp)
    failed_start_keeps_log_under_home(root, tmp)
    zarnow_info_and_play(root, tmp)
    desktop_icon_and_manuals(root, tmp)
    album_tags_from_the_installed_album(root, tmp)
    uninstall_removes_what_it_made(stage)
finally:
    shutil.rmtree(tmp, ignore_errors=True)
for f in failures:
    print("FAIL:", f)
print(f"{0 if failures else 1} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
