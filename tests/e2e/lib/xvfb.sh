# SPDX-License-Identifier: MIT
# Starts a private X server (Xvfb with GLX, Mesa software rendering) for a
# test script and stops it when the script exits.
#
# Use from a bash test:
#   source "$VELVANE_SOURCE_DIR/tests/e2e/lib/xvfb.sh"
#   xvfb_start            # exports DISPLAY=:N on a free display number
#   ... run X clients ...
# The server is killed by an EXIT trap (xvfb_stop may also be called by hand;
# a script that sets its own EXIT trap must call xvfb_stop from it).
# Screen 1024x768x24 (depth 24 keeps pixel checks exact); -noreset keeps the
# server up between clients (a reset refuses connections for a moment); Xvfb's own key
# repeat is off (-ardelay 60000) so held keys behave the same on every run.

XVFB_PID=""
XVFB_DIR=""

xvfb_stop() {
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
        XVFB_PID=""
    fi
    if [ -n "$XVFB_DIR" ]; then
        rm -rf "$XVFB_DIR"
        XVFB_DIR=""
    fi
}

xvfb_start() {
    XVFB_DIR=$(mktemp -d)
    mkfifo "$XVFB_DIR/displayfd"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset -ardelay 60000 \
        3>"$XVFB_DIR/displayfd" >"$XVFB_DIR/xvfb.log" 2>&1 &
    XVFB_PID=$!
    trap xvfb_stop EXIT
    local number=""
    # Xvfb writes the display number once it accepts connections.
    if ! read -r -t 30 number <"$XVFB_DIR/displayfd" || [ -z "$number" ]; then
        echo "xvfb.sh: Xvfb did not start" >&2
        cat "$XVFB_DIR/xvfb.log" >&2
        xvfb_stop
        return 1
    fi
    export DISPLAY=":$number"
}
