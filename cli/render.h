// SPDX-License-Identifier: MIT
// `zarnow render`: one pass of a song into a WAV or FLAC file or standard
// output, a folder of stems, or many songs into an album folder; the steps
// these share.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cli/audio_format.h"
#include "cli/output.h"

struct render_request {
    std::vector<std::string> songs;  // one song; with --album any number
    std::string out;                 // the output: a file name, or "-" for standard output
    std::string stems;               // --stems: the folder of the parts
    std::string album;               // --album: the folder of the songs
    std::vector<int> solo, mute;     // module slots
    audio_format format;
    bool container_given = false;  // --format: the output's name does not choose
    bool force = false;
    bool tags = true;        // --no-tags: plain files
    song_tags tag_options;   // --title, --artist, --album-title, --track
    int32_t rate = 44100;
    int jobs = 0;  // --jobs: parts rendered at once; 0 = one per usable core
};

int command_render(const render_request& request);
int command_stems(const render_request& request);
int command_album(const render_request& request);

// Checks the song file and fills its status (for the checks of outputs that
// might be the song itself); 0, or 1 after a message.
int stat_song(const char* song, struct stat* status);
// 0 when the loaded song, frames long, fits a file of the format with these
// tags, else 1 after a message that says it is too long.
int check_length(const char* song, const audio_format& format, const song_tags& tags, int32_t frames, int32_t rate);
// Opens the output, exports the loaded song into it in the format and
// closes it; 0, or the errno value of the failure (the output is then
// discarded). progress gets 0..256 as the export goes.
int render_into(render_output* out, const audio_format& format, const song_tags& tags,
                void (*progress)(void* user, int32_t value), void* user);
// The tool's progress bar on standard error: value 0..256.
void show_progress(void* user, int32_t value);
// Blanks the progress bar's line.
void clear_progress();
// "wrote N frames (m:ss) to NAME" on standard output (unless -q).
void report_written(const render_output& out, int32_t frames, int32_t rate);
// The number of parts to render at once: --jobs, else every core this
// process may use; never more than the parts.
int worker_count(int jobs, int parts);
// Makes the folder of a stems or album run when it is missing and its
// parent exists; made is set when it did. 0, or 1 after a message.
int prepare_folder(const std::string& folder, const char* what, bool* made);
