#!/bin/bash
# SPDX-License-Identifier: MIT
# Undoes what make install did, from the record it wrote (scripts/install.sh):
# removes the files the install created, when they are still what it wrote,
# and then the folders it made, when they are empty. Where the install
# replaced a file that was there before, the installed one stays (the old
# one is gone, and removing the new one would leave nothing), and so does a
# file changed since; each is named. The record names the install's DESTDIR: an uninstall
# with another DESTDIR is refused, so that one after a staged install never
# touches the system's own files.
#   usage: uninstall.sh INSTALL_RECORD
set -e
record=${1:?usage: uninstall.sh INSTALL_RECORD}
if [ ! -f "$record" ]; then
    echo "nothing to uninstall: $record is missing (make install writes it)" >&2
    exit 1
fi
installed_destdir=$(sed -n 's/^destdir //p' "$record" | head -n 1)
if ! grep -q '^destdir ' "$record"; then
    echo "$record does not name the install's DESTDIR: not uninstalling" >&2
    exit 1
fi
if [ "$installed_destdir" != "$DESTDIR" ]; then
    echo "the install recorded in $record went to DESTDIR='$installed_destdir', not '$DESTDIR':" \
         "run make uninstall DESTDIR='$installed_destdir'" >&2
    exit 1
fi

folders=()
# Lines: "created SHA PATH", "replaced SHA PATH", "folder PATH".
while IFS= read -r line; do
    kind=${line%% *} rest=${line#* }
    sha=${rest%% *} path=${rest#* }
    case "$kind" in
        created)
            file="$DESTDIR$path"
            [ -e "$file" ] || [ -L "$file" ] || continue
            if [ -f "$file" ] && [ "$(sha256sum -- "$file" | cut -d ' ' -f 1)" = "$sha" ]; then
                rm -f -- "$file"
                echo "removed $file"
            else
                echo "kept $file: it changed since the install"
            fi
            ;;
        replaced)
            echo "kept $DESTDIR$path: the install replaced a file of that name, so the installed one stays"
            ;;
        folder)
            folders+=("$rest")
            ;;
    esac
done < "$record"
# Deepest first, so that a folder is empty when its turn comes.
printf '%s\n' "${folders[@]}" | awk '{ print gsub("/", "/") "\t" $0 }' | sort -rn | cut -f 2- |
    while IFS= read -r folder; do
        [ -n "$folder" ] && rmdir -- "$DESTDIR$folder" 2>/dev/null || true
    done
rm -f -- "$record"
