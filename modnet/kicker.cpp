// SPDX-License-Identifier: MIT
// Kicker module type: up to 4 drum-kick voices, a triangle or rectangle whose
// pitch follows its own envelope. After the attack the envelope falls at
// double speed down to an adjustable level ("Env. Accel."), then at normal
// speed to silence; "Vol. Add" lifts the amplitude without lifting the pitch.
#include <cstring>

#include "modnet/dsp.h"
#include "modnet/kicker_data.h"
#include "modnet/tables.h"
#include "modnet/types.h"

namespace {

using namespace kicker;

const char* const INFO = "Kicker.\n\nAvailable local controllers:\n * Type";

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

uint32_t phase_inc(int32_t pitch, int32_t s) { return phase_increment_16_16(pitch_to_freq(pitch), s); }

// Triangle value on the 1/32768 scale: 16 phase units per period.
inline int32_t triangle(uint32_t phase) {
    uint32_t D = phase >> 16, C = phase & 65535, d = D & 15;
    int32_t up = static_cast<int32_t>((C >> 3) + (d & 7) * 8192);
    return d < 8 ? up - 32767 : 32767 - up;
}

// Renders one voice into both channels; the first voice of the block stores,
// later ones add. Returns with the voice's state advanced by `frames`.
void render_voice(kicker_data* d, kicker_voice* v, float* out0, float* out1, int frames, bool first, int64_t Ea,
                  int64_t Fr, int64_t Sa) {
    const int64_t G = (static_cast<int64_t>(clamp64(v->velocity, 0, 256)) * d->ctl.get(CTL_VOLUME)) >> 8;
    const int64_t P = d->ctl.get(CTL_PANNING);
    int32_t g0, g1;
    pan_gains(static_cast<int32_t>(G), static_cast<int32_t>(P), &g0, &g1);
    const int64_t vol_add = d->ctl.get(CTL_VOL_ADD);
    // Waves other than 1 play the triangle.
    const bool rect = v->wave == 1;
    uint32_t phase = v->phase;
    const uint64_t inc = v->inc;
    int64_t env = v->env;
    int32_t attack = v->attack, key = v->key;
    for (int i = 0; i < frames; i++) {
        int64_t level = env >> 20;
        int64_t a = level + vol_add > 1024 ? 1024 : level + vol_add;
        int64_t w = rect ? ((phase >> 20) & 1 ? 32767 : -32767) : triangle(phase);
        // wave/32768 * G/256 * a/1024 in one rounding.
        float s0 = static_cast<float>(w * g0 * a) * (1.0f / 8589934592.0f);
        float s1 = static_cast<float>(w * g1 * a) * (1.0f / 8589934592.0f);
        if (first) {
            out0[i] = s0;
            if (out1) out1[i] = s1;
        } else {
            out0[i] += s0;
            if (out1) out1[i] += s1;
        }
        phase += static_cast<uint32_t>((inc * static_cast<uint64_t>(level)) >> 10);

        int64_t next;
        if (attack) {
            next = env + Ea;
            if (next >= ENVELOPE_FULL) {
                next = ENVELOPE_FULL;
                attack = 0;
            }
        } else {
            int64_t t1 = env - Fr;
            // A negative t1 reads as a huge unsigned level: above any Sa.
            if (t1 >= 0 && (t1 >> 20) <= Sa) {
                if (key) {
                    next = Sa << 20;
                    key = 0;
                } else {
                    next = t1;
                }
            } else {
                next = env - 2 * Fr;
            }
        }
        if (next < 0) {
            // The frame whose envelope step ends the voice is silent too: the
            // first voice zeroes its channels from this frame on.
            v->playing = 0;
            env = 0;
            if (first) {
                std::memset(out0 + i, 0, sizeof(float) * (frames - i));
                if (out1) std::memset(out1 + i, 0, sizeof(float) * (frames - i));
            }
            break;
        }
        env = next;
    }
    v->phase = phase;
    v->env = static_cast<int32_t>(env);
    v->attack = attack;
    v->key = key;
}

intptr_t render(kicker_data* d, float** outputs, int frames, modnet_net* net) {
    if (!outputs || !outputs[0] || frames <= 0) return 0;
    if (frames > MODNET_MAX_FRAMES) frames = MODNET_MAX_FRAMES;
    const int32_t s = net->sampling_freq;
    const int64_t Ea = envelope_step(s, d->ctl.get(CTL_ATTACK));
    const int64_t Fr = envelope_step(s, d->ctl.get(CTL_RELEASE));
    const int64_t Sa = 1024 - d->ctl.get(CTL_ENV_ACCEL);
    const int poly = d->ctl.get(CTL_POLYPHONY);
    bool first = true;
    for (int k = 0; k < poly; k++) {
        kicker_voice* v = &d->voices[k];
        if (!v->playing) continue;
        render_voice(d, v, outputs[0], outputs[1], frames, first, Ea, Fr, Sa);
        first = false;
    }
    return first ? 0 : 1;
}

intptr_t note_on(kicker_data* d, modnet_net* net) {
    const modnet_event& ev = net->event;
    int k = choose_voice(&d->voices[0].playing, sizeof(kicker_voice) / 4, d->ctl.get(CTL_POLYPHONY), &d->next_voice);
    kicker_voice* v = &d->voices[k];
    v->inc = phase_inc(ev.pitch, net->sampling_freq);
    v->playing = 1;
    v->velocity = static_cast<int32_t>(clamp64(ev.velocity, 0, 256));
    // A quarter of the triangle period: the triangle's zero crossing.
    v->phase = d->ctl.raw[CTL_ANTICLICK] ? 1u << 18 : 0;
    v->attack = 1;
    v->key = 1;
    v->env = 0;
    v->id = ev.id;
    v->wave = d->ctl.raw[CTL_TYPE];
    return k;
}

}  // namespace

