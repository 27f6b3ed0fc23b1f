// SPDX-License-Identifier: MIT
// Sampler chunk layouts: the instrument (chunk 0), the sample headers (chunk
// 2s + 1) and the sample data (chunk 2s + 2). Song files store these bytes as
// they are, so every multi-byte field is little-endian at a fixed offset; code
// that fills or reads the chunks goes through sampler_chunk_get/put.
#pragma once
#include <cstddef>
#include <cstdint>

// Byte maps of the two chunk kinds. Nothing ever casts a chunk to these
// structures (chunks hold arbitrary bytes of any length); they only fix the
// field offsets, which the SAMPLER_INS_* and SAMPLER_SMP_* constants name.
struct sampler_instrument_layout {
    uint8_t unused0[4];
    uint8_t name[24];
    uint8_t samples_num[2];
    uint8_t unused1[6];
    uint8_t sample_map[96];
    uint8_t vol_points[48];  // 12 x (x: tick, y: level 0..64), 16 bits each
    uint8_t pan_points[48];  // 12 x (x, y: 0..64, 32 = centre)
    uint8_t vol_points_num;
    uint8_t pan_points_num;
    uint8_t vol_sustain;
    uint8_t vol_loop_start;
    uint8_t vol_loop_end;
    uint8_t pan_sustain;
    uint8_t pan_loop_start;
    uint8_t pan_loop_end;
    uint8_t vol_type;  // bit 0 on, bit 1 sustain, bit 2 loop
    uint8_t pan_type;
    uint8_t vibrato_type;  // 0 sine, 1 ramp, 2 square, 3 none
    uint8_t vibrato_sweep;
    uint8_t vibrato_depth;
    uint8_t vibrato_rate;
    uint8_t fadeout[2];
    uint8_t volume;
    uint8_t finetune;  // signed, 1/128 semitone
    uint8_t panning;
    uint8_t relative_note;  // signed semitones
    uint8_t unused2[2];
    uint8_t vol_table[1024];  // 512 signed 16-bit levels 0..1024, by tick
    uint8_t pan_table[1024];
    uint8_t unused3[2];
    uint8_t header_refs[64];  // stored but meaningless: the render resolves chunks itself
};

struct sampler_header_layout {
    uint8_t length[4];  // frames
    uint8_t loop_start[4];
    uint8_t loop_length[4];  // 0 = no loop
    uint8_t volume;  // 0..64
    uint8_t finetune;  // signed, 1/128 semitone
    uint8_t type;  // bits 0-1 loop (1 forward, 2 ping-pong), bits 4-5 format, bit 6 stereo
    uint8_t panning;  // 0..255, 128 = centre
    uint8_t relative_note;  // signed semitones
    uint8_t unused;
    uint8_t name[22];
    uint8_t data_ref[4];  // stored but meaningless
};

#define SAMPLER_INS(field) static_cast<int32_t>(offsetof(sampler_instrument_layout, field))
#define SAMPLER_SMP(field) static_cast<int32_t>(offsetof(sampler_header_layout, field))

constexpr int32_t SAMPLER_INSTRUMENT_SIZE = 2364;
constexpr int32_t SAMPLER_HEADER_SIZE = 44;
constexpr int SAMPLER_MAX_SAMPLES = 16;
constexpr int SAMPLER_ENV_POINTS = 12;
constexpr int SAMPLER_ENV_TABLE = 512;

static_assert(sizeof(sampler_instrument_layout) == SAMPLER_INSTRUMENT_SIZE);
static_assert(SAMPLER_INS(samples_num) == 28 && SAMPLER_INS(sample_map) == 36);
static_assert(SAMPLER_INS(vol_points) == 132 && SAMPLER_INS(pan_points) == 180);
static_assert(SAMPLER_INS(vol_points_num) == 228 && SAMPLER_INS(pan_loop_end) == 235);
static_assert(SAMPLER_INS(vol_type) == 236 && SAMPLER_INS(vibrato_type) == 238 && SAMPLER_INS(vibrato_rate) == 241);
static_assert(SAMPLER_INS(fadeout) == 242 && SAMPLER_INS(volume) == 244 && SAMPLER_INS(relative_note) == 247);
static_assert(SAMPLER_INS(vol_table) == 250 && SAMPLER_INS(pan_table) == 1274 && SAMPLER_INS(header_refs) == 2300);
static_assert(sizeof(sampler_header_layout) == SAMPLER_HEADER_SIZE);
static_assert(SAMPLER_SMP(volume) == 12 && SAMPLER_SMP(type) == 14 && SAMPLER_SMP(relative_note) == 16);
static_assert(SAMPLER_SMP(name) == 18 && SAMPLER_SMP(data_ref) == 40);

// Sample header type byte.
enum {
    SAMPLER_LOOP_FORWARD = 1,
    SAMPLER_LOOP_PINGPONG = 2,
    SAMPLER_FORMAT_8BIT = 0x00,
    SAMPLER_FORMAT_16BIT = 0x10,
    SAMPLER_FORMAT_FLOAT = 0x20,
    SAMPLER_STEREO = 0x40,
};

// Little-endian field of `bytes` (1, 2 or 4) bytes at offset in a chunk of
// size bytes. Bytes past the end of the chunk read as 0; get zero-extends.
uint32_t sampler_chunk_get(const void* chunk, int32_t size, int32_t offset, int bytes);
// Writes only the bytes that lie inside the chunk.
void sampler_chunk_put(void* chunk, int32_t size, int32_t offset, int bytes, uint32_t value);

// Rebuilds both envelope tables of an instrument chunk from its envelope
// points: linear ramps between points, levels 0..1024. Points past tick 511
// only shape the part of the ramp that falls inside the table.
void sampler_build_envelope_tables(void* instrument, int32_t size);
