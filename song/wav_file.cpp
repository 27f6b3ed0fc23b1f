// SPDX-License-Identifier: MIT
// WAV sample files. A WAV file is a RIFF form: "RIFF", the size of what
// follows, "WAVE", then chunks (4-character ID, 32-bit little-endian size,
// payload padded to an even length) in any order. The reader needs one
// "fmt " and one "data" chunk and skips every other chunk.
//
// Untrusted input rules:
// - the form must fit in the file: a form size larger than the file means a
//   truncated or unfinished file and is refused; bytes after the form
//   (tags some programs append) are ignored;
// - every chunk must fit in the form. A data chunk that says more than the
//   form holds is refused, never shortened to what is there: a truncated
//   file and a complete one cannot be told apart then, and a sample cut
//   short without a word is worse than a clear refusal. The pad byte of the
//   form's last chunk may be missing (it carries nothing);
// - a data size that is not a whole number of frames keeps its whole frames
//   (the bytes of a partial last frame hold no complete sample);
// - a second "fmt " or "data" chunk is refused as ambiguous;
// - only integer PCM and IEEE float samples, plain or in the extensible
//   format, one or two channels, a block alignment equal to channels x
//   bytes per sample, and a rate the engine plays are read;
// - the sample takes at most WAV_MAX_SAMPLE_BYTES.
// A read is all or nothing: the caller's sample is written only once the
// whole sound has been read and converted, and a refusal frees what it made.
#include "song/wav_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/dprint.h"
#include "base/mem.h"
#include "base/safe_file.h"
#include "base/v3file.h"
#include "modnet/dsp.h"
#include "modnet/sampler.h"
#include "song/block_reader.h"

