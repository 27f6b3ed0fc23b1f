# SPDX-License-Identifier: MIT
"""A session with the real velvane-studio under Xvfb, driven through X as a
user drives it, with the pacing sound device: open an album song, play it
(the play position moves across the timeline, the device hears the song,
no buffer is missed), stop, Save As under a new name (the same bytes as the
song), export (the same bytes as `zarnow render`, also after playing), move
a module and quit (the "Save changes" dialog appears; Cancel and Escape keep
the window), cancel an export (no file is left), wait for the autosave, kill the studio, start it again (the
restore offer appears and brings the change back: saving then writes the
moved module and nothing else changed), open the song through the file
dialog, and quit cleanly (no copy, no log
left). Screenshots are kept when VELVANE_KEEP_STUDIO_SHOTS names a folder."""
import os
import shutil
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import studio_support as st  # noqa: E402
import song_check  # noqa: E402

check = st.Checks()
SONG = "15_last_ferry.zarnow"  # its outro changes the tempo: a played engine is not the song any more

# The default layout at 1280 x 800: the timeline's pattern area, the network's.
TIMELINE_ROWS = (80, 390)
NETWORK_BOX = (10, 445, 800, 325)


def play_line(s, path):
    """The x of the play position in the timeline, or None."""
    columns = st.colour_columns(s.screenshot(path), st.PLAY_LINE, (TIMELINE_ROWS[0], TIMELINE_ROWS[0] + 40))
    return int(columns[0]) if len(columns) else None


