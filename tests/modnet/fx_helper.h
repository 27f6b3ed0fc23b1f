// SPDX-License-Identifier: MIT
// Test bench for the effect module types: the module bench holding one
// effect, with helpers that drive the effect's handler directly over whole
// signals, check its type facts, and render it inside the network.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "modnet/module_helper.h"

// A stereo signal.
struct fx_signal {
    std::vector<float> ch[2];
    explicit fx_signal(int frames = 0) : ch{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)} {}
    int frames() const { return static_cast<int>(ch[0].size()); }
};

// One effect in a fresh network at the given rate, with a song tempo set;
// its handler is called directly by render().
struct fx_bench : module_bench {
    explicit fx_bench(modnet_handler h, int rate = 44100);
    // Runs the handler over the whole input in blocks of `block` frames;
    // answers[i] gets each block's answer when given. Blocks answered 0 are
    // zero in the result (the core's silence).
    fx_signal render(const fx_signal& in, int block = 4096, std::vector<intptr_t>* answers = nullptr);
    // The handler's answers to the render calls over the whole input.
    std::vector<intptr_t> answers(const fx_signal& in, int block = 4096);
    int outputs() { return mod().outputs_num; }
};

// Checks the type facts every effect shares (flags 16, 2 in, 2 out), its
// name and description text (unless info is null), and its controller
// table in order.
void expect_effect_type(modnet_handler h, const char* name, const char* info,
                        const std::vector<modnet_ctl_desc>& ctls);

// With controller `wet` at 0 and the others at their defaults (dry at
// unity), the effect passes a sine bit for bit, in blocks of 500 frames.
void expect_wet_zero_passes(modnet_handler h, int wet);

// A run of float state inside an effect (a filter's memory, a delay line)
// that the effect feeds back into itself or keeps between blocks.
struct fx_state_span {
    const float* values;
    int count;
    const char* what;
};
using fx_state_of = std::vector<fx_state_span> (*)(const fx_bench&);

// Renders the effect inside a network, fed by a loud tone for a quarter of a
// second and then by one minute of silence, and checks that no output sample
// of the effect is denormal, infinite or NaN, and that neither is any value
// of the state that `state` lists, looked at once per second of the
// silence. setup adjusts the controllers.
void expect_clean_silent_tail(modnet_handler h, void (*setup)(fx_bench&) = nullptr, fx_state_of state = nullptr);
// The state of the two per-channel delay lines of `size` frames each.
std::vector<fx_state_span> fx_lines_state(float* const lines[2], int32_t size);

// Sets every controller to far out-of-range values (as a loader may store
// them) in several patterns and renders noise at several rates and block
// sizes: the effect must stay inside its buffers (run under the sanitizers).
void expect_wild_controllers_safe(modnet_handler h);

// An impulse of height 1 at frame `at` on both channels.
fx_signal fx_impulse(int frames, int at = 0);
// A sine of the given frequency and amplitude on both channels.
fx_signal fx_sine(int frames, double freq, double amplitude = 0.5, int rate = 44100);
// Root mean square of a channel from frame `from` to the end.
double fx_rms(const std::vector<float>& x, int from = 0);
