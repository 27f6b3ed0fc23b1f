// SPDX-License-Identifier: MIT
// Reading numbers the user typed into a dialog's fields.
#pragma once
#include <cstdint>

// The whole number text holds (spaces around it allowed) when it lies in
// lo .. hi; 0, or 1 when the text is no such number (value then untouched).
int dialog_number(const char* text, int32_t lo, int32_t hi, int32_t* value);
