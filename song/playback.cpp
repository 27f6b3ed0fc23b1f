// SPDX-License-Identifier: MIT
// Playback: the song clock (bpm, ticks, lines), the cells of the playing
// patterns and the queued events turned into module events, the per-tick
// effects and the network rendered in blocks that end on tick boundaries
// (each block recorded in the level snapshots). Also the main-thread requests
// (play, rewind, stop) that reach the renderer through the event queue.
//
// Only tracks 0..7 of a pattern own voice, module and effect state. Cells of
// further tracks can only change the tempo (effect 15, which touches no
// track state), so that playback and the song length agree on the tempo.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "base/clock.h"
#include "modnet/kernel_level.h"
#include "modnet/dsp.h"
#include "modnet/lanes_avx2.h"
#include "song/shared_fields.h"
#include "song/song_internal.h"
#include "sound/sound_stream.h"

namespace {

constexpr int32_t kPitchCap = 30720;
constexpr int32_t kWaitMs = 1000;

void set_line_loop(zarnow_engine* e, int32_t first, int32_t end) {
    int64_t range = end > first ? static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(end)) << 32 |
                                                       static_cast<uint32_t>(first))
                                : 0;
    e->line_loop.store(range, std::memory_order_release);
}

modnet_module* module_at(zarnow_engine* e, int m) {
    modnet_net* net = e->net;
    if (m < 0 || m >= net->modules_num || !(net->modules[m].flags & MODNET_FLAG_EXISTS)) return nullptr;
    return &net->modules[m];
}

// Sends a command to module m when it has a handler; 0 otherwise.
intptr_t send(zarnow_engine* e, int m, int command) {
    modnet_module* mod = module_at(e, m);
    if (!mod || !mod->handler) return 0;
    return mod->handler(mod->data, m, nullptr, nullptr, 0, command, e->net);
}

void send_to_all(zarnow_engine* e, int command) {
    for (int m = 0; m < e->net->modules_num; m++) send(e, m, command);
}

int32_t note_pitch(zarnow_engine* e, int m, int note) {
    modnet_module* mod = module_at(e, m);
    int64_t rel = mod ? mod->relative_note : 0, fine = mod ? mod->finetune : 0;
    int64_t pitch = (120 - (note - 1) - rel) * 256 - fine;
    if (pitch > kPitchCap - 1) return kPitchCap;
    return pitch < -(1 << 24) ? -(1 << 24) : static_cast<int32_t>(pitch);
}

int32_t velocity_of(int v) { return v > 129 ? 256 : 2 * v - 2; }

// The two bytes of an effect value (volume slide up and down, the
// arpeggio's two offsets).
int high_byte(uint16_t v) { return v >> 8; }
int low_byte(uint16_t v) { return v & 0xFF; }

// Event id of a note: pattern number in the high 16 bits, track in the low.
int32_t note_id(int p, int t) {
    return static_cast<int32_t>(static_cast<uint32_t>(p) << 16 | static_cast<uint32_t>(t));
}

// Addresses the track's voice in the net's event record.
void address_voice(zarnow_engine* e, const zarnow_pattern_info* info, int t) {
    e->net->event.id = note_id(info->note_slot, t);
    e->net->event.channel = info->voice[t];
}

bool voice_active(const zarnow_pattern_info* info, int t) { return !(info->voice[t] & ZARNOW_VOICE_OFF); }

// The module slot of the track's last note, -1 for none.
int track_module(const zarnow_pattern_info* info, int t) {
    return info->module[t] == ZARNOW_NO_MODULE ? -1 : info->module[t];
}

void release_voice(zarnow_engine* e, zarnow_pattern_info* info, int t) {
    if (voice_active(info, t) && track_module(info, t) >= 0) {
        address_voice(e, info, t);
        send(e, info->module[t], MODNET_CMD_NOTE_OFF);
    }
    info->voice[t] |= ZARNOW_VOICE_OFF;
}

// A pattern stops playing with its voices silent (released, or cut by an
// all-notes-off): none is active any more, and its track-state block is free.
void drop_pattern(zarnow_engine* e, int slot) {
    zarnow_pattern_info* info = &e->pattern_infos[slot];
    for (int t = 0; t < ZARNOW_TRACK_STATE_TRACKS; t++) info->voice[t] |= ZARNOW_VOICE_OFF;
    if (info->slot >= 0 && info->slot < ZARNOW_TRACK_STATE_BLOCKS) e->slot_used[info->slot] = 0;
}

void release_pattern(zarnow_engine* e, int slot) {
    zarnow_pattern_info* info = &e->pattern_infos[slot];
    for (int t = 0; t < ZARNOW_TRACK_STATE_TRACKS; t++)
        if (voice_active(info, t)) release_voice(e, info, t);
    drop_pattern(e, slot);
}