namespace {

constexpr int32_t kFormHead = 12;  // "RIFF", size, "WAVE"
constexpr int32_t kChunkHead = 8;
constexpr int32_t kPlainFormatBytes = 16;
constexpr int32_t kExtensibleFormatBytes = 40;
// The extensible format names its samples by a GUID: the plain format tag
// in its first two bytes, then these fourteen.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// A file that cannot seek (a pipe) is held in memory whole while it is read:
// room for the largest sample and the chunks beside it.
constexpr int32_t kMaxStreamedBytes = WAV_MAX_SAMPLE_BYTES + (64 << 20);
// 8-bit values are written through a buffer of this many bytes.
constexpr int32_t kWriteBufferBytes = 4096;

// Where the file's bytes come from: a block in memory, or an open file of the
// file layer (a disk file read in place, or a pipe the layer has read).
struct wav_source {
    const uint8_t* bytes;
    v3_file file;
    int64_t size;
};

// Copies the n bytes at offset at; false when the source does not hold them all.
bool read_at(const wav_source& s, int64_t at, void* dest, int64_t n) {
    if (at < 0 || n < 0 || at > s.size || n > s.size - at) return false;
    if (n == 0) return true;
    if (s.bytes) {
        std::memcpy(dest, s.bytes + at, static_cast<size_t>(n));
        return true;
    }
    return v3_seek(s.file, static_cast<int32_t>(at), 0) == 0 &&
           v3_read(dest, 1, static_cast<int32_t>(n), s.file) == static_cast<int32_t>(n);
}

uint32_t u32_at(const uint8_t* bytes, int32_t size, int32_t at) {
    int32_t v = 0;
    block_read_int32(bytes, size, at, &v);
    return static_cast<uint32_t>(v);
}

// How the values of a file become the values of a sample.
enum conversion { KEEP, FLIP_SIGN, INT24_TO_FLOAT, INT32_TO_FLOAT };

struct value_layout {
    int32_t file_bytes;  // bytes of one value in the file
    int32_t format;      // SAMPLER_FORMAT_* of the sample
    conversion convert;
};

value_layout layout_of(const wav_format& f) {
    if (f.is_float) return {4, SAMPLER_FORMAT_FLOAT, KEEP};
    switch (f.bits) {
    case 8: return {1, SAMPLER_FORMAT_8BIT, FLIP_SIGN};  // WAV's 8-bit values are unsigned, 128 = silence
    case 16: return {2, SAMPLER_FORMAT_16BIT, KEEP};
    case 24: return {3, SAMPLER_FORMAT_FLOAT, INT24_TO_FLOAT};
    default: return {4, SAMPLER_FORMAT_FLOAT, INT32_TO_FLOAT};
    }
}

// What the walk over the chunks found.
struct wav_chunks {
    bool has_format, has_data;
    uint32_t format_size;
    uint8_t format[kExtensibleFormatBytes];  // the first bytes of "fmt ", the rest zero
    int64_t data_at;                         // offset of the data chunk's payload
    uint32_t data_size;
};

bool refuse(wav_read_result* r, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Records why the file is refused; false, for the callers' returns.
bool refuse(wav_read_result* r, const char* format, ...) {
    r->failed = 1;
    va_list args;
    va_start(args, format);
    std::vsnprintf(r->reason, sizeof r->reason, format, args);
    va_end(args);
    return false;
}

bool refuse_read(wav_read_result* r, int64_t at) {
    return refuse(r, "reading the file failed at byte %lld", static_cast<long long>(at));
}

bool find_chunks(const wav_source& s, wav_chunks* c, wav_read_result* r) {
    uint8_t head[kFormHead];
    if (s.size < kFormHead)
        return refuse(r, "the file is too short for a WAV file (%lld bytes)", static_cast<long long>(s.size));
    if (!read_at(s, 0, head, kFormHead)) return refuse_read(r, 0);
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return refuse(r, "this is not a WAV file: it does not begin with RIFF and WAVE");
    const int64_t form_end = 8 + static_cast<int64_t>(u32_at(head, kFormHead, 4));
    if (form_end > s.size)
        return refuse(r, "the file says it is %lld bytes long but has %lld", static_cast<long long>(form_end),
                      static_cast<long long>(s.size));
    for (int64_t at = kFormHead; at + kChunkHead <= form_end;) {
        uint8_t chunk[kChunkHead];
        if (!read_at(s, at, chunk, kChunkHead)) return refuse_read(r, at);
        const uint32_t size = u32_at(chunk, kChunkHead, 4);
        const int64_t payload = at + kChunkHead, left = form_end - payload;
        const bool is_format = std::memcmp(chunk, "fmt ", 4) == 0, is_data = std::memcmp(chunk, "data", 4) == 0;
        if (size > left) {
            if (is_data)
                return refuse(r, "the file says it holds %u bytes of sound but has %lld", size,
                              static_cast<long long>(left));
            return refuse(r, "the file is truncated: a chunk at byte %lld says it holds %u bytes but %lld follow",
                          static_cast<long long>(at), size, static_cast<long long>(left));
        }
        if (is_format) {
            if (c->has_format) return refuse(r, "the file has more than one format chunk");
            c->has_format = true;
            c->format_size = size;
            const int32_t n = size < sizeof c->format ? static_cast<int32_t>(size) : kExtensibleFormatBytes;
            if (!read_at(s, payload, c->format, n)) return refuse_read(r, payload);
        } else if (is_data) {
            if (c->has_data) return refuse(r, "the file has more than one data chunk");
            c->has_data = true;
            c->data_at = payload;
            c->data_size = size;
        }
        at = payload + size + (size & 1);
    }
    if (!c->has_format) return refuse(r, "the file has no format chunk (\"fmt \")");
    if (!c->has_data) return refuse(r, "the file has no data chunk: it holds no sound");
    return true;
}

bool read_format(const wav_chunks& c, wav_format* f, wav_read_result* r) {
    const uint8_t* p = c.format;
    const int32_t n = kExtensibleFormatBytes;
    if (c.format_size < kPlainFormatBytes)
        return refuse(r, "the format chunk is too short: %u bytes, %d needed", c.format_size, kPlainFormatBytes);
    int32_t tag = block_read_uint16(p, n, 0);
    const int32_t channels = block_read_uint16(p, n, 2);
    const uint32_t rate = u32_at(p, n, 4);
    const int32_t align = block_read_uint16(p, n, 12);
    const int32_t bits = block_read_uint16(p, n, 14);
    if (tag == WAV_TAG_EXTENSIBLE) {
        if (c.format_size < kExtensibleFormatBytes)
            return refuse(r, "the extensible format chunk is too short: %u bytes, %d needed", c.format_size,
                          kExtensibleFormatBytes);
        tag = block_read_uint16(p, n, 24);
        if ((tag != WAV_TAG_PCM && tag != WAV_TAG_FLOAT) || std::memcmp(p + 26, kSubFormatTail, 14) != 0)
            return refuse(r, "the samples are in a compressed or unknown format; only PCM and float samples can be read");
        // Fewer valid bits than the container holds are its top bits: the
        // container's value is the sample.
        const int32_t valid_bits = block_read_uint16(p, n, 18);
        if (valid_bits > bits)
            return refuse(r, "the format says %d bits of each %d-bit sample hold sound", valid_bits, bits);
    } else if (tag != WAV_TAG_PCM && tag != WAV_TAG_FLOAT) {
        return refuse(r,
                      "the samples are in a compressed or unknown format (format tag 0x%04x); only PCM and float "
                      "samples can be read",
                      static_cast<unsigned>(tag));
    }
    const bool is_float = tag == WAV_TAG_FLOAT;
    if (channels == 0) return refuse(r, "the file says it has no channels");
    if (channels > 2) return refuse(r, "the file has %d channels; a sample has one or two", channels);
    if (is_float && bits != 32) return refuse(r, "%d-bit float samples cannot be read, only 32-bit ones", bits);
    if (!is_float && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return refuse(r, "%d-bit samples cannot be read, only 8, 16, 24 or 32-bit ones", bits);
    if (align != channels * bits / 8)
        return refuse(r, "the block alignment says %d bytes a frame, but %s %d-bit samples take %d", align,
                      channels == 1 ? "mono" : "stereo", bits, channels * bits / 8);
    if (rate < static_cast<uint32_t>(ZARNOW_MIN_RATE) || rate > static_cast<uint32_t>(ZARNOW_MAX_RATE))
        return refuse(r, "the sample rate of %u Hz is outside what the engine plays (%d to %d Hz)", rate,
                      ZARNOW_MIN_RATE, ZARNOW_MAX_RATE);
    *f = {bits, is_float ? 1 : 0, channels, static_cast<int32_t>(rate), 0};
    return true;
}

void put_float(uint8_t* p, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    p[0] = static_cast<uint8_t>(bits);
    p[1] = static_cast<uint8_t>(bits >> 8);
    p[2] = static_cast<uint8_t>(bits >> 16);
    p[3] = static_cast<uint8_t>(bits >> 24);
}

// Converts `values` file values into sample values in place. The file's
// values sit at the end of the block (file_bytes each) and are read forward;
// a converted value never reaches a file value not yet read, because the
// sample value i ends at (i + 1) x 4 <= values + (i + 1) x 3, where the
// file value i + 1 starts (for 24-bit values; the others keep their size).
void convert(uint8_t* data, int64_t values, conversion kind) {
    switch (kind) {
    case KEEP: break;
    case FLIP_SIGN:
        for (int64_t i = 0; i < values; i++) data[i] ^= 0x80;
        break;
    case INT24_TO_FLOAT: {
        const uint8_t* file = data + values;
        for (int64_t i = 0; i < values; i++) {
            const uint8_t* v = file + 3 * i;
            // The 24 bits in the top of an int32, shifted down with their sign.
            const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(v[0]) << 8 |
                                                       static_cast<uint32_t>(v[1]) << 16 |
                                                       static_cast<uint32_t>(v[2]) << 24) >> 8;
            put_float(data + 4 * i, static_cast<float>(value) / 8388608.0f);
        }
        break;
    }
    case INT32_TO_FLOAT:
        for (int64_t i = 0; i < values; i++) {
            uint8_t* v = data + 4 * i;
            const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(v[0]) | static_cast<uint32_t>(v[1]) << 8 |
                                                       static_cast<uint32_t>(v[2]) << 16 |
                                                       static_cast<uint32_t>(v[3]) << 24);
            put_float(v, static_cast<float>(value) / 2147483648.0f);
        }
        break;
    }
}

// Reads and converts the sound into a new block and fills *sample.
bool read_sound(const wav_source& s, const wav_chunks& c, wav_format* f, wav_sample* sample, wav_read_result* r) {
    const value_layout layout = layout_of(*f);
    const int64_t frame_bytes = static_cast<int64_t>(f->channels) * layout.file_bytes;
    const int64_t frames = c.data_size / frame_bytes;
    const int64_t values = frames * f->channels;
    const int64_t sample_frame_bytes = static_cast<int64_t>(f->channels) * wav_value_bytes(layout.format);
    const int64_t bytes = frames * sample_frame_bytes;
    if (bytes > WAV_MAX_SAMPLE_BYTES)
        return refuse(r, "the sound is too long for a sample: %lld frames, at most %lld", static_cast<long long>(frames),
                      static_cast<long long>(WAV_MAX_SAMPLE_BYTES / sample_frame_bytes));
    uint8_t* data = nullptr;
    if (frames > 0) {
        data = static_cast<uint8_t*>(mem_new(0, static_cast<int32_t>(bytes), "wav_read"));
        if (!data) return refuse(r, "there is not enough memory for %lld bytes of sound", static_cast<long long>(bytes));
        const int64_t file_bytes = values * layout.file_bytes;
        if (!read_at(s, c.data_at, data + (bytes - file_bytes), file_bytes)) {
            mem_free(data);
            return refuse_read(r, c.data_at);
        }
        convert(data, values, layout.convert);
    }
    f->frames = static_cast<int32_t>(frames);
    *sample = {layout.format, f->channels, f->rate, f->frames, data};
    return true;
}

wav_read_result read_source(const wav_source& s, wav_sample* sample) {
    wav_read_result r{};
    wav_chunks c{};
    wav_format f{};
    if (find_chunks(s, &c, &r) && read_format(c, &f, &r) && read_sound(s, c, &f, sample, &r)) r.found = f;
    return r;
}

int write_to_safe_file(const void* bytes, int32_t size, void* target) {
    return safe_file_write(static_cast<safe_file*>(target), bytes, static_cast<size_t>(size));
}

}  // namespace