intptr_t kicker_handler(void* data, int32_t module, float**, float** outputs, int32_t frames, int32_t command,
                        modnet_net* net) {
    switch (command) {
    case MODNET_CMD_GET_DATA_SIZE: return sizeof(kicker_data);
    case MODNET_CMD_GET_NAME: return reinterpret_cast<intptr_t>("Kicker");
    case MODNET_CMD_GET_INFO: return reinterpret_cast<intptr_t>(INFO);
    case MODNET_CMD_GET_OUTPUTS_NUM: return 2;
    case MODNET_CMD_GET_FLAGS: return MODNET_FLAG_GENERATOR;
    case MODNET_CMD_CLOSE: return 1;
    default: break;
    }
    kicker_data* d = static_cast<kicker_data*>(data);
    if (!d || !net) return 0;
    const modnet_event& ev = net->event;
    switch (command) {
    case MODNET_CMD_CLEAN: return 1;  // the voices keep running
    case MODNET_CMD_SONG_START: d->next_voice = 0; return 1;
    case MODNET_CMD_INIT:
        std::memset(static_cast<void*>(d), 0, sizeof *d);
        d->ctl.register_all(module, net);
        d->freq = freq_table;
        return 1;
    case MODNET_CMD_RENDER_REPLACE: return render(d, outputs, frames, net);
    case MODNET_CMD_NOTE_ON: return note_on(d, net);
    case MODNET_CMD_SET_PITCH:
        if (kicker_voice* v = addressed_voice(d->voices, ev)) v->inc = phase_inc(ev.pitch, net->sampling_freq);
        return 1;
    case MODNET_CMD_SET_VELOCITY:
        if (kicker_voice* v = addressed_voice(d->voices, ev))
            v->velocity = static_cast<int32_t>(clamp64(ev.velocity, 0, 256));
        return 1;
    case MODNET_CMD_NOTE_OFF:
        if (kicker_voice* v = addressed_voice(d->voices, ev)) v->attack = 0;
        return 1;
    case MODNET_CMD_ALL_NOTES_OFF:
        for (kicker_voice& v : d->voices) v.playing = 0;
        return 1;
    case MODNET_CMD_SET_LOCAL_CONTROLLER:
        if (ev.ctl_num != CTL_TYPE) return 0;
        if (kicker_voice* v = addressed_voice(d->voices, ev)) v->wave = ev.ctl_val;
        return 1;
    default: return 0;
    }
}