// A pattern starts playing: it takes the first free track-state block, and
// its voices from now on carry its slot number.
void take_track_block(zarnow_engine* e, int slot) {
    zarnow_pattern_info* info = &e->pattern_infos[slot];
    info->note_slot = slot;
    for (int b = 0; b < ZARNOW_TRACK_STATE_BLOCKS; b++)
        if (!e->slot_used[b]) {
            e->slot_used[b] = 1;
            info->slot = b;
            return;
        }
    if (info->slot < 0 || info->slot >= ZARNOW_TRACK_STATE_BLOCKS) info->slot = 0;
}

zarnow_track_state* track_state(zarnow_engine* e, const zarnow_pattern_info* info, int t) {
    return &e->track_states[info->slot][t];
}

bool covers(zarnow_engine* e, int slot, int32_t line) {
    return e->pattern_infos[slot].x <= line && line < zarnow_pattern_end(e, slot);
}

// Effect 15: the value is a bpm from 32 on, a speed below (at least 1).
void set_tempo(zarnow_engine* e, int32_t value) {
    if (value > 31) e->play_bpm.store(value, std::memory_order_relaxed);
    else e->play_speed.store(value < 1 ? 1 : value, std::memory_order_relaxed);
}

// Handles one cell on track t of the pattern whose info is given. s is the
// track's effect state, null for events from the queue (info = live_info).
void handle_cell(zarnow_engine* e, const zarnow_cell& c, int t, zarnow_pattern_info* info, zarnow_track_state* s) {
    modnet_net* net = e->net;
    modnet_event& ev = net->event;
    zarnow_track_state scratch{};
    zarnow_track_state* st = s ? s : &scratch;
    const bool has_note = c.note >= 1 && c.note <= 127;
    const bool glide_only = c.ctl_effect == ZARNOW_EFFECT_SLIDE_TO_NOTE;
    const int cell_module = c.module - 1;  // -1 = none

    if (has_note && !glide_only && c.module != 0 && cell_module < net->modules_num) {
        ev.note = c.note - 1;
        ev.velocity = c.velocity ? velocity_of(c.velocity) : 256;
        st->velocity = static_cast<int16_t>(ev.velocity);
        ev.id = note_id(info->note_slot, t);
        ev.pitch = st->pitch = note_pitch(e, cell_module, c.note);
        modnet_module* mod = module_at(e, cell_module);
        if (mod && mod->handler) {
            if (voice_active(info, t) && track_module(info, t) >= 0) {
                ev.channel = info->voice[t];
                send(e, info->module[t], MODNET_CMD_NOTE_OFF);
            }
            intptr_t voice = send(e, cell_module, MODNET_CMD_NOTE_ON);
            info->module[t] = static_cast<uint8_t>(cell_module);
            info->voice[t] = static_cast<uint8_t>(voice);
        }
    } else if (c.note == ZARNOW_NOTE_OFF) {
        release_voice(e, info, t);
    } else if (c.note == ZARNOW_ALL_NOTES_OFF) {
        send_to_all(e, MODNET_CMD_ALL_NOTES_OFF);
    } else if (c.note == ZARNOW_CLEAN) {
        send_to_all(e, MODNET_CMD_CLEAN);
    }

    if (c.velocity >= 1 && c.velocity <= 129 && (!has_note || glide_only)) {
        ev.velocity = st->velocity = static_cast<int16_t>(velocity_of(c.velocity));
        address_voice(e, info, t);
        if (track_module(info, t) >= 0) send(e, info->module[t], MODNET_CMD_SET_VELOCITY);
    }

    const int target = c.module != 0 ? cell_module : track_module(info, t);
    const int ctl = zarnow_cell_controller(c);
    if (ctl != 0 && module_at(e, target)) {
        int command = MODNET_CMD_SET_GLOBAL_CONTROLLER;
        if (c.module == 0 || has_note) {
            command = MODNET_CMD_SET_LOCAL_CONTROLLER;
            address_voice(e, info, t);
        }
        ev.ctl_num = ctl - 1;
        ev.ctl_val = c.value;
        if (send(e, target, command) == 0) modnet_store_ctl_value(target, ctl - 1, c.value, net);
    }

    // A slide ends with its line; an arpeggio's flag stays, so that the next
    // tick sends the plain pitch again when this line sets no arpeggio.
    st->flags &= ZARNOW_TRACK_ARPEGGIO;
    st->volume_slide = 0;
    st->arpeggio = 0;

    const int effect = zarnow_cell_effect(c);
    const bool stateful = s != nullptr;
    switch (effect) {
    case ZARNOW_EFFECT_SLIDE_UP:
    case ZARNOW_EFFECT_SLIDE_DOWN:
        if (!stateful) break;
        st->flags |= ZARNOW_TRACK_SLIDING;
        st->target = effect == ZARNOW_EFFECT_SLIDE_UP ? -kPitchCap : kPitchCap;
        if (c.value) st->slide_speed = static_cast<uint16_t>(c.value * 4);
        break;
    case ZARNOW_EFFECT_SLIDE_TO_NOTE:
        if (!stateful) break;
        st->flags |= ZARNOW_TRACK_SLIDING;
        if (has_note && module_at(e, target)) {
            int32_t pitch = note_pitch(e, target, c.note);
            st->target = static_cast<int16_t>(pitch < INT16_MIN ? INT16_MIN : pitch);
            if (c.value) st->slide_speed = static_cast<uint16_t>(c.value * 4);
        }
        break;
    case ZARNOW_EFFECT_ARPEGGIO:
        if (stateful) st->arpeggio = c.value;
        break;
    case ZARNOW_EFFECT_SAMPLE_OFFSET:
        if (!module_at(e, target)) break;
        address_voice(e, info, t);
        ev.sample_offset = c.value << 8;
        send(e, target, MODNET_CMD_SET_SAMPLE_OFFSET);
        break;
    case ZARNOW_EFFECT_VOLUME_SLIDE:
        if (!stateful) break;
        if (high_byte(c.value)) st->volume_slide = static_cast<int16_t>(high_byte(c.value));
        if (low_byte(c.value)) st->volume_slide = static_cast<int16_t>(-low_byte(c.value));
        break;
    case ZARNOW_EFFECT_TEMPO: set_tempo(e, c.value); break;
    default: break;
    }
}

