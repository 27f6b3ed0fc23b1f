// SPDX-License-Identifier: MIT
// The samples of a Sampler as the studio edits them: importing a WAV file's
// sample into one of the Sampler's sample slots, its loop and tuning, and
// reading a sample back out (for the Sample window and for exporting it).
// The changes are document commands (DOC_IMPORT_SAMPLE, DOC_SAMPLE_SETTINGS
// in studio/commands.h); each is one entry of the undo history.
#pragma once
#include <cstdint>

#include "song/wav_file.h"
#include "studio/commands.h"

struct document;

// A sample slot of a Sampler as its header chunk says.
struct sample_info {
    int32_t present;   // 1 when the header and data chunks are there
    int32_t frames;
    int32_t format;    // SAMPLER_FORMAT_8BIT, _16BIT or _FLOAT
    int32_t channels;  // 1 or 2
    int32_t loop_type;  // 0 off, SAMPLER_LOOP_FORWARD, SAMPLER_LOOP_PINGPONG
    int32_t loop_start, loop_length;
    int32_t relative_note;  // semitones, -128..127
    int32_t finetune;       // 1/128 semitone, -128..127
    int32_t rate;           // the rate the tuning plays note 48 at
    char name[23];
};

// Whether the module slot holds a Sampler.
bool is_sampler(const zarnow_engine* e, int module);
// Sample `sample` of the Sampler; present 0 for an empty slot or no Sampler.
sample_info sample_info_of(const zarnow_engine* e, int module, int sample);
// The sample's values as a wav_sample whose data points into the chunk (not
// a copy); false for an empty slot.
bool sample_view_of(const zarnow_engine* e, int module, int sample, wav_sample* out);
// Writes the sample to a WAV file; 0, or an errno value (ENOENT for an empty
// slot).
int sample_export(const zarnow_engine* e, int module, int sample, const char* path);

// Reads the WAV file and imports its sample (the history calls it "import
// a sample"); 0, or 1 with the reason in why (DOCUMENT_MESSAGE_BYTES) when
// the file is refused or the sample cannot be taken; the song then is as it
// was.
int import_sample_file(document* doc, int module, int sample, const char* path, char* why);

// The commands.
document_command import_sample(int module, int sample, const wav_sample* wav, const char* name);
document_command sample_settings(int module, int sample, const sample_info& values, const char* label);

// document_apply's part for the commands above.
int apply_sample_command(document* doc, document_command* c);
