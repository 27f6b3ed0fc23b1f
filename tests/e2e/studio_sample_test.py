# SPDX-License-Identifier: MIT
"""The Sample window and module files in the real studio under Xvfb, driven
by XTest: a song with an empty Sampler (song_maker sampler); a click
selects the Sampler in the network view, F7 opens its Sample window, the
name of a WAV file made here is typed into the File field, a forward loop
is set and the loop start typed; Ctrl+S saves. The saved song's sample data
chunk holds exactly the WAV's samples and its header the loop (read with
tests/e2e/lib/song_check's block reader, apart from the studio). Then
Ctrl+M saves the Sampler as a module file, and a second run of the studio
loads that file into another song with Ctrl+L: `zarnow info` lists it, and
the module's chunks equal the first song's."""
import os
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import studio_support as st  # noqa: E402

check = st.Checks()
SONG_MAKER = os.path.join(st.BUILD, "tests/song/song_maker")
NETWORK_BOX = (10, 445, 800, 325)

# The Sample window's layout (studio/sample_view.cpp) for the 12-pixel font.
WIDTH, MARGIN, WAVE_TOP, WAVE_HEIGHT, LABEL, FIELD = 640, 10, 44, 150, 90, 70
ROW = st.FONT + 14
HEIGHT = WAVE_TOP + WAVE_HEIGHT + MARGIN + 5 * ROW + st.FONT + 10 + MARGIN
BUTTON = 90  # the window system's dialog button width on a screen this large
LOOP_MARK = (0xD0, 0x70, 0xB0)  # palette kLoop
WAVE = (0x64, 0x9A, 0xD0)       # palette kPatternEdge


def row_y(row):
    return WAVE_TOP + WAVE_HEIGHT + MARGIN + row * ROW