// Moves pitch toward target by speed without passing it.
int32_t slide_toward(int32_t pitch, int32_t target, int32_t speed) {
    if (pitch < target) return pitch + speed > target ? target : pitch + speed;
    if (pitch > target) return pitch - speed < target ? target : pitch - speed;
    return pitch;
}

void per_tick_effects(zarnow_engine* e) {
    modnet_event& ev = e->net->event;
    for (int i = 0; i < ZARNOW_TRACK_STATE_BLOCKS && e->playing_patterns[i] >= 0; i++) {
        int slot = e->sorted_patterns[e->playing_patterns[i]];
        zarnow_pattern_info* info = &e->pattern_infos[slot];
        int tracks = e->patterns[slot]->channels;
        if (tracks > ZARNOW_TRACK_STATE_TRACKS) tracks = ZARNOW_TRACK_STATE_TRACKS;
        for (int t = 0; t < tracks; t++) {
            int m = track_module(info, t);
            if (m < 0 || m >= e->net->modules_num) continue;
            zarnow_track_state* s = track_state(e, info, t);
            bool changed = false;
            int32_t sent = s->pitch;
            if (s->flags & ZARNOW_TRACK_SLIDING) {
                s->pitch = slide_toward(s->pitch, s->target, s->slide_speed);
                sent = s->pitch;
                changed = true;
            }
            if (s->arpeggio) {
                int phase = e->tick % 3;
                sent = s->pitch;
                if (phase == 1) sent -= high_byte(s->arpeggio) * 256;
                if (phase == 2) sent -= low_byte(s->arpeggio) * 256;
                s->flags |= ZARNOW_TRACK_ARPEGGIO;
                changed = true;
            } else if (s->flags & ZARNOW_TRACK_ARPEGGIO) {
                sent = s->pitch;
                s->flags &= ~ZARNOW_TRACK_ARPEGGIO;
                changed = true;
            }
            if (changed) {
                ev.pitch = sent < kPitchCap ? sent : kPitchCap;
                address_voice(e, info, t);
                send(e, m, MODNET_CMD_SET_PITCH);
            }
            if (s->volume_slide) {
                int v = s->velocity + s->volume_slide;
                s->velocity = static_cast<int16_t>(v < 0 ? 0 : v > 256 ? 256 : v);
                ev.velocity = s->velocity;
                address_voice(e, info, t);
                send(e, m, MODNET_CMD_SET_VELOCITY);
            }
        }
    }
}

int32_t play_speed(const zarnow_engine* e) { return e->play_speed.load(std::memory_order_relaxed); }

void publish_tempo(zarnow_engine* e, int32_t sample_rate) {
    e->net->tick_size = zarnow_tick_size(e->play_bpm.load(std::memory_order_relaxed), sample_rate);
    e->net->ticks_per_line = play_speed(e);
}

