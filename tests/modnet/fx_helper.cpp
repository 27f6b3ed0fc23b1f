// SPDX-License-Identifier: MIT
// Test bench for the effect module types (see fx_helper.h).
#include "modnet/fx_helper.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace {

// A test source: a full-scale 440 Hz tone for `loud_frames`, then silence
// (answering 0, as a source with nothing to play does).
struct burst_data {
    // Frames rendered so far. It moves on by whole blocks and stops once it reaches loud_frames.
    int32_t position;
    int32_t loud_frames;
};

intptr_t burst_handler(void* data, int32_t, float**, float** outputs, int32_t frames, int32_t command,
                       modnet_net* net) {
    auto* d = static_cast<burst_data*>(data);
    switch (command) {
    case MODNET_CMD_GET_DATA_SIZE: return sizeof(burst_data);
    case MODNET_CMD_GET_NAME: return reinterpret_cast<intptr_t>("Burst");
    case MODNET_CMD_GET_FLAGS: return MODNET_FLAG_GENERATOR;
    case MODNET_CMD_GET_OUTPUTS_NUM: return 2;
    case MODNET_CMD_INIT:
        d->position = 0;
        // A quarter of a second at the network's rate, 11025 frames at 44100 Hz.
        // expect_clean_silent_tail works out the same length for itself, so the two must change
        // together.
        d->loud_frames = net->sampling_freq / 4;
        return 1;
    case MODNET_CMD_RENDER_REPLACE: {
        if (d->position >= d->loud_frames) return 0;
        // The block in which the tone ends is still answered 1 and padded with zeros. At 44100 Hz
        // with blocks of 4096, the third block starts at 8192, sounds up to frame 11025 and holds
        // 1263 zeros; the fourth is answered 0.
        for (int i = 0; i < frames; i++) {
            int p = d->position + i;
            float v = p < d->loud_frames ? static_cast<float>(std::sin(2.0 * M_PI * 440.0 * p / net->sampling_freq))
                                         : 0.0f;
            outputs[0][i] = v;
            // Channel 1 is channel 0 negated, so the two differ and their sum is zero.
            outputs[1][i] = -v;
        }
        d->position += frames;
        return 1;
    }
    default: return 0;
    }
}

}  // namespace

fx_bench::fx_bench(modnet_handler h, int rate) : module_bench(h, rate) {
    // Song time for the tempo-following Loop: 6 ticks of 882 frames per line.
    net->tick_size = 882 * 256;
    // Neither value scales with the rate: a line is 5292 frames, which is 120 ms only at 44100 Hz.
    net->ticks_per_line = 6;
}

fx_signal fx_bench::render(const fx_signal& in, int block, std::vector<intptr_t>* answers) {
    const int frames = in.frames();
    fx_signal out(frames);
    std::vector<float> ibuf[2] = {std::vector<float>(MODNET_MAX_FRAMES), std::vector<float>(MODNET_MAX_FRAMES)};
    std::vector<float> obuf[2] = {std::vector<float>(MODNET_MAX_FRAMES), std::vector<float>(MODNET_MAX_FRAMES)};
    // The block size must lie in 1..MODNET_MAX_FRAMES: zero would never advance, and a larger one
    // would overrun the buffers. The last block may be shorter, so 3000 frames in blocks of 1001
    // give calls of 1001, 1001 and 998.
    for (int start = 0; start < frames; start += block) {
        const int n = std::min(block, frames - start);
        float* inputs[MODNET_MAX_CHANNELS] = {ibuf[0].data(), ibuf[1].data()};
        float* outputs[MODNET_MAX_CHANNELS] = {obuf[0].data(), obuf[1].data()};
        for (int c = 0; c < 2; c++) {
            std::memcpy(ibuf[c].data(), in.ch[c].data() + start, sizeof(float) * n);
            // A recognisable value, so that a sample the effect failed to
            // write shows up.
            std::fill(obuf[c].begin(), obuf[c].end(), 12345.0f);
        }
        intptr_t answer = handler(mod().data, module, inputs, outputs, n, MODNET_CMD_RENDER_REPLACE, net);
        if (answers) answers->push_back(answer);
        // Read after the call, because a handler may change its output count while rendering. With
        // one output, channel 1 of the result stays zero.
        const int channels = std::min(mod().outputs_num, 2);
        for (int c = 0; c < channels && answer; c++)
            std::memcpy(out.ch[c].data() + start, obuf[c].data(), sizeof(float) * n);
    }
    return out;
}

