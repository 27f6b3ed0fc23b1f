#!/bin/bash
# SPDX-License-Identifier: MIT
# Checks the Debian packages that the build (deps.sh build) or the build and
# the tests (deps.sh test) need. Run as root it installs what is missing with
# apt-get; as another user, or with --check (make install: an install never
# reaches for the network, in a packaging chroot or under fakeroot neither),
# it names what is missing, prints the command that installs it, and fails.
set -e
build_packages="cmake ninja-build g++ make pkgconf libx11-dev libgl-dev libglx-dev libgl1-mesa-dev libasound2-dev libgl1-mesa-dri libglx-mesa0 libflac-dev libdbus-1-dev"
test_packages="libgtest-dev libbenchmark-dev clang libclang-rt-14-dev xvfb x11-apps x11-utils xdotool imagemagick ffmpeg sox python3-numpy libxtst-dev libjpeg-turbo-progs desktop-file-utils groff-base librsvg2-bin flac appstream dpkg-dev openbox dbus-daemon playerctl wmctrl"
# The arm64 build of the tests: Debian's cross compiler, the user-mode
# emulator that runs its programs, and ALSA for arm64 from Debian's multiarch.
cross_packages="g++-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user libasound2-dev:arm64"

wanted="$build_packages"
[ "$1" = test ] && wanted="$wanted $test_packages $cross_packages"
check_only=
[ "$2" = --check ] && check_only=yes

missing=""
for p in $wanted; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    case "$status" in
        *"install ok installed"*) ;;
        *) missing="$missing $p" ;;
    esac
done
[ -z "$missing" ] && exit 0

command="apt-get install -y --no-install-recommends$missing"
# Packages of another architecture need it added to dpkg first.
foreign=""
case "$missing" in
    *:arm64*) dpkg --print-foreign-architectures | grep -qx arm64 || foreign=arm64 ;;
esac
if [ -n "$check_only" ] || [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages:$missing" >&2
    if [ "$(id -u)" -eq 0 ]; then
        [ -n "$foreign" ] && echo "Add their architecture with:  dpkg --add-architecture $foreign" >&2
        echo "Install them with:  apt-get update && $command" >&2
    else
        [ -n "$foreign" ] && echo "Add their architecture with:  sudo dpkg --add-architecture $foreign" >&2
        echo "Install them with:  sudo apt-get update && sudo $command" >&2
    fi
    exit 1
fi
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
[ -n "$foreign" ] && dpkg --add-architecture "$foreign"
apt-get update -qq
$command
