// SPDX-License-Identifier: MIT
// LFO effect: modulates the amplitude of a stereo input with a slow sine or
// square oscillator, on both channels alike (tremolo) or with the right
// channel's oscillator shifted against the left (auto-pan).
#include <algorithm>

#include "base/mem.h"
#include "modnet/effect.h"
#include "modnet/lfo_data.h"
#include "modnet/tables.h"
#include "modnet/types.h"

namespace {

using namespace lfo;

constexpr int kSineSize = 512;

// Unrolls the half sine into a full cycle that starts at its peak: the mask wraps i = -128..-1 to
// entries 384..511, and the second store mirrors the hump into entries 128..383, so the two stores
// fill all 512.
void build_sine(uint8_t* table) {
    for (int i = -128; i < 128; i++) {
        int h = half_sine_table[i + 128] / 2;
        table[i & (kSineSize - 1)] = static_cast<uint8_t>(h + 127);
        table[(i + 256) & (kSineSize - 1)] = static_cast<uint8_t>(127 - h);
    }
}

// Steps a copy of the phase, so both channels of a block start from the same point.
void render_channel(const lfo_data* d, int c, const float* in, float* out, int frames, uint32_t k) {
    const int32_t volume = d->ctl.get(CTL_VOLUME);
    const int32_t power = d->ctl.get(CTL_POWER);
    // 128 is half a cycle in the square's 256 steps but a quarter in the sine's 512.
    const uint32_t offset = c == 1 && d->ctl.raw[CTL_TYPE] == 1 ? 128 : 0;
    uint32_t p = d->lfo_phase;
    if (d->ctl.raw[CTL_SHAPE] == 1) {
        const float low = static_cast<float>((256 - power) * volume / 256);
        const float high = static_cast<float>(volume);
        for (int i = 0; i < frames; i++, p += k) {
            uint32_t b = ((p >> 18) + offset) & 255;
            out[i] = (b > 128 ? high : low) * in[i] / 256.0f;
        }
    } else {
        for (int i = 0; i < frames; i++, p += k) {
            int32_t t = d->sine[((p >> 17) + offset) & (kSineSize - 1)];
            // The table's peak is the quietest point: with Power and Volume 256, t = 127 gives
            // gain 129, about half, and t = 0 gives 256, unity.
            int32_t gain = (256 - t * power / 256) * volume / 256;
            out[i] = static_cast<float>(gain) * in[i] / 256.0f;
        }
    }
}

}  // namespace

intptr_t lfo_handler(void* data, int32_t module, float** inputs, float** outputs, int32_t frames, int32_t command,
                     modnet_net* net) {
    lfo_data* d = static_cast<lfo_data*>(data);
    switch (command) {
    case MODNET_CMD_INIT:
        if (!d) return 0;
        d->ctl.register_all(module, net);
        d->lfo_phase = 0;
        d->sine = static_cast<uint8_t*>(mem_new(0, kSineSize, "modnet_lfo"));
        if (d->sine) build_sine(d->sine);
        return 1;
    case MODNET_CMD_CLEAN:
        if (!d) return 0;
        d->lfo_phase = 0;
        return 1;
    case MODNET_CMD_SET_GLOBAL_CONTROLLER:
        // An event value of 16384 becomes step 256 of 512, phase 2^25: half a cycle.
        if (d && net && net->event.ctl_num == CTL_SET_PHASE)
            d->lfo_phase = (static_cast<uint32_t>(net->event.ctl_val) >> 6) << 17;
        return 0;
    case MODNET_CMD_RENDER_REPLACE: {
        // Without its table (failed allocation) the module stays silent.
        if (!d || !effect_render_args_ok(inputs, outputs, frames) || !d->sine || d->ctl.raw[CTL_VOLUME] <= 0)
            return 0;
        const uint32_t s = net && net->sampling_freq > 0 ? static_cast<uint32_t>(net->sampling_freq) : 44100;
        // Frequency 64 (1 Hz) shifted by 20 is 2^26, one cycle per second; the default 256 at
        // 44100 Hz gives 6086 per frame. The maximum, 2048, shifts to 2^31 and still fits.
        const uint32_t k = (static_cast<uint32_t>(d->ctl.get(CTL_FREQUENCY)) << 20) / s;
        for (int c = 0; c < 2; c++)
            if (inputs[c] && outputs[c]) render_channel(d, c, inputs[c], outputs[c], frames, k);
        // Advances once, after both channels; wrapping at 2^32 keeps the position, as that is a
        // whole number of cycles.
        d->lfo_phase += static_cast<uint32_t>(frames) * k;
        return 1;
    }
    case MODNET_CMD_CLOSE:
        if (!d) return 0;
        // Only the table is freed here; the core frees the private data after this command.
        mem_free(d->sine);
        d->sine = nullptr;
        return 1;
    default: return effect_describe(command, sizeof(lfo_data), "LFO", "LFO.\n(Low Frequency Oscillation)");
    }
}
