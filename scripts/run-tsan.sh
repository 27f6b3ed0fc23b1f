#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs, in a ThreadSanitizer build, what uses two threads at once: the song
# engine's tests that play, edit while playing and export on a real audio
# thread (ALSA's null device), the sound stream's tests, and `zarnow play` of
# an album song (Last Ferry, whose outro changes the tempo) through the null
# device. The first report stops the program, and the stage fails.
#   scripts/run-tsan.sh [BUILD]   (default build-tsan)
set -euo pipefail
build="$(cd "${1:-build-tsan}" && pwd)"
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a program with its output kept; on a failure shows its end.
run() {
    local name="$1"
    shift
    if ! "$@" >"$work/$name.log" 2>&1; then
        tail -n 80 "$work/$name.log"
        echo "thread check $name failed" >&2
        exit 1
    fi
    echo "$name: no report"
}

run song_tests "$build/tests/song_tests" --gtest_filter='Stream.*:EditWhilePlaying.*'
run sound_tests "$build/tests/sound_tests"
# A config.ini beside a data/ folder holding one of the album's songs makes
# the working folder the player's own; at 8000 Hz the whole song renders in a
# few seconds.
mkdir "$work/data"
: >"$work/data/00_lantern_tide.zarnow"
printf 'audiodevice null\nfrequency 8000\n' >"$work/config.ini"
run zarnow_play bash -c 'cd "$1" && "$2" play "$3" && grep -q finished "$1/zarnow_play.log"' \
    play "$work" "$build/zarnow" "$source_dir/data/15_last_ferry.zarnow"
echo "thread checks done"
