// Filter effect: a resonant state-variable filter (low-pass, high-pass,
// band-pass, notch), run twice per sample in the high-quality modes, with
// frequency, resonance and volume gliding towards their controllers every
// 5 ms, an Impulse that makes the cut-off jump, and a wet/dry mix.
#include <algorithm>
#include <cstring>

#include "modnet/dsp.h"
#include "modnet/effect.h"
#include "modnet/types.h"

namespace {

constexpr const char* kInfo =
    "State Variable Filter\n"
    "(Chamberlin version, double sampled)\n"
    "\n"
    "References:\n"
    "Hal Chamberlin, \"Musical Applications of\n"
    "Microprocessors\", 2nd ed., Hayden Books, 1985\n"
    "Jon Dattorro, \"Effect Design, Part 1:\n"
    "Reverberator and Other Filters\",\n"
    "J. Audio Eng. Soc., vol. 45, no. 9, 1997\n"
    "\n"
    "Use low \"Response\" values\n"
    "for smooth frequency, resonance\n"
    "or volume change";

enum { kLowPass, kHighPass, kBandPass, kNotch };
enum { kModeHQ, kModeHQMono, kModeLQ, kModeLQMono };

constexpr int32_t kVolumeMax = 256, kFreqMax = 14000, kResonanceMax = 1530;

struct filter_state {
    float band, low, last;
};

struct filter_data {
    int32_t volume;
    int32_t freq;  // Hz
    int32_t resonance;
    int32_t type;  // l/h/b/n
    int32_t response;
    int32_t mode;  // HQ/HQmono/LQ/LQmono
    int32_t impulse;  // Hz
    int32_t mix;
    filter_state ch[2];
    int32_t step_counter;  // frames since the last smoothing step
    // Smoothed values, 256 x the controller value.
    int32_t volume_cur, freq_cur, resonance_cur;
};

void clear_state(filter_data* d) {
    std::memset(d->ch, 0, sizeof d->ch);
    d->step_counter = 0;
}

// One smoothing step of c (1/256 units) towards target t by `step`, landing
// exactly on t when it would pass it.
void glide(int32_t* c, int32_t t, int32_t step) {
    if (*c / 256 > t) {
        *c -= step;
        if (*c / 256 < t) *c = t * 256;
    } else if (*c / 256 < t) {
        *c += step;
        if (*c / 256 > t) *c = t * 256;
    }
}

void smoothing_step(filter_data* d) {
    const int32_t response = std::clamp(d->response, 0, 256);
    glide(&d->freq_cur, std::clamp(d->freq, 0, kFreqMax), response * kFreqMax);
    glide(&d->resonance_cur, std::clamp(d->resonance, 0, kResonanceMax), response * kResonanceMax);
    glide(&d->volume_cur, std::clamp(d->volume, 0, kVolumeMax), response * kVolumeMax);
}

// Noise carried between samples: in the two-pass modes a sample gets the
// value drawn one sample earlier (the first of a render call gets 0).
struct noise_carry {
    float pending = 0.0f;
    float next(bool delayed) {
        if (!delayed) return denormal_noise();
        float v = pending;
        pending = denormal_noise();
        return v;
    }
};

struct piece_gains {
    float f, q;   // frequency and damping coefficients
    float wet, dry;
    bool mix_dry;  // Mix below 256
};

// One piece of one channel through the filter of the given type; HQ runs two
// passes per sample and averages the chosen value across them.
template <int type, bool hq>
void run_filter(filter_state* st, const float* in, float* out, int n, const piece_gains& g, noise_carry* noise) {
    float band = st->band, low = st->low, last = st->last;
    const float f = g.f, q = g.q;
    for (int i = 0; i < n; i++) {
        const float x = in[i] + noise->next(hq);
        const float low0 = low, band0 = band;
        low += f * band;
        float high = x - low - q * band;
        band += f * high;
        float y;
        if constexpr (hq) {
            if constexpr (type == kLowPass) y = (low0 + low) / 2.0f;
            else if constexpr (type == kBandPass) y = (band0 + band) / 2.0f;
            else if constexpr (type == kHighPass) y = (last + high) / 2.0f;
            else y = (last + low + high) / 2.0f;
            low += f * band;
            high = x - low - q * band;
            band += f * high;
            if constexpr (type == kHighPass) last = high;
            else if constexpr (type == kNotch) last = low + high;
        } else {
            if constexpr (type == kLowPass) y = low;
            else if constexpr (type == kHighPass) y = high;
            else if constexpr (type == kBandPass) y = band;
            else y = low + high;
        }
        out[i] = g.wet * y / 256.0f;
        if (g.mix_dry) out[i] += g.dry * in[i] / 256.0f;
    }
    st->band = band;
    st->low = low;
    st->last = last;
}

template <bool hq>
void run_type(int type, filter_state* st, const float* in, float* out, int n, const piece_gains& g,
              noise_carry* noise) {
    switch (type) {
    case kLowPass: run_filter<kLowPass, hq>(st, in, out, n, g, noise); break;
    case kHighPass: run_filter<kHighPass, hq>(st, in, out, n, g, noise); break;
    case kBandPass: run_filter<kBandPass, hq>(st, in, out, n, g, noise); break;
    default: run_filter<kNotch, hq>(st, in, out, n, g, noise); break;
    }
}

// Frequency coefficient F (f = F / 1024) of the smoothed frequency at rate s.
int32_t freq_coef(int32_t freq_cur, int64_t s, bool hq) {
    int64_t f = hq ? (static_cast<int64_t>(freq_cur / 256) * 32768 / (2 * s)) * 6433 / 32768
                   : (static_cast<int64_t>(freq_cur / 512) * 32768 / s) * 6433 / 32768;
    return static_cast<int32_t>(std::clamp<int64_t>(f, 0, 1023));
}

void render_piece(filter_data* d, float** inputs, float** outputs, int i0, int n, int channels, int64_t s,
                  noise_carry* noise) {
    const int32_t mode = std::clamp(d->mode, 0, 3);
    const bool hq = mode == kModeHQ || mode == kModeHQMono;
    const int32_t type = std::clamp(d->type, 0, 3);
    const int32_t volume = d->volume_cur / 256;
    const int32_t mix = std::clamp(d->mix, 0, 256);
    piece_gains g;
    g.f = static_cast<float>(freq_coef(d->freq_cur, s, hq)) / 1024.0f;
    g.q = static_cast<float>(1536 - d->resonance_cur / 256) / 1024.0f;
    g.wet = static_cast<float>(mix * volume / 256);
    g.dry = static_cast<float>((256 - mix) * volume / 256);
    g.mix_dry = mix < 256;
    for (int c = 0; c < channels; c++) {
        if (!inputs[c] || !outputs[c]) continue;
        const float* in = inputs[c] + i0;
        float* out = outputs[c] + i0;
        if (mix == 0) {
            if (volume == 256) std::memcpy(out, in, sizeof(float) * n);
            else
                for (int i = 0; i < n; i++) out[i] = static_cast<float>(volume) * in[i] / 256.0f;
            continue;
        }
        if (hq) run_type<true>(type, &d->ch[c], in, out, n, g, noise);
        else run_type<false>(type, &d->ch[c], in, out, n, g, noise);
    }
}

}  // namespace

