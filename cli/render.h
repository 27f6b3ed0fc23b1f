// `zarnow render`: one pass of a song into a WAV file, standard output, or a
// folder of stems; the steps the single render and the stems share.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cli/output.h"

struct render_request {
    const char* song = nullptr;
    const char* out = nullptr;    // a file name, or "-" for standard output
    const char* stems = nullptr;  // the stems folder (then out is null)
    std::vector<int> solo, mute;  // module slots
    bool float_output = false;
    bool force = false;
    int32_t rate = 44100;
};

int command_render(const render_request& request);
int command_stems(const render_request& request);

// Checks the song file and fills its status (for the checks of outputs that
// might be the song itself); 0, or 1 after a message.
int stat_song(const char* song, struct stat* status);
// 0 when the loaded song, frames long, fits a WAV file of the request's
// format, else 1 after a message that says it is too long.
int check_fits_wav(const render_request& request, int32_t frames);
// Opens the output, exports the loaded song into it and closes it; 0, or 1
// after a message (the output is then discarded).
int render_into(render_output* out, const render_request& request);
// "wrote N frames (m:ss) to NAME" on standard output.
void report_written(const render_output& out, int32_t frames, int32_t rate);
