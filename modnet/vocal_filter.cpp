// Vocal filter effect: up to five formant band-pass filters in parallel per
// channel give the input a vowel colour; centre frequencies, bandwidths and
// levels come from vowel tables (a, e, i, o, u) of four voice characters,
// with a continuous morph between neighbouring vowels.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "modnet/dsp.h"
#include "modnet/effect.h"
#include "modnet/types.h"

namespace {

constexpr int kFormants = 5, kVowels = 5, kCharacters = 4;

// One vowel: formant frequencies (Hz), bandwidths (Hz) and levels (256 = 1).
struct vowel_row {
    uint16_t freq[kFormants];
    uint16_t width[kFormants];
    uint16_t level[kFormants];
};
using vowel_table = vowel_row[kVowels];

constexpr vowel_table kVowelTables[kCharacters] = {
    {
        {{800, 1150, 2900, 3900, 4950}, {80, 90, 120, 130, 140}, {256, 128, 6, 25, 0}},
        {{350, 2000, 2800, 3600, 4950}, {60, 100, 120, 150, 200}, {256, 25, 45, 2, 0}},
        {{270, 2140, 2950, 3900, 4950}, {60, 90, 100, 120, 120}, {256, 64, 12, 12, 1}},
        {{450, 800, 2830, 3800, 4950}, {70, 80, 100, 130, 135}, {256, 72, 20, 20, 0}},
        {{325, 700, 2700, 3800, 4950}, {50, 60, 170, 180, 200}, {256, 40, 4, 2, 0}},
    },
    {
        {{800, 1150, 2800, 3500, 4950}, {80, 90, 120, 130, 140}, {256, 161, 25, 4, 0}},
        {{400, 1600, 2700, 3300, 4950}, {60, 80, 120, 150, 200}, {256, 16, 8, 4, 0}},
        {{350, 1700, 2700, 3700, 4950}, {50, 100, 120, 150, 200}, {256, 25, 8, 4, 0}},
        {{450, 800, 2830, 3500, 4950}, {70, 80, 100, 130, 135}, {256, 90, 40, 10, 0}},
        {{325, 700, 2530, 3500, 4950}, {50, 60, 170, 180, 200}, {256, 64, 8, 2, 0}},
    },
    {
        {{650, 1080, 2650, 2900, 3250}, {80, 90, 120, 130, 140}, {256, 128, 114, 101, 20}},
        {{400, 1700, 2600, 3200, 3580}, {70, 80, 100, 120, 120}, {256, 51, 64, 51, 25}},
        {{290, 1870, 2800, 3250, 3540}, {40, 90, 100, 120, 120}, {256, 45, 32, 25, 8}},
        {{400, 800, 2600, 2800, 3000}, {40, 80, 100, 120, 120}, {256, 80, 64, 64, 12}},
        {{350, 600, 2700, 2900, 3300}, {40, 60, 100, 120, 120}, {256, 25, 36, 51, 12}},
    },
    {
        {{600, 1040, 2250, 2450, 2750}, {60, 70, 110, 120, 130}, {256, 114, 90, 90, 25}},
        {{400, 1620, 2400, 2800, 3100}, {40, 80, 100, 120, 120}, {256, 64, 90, 64, 32}},
        {{250, 1750, 2600, 3050, 3340}, {60, 90, 100, 120, 120}, {256, 8, 40, 20, 10}},
        {{400, 750, 2400, 2600, 2900}, {40, 80, 100, 120, 120}, {256, 72, 22, 25, 2}},
        {{350, 600, 2400, 2675, 2950}, {40, 80, 100, 120, 120}, {256, 25, 6, 10, 4}},
    },
};
static_assert(sizeof(kVowelTables) == kCharacters * kVowels * 3 * kFormants * sizeof(uint16_t));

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

struct formant {
    int32_t freq, width, level;
};

// Formant k of the morph between two neighbouring vowels of the current
// character and vowel position.
formant formant_params(const vocal_filter_data* d, int k) {
    const int32_t v = std::min(std::clamp(d->vowel, 0, 256), 255);
    const int32_t r = v * 4 / 256, t = (v * 4) & 255, u = 256 - t;
    const vowel_row& a = (*d->tables[std::clamp(d->character, 0, kCharacters - 1)])[r];
    const vowel_row& b = (*d->tables[std::clamp(d->character, 0, kCharacters - 1)])[r + 1];
    formant f;
    f.freq = (b.freq[k] * t + a.freq[k] * u) >> 8;
    f.width = (b.width[k] * t + a.width[k] * u) >> 8;
    const int32_t level = std::min(std::clamp(d->amp_add, 0, 256) + ((b.level[k] * t + a.level[k] * u) >> 8), 256);
    f.level = level * std::clamp(d->volume, 0, 512) / 256;
    return f;
}

// Band-pass coefficients with a 0 dB peak for formant f at rate s.
void set_coefficients(formant_filter* ff, const formant& f, int32_t bandwidth, int32_t s) {
    int32_t w = f.width * bandwidth / 128;
    w = std::min(w, s / 2);
    if (w <= 0) w = 1;
    const float omega = (static_cast<float>(f.freq) / static_cast<float>(s)) * 6.283184f;
    float sn, cs;
    sincosf(omega, &sn, &cs);
    const float alpha = sn / (2.0f * static_cast<float>(f.freq) / static_cast<float>(w));
    const float a0 = 1.0f + alpha;
    ff->c0 = alpha / a0;
    ff->c1 = -alpha / a0;
    ff->c2 = -2.0f * cs / a0;
    ff->c3 = (1.0f - alpha) / a0;
    ff->amp = f.level;
}

// Runs one formant over the block, storing into out (first formant of the
// channel) or adding to it.
void run_formant(formant_filter* ff, const float* in, float* out, int frames, bool first, float* pending) {
    float x1 = ff->x1, x2 = ff->x2, y1 = ff->y1, y2 = ff->y2;
    const float c0 = ff->c0, c1 = ff->c1, c2 = ff->c2, c3 = ff->c3;
    const float amp = static_cast<float>(ff->amp) / 256.0f;
    float noise = *pending;
    for (int i = 0; i < frames; i++) {
        const float x = in[i] + noise;
        noise = denormal_noise();
        const float y = c0 * x + c1 * x2 - c2 * y1 - c3 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        if (first) out[i] = amp * y;
        else out[i] += amp * y;
    }
    *pending = noise;
    ff->x1 = x1;
    ff->x2 = x2;
    ff->y1 = y1;
    ff->y2 = y2;
}

void clear_history(vocal_filter_data* d) {
    for (formant_filter& f : d->filters) f.x1 = f.x2 = f.y1 = f.y2 = 0.0f;
}

}  // namespace

