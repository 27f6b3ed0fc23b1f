// Reverb effect: a DC blocking filter per input channel, then a bank of eight
// parallel low-pass-feedback comb filters and four series all-pass filters
// per output channel, the right bank 23 samples longer than the left for a
// stereo spread; with freeze, stereo width and a cheaper half-filter mode.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/mem.h"
#include "modnet/dsp.h"
#include "modnet/effect.h"
#include "modnet/types.h"

namespace {

constexpr int kCombs = 16, kAllpasses = 8;
constexpr int32_t kCombCapacity = 17000, kAllpassCapacity = 6000;  // floats per buffer
// Loop lengths at 44100 Hz: left bank, then the right bank 23 samples longer.
constexpr int32_t kCombLengths[kCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617,
                                          1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640};
constexpr int32_t kAllpassLengths[kAllpasses] = {556, 441, 341, 225, 579, 464, 364, 248};
static_assert(kCombLengths[8] - kCombLengths[0] == 23 && kCombLengths[15] - kCombLengths[7] == 23);
static_assert(kAllpassLengths[4] - kAllpassLengths[0] == 23 && kAllpassLengths[7] - kAllpassLengths[3] == 23);

enum { kModeHQ, kModeHQMono, kModeLQ, kModeLQMono };

struct reverb_comb {
    float* buffer;
    int32_t size;  // loop length in frames
    int32_t pos;
    float feedback;
    float filter_store;
    float damp1, damp2;
};

struct reverb_allpass {
    float* buffer;
    int32_t size;
    int32_t pos;
    float feedback;
};

struct reverb_data {
    int32_t dry;  // 256 = unity
    int32_t wet;
    int32_t feedback;
    int32_t damp;
    int32_t width;
    int32_t freeze;
    int32_t mode;  // HQ/HQmono/LQ/LQmono
    reverb_comb combs[kCombs];
    int32_t combs_num;  // per channel
    reverb_allpass allpasses[kAllpasses];
    int32_t allpasses_num;  // per channel
    int32_t recalc;  // recompute the comb coefficients before the next render
    float dc_coef;
    float dc_x[2], dc_y[2];  // previous input and output per channel
};

// Loop length of a filter at sampling rate s, scaled from its 44100 Hz length
// and kept inside the buffer's fixed capacity.
int32_t scaled_length(int32_t length, int32_t s, int32_t capacity) {
    if (s != 44100) {
        const int64_t k = static_cast<int64_t>(s) * 2048 / 44100;
        length = static_cast<int32_t>(std::min<int64_t>((length * k) >> 11, capacity));
    }
    return std::clamp(length, 1, capacity);
}

void clear_all(reverb_data* d) {
    for (reverb_comb& c : d->combs) {
        if (c.buffer) std::memset(c.buffer, 0, sizeof(float) * kCombCapacity);
        c.filter_store = 0.0f;
    }
    for (reverb_allpass& a : d->allpasses)
        if (a.buffer) std::memset(a.buffer, 0, sizeof(float) * kAllpassCapacity);
    d->dc_x[0] = d->dc_x[1] = d->dc_y[0] = d->dc_y[1] = 0.0f;
}

void init_filters(reverb_data* d, int32_t s) {
    d->combs_num = kCombs / 2;
    for (int i = 0; i < kCombs; i++) {
        reverb_comb& c = d->combs[i];
        c.buffer = static_cast<float*>(mem_new(0, sizeof(float) * kCombCapacity, "modnet_reverb"));
        c.size = scaled_length(kCombLengths[i], s, kCombCapacity);
        c.pos = 0;
        c.feedback = c.filter_store = c.damp1 = c.damp2 = 0.0f;
    }
    d->allpasses_num = kAllpasses / 2;
    for (int i = 0; i < kAllpasses; i++) {
        reverb_allpass& a = d->allpasses[i];
        a.buffer = static_cast<float*>(mem_new(0, sizeof(float) * kAllpassCapacity, "modnet_reverb"));
        a.size = scaled_length(kAllpassLengths[i], s, kAllpassCapacity);
        a.pos = 0;
        a.feedback = 0.5f;
    }
    clear_all(d);
}

bool buffers_ready(const reverb_data* d) {
    for (const reverb_comb& c : d->combs)
        if (!c.buffer) return false;
    for (const reverb_allpass& a : d->allpasses)
        if (!a.buffer) return false;
    return true;
}

// Feedback and damping of every comb from the controllers (or freeze).
void update_coefficients(reverb_data* d, int32_t s) {
    int32_t b = 256, a = 256;
    if (!d->freeze) {
        b = std::clamp(d->feedback, 0, 256) * 71 / 256 + 179;
        const double fc = (256 - std::clamp(d->damp, 0, 256)) * 128 + 128;
        const double t = 1.0 / s;
        a = static_cast<int32_t>(256.0 * t / (t + 1.0 / (2.0 * M_PI * fc)));
    }
    for (reverb_comb& c : d->combs) {
        c.feedback = static_cast<float>(b) / 256.0f;
        c.damp1 = static_cast<float>(a) / 256.0f;
        c.damp2 = 1.0f - static_cast<float>(a) / 256.0f;
    }
}

// The DC blocker's memory decays geometrically in silence and gets no noise
// of its own (the noise is added after it), so below this level (-600 dB,
// far under anything audible) it is flushed to zero instead of sinking into
// denormal numbers, which are slow on the audio thread.
constexpr float kDcFlushLevel = 1e-30f;

void dc_block(reverb_data* d, int c, const float* in, float* out, int frames) {
    float x_prev = d->dc_x[c], y_prev = d->dc_y[c];
    const float coef = d->dc_coef;
    for (int i = 0; i < frames; i++) {
        float y = coef * y_prev + in[i] - x_prev;
        if (std::fabs(y) < kDcFlushLevel) y = 0.0f;
        out[i] = y + denormal_noise();
        x_prev = in[i];
        y_prev = y;
    }
    d->dc_x[c] = x_prev;
    d->dc_y[c] = y_prev;
}

// Adds the comb's output for every frame of m into sum. Each comb runs on its
// own over the block: the combs are independent, and adding them one after
// another gives the same per-frame sums as adding them frame by frame.
void run_comb(reverb_comb* c, const float* m, float* sum, int frames) {
    float* buf = c->buffer;
    int32_t pos = c->pos < c->size ? c->pos : 0;
    float store = c->filter_store;
    const float damp1 = c->damp1, damp2 = c->damp2, feedback = c->feedback;
    for (int i = 0; i < frames; i++) {
        const float v = buf[pos];
        store = v * damp1 + store * damp2;
        buf[pos] = m[i] + store * feedback;
        if (++pos >= c->size) pos = 0;
        sum[i] += v;
    }
    c->pos = pos;
    c->filter_store = store;
}

void run_allpass(reverb_allpass* a, float* z, int frames) {
    float* buf = a->buffer;
    int32_t pos = a->pos < a->size ? a->pos : 0;
    for (int i = 0; i < frames; i++) {
        const float v = buf[pos];
        buf[pos] = z[i] + v * a->feedback;
        z[i] = v - z[i];
        if (++pos >= a->size) pos = 0;
    }
    a->pos = pos;
}

void render(reverb_data* d, float** inputs, float** outputs, int frames, int channels, int step) {
    float mono[MODNET_MAX_FRAMES];
    float bank[2][MODNET_MAX_FRAMES];
    for (int c = 0; c < channels; c++) dc_block(d, c, inputs[c], outputs[c], frames);
    for (int i = 0; i < frames; i++)
        mono[i] = channels == 2 ? (outputs[0][i] + outputs[1][i]) * 0.5f : outputs[0][i];
    std::memset(bank, 0, sizeof(float) * MODNET_MAX_FRAMES * channels);
    for (int k = 0; k < d->combs_num * channels; k += step) run_comb(&d->combs[k], mono, bank[k < 8 ? 0 : 1], frames);
    for (int k = 0; k < d->allpasses_num * channels; k += step)
        run_allpass(&d->allpasses[k], bank[k <= 3 ? 0 : 1], frames);
    const float gain = static_cast<float>(std::clamp(d->wet, 0, 256) * (step == 2 ? 2 : 1));
    const float dry = static_cast<float>(std::clamp(d->dry, 0, 256));
    for (int c = 0; c < channels; c++)
        for (int i = 0; i < frames; i++)
            outputs[c][i] = bank[c][i] * 0.0625f * gain / 256.0f + dry * inputs[c][i] / 256.0f;
    const int32_t width = std::clamp(d->width, 0, 256);
    if (channels == 2 && width < 256) {
        const int32_t w = width / 2 + 128;
        const float near = static_cast<float>(w), far = static_cast<float>(256 - w);
        for (int i = 0; i < frames; i++) {
            const float l = outputs[0][i], r = outputs[1][i];
            outputs[0][i] = near * l / 256.0f + far * r / 256.0f;
            outputs[1][i] = near * r / 256.0f + far * l / 256.0f;
        }
    }
}

}  // namespace

