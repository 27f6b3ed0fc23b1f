// SPDX-License-Identifier: MIT
// Shared effect pieces: render-call check, dry mix, per-channel delay lines.
#include "modnet/effect.h"

#include <cstring>

#include "base/mem.h"
#include "modnet/modnet.h"

// Gives the effect handlers their common answers, buffer checks, dry mix and delay-line storage.
// In Delay and Echo, delay_lines_new runs at init, rendering writes the wet signal before
// effect_mix_dry adds the input, and close frees the lines.
intptr_t effect_describe(int32_t command, intptr_t data_size, const char* name, const char* info) {
    switch (command) {
    case MODNET_CMD_GET_DATA_SIZE: return data_size;
    case MODNET_CMD_GET_NAME: return reinterpret_cast<intptr_t>(name);
    case MODNET_CMD_GET_INFO: return reinterpret_cast<intptr_t>(info);
    case MODNET_CMD_GET_INPUTS_NUM:
    case MODNET_CMD_GET_OUTPUTS_NUM: return 2;
    case MODNET_CMD_GET_FLAGS: return MODNET_FLAG_EFFECT;
    default: return 0;
    }
}

// Channel 1 may lack buffers, so handlers test it themselves; the frame limit also bounds
// Distortion's stack array.
bool effect_render_args_ok(float* const* inputs, float* const* outputs, int32_t frames) {
    return inputs && outputs && inputs[0] && outputs[0] && frames >= 1 && frames <= MODNET_MAX_FRAMES;
}

int effect_channels_with_buffers(float* const* inputs, float* const* outputs, int channels) {
    int count = 0;
    for (int c = 0; c < channels; c++)
        if (inputs[c] && outputs[c]) count++;
    return count;
}

// Accumulates, so out must already hold the wet signal and in must still hold the unmodified
// input.
void effect_mix_dry(const float* in, float* out, int frames, int32_t dry) {
    if (dry == 256) {
        for (int i = 0; i < frames; i++) out[i] += in[i];
    } else if (dry > 0) {
        const float g = static_cast<float>(dry);
        for (int i = 0; i < frames; i++) out[i] += g * in[i] / 256.0f;
    }
}

void delay_lines_new(float* lines[2], int32_t size, const char* tag) {
    for (int c = 0; c < 2; c++) lines[c] = static_cast<float*>(mem_new(0, sizeof(float) * size, tag));
    delay_lines_clear(lines, size);
}

void delay_lines_clear(float* const lines[2], int32_t size) {
    for (int c = 0; c < 2; c++)
        if (lines[c]) std::memset(lines[c], 0, sizeof(float) * size);
}

void delay_lines_free(float* lines[2]) {
    for (int c = 0; c < 2; c++) {
        mem_free(lines[c]);
        // Delay and Echo refuse to render while a line is null, so a render after close returns 0
        // instead of touching freed memory.
        lines[c] = nullptr;
    }
}
