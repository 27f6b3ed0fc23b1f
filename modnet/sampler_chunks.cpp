// SPDX-License-Identifier: MIT
// The Sampler's chunks: the bounded field reader and writer of the chunk
// layouts (sampler.h), the instrument's envelope tables, the new
// instrument, and the views of chunks and samples the render reads.
#include <cstring>

#include "modnet/sampler_parts.h"

namespace sampler {

// Gives the sampler bounded access to chunks whose size and contents may be anything. Readers get
// a view holding pointer and size, and a sample view is built from two of these, with its length
// and loop cut to the data really present. Instrument fields are written byte by byte through the
// put function, which drops whatever falls outside the chunk. The envelope tables are derived from
// the points stored in the same chunk, so they have to be rebuilt after the points change.
chunk_view get_chunk(int module, int n, modnet_net* net) {
    chunk_view v;
    int32_t size = 0, flags = 0;
    void* p = modnet_get_chunk(module, n, net);
    if (p && modnet_get_chunk_info(module, n, net, &size, &flags) == 0 && size > 0) {
        v.p = static_cast<const uint8_t*>(p);
        v.size = size;
    }
    return v;
}

sample_view get_sample(int module, int s, modnet_net* net) {
    sample_view v;
    chunk_view h = get_chunk(module, 2 * s + 1, net);
    if (!h.p) return v;
    v.have_header = true;
    v.volume = clamp32(h.u8(SAMPLER_SMP(volume)), 0, 64);
    v.finetune = h.s8(SAMPLER_SMP(finetune));
    v.panning = static_cast<int32_t>(h.u8(SAMPLER_SMP(panning)));
    v.relative_note = h.s8(SAMPLER_SMP(relative_note));
    uint32_t type = h.u8(SAMPLER_SMP(type));
    v.format = (type >> 4) & 3;
    v.stereo = (type & SAMPLER_STEREO) != 0;
    chunk_view d = get_chunk(module, 2 * s + 2, net);
    // With a header but no data the view keeps the header's fields and have_data stays unset, so
    // callers test both flags.
    if (!d.p) return v;
    v.have_data = true;
    v.data = d.p;
    // Format 3 has no frame size: such a sample holds no playable frames.
    static constexpr int format_bytes[4] = {1, 2, 4, 0};
    int frame = format_bytes[v.format] * (v.stereo ? 2 : 1);
    int64_t present = frame ? d.size / frame : 0;
    // The header may claim more than the chunk holds. For 16-bit stereo a frame is 4 bytes, so
    // 4002 bytes hold 1000 frames and a claimed length of 5000 becomes 1000; a negative length
    // becomes 0.
    v.length = clamp32(h.s32(SAMPLER_SMP(length)), 0, present);
    v.loop_start = clamp32(h.s32(SAMPLER_SMP(loop_start)), 0, v.length);
    // The loop always ends inside the sample: with 1000 frames, start 900 and length 300 leave a
    // loop of 100. A start at the very end leaves 0, which turns the loop off below.
    v.loop_length = clamp32(h.s32(SAMPLER_SMP(loop_length)), 0, v.length - v.loop_start);
    int loop = type & 3;
    // Both bits set counts as a forward loop.
    v.loop = loop == 0 ? LOOP_NONE : loop == 2 ? LOOP_PINGPONG : LOOP_FORWARD;
    if (v.loop == LOOP_NONE || v.loop_length == 0) {
        v.loop = LOOP_NONE;
        v.loop_length = 0;
    }
    return v;
}

void new_instrument(int module, modnet_net* net) {
    modnet_new_chunk(module, 0, SAMPLER_INSTRUMENT_SIZE, 0, net);
    void* ins = modnet_get_chunk(module, 0, net);
    if (!ins) return;
    const int32_t n = SAMPLER_INSTRUMENT_SIZE;
    static constexpr uint16_t vol_points[4][2] = {{0, 0}, {32, 64}, {128, 32}, {256, 0}};
    static constexpr uint16_t pan_points[4][2] = {{0, 32}, {64, 0}, {128, 64}, {180, 32}};
    for (int k = 0; k < 4; k++) {
        for (int c = 0; c < 2; c++) {
            sampler_chunk_put(ins, n, SAMPLER_INS(vol_points) + 4 * k + 2 * c, 2, vol_points[k][c]);
            sampler_chunk_put(ins, n, SAMPLER_INS(pan_points) + 4 * k + 2 * c, 2, pan_points[k][c]);
        }
    }
    sampler_chunk_put(ins, n, SAMPLER_INS(vol_points_num), 1, 4);
    sampler_chunk_put(ins, n, SAMPLER_INS(pan_points_num), 1, 4);
    sampler_chunk_put(ins, n, SAMPLER_INS(vol_sustain), 1, 1);
    sampler_chunk_put(ins, n, SAMPLER_INS(volume), 1, 64);
    sampler_chunk_put(ins, n, SAMPLER_INS(panning), 1, 128);
    // Comes last because it reads the points and counts written above.
    sampler_build_envelope_tables(ins, n);
}

}  // namespace sampler

