// The ZuzevavIvuve's private data, shared with its tests so that they read
// the real layout: the thirteen controllers, 16 voices of 10 int32, the
// next-voice index, the frequency table, the four harmonic chunks, the
// wavetable and the next note's start offset.
#pragma once
#include <cstdint>

namespace zuzevav {

constexpr int ZZ_VOICES = 16;

enum {
    CTL_VOLUME, CTL_PANNING, CTL_ATTACK, CTL_RELEASE, CTL_POLYPHONY, CTL_MODE, CTL_SUSTAIN, CTL_SAMPLE_SIZE,
    CTL_HARMONIC, CTL_H_FREQ, CTL_H_VOLUME, CTL_H_BANDWIDTH, CTL_H_BANDTYPE, ZZ_CTLS_NUM
};

// Chunks: one entry per harmonic in each.
enum { CHUNK_FREQ, CHUNK_VOLUME, CHUNK_WIDTH, CHUNK_TYPE, CHUNKS_NUM };

struct zz_voice {
    int32_t playing;
    int32_t id;
    int32_t velocity;
    int32_t pos;  // table position; wraps, only its low bits index the table
    int32_t pos_frac;
    int32_t delta;
    int32_t delta_frac;
    int32_t env;  // 0 .. ENVELOPE_FULL
    int32_t key;
    int32_t pan;
};
static_assert(sizeof(zz_voice) == 40);

struct zz_data {
    int32_t ctl[ZZ_CTLS_NUM];
    zz_voice voices[ZZ_VOICES];
    int32_t next_voice;
    const uint32_t* freq;
    void* chunks[CHUNKS_NUM];
    int16_t* table;  // replaced only under the sound stream lock
    int32_t table_len;
    int32_t note_offset;
};

}  // namespace zuzevav