class sample_window:
    origin = st.dialog_origin(WIDTH, HEIGHT)
    file_field = (origin[0] + MARGIN + LABEL + 40, origin[1] + row_y(0) + (st.FONT + 6) // 2)
    forward = (origin[0] + MARGIN + LABEL + BUTTON + 6 + BUTTON // 2, origin[1] + row_y(1) - 2 + (st.FONT + 10) // 2)
    loop_start = (origin[0] + MARGIN + LABEL + 20, origin[1] + row_y(2) + (st.FONT + 6) // 2)
    next = (origin[0] + WIDTH - MARGIN - BUTTON // 2, origin[1] + MARGIN - 3 + (st.FONT + 10) // 2)
    import_button = (origin[0] + WIDTH - MARGIN - BUTTON - 6 - BUTTON // 2, origin[1] + row_y(0) - 2 + (st.FONT + 10) // 2)
    close = (origin[0] + WIDTH - MARGIN - BUTTON // 2, origin[1] + HEIGHT - MARGIN - (st.FONT + 10) // 2)
    picture = (origin[0] + MARGIN, origin[1] + WAVE_TOP, WIDTH - 2 * MARGIN, WAVE_HEIGHT)


def write_wav(path, frames, rate):
    """16-bit stereo: a 440 Hz sine on the left, a falling ramp on the right."""
    t = np.arange(frames)
    left = (np.sin(2 * np.pi * 440 * t / rate) * 20000).astype("<i2")
    right = (12000 - t * 24000 // frames).astype("<i2")
    data = np.stack([left, right], axis=1).tobytes()
    head = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + \
        struct.pack("<IHHIIHH", 16, 1, 2, rate, rate * 4, 4, 16) + b"data" + struct.pack("<I", len(data))
    with open(path, "wb") as f:
        f.write(head + data)
    return data


def blocks(path):
    """The song file's blocks as (id, payload), in order."""
    with open(path, "rb") as f:
        raw = f.read()
    at, out = 0, []
    while at + 8 <= len(raw):
        tag, size = raw[at:at + 4].decode("latin-1"), struct.unpack("<I", raw[at + 4:at + 8])[0]
        out.append((tag, raw[at + 8:at + 8 + size]))
        at += 8 + size
    return out


def module_chunks(path, name):
    """The chunks {number: bytes} of the module record named `name`."""
    chunks, current, inside, number = {}, None, False, None
    for tag, payload in blocks(path):
        if tag == "SNAM":
            inside = payload.rstrip(b"\0").decode("latin-1") == name
            current = {}
        elif tag == "CHNM" and inside:
            number = struct.unpack("<i", payload[:4])[0]
        elif tag == "CHDT" and inside:
            current[number] = payload
        elif tag == "SEND" and inside:
            chunks = current
            inside = False
    return chunks


def module_boxes(picture):
    """Left edges of the module boxes in the network view, left to right."""
    x, y, w, h = NETWORK_BOX
    hit = np.all(picture[y:y + h, x:x + w] == np.array(st.MODULE_FILL, np.uint8), axis=2)
    columns = np.nonzero(hit.any(axis=0))[0].tolist()
    found = []
    for px in columns:  # a box is a run of columns; its name leaves gaps of a few pixels only
        if not found or px - last > 12:
            found.append(px)
        last = px
    return [(px + x + 3, y + int(np.nonzero(hit[:, px])[0][0]) + 3) for px in found]


def first_run(x, home, work, shots):
    song = os.path.join(work, "song.zarnow")
    wav_data = write_wav(os.path.join(work, "take.wav"), 6000, 22050)
    s = st.Studio(x, home, ["song.zarnow"], work=work)
    try:
        s.wait_output("STUDIO: Opened song.zarnow")
        picture = s.screenshot(os.path.join(shots, "sample-opened.png"))
        boxes = module_boxes(picture)
        check(len(boxes) == 2, "the network shows the Sampler and the Generator: %s" % boxes)
        s.click(600, 600)  # the network view, where no module is
        s.xdo("key", "F7")
        s.wait_output("STUDIO: Select a Sampler in the Network view")
        s.click(*boxes[0])  # the Sampler, left of the Generator
        s.xdo("key", "F7")
        time.sleep(0.5)
        empty = s.screenshot(os.path.join(shots, "sample-window-empty.png"))
        check(st.find_colour(empty, WAVE, sample_window.picture) is None, "an empty sample shows no waves")

        s.type_into(sample_window.file_field, os.path.join(work, "take.wav"))
        time.sleep(0.4)
        s.wait_output("STUDIO: Imported")
        imported = s.screenshot(os.path.join(shots, "sample-window-imported.png"))
        wave = st.colour_share(imported, WAVE, sample_window.picture)
        check(wave > 0.05, "the picture shows the waves (%.2f of it)" % wave)

        s.click(*sample_window.forward)
        time.sleep(0.3)
        s.type_into(sample_window.loop_start, "1500")
        time.sleep(0.3)
        looped = s.screenshot(os.path.join(shots, "sample-window-loop.png"))
        marks = st.colour_columns(looped, LOOP_MARK, (sample_window.picture[1] + 5, sample_window.picture[1] + 140))
        # A loop from 1500 over 6000 frames (its length was the whole sample,
        # cut to 4500 by the new start): marks at 1/4 and at the end.
        expect = sample_window.picture[0] + 1500 * sample_window.picture[2] // 6000
        check(len(marks) >= 2 and abs(int(marks[0]) - expect) <= 2,
              "the loop start is marked at x %d: %s" % (expect, marks[:6]))
        # The second sample through the file dialog, which starts in the song's folder.
        s.click(*sample_window.next)
        s.click(*sample_window.import_button)
        time.sleep(0.5)
        s.type_into(st.file_dialog.name_field, "take.wav")
        s.click(*st.file_dialog.ok)
        s.wait_output("STUDIO: Imported", count=2)
        s.screenshot(os.path.join(shots, "sample-window-second.png"))
        s.click(*sample_window.close)
        time.sleep(0.3)
        s.key("ctrl+s")
        s.wait_output("STUDIO: Saved")
        chunks = module_chunks(song, "Sampler")
        check(chunks.get(2) == wav_data, "the saved sample data equals the WAV's samples (%d bytes, %d expected)"
              % (len(chunks.get(2, b"")), len(wav_data)))
        check(chunks.get(4) == wav_data, "and the second sample's, imported through the file dialog")
        header = chunks.get(1, b"\0" * 44)
        length, loop_start, loop_length = struct.unpack("<III", header[:12])
        check((length, loop_start, loop_length) == (6000, 1500, 4500),
              "the header: 6000 frames, the loop from 1500 for 4500: %s" % ((length, loop_start, loop_length),))
        check(header[14] == 0x10 | 0x40 | 1, "16-bit stereo with a forward loop (type 0x%02x)" % header[14])

        # The Sampler saved as a module file into the song's folder.
        s.key("ctrl+m")
        time.sleep(0.5)
        s.type_into(st.file_dialog.name_field, "keys.zsyn")
        s.click(*st.file_dialog.ok)
        s.wait_output("STUDIO: Saved module")
        check(os.path.exists(os.path.join(work, "keys.zsyn")), "the module file is there")
        return chunks
    finally:
        s.close()


def second_run(x, home, work, shots, chunks):
    other = os.path.join(work, "other.zarnow")
    subprocess.run([SONG_MAKER, "blank", other, "16", "1"], check=True)
    s = st.Studio(x, home, ["other.zarnow"], work=work)
    try:
        s.wait_output("STUDIO: Opened other.zarnow")
        boxes = module_boxes(s.screenshot(os.path.join(shots, "module-other.png")))
        check(len(boxes) == 1, "the other song has one module besides the output")
        if boxes:
            s.click(*boxes[0])
        s.xdo("key", "ctrl+l")
        time.sleep(0.5)
        s.type_into(st.file_dialog.name_field, "keys.zsyn")
        s.click(*st.file_dialog.ok)
        s.wait_output("STUDIO: Loaded module")
        s.screenshot(os.path.join(shots, "module-loaded.png"))
        s.key("ctrl+s")
        s.wait_output("STUDIO: Saved")
        info = subprocess.run([st.ZARNOW, "info", other], capture_output=True, text=True, timeout=60).stdout
        check('Sampler "Sampler"' in info, "zarnow info lists the loaded Sampler:\n%s" % info)
        loaded = module_chunks(other, "Sampler")
        check(sorted(loaded) == sorted(chunks) and all(loaded[k] == chunks[k] for k in chunks),
              "the loaded module's chunks equal the saved one's (%s)" % sorted(loaded))
        s.key("ctrl+z")
        s.key("ctrl+s")
        time.sleep(0.5)
        info = subprocess.run([st.ZARNOW, "info", other], capture_output=True, text=True, timeout=60).stdout
        check('Sampler' not in info, "undo takes the loaded module out again")
    finally:
        s.close()


def main():
    with tempfile.TemporaryDirectory() as scratch:
        work = os.path.join(scratch, "work")
        os.makedirs(work)
        shots = st.shots_folder(scratch)
        subprocess.run([SONG_MAKER, "sampler", os.path.join(work, "song.zarnow")], check=True)
        home = st.Home()
        try:
            with st.Xvfb(screen="1280x800x24") as x:
                chunks = first_run(x, home, work, shots)
                second_run(x, home, work, shots, chunks)
        finally:
            home.remove()
    check.finish()


if __name__ == "__main__":
    main()
