// SPDX-License-Identifier: MIT
// Output formats: names, sizes, and which the tool can write.
#include "cli/audio_format.h"

#include <cctype>

#include "cli/flac_file.h"

// Bytes follow the container first: 16-bit FLAC counts 8 per frame, since each of the two channels
// is handed over as a 32-bit integer, where 16-bit WAV counts 4. The 0 at the end is left for a
// value outside the enum.
int32_t frame_bytes(const audio_format& format) {
    if (format.container == CONTAINER_FLAC) return 2 * 4;  // FLAC's encoder takes 32-bit samples
    switch (format.samples) {
    case SAMPLES_INT16: return 2 * 2;
    case SAMPLES_INT24: return 2 * 3;
    case SAMPLES_FLOAT32: return 2 * 4;
    }
    return 0;
}

// The container plays no part: 16-bit FLAC is rendered from 16-bit export samples too, and 24-bit
// output of either kind from float ones.
int export_format_of(const audio_format& format) { return format.samples == SAMPLES_INT16 ? 0 : 1; }

std::string format_text(const audio_format& format) {
    const char* samples = format.samples == SAMPLES_INT16 ? "16-bit" : format.samples == SAMPLES_INT24 ? "24-bit"
                                                                                                      : "32-bit float";
    return std::string(samples) + (format.container == CONTAINER_FLAC ? " FLAC" : " WAV");
}

const char* container_extension(container_kind container) { return container == CONTAINER_FLAC ? ".flac" : ".wav"; }

std::string container_from_name(const std::string& name, container_kind* container) {
    size_t slash = name.rfind('/');
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    // Only the part after the last slash is searched, so a dot in a folder's name, as in
    // "my.songs/out", starts no extension.
    size_t dot = base.rfind('.');
    // A name without an extension (a device, a pipe, "out") is WAV, as it
    // always was; so is a hidden name without another dot (".out").
    if (dot == std::string::npos || dot == 0) {
        *container = CONTAINER_WAV;
        return "";
    }
    std::string extension;
    // tolower is undefined for negative values, which bytes above 0x7F can be as plain char; hence
    // the cast.
    for (char c : base.substr(dot + 1)) extension += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "wav" || extension == "wave") {
        *container = CONTAINER_WAV;
        return "";
    }
    if (extension == "flac") {
        *container = CONTAINER_FLAC;
        return "";
    }
    // The container keeps its value here. A name ending in a dot has an empty extension and lands
    // here too.
    return "cannot write ." + extension + " files (" + name + "): zarnow writes WAV (.wav) and FLAC (.flac); " +
           "for any other format, render to a pipe: zarnow render SONG - | ffmpeg -i - " + name;
}

std::string check_format(const audio_format& format) {
    if (format.container != CONTAINER_FLAC) return "";
    // Tested before the build's own support, so float with FLAC gets this message in either build.
    if (format.samples == SAMPLES_FLOAT32)
        return "FLAC holds integer samples only: use --bits 16 or 24 with FLAC, or --float with WAV";
    if (!flac_available())
        return "this zarnow was built without FLAC; render to a pipe instead: zarnow render SONG - | flac -o OUT.flac -";
    return "";
}
