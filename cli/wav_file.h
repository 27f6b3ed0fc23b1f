// SPDX-License-Identifier: MIT
// The WAV files the tool writes: the export's 44-byte layout (RIFF, "fmt ",
// "data"), with 24-bit samples beside 16-bit and float ones, and the song's
// tags in a LIST chunk of type INFO between "fmt " and "data", where readers
// of pipes meet them before the sound. Without tags the header is exactly
// the export's.
#pragma once
#include <cstdint>
#include <vector>

#include "cli/audio_format.h"

// The bytes before the samples of a WAV file of frames stereo frames.
std::vector<uint8_t> wav_header(const audio_format& format, int32_t rate, int32_t frames, const song_tags& tags);
// The most frames such a file holds: its RIFF size is a signed 32-bit value.
int32_t wav_max_frames(const audio_format& format, const song_tags& tags);
