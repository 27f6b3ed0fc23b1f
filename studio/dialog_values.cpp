// SPDX-License-Identifier: MIT
// Numbers typed into dialogs.
#include "studio/dialog_values.h"

int dialog_number(const char* text, int32_t lo, int32_t hi, int32_t* value) {
    if (!text) return 1;
    while (*text == ' ') text++;
    int64_t n = 0;
    int digits = 0;
    for (; *text >= '0' && *text <= '9'; text++, digits++) {
        n = n * 10 + (*text - '0');
        // Checking at each digit keeps n from overflowing on long input: with hi 255, 2559 stops
        // at the 9.
        if (n > hi) return 1;
    }
    while (*text == ' ') text++;
    // The digit count tells a blank field from a typed 0.
    if (digits == 0 || *text || n < lo) return 1;
    *value = static_cast<int32_t>(n);
    return 0;
}