intptr_t reverb_handler(void* data, int32_t module, float** inputs, float** outputs, int32_t frames, int32_t command,
                        modnet_net* net) {
    reverb_data* d = static_cast<reverb_data*>(data);
    switch (command) {
    case MODNET_CMD_INIT: {
        if (!d || !net) return 0;
        modnet_register_ctl(module, "Dry", "", 0, 256, 256, MODNET_CTL_SCALED, &d->dry, net);
        modnet_register_ctl(module, "Wet", "", 0, 256, 64, MODNET_CTL_SCALED, &d->wet, net);
        modnet_register_ctl(module, "Feedback", "", 0, 256, 256, MODNET_CTL_SCALED, &d->feedback, net);
        modnet_register_ctl(module, "Damp", "", 0, 256, 128, MODNET_CTL_SCALED, &d->damp, net);
        modnet_register_ctl(module, "Width", "", 0, 256, 256, MODNET_CTL_SCALED, &d->width, net);
        modnet_register_ctl(module, "Freeze", "", 0, 1, 0, MODNET_CTL_DIRECT, &d->freeze, net);
        modnet_register_ctl(module, "Mode", "HQ/HQmono/LQ/LQmono", 0, 3, 0, MODNET_CTL_DIRECT, &d->mode, net);
        const int32_t s = std::max(net->sampling_freq, 1);
        init_filters(d, s);
        d->recalc = 1;
        d->dc_coef = 1.0f - 31.415928f / static_cast<float>(s);
        return 1;
    }
    case MODNET_CMD_CLEAN:
        if (!d) return 0;
        clear_all(d);
        return 1;
    case MODNET_CMD_SET_LOCAL_CONTROLLER:
    case MODNET_CMD_SET_GLOBAL_CONTROLLER:
        if (d) d->recalc = 1;
        return 0;
    case MODNET_CMD_RENDER_REPLACE: {
        // Without all its buffers (failed allocation) the module stays silent.
        if (!d || !net || !effect_render_args_ok(inputs, outputs, frames) || !buffers_ready(d))
            return 0;
        const int32_t mode = std::clamp(d->mode, 0, 3);
        modnet_set_number_of_outputs(mode == kModeHQMono || mode == kModeLQMono ? 1 : 2, module, net);
        int channels = modnet_get_number_of_outputs(module, net) == 1 ? 1 : 2;
        if (channels == 2 && (!inputs[1] || !outputs[1])) channels = 1;
        if (d->recalc) {
            update_coefficients(d, std::max(net->sampling_freq, 1));
            d->recalc = 0;
        }
        render(d, inputs, outputs, frames, channels, mode >= kModeLQ ? 2 : 1);
        return 1;
    }
    case MODNET_CMD_CLOSE:
        if (!d) return 0;
        for (reverb_comb& c : d->combs) {
            mem_free(c.buffer);
            c.buffer = nullptr;
        }
        for (reverb_allpass& a : d->allpasses) {
            mem_free(a.buffer);
            a.buffer = nullptr;
        }
        return 1;
    default:
        return effect_describe(command, sizeof(reverb_data), "Reverb",
                               "Reverb + DC Blocking Filter.\n(Based on FreeVerb)");
    }
}
