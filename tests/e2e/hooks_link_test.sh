# SPDX-License-Identifier: MIT
# The application hooks have no defaults in the engine: a program that uses
# the sound stream without defining user_sound_callback, or the window
# manager without app_event_handler, fails to link, naming the hook. The same
# programs link once they name the silent hooks.
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src="$VELVANE_SOURCE_DIR"
lib="$VELVANE_BUILD_DIR/libvelvane.a"
libs=(-lasound -lX11 -lGL -lGLX -lpthread -lm)
cat >"$work/sound.cpp" <<'PROGRAM'
#include "sound/sound_stream.h"
int main() { return sound_stream_init(SOUND_MODE_FLOAT32, 44100, 2); }
PROGRAM
cat >"$work/events.cpp" <<'PROGRAM'
#include "wm/window_manager.h"
int main() { static window_manager wm; return frame_end(&wm); }
PROGRAM
status=0
# link NAME HOOK SILENT_SOURCE
check() {
    local name="$1" hook="$2" silent="$3"
    if c++ -std=c++20 -I"$src" "$work/$name.cpp" "$lib" "${libs[@]}" -o "$work/$name" 2>"$work/$name.log"; then
        echo "FAIL: a program without $hook linked"
        status=1
    elif ! grep -q "undefined reference to \`$hook" "$work/$name.log"; then
        echo "FAIL: the link without $hook failed for another reason:"
        cat "$work/$name.log"
        status=1
    fi
    if ! c++ -std=c++20 -I"$src" "$work/$name.cpp" "$src/silent/$silent" "$lib" "${libs[@]}" -o "$work/$name" \
            2>"$work/$name.log"; then
        echo "FAIL: the program with the silent $hook does not link:"
        cat "$work/$name.log"
        status=1
    fi
}
check sound user_sound_callback sound_callback.cpp
check events app_event_handler event_handler.cpp
[ "$status" = 0 ] && echo "both hooks: missing fails to link, the silent one links"
exit "$status"
