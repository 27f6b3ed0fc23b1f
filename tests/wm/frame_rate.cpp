// SPDX-License-Identifier: MIT
// Frame-rate probe: runs the empty main loop (event_step, frame_end with the
// library's default application handler) for a few seconds on the X server
// of DISPLAY and prints frames per second and the mean time per frame.
//   wm_frame_rate [seconds] [yield]   (yield: DEVICE_FLAG_YIELD instead of the 1 ms sleep)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/clock.h"
#include "base/dprint.h"
#include "wm/device.h"
#include "wm/window_manager.h"

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 3;
    if (seconds < 1) seconds = 1;
    dprint_set_file(nullptr);
    static window_manager wm;
    int flags = DEVICE_FLAG_FOLLOW_RESIZE;
    if (argc > 2 && std::strcmp(argv[2], "yield") == 0) flags |= DEVICE_FLAG_YIELD;
    if (win_init("frame rate", 640, 640, flags, argc, argv, &wm) != 0) return 1;
    int32_t start = time_ms();
    long frames = 0;
    wm_event event;
    while (time_ms() - start < seconds * 1000) {
        event_step(&event, &wm);
        frame_end(&wm);
        frames++;
    }
    int32_t elapsed = time_ms() - start;
    win_close(&wm);
    std::printf("%ld frames in %d ms: %.1f frames/s, %.3f ms per frame\n", frames, elapsed,
                frames * 1000.0 / elapsed, static_cast<double>(elapsed) / frames);
    return 0;
}
