// SPDX-License-Identifier: MIT
// The files a render can be: WAV or FLAC, of 16-bit, 24-bit or 32-bit float
// samples, chosen by the output's extension or by --format, --bits and
// --float; and the tags a file carries.
#pragma once
#include <cstdint>
#include <string>

enum container_kind { CONTAINER_WAV, CONTAINER_FLAC };
enum sample_kind { SAMPLES_INT16, SAMPLES_INT24, SAMPLES_FLOAT32 };

struct audio_format {
    container_kind container = CONTAINER_WAV;
    sample_kind samples = SAMPLES_INT16;
};

// What a file says about its sound; empty texts and track 0 are left out.
struct song_tags {
    std::string title, artist, album;
    int32_t track = 0;
};

// Bytes of one stereo frame in the file (FLAC: as handed to its encoder).
int32_t frame_bytes(const audio_format& format);
// The export's own format the samples are rendered in: 0 = 16-bit (used as
// it is by 16-bit files), 1 = float (everything else is made from it).
int export_format_of(const audio_format& format);
// "16-bit WAV", "24-bit FLAC", "32-bit float WAV": for messages.
std::string format_text(const audio_format& format);
// The file extension of the container, with its dot.
const char* container_extension(container_kind container);
// Sets the container from a file name's extension (.wav/.wave or .flac, any
// case; a name without one is WAV); an empty string, or the message for an
// extension the tool cannot write, which points to the pipe form.
std::string container_from_name(const std::string& name, container_kind* container);
// The sample kind a FLAC or WAV of this container can hold; an empty string
// or the message (FLAC holds no float samples, or this build has no FLAC).
std::string check_format(const audio_format& format);
