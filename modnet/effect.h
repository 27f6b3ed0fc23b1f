// SPDX-License-Identifier: MIT
// Pieces shared by the effect types: the answers that describe an effect,
// the check of a render call's buffers, the dry mix, and the two per-channel delay lines of the delay-based
// effects (Delay, Echo, Flanger, Loop).
#pragma once
#include <cstdint>

// Answers of the commands that describe an effect type (private data size,
// name, info text, two inputs and two outputs, the effect flag); 0 for any
// other command. Handlers return it for the commands they do not handle.
intptr_t effect_describe(int32_t command, intptr_t data_size, const char* name, const char* info);

// True when a render call carries input and output buffers for channel 0 and
// a frame count from 1 to MODNET_MAX_FRAMES.
bool effect_render_args_ok(float* const* inputs, float* const* outputs, int32_t frames);

// The channels below `channels` that have both an input and an output buffer.
int effect_channels_with_buffers(float* const* inputs, float* const* outputs, int channels);

// Adds the input to out at level dry (256 = unity, added unscaled so that it
// passes exactly; 0 or less adds nothing).
void effect_mix_dry(const float* in, float* out, int frames, int32_t dry);

// Allocates both channels' lines of `size` frames under the memory tag and
// clears them; a failed allocation leaves that channel null.
void delay_lines_new(float* lines[2], int32_t size, const char* tag);
// Zeroes the lines that exist.
void delay_lines_clear(float* const lines[2], int32_t size);
// Frees both lines and leaves the pointers null.
void delay_lines_free(float* lines[2]);
