#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs the fuzz targets of a fuzz build, all of them or the ones named:
#   scripts/run-fuzz.sh [BUILD [NAME...]]
# The targets run two at a time where the processor has the cores for them
# (FUZZ_PARALLEL), each in three steps that all fail on a crash, a sanitizer
# report or an input slower than FUZZ_TIMEOUT seconds:
#  1. every input that ever failed, from fuzz/NAME/regressions (files ending
#     in .xz are unpacked first);
#  2. the generated seeds (fuzz/make_seeds.py) larger than the fuzzing's
#     input limit, each run once whole: they reach the large-count paths and
#     catch work that grows faster than the input;
#  3. fuzzing for FUZZ_SECONDS, with the target's dictionary, from
#     fuzz/NAME/seeds and all generated seeds, the large ones cut to the
#     input limit (64 KiB; mutating inputs of megabytes would leave little
#     time for anything else). A failing input is written to
#     fuzz/NAME/regressions, where it stays.
# Environment:
#   FUZZ_SECONDS  fuzzing time per target (default 20)
#   FUZZ_TIMEOUT  seconds one input may take (default 20)
#   FUZZ_JOBS     parallel fuzzing processes per target (default 1; more for
#                 long runs)
#   FUZZ_PARALLEL targets at a time (default 2 when there are cores for two
#                 targets' jobs, else 1). A target's output shows when it is
#                 done; after a failure no other target starts, and the run
#                 fails once those running beside it are done.
set -euo pipefail
build="${1:-build-fuzz}"
[ $# -gt 0 ] && shift
seconds="${FUZZ_SECONDS:-20}"
timeout="${FUZZ_TIMEOUT:-20}"
jobs="${FUZZ_JOBS:-1}"
cores=$(nproc)
parallel="${FUZZ_PARALLEL:-$(( cores >= 2 * jobs ? 2 : 1 ))}"
max_len=65536
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$build" && pwd)"
python=/usr/bin/python3
shopt -s nullglob

targets=()
if [ $# -gt 0 ]; then
    for name in "$@"; do targets+=("$build/fuzz/${name}_fuzz"); done
else
    targets=("$build"/fuzz/*_fuzz)
fi

# Runs the target once over each file given; on a failure shows the log.
run_inputs() {
    local target="$1" what="$2"
    shift 2
    [ $# -gt 0 ] || return 0
    if ! "$target" -timeout="$timeout" "$@" >"$work/$what.log" 2>&1; then
        tail -n 60 "$work/$what.log"
        echo "fuzz target $(basename "$target"): $what failed" >&2
        exit 1
    fi
}

# The three steps of one target, run in a subshell of its own: a failure
# exits it, and its temporary folder `work` goes when it ends.
fuzz_target() {
    local target="$1"
    local name dir
    name=$(basename "$target" _fuzz)
    dir="$source_dir/fuzz/$name"
    mkdir -p "$dir/regressions"
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir "$work/corpus" "$work/generated" "$work/regressions"

    for f in "$dir"/regressions/*; do
        if [[ "$f" == *.xz ]]; then
            "$python" -c 'import lzma, sys; open(sys.argv[2], "wb").write(lzma.open(sys.argv[1]).read())' \
                "$f" "$work/regressions/$(basename "$f" .xz)"
        else
            cp "$f" "$work/regressions/"
        fi
    done
    run_inputs "$target" regressions "$work"/regressions/*

    cp "$dir"/seeds/* "$work/corpus/" 2>/dev/null || true
    "$python" "$source_dir/fuzz/make_seeds.py" "$name" "$work/generated"
    cp "$work"/generated/* "$work/corpus/" 2>/dev/null || true
    large=()
    for f in "$work"/generated/*; do
        [ "$(stat -c %s "$f")" -gt "$max_len" ] && large+=("$f")
    done
    run_inputs "$target" "large seeds" "${large[@]}"

    options=(-max_total_time="$seconds" -timeout="$timeout" -max_len="$max_len" -print_final_stats=1
             -artifact_prefix="$dir/regressions/")
    [ -f "$dir/dictionary" ] && options+=(-dict="$dir/dictionary")
    if [ "$jobs" -gt 1 ]; then
        options+=(-jobs="$jobs" -workers="$jobs")
    fi
    # Parallel jobs write fuzz-N.log into the working folder. A job that
    # failed leaves its input among the regressions, whatever the exit status.
    kept=$(ls -A "$dir/regressions" | wc -l)
    if ! (cd "$work" && "$target" "${options[@]}" "$work/corpus" >"$work/fuzz.log" 2>&1) ||
       [ "$(ls -A "$dir/regressions" | wc -l)" != "$kept" ]; then
        tail -n 60 "$work/fuzz.log" "$work"/fuzz-*.log 2>/dev/null
        echo "fuzz target $name failed; the input is kept in fuzz/$name/regressions/" >&2
        exit 1
    fi
    # Figures: executions of all processes, and the coverage of the corpus
    # they left (features "ft" count edges with their hit counts).
    runs=$(cat "$work/fuzz.log" "$work"/fuzz-*.log 2>/dev/null |
           awk '/stat::number_of_executed_units/ {n += $2} END {print n + 0}')
    coverage=$("$target" -runs=0 -max_len="$max_len" "$work/corpus" 2>&1 | grep -E 'INITED' | tail -n 1 |
               sed -E 's/.*(cov: [0-9]+ ft: [0-9]+ corp: [0-9]+\/[0-9]+[a-zA-Z]*).*/\1/')
    echo "$name: $runs runs in ${seconds} s x $jobs, $coverage"
}

# Up to `parallel` targets at once, each one's output shown when it ends.
declare -A running=()  # pid -> name
failed=0
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
finish_one() {
    local pid status=0
    wait -n -p pid || status=$?
    local name="${running[$pid]}"
    unset "running[$pid]"
    cat "$logs/$name.log"
    [ "$status" -eq 0 ] || failed=1
}
for target in "${targets[@]}"; do
    [ "${#running[@]}" -ge "$parallel" ] && finish_one
    [ "$failed" -eq 0 ] || break
    name=$(basename "$target" _fuzz)
    (fuzz_target "$target") >"$logs/$name.log" 2>&1 &
    running[$!]="$name"
done
while [ "${#running[@]}" -gt 0 ]; do finish_one; done
[ "$failed" -eq 0 ] || exit 1
echo "fuzz targets done"
