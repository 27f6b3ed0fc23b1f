#!/bin/bash
# Removes what an install put, from the list of files it wrote (CMake's
# install manifest, one absolute path a line, without DESTDIR: give the same
# DESTDIR as to the install), and then the program's own share folder once it
# is empty. Folders shared with other programs (bin/, the menu, the icon
# theme, the manual) stay.
set -e
manifest=${1:?usage: uninstall.sh INSTALL_MANIFEST}
if [ ! -f "$manifest" ]; then
    echo "nothing to uninstall: $manifest is missing (make install writes it)" >&2
    exit 1
fi
while IFS= read -r listed || [ -n "$listed" ]; do  # the last line has no newline
    [ -n "$listed" ] || continue
    file="$DESTDIR$listed"
    if [ -e "$file" ] || [ -L "$file" ]; then
        rm -f -- "$file"
        echo "removed $file"
    fi
done < "$manifest"
# The album folder, then the share folder above it, when nothing else is left.
grep '/velmora/data/' "$manifest" | head -n 1 | while IFS= read -r song; do
    album=$(dirname -- "$DESTDIR$song")
    rmdir --ignore-fail-on-non-empty -- "$album" "$(dirname -- "$album")" 2>/dev/null || true
done
