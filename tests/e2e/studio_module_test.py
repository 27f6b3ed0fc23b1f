# SPDX-License-Identifier: MIT
"""Controller editing in the real velvane-studio's module view under Xvfb,
driven through X as a user drives it, judged by the saved file, `zarnow
render` and numpy.

From a song of a saw Generator into a Filter into the output with one held
note (song_maker filtered): a click on the Filter's box shows its sliders;
500 typed into the Freq slider's value field and Enter set it, Right and
Shift+Right step it by one unit and by a tenth of the range (500 + 1 + 1400
= 1901), a double click on the track gives the default 14000 back, and 500
typed again is saved by Ctrl+S without Enter: the file's Filter holds 500
in its Freq controller, `zarnow info` still lists the three modules, and
the render of the saved song has its energy above 2 kHz far below that of
the song with the Filter wide open. While the largest album song plays, a
slider dragged at 60 moves a second for 5 seconds misses no buffer at the
pacing device, and one undo takes the whole drag back (the slider and the
window's title as before it). Screenshots are kept when
VELVANE_KEEP_STUDIO_SHOTS names a folder."""
import os
import shutil
import struct
import subprocess
import sys
import time
import wave

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import studio_support as st  # noqa: E402

check = st.Checks()
SONG_MAKER = os.path.join(st.BUILD, "tests/song/song_maker")

# The default layout at 1280 x 800: the network view's box, and the module
# view right of it (found by its background).
NETWORK_BOX = (10, 445, 800, 325)
VIEW_FILL = (0x20, 0x24, 0x2A)
# The module view's geometry (studio/module_view.cpp): a margin of 8, the
# value field from x 147 (the value column 150 less 3) and 110 wide, the
# first controller row 46 below the view's top (the margin and two header
# lines of 12 + 4 and a rule of 6), rows of 24: the name and the field on
# the row's first 13 pixels, the track from 14 to 20.
MARGIN, FIELD_X, FIELD_W, ROWS_TOP, ROW, TRACK_Y = 8, 147, 110, 46, 24, 17

FREQ = 1  # the Filter's cut-off is its controller 1, 0 .. 14000 Hz
CUT_OFF = 500


def view_origin(picture):
    """Top-left of the module view's window: its background right of the
    network view."""
    area = np.all(picture[430:, 822:] == np.array(VIEW_FILL, np.uint8), axis=2)
    ys, xs = np.nonzero(area)
    return int(xs.min()) + 822, int(ys.min()) + 430


def module_boxes(picture):
    """Centres (x, y) of the module boxes in the network, left to right and
    top to bottom in a column (the output's box has a colour of its own)."""
    x0, y0, w, h = NETWORK_BOX
    mask = np.all(picture[y0:y0 + h, x0:x0 + w] == np.array(st.MODULE_FILL, np.uint8), axis=2)
    def runs(indices):
        return [r for r in np.split(indices, np.nonzero(np.diff(indices) > 1)[0] + 1) if len(r) >= 6]

    boxes = []
    for columns in runs(np.nonzero(mask.any(axis=0))[0]):
        for rows in runs(np.nonzero(mask[:, columns].any(axis=1))[0]):
            boxes.append((x0 + int(columns.mean()), y0 + int(rows.mean())))
    return sorted(boxes)


def field(origin, row):
    return origin[0] + FIELD_X + 30, origin[1] + ROWS_TOP + row * ROW + 6


def track(origin, row, share):
    """A point share (0 .. 1) along the track of a view 451 pixels wide."""
    width = 451 - 2 * MARGIN
    return origin[0] + MARGIN + int(share * (width - 1)), origin[1] + ROWS_TOP + row * ROW + TRACK_Y


def press(s, origin, *keys):
    """Keys with the pointer over the module view, which was clicked last."""
    s.xdo("mousemove", origin[0] + 200, origin[1] + 20)
    s.xdo("key", "--delay", 40, *keys)
    time.sleep(0.25)


def controller_values(path, type_name):
    """The controller values of the first module of the type in a song file:
    its blocks are a 4-byte tag, a 32-bit size and the data; a module record
    has its type name in "STYP", one "CVAL" per controller, and ends with
    "SEND"."""
    data = open(path, "rb").read()
    at, kind, values = 0, None, []
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        at += 8 + size
        if tag == b"STYP":
            kind = body.split(b"\0")[0].decode()
        elif tag == b"CVAL":
            values.append(struct.unpack("<i", body)[0])
        elif tag == b"SEND":
            if kind == type_name:
                return values
            kind, values = None, []
    return None


def energy_above(path, hz):
    with wave.open(path) as w:
        rate, channels = w.getframerate(), w.getnchannels()
        pcm = np.frombuffer(w.readframes(w.getnframes()), np.int16).astype(np.float64)
    mono = pcm.reshape(-1, channels).mean(axis=1)
    power = np.abs(np.fft.rfft(mono)) ** 2
    freqs = np.fft.rfftfreq(len(mono), 1.0 / rate)
    return float(power[freqs > hz].sum()), float(power.sum())


def open_in_studio(x, home, work, name, shot):
    """The studio with the song `name` of work open; the studio, the module
    view's origin and the module boxes of its first screenshot."""
    s = st.Studio(x, home, [name], work=work)
    try:
        s.wait_output("STUDIO: Opened %s" % name)
        picture = s.screenshot(shot)
        return s, view_origin(picture), module_boxes(picture)
    except BaseException:
        s.close()
        raise


def saved_freq(s, path, count):
    s.key("ctrl+s")
    s.wait_output("STUDIO: Saved filtered.zarnow", count=count)
    values = controller_values(path, "Filter")
    return values[FREQ] if values and len(values) > FREQ else None


