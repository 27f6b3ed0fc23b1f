// SPDX-License-Identifier: MIT
// Sampler module type: one instrument of up to 16 samples (8-bit, 16-bit or
// float, mono or stereo, forward or ping-pong loops) played by up to 16 voices
// with volume and panning envelopes, fade-out, auto-vibrato and per-tick
// volume ramps. Instrument and samples live in the module's chunks.
#include <cstring>

#include "base/mutex.h"
#include "modnet/dsp.h"
#include "modnet/sampler_parts.h"
#include "modnet/tables.h"
#include "modnet/types.h"

namespace {

using namespace sampler;

// Turns module commands into voice state and voice state into stereo sound. Note, pitch, velocity
// and controller commands only change voices; a render call then plays them, cutting its block at
// tick boundaries so that per-tick state changes between segments. A note start also puts this
// mark into the tick counter all voices share, which makes the next render run a tick before its
// first frame. INIT has to come before other commands that use the private data, because it clears
// that data and creates the mutex that render tries to take and CLOSE destroys.
constexpr int32_t RESTART_MARK = (1 << 28) - 1;

const char* const INFO = "Sampler.\nSupported file formats: WAV, XI\n\nAvailable local controllers:\n * Pan";

// The playing flag is set only after the instrument, the mapped sample number and the sample
// header have been checked, so an early return leaves the chosen voice's flag as it was.
intptr_t note_on(sampler_data* d, int module, modnet_net* net) {
    const modnet_event& ev = net->event;
    int voice = choose_voice(&d->voices[0].playing, sizeof(sampler_voice) / 4, d->ctl.get(CTL_POLYPHONY),
                             &d->next_voice);
    sampler_voice* v = &d->voices[voice];
    chunk_view ins = get_chunk(module, 0, net);
    int64_t n = ev.note;
    int32_t samples = clamp32(ins.u16(SAMPLER_INS(samples_num)), 0, SAMPLER_MAX_SAMPLES);
    if (!ins.p || samples == 0) return 0;
    // The map covers notes 0..95 and a note outside takes the nearest entry: note 100 plays the
    // sample of note 95.
    int32_t s = static_cast<int32_t>(ins.u8(SAMPLER_INS(sample_map) + clamp32(n, 0, 95)));
    if (s >= samples) return 0;
    v->sample_num = s;
    sample_view smp = get_sample(module, s, net);
    if (!smp.have_header) return 0;

    v->playing = 1;
    v->pos = 0;
    v->pos_frac = 0;
    v->velocity = clamp32(ev.velocity, 0, 256);
    v->vol_env_pos = 0;
    v->pan_env_pos = 0;
    v->key = 1;
    v->fadeout = 65536;
    v->vib_pos = 0;
    v->vib_sweep = 0;
    v->ramp_reset = 1;
    v->ramp_count = 0;
    v->id = ev.id;
    v->backwards = 0;
    v->pan = 128;

    // Pitch in 1/64 semitone: the note with both relative notes and
    // finetunes, minus what the event pitch adds on top of the bare note
    // (the module's own tuning and any slide).
    int64_t g = n < 0 ? 0 : n;
    g += ins.s8(SAMPLER_INS(relative_note)) + smp.relative_note;
    if (g < 0) g = 0;
    // Pitch values fall as notes rise, 256 per semitone from 30720 at note 0. For note 60 with
    // event pitch 15360 and relative notes adding 12, g is 72, b is 48 * 64 = 3072 and the voice
    // pitch becomes 12288. The finetunes are in 1/128 semitone, so halving them gives the 1/64
    // used here.
    int64_t b = (120 - g) * 64 - (smp.finetune >> 1) - (ins.s8(SAMPLER_INS(finetune)) >> 1) -
                (((120 - n) * 256 - ev.pitch) >> 2);
    // Keeps b * 4 within the 32-bit pitch field and within the limits that SET_PITCH applies.
    b = clamp32(b, -(1 << 28), 1 << 28);
    v->pitch = static_cast<int32_t>(b * 4);
    set_delta(v, v->pitch, net);
    // The distance between event pitch and voice pitch, 3072 in the example above. SET_PITCH
    // subtracts it, so a later slide keeps the relative notes and finetunes: event pitch 15104
    // gives 12032, one semitone up.
    v->pitch_offset = clamp32(static_cast<int64_t>(ev.pitch) - b * 4, INT32_MIN, INT32_MAX);
    // Restarts the tick for all voices, not just this one, so that the new note has its per-tick
    // values before it is heard.
    d->tick_counter = RESTART_MARK;
    return voice;
}

intptr_t set_sample_offset(sampler_data* d, int module, modnet_net* net) {
    if (!modnet_get_chunk(module, 0, net)) return 0;
    sampler_voice* v = addressed_voice(d->voices, net->event);
    if (!v) return 1;
    sample_view smp = get_sample(module, v->sample_num, net);
    if (!smp.have_header || !smp.have_data) return 0;
    // An offset past the end lands on the last frame, and an empty sample gives 0.
    v->pos = clamp32(net->event.sample_offset, 0, smp.length > 0 ? smp.length - 1 : 0);
    v->pos_frac = 0;
    return 1;
}

// The sample views of one render call, each read from its chunks when a
// playing voice first needs it.
struct sample_views {
    int module;
    modnet_net* net;
    uint32_t read = 0;  // bit s: views[s] holds sample s
    sample_view views[SAMPLER_MAX_SAMPLES];
    const sample_view& of(const sampler_voice& v) {
        // The mask keeps both the array index and the shift below in range; it works because
        // SAMPLER_MAX_SAMPLES is a power of two.
        const int s = v.sample_num & (SAMPLER_MAX_SAMPLES - 1);
        if (!(read & (1u << s))) {
            views[s] = get_sample(module, s, net);
            read |= 1u << s;
        }
        return views[s];
    }
};

intptr_t render(sampler_data* d, int module, float** outputs, int frames, modnet_net* net) {
    if (!outputs || !outputs[0] || !outputs[1] || frames <= 0) return 0;
    if (frames > MODNET_MAX_FRAMES) frames = MODNET_MAX_FRAMES;
    // Never waits for the lock: if it is taken, this block returns 0 with the outputs unwritten.
    if (mutex_trylock(&d->mutex) != 0) return 0;
    chunk_view ins = get_chunk(module, 0, net);
    const int poly = d->ctl.get(CTL_POLYPHONY);
    bool any = false;
    for (int k = 0; k < poly; k++) any = any || d->voices[k].playing;
    if (!ins.p || !any) {
        mutex_unlock(&d->mutex);
        return 0;
    }
    sample_views samples = {module, net};
    // Settled before any frame is rendered, so a voice that ends during this call still makes it
    // return 1.
    bool sounded = false;
    for (int k = 0; k < poly; k++) {
        if (!d->voices[k].playing) continue;
        const sample_view& smp = samples.of(d->voices[k]);
        sounded = sounded || (smp.have_header && smp.have_data);
    }

    float* out0 = outputs[0];
    float* out1 = outputs[1];
    std::memset(out0, 0, sizeof(float) * frames);
    std::memset(out1, 0, sizeof(float) * frames);
    // A tick shorter than one frame would never let a segment advance.
    const int32_t T = net->tick_size / 256 > 0 ? net->tick_size / 256 : 1;
    if (d->tick_counter == RESTART_MARK) d->tick_counter = T;
    const bool interpolate = d->ctl.raw[CTL_SAMPLE_INTERPOLATION] != 0;
    const bool ramp = d->ctl.raw[CTL_VOLUME_INTERPOLATION] != 0;
    // Each pass renders up to the end of the tick or of the block, whichever comes first. With T =
    // 10, the counter at 7 and 16 frames, the segments are 3, 10 and 3 frames and the counter ends
    // at 3. If the counter is already at T or beyond, as after a note start or when T has shrunk,
    // len is 0 and the pass only runs the tick; the counter is then 0, so the next pass advances.
    for (int i = 0; i < frames;) {
        int len = T - d->tick_counter;
        if (len < 0) len = 0;
        if (len > frames - i) len = frames - i;
        for (int k = 0; k < poly; k++) {
            sampler_voice* v = &d->voices[k];
            if (!v->playing || len == 0) continue;
            const sample_view& smp = samples.of(*v);
            if (!smp.have_header || !smp.have_data) continue;
            if (smp.format == 3) {
                v->playing = 0;  // holds no frames: ends like a finished sample
                continue;
            }
            choose_segment_player(smp, interpolate)(v, smp, out0 + i, out1 + i, len, ramp);
        }
        d->tick_counter += len;
        if (d->tick_counter >= T) {
            // Covers all voices, not just the first poly: one left playing above a lowered
            // polyphony is silent but still gets its ticks.
            for (int k = 0; k < VOICES; k++) {
                sampler_voice* v = &d->voices[k];
                if (!v->playing) continue;
                const sample_view& smp = samples.of(*v);
                if (smp.have_header) tick_update(d, v, ins, smp, T, net);
            }
            d->tick_counter = 0;
        }
        i += len;
    }
    mutex_unlock(&d->mutex);
    return sounded ? 1 : 0;
}

void init(sampler_data* d, int module, modnet_net* net) {
    // Has to come first, since it would wipe the controllers, table pointers and mutex set up
    // below.
    std::memset(static_cast<void*>(d), 0, sizeof *d);
    d->ctl.register_all(module, net);
    d->freq = freq_table;
    d->half_sine = half_sine_table;
    mutex_create(&d->mutex);
    new_instrument(module, net);
}

}  // namespace

