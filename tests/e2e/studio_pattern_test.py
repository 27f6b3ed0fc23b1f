# SPDX-License-Identifier: MIT
"""Writing notes in the real velvane-studio's pattern view under Xvfb,
driven through X as a user types, judged by `zarnow render` and numpy.

From a song of one Generator linked to the output and one empty pattern
(song_maker blank): a double click on the pattern opens it; the edit step
goes to 4 (F10 three times) and Z, C, B and 1 write C-4, E-4, G-4 and a
note off on lines 0, 4, 8 and 12, the cursor ending on line 16; the grid
shows the notes on those lines alone; Ctrl+S saves; the saved cells are
those notes and the render of the file has their pitches (within 1 %) at
their times and silence after the note off. A click and Shift+Down mark
lines 0..8, Ctrl+Up transposes them, Ctrl+C and a click and Ctrl+V copy
them to line 32. With edit mode off a piano key only plays:
the device hears the note at once and nothing is written. While an album
song plays, notes typed into one of its patterns cost no buffer.
Screenshots are kept when VELVANE_KEEP_STUDIO_SHOTS names a folder."""
import os
import shutil
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import studio_support as st  # noqa: E402
import song_check  # noqa: E402

check = st.Checks()
SONG_MAKER = os.path.join(st.BUILD, "tests/song/song_maker")

# The grid's geometry (studio/pattern_view.cpp): a line is 10 pixels high.
ROW = 10
EDIT_CURSOR = (0xF0, 0x60, 0x40)  # the cursor while typing writes
NOTE_TEXT = (0xE8, 0xEC, 0xF0)    # a note's name

# bpm 125, speed 6: a tick is 60 / (125 x 24) = 0.02 s, a line 6 ticks.
LINE_SECONDS = 6 * 60 / (125 * 24)
# Cell notes typed with octave 4 (event note = cell note - 1, C-4 = 36)
# and the Generator's frequencies for them (C-4 the middle C).
TYPED = [(0, 37, 261.6), (4, 41, 329.6), (8, 44, 392.0)]
NOTE_OFF_LINE = 12


def press(s, *keys):
    s.xdo("key", "--delay", 40, *keys)
    time.sleep(0.2)


def cursor_at(picture):
    """Top-left (x, y) of the edit cursor's box, or None."""
    return st.find_colour(picture, EDIT_CURSOR, (0, 200, 600, 570))  # left of the "EDIT" mark


def open_pattern(s, shots, name):
    """Double clicks the first pattern box of the timeline; the cursor of
    the opened grid."""
    picture = s.screenshot(os.path.join(shots, name + "-timeline.png"))
    box = st.find_colour(picture, st.PATTERN_FILL, (0, 75, 1280, 300))
    if box is None:
        box = st.find_colour(picture, st.CLONE_FILL, (0, 75, 1280, 300))
    check(box is not None, "%s: a pattern box on the timeline" % name)
    if box is None:
        return None
    s.xdo("mousemove", box[0] + 4, box[1] + 4)
    time.sleep(0.05)
    s.xdo("click", "--repeat", 2, "--delay", 60, 1)
    time.sleep(0.4)
    cursor = cursor_at(s.screenshot(os.path.join(shots, name + "-opened.png")))
    check(cursor is not None, "%s: the double click opened the pattern view with its cursor" % name)
    return cursor


def pattern_cells(path):
    """The cells of the song's first pattern, as (note, velocity, module)
    per line of track 0, and its lines."""
    data = song_check.read_file(path)
    channels, lines, cells = 1, 0, b""
    for bid, payload in song_check.blocks(data):
        if bid == b"PCHN":
            channels = song_check.int_of(payload)
        elif bid == b"PLIN":
            lines = song_check.int_of(payload)
        elif bid == b"PDTA" and not cells:
            cells = payload
    per_line = [cells[(line * channels) * 8:(line * channels) * 8 + 8] for line in range(lines)]
    return [tuple(c[:3]) if len(c) == 8 else (0, 0, 0) for c in per_line], lines


