# SPDX-License-Identifier: MIT
"""Arranging patterns on the timeline of the real velvane-studio under Xvfb,
driven through X as a user drives it, judged by the song files it saves:
from a song with one 16-line pattern at line 0, a clone by the key lands at
line 16; dragging it to line 32 and undoing the move leaves it at 16 in the
saved song; Ctrl+drag makes a second clone, the box's right edge resizes the
pattern (and the clones that share it), the song settings dialog sets the
start bpm and the properties dialog a name; undoing everything and saving
gives the song's bytes as opened; a double click and Insert make patterns,
Delete, close-up, make-independent, copy and paste do what they say. Then a
pattern moved while an album song plays: the sound device misses no buffer.
Screenshots are kept when VELVANE_KEEP_STUDIO_SHOTS names a folder."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import studio_support as st  # noqa: E402
import song_check  # noqa: E402

check = st.Checks()
ROW0 = 101         # a pixel row through patterns at y 0 below their labels (the pattern area starts at 74)
AREA_TOP = 74      # the screen row of timeline y 0 while the view is at its top
GHOST = (0xFF, 0xFF, 0xFF)
COMPLAINT = (0xA0, 0x18, 0x18)  # a dialog's word on a value it cannot take
ALBUM_SONG = "03_undertow.zarnow"
# The tool bar's Undo and Redo buttons (x from, x to), as studio/toolbar.cpp
# lays them out; rows 4 to 27 hold their names.
UNDO_BUTTON, REDO_BUTTON = (376, 430), (432, 486)


def inked(picture, button):
    """Whether a tool bar button's name is drawn in black (enabled), not
    greyed."""
    return bool((picture[4:28, button[0]:button[1]] == 0).all(axis=2).sum() > 20)


def history_buttons(picture):
    return inked(picture, UNDO_BUTTON), inked(picture, REDO_BUTTON)


def patterns(path):
    """Per pattern slot of a saved song: None for an empty slot, else a dict
    of x, y, lines, clone, parent, name and cells (the PDTA bytes; a clone's
    are its parent's). Values a record leaves out keep the previous record's,
    as the loader has it; parent and name belong to one record only."""
    slots, values = [], {"lines": 0, "x": 0, "y": 0, "flags": 0}
    record = {}
    for bid, payload in song_check.blocks(song_check.read_file(path)):
        if bid in (b"PLIN", b"PXXX", b"PYYY", b"PFFF"):
            values[{b"PLIN": "lines", b"PXXX": "x", b"PYYY": "y", b"PFFF": "flags"}[bid]] = song_check.int_of(payload)
        elif bid in (b"PDTA", b"PICO", b"PPAR", b"PNAM"):
            record[bid] = payload
        elif bid == b"PEND":
            if not record:
                slots.append(None)
            else:
                clone = b"PPAR" in record
                parent = song_check.int_of(record[b"PPAR"]) if clone else -1
                slots.append({"x": values["x"], "y": values["y"], "clone": clone, "parent": parent,
                              "lines": None if clone else values["lines"],
                              "name": record.get(b"PNAM", b"").split(b"\0")[0].decode(),
                              "cells": None if clone else record.get(b"PDTA", b"")})
            record = {}
    for p in slots:
        if p and p["clone"] and 0 <= p["parent"] < len(slots) and slots[p["parent"]]:
            p["lines"], p["cells"] = slots[p["parent"]]["lines"], slots[p["parent"]]["cells"]
    while slots and slots[-1] is None:
        slots.pop()
    return slots


def places(slots):
    return [None if p is None else (p["x"], p["y"], p["lines"], p["clone"]) for p in slots]


def runs(picture, colour, row):
    """(first, last) columns of each run of `colour` in a pixel row; the
    cursor and play lines (up to 2 pixels) crossing a box do not cut it."""
    hit = (picture[row] == colour).all(axis=1)
    out = []
    for x in [int(v) for v in hit.nonzero()[0]]:
        if out and x - out[-1][1] <= 3:
            out[-1] = (out[-1][0], x)
        else:
            out.append((x, x))
    return out


def zarnow_info(path):
    done = subprocess.run([st.ZARNOW, "info", path], capture_output=True, text=True, timeout=60)
    return dict(line.split(": ", 1) for line in done.stdout.splitlines() if ": " in line)


class Timeline:
    """Screen places of lines, from the one pattern the song starts with
    (16 lines at line 0, unselected): its box's left edge is line 0, its
    width 16 lines."""

    def __init__(self, picture):
        found = runs(picture, st.PATTERN_FILL, ROW0)
        check(len(found) == 1, "one pattern box in the first row: %s" % found)
        first, last = found[0] if found else (6, 517)
        self.x0 = first - 1               # the box's edge pixel
        self.per_line = (last + 2 - self.x0) / 16.0

    def x(self, line, inside=0.5):
        return int(self.x0 + (line + inside) * self.per_line)


def save(s):
    """Ctrl+S, waited for: the studio's count of saves goes one up."""
    count = s.output().count("STUDIO: Saved song.zarnow") + 1
    s.key("ctrl+s")
    s.wait_output("STUDIO: Saved song.zarnow", count=count)


def arrange(x, home, work, shots):
    song = os.path.join(work, "song.zarnow")
    original = song_check.read_file(song)
    s = st.Studio(x, home, ["song.zarnow"], work=work)
    shot = lambda name: s.screenshot(os.path.join(shots, name + ".png"))  # noqa: E731
    try:
        s.wait_output("STUDIO: Opened song.zarnow")
        picture = shot("arrange-opened")
        t = Timeline(picture)
        check(history_buttons(picture) == (False, False), "Undo and Redo are grey in a song just opened")
        check(s.title() == "song.zarnow - Velvane Studio", "the title names the song: %r" % s.title())

        # A clone by the key: right after the pattern.
        s.click(t.x(4), ROW0)
        s.key("c")
        s.key("Escape")
        picture = shot("arrange-cloned")
        check(runs(picture, st.CLONE_FILL, ROW0)[:1] == [(t.x(16, 0) + 1, t.x(32, 0) - 2)],
              "the clone's box covers lines 16 to 31: %s" % runs(picture, st.CLONE_FILL, ROW0))
        check(s.title() == "*song.zarnow - Velvane Studio", "the title marks the change: %r" % s.title())
        check(history_buttons(picture) == (True, False), "Undo can take the clone back, Redo is grey")

        # Dragged by 16 lines: the ghost shows where it lands, then it moves.
        s.xdo("mousemove", t.x(20), ROW0)
        s.xdo("mousedown", 1)
        for k in range(1, 9):
            s.xdo("mousemove", t.x(20 + 2 * k), ROW0 + 1)
            time.sleep(0.03)
        picture = shot("arrange-dragging")
        ghost = st.colour_columns(picture, GHOST, (AREA_TOP + 4, AREA_TOP + 28))
        check(t.x(32, 0) in list(ghost), "the ghost's left edge stands at line 32 (x %d): %s" % (t.x(32, 0), list(ghost)[:4]))
        s.xdo("mouseup", 1)
        time.sleep(0.2)
        s.key("Escape")
        picture = shot("arrange-moved")
        check(runs(picture, st.CLONE_FILL, ROW0)[:1][0][0] == t.x(32, 0) + 1 if runs(picture, st.CLONE_FILL, ROW0) else False,
              "the clone moved to line 32: %s" % runs(picture, st.CLONE_FILL, ROW0))

        # Undo the move: the clone is back at 16; saving writes it there.
        s.key("ctrl+z")
        s.wait_output("STUDIO: Undone: move 1 pattern")
        s.key("Escape")
        picture = shot("arrange-undone")
        check(runs(picture, st.CLONE_FILL, ROW0)[:1] == [(t.x(16, 0) + 1, t.x(32, 0) - 2)],
              "undo puts the clone back at line 16: %s" % runs(picture, st.CLONE_FILL, ROW0))
        check(history_buttons(picture) == (True, True), "Undo and Redo both have something to do")
        save(s)
        saved = patterns(song)
        check(places(saved) == [(0, 0, 16, False), (16, 0, 16, True)],
              "the saved song holds the pattern at 0 and its clone at 16: %s" % places(saved))
        check(len(saved) == 2 and saved[1]["parent"] == 0, "the clone shares slot 0's cells")
        check(s.title() == "song.zarnow - Velvane Studio", "saving clears the title's mark: %r" % s.title())

        # Ctrl+drag: a second clone one line later, 48 units down.
        s.xdo("keydown", "ctrl")
        s.xdo("mousemove", t.x(4), ROW0)
        s.xdo("mousedown", 1)
        for k in range(1, 9):
            s.xdo("mousemove", t.x(4 + 2 * k), ROW0 + 6 * k)
            time.sleep(0.03)
        shot("arrange-ctrl-dragging")
        s.xdo("mouseup", 1)
        s.xdo("keyup", "ctrl")
        time.sleep(0.2)
        # The title's mark follows the history: undone back to the saved
        # song it goes, redone it comes back.
        check(s.title().startswith("*"), "the clone marks the song changed: %r" % s.title())
        s.key("ctrl+z")
        s.wait_output("STUDIO: Undone: clone 1 pattern", count=1)
        check(s.title() == "song.zarnow - Velvane Studio", "undone to the saved song, unmarked: %r" % s.title())
        s.key("ctrl+shift+z")
        s.wait_output("STUDIO: Redone: clone 1 pattern", count=1)
        check(s.title().startswith("*"), "redone, marked again: %r" % s.title())

        # The right edge of pattern 0 dragged 8 lines to the left: 8 lines
        # long, and so are the clones that share it.
        s.key("Escape")
        s.xdo("mousemove", t.x(16, 0) - 2, ROW0)
        s.xdo("mousedown", 1)
        for k in range(1, 9):
            s.xdo("mousemove", t.x(16, 0) - 2 - k * int(t.per_line), ROW0)
            time.sleep(0.03)
        shot("arrange-resizing")
        s.xdo("mouseup", 1)
        time.sleep(0.2)
        s.key("Escape")
        picture = shot("arrange-resized")
        check(runs(picture, st.PATTERN_FILL, ROW0)[:1] == [(t.x(0, 0) + 1, t.x(8, 0) - 2)],
              "pattern 0 covers lines 0 to 7: %s" % runs(picture, st.PATTERN_FILL, ROW0))
        check(runs(picture, st.CLONE_FILL, ROW0)[:1] == [(t.x(16, 0) + 1, t.x(24, 0) - 2)],
              "its clone lines 16 to 23: %s" % runs(picture, st.CLONE_FILL, ROW0))

        # Song settings: a start bpm out of range is refused in the dialog,
        # which stays open; Escape lets it go and the song keeps its tempo.
        s.key("F9")
        time.sleep(0.4)
        s.key("Tab")
        s.xdo("key", "--repeat", 4, "--delay", 20, "BackSpace")
        s.xdo("type", "--delay", 30, "999")
        s.key("Return")
        time.sleep(0.3)
        picture = shot("arrange-song-settings-refused")
        check(st.find_colour(picture, COMPLAINT, (440, 290, 400, 220)) is not None,
              "the dialog says why it cannot take a bpm of 999")
        s.key("Escape")
        time.sleep(0.3)
        check(st.find_colour(shot("arrange-song-settings-cancelled"), COMPLAINT, (440, 290, 400, 220)) is None,
              "Escape closes the dialog")
        check("Song settings:" not in s.output(), "and changes nothing")
        # Tab to the start bpm, 140.
        s.key("F9")
        time.sleep(0.4)
        shot("arrange-song-settings")
        s.key("Tab")
        s.xdo("key", "--repeat", 4, "--delay", 20, "BackSpace")
        s.xdo("type", "--delay", 30, "140")
        s.key("Return")
        s.wait_output("STUDIO: Song settings: bpm 140, speed 6")

        # A name through the properties dialog; the boxes show it.
        s.click(t.x(2), ROW0)
        s.key("F2")
        time.sleep(0.4)
        shot("arrange-properties")
        s.xdo("type", "--delay", 30, "Intro")
        s.key("Return")
        s.key("Escape")
        shot("arrange-named")

        save(s)
        saved = patterns(song)
        check(places(saved) == [(0, 0, 8, False), (16, 0, 8, True), (16, 48, 8, True)],
              "saved: pattern 0 of 8 lines, its clones at (16, 0) and (16, 48): %s" % places(saved))
        check(saved and saved[0]["name"] == "Intro", "pattern 0 is named Intro: %r" % (saved[0]["name"] if saved else None))
        info = zarnow_info(song)
        check(info.get("bpm") == "140" and info.get("lines") == "24",
              "zarnow reads bpm 140 and 24 lines (the last clone ends at 16 + 8): %s" % info)

        # Every change undone and saved: the song as opened, byte for byte.
        for _ in range(6):
            s.key("ctrl+z")
        s.wait_output("STUDIO: Nothing to undo")
        check(history_buttons(shot("arrange-all-undone")) == (False, True), "all undone: Undo is grey, Redo is not")
        save(s)
        check(song_check.read_file(song) == original, "undoing every change gives the song's bytes as opened")
        s.key("ctrl+y")
        s.key("ctrl+shift+z")
        s.wait_output("STUDIO: Redone: clone 1 pattern", count=3)

        # A double click on empty ground: a pattern there, snapped down to
        # the beat (line 20) and the row (96), as long as the pattern
        # pressed last (pattern 0, 16 lines again after the undo).
        s.xdo("mousemove", t.x(21), AREA_TOP + 100)
        s.xdo("click", "--repeat", 2, "--delay", 60, 1)
        time.sleep(0.3)
        # Insert: a pattern at the cursor (line 21, where the click put it),
        # in the first free place down from the top: below the new pattern
        # (96 + 32), as the clones fill 0 to 31 and 48 to 79 there.
        s.key("Insert")
        shot("arrange-new-patterns")
        s.click(t.x(22), AREA_TOP + 96 + 8)  # the double-clicked one
        s.key("Delete")
        s.key("ctrl+k")
        s.click(t.x(20), ROW0)  # the first clone
        s.key("i")
        s.click(t.x(2), ROW0)
        s.key("ctrl+c")
        s.click(t.x(36, 0) + 1, AREA_TOP - 10)  # the ruler: the cursor to line 36
        s.key("ctrl+v")
        shot("arrange-pasted")
        # Nudged by the keys: a beat on (36 + 4), then, snapping to bars, a
        # bar back (40 - 16).
        s.key("alt+Right")
        s.key("g")
        s.key("alt+Left")
        s.key("Escape")
        shot("arrange-nudged")
        save(s)
        saved = patterns(song)
        check(places(saved) == [(0, 0, 16, False), (16, 0, 16, False), (16, 48, 16, True), (21, 128, 16, False),
                                (24, 0, 16, False)],
              "saved: the pattern, the clone made independent, the second clone, the inserted pattern "
              "(moved up into the deleted one's slot), the pasted copy nudged: %s" % places(saved))
        if len(saved) == 5:
            check(saved[1]["cells"] == saved[0]["cells"] and saved[4]["cells"] == saved[0]["cells"],
                  "the independent clone and the pasted copy hold pattern 0's cells")
            check(saved[2]["parent"] == 0, "the second clone still shares slot 0")
        check(s.underruns() == 0, "no buffer missed (%d underruns)" % s.underruns())
    finally:
        s.close()


def move_while_playing(x, home, work, shots):
    """An album song plays while a pattern is dragged and the move undone."""
    shutil.copy(st.album(ALBUM_SONG), os.path.join(work, "album.zarnow"))
    s = st.Studio(x, home, ["album.zarnow"], work=work)
    try:
        s.wait_output("STUDIO: Opened album.zarnow")
        s.key("space")
        s.wait_output("STUDIO: Playing from line 0")
        time.sleep(1.0)
        before = st.player_run.frames_in(home.capture)
        picture = s.screenshot(os.path.join(shots, "arrange-album-playing.png"))
        box = st.find_colour(picture, st.PATTERN_FILL, (300, AREA_TOP, 900, 300))
        check(box is not None, "a pattern box to move")
        if box:
            s.drag(box[0] + 3, box[1] + 3, box[0] + 123, box[1] + 3)
            s.screenshot(os.path.join(shots, "arrange-album-moved.png"))
            s.key("ctrl+z")
            s.drag(box[0] + 3, box[1] + 3, box[0] + 63, box[1] + 35)
            s.key("ctrl+z")
        time.sleep(1.5)
        check(s.output().count("STUDIO: Undone: move") == 2, "both moves were made and undone")
        check("STUDIO: Stopped" not in s.output(), "playback kept running")
        heard = st.player_run.frames_in(home.capture) - before
        check(heard > 2 * 44100, "the device kept playing (%d frames)" % heard)
        s.key("space")
        s.wait_output("STUDIO: Stopped at line")
        check(s.underruns() == 0, "no buffer missed while patterns moved (%d underruns)" % s.underruns())
    finally:
        s.close()


scratch = tempfile.mkdtemp(prefix="studio_arrange_")
work = os.path.join(scratch, "songs")
os.mkdir(work)
home = st.Home()
try:
    shots = os.environ.get("VELVANE_KEEP_STUDIO_SHOTS") or os.path.join(scratch, "shots")
    os.makedirs(shots, exist_ok=True)
    st.player_run.make_tone(os.path.join(work, "song.zarnow"), 49, 16)
    with st.Xvfb(screen="1280x800x24") as x:
        arrange(x, home, work, shots)
        move_while_playing(x, home, work, shots)
finally:
    home.remove()
    shutil.rmtree(scratch, ignore_errors=True)
check.finish()
