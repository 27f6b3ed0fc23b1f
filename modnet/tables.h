// SPDX-License-Identifier: MIT
// Constant tables shared by the module types: the frequency table of the top
// octave (768 entries, 1/64 semitone apart) and the half-sine table.
#pragma once
#include <cstdint>

extern const uint32_t freq_table[768];
extern const uint8_t half_sine_table[256];