void wav_put_header(uint8_t* head, int32_t format_tag, int32_t channels, int32_t rate, int32_t bits,
                    uint32_t data_size) {
    const int32_t block_align = channels * bits / 8;
    std::memcpy(head, "RIFF", 4);
    block_put_int32(head + 4, static_cast<int32_t>(data_size + (data_size & 1) + (WAV_HEADER_BYTES - 8)));
    std::memcpy(head + 8, "WAVEfmt ", 8);
    block_put_int32(head + 16, kPlainFormatBytes);
    head[20] = static_cast<uint8_t>(format_tag);
    head[21] = static_cast<uint8_t>(format_tag >> 8);
    head[22] = static_cast<uint8_t>(channels);
    head[23] = static_cast<uint8_t>(channels >> 8);
    block_put_int32(head + 24, rate);
    block_put_int32(head + 28, rate * block_align);
    head[32] = static_cast<uint8_t>(block_align);
    head[33] = static_cast<uint8_t>(block_align >> 8);
    head[34] = static_cast<uint8_t>(bits);
    head[35] = static_cast<uint8_t>(bits >> 8);
    std::memcpy(head + 36, "data", 4);
    block_put_int32(head + 40, static_cast<int32_t>(data_size));
}

int32_t wav_value_bytes(int32_t format) {
    switch (format) {
    case SAMPLER_FORMAT_8BIT: return 1;
    case SAMPLER_FORMAT_16BIT: return 2;
    case SAMPLER_FORMAT_FLOAT: return 4;
    default: return 0;
    }
}

