// SPDX-License-Identifier: MIT
// A silent sound callback for programs that have no sound of their own but
// link the sound stream through the song engine: the test programs, the
// test-song makers, the album tool, the benchmarks and the fuzz targets. They
// link it by naming the target velvane_silent_sound; a program that plays
// sound defines user_sound_callback itself, and one that forgets to fails to
// link instead of playing silence.
#include "sound/sound_stream.h"

int user_sound_callback(sound_stream*) { return 0; }
