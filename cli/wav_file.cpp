// SPDX-License-Identifier: MIT
// WAV headers with an INFO list. Each INFO entry is a chunk of its own: a
// four-letter ID, the size of its text with the closing NUL, the text, and a
// pad byte when that size is odd (not counted in the size), as every RIFF
// chunk has. INAM holds the title, IART the artist, IPRD the album (the
// "product"), IPRT the track number (the "part"), which is where readers
// look for them.
#include "cli/wav_file.h"

#include <climits>
#include <cstring>
#include <string>

#include "song/block_reader.h"

namespace {

constexpr int32_t kFmtBytes = 16;
// "RIFF" size "WAVE", "fmt " size and its 16 bytes, "data" size.
constexpr int32_t kPlainHeaderBytes = 12 + 8 + kFmtBytes + 8;
static_assert(kPlainHeaderBytes == 44, "the export's header layout");

void put_bytes(std::vector<uint8_t>* out, const void* bytes, size_t n) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    out->insert(out->end(), b, b + n);
}

void put_int32(std::vector<uint8_t>* out, int32_t value) {
    uint8_t b[4];
    block_put_int32(b, value);
    put_bytes(out, b, 4);
}

void put_int16(std::vector<uint8_t>* out, int32_t value) {
    out->push_back(static_cast<uint8_t>(value & 0xFF));
    out->push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

void put_info_entry(std::vector<uint8_t>* out, const char* id, const std::string& text) {
    if (text.empty()) return;
    put_bytes(out, id, 4);
    put_int32(out, static_cast<int32_t>(text.size() + 1));
    put_bytes(out, text.c_str(), text.size() + 1);
    if ((text.size() + 1) & 1) out->push_back(0);
}

// The whole LIST chunk, or nothing when there are no tags.
std::vector<uint8_t> info_list(const song_tags& tags) {
    std::vector<uint8_t> entries;
    put_info_entry(&entries, "INAM", tags.title);
    put_info_entry(&entries, "IART", tags.artist);
    put_info_entry(&entries, "IPRD", tags.album);
    put_info_entry(&entries, "IPRT", tags.track > 0 ? std::to_string(tags.track) : "");
    std::vector<uint8_t> list;
    if (entries.empty()) return list;
    put_bytes(&list, "LIST", 4);
    put_int32(&list, static_cast<int32_t>(4 + entries.size()));
    put_bytes(&list, "INFO", 4);
    put_bytes(&list, entries.data(), entries.size());
    return list;
}

}  // namespace

std::vector<uint8_t> wav_header(const audio_format& format, int32_t rate, int32_t frames, const song_tags& tags) {
    const int32_t block_align = frame_bytes(format);
    const int32_t data_size = frames * block_align;
    const std::vector<uint8_t> list = info_list(tags);
    std::vector<uint8_t> h;
    put_bytes(&h, "RIFF", 4);
    put_int32(&h, static_cast<int32_t>(kPlainHeaderBytes - 8 + list.size()) + data_size);
    put_bytes(&h, "WAVEfmt ", 8);
    put_int32(&h, kFmtBytes);
    put_int16(&h, format.samples == SAMPLES_FLOAT32 ? 3 : 1);  // IEEE float, else integer PCM
    put_int16(&h, 2);                                          // channels
    put_int32(&h, rate);
    put_int32(&h, rate * block_align);
    put_int16(&h, block_align);
    put_int16(&h, block_align / 2 * 8);  // bits per sample
    put_bytes(&h, list.data(), list.size());
    put_bytes(&h, "data", 4);
    put_int32(&h, data_size);
    return h;
}

int32_t wav_max_frames(const audio_format& format, const song_tags& tags) {
    const int64_t header = kPlainHeaderBytes + static_cast<int64_t>(info_list(tags).size());
    return static_cast<int32_t>((INT32_MAX - (header - 8)) / frame_bytes(format));
}
