// SPDX-License-Identifier: MIT
// The ZuzevavIvuve's controllers and private data, shared with its tests so
// that they read the real layout: the thirteen controllers, 16 voices of 10 int32, the
// next-voice index, the frequency table, the four harmonic chunks, the
// wavetable and the next note's start offset.
#pragma once
#include <cstdint>

#include "modnet/modnet.h"

namespace zuzevav {

constexpr int ZZ_VOICES = 16;

enum {
    CTL_VOLUME, CTL_PANNING, CTL_ATTACK, CTL_RELEASE, CTL_POLYPHONY, CTL_MODE, CTL_SUSTAIN, CTL_SAMPLE_SIZE,
    CTL_HARMONIC, CTL_H_FREQ, CTL_H_VOLUME, CTL_H_BANDWIDTH, CTL_H_BANDTYPE, CTLS_NUM
};

// Mode: HQ/LQ (linear or no interpolation, stereo or mono) or Cubic;
// Harmonic picks the harmonic that h.freq .. h.bandtype show and edit.
inline constexpr modnet_ctl_desc CTLS[] = {
    {"Volume", "", 0, 256, 128, MODNET_CTL_SCALED},
    {"Panning", "", 0, 256, 128, MODNET_CTL_SCALED},
    {"Attack", "", 0, 512, 10, MODNET_CTL_SCALED},
    {"Release", "", 0, 512, 512, MODNET_CTL_SCALED},
    {"Polyphony", "ch.", 1, 16, 8, MODNET_CTL_DIRECT},
    {"Mode", "HQ/HQmono/LQ/LQmono/Cubic", 0, 4, 4, MODNET_CTL_DIRECT},
    {"Sustain", "off/on", 0, 1, 1, MODNET_CTL_DIRECT},
    {"Sample size", "", 0, 4, 1, MODNET_CTL_DIRECT},
    {"Harmonic", "", 0, 15, 0, MODNET_CTL_DIRECT},
    {"h.freq", "Hz", 0, 22050, 1098, MODNET_CTL_DIRECT},
    {"h.volume", "", 0, 255, 255, MODNET_CTL_DIRECT},
    {"h.bandwidth", "", 0, 255, 3, MODNET_CTL_DIRECT},
    {"h.bandtype", "hsin/square/org1/2/3/4/sin", 0, 6, 0, MODNET_CTL_DIRECT},
};
static_assert(sizeof(CTLS) / sizeof(CTLS[0]) == CTLS_NUM);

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
    modnet_ctl_values<CTLS> ctl;
    zz_voice voices[ZZ_VOICES];
    int32_t next_voice;
    const uint32_t* freq;
    void* chunks[CHUNKS_NUM];
    int16_t* table;  // replaced only under the sound stream lock
    int32_t table_len;
    int32_t note_offset;
};

}  // namespace zuzevav