def type_a_cut_off(x, work, shots):
    song = os.path.join(work, "filtered.zarnow")
    subprocess.run([SONG_MAKER, "filtered", song], check=True, timeout=60)
    wide = os.path.join(work, "wide.wav")
    st.render(song, wide)
    home = st.Home()
    s, origin, boxes = open_in_studio(x, home, work, "filtered.zarnow", os.path.join(shots, "module-none.png"))
    try:
        check(len(boxes) == 2, "the network shows the Generator's and the Filter's boxes: %s" % boxes)
        if len(boxes) != 2:
            return
        s.click(*boxes[1])  # the Filter, right of the Generator
        time.sleep(0.3)
        s.screenshot(os.path.join(shots, "module-filter.png"))
        s.click(*field(origin, FREQ))
        press(s, origin, "5", "0", "0")
        s.screenshot(os.path.join(shots, "module-typing.png"))
        press(s, origin, "Return")
        s.screenshot(os.path.join(shots, "module-typed.png"))
        check(saved_freq(s, song, 1) == CUT_OFF, "the typed cut-off is saved")
        press(s, origin, "Right", "shift+Right")
        got = saved_freq(s, song, 2)
        check(got == CUT_OFF + 1 + 1400, "Right and Shift+Right step by 1 and 14000 / 10: %s" % got)
        s.xdo("mousemove", *track(origin, FREQ, 0.25))
        s.xdo("click", "--repeat", 2, "--delay", 80, 1)
        time.sleep(0.4)
        got = saved_freq(s, song, 3)
        check(got == 14000, "a double click on the track gives the default: %s" % got)
        s.click(*field(origin, FREQ))
        press(s, origin, "5", "0", "0")
        check(saved_freq(s, song, 4) == CUT_OFF, "Ctrl+S takes the value being typed and saves it")
        s.screenshot(os.path.join(shots, "module-saved.png"))
    finally:
        s.close()
        home.remove()
    info = subprocess.run([st.ZARNOW, "info", song], capture_output=True, text=True, timeout=60).stdout
    check('module 2: Filter "Filter" links 1' in info and "modules: 3" in info,
          "zarnow info lists the Generator into the Filter: %r" % info)
    cut = os.path.join(work, "cut.wav")
    st.render(song, cut)
    above_cut, total_cut = energy_above(cut, 2000)
    above_wide, total_wide = energy_above(wide, 2000)
    print("energy above 2 kHz: %.3g with the cut-off at %d Hz, %.3g wide open (%.1f dB)"
          % (above_cut, CUT_OFF, above_wide, 10 * np.log10(max(above_cut, 1e-30) / max(above_wide, 1e-30))))
    # A two-pole low pass 2 octaves above its cut-off is near 24 dB down;
    # "far below" asks for 20 dB (a hundredth of the energy).
    check(total_cut > 0 and above_cut < 0.01 * above_wide,
          "the energy above 2 kHz is far below the open filter's: %.3g vs %.3g" % (above_cut, above_wide))


def drag_while_playing(x, work, shots):
    shutil.copy(st.album("02_harbour_lights.zarnow"), os.path.join(work, "album.zarnow"))
    home = st.Home()
    s, origin, boxes = open_in_studio(x, home, work, "album.zarnow", os.path.join(shots, "album-opened.png"))
    try:
        check(len(boxes) > 0, "the album song's modules show")
        if not boxes:
            return
        s.click(*boxes[0])
        time.sleep(0.3)
        title = s.title()
        band = (origin[1] + ROWS_TOP + TRACK_Y - 3, origin[1] + ROWS_TOP + TRACK_Y + 5)
        before = s.screenshot(os.path.join(shots, "album-module.png"))[band[0]:band[1], origin[0]:origin[0] + 451]
        s.key("space")
        s.wait_output("STUDIO: Playing from line 0")
        time.sleep(1.0)
        underruns = s.underruns()
        start = track(origin, 0, 0.5)
        s.xdo("mousemove", *start)
        s.xdo("mousedown", 1)
        t0, moves = time.monotonic(), 0
        while time.monotonic() - t0 < 5.0:
            moves += 1
            s.xdo("mousemove", start[0] - 200 + (moves * 7) % 400, start[1])
            wait = t0 + moves / 60.0 - time.monotonic()
            if wait > 0:
                time.sleep(wait)
        rate = moves / (time.monotonic() - t0)
        s.xdo("mousemove", *track(origin, 0, 0.9))
        s.xdo("mouseup", 1)
        time.sleep(0.5)
        s.screenshot(os.path.join(shots, "album-dragged.png"))
        missed = s.underruns() - underruns
        print("drag: %d moves, %.1f a second, %d underruns" % (moves, rate, missed))
        check(rate > 40, "the drag moves the slider about 60 times a second (%.1f)" % rate)
        check(missed == 0, "dragging while the song plays misses no buffer (%d underruns)" % missed)
        check(s.title() != title, "the drag changed the song: %r" % s.title())
        press(s, origin, "ctrl+z")
        s.key("space")
        time.sleep(0.5)
        after = s.screenshot(os.path.join(shots, "album-undone.png"))[band[0]:band[1], origin[0]:origin[0] + 451]
        check(np.array_equal(before, after), "one undo puts the slider back where it was before the drag")
        check(s.title() == title, "and the song is unchanged again: %r" % s.title())
        check(s.alive(), "the studio runs on")
    finally:
        s.close()
        home.remove()


def main():
    st.run_steps("studio_module_", (("filter", type_a_cut_off), ("drag", drag_while_playing)), check)


if __name__ == "__main__":
    main()