// The song starts from its beginning: every module's note-start state back
// to where a new module has it, and the shared noise restarted.
void start_of_song(zarnow_engine* e) {
    send_to_all(e, MODNET_CMD_SONG_START);
    denormal_noise_reset();
}

// A play request taken: from a stop, at the tempo it asks for (a request
// while playing keeps the tempo); the first tick then starts the line after
// the current one.
void begin_play(zarnow_engine* e, const zarnow_tempo& tempo) {
    if (!e->playing.load(std::memory_order_relaxed)) {
        e->play_bpm.store(tempo.bpm, std::memory_order_relaxed);
        e->play_speed.store(tempo.speed, std::memory_order_relaxed);
    }
    publish_tempo(e, e->net->sampling_freq);
    e->tick_counter = e->net->tick_size;
    const int32_t speed = play_speed(e);
    e->tick = speed > 0 ? speed - 1 : 0;  // a file may hold any speed
    e->playing.store(1, std::memory_order_release);
}

// Silences everything after the song stopped (request or end of song). The
// all-notes-off ends the playing patterns' voices, so they are dropped as
// silent and the playing list is emptied: editing the stopped song then
// has no voice left to release, and sends the modules nothing while the
// renderer may be rendering them. `playing` is cleared last (a release
// store): the song guard takes no lock once it reads it cleared, and then
// everything here is done and visible.
void stopped(zarnow_engine* e) {
    e->pattern_loop.store(-1, std::memory_order_relaxed);
    send_to_all(e, MODNET_CMD_ALL_NOTES_OFF);
    for (int i = 0; i < ZARNOW_TRACK_STATE_BLOCKS && e->playing_patterns[i] >= 0; i++)
        drop_pattern(e, e->sorted_patterns[e->playing_patterns[i]]);
    e->playing_patterns[0] = -1;
    zarnow_reset_voices(&e->live_info);
    zarnow_clear_track_effects(e);
    e->playing.store(0, std::memory_order_release);
}

// Moves the playing list on to e->line: drops patterns that ended, starts
// the ones that begin on this line.
void update_playing(zarnow_engine* e) {
    const int32_t line = e->line;
    int n = 0;
    for (int i = 0; i < ZARNOW_TRACK_STATE_BLOCKS && e->playing_patterns[i] >= 0; i++) {
        int index = e->playing_patterns[i];
        int slot = e->sorted_patterns[index];
        if (covers(e, slot, line)) e->next_playing[n++] = index;
        else release_pattern(e, slot);
        e->last_scanned = index;
    }
    for (int index = e->last_scanned + 1; index < e->sorted_count; index++) {
        int slot = e->sorted_patterns[index];
        if (!e->patterns[slot]) break;
        int32_t x = e->pattern_infos[slot].x;
        if (x > line) break;
        e->last_scanned = index;
        if (x < line || !covers(e, slot, line) || n >= ZARNOW_MAX_PLAYING) continue;
        take_track_block(e, slot);
        e->next_playing[n++] = index;
    }
    std::memcpy(e->playing_patterns, e->next_playing, n * sizeof(int32_t));
    e->playing_patterns[n] = -1;
}

void play_line(zarnow_engine* e) {
    for (int i = 0; i < ZARNOW_TRACK_STATE_BLOCKS && e->playing_patterns[i] >= 0; i++) {
        int slot = e->sorted_patterns[e->playing_patterns[i]];
        zarnow_pattern* p = e->patterns[slot];
        zarnow_pattern_info* info = &e->pattern_infos[slot];
        info->cur_line = e->line - info->x;
        if (!p->data || info->cur_line < 0 || info->cur_line >= p->lines) continue;
        const zarnow_cell* row = p->data + static_cast<int64_t>(info->cur_line) * p->data_channels;
        for (int t = 0; t < p->channels; t++) {
            if (t < ZARNOW_TRACK_STATE_TRACKS) handle_cell(e, row[t], t, info, track_state(e, info, t));
            else if (zarnow_cell_effect(row[t]) == ZARNOW_EFFECT_TEMPO) set_tempo(e, row[t].value);
        }
    }
}

