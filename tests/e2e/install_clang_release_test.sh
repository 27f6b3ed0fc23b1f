#!/bin/bash
# SPDX-License-Identifier: MIT
# The programs build as a Release with Clang too (the GCC Release build is the
# one the install test installs). The build folder is kept between runs.
set -e
build="$VELVANE_BUILD_DIR/release-clang"
cmake -S "$VELVANE_SOURCE_DIR" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELVANE_TESTS=OFF \
      -DVELVANE_WERROR="${VELVANE_WERROR:-OFF}" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6
cmake --build "$build" -j "$jobs" --target velmora zarnow
for program in velmora zarnow; do
    [ -x "$build/$program" ] || { echo "FAIL: no $program in $build"; exit 1; }
done
"$build/zarnow" info "$VELVANE_SOURCE_DIR/data/00_lantern_tide.zarnow" | grep -q '^modules: '
echo "1 passed, 0 failed"