def open_and_play(x, home, work, shots):
    song = os.path.join(work, "song.zarnow")
    s = st.Studio(x, home, ["song.zarnow"], work=work)
    try:
        s.wait_output("STUDIO: Opened song.zarnow")
        picture = s.screenshot(os.path.join(shots, "opened.png"))
        boxes = st.colour_share(picture, st.PATTERN_FILL, (0, 80, 1280, 300)) + \
            st.colour_share(picture, st.CLONE_FILL, (0, 80, 1280, 300))
        check(boxes > 0.1, "the timeline shows the song's patterns (%.2f of its area)" % boxes)
        check(st.find_colour(picture, st.MODULE_FILL, NETWORK_BOX) is not None, "the network shows modules")

        before = player_run_frames(home)
        s.key("space")
        s.wait_output("STUDIO: Playing from line 0")
        time.sleep(1.5)
        first = play_line(s, os.path.join(shots, "playing-1.png"))
        time.sleep(2.0)
        second = play_line(s, os.path.join(shots, "playing-2.png"))
        check(first is not None and second is not None and second > first,
              "the play position moves to the right: %s then %s" % (first, second))
        s.key("space")
        s.wait_output("STUDIO: Stopped at line")
        check(s.underruns() == 0, "no buffer missed while playing (%d underruns)" % s.underruns())
        heard = st.player_run.read_capture(home.capture)[before:]
        check(len(heard) > 3 * 44100 and abs(heard).max() > 1000, "the device heard the song (%d frames)" % len(heard))
        time.sleep(0.3)
        check(play_line(s, os.path.join(shots, "stopped.png")) is None, "no play position once stopped")

        # Save As: the name field holds the song's name; a new one is typed.
        s.key("ctrl+shift+s")
        time.sleep(0.5)
        s.screenshot(os.path.join(shots, "save-as.png"))
        s.type_into(st.file_dialog.name_field, "copy.zarnow")
        s.click(*st.file_dialog.ok)
        s.wait_output("STUDIO: Saved copy.zarnow")
        copy = os.path.join(work, "copy.zarnow")
        check(song_check.read_file(copy) == song_check.read_file(song), "the saved copy is the song byte for byte")

        # Export after playing: the same bytes as a render of the song.
        s.key("ctrl+e")
        time.sleep(0.5)
        s.click(*st.file_dialog.ok)  # the name field holds copy.wav
        time.sleep(0.4)
        s.screenshot(os.path.join(shots, "export-format.png"))
        s.click(*st.dialog_button(0, 3))  # 16-bit
        time.sleep(0.3)
        s.screenshot(os.path.join(shots, "exporting.png"))
        s.wait_output("STUDIO: Exported copy.wav", timeout=240)
        reference = os.path.join(work, "reference.wav")
        st.render(song, reference)
        check(song_check.read_file(os.path.join(work, "copy.wav")) == song_check.read_file(reference),
              "the export is the bytes of zarnow render")

        # An export cancelled in its progress dialog leaves no file behind.
        s.key("ctrl+e")
        time.sleep(0.5)
        s.type_into(st.file_dialog.name_field, "cancelled.wav")
        s.click(*st.file_dialog.ok)
        time.sleep(0.4)
        s.click(*st.dialog_button(1, 3))  # Float
        time.sleep(0.3)
        ox, oy = st.dialog_origin(320, 96)
        s.click(ox + 320 - 8 - 45, oy + 96 - 8 - (st.FONT + 8) // 2)  # the progress dialog's Cancel
        s.wait_output("STUDIO: Export cancelled")
        check(sorted(os.listdir(work)) == ["copy.wav", "copy.zarnow", "reference.wav", "song.zarnow"],
              "nothing of the cancelled export is left: %s" % sorted(os.listdir(work)))

        # A change: a module dragged along the network view.
        box = st.find_colour(s.screenshot(os.path.join(shots, "before-move.png")), st.MODULE_FILL, NETWORK_BOX)
        check(box is not None, "a module box to move")
        if box:
            s.drag(box[0] + 2, box[1] + 2, box[0] + 62, box[1] + 42)
        s.screenshot(os.path.join(shots, "moved.png"))

        # Quit with the change unsaved: the question, then Cancel and Escape.
        s.key("ctrl+q")
        time.sleep(0.5)
        check(st.message_shown(s.screenshot(os.path.join(shots, "save-changes.png"))), "Quit asks to save the changes")
        s.click(*st.dialog_button(2, 3))  # Cancel
        time.sleep(0.5)
        check(s.alive(), "Cancel keeps the studio open")
        check(not st.message_shown(s.screenshot(os.path.join(shots, "cancelled.png"))), "and closes the question")
        s.key("ctrl+q")
        time.sleep(0.5)
        s.key("Escape")
        time.sleep(0.5)
        check(s.alive(), "Escape keeps the studio open too")

        # The autosave (every second in this configuration), then a kill.
        end = time.monotonic() + 30
        while not any(n.endswith(".zarnow") for n in home.autosaves()) and time.monotonic() < end:
            time.sleep(0.1)
        check(len(home.autosaves()) == 2, "an autosave copy and its origin: %s" % home.autosaves())
        os.kill(s.proc.pid, signal.SIGKILL)
        s.proc.wait()
    finally:
        s.close()
    return copy


def restore(x, home, work, shots, copy):
    original = song_check.read_file(copy)
    s = st.Studio(x, home, [], work=work)
    try:
        time.sleep(0.5)
        check(st.message_shown(s.screenshot(os.path.join(shots, "restore-offer.png"))), "the restore offer appears")
        s.click(*st.dialog_button(0, 2))  # Restore
        s.wait_output("STUDIO: Restored copy.zarnow")
        s.screenshot(os.path.join(shots, "restored.png"))
        check(len(home.autosaves()) == 2 and str(s.proc.pid) in home.autosaves()[0],
              "the old copy made way for this run's: %s" % home.autosaves())
        s.key("ctrl+s")
        s.wait_output("STUDIO: Saved copy.zarnow")
        saved = song_check.read_file(copy)
        before, after = song_check.modules(original), song_check.modules(saved)
        moved = [i for i, (a, b) in enumerate(zip(before, after)) if (a["x"], a["y"]) != (b["x"], b["y"])]
        check(len(moved) == 1, "one module moved: %s" % moved)
        if moved:
            a, b = before[moved[0]], after[moved[0]]
            check(b["x"] - a["x"] > 0 and b["y"] - a["y"] > 0, "to the right and down: %s" % ((a["x"], a["y"], b["x"], b["y"]),))
            for m in (before, after):
                m[moved[0]]["x"] = m[moved[0]]["y"] = None
        check(before == after, "and nothing else of the modules changed")
        check(len(saved) == len(original), "the song is otherwise the same size")
        check(home.autosaves() == [], "a save removes the copy")
        # Open through the file dialog: its path and name fields, then OK.
        s.key("ctrl+o")
        time.sleep(0.5)
        s.type_into(st.file_dialog.path_field, work + "/")
        s.type_into(st.file_dialog.name_field, "song.zarnow")
        s.click(*st.file_dialog.ok)
        s.wait_output("STUDIO: Opened song.zarnow")
        s.key("ctrl+q")
        status = s.wait_end()
        check(status == 0, "a clean quit ends with status 0, got %d" % status)
        check(home.autosaves() == [], "and leaves no copy")
        check(not os.path.exists(os.path.join(home.state_dir, "log.txt")), "nor the log")
        check(s.underruns() == 0, "no buffer missed (%d underruns)" % s.underruns())
    finally:
        s.close()


def player_run_frames(home):
    return st.player_run.frames_in(home.capture)


scratch = tempfile.mkdtemp(prefix="studio_session_")
work = os.path.join(scratch, "songs")
os.mkdir(work)
home = st.Home(autosave=1)
try:
    shutil.copy(st.album(SONG), os.path.join(work, "song.zarnow"))
    shots = st.shots_folder(scratch)
    with st.Xvfb(screen="1280x800x24") as x:
        copy = open_and_play(x, home, work, shots)
        restore(x, home, work, shots, copy)
finally:
    home.remove()
    shutil.rmtree(scratch, ignore_errors=True)
check.finish()
