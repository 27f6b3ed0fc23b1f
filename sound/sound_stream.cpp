// placeholder until the sound stream lands
#include "sound/sound_stream.h"

// The application normally supplies the callback; programs without one
// (tools, tests) get silence.
__attribute__((weak)) int user_sound_callback(sound_stream*) { return 0; }
