// SPDX-License-Identifier: MIT
// Sample commands: each builds the new chunks of the Sampler from the song's
// (never from the playing copy, which playback may have changed) and hands
// them to the document as edit steps of one change.
#include "studio/sample_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/mem.h"
#include "modnet/sampler.h"
#include "modnet/types.h"
#include "studio/document.h"
#include "studio/edit_steps.h"

namespace {

// Chunk 0 is the instrument and each sample has a pair after it: sample 0 uses chunks 1 and 2,
// sample 3 uses 7 and 8.
int32_t header_chunk(int sample) { return 2 * sample + 1; }
int32_t data_chunk(int sample) { return 2 * sample + 2; }

// Tuning is kept as one byte in two's complement, so a stored 0xFE reads back as -2.
int32_t signed_byte(uint32_t v) { return static_cast<int32_t>(static_cast<int8_t>(static_cast<uint8_t>(v))); }

// The chunk's bytes and size, or null.
const uint8_t* chunk_of(const zarnow_engine* e, int module, int32_t chunk, int32_t* size) {
    *size = 0;
    const void* bytes = modnet_get_chunk(module, chunk, e->net);
    if (!bytes || modnet_get_chunk_info(module, chunk, e->net, size, nullptr)) return nullptr;
    return static_cast<const uint8_t*>(bytes);
}

// One flag names the value format and 8 is added for stereo: 16-bit stereo gives 10, float mono
// gives 4.
int32_t data_flags(int32_t format, int32_t channels) {
    const int32_t f = format == SAMPLER_FORMAT_8BIT ? 1 : format == SAMPLER_FORMAT_16BIT ? 2 : 4;
    return channels == 2 ? f + 8 : f;
}

// The name without its folder.
const char* base_name(const char* path) {
    const char* slash = path ? std::strrchr(path, '/') : nullptr;
    return slash ? slash + 1 : path ? path : "";
}

// Everything is checked and built before document_take_steps is called, so each return of 1 above
// it leaves the song as it was. The WAV data stays the caller's, and is not freed here.
int apply_import(document* doc, const document_command& c) {
    const zarnow_engine* song = doc->song;
    const wav_sample* w = c.wav;
    if (!is_sampler(song, c.module) || c.sample < 0 || c.sample >= SAMPLER_MAX_SAMPLES || !w || !w->data ||
        w->frames < 1 || (w->channels != 1 && w->channels != 2) || !wav_value_bytes(w->format))
        return 1;
    // Multiplied in 64 bits because a valid frame count can pass 32 bits once in bytes:
    // 1,000,000,000 frames of float stereo are 8,000,000,000 bytes. The limit is tested before the
    // size is narrowed for the chunk step.
    const int64_t data_bytes = static_cast<int64_t>(w->frames) * w->channels * wav_value_bytes(w->format);
    if (data_bytes > WAV_MAX_SAMPLE_BYTES) return 1;
    int32_t ins_size = 0;
    const uint8_t* ins = chunk_of(song, c.module, 0, &ins_size);
    if (!ins || ins_size < SAMPLER_INSTRUMENT_SIZE) return 1;

    // Starting from zeros gives the new sample no loop, a loop start and length of 0, and a name
    // field padded with zeros. Nothing of a sample that was in the slot before carries over, its
    // loop and tuning included.
    uint8_t header[SAMPLER_HEADER_SIZE] = {};
    int32_t relative_note = 0, finetune = 0;
    wav_tuning_for_rate(w->rate, &relative_note, &finetune);
    sampler_chunk_put(header, SAMPLER_HEADER_SIZE, SAMPLER_SMP(length), 4, static_cast<uint32_t>(w->frames));
    sampler_chunk_put(header, SAMPLER_HEADER_SIZE, SAMPLER_SMP(volume), 1, 64);
    sampler_chunk_put(header, SAMPLER_HEADER_SIZE, SAMPLER_SMP(finetune), 1, static_cast<uint32_t>(finetune));
    sampler_chunk_put(header, SAMPLER_HEADER_SIZE, SAMPLER_SMP(type), 1,
                      static_cast<uint32_t>(w->format | (w->channels == 2 ? SAMPLER_STEREO : 0)));
    sampler_chunk_put(header, SAMPLER_HEADER_SIZE, SAMPLER_SMP(panning), 1, 128);
    sampler_chunk_put(header, SAMPLER_HEADER_SIZE, SAMPLER_SMP(relative_note), 1, static_cast<uint32_t>(relative_note));
    const char* name = base_name(c.name);
    // A name of 22 bytes or more fills the field without a closing zero, so readers must stop at
    // 22 as sample_info_of does.
    std::memcpy(header + SAMPLER_SMP(name), name, std::min<size_t>(std::strlen(name), 22));

    // The instrument counts the sample; a new instrument's map already
    // sends every note to sample 0.
    uint8_t* instrument = static_cast<uint8_t*>(mem_new(0, ins_size, "import_sample"));
    if (!instrument) return 1;
    // The whole chunk is copied at its own size, so whatever it holds beyond
    // SAMPLER_INSTRUMENT_SIZE survives the import.
    std::memcpy(instrument, ins, static_cast<size_t>(ins_size));
    const uint32_t count = sampler_chunk_get(ins, ins_size, SAMPLER_INS(samples_num), 2);
    // The count only grows. With 2 samples counted, importing into sample 4 makes it 5, while
    // importing into sample 0 leaves it at 2.
    if (count < static_cast<uint32_t>(c.sample) + 1)
        sampler_chunk_put(instrument, ins_size, SAMPLER_INS(samples_num), 2, static_cast<uint32_t>(c.sample) + 1);

    // The instrument chunk is written back with the flags it has now; only its contents are meant
    // to change.
    int32_t ins_flags = 0;
    modnet_get_chunk_info(c.module, 0, song->net, nullptr, &ins_flags);
    edit_step steps[3];
    // Data, header and instrument go in as three steps of one change, so a single undo takes back
    // all of them and the instrument never counts a sample that the undo removed.
    const bool made =
        edit_step_chunk(song, c.module, data_chunk(c.sample), w->data, static_cast<int32_t>(data_bytes),
                        data_flags(w->format, w->channels), &steps[0]) == 0 &&
        edit_step_chunk(song, c.module, header_chunk(c.sample), header, SAMPLER_HEADER_SIZE, 0, &steps[1]) == 0 &&
        edit_step_chunk(song, c.module, 0, instrument, ins_size, ins_flags, &steps[2]) == 0;
    mem_free(instrument);
    if (!made) {
        for (edit_step& s : steps) edit_step_free(&s);
        return 1;
    }
    return document_take_steps(doc, steps, 3, c.label ? c.label : "import a sample");
}

int apply_settings(document* doc, const document_command& c) {
    const zarnow_engine* song = doc->song;
    const sample_info now = sample_info_of(song, c.module, c.sample);
    // Covers the module, the sample number, both chunks and the format in one test, so the code
    // below can read the header chunk.
    if (!now.present) return 1;
    // The sum is made in 64 bits because two large int32_t values would overflow. A loop may end
    // exactly at the last frame: start 100 and length 900 pass in a sample of 1000 frames, length
    // 901 does not.
    if (c.loop_type < 0 || c.loop_type > SAMPLER_LOOP_PINGPONG || c.loop_start < 0 || c.loop_length < 0 ||
        static_cast<int64_t>(c.loop_start) + c.loop_length > now.frames || c.relative_note < -128 ||
        c.relative_note > 127 || c.finetune < -128 || c.finetune > 127)
        return 1;
    int32_t size = 0;
    const uint8_t* old = chunk_of(song, c.module, header_chunk(c.sample), &size);
    uint8_t header[SAMPLER_HEADER_SIZE];
    std::memcpy(header, old, SAMPLER_HEADER_SIZE);
    // The low two bits of the type byte are the loop type; the others hold format and stereo and
    // must stay. A type of 0x12 with loop type 1 becomes 0x11.
    const uint32_t type = (header[SAMPLER_SMP(type)] & ~3u) | static_cast<uint32_t>(c.loop_type);
    sampler_chunk_put(header, SAMPLER_HEADER_SIZE, SAMPLER_SMP(loop_start), 4, static_cast<uint32_t>(c.loop_start));
    sampler_chunk_put(header, SAMPLER_HEADER_SIZE, SAMPLER_SMP(loop_length), 4, static_cast<uint32_t>(c.loop_length));
    sampler_chunk_put(header, SAMPLER_HEADER_SIZE, SAMPLER_SMP(type), 1, type);
    sampler_chunk_put(header, SAMPLER_HEADER_SIZE, SAMPLER_SMP(relative_note), 1, static_cast<uint32_t>(c.relative_note));
    sampler_chunk_put(header, SAMPLER_HEADER_SIZE, SAMPLER_SMP(finetune), 1, static_cast<uint32_t>(c.finetune));
    // Unchanged settings make no history entry. The caller gets the same 1 as for a refused value
    // and has to tell the two apart itself.
    if (std::memcmp(header, old, SAMPLER_HEADER_SIZE) == 0) return 1;
    int32_t flags = 0;
    modnet_get_chunk_info(c.module, header_chunk(c.sample), song->net, nullptr, &flags);
    edit_step step;
    if (edit_step_chunk(song, c.module, header_chunk(c.sample), header, SAMPLER_HEADER_SIZE, flags, &step)) return 1;
    return document_take_steps(doc, &step, 1, c.label ? c.label : "sample settings");
}

}  // namespace