wav_read_result wav_read(const void* bytes, int32_t size, wav_sample* sample) {
    wav_read_result r{};
    if (!sample || (!bytes && size > 0)) {
        refuse(&r, "no file was given");
    } else {
        r = read_source({static_cast<const uint8_t*>(bytes), 0, size < 0 ? 0 : size}, sample);
    }
    if (r.failed) dprint("WAV: %s\n", r.reason);
    return r;
}

wav_read_result wav_read_file(const char* file_name, wav_sample* sample) {
    wav_read_result r{};
    int error = EINVAL;
    v3_file f = file_name && sample ? v3_open_whole(file_name, kMaxStreamedBytes, &error) : 0;
    if (!f) {
        refuse(&r, "the file cannot be opened: %s", std::strerror(error));
    } else {
        v3_seek(f, 0, 2);
        const int32_t size = v3_tell(f);
        v3_seek(f, 0, 0);
        r = read_source({nullptr, f, size < 0 ? 0 : size}, sample);
        v3_close(f);
    }
    if (r.failed) dprint("WAV: %s: %s\n", file_name ? file_name : "(no name)", r.reason);
    return r;
}

int wav_write(const wav_sample& s, zarnow_wav_writer write, void* target) {
    const int32_t value_bytes = wav_value_bytes(s.format);
    if (!write || !value_bytes || s.channels < 1 || s.channels > 2 || s.rate < ZARNOW_MIN_RATE ||
        s.rate > ZARNOW_MAX_RATE || s.frames < 0 || (s.frames > 0 && !s.data))
        return EINVAL;
    const int64_t size = static_cast<int64_t>(s.frames) * s.channels * value_bytes;
    if (size > WAV_MAX_SAMPLE_BYTES) return EFBIG;
    uint8_t head[WAV_HEADER_BYTES];
    wav_put_header(head, s.format == SAMPLER_FORMAT_FLOAT ? WAV_TAG_FLOAT : WAV_TAG_PCM, s.channels, s.rate,
                   8 * value_bytes, static_cast<uint32_t>(size));
    int result = write(head, WAV_HEADER_BYTES, target);
    if (s.format == SAMPLER_FORMAT_8BIT) {
        // Signed in the sample, unsigned in the file.
        uint8_t unsigned_values[kWriteBufferBytes];
        for (int64_t at = 0; result == 0 && at < size; at += kWriteBufferBytes) {
            const int32_t n = size - at < kWriteBufferBytes ? static_cast<int32_t>(size - at) : kWriteBufferBytes;
            for (int32_t i = 0; i < n; i++) unsigned_values[i] = s.data[at + i] ^ 0x80;
            result = write(unsigned_values, n, target);
        }
    } else if (result == 0 && size > 0) {
        result = write(s.data, static_cast<int32_t>(size), target);
    }
    if (result == 0 && (size & 1)) {
        const uint8_t pad = 0;
        result = write(&pad, 1, target);
    }
    return result;
}

