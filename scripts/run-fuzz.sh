#!/bin/bash
# Runs every fuzz target of a fuzz build: first over its regression inputs
# (every input that ever failed), then for a bounded time from its seeds.
set -e
build="${1:-build-fuzz}"
seconds="${FUZZ_SECONDS:-30}"
shopt -s nullglob
for target in "$build"/fuzz/*_fuzz; do
    name=$(basename "$target" _fuzz)
    dir="fuzz/$name"
    mkdir -p "$dir/regressions"
    regressions=("$dir"/regressions/*)
    if [ ${#regressions[@]} -gt 0 ]; then
        "$target" "${regressions[@]}"
    fi
    work=$(mktemp -d)
    cp -r "$dir"/seeds/. "$work"/ 2>/dev/null || true
    log="$work.log"
    if ! "$target" -max_total_time="$seconds" -artifact_prefix="$dir/regressions/" "$work" >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "fuzz target $name failed; the input is kept in $dir/regressions/" >&2
        rm -rf "$work" "$log"
        exit 1
    fi
    echo "$name: $(grep -E '^Done [0-9]+ runs' "$log" || tail -n 1 "$log")"
    rm -rf "$work" "$log"
done
echo "fuzz targets done"
