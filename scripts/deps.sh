#!/bin/bash
# Installs what the build (deps.sh build) or the build and the tests
# (deps.sh test) need. As root it runs apt-get; as another user it prints the
# exact command and fails.
set -e
build_packages="cmake ninja-build g++ make libx11-dev libgl-dev libglx-dev libgl1-mesa-dev libasound2-dev libgl1-mesa-dri libglx-mesa0"
test_packages="libgtest-dev libbenchmark-dev clang libclang-rt-14-dev xvfb x11-apps x11-utils xdotool imagemagick ffmpeg sox python3-numpy libxtst-dev libjpeg-turbo-progs desktop-file-utils groff-base librsvg2-bin openbox wmctrl"

wanted="$build_packages"
[ "$1" = test ] && wanted="$wanted $test_packages"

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
if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages:$missing" >&2
    echo "Install them with:  sudo apt-get update && sudo $command" >&2
    exit 1
fi
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
$command