int wav_write_file(const char* file_name, const wav_sample& sample) {
    if (!file_name) return EINVAL;
    safe_file f;
    int result = safe_file_begin(file_name, &f);
    if (result != 0) return result;
    result = wav_write(sample, write_to_safe_file, &f);
    if (result != 0) {
        safe_file_abort(&f);
        return result;
    }
    return safe_file_commit(&f);
}

void wav_tuning_for_rate(int32_t rate, int32_t* relative_note, int32_t* finetune) {
    // s: 1/64 semitones above 8363 frames per second; note 48 then plays at
    // the frequency value of 4608 - s (4608 = 6 octaves of 768 steps).
    int32_t best = 0;
    int64_t best_error = -1;
    for (int32_t s = -128 * 64; s < 128 * 64; s++) {
        const int64_t error = static_cast<int64_t>(freq_from_64th(72 * 64 - s)) - rate;
        const int64_t magnitude = error < 0 ? -error : error;
        if (best_error < 0 || magnitude < best_error) {
            best = s;
            best_error = magnitude;
        }
    }
    *relative_note = best >> 6;          // floor(best / 64)
    *finetune = (best & 63) * 2;         // the Sampler halves it
}

int32_t wav_rate_for_tuning(int32_t relative_note, int32_t finetune) {
    return static_cast<int32_t>(freq_from_64th((72 - relative_note) * 64 - (finetune >> 1)));
}
