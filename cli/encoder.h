// SPDX-License-Identifier: MIT
// The sound of a render on its way from the export to the output. The
// export writes a 44-byte WAV header and then 16-bit or float frames; the
// encoder puts the output's own header in the place of the export's (a WAV
// header with the tags, or a FLAC stream's start) and turns the frames into
// the output's samples: 16-bit and float WAV take them as they are, 24-bit
// samples are made from the float ones, FLAC encodes them.
#pragma once
#include <cstdint>

#include "cli/audio_format.h"
#include "cli/flac_file.h"
#include "cli/output.h"

// Frames converted at a time, through the encoder's own buffer.
constexpr int32_t kEncodeFrames = 4096;

struct sound_encoder {
    audio_format format;
    render_output* out = nullptr;
    int32_t rate = 0, frames = 0;
    song_tags tags;
    int32_t header_left = 0;   // bytes of the export's header still to skip
    uint8_t carry[8] = {};     // a frame split between two writes
    int32_t carry_bytes = 0;
    flac_stream* flac = nullptr;
    union {
        int32_t flac_samples[2 * kEncodeFrames];
        uint8_t wav_bytes[2 * 3 * kEncodeFrames];
    } converted;
};

// Prepares encoder for a render of frames frames at rate into out.
void encoder_init(sound_encoder* e, render_output* out, const audio_format& format, int32_t rate, int32_t frames,
                  const song_tags& tags);
// The export's writer (target: the encoder); 0 or an errno value.
int encoder_write(const void* bytes, int32_t size, void* target);
// Ends the output's stream after an export that answered result; answers
// result, or the error of completing the stream when it succeeded.
int encoder_end(sound_encoder* e, int result);
// The 24-bit sample of a float sample, by the rule of the engine's 16-bit
// output: full scale is 2^23, values beyond it clamp, a NaN gives 0, the
// rest truncate toward zero.
int32_t to_int24(float x);
