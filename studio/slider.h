// SPDX-License-Identifier: MIT
// The arithmetic of a controller slider: a track of `width` pixels whose
// first pixel is the range's min and whose last is its max, and the steps
// the keys and the wheel take. Values are kept within min .. max.
#pragma once
#include <cstddef>
#include <cstdint>

struct slider_range {
    int32_t min, max;
};

// The value at pixel x of the track (0 = first pixel), rounded to the
// nearest; x outside the track gives min or max.
int32_t slider_value_at(int x, int width, slider_range r);
// The pixel of the track that shows value.
int slider_x_of(int32_t value, int width, slider_range r);
// How far one step goes: one unit, a hundredth of the range (a notch of the
// wheel) or a tenth of it; never less than one unit.
enum slider_step_size { SLIDER_FINE, SLIDER_WHEEL, SLIDER_COARSE };
// value moved by `steps` steps of the size.
int32_t slider_step(int32_t value, int steps, slider_step_size size, slider_range r);
// A value read from text ("7000", " -3 ", "+12"): 0 and the value in *out,
// or 1 when the text is no whole number (then *out is left alone). The
// value is not kept within the range here.
int slider_parse(const char* text, int32_t* out);
// The unit written after a value: a label of choices, one for each value of
// the range ("tri/saw/rect" over 0 .. 2), gives the one value picks; any
// other label stands whole. At most 20 bytes of it go to out.
void slider_unit_text(const char* label, slider_range r, int32_t value, char* out, size_t size);