intptr_t filter_handler(void* data, int32_t module, float** inputs, float** outputs, int32_t frames, int32_t command,
                        modnet_net* net) {
    filter_data* d = static_cast<filter_data*>(data);
    switch (command) {
    case MODNET_CMD_INIT:
        if (!d) return 0;
        modnet_register_ctl(module, "Volume", "", 0, kVolumeMax, 256, MODNET_CTL_SCALED, &d->volume, net);
        modnet_register_ctl(module, "Freq", "Hz", 0, kFreqMax, 14000, MODNET_CTL_SCALED, &d->freq, net);
        modnet_register_ctl(module, "Resonance", "", 0, kResonanceMax, 0, MODNET_CTL_SCALED, &d->resonance, net);
        modnet_register_ctl(module, "Type", "l/h/b/n", 0, 3, 0, MODNET_CTL_DIRECT, &d->type, net);
        modnet_register_ctl(module, "Response", "", 0, 256, 256, MODNET_CTL_SCALED, &d->response, net);
        modnet_register_ctl(module, "Mode", "HQ/HQmono/LQ/LQmono", 0, 3, 0, MODNET_CTL_DIRECT, &d->mode, net);
        modnet_register_ctl(module, "Impulse", "Hz", 0, 14000, 0, MODNET_CTL_SCALED, &d->impulse, net);
        modnet_register_ctl(module, "Mix", "", 0, 256, 256, MODNET_CTL_SCALED, &d->mix, net);
        clear_state(d);
        d->volume_cur = kVolumeMax * 256;
        d->freq_cur = kFreqMax * 256;
        d->resonance_cur = 0;
        return 1;
    case MODNET_CMD_CLEAN:
    case MODNET_CMD_ALL_NOTES_OFF:
        if (!d) return 0;
        clear_state(d);
        return 1;
    case MODNET_CMD_RENDER_REPLACE: {
        if (!d || !net || !effect_render_args_ok(inputs, outputs, frames))
            return 0;
        const int32_t mode = std::clamp(d->mode, 0, 3);
        modnet_set_number_of_outputs(mode == kModeHQMono || mode == kModeLQMono ? 1 : 2, module, net);
        if (d->impulse != 0) {
            d->freq_cur = std::clamp(d->impulse, 0, kFreqMax) * 256;
            d->impulse = 0;
        }
        const int64_t s = std::max(net->sampling_freq, 1);
        const int32_t period = static_cast<int32_t>(std::max<int64_t>(s / 200, 1));
        if (d->step_counter < 0 || d->step_counter >= period) d->step_counter = 0;
        noise_carry noise;
        for (int i0 = 0; i0 < frames;) {
            const int n = std::min(frames - i0, period - d->step_counter);
            const int channels = std::clamp(modnet_get_number_of_outputs(module, net), 0, 2);
            render_piece(d, inputs, outputs, i0, n, channels, s, &noise);
            i0 += n;
            d->step_counter += n;
            if (d->step_counter >= period) {
                smoothing_step(d);
                d->step_counter = 0;
            }
        }
        return 1;
    }
    case MODNET_CMD_CLOSE: return 1;
    default: return effect_describe(command, sizeof(filter_data), "Filter", kInfo);
    }
}