// A Sampler is known by its handler function, not by its name. The index is checked against
// modules_num before the module is touched, and a null engine or net answers false.
bool is_sampler(const zarnow_engine* e, int module) {
    const modnet_net* net = e ? e->net : nullptr;
    return net && module >= 0 && module < net->modules_num && (net->modules[module].flags & MODNET_FLAG_EXISTS) &&
           net->modules[module].handler == sampler_handler;
}

sample_info sample_info_of(const zarnow_engine* e, int module, int sample) {
    // Zeroed at the start, so each early return answers present 0. Callers must test present
    // first, since an unknown format returns with format and channels already filled in.
    sample_info info{};
    if (!is_sampler(e, module) || sample < 0 || sample >= SAMPLER_MAX_SAMPLES) return info;
    int32_t size = 0, data_size = 0;
    const uint8_t* h = chunk_of(e, module, header_chunk(sample), &size);
    if (!h || !chunk_of(e, module, data_chunk(sample), &data_size)) return info;
    const uint32_t type = sampler_chunk_get(h, size, SAMPLER_SMP(type), 1);
    info.format = static_cast<int32_t>(type & 0x30);
    info.channels = (type & SAMPLER_STEREO) ? 2 : 1;
    const int32_t value = wav_value_bytes(info.format);
    if (!value) return info;
    // The data chunk bounds what plays, whatever the header claims.
    const int64_t held = data_size / (value * info.channels);
    const int64_t length = sampler_chunk_get(h, size, SAMPLER_SMP(length), 4);
    info.present = 1;
    // A data chunk of 1000 bytes in 16-bit stereo holds 250 frames, so a header that says 300 is
    // reported as 250.
    info.frames = static_cast<int32_t>(std::min(held, length));
    info.loop_type = static_cast<int32_t>(type & 3);
    // The mask drops the top bit, so a damaged header cannot give a negative loop start or length.
    // The values may still lie beyond the sample's frames.
    info.loop_start = static_cast<int32_t>(sampler_chunk_get(h, size, SAMPLER_SMP(loop_start), 4) & 0x7FFFFFFF);
    info.loop_length = static_cast<int32_t>(sampler_chunk_get(h, size, SAMPLER_SMP(loop_length), 4) & 0x7FFFFFFF);
    info.relative_note = signed_byte(sampler_chunk_get(h, size, SAMPLER_SMP(relative_note), 1));
    info.finetune = signed_byte(sampler_chunk_get(h, size, SAMPLER_SMP(finetune), 1));
    info.rate = wav_rate_for_tuning(info.relative_note, info.finetune);
    // Stops at 22 characters, at the chunk's end or at a zero. The name has 23 bytes and began as
    // zeros, so it is terminated in each case.
    for (int i = 0; i < 22 && SAMPLER_SMP(name) + i < size && h[SAMPLER_SMP(name) + i]; i++)
        info.name[i] = static_cast<char>(h[SAMPLER_SMP(name) + i]);
    return info;
}

