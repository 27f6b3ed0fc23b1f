#!/bin/bash
# SPDX-License-Identifier: MIT
# Makes desktop/velmora_icon.h, the window's icon (_NET_WM_ICON) at 32 and 64
# pixels, from desktop/velmora.svg. Run it after changing the icon; the build
# itself only reads the table, so it needs no rasteriser.
# Needs rsvg-convert (librsvg2-bin) and ImageMagick's convert.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out="$here/velmora_icon.h"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
    echo "// The window's icon as _NET_WM_ICON takes it: for each size its width, its"
    echo "// height and its pixels 0xAARRGGBB row by row from the top. Made from"
    echo "// desktop/velmora.svg by desktop/make_icon_table.sh; do not edit."
    echo "#pragma once"
    echo "#include <cstdint>"
    echo
    echo "constexpr uint32_t VELMORA_ICON[] = {"
    for size in 32 64; do
        rsvg-convert -w "$size" -h "$size" "$here/velmora.svg" -o "$work/icon.png"
        echo "    $size, $size,"
        /usr/bin/convert "$work/icon.png" -depth 8 rgba:- | od -An -v -tu1 -w4 |
            awk '{ printf "0x%02X%02X%02X%02Xu,%s", $4, $1, $2, $3, (NR % 8 == 0) ? "\n" : " " }' |
            sed 's/^/    /; s/ $//'
    done
    echo "};"
    echo "static_assert(sizeof VELMORA_ICON / sizeof VELMORA_ICON[0] == 2 + 32 * 32 + 2 + 64 * 64,"
    echo "              \"two images, each its size and its pixels\");"
} > "$out.tmp"
mv "$out.tmp" "$out"