void run_tick(zarnow_engine* e, int32_t tick_size, int32_t sample_rate) {
    e->tick_counter -= tick_size;
    e->tick += 1;
    if (e->tick < play_speed(e)) {
        per_tick_effects(e);
        return;
    }
    shared_poke(&e->line, e->line + 1);
    e->tick = 0;
    bool jump = false;
    int32_t target = 0;
    if (e->line >= e->song_lines) {
        if (e->stop_at_end.load(std::memory_order_relaxed)) {
            stopped(e);
            // After the stop, so that a program that sees the flag finds the
            // song stopped.
            e->song_finished.store(1, std::memory_order_release);
            return;
        }
        jump = true;
    }
    const int loop = e->pattern_loop.load(std::memory_order_relaxed);
    if (loop >= 0 && loop < e->patterns_num && e->patterns[loop] && e->line >= zarnow_pattern_end(e, loop)) {
        jump = true;
        target = e->pattern_infos[loop].x;
    }
    const int64_t lines = e->line_loop.load(std::memory_order_acquire);
    if (lines != 0 && e->line >= static_cast<int32_t>(lines >> 32)) {
        jump = true;
        target = static_cast<int32_t>(lines & 0xFFFFFFFF);
    }
    if (jump) {
        for (int i = 0; i < ZARNOW_TRACK_STATE_BLOCKS && e->playing_patterns[i] >= 0; i++)
            release_pattern(e, e->sorted_patterns[e->playing_patterns[i]]);
        shared_poke(&e->line, target);
        zarnow_rebuild_playing(target, e);
        zarnow_clear_track_effects(e);
    }
    update_playing(e);
    play_line(e);
    publish_tempo(e, sample_rate);
    per_tick_effects(e);
}

// Carries out queued events until the queue is empty or a play request was
// taken (later events then wait for the next block). Returns 1 after a play.
int run_events(zarnow_engine* e) {
    const int32_t write = shared_get(&e->events_write);
    while (e->events_read != write) {
        int r = e->events_read & (ZARNOW_EVENTS - 1);
        const zarnow_cell ev = e->events[r];
        int t = e->event_tracks[r];
        handle_cell(e, ev, t, &e->live_info, nullptr);
        if (ev.note == ZARNOW_STOP) {
            stopped(e);
        } else if (ev.note == ZARNOW_PLAY || ev.note == ZARNOW_PLAY_FROM_START) {
            if (ev.note == ZARNOW_PLAY_FROM_START) start_of_song(e);
            begin_play(e, e->event_tempos[r]);
            shared_set(&e->events_read, (r + 1) & (ZARNOW_EVENTS - 1));
            return 1;
        }
        shared_set(&e->events_read, (r + 1) & (ZARNOW_EVENTS - 1));
    }
    return 0;
}

int16_t to_int16(float x) {
    float v = x * 32768.0f;
    if (v != v) return 0;
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return static_cast<int16_t>(v);
}

#if VELVANE_X86_KERNELS
// Stereo output four frames at a time, by the same rules as the loop below
// (to_int16: a NaN gives 0, values beyond the range clamp, the rest truncate).
// Returns the frames written.
int32_t write_stereo4(int float_output, void* buffer, const float* left, const float* right, int32_t pos, int32_t w) {
    int32_t i = 0;
    if (float_output) {
        float* dst = static_cast<float*>(buffer) + static_cast<int64_t>(pos) * 2;
        for (; i + 4 <= w; i += 4) {
            const __m128 l = _mm_loadu_ps(left + i), r = _mm_loadu_ps(right + i);
            _mm_storeu_ps(dst + 2 * i, _mm_unpacklo_ps(l, r));
            _mm_storeu_ps(dst + 2 * i + 4, _mm_unpackhi_ps(l, r));
        }
        return i;
    }
    int16_t* dst = static_cast<int16_t*>(buffer) + static_cast<int64_t>(pos) * 2;
    const __m128 scale = _mm_set1_ps(32768.0f), low = _mm_set1_ps(-32768.0f), high = _mm_set1_ps(32767.0f);
    auto convert = [&](__m128 x) {
        const __m128 v = _mm_mul_ps(x, scale);
        const __m128 limited = _mm_and_ps(_mm_min_ps(_mm_max_ps(v, low), high), _mm_cmpord_ps(v, v));
        return _mm_cvttps_epi32(limited);
    };
    for (; i + 4 <= w; i += 4) {
        const __m128i l = convert(_mm_loadu_ps(left + i)), r = convert(_mm_loadu_ps(right + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i),
                         _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r)));
    }
    return i;
}

