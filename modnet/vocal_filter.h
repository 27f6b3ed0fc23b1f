// The Vocal filter's private data, shared with its tests so that they read
// the real layout: controllers, ten formant filters (formant f of channel c
// at 2f + c) and the vowel tables of the four characters.
#pragma once
#include <cstdint>

namespace vocal_filter {

constexpr int kFormants = 5, kVowels = 5, kCharacters = 4;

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
    int32_t volume;
    int32_t bandwidth;  // 128 = as in the table
    int32_t amp_add;
    int32_t formants;
    int32_t vowel;
    int32_t character;
    int32_t mono;
    formant_filter filters[kFormants * 2];  // formant f of channel c at 2f + c
    const vowel_table* tables[kCharacters];
};

}  // namespace vocal_filter