using namespace sampler;

uint32_t sampler_chunk_get(const void* chunk, int32_t size, int32_t offset, int bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(chunk);
    uint32_t v = 0;
    // Goes from the highest byte down, so bytes 34 12 (hex) read as 0x1234 on any host. If the
    // chunk ends after the first of them, the result is 0x0034.
    for (int k = bytes - 1; k >= 0; k--) {
        int64_t at = static_cast<int64_t>(offset) + k;
        v = (v << 8) | ((p && at >= 0 && at < size) ? p[at] : 0u);
    }
    return v;
}

void sampler_chunk_put(void* chunk, int32_t size, int32_t offset, int bytes, uint32_t value) {
    uint8_t* p = static_cast<uint8_t*>(chunk);
    // The value is shifted even when a byte is skipped, so the remaining bytes still land at their
    // own offsets.
    for (int k = 0; k < bytes; k++, value >>= 8) {
        int64_t at = static_cast<int64_t>(offset) + k;
        if (p && at >= 0 && at < size) p[at] = static_cast<uint8_t>(value);
    }
}

void sampler_build_envelope_tables(void* instrument, int32_t size) {
    for (int pan = 0; pan < 2; pan++) {
        const int32_t table = pan ? SAMPLER_INS(pan_table) : SAMPLER_INS(vol_table);
        const int32_t points = pan ? SAMPLER_INS(pan_points) : SAMPLER_INS(vol_points);
        auto put = [&](int32_t x, int32_t level) {
            // Entries from 512 on have to be dropped here: the chunk bound would not stop them,
            // and volume entry 512 would overwrite the first panning entry.
            if (x < SAMPLER_ENV_TABLE) sampler_chunk_put(instrument, size, table + 2 * x, 2, static_cast<uint32_t>(level));
        };
        // Ticks that no segment covers stay 0, as does the whole table when there are fewer than
        // two points.
        for (int32_t x = 0; x < SAMPLER_ENV_TABLE; x++) put(x, 0);
        int32_t count = static_cast<int32_t>(
            sampler_chunk_get(instrument, size, pan ? SAMPLER_INS(pan_points_num) : SAMPLER_INS(vol_points_num), 1));
        if (count > SAMPLER_ENV_POINTS) count = SAMPLER_ENV_POINTS;
        auto x_of = [&](int k) { return static_cast<int32_t>(sampler_chunk_get(instrument, size, points + 4 * k, 2)); };
        // Levels outside 0..64 are limited so that every entry fits 0..1024.
        auto y_of = [&](int k) {
            return clamp32(static_cast<int16_t>(sampler_chunk_get(instrument, size, points + 4 * k + 2, 2)), 0, 64);
        };
        for (int k = 0; k + 1 < count; k++) {
            int32_t x0 = x_of(k), x1 = x_of(k + 1), y0 = y_of(k), y1 = y_of(k + 1);
            // Points that step back in time end the envelope; the segments before them stay.
            if (x1 < x0) break;
            // Two points on the same tick make a jump: no ramp and no division by zero, and the
            // later level wins.
            if (x1 > x0) {
                int32_t value = y0 << 10;
                // Levels carry 10 fraction bits, and the shift by 6 leaves 16 units per level.
                // From (0, 0) to (32, 64) the step is 2048, so tick 16 holds 32768 >> 6 = 512.
                const int32_t step = ((y1 - y0) * 1024) / (x1 - x0);
                for (int32_t x = x0; x < x1 && x < SAMPLER_ENV_TABLE; x++, value += step) put(x, value >> 6);
            }
            // Written exactly, because the truncated step can miss it: from (32, 64) to (128, 32)
            // the step is -341, tick 127 holds 517 and tick 128 gets 512.
            put(x1, y1 << 4);
        }
    }
}
