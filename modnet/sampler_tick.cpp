// SPDX-License-Identifier: MIT
// The Sampler's per-tick update of a voice: volume and panning envelopes
// (with sustain and loop points), fade-out after the key is released, the
// pan position, the volume ramp towards the tick's level, and auto-vibrato.
#include "modnet/dsp.h"
#include "modnet/sampler_parts.h"

namespace sampler {

namespace {

// Keeps positions and increments far from int32 overflow for absurd pitches
// or sampling rates: 2^24 frames per output frame is beyond any real sound.
constexpr int32_t MAX_DELTA = 1 << 24;

// Envelope point access with the counts and point numbers a chunk may hold
// limited to the 12 stored points, so every index stays inside the points.
struct envelope {
    chunk_view ins;
    int32_t points;  // offset of the point array
    int32_t table;   // offset of the level table
    int count;
    uint32_t type;
    int sustain, loop_start, loop_end;

    envelope(const chunk_view& c, bool pan) : ins(c) {
        points = pan ? SAMPLER_INS(pan_points) : SAMPLER_INS(vol_points);
        table = pan ? SAMPLER_INS(pan_table) : SAMPLER_INS(vol_table);
        int32_t base = pan ? SAMPLER_INS(pan_sustain) : SAMPLER_INS(vol_sustain);
        count = clamp32(c.u8(pan ? SAMPLER_INS(pan_points_num) : SAMPLER_INS(vol_points_num)), 1, SAMPLER_ENV_POINTS);
        type = c.u8(pan ? SAMPLER_INS(pan_type) : SAMPLER_INS(vol_type));
        sustain = static_cast<int>(c.u8(base));
        loop_start = static_cast<int>(c.u8(base + 1));
        loop_end = static_cast<int>(c.u8(base + 2));
    }
    int32_t x(int point) const { return static_cast<int32_t>(ins.u16(points + 4 * clamp32(point, 0, count - 1))); }
    int32_t last() const { return x(count - 1); }
    // Positions past the table's end hold the last entry's level.
    int32_t level(int32_t pos) const { return ins.s16(table + 2 * clamp32(pos, 0, SAMPLER_ENV_TABLE - 1)); }
    bool on() const { return type & 1; }
    bool sustained() const { return type & 2; }
    bool looped() const { return type & 4; }
};

int32_t vibrato_offset(sampler_data* d, sampler_voice* v, const chunk_view& ins) {
    int32_t depth = static_cast<int32_t>(ins.u8(SAMPLER_INS(vibrato_depth)));
    if (!depth) return 0;
    int32_t w = v->vib_pos;
    int32_t c = 0;
    switch (ins.u8(SAMPLER_INS(vibrato_type)) & 3) {
    case 0:
        c = (d->half_sine[w & 255] * depth) >> 8;
        if (w > 0) c = -c;
        break;
    case 1: c = (depth * (-w >> 1)) >> 4; break;
    case 2:
        c = (depth * 127) >> 4;
        if (w < 0) c = -c;
        break;
    default: break;
    }
    int32_t sweep = static_cast<int32_t>(ins.u8(SAMPLER_INS(vibrato_sweep)));
    if (sweep) {
        c = c * v->vib_sweep / sweep;
        v->vib_sweep = v->vib_sweep + 2 > sweep ? sweep : v->vib_sweep + 2;
    }
    v->vib_pos += 2 * static_cast<int32_t>(ins.u8(SAMPLER_INS(vibrato_rate)));
    if (v->vib_pos > 255) v->vib_pos -= 512;
    return c;
}

}  // namespace

// Position increment for a pitch in 1/256 semitone.
void set_delta(sampler_voice* v, int32_t pitch, modnet_net* net) {
    phase_increment(pitch_to_freq(pitch), net->sampling_freq, &v->delta, &v->delta_frac);
    if (v->delta < 0 || v->delta > MAX_DELTA) v->delta = MAX_DELTA;
}

// Once per tick: envelopes, fade-out, pan, volume ramp targets, vibrato.
// May end the voice (playing = 0).
void tick_update(sampler_data* d, sampler_voice* v, const chunk_view& ins, const sample_view& smp, int32_t T,
                 modnet_net* net) {
    int32_t B;
    envelope ve(ins, false);
    if (ve.on()) {
        int32_t pos = v->vol_env_pos;
        if (ve.looped() && pos >= ve.x(ve.loop_end)) pos = ve.x(ve.loop_start);
        bool ended = false;
        if (pos >= ve.last()) {
            pos = ve.last();
            ended = true;
        }
        if (!v->key) {
            v->fadeout -= 2 * static_cast<int32_t>(ins.u16(SAMPLER_INS(fadeout)));
            if (v->fadeout < 0) {
                v->fadeout = 0;
                v->playing = 0;
                return;
            }
        }
        B = clamp32((static_cast<int64_t>(ve.level(pos)) * v->fadeout) >> 16, 0, 1024);
        if (!ve.looped() && ended && B == 0) {
            v->playing = 0;
            return;
        }
        if (!(v->key && ve.sustained() && pos >= ve.x(ve.sustain))) pos++;
        v->vol_env_pos = pos;
    } else {
        if (!v->key) {
            v->playing = 0;
            return;
        }
        B = 1024;
    }

    int32_t c = 128;
    envelope pe(ins, true);
    if (pe.on()) {
        int32_t pos = v->pan_env_pos;
        if (pe.looped() && pos >= pe.x(pe.loop_end)) pos = pe.x(pe.loop_start);
        if (pos >= pe.last()) pos--;
        c = clamp32(pe.level(pos) >> 2, 0, 256);
        v->pan_env_pos = (v->key && pe.sustained() && pos >= pe.x(pe.sustain)) ? pos : pos + 1;
    }

    int64_t D = clamp32(static_cast<int64_t>(d->ctl.get(CTL_PANNING)) + v->pan + smp.panning + c - 384, 0, 256);
    int32_t right = static_cast<int32_t>(D * 4 > 512 ? 512 : D * 4);
    int32_t left = static_cast<int32_t>((256 - D) * 4 > 512 ? 512 : (256 - D) * 4);

    int32_t ins_volume = static_cast<int32_t>(ins.u8(SAMPLER_INS(volume)));
    int32_t G = ins_volume >= 64 ? B : (B * ins_volume) >> 6;
    int32_t volume = d->ctl.get(CTL_VOLUME);
    auto level = [&](int32_t gain) {
        return v->velocity * (volume * ((smp.volume * ((gain * G) >> 10)) / 64) / 256) / 256;
    };
    int32_t new_l = level(left), new_r = level(right);
    if (d->ctl.raw[CTL_VOLUME_INTERPOLATION]) {
        if (v->ramp_reset) {
            v->target_l = new_l;
            v->target_r = new_r;
            v->ramp_reset = 0;
        }
        v->ramp_count = T;
        v->ramp_step_l = (new_l - v->target_l) * 4096 / T;
        v->ramp_step_r = (new_r - v->target_r) * 4096 / T;
        v->vol_l = v->target_l << 12;
        v->vol_r = v->target_r << 12;
        v->target_l = new_l;
        v->target_r = new_r;
    } else {
        v->vol_l = new_l << 12;
        v->vol_r = new_r << 12;
    }

    set_delta(v, clamp32(static_cast<int64_t>(v->pitch) + 4 * vibrato_offset(d, v, ins), INT32_MIN, INT32_MAX), net);
}

}  // namespace sampler