// The same eight frames at a time (AVX2, chosen at run time).
AVX2_KERNEL int32_t write_stereo8(int float_output, void* buffer, const float* left, const float* right, int32_t pos,
                                  int32_t w) {
    int32_t i = 0;
    if (float_output) {
        float* dst = static_cast<float*>(buffer) + static_cast<int64_t>(pos) * 2;
        for (; i + 8 <= w; i += 8) {
            // Frames 0, 1, 4, 5 and 2, 3, 6, 7: each register half holds its own.
            const __m256 l = _mm256_loadu_ps(left + i), r = _mm256_loadu_ps(right + i);
            const __m256 low = _mm256_unpacklo_ps(l, r), high = _mm256_unpackhi_ps(l, r);
            _mm256_storeu_ps(dst + 2 * i, _mm256_permute2f128_ps(low, high, 0x20));
            _mm256_storeu_ps(dst + 2 * i + 8, _mm256_permute2f128_ps(low, high, 0x31));
        }
        return i;
    }
    int16_t* dst = static_cast<int16_t*>(buffer) + static_cast<int64_t>(pos) * 2;
    const __m256 scale = _mm256_set1_ps(32768.0f), low = _mm256_set1_ps(-32768.0f), high = _mm256_set1_ps(32767.0f);
    for (; i + 8 <= w; i += 8) {
        __m256i lr[2];
        for (int c = 0; c < 2; c++) {
            const __m256 v = _mm256_mul_ps(_mm256_loadu_ps((c ? right : left) + i), scale);
            const __m256 limited = _mm256_and_ps(_mm256_min_ps(_mm256_max_ps(v, low), high), _mm256_cmp_ps(v, v, _CMP_ORD_Q));
            lr[c] = _mm256_cvttps_epi32(limited);
        }
        // Per register half: frames 0, 1 then 2, 3 (4, 5 then 6, 7), packed in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * i),
                            _mm256_packs_epi32(_mm256_unpacklo_epi32(lr[0], lr[1]), _mm256_unpackhi_epi32(lr[0], lr[1])));
    }
    return i;
}
#endif

void write_output(zarnow_engine* e, int float_output, void* buffer, int32_t channels, int32_t pos, int32_t w) {
    const modnet_module& out = e->net->modules[0];
    int32_t done = 0;
    if (channels == 2 && out.inputs_num >= 2 && out.in[0] && out.in[1]) {
#if VELVANE_X86_KERNELS
        if (g_kernel_level.avx2) done = write_stereo8(float_output, buffer, out.in[0], out.in[1], pos, w);
        if (g_kernel_level.sse2)
            done += write_stereo4(float_output, buffer, out.in[0] + done, out.in[1] + done, pos + done, w - done);
#endif
        pos += done;
        w -= done;
    }
    for (int ch = 0; ch < channels; ch++) {
        const float* src = ch < out.inputs_num && ch < MODNET_MAX_CHANNELS && out.in[ch] ? out.in[ch] + done : nullptr;
        if (float_output) {
            float* dst = static_cast<float*>(buffer) + static_cast<int64_t>(pos) * channels + ch;
            for (int i = 0; i < w; i++) dst[static_cast<int64_t>(i) * channels] = src ? src[i] : 0.0f;
        } else {
            int16_t* dst = static_cast<int16_t*>(buffer) + static_cast<int64_t>(pos) * channels + ch;
            for (int i = 0; i < w; i++) dst[static_cast<int64_t>(i) * channels] = src ? to_int16(src[i]) : 0;
        }
    }
}

// Waits, bounded, for the renderer to take every queued event; when no audio
// thread runs, or it does not answer in time (it may render another engine,
// or nothing, or the device stopped taking data, so that it is not called),
// the events are carried out here, under the stream lock.
void wait_for_renderer(zarnow_engine* e) {
    if (sound_stream_running()) {
        int32_t start = time_ms();
        while (shared_get(&e->events_read) != e->events_write && clock_diff(time_ms(), start) < kWaitMs &&
               !sound_stream_stalled()) {
            timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
        }
        if (shared_get(&e->events_read) == e->events_write) return;
    }
    bool running = sound_stream_running() != 0;
    if (running) sound_stream_lock();
    zarnow_carry_out_requests(e);
    if (running) sound_stream_unlock();
}

bool queue_full(const zarnow_engine* e) {
    return ((e->events_write + 1) & (ZARNOW_EVENTS - 1)) == shared_get(&e->events_read);
}

// Queues a stop or play request on track 0 and waits until the renderer has
// carried it out. Waiting for the queue to drain, rather than for `playing`
// to take a value, also ends when the song stops again at once (an empty
// song with stop_at_end). A full queue is emptied first so that the request
// is never dropped.
void request(zarnow_engine* e, uint8_t code) {
    if (queue_full(e)) wait_for_renderer(e);
    zarnow_cell ev{};
    ev.note = code;
    zarnow_send_event(&ev, 0, e);
    wait_for_renderer(e);
}

// Stops the song when it plays (its track-state blocks then all free);
// returns whether it played.
bool stop_playing(zarnow_engine* e) {
    if (!e->playing.load(std::memory_order_acquire)) return false;
    request(e, ZARNOW_STOP);
    zarnow_free_track_blocks(e);
    return true;
}

// The flags of a new start, before the renderer can run into the song's end.
void reset_play_flags(zarnow_engine* e) {
    e->pattern_loop = -1;
    set_line_loop(e, 0, 0);
    e->song_finished = 0;
    e->stop_at_end = 0;
}

