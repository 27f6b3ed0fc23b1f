# SPDX-License-Identifier: MIT
# Runs the window-system checks that need a real X server (display device,
# input through XTest, drawing read back from the frame) under a private Xvfb.
set -u
source "$VELVANE_SOURCE_DIR/tests/e2e/lib/xvfb.sh"
xvfb_start || exit 1
"$VELVANE_BUILD_DIR/tests/wm/wm_x_tests"
