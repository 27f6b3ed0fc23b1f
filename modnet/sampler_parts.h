// SPDX-License-Identifier: MIT
// What the Sampler's files share: the chunk and sample views the render
// reads through, the per-tick update and the segment players. The Sampler
// is split by purpose: sampler.cpp (the handler, notes and the render over
// ticks), sampler_chunks.cpp (the chunk layouts, read and written),
// sampler_tick.cpp (envelopes, fade-out, vibrato, volume ramps) and
// sampler_play.cpp (a voice over one segment: the plain loop and its AVX2
// kernels).
#pragma once
#include <cstdint>

#include "modnet/modnet.h"
#include "modnet/sampler.h"
#include "modnet/sampler_data.h"

namespace sampler {

inline int32_t clamp32(int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(v < lo ? lo : v > hi ? hi : v); }

// A chunk's bytes, read field by field within its size.
struct chunk_view {
    const uint8_t* p = nullptr;
    int32_t size = 0;
    uint32_t u8(int32_t off) const { return sampler_chunk_get(p, size, off, 1); }
    int32_t s8(int32_t off) const { return static_cast<int8_t>(u8(off)); }
    uint32_t u16(int32_t off) const { return sampler_chunk_get(p, size, off, 2); }
    int32_t s16(int32_t off) const { return static_cast<int16_t>(u16(off)); }
    int32_t s32(int32_t off) const { return static_cast<int32_t>(sampler_chunk_get(p, size, off, 4)); }
};

// The chunk n of the module, or an empty view.
chunk_view get_chunk(int module, int n, modnet_net* net);

enum { LOOP_NONE = 0, LOOP_FORWARD = 1, LOOP_PINGPONG = 2 };

// One sample as the render sees it: header fields decoded, and length and
// loop limited to the frames the data chunk really holds.
struct sample_view {
    bool have_header = false;
    bool have_data = false;
    const uint8_t* data = nullptr;
    int64_t length = 0;
    int64_t loop_start = 0;
    int64_t loop_length = 0;  // 0 when the sample does not loop
    int loop = LOOP_NONE;
    int format = 0;  // 0 8-bit, 1 16-bit, 2 float
    bool stereo = false;
    int32_t volume = 0;
    int32_t finetune = 0;
    int32_t panning = 0;
    int32_t relative_note = 0;
};

// Sample s of the module as the render sees it.
sample_view get_sample(int module, int s, modnet_net* net);

// Writes the new instrument chunk of a module: four volume and panning
// envelope points each, full volume, centre.
void new_instrument(int module, modnet_net* net);

// Sets the voice's position increment for a pitch in 1/256 semitone.
void set_delta(sampler_voice* v, int32_t pitch, modnet_net* net);

// Once per tick of T frames: envelopes, fade-out, pan, volume ramp targets,
// vibrato. May end the voice (playing = 0).
void tick_update(sampler_data* d, sampler_voice* v, const chunk_view& ins, const sample_view& smp, int32_t T,
                 modnet_net* net);

// Plays a voice over n frames of one segment (no tick inside), adding into
// out0/out1; ends the voice when its position passes the sample's end.
typedef void (*segment_player)(sampler_voice*, const sample_view&, float*, float*, int, bool volume_ramp);
// The player of a sample's format (0 to 2) and channels, with or without
// interpolation, at the kernel level.
segment_player choose_segment_player(const sample_view& smp, bool interpolate);

}  // namespace sampler