intptr_t vocal_filter_handler(void* data, int32_t module, float** inputs, float** outputs, int32_t frames,
                              int32_t command, modnet_net* net) {
    vocal_filter_data* d = static_cast<vocal_filter_data*>(data);
    switch (command) {
    case MODNET_CMD_INIT:
        if (!d) return 0;
        modnet_register_ctl(module, "Volume", "", 0, 512, 256, MODNET_CTL_SCALED, &d->volume, net);
        modnet_register_ctl(module, "Bandwidth", "Hz", 0, 256, 128, MODNET_CTL_SCALED, &d->bandwidth, net);
        modnet_register_ctl(module, "Amp. add", "", 0, 256, 128, MODNET_CTL_SCALED, &d->amp_add, net);
        modnet_register_ctl(module, "Formants", "", 1, 5, 5, MODNET_CTL_DIRECT, &d->formants, net);
        modnet_register_ctl(module, "Vowel (a,e,i,o,u)", "", 0, 256, 0, MODNET_CTL_SCALED, &d->vowel, net);
        modnet_register_ctl(module, "Character", "", 0, 3, 0, MODNET_CTL_DIRECT, &d->character, net);
        modnet_register_ctl(module, "Mono", "off/on", 0, 1, 0, MODNET_CTL_DIRECT, &d->mono, net);
        std::memset(d->filters, 0, sizeof d->filters);
        for (int i = 0; i < kCharacters; i++) d->tables[i] = &kVowelTables[i];
        return 1;
    case MODNET_CMD_CLEAN:
        if (!d) return 0;
        clear_history(d);
        return 1;
    case MODNET_CMD_RENDER_REPLACE: {
        if (!d || !net || !effect_render_args_ok(inputs, outputs, frames))
            return 0;
        modnet_set_number_of_outputs(d->mono ? 1 : 2, module, net);
        const int channels = std::clamp(modnet_get_number_of_outputs(module, net), 0, 2);
        const int32_t s = std::max(net->sampling_freq, 1);
        const int32_t count = std::clamp(d->formants, 1, kFormants);
        const int32_t bandwidth = std::clamp(d->bandwidth, 0, 256);
        formant params[kFormants];
        for (int k = 0; k < count; k++) params[k] = formant_params(d, k);
        bool any = false;
        float pending = 0.0f;
        for (int c = 0; c < channels; c++) {
            if (!inputs[c] || !outputs[c]) continue;
            bool first = true;
            for (int k = 0; k < count; k++) {
                formant_filter* ff = &d->filters[2 * k + c];
                set_coefficients(ff, params[k], bandwidth, s);
                // A formant at or above half the sampling rate cannot be
                // represented, and its filter would be unstable: skipped.
                if (ff->amp == 0 || 2 * params[k].freq >= s) continue;
                run_formant(ff, inputs[c], outputs[c], frames, first, &pending);
                first = false;
                any = true;
            }
        }
        return any ? 1 : 0;
    }
    case MODNET_CMD_CLOSE: return 1;
    default:
        return effect_describe(command, sizeof(vocal_filter_data), "Vocal filter",
                               "Vocal filter.\n(Five formants)");
    }
}