// Starts the stopped song on its current line (code ZARNOW_PLAY), or on line
// 0 from the start (ZARNOW_PLAY_FROM_START).
void start(zarnow_engine* e, uint8_t code) {
    zarnow_sort_patterns(e);
    zarnow_rebuild_playing(e->line, e);
    zarnow_clear_track_effects(e);
    shared_poke(&e->line, e->line - 1);
    e->song_frames = zarnow_get_song_length(e);
    reset_play_flags(e);
    request(e, code);
}

bool usable(const zarnow_engine* e) { return e && e->initialized && e->net; }

}  // namespace

void zarnow_carry_out_requests(zarnow_engine* e) {
    while (shared_get(&e->events_read) != e->events_write) run_events(e);
}

zarnow_song_guard::zarnow_song_guard(const zarnow_engine* e)
    : locked(e && e->playing.load(std::memory_order_acquire)) {
    if (locked) sound_stream_lock();
}

zarnow_song_guard::~zarnow_song_guard() {
    if (locked) sound_stream_unlock();
}

void zarnow_forget_slot(zarnow_engine* e, int slot) {
    int index = -1;
    for (int i = 0; i < e->sorted_count && index < 0; i++)
        if (e->sorted_patterns[i] == slot) index = i;
    e->pattern_infos[slot].cur_line = -1;
    if (index < 0) return;
    int n = 0;
    for (int i = 0; i < ZARNOW_TRACK_STATE_BLOCKS && e->playing_patterns[i] >= 0; i++) {
        const int entry = e->playing_patterns[i];
        if (entry == index) release_pattern(e, slot);
        else e->playing_patterns[n++] = entry > index ? entry - 1 : entry;
    }
    e->playing_patterns[n] = -1;
    std::memmove(e->sorted_patterns + index, e->sorted_patterns + index + 1,
                 (e->sorted_count - index - 1) * sizeof(int32_t));
    e->sorted_count--;
    if (e->last_scanned >= index) e->last_scanned--;
}

int zarnow_playing_slots(const zarnow_engine* e, int32_t* slots) {
    int n = 0;
    for (int i = 0; i < ZARNOW_TRACK_STATE_BLOCKS && e->playing_patterns[i] >= 0; i++)
        slots[n++] = e->sorted_patterns[e->playing_patterns[i]];
    return n;
}

void zarnow_relist_playing(zarnow_engine* e, const int32_t* slots, int count) {
    int n = 0;
    int32_t scanned = -1;
    for (int i = 0; i < e->sorted_count; i++)
        if (e->pattern_infos[e->sorted_patterns[i]].x <= e->line) scanned = i;
    for (int k = 0; k < count; k++)
        for (int i = 0; i < e->sorted_count; i++)
            if (e->sorted_patterns[i] == slots[k]) {
                e->playing_patterns[n++] = i;
                if (i > scanned) scanned = i;
                break;
            }
    // In play order, as the cells of a line take effect in it.
    std::sort(e->playing_patterns, e->playing_patterns + n);
    e->playing_patterns[n] = -1;
    e->last_scanned = scanned;
}

int32_t zarnow_tick_size(int32_t bpm, int32_t sample_rate) {
    int64_t tempo = bpm < 1 ? 1 : bpm;
    int64_t size = (static_cast<int64_t>(sample_rate) * 60 * 256 / tempo) / 24;
    if (size < 256) size = 256;
    return size > INT32_MAX / 2 ? INT32_MAX / 2 : static_cast<int32_t>(size);
}

void zarnow_clear_track_effects(zarnow_engine* e) {
    for (auto& block : e->track_states)
        for (auto& s : block) {
            s.flags = 0;
            s.volume_slide = 0;
        }
}

void zarnow_free_track_blocks(zarnow_engine* e) { std::memset(e->slot_used, 0, sizeof e->slot_used); }

void zarnow_rebuild_playing(int32_t line, zarnow_engine* e) {
    // Only listed patterns hold track-state blocks, so all blocks go back
    // first; repeated rebuilds (rewind, then play) cannot use them up.
    zarnow_free_track_blocks(e);
    int n = 0;
    e->last_scanned = -1;
    for (int index = 0; index < e->sorted_count; index++) {
        int slot = e->sorted_patterns[index];
        if (!e->patterns[slot] || e->pattern_infos[slot].x > line) break;
        e->last_scanned = index;
        if (n < ZARNOW_MAX_PLAYING && covers(e, slot, line)) {
            take_track_block(e, slot);
            e->playing_patterns[n++] = index;
        }
    }
    e->playing_patterns[n] = -1;
    for (int s = 0; s < e->patterns_num; s++) e->pattern_infos[s].cur_line = -1;
    for (int i = 0; i < n; i++) {
        zarnow_pattern_info* info = &e->pattern_infos[e->sorted_patterns[e->playing_patterns[i]]];
        info->cur_line = line - info->x;
    }
}

