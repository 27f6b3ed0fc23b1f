// SPDX-License-Identifier: MIT
// From the export's bytes to the output's: header, conversion, FLAC.
#include "cli/encoder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "cli/wav_file.h"

namespace {

// The export's own header, which the encoder replaces.
constexpr int32_t kExportHeaderBytes = 44;

// Size of a frame as it comes in, two floats or two 16-bit integers; frame_bytes gives the size
// going out. For 24-bit WAV they differ: 8 bytes in, 6 out.
int32_t export_frame_bytes(const sound_encoder* e) { return export_format_of(e->format) == 1 ? 8 : 4; }

// 16-bit and float WAV files hold the export's samples as they are.
bool passes_through(const sound_encoder* e) {
    return e->format.container == CONTAINER_WAV && e->format.samples != SAMPLES_INT24;
}

// Writes the output's header, or starts its FLAC stream.
int start_output(sound_encoder* e) {
    if (e->format.container == CONTAINER_FLAC)
        return flac_begin(e->out, e->format.samples == SAMPLES_INT24 ? 24 : 16, e->rate, e->frames, e->tags, &e->flac);
    std::vector<uint8_t> header = wav_header(e->format, e->rate, e->frames, e->tags);
    return write_output(header.data(), static_cast<int32_t>(header.size()), e->out);
}

// Copies through memcpy because the bytes may start at any address, after a skipped header or a
// split frame. The index counts samples, not bytes.
int16_t int16_at(const uint8_t* bytes, int32_t index) {
    int16_t value;
    std::memcpy(&value, bytes + 2 * index, 2);
    return value;
}

float float_at(const uint8_t* bytes, int32_t index) {
    float value;
    std::memcpy(&value, bytes + 4 * index, 4);
    return value;
}

// Puts n whole frames of the export's samples (at most kEncodeFrames when
// they need converting) into the output.
int put_frames(sound_encoder* e, const uint8_t* bytes, int32_t n) {
    const int32_t samples = 2 * n;
    if (e->format.container == CONTAINER_FLAC) {
        int32_t* to = e->converted.flac_samples;
        for (int32_t i = 0; i < samples; i++)
            to[i] = e->format.samples == SAMPLES_INT16 ? int16_at(bytes, i) : to_int24(float_at(bytes, i));
        return flac_write(e->flac, to, n);
    }
    // Nothing goes through the converted buffer on this path, so n may exceed kEncodeFrames.
    if (passes_through(e)) return write_output(bytes, n * export_frame_bytes(e), e->out);
    uint8_t* to = e->converted.wav_bytes;
    // WAV samples are little-endian, so the lowest byte goes first: 0x123456 becomes 56 34 12, and
    // -2 becomes FE FF FF.
    for (int32_t i = 0; i < samples; i++) {
        int32_t v = to_int24(float_at(bytes, i));
        to[3 * i] = static_cast<uint8_t>(v & 0xFF);
        to[3 * i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
        to[3 * i + 2] = static_cast<uint8_t>((v >> 16) & 0xFF);
    }
    return write_output(to, 3 * samples, e->out);
}

}  // namespace

// The NaN and range tests must come before the cast, which is undefined for values an int32_t
// cannot hold. 0.5 gives 4194304; 1.0 scales to 8388608 and clamps to 8388607, while -1.0 gives
// -8388608 exactly.
int32_t to_int24(float x) {
    float v = x * 8388608.0f;
    if (v != v) return 0;
    if (v >= 8388607.0f) return 8388607;
    if (v <= -8388608.0f) return -8388608;
    return static_cast<int32_t>(v);
}

// Writes nothing yet: the output's header waits until encoder_write has swallowed the export's.
// The null flac pointer tells encoder_end that no stream was started.
void encoder_init(sound_encoder* e, render_output* out, const audio_format& format, int32_t rate, int32_t frames,
                  const song_tags& tags) {
    e->format = format;
    e->out = out;
    e->rate = rate;
    e->frames = frames;
    e->tags = tags;
    e->header_left = kExportHeaderBytes;
    e->carry_bytes = 0;
    e->flac = nullptr;
}

int encoder_write(const void* bytes, int32_t size, void* target) {
    auto* e = static_cast<sound_encoder*>(target);
    const auto* next = static_cast<const uint8_t*>(bytes);
    // The export's header may arrive in pieces. With writes of 20 and 30 bytes, the first leaves
    // 24 to skip; the second skips those, starts the output and goes on with its last 6 bytes as
    // sound.
    if (e->header_left > 0) {
        int32_t skipped = std::min(size, e->header_left);
        e->header_left -= skipped;
        next += skipped;
        size -= skipped;
        if (e->header_left == 0) {
            int result = start_output(e);
            if (result) return result;
        }
    }
    const int32_t frame = export_frame_bytes(e);
    while (size > 0) {
        // A frame may be split between writes. With 8-byte frames, a write of 20 bytes puts two
        // frames and carries 4 bytes; a following write of 12 first completes the carried frame
        // with 4, then puts its last 8 directly.
        if (e->carry_bytes > 0 || size < frame) {
            int32_t taken = std::min(size, frame - e->carry_bytes);
            std::memcpy(e->carry + e->carry_bytes, next, static_cast<size_t>(taken));
            e->carry_bytes += taken;
            next += taken;
            size -= taken;
            if (e->carry_bytes < frame) break;
            e->carry_bytes = 0;
            if (int result = put_frames(e, e->carry, 1)) return result;
            continue;
        }
        // Converted frames must fit the encoder's buffer, so a write of 10000 frames goes out as
        // 4096, 4096 and 1808.
        int32_t n = passes_through(e) ? size / frame : std::min(size / frame, kEncodeFrames);
        if (int result = put_frames(e, next, n)) return result;
        next += n * frame;
        size -= n * frame;
    }
    return 0;
}

int encoder_end(sound_encoder* e, int result) {
    // Null for WAV, and for a FLAC stream that failed to start or was never reached: there is
    // nothing to complete or free.
    if (!e->flac) return result;
    // After a failed export the stream is freed without being completed, and the export's error is
    // the one answered. Clearing the pointer keeps a second call from freeing the stream again.
    int ended = flac_end(e->flac, result == 0);
    e->flac = nullptr;
    return result ? result : ended;
}
