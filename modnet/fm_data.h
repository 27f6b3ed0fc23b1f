// SPDX-License-Identifier: MIT
// The FM synthesizer's controllers and private data, shared with its tests
// so that they read the real layout: the seventeen controllers, 16 voices
// of 10 int32, then the voice search, the tables and the internal clock.
#pragma once
#include <cstdint>

#include "modnet/modnet.h"

namespace fm {

constexpr int FM_VOICES = 16;

enum {
    CTL_C_VOLUME, CTL_M_VOLUME, CTL_PANNING, CTL_C_FREQ_MUL, CTL_M_FREQ_MUL, CTL_M_FEEDBACK,
    CTL_C_ATTACK, CTL_C_DECAY, CTL_C_SUSTAIN, CTL_C_RELEASE,
    CTL_M_ATTACK, CTL_M_DECAY, CTL_M_SUSTAIN, CTL_M_RELEASE,
    CTL_M_SCALING, CTL_POLYPHONY, CTL_MODE, CTLS_NUM
};

// Levels 256 = 1; times in envelope table entries; Mode: HQ (interpolated
// envelopes) or LQ, stereo or mono.
inline constexpr modnet_ctl_desc CTLS[] = {
    {"C.Volume", "", 0, 256, 128, MODNET_CTL_SCALED},
    {"M.Volume", "", 0, 256, 48, MODNET_CTL_SCALED},
    {"Panning", "", 0, 256, 128, MODNET_CTL_SCALED},
    {"C.Freq mul", "", 0, 16, 1, MODNET_CTL_SCALED},
    {"M.Freq mul", "", 0, 16, 1, MODNET_CTL_SCALED},
    {"M.Feedback", "", 0, 256, 0, MODNET_CTL_SCALED},
    {"C.Attack", "", 0, 512, 32, MODNET_CTL_SCALED},
    {"C.Decay", "", 0, 512, 32, MODNET_CTL_SCALED},
    {"C.Sustain", "", 0, 256, 128, MODNET_CTL_SCALED},
    {"C.Release", "", 0, 512, 64, MODNET_CTL_SCALED},
    {"M.Attack", "", 0, 512, 32, MODNET_CTL_SCALED},
    {"M.Decay", "", 0, 512, 32, MODNET_CTL_SCALED},
    {"M.Sustain", "", 0, 256, 128, MODNET_CTL_SCALED},
    {"M.Release", "", 0, 512, 64, MODNET_CTL_SCALED},
    {"M.Scaling", "", 0, 4, 0, MODNET_CTL_SCALED},
    {"Polyphony", "ch.", 1, 16, 4, MODNET_CTL_DIRECT},
    {"Mode", "HQ/HQmono/LQ/LQmono", 0, 3, 0, MODNET_CTL_DIRECT},
};
static_assert(sizeof(CTLS) / sizeof(CTLS[0]) == CTLS_NUM);

// Phases count 65536 units per phase step and 64 steps per sine period, so
// phase >> 10 indexes the 4096-entry sine table.
struct fm_voice {
    int32_t playing;
    int32_t id;
    int32_t velocity;
    uint32_t c_phase;
    uint32_t m_phase;
    int32_t c_env_pos;  // 1/256 envelope table entries
    int32_t m_env_pos;
    uint32_t inc;  // phase increment per internal sample, 16.16
    int32_t key;
    int32_t note;
};
static_assert(sizeof(fm_voice) == 40);

struct fm_data {
    modnet_ctl_values<CTLS> ctl;
    fm_voice voices[FM_VOICES];
    int32_t next_voice;
    const uint32_t* freq;
    int16_t* sine;
    int16_t* c_env;
    int16_t* m_env;
    int32_t c_env_len;
    int32_t m_env_len;
    int32_t rebuild;
    uint32_t clock;  // 1/1024 internal samples, wraps
    // Below 44100 Hz a long block needs more internal samples than a buffer
    // holds; such blocks render in pieces, each piece's internal samples
    // here (FM_PIECE_CHANNELS x MODNET_MAX_FRAMES floats) before they are
    // stretched into the output. Null at other rates.
    float* scratch;
};

}  // namespace fm
