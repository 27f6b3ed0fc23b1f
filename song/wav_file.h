// SPDX-License-Identifier: MIT
// WAV files of one sample: reading a RIFF/WAVE file into the sample data a
// Sampler keeps in its chunks, writing one sample back to WAV, and the
// 44-byte head that the song export writes as well.
#pragma once
#include <cstdint>

#include "song/zarnow.h"

// ---- the head of a WAV file ----

constexpr int32_t WAV_HEADER_BYTES = 44;
enum { WAV_TAG_PCM = 1, WAV_TAG_FLOAT = 3, WAV_TAG_EXTENSIBLE = 0xFFFE };

// Fills head (WAV_HEADER_BYTES) with "RIFF", the form size, "WAVE", a
// 16-byte "fmt " chunk and the head of a "data" chunk of data_size bytes.
// The form size counts the pad byte that an odd data size is followed by.
void wav_put_header(uint8_t* head, int32_t format_tag, int32_t channels, int32_t rate, int32_t bits,
                    uint32_t data_size);

// ---- one sample ----

// The sound of a WAV file as the file holds it.
struct wav_format {
    int32_t bits;      // bits per sample: 8, 16, 24 or 32 (the container size of the extensible format)
    int32_t is_float;  // 1 for IEEE float samples (32 bits), 0 for integer PCM
    int32_t channels;  // 1 or 2
    int32_t rate;      // frames per second, ZARNOW_MIN_RATE..ZARNOW_MAX_RATE
    int32_t frames;
};

// One sample as a Sampler stores it: `data` is the sample data chunk and
// `format` with `channels` the header's format bits. 8-bit and 16-bit files
// keep their values (8-bit ones made signed); 24-bit, 32-bit integer and
// float files become 32-bit float, which holds every 24-bit value exactly.
struct wav_sample {
    int32_t format;    // SAMPLER_FORMAT_8BIT, _16BIT or _FLOAT (modnet/sampler.h)
    int32_t channels;  // 1 or 2; a stereo frame is left, right
    int32_t rate;      // frames per second
    int32_t frames;
    uint8_t* data;     // frames x channels little-endian values; null when frames is 0
};

// The most bytes of sample data a WAV file may bring: chunk sizes are 32-bit
// signed, and a song file holding the sample must stay loadable.
constexpr int32_t WAV_MAX_SAMPLE_BYTES = 1 << 30;

// Bytes of one value of a sample format (1, 2 or 4), 0 for an unknown one.
int32_t wav_value_bytes(int32_t format);

struct wav_read_result {
    int32_t failed;     // 0 when the sample was read, 1 when the file was refused
    wav_format found;   // the file's format; zero when refused
    char reason[160];   // why the file was refused, in words; empty when read
};

// Reads the WAV file held in size bytes. Read: *sample is filled and its
// data is a new heap-0 block ("wav_read") that the caller frees (or hands
// to the Sampler as its data chunk). Refused: *sample is untouched, nothing
// stays allocated, and the reason is also written to the log.
wav_read_result wav_read(const void* bytes, int32_t size, wav_sample* sample);
// The same for a file of the file layer (a pipe is read through to its end).
wav_read_result wav_read_file(const char* file_name, wav_sample* sample);

// Writes the sample as a WAV file: 8-bit (unsigned, as WAV holds it),
// 16-bit or 32-bit float as the sample holds, mono or stereo, at its rate.
// Answers 0, EINVAL for a sample this reader would not read back (format,
// channels, rate, frames or a missing data block), EFBIG for more than
// WAV_MAX_SAMPLE_BYTES of data, or the writer's answer at its first failure.
int wav_write(const wav_sample& sample, zarnow_wav_writer write, void* target);
// The same into a file, which is replaced only once the new one is complete
// (an old file of that name stays as it was when writing fails).
int wav_write_file(const char* file_name, const wav_sample& sample);

// ---- tuning ----

// A Sampler plays note 48 (C-4) of a sample with relative note 0 and
// finetune 0 at 8363 frames per second; a sample recorded at another rate
// gets a relative note and a finetune that play it at its own pitch.
// wav_tuning_for_rate gives the pair whose playback rate is nearest to rate
// (finetune even, 0..126: the Sampler uses it in 1/64 semitone steps);
// wav_rate_for_tuning the rate at which a pair plays note 48.
void wav_tuning_for_rate(int32_t rate, int32_t* relative_note, int32_t* finetune);
int32_t wav_rate_for_tuning(int32_t relative_note, int32_t finetune);