std::vector<intptr_t> fx_bench::answers(const fx_signal& in, int block) {
    std::vector<intptr_t> result;
    render(in, block, &result);
    return result;
}

void expect_wet_zero_passes(modnet_handler h, int wet) {
    fx_bench b(h);
    b.set(wet, 0);
    fx_signal in = fx_sine(3000, 1234.0, 0.9);
    fx_signal out = b.render(in, 500);
    EXPECT_EQ(out.ch[0], in.ch[0]);
    EXPECT_EQ(out.ch[1], in.ch[1]);
}

void expect_effect_type(modnet_handler h, const char* name, const char* info,
                        const std::vector<modnet_ctl_desc>& ctls) {
    expect_type_answers(h, name, info, 16, 2, 2);
    fx_bench b(h);
    EXPECT_STREQ(b.mod().name, name);
    // Masked, so an effect may carry further flags.
    EXPECT_EQ(b.mod().flags & MODNET_FLAG_EFFECT, uint32_t(MODNET_FLAG_EFFECT));
    EXPECT_EQ(b.mod().inputs_num, 2);
    EXPECT_EQ(b.mod().outputs_num, 2);
    // A render call longer than a buffer is refused.
    std::vector<float> big[4];
    // The buffers really hold the extra frame, so a handler that fails to refuse gives a wrong
    // answer here instead of running past the memory.
    for (auto& v : big) v.assign(MODNET_MAX_FRAMES + 1, 0.5f);
    float* ins[MODNET_MAX_CHANNELS] = {big[0].data(), big[1].data()};
    float* outs[MODNET_MAX_CHANNELS] = {big[2].data(), big[3].data()};
    EXPECT_EQ(h(b.mod().data, b.module, ins, outs, MODNET_MAX_FRAMES + 1, MODNET_CMD_RENDER_REPLACE, b.net), 0);
    expect_ctl_table(b, ctls);
}

namespace {

// Zero counts as clean. Subnormals matter because a decaying feedback path can linger in them, and
// many processors compute them slowly.
bool unclean(float v) { return !std::isfinite(v) || std::fpclassify(v) == FP_SUBNORMAL; }

}  // namespace

void expect_clean_silent_tail(modnet_handler h, void (*setup)(fx_bench&), fx_state_of state) {
    fx_bench b(h);
    if (setup) setup(b);
    modnet_net* net = b.net;
    int src = modnet_add_synth(burst_handler, nullptr, 0, 0, 0, 0, net);
    // The receiving module comes first: the burst feeds the effect, and the effect feeds output
    // module 0.
    modnet_make_link(b.module, src, net);
    modnet_make_link(0, b.module, net);
    const int block = 4096;
    const int64_t frames = net->sampling_freq / 4 + 60 * int64_t{net->sampling_freq};  // 1/4 s loud, 1 min silent
    int64_t bad = 0, sounding = 0, bad_state = 0, state_values = 0;
    // The first look is due one second into the silence, at frame 55125 for 44100 Hz, and is taken
    // at the end of the block that reaches it, frame 57344.
    int64_t next_look = net->sampling_freq / 4 + net->sampling_freq;
    for (int64_t done = 0; done < frames; done += block) {
        modnet_render_begin(block, net);
        modnet_render_module(0, block, net);
        modnet_module& m = b.mod();
        for (int c = 0; c < m.outputs_num; c++) {
            // A channel marked empty adds to neither count, whatever its buffer holds.
            if (m.out_empty[c] != 0) continue;
            for (int i = 0; i < block; i++) {
                float v = m.out[c][i];
                if (unclean(v)) bad++;
                if (v != 0.0f) sounding++;
            }
        }
        if (state && done + block >= next_look) {
            next_look += net->sampling_freq;
            for (const fx_state_span& span : state(b)) {
                state_values += span.count;
                for (int i = 0; i < span.count; i++)
                    if (unclean(span.values[i])) {
                        // Only the first bad value is described, and the break leaves its span, so
                        // bad_state counts bad spans per look, not bad values.
                        if (bad_state++ == 0)
                            ADD_FAILURE() << span.what << "[" << i << "] = " << span.values[i] << " after "
                                          << (done + block) / net->sampling_freq << " s";
                        break;
                    }
            }
        }
    }
    EXPECT_EQ(bad, 0);
    EXPECT_GT(sounding, 0);  // the tone went through
    EXPECT_EQ(bad_state, 0);
    if (state) {
        // Fails when the state function lists no values, which would otherwise pass unnoticed.
        EXPECT_GT(state_values, 0);
    }
}

