// SPDX-License-Identifier: MIT
// FLAC files through libFLAC: 16-bit or 24-bit stereo with the song's tags
// as Vorbis comments. Where the output can seek back (a file), the stream
// gets a seek table and its header the MD5 of the samples at the end; into a
// pipe it carries the length the render announced.
#pragma once
#include <cstdint>

#include "cli/audio_format.h"
#include "cli/output.h"

struct flac_stream;

// false when the tool was built without libFLAC.
bool flac_available();
// Starts a stream of frames stereo frames of bits 16 or 24 into the open
// output; 0 or an errno value (nothing is written then).
int flac_begin(render_output* out, int bits, int32_t rate, int32_t frames, const song_tags& tags,
               flac_stream** stream);
// Encodes frames interleaved stereo samples (left, right, ...); 0, or the
// errno value of the output's failure.
int flac_write(flac_stream* stream, const int32_t* samples, int32_t frames);
// Completes the stream when complete is set and frees it either way; 0, or
// the errno value of a failure.
int flac_end(flac_stream* stream, bool complete);