// The const is cast away only because wav_sample has a plain data pointer. The bytes belong to the
// song: unlike data from wav_read_file, they must not be written to or freed, and the view should
// not be kept across a change to the sample.
bool sample_view_of(const zarnow_engine* e, int module, int sample, wav_sample* out) {
    const sample_info info = sample_info_of(e, module, sample);
    if (!info.present) return false;
    int32_t size = 0;
    *out = wav_sample{info.format, info.channels, info.rate, info.frames,
                      const_cast<uint8_t*>(chunk_of(e, module, data_chunk(sample), &size))};
    return true;
}

int sample_export(const zarnow_engine* e, int module, int sample, const char* path) {
    wav_sample s;
    if (!sample_view_of(e, module, sample, &s)) return ENOENT;
    // Only the rate given to the file is limited; the frames are not resampled. A tuning outside
    // the range is therefore exported with the nearest permitted rate.
    if (s.rate < ZARNOW_MIN_RATE) s.rate = ZARNOW_MIN_RATE;
    if (s.rate > ZARNOW_MAX_RATE) s.rate = ZARNOW_MAX_RATE;
    return wav_write_file(path, s);
}

int import_sample_file(document* doc, int module, int sample, const char* path, char* why) {
    wav_sample w{};
    const wav_read_result read = wav_read_file(path, &w);
    if (read.failed) {
        std::snprintf(why, DOCUMENT_MESSAGE_BYTES, "%.200s: %.160s", base_name(path), read.reason);
        return 1;
    }
    document_command c = import_sample(module, sample, &w, path);
    const int failed = document_apply(doc, &c);
    // Freed whether or not the command was taken. It has to wait until document_apply returns,
    // because the command points at w and not at a copy.
    mem_free(w.data);
    if (failed) std::snprintf(why, DOCUMENT_MESSAGE_BYTES, "%.200s: the sample could not be taken", base_name(path));
    return failed;
}

// wav and name are kept as pointers, so both must live until document_apply has returned. The
// label stays null, which makes apply_import use its own wording.
document_command import_sample(int module, int sample, const wav_sample* wav, const char* name) {
    document_command c{};
    c.kind = DOC_IMPORT_SAMPLE;
    c.module = module;
    c.sample = sample;
    c.wav = wav;
    c.name = name;
    return c;
}

// Only the loop and tuning are taken from values; its frames, format and name are ignored, so a
// changed sample_info_of result can be passed as it is.
document_command sample_settings(int module, int sample, const sample_info& values, const char* label) {
    document_command c{};
    c.kind = DOC_SAMPLE_SETTINGS;
    c.module = module;
    c.sample = sample;
    c.loop_type = values.loop_type;
    c.loop_start = values.loop_start;
    c.loop_length = values.loop_length;
    c.relative_note = values.relative_note;
    c.finetune = values.finetune;
    c.label = label;
    return c;
}

// Any kind other than DOC_IMPORT_SAMPLE is run as settings, so only the two sample kinds may be
// sent here.
int apply_sample_command(document* doc, document_command* c) {
    return c->kind == DOC_IMPORT_SAMPLE ? apply_import(doc, *c) : apply_settings(doc, *c);
}