// The spans point into the effect's own memory and copy nothing, so they are valid only while
// those lines stay allocated.
std::vector<fx_state_span> fx_lines_state(float* const lines[2], int32_t size) {
    return {{lines[0], size, "line 0"}, {lines[1], size, "line 1"}};
}

void expect_wild_controllers_safe(modnet_handler h) {
    const int32_t wild[] = {INT32_MIN, INT32_MAX, -1, 1 << 30, -12345, 65536, 0};
    fx_signal noise(3000);
    for (int i = 0; i < noise.frames(); i++) {
        // Peaks near 2.0, beyond full scale, and is the same on every run, so a failure repeats.
        noise.ch[0][i] = static_cast<float>(std::sin(i * 0.37)) * 2.0f;
        noise.ch[1][i] = static_cast<float>(std::cos(i * 1.91));
    }
    for (int rate : {44100, 8000, 192000}) {
        for (int shift = 0; shift < 7; shift++) {
            SCOPED_TRACE(testing::Message() << rate << " pattern " << shift);
            fx_bench b(h, rate);
            // The offsets 3 and 5 give the tempo fields different values from each other and from
            // controller 0. Tick size is 0 in pattern 3, ticks per line in pattern 1.
            b.net->tick_size = wild[(shift + 3) % 7];
            b.net->ticks_per_line = wild[(shift + 5) % 7];
            // Over the seven patterns each controller takes each wild value once; in pattern 2,
            // controller 6 gets wild[8 % 7], INT32_MAX.
            for (int c = 0; c < b.mod().ctls_num; c++) b.set(c, wild[(c + shift) % 7]);
            std::vector<intptr_t> answers;
            b.render(noise, 1000 + shift, &answers);
            // Changes a controller after the effect has built up state. The modulo needs an effect
            // with at least one controller.
            b.controller_event(shift % b.mod().ctls_num, wild[shift]);
            b.render(noise, 4096, &answers);
            EXPECT_LE(b.outputs(), 2);
        }
    }
}

fx_signal fx_impulse(int frames, int at) {
    fx_signal s(frames);
    // The frame must lie inside the signal; it is not checked.
    s.ch[0][at] = s.ch[1][at] = 1.0f;
    return s;
}

// The rate must match the bench's for freq to be in Hz. Each phase is computed from the frame
// index, so no rounding error builds up.
fx_signal fx_sine(int frames, double freq, double amplitude, int rate) {
    fx_signal s(frames);
    for (int i = 0; i < frames; i++)
        s.ch[0][i] = s.ch[1][i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * freq * i / rate));
    return s;
}

double fx_rms(const std::vector<float>& x, int from) {
    double sum = 0;
    for (size_t i = from; i < x.size(); i++) sum += static_cast<double>(x[i]) * x[i];
    // A start at or past the end gives 0 instead of a division by zero. For {0, 3, 4} from 1 the
    // result is sqrt(25 / 2), about 3.54.
    return x.size() > static_cast<size_t>(from) ? std::sqrt(sum / (x.size() - from)) : 0.0;
}
