#!/bin/bash
# SPDX-License-Identifier: MIT
# Installs a build (cmake --install, staged under $DESTDIR when set) and
# records what the install did, for scripts/uninstall.sh: BUILD/install_record.txt
# names the DESTDIR, every file with its SHA-256 and whether the install
# created it or replaced a file that was there before, and every folder it
# made. A file recorded as created by an earlier install into the same
# DESTDIR, and unchanged since, still counts as created.
#   usage: install.sh BUILD
set -e
build=${1:?usage: install.sh BUILD}
record="$build/install_record.txt"
manifest="$build/install_manifest.txt"

# The files this build installs: an install into a scratch folder lists them.
scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT
DESTDIR="$scratch" cmake --install "$build" >/dev/null
mapfile -t files < "$manifest"

# What an earlier install into the same DESTDIR created (path -> SHA-256).
declare -A ours=() our_folders=()
if [ -f "$record" ] && [ "$(sed -n 's/^destdir //p' "$record" | head -n 1)" = "$DESTDIR" ]; then
    # Lines: "created SHA PATH", "replaced SHA PATH", "folder PATH".
    while IFS= read -r line; do
        kind=${line%% *} rest=${line#* }
        case "$kind" in
            created) ours["${rest#* }"]=${rest%% *} ;;
            folder) our_folders["$rest"]=1 ;;
        esac
    done < "$record"
fi

sha_of() { sha256sum -- "$1" | cut -d ' ' -f 1; }

declare -A kind_of=() new_folders=()
for path in "${files[@]}"; do
    [ -n "$path" ] || continue
    target="$DESTDIR$path"
    if [ -e "$target" ] || [ -L "$target" ]; then
        if [ -n "${ours[$path]}" ] && [ -f "$target" ] && [ "$(sha_of "$target")" = "${ours[$path]}" ]; then
            kind_of["$path"]=created
        else
            kind_of["$path"]=replaced
        fi
    else
        kind_of["$path"]=created
    fi
    folder=$(dirname -- "$path")
    while [ "$folder" != / ] && [ "$folder" != . ]; do
        if [ ! -d "$DESTDIR$folder" ] || [ -n "${our_folders[$folder]}" ]; then
            new_folders["$folder"]=1
        fi
        folder=$(dirname -- "$folder")
    done
done

# Always copy: CMake takes a file of the same modification time for the one
# it would install and leaves it, whatever it holds.
CMAKE_INSTALL_ALWAYS=1 DESTDIR="$DESTDIR" cmake --install "$build"
for path in "${files[@]}"; do
    if [ -n "$path" ] && [ "${kind_of[$path]}" = replaced ]; then
        echo "replaced $DESTDIR$path: a file of that name was there before; make uninstall leaves the installed one"
    fi
done

{
    echo "# written by make install for make uninstall: what the install created or replaced"
    echo "destdir $DESTDIR"
    for path in "${files[@]}"; do
        [ -n "$path" ] || continue
        echo "${kind_of[$path]} $(sha_of "$DESTDIR$path") $path"
    done
    for folder in "${!new_folders[@]}"; do
        echo "folder $folder"
    done
} > "$record.new"
mv -- "$record.new" "$record"
