// SPDX-License-Identifier: MIT
// The Vocal filter's controllers and private data, shared with its tests so
// that they read the real layout: controllers, ten formant filters (formant f of channel c
// at 2f + c) and the vowel tables of the four characters.
#pragma once
#include <cstdint>

#include "modnet/modnet.h"

namespace vocal_filter {

constexpr int kFormants = 5, kVowels = 5, kCharacters = 4;

enum { CTL_VOLUME, CTL_BANDWIDTH, CTL_AMP_ADD, CTL_FORMANTS, CTL_VOWEL, CTL_CHARACTER, CTL_MONO, CTLS_NUM };

// Volume and levels: 256 = 1; Bandwidth 128 = as in the vowel table.
inline constexpr modnet_ctl_desc CTLS[] = {
    {"Volume", "", 0, 512, 256, MODNET_CTL_SCALED},
    {"Bandwidth", "Hz", 0, 256, 128, MODNET_CTL_SCALED},
    {"Amp. add", "", 0, 256, 128, MODNET_CTL_SCALED},
    {"Formants", "", 1, kFormants, kFormants, MODNET_CTL_DIRECT},
    {"Vowel (a,e,i,o,u)", "", 0, 256, 0, MODNET_CTL_SCALED},
    {"Character", "", 0, kCharacters - 1, 0, MODNET_CTL_DIRECT},
    {"Mono", "off/on", 0, 1, 0, MODNET_CTL_DIRECT},
};
static_assert(sizeof(CTLS) / sizeof(CTLS[0]) == CTLS_NUM);

// One vowel: formant frequencies (Hz), bandwidths (Hz) and levels (256 = 1).
struct vowel_row {
    uint16_t freq[kFormants];
    uint16_t width[kFormants];
    uint16_t level[kFormants];
};
using vowel_table = vowel_row[kVowels];

struct formant_filter {
    int32_t amp;  // level, 256 = 1
    float x1, x2;  // last two inputs
    float y1, y2;  // last two outputs
    float c0, c1, c2, c3;
};

struct vocal_filter_data {
    modnet_ctl_values<CTLS> ctl;
    formant_filter filters[kFormants * 2];  // formant f of channel c at 2f + c
    const vowel_table* tables[kCharacters];
};

}  // namespace vocal_filter
