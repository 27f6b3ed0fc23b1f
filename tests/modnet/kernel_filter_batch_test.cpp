// SPDX-License-Identifier: MIT
// Sibling Filters rendered together (MODNET_CMD_RENDER_BATCH at the
// processor's kernel level: four or eight to a kernel call on AVX2) against
// twins rendered by the plain batch, each Filter alone in its plain loop from
// its own place in the noise sequence. Every Filter gets random controllers
// (modes of one batch class, any type, Mix, Volume, Frequency, Resonance,
// Response, an Impulse now and then) and a step counter of its own, so that
// the pieces of the Filters end at different frames; batches of 2 to 11 fill
// one register, two, or two kernel calls; blocks have random lengths. Every
// output bit, every answer, the filter memories, step counters and smoothed
// values must agree, and so must the noise each Filter draws from its place.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/mem.h"
#include "modnet/dsp.h"
#include "modnet/filter_data.h"
#include "modnet/kernel_helper.h"
#include "modnet/types.h"

namespace {

using namespace filter;

// A network holding `count` Filters, none linked, driven through the handler.
struct filter_net {
    modnet_net* net;
    std::vector<int32_t> modules;
    filter_net(int count, int rate) {
        net = static_cast<modnet_net*>(mem_new(0, sizeof(modnet_net), "filter batch test"));
        modnet_init(0, rate, net);
        for (int k = 0; k < count; k++) modules.push_back(modnet_add_synth(filter_handler, nullptr, 0, 0, 0, 0, net));
    }
    ~filter_net() { modnet_close(net); }
    filter_net(const filter_net&) = delete;
    filter_net& operator=(const filter_net&) = delete;
    modnet_module& mod(int k) const { return net->modules[modules[k]]; }
    filter_data* data(int k) const { return static_cast<filter_data*>(mod(k).data); }
    // Renders the whole batch with the given noise places; the answers.
    std::vector<intptr_t> render(const std::vector<uint32_t>& noise, int frames) {
        std::vector<intptr_t> answers(modules.size(), -1);
        const modnet_batch batch = {static_cast<int32_t>(modules.size()), modules.data(), noise.data(), answers.data()};
        net->batch = &batch;
        filter_handler(mod(0).data, modules[0], mod(0).in, mod(0).out, frames, MODNET_CMD_RENDER_BATCH, net);
        net->batch = nullptr;
        return answers;
    }
};

// Random controllers for Filter k, of the HQ or the LQ class.
void set_random_controllers(filter_data* d, bool hq, uint32_t* seed) {
    int32_t* v = d->ctl.raw;
    v[CTL_VOLUME] = random_in(seed, 0, 256);
    v[CTL_FREQ] = random_in(seed, 0, 14000);
    v[CTL_RESONANCE] = random_in(seed, 0, 1530);
    v[CTL_TYPE] = random_in(seed, 0, 3);
    v[CTL_RESPONSE] = random_in(seed, 0, 3) == 0 ? 256 : random_in(seed, 0, 40);
    v[CTL_MODE] = (hq ? 0 : 2) + random_in(seed, 0, 1);
    v[CTL_IMPULSE] = random_in(seed, 0, 2) == 0 ? random_in(seed, 1, 14000) : 0;
    const int32_t mixes[] = {256, 256, 1, 128, 255};
    v[CTL_MIX] = mixes[random_in(seed, 0, 4)];
}

void expect_batch_same_as_plain(int count, int rate, bool hq, uint32_t seed) {
    SCOPED_TRACE(testing::Message() << count << " Filters at " << rate << " Hz, " << (hq ? "HQ" : "LQ") << ", seed "
                                    << seed);
    filter_net fast(count, rate), plain(count, rate);
    const int total = 9000;  // several blocks and many pieces
    const int32_t period = rate / 200;
    std::vector<std::vector<float>> source;
    for (int k = 0; k < count; k++) {
        uint32_t s = seed + 17 * k;
        set_random_controllers(fast.data(k), hq, &s);
        fast.data(k)->step_counter = random_in(&s, 0, period - 1);
        std::memcpy(plain.data(k), fast.data(k), sizeof(filter_data));
        for (int c = 0; c < 2; c++) source.push_back(kernel_signal(total, seed + 2 * k + c, c ? 0.25f : 1.0f));
    }
    const kernel_level_keeper level;
    int start = 0;
    for (int n : kernel_blocks(total, seed, MODNET_MAX_FRAMES)) {
        std::vector<uint32_t> noise;
        for (int k = 0; k < count; k++) noise.push_back(next_random(&seed) * 251u + static_cast<uint32_t>(k));
        for (int k = 0; k < count; k++)
            for (int c = 0; c < 2; c++)
                for (filter_net* f : {&fast, &plain})
                    std::copy(source[2 * k + c].begin() + start, source[2 * k + c].begin() + start + n, f->mod(k).in[c]);
        g_kernel_level = level.machine;
        const std::vector<intptr_t> fast_answers = fast.render(noise, n);
        g_kernel_level = kernel_level{};
        const std::vector<intptr_t> plain_answers = plain.render(noise, n);
        ASSERT_EQ(fast_answers, plain_answers);
        for (int k = 0; k < count; k++) {
            SCOPED_TRACE(testing::Message() << "Filter " << k << " after frame " << start + n);
            ASSERT_EQ(fast_answers[k], 1);
            ASSERT_EQ(fast.mod(k).outputs_num, plain.mod(k).outputs_num);
            for (int c = 0; c < fast.mod(k).outputs_num; c++)
                ASSERT_TRUE(same_bits(fast.mod(k).out[c], plain.mod(k).out[c], n)) << "ch " << c;
            const filter_data* f = fast.data(k);
            const filter_data* p = plain.data(k);
            ASSERT_TRUE(same_bits(&f->ch[0].band, &p->ch[0].band, 6)) << "memories";
            ASSERT_EQ(std::memcmp(&f->step_counter, &p->step_counter, 4 * sizeof(int32_t)), 0);
            ASSERT_EQ(std::memcmp(f->ctl.raw, p->ctl.raw, sizeof f->ctl.raw), 0);
        }
        // Between blocks, as events do: an Impulse for one Filter, a new
        // frequency for another.
        const int k = static_cast<int>(next_random(&seed) % static_cast<uint32_t>(count));
        for (filter_net* f : {&fast, &plain}) {
            f->data(k)->ctl.raw[CTL_IMPULSE] = 300 + k;
            f->data((k + 1) % count)->ctl.raw[CTL_FREQ] = 2000 + 97 * k;
        }
        start += n;
    }
}

TEST(FilterBatchKernel, SameAsEachFilterAlone) {
    uint32_t seed = 5;
    for (int rate : {44100, 22050, 48000, 96000})
        for (bool hq : {true, false})
            for (int count : {2, 3, 4, 5, 7, 8, 9, 11}) expect_batch_same_as_plain(count, rate, hq, seed++);
}

TEST(FilterBatchKernel, ShortAndLongPieces) {
    // At 8000 Hz a piece is 40 frames; at 192000 Hz 960, longer than most of
    // the random blocks, so pieces span several render calls.
    uint32_t seed = 900;
    for (int rate : {8000, 192000})
        for (bool hq : {true, false}) expect_batch_same_as_plain(6, rate, hq, seed++);
}

}  // namespace