void zarnow_render(int float_output, void* buffer, int32_t frames, int32_t channels, int32_t sample_rate,
                   int32_t time, zarnow_engine* e) {
    if (!usable(e) || !buffer || frames <= 0 || channels <= 0) return;
    modnet_net* net = e->net;
    modnet_cpu_usage_clean(net);
    zarnow_begin_snapshots(e, time);
    publish_tempo(e, net->sampling_freq);
    for (int32_t pos = 0; pos < frames;) {
        const int32_t tick_size = net->tick_size;
        int64_t to_tick = (static_cast<int64_t>(tick_size) - e->tick_counter + 255) / 256;
        int64_t w = frames - pos;
        if (w > MODNET_MAX_FRAMES) w = MODNET_MAX_FRAMES;
        if (to_tick < w) w = to_tick;
        if (w < 0) w = 0;
        if (w > 0) {
            modnet_render_begin(static_cast<int>(w), net);
            modnet_render_module(0, static_cast<int>(w), net);
            write_output(e, float_output, buffer, channels, pos, static_cast<int32_t>(w));
            zarnow_take_snapshots(e, float_output, buffer, channels, sample_rate, pos, static_cast<int32_t>(w));
        }
        e->tick_counter += static_cast<int32_t>(w) * 256;
        if (!run_events(e) && e->tick_counter >= net->tick_size) {
            if (e->playing.load(std::memory_order_relaxed)) run_tick(e, net->tick_size, net->sampling_freq);
            else e->tick_counter -= net->tick_size;
        }
        pos += static_cast<int32_t>(w);
    }
    modnet_cpu_usage_recalc(net);
}


void zarnow_send_event(const zarnow_cell* event, int32_t track, zarnow_engine* e) {
    // Queued events address the live tracks 0..7; other track numbers would
    // index outside the live voice bytes.
    if (!e || !event || track < 0 || track >= ZARNOW_TRACK_STATE_TRACKS || queue_full(e)) return;
    int w = e->events_write & (ZARNOW_EVENTS - 1);
    e->events[w] = *event;
    e->event_tracks[w] = track;
    // A play request starts at the tempo the song has on the line it starts
    // (the one after the current line), whatever an earlier play left; one
    // sent while playing keeps the tempo playback is at.
    if (event->note == ZARNOW_PLAY || event->note == ZARNOW_PLAY_FROM_START) {
        if (e->playing.load(std::memory_order_acquire))
            e->event_tempos[w] = {e->play_bpm.load(std::memory_order_relaxed), play_speed(e)};
        else
            e->event_tempos[w] = zarnow_tempo_at_line(e, static_cast<int64_t>(e->line) + 1);
    }
    shared_set(&e->events_write, (w + 1) & (ZARNOW_EVENTS - 1));
}

void zarnow_play(zarnow_engine* e) {
    if (!usable(e)) return;
    if (e->playing.load(std::memory_order_acquire)) reset_play_flags(e);
    else start(e, ZARNOW_PLAY);
    e->start_time = time_ms();
}

void zarnow_rewind(int32_t line, zarnow_engine* e) {
    if (!usable(e)) return;
    const bool was_playing = stop_playing(e);
    e->pattern_loop = -1;
    shared_poke(&e->line, line);
    zarnow_sort_patterns(e);
    zarnow_rebuild_playing(line, e);
    zarnow_clear_track_effects(e);
    if (was_playing) zarnow_play(e);
}

void zarnow_play_from_beginning(zarnow_engine* e) {
    if (!usable(e)) return;
    stop_playing(e);
    shared_poke(&e->line, 0);
    start(e, ZARNOW_PLAY_FROM_START);
    e->start_time = time_ms();
}

void zarnow_stop(zarnow_engine* e) {
    if (!usable(e)) return;
    set_line_loop(e, 0, 0);
    request(e, e->playing.load(std::memory_order_acquire) ? ZARNOW_STOP : ZARNOW_CLEAN);
    zarnow_free_track_blocks(e);
}

bool zarnow_requests_queued(zarnow_engine* e) {
    return shared_get(&e->events_read) != shared_get(&e->events_write);
}

void zarnow_set_line_loop(int32_t first, int32_t end, zarnow_engine* e) {
    if (usable(e) && e->playing.load(std::memory_order_acquire)) set_line_loop(e, first, end);
}