def peak(samples, rate):
    x = samples[:, 0] * np.hanning(len(samples))
    spectrum = np.abs(np.fft.rfft(x))
    k = int(np.argmax(spectrum))
    # Parabolic interpolation between the bins around the peak.
    if 0 < k < len(spectrum) - 1:
        a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-12)
        k = k + 0.5 * (a - c) / (a - 2 * b + c)
    return k * rate / len(samples)


def write_notes(x, work, shots):
    song = os.path.join(work, "blank.zarnow")
    subprocess.run([SONG_MAKER, "blank", song, "64", "1"], check=True, timeout=60)
    home = st.Home()
    s = st.Studio(x, home, ["blank.zarnow"], work=work)
    try:
        s.wait_output("STUDIO: Opened blank.zarnow")
        cursor = open_pattern(s, shots, "blank")
        if cursor is None:
            return
        press(s, "F10", "F10", "F10")  # edit step 1 -> 4
        press(s, "z", "c", "b", "1")
        picture = s.screenshot(os.path.join(shots, "typed.png"))
        moved = cursor_at(picture)
        check(moved == (cursor[0], cursor[1] + 16 * ROW),
              "the cursor advanced by the edit step to line 16: %s from %s" % (moved, cursor))
        # The note column: note text on lines 0, 4, 8 and 12 ("===" is drawn in
        # the note colour too), on none of the lines between.
        written = []
        for line in range(16):
            y = cursor[1] + line * ROW
            box = picture[y:y + ROW, cursor[0]:cursor[0] + 26]
            written.append(bool(np.all(box == np.array(NOTE_TEXT, np.uint8), axis=2).any()))
        check(written == [line % 4 == 0 for line in range(16)], "the grid shows notes on lines 0, 4, 8, 12: %s" % written)
        # The arrows move the grid's cursor while the grid is active (not the
        # volume, which they change elsewhere).
        press(s, *["Up"] * 15, "Right")
        moved = cursor_at(s.screenshot(os.path.join(shots, "arrows.png")))
        check(moved == (cursor[0] + 4 * 8, cursor[1] + ROW), "Up 15 times and Right: line 1, the velocity: %s" % (moved,))
        press(s, "Left", "Up")

        press(s, "ctrl+s")
        s.wait_output("STUDIO: Saved blank.zarnow")
        cells, lines = pattern_cells(song)
        check(lines == 64, "the pattern keeps its 64 lines")
        expected = {line: (note, 0, 2) for line, note, _ in TYPED}  # the Generator is slot 1: module byte 2
        expected[NOTE_OFF_LINE] = (128, 0, 0)
        for line in range(16):
            want = expected.get(line, (0, 0, 0))
            check(cells[line][:1] == want[:1] and (want[0] == 128 or cells[line] == want),
                  "line %d holds %s, got %s" % (line, want, cells[line]))

        out = os.path.join(work, "typed.wav")
        st.render(song, out)
        rate, samples = song_check.read_wav(out)
        for line, _, hz in TYPED:
            start = int((line + 0.5) * LINE_SECONDS * rate)
            end = int((line + 3.5) * LINE_SECONDS * rate)
            got = peak(samples[start:end], rate)
            check(abs(got - hz) / hz < 0.01, "line %d sounds at %.1f Hz, the FFT peak is %.1f Hz" % (line, hz, got))
        after = samples[int((NOTE_OFF_LINE + 0.5) * LINE_SECONDS * rate):]
        before = samples[int(0.5 * LINE_SECONDS * rate):int(NOTE_OFF_LINE * LINE_SECONDS * rate)]
        loud = float(np.sqrt(np.mean(before ** 2)))
        quiet = float(np.sqrt(np.mean(after ** 2))) if len(after) else 0.0
        check(loud > 0.05 and quiet < loud * 1e-3, "silence after the note off: rms %.5f after, %.4f before" % (quiet, loud))

        # Block work with the mouse and keys: a click on line 0's note, Shift+Down
        # to line 8 marks lines 0..8, Ctrl+Up transposes them a semitone; Ctrl+C
        # copies them and a click on line 32 and Ctrl+V paste them there.
        s.click(cursor[0] + 4, cursor[1] + 4)
        press(s, *["shift+Down"] * 8)
        s.screenshot(os.path.join(shots, "marked.png"))
        press(s, "ctrl+Up", "ctrl+c")
        s.click(cursor[0] + 4, cursor[1] + 32 * ROW + 4)
        press(s, "ctrl+v")
        s.screenshot(os.path.join(shots, "pasted.png"))
        press(s, "ctrl+s")
        s.wait_output("STUDIO: Saved blank.zarnow", count=2)
        cells, _ = pattern_cells(song)
        for line, note, _ in TYPED:
            check(cells[line][0] == note + 1 and cells[line + 32][0] == note + 1,
                  "line %d transposed to %d and pasted on line %d: %d, %d"
                  % (line, note + 1, line + 32, cells[line][0], cells[line + 32][0]))
        check(cells[NOTE_OFF_LINE][0] == 128 and cells[NOTE_OFF_LINE + 32][0] == 0,
              "the note off outside the block stays and is not pasted")

        # Edit mode off: a piano key plays at once and writes nothing.
        press(s, "Escape")
        before_frames = st.player_run.frames_in(home.capture)
        s.xdo("keydown", "z")
        pressed_at = st.player_run.frames_in(home.capture)
        time.sleep(0.8)
        s.xdo("keyup", "z")
        time.sleep(0.5)
        heard = st.player_run.read_capture(home.capture)
        first = st.player_run.first_sound(heard, before_frames)
        check(first >= 0, "the key played a note while the song is stopped")
        if first >= 0:
            latency_ms = max(first - pressed_at, 0) * 1000.0 / 44100
            print("STUDIO-PATTERN: a typed note was heard %.1f ms after the key (device at frame %d, sound at %d)"
                  % (latency_ms, pressed_at, first))
            check(latency_ms < 2000, "the note sounded at once (%.0f ms)" % latency_ms)
            tone = heard[first + 2048:first + 2048 + 16384].astype(np.float64)
            check(abs(peak(tone, 44100) - 261.6) / 261.6 < 0.01, "the key played C-4: %.1f Hz" % peak(tone, 44100))
            tail = heard[-8192:]
            check(np.abs(tail).max() == 0, "the note stopped when the key was let go")
        typed = song_check.read_file(song)
        press(s, "ctrl+s")
        s.wait_output("STUDIO: Saved blank.zarnow", count=3)
        check(song_check.read_file(song) == typed, "with edit mode off nothing was written")
        check(s.underruns() == 0, "no buffer missed (%d underruns)" % s.underruns())
    finally:
        s.close()
        home.remove()