intptr_t sampler_handler(void* data, int32_t module, float**, float** outputs, int32_t frames, int32_t command,
                         modnet_net* net) {
    // These queries are answered before data and net are checked, so they work without an
    // instance; the data size, for one, is needed to allocate it.
    switch (command) {
    case MODNET_CMD_GET_DATA_SIZE: return sizeof(sampler_data);
    case MODNET_CMD_GET_NAME: return reinterpret_cast<intptr_t>("Sampler");
    case MODNET_CMD_GET_INFO: return reinterpret_cast<intptr_t>(INFO);
    case MODNET_CMD_GET_OUTPUTS_NUM: return 2;
    case MODNET_CMD_GET_FLAGS: return MODNET_FLAG_GENERATOR;
    default: break;
    }
    sampler_data* d = static_cast<sampler_data*>(data);
    if (!d || !net) return 0;
    const modnet_event& ev = net->event;
    switch (command) {
    case MODNET_CMD_INIT: init(d, module, net); return 1;
    case MODNET_CMD_CLEAN:
        for (sampler_voice& v : d->voices) v.playing = 0;
        return 1;
    case MODNET_CMD_SONG_START: d->next_voice = 0; return 1;
    case MODNET_CMD_RENDER_REPLACE: return render(d, module, outputs, frames, net);
    case MODNET_CMD_NOTE_ON: return note_on(d, module, net);
    case MODNET_CMD_SET_PITCH:
        if (sampler_voice* v = addressed_voice(d->voices, ev); v && v->playing) {
            v->pitch = clamp32(static_cast<int64_t>(ev.pitch) - v->pitch_offset, -(1 << 30), 1 << 30);
            set_delta(v, v->pitch, net);
        }
        return 1;
    case MODNET_CMD_SET_VELOCITY:
        if (sampler_voice* v = addressed_voice(d->voices, ev)) v->velocity = clamp32(ev.velocity, 0, 256);
        return 1;
    case MODNET_CMD_SET_SAMPLE_OFFSET: return set_sample_offset(d, module, net);
    case MODNET_CMD_NOTE_OFF:
        // Only releases the key. The voice keeps playing, so render goes on calling its player and
        // its ticks, whereas CLEAN stops voices at once.
        if (sampler_voice* v = addressed_voice(d->voices, ev)) v->key = 0;
        return 1;
    case MODNET_CMD_ALL_NOTES_OFF:
        for (sampler_voice& v : d->voices) v.key = 0;
        return 1;
    case MODNET_CMD_SET_LOCAL_CONTROLLER:
        if (ev.ctl_num != CTL_PANNING) return 0;
        // Scales 0..32768 down to 0..256: 16384 gives 128, the value a new note starts with.
        if (sampler_voice* v = addressed_voice(d->voices, ev)) v->pan = ev.ctl_val >> 7;
        return 1;
    case MODNET_CMD_CLOSE: mutex_destroy(&d->mutex); return 1;
    default: return 0;
    }
}
