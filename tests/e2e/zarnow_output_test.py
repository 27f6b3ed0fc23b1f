"""End to end through the real `zarnow`: where a render may go and how it
fails. A song too long for a WAV file is refused before anything is
written; the export's own answer decides success.

Tone songs from song_maker last 5292 frames per line (44100 Hz, bpm 125,
speed 6: ((44100 x 60 x 256 / 125) / 24) x 6 / 256).
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import zarnow_e2e as ze  # noqa: E402
from zarnow_e2e import check, run_on_terminal, temporaries  # noqa: E402

LINE = 5292


def check_too_long(work):
    """16-bit stereo holds (2^31 - 1 - 36) / 4 = 536870902 frames, float
    268435451. A render would show its progress bar on the terminal; a
    refusal comes before the first chunk, so the terminal shows none."""
    long16 = os.path.join(work, "long16.zarnow")
    ze.make_song(long16, "tone", 61, 120000)  # 120000 x 5292 = 635040000 frames
    long_float = os.path.join(work, "long_float.zarnow")
    ze.make_song(long_float, "tone", 61, 65536)  # 65536 x 5292 = 346816512 frames
    out = os.path.join(work, "long.wav")
    stems = os.path.join(work, "stems")
    os.mkdir(stems)
    cases = [
        ((long16, out), "635040000 frames", "536870902"),
        ((long_float, out, "--float"), "346816512 frames", "268435451"),
        ((long16, "--stems", stems), "635040000 frames", "536870902"),
    ]
    for args, length, most in cases:
        status, stdout, seen = run_on_terminal("render", *args, cwd=work)
        check(status == 1 and "the song is too long for a WAV file" in seen and length in seen and most in seen,
              "too long %s: %d %r" % (args[1:], status, seen))
        check("[" not in seen and stdout == "", "nothing was rendered for %s: %r" % (args[1:], seen[:200]))
        check(not os.path.exists(out) and os.listdir(stems) == [] and not temporaries(work),
              "no file for %s" % (args[1:],))


def main():
    work = tempfile.mkdtemp(prefix="zarnow_output_")
    try:
        check_too_long(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    ze.report()


main()
