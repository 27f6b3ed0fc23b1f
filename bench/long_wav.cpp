// SPDX-License-Identifier: MIT
#include "bench/long_wav.h"

#include <unistd.h>

#include <cstdio>

#include "song/wav_file.h"

namespace {

// Caches one path per sample size, indexed directly by the bit count, hence 33 entries for sizes
// up to 32. The first request generates and writes the file; later ones return the stored path
// until the cleanup function deletes the files.
std::string g_paths[33];

std::string write_file(int32_t bits) {
    std::string path = "/tmp/long_wav_" + std::to_string(getpid()) + "_" + std::to_string(bits) + ".wav";
    const std::vector<uint8_t> file = long_wav_bytes(bits);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return "";
    const bool whole = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // fclose comes first so that the file is closed even after a short write.
    return std::fclose(f) == 0 && whole ? path : "";
}

}  // namespace

std::vector<uint8_t> long_wav_bytes(int32_t bits) {
    // For 16 bits: 26460000 frames * 2 channels * 2 bytes = 105840000.
    const uint32_t data_size = static_cast<uint32_t>(LONG_WAV_FRAMES) * 2 * static_cast<uint32_t>(bits / 8);
    std::vector<uint8_t> file(WAV_HEADER_BYTES + data_size);
    wav_put_header(file.data(), WAV_TAG_PCM, 2, LONG_WAV_RATE, bits, data_size);
    uint32_t state = 1;
    for (size_t i = WAV_HEADER_BYTES; i < file.size(); i++) {
        state = state * 1664525u + 1013904223u;
        file[i] = static_cast<uint8_t>(state >> 24);
    }
    return file;
}

double long_wav_size(int32_t bits) { return WAV_HEADER_BYTES + static_cast<double>(LONG_WAV_FRAMES) * 2 * (bits / 8); }

const std::string& long_wav_file(int32_t bits) {
    static const std::string none;
    if (bits < 8 || bits > 32) return none;
    // A failed write leaves the entry empty, so the next call tries again.
    if (g_paths[bits].empty()) g_paths[bits] = write_file(bits);
    return g_paths[bits];
}

void long_wav_remove_files() {
    for (std::string& path : g_paths)
        if (!path.empty()) {
            std::remove(path.c_str());
            path.clear();
        }
}
