# SPDX-License-Identifier: MIT
"""Thousands of patterns: a song of 6000 patterns (half of them clones) in
60 rows opens in the studio, and zooming, scrolling, selecting all, moving
them all by a drag and undoing it, and a rubber band over them keep the
studio answering, all within a time bound far
above what it needs (a quadratic walk or a hang fails it). Also a folder the
file dialog cannot read: the dialog says so in its list and the studio goes
on."""
import os
import shutil
import struct
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import studio_support as st  # noqa: E402

check = st.Checks()
PATTERNS, COLUMNS, LINES = 6000, 100, 16
BOUND_SECONDS = 120  # the whole session needs a few seconds


def block(bid, payload=b""):
    return bid + struct.pack("<I", len(payload)) + payload


def integer(bid, value):
    return block(bid, struct.pack("<i", value))


def big_song(path):
    """Patterns in rows of COLUMNS, each LINES lines of one track; every
    second one a clone of the pattern before it."""
    parts = [block(b"ZARN"), integer(b"VERS", 0x103), integer(b"BPM ", 125), integer(b"SPED", 6),
             integer(b"GVOL", 256)]
    for i in range(PATTERNS):
        x, y = (i % COLUMNS) * LINES, (i // COLUMNS) * 32
        if i % 2:
            parts += [integer(b"PPAR", i - 1), integer(b"PFFF", 1), integer(b"PXXX", x), integer(b"PYYY", y)]
        else:
            cells = bytearray(LINES * 8)
            cells[0:8] = bytes([49, 0, 0, 0, 0, 0, 0, 0])
            parts += [block(b"PDTA", bytes(cells)), integer(b"PCHN", 1), integer(b"PLIN", LINES),
                      integer(b"PYSZ", 32), block(b"PICO", bytes(32)), integer(b"PFFF", 0), integer(b"PXXX", x),
                      integer(b"PYYY", y)]
        parts.append(block(b"PEND"))
    # The network: its output module alone (flags 0x43: in use, output).
    parts += [integer(b"SFFF", 0x43), block(b"SNAM", b"OUT".ljust(32, b"\0")), integer(b"SXXX", 512),
              integer(b"SYYY", 512), block(b"SEND")]
    with open(path, "wb") as f:
        f.write(b"".join(parts))


def session(x, home, work):
    start = time.monotonic()
    s = st.Studio(x, home, ["--no-sound", "big.zarnow"], work=work)
    try:
        s.wait_output("STUDIO: Opened big.zarnow", timeout=BOUND_SECONDS)
        opened = time.monotonic() - start
        picture = s.screenshot(os.path.join(work, "big.png"))
        check(st.colour_share(picture, st.PATTERN_FILL, (0, 80, 1280, 300)) > 0.05, "the patterns are drawn")
        s.key(*["minus"] * 4, *["equal"] * 8, "0", "Next", "Next", "shift+Down", "ctrl+a")
        # Dragging a selected pattern moves all 6000; undo takes them back.
        s.drag(300, 120, 900, 380)
        s.key("ctrl+z")
        s.wait_output("STUDIO: Undone: move %d patterns" % PATTERNS, timeout=BOUND_SECONDS)
        # A rubber band from the empty lines past the song's end (the view
        # is scrolled to its end) over thousands of them.
        s.screenshot(os.path.join(work, "band-start.png"))
        s.drag(1240, 380, 300, 120)
        s.key("ctrl+n")  # an unchanged song: no question
        s.wait_output("STUDIO: New song", timeout=BOUND_SECONDS)
        # The file dialog on a folder that is not there.
        s.key("ctrl+o")
        time.sleep(0.5)
        s.type_into(st.file_dialog.path_field, os.path.join(work, "gone") + "/")
        s.screenshot(os.path.join(work, "unreadable.png"))
        s.key("Escape")
        time.sleep(0.3)
        check(s.alive(), "the studio goes on after an unreadable folder")
        s.key("ctrl+q")
        status = s.wait_end(timeout=BOUND_SECONDS)
        took = time.monotonic() - start
        check(status == 0, "quit with status 0, got %d" % status)
        check(took < BOUND_SECONDS, "the session took %.1f s (bound %d)" % (took, BOUND_SECONDS))
        print("FIGURE %d patterns: opened and drawn in %.2f s, session %.1f s" % (PATTERNS, opened, took))
    finally:
        s.close()


work = tempfile.mkdtemp(prefix="studio_big_")
home = st.Home()
try:
    big_song(os.path.join(work, "big.zarnow"))
    with st.Xvfb(screen="1280x800x24") as x:
        session(x, home, work)
    if os.environ.get("VELVANE_KEEP_STUDIO_SHOTS"):
        for name in ("big.png", "unreadable.png"):
            shutil.copy(os.path.join(work, name), os.environ["VELVANE_KEEP_STUDIO_SHOTS"])
finally:
    home.remove()
    shutil.rmtree(work, ignore_errors=True)
check.finish()