def edit_while_playing(x, work, shots):
    song = os.path.join(work, "album.zarnow")
    shutil.copy(st.album("03_undertow.zarnow"), song)
    home = st.Home()
    s = st.Studio(x, home, ["album.zarnow"], work=work)
    try:
        s.wait_output("STUDIO: Opened album.zarnow")
        cursor = open_pattern(s, shots, "album")
        if cursor is None:
            return
        press(s, "F5")
        s.wait_output("STUDIO: Playing from line 0")
        time.sleep(1.0)
        for _ in range(3):
            press(s, "q", "w", "e", "Up", "Up", "Up", "Delete", "Delete", "Delete", "Up", "Up", "Up")
        press(s, "shift+Down", "shift+Down", "shift+Down", "ctrl+Up", "ctrl+Down", "Insert", "BackSpace")
        time.sleep(1.0)
        s.screenshot(os.path.join(shots, "album-playing.png"))
        check(s.alive(), "the studio runs on")
        check(s.underruns() == 0, "editing while the song plays misses no buffer (%d underruns)" % s.underruns())
        press(s, "F8")
    finally:
        s.close()
        home.remove()


def main():
    st.run_steps("studio_pattern_", (("notes", write_notes), ("playing", edit_while_playing)), check)


if __name__ == "__main__":
    main()
