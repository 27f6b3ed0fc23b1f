// SPDX-License-Identifier: MIT
// Reads and writes WAV files through the engine's WAV sample unit, for the
// end-to-end tests that compare it with other programs' decoding:
//   wav_tool read IN OUT.raw   prints the format found and the sample's
//                              format, and writes the sample data to OUT.raw
//   wav_tool copy IN OUT.wav   reads IN and writes the sample back as WAV
// A refused file: the reason on standard error, status 1.
#include <cstdio>
#include <cstring>

#include "base/dprint.h"
#include "base/mem.h"
#include "modnet/sampler.h"
#include "song/wav_file.h"

namespace {

const char* format_name(int32_t format) {
    switch (format) {
    case SAMPLER_FORMAT_8BIT: return "8bit";
    case SAMPLER_FORMAT_16BIT: return "16bit";
    case SAMPLER_FORMAT_FLOAT: return "float";
    default: return "?";
    }
}

bool write_raw(const char* path, const wav_sample& s) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const size_t size = s.data ? static_cast<size_t>(mem_get_size(s.data)) : 0;
    const bool whole = size == 0 || std::fwrite(s.data, 1, size, f) == size;
    return std::fclose(f) == 0 && whole;
}

}  // namespace

int main(int argc, char** argv) {
    dprint_set_file(nullptr);
    const bool read = argc == 4 && std::strcmp(argv[1], "read") == 0;
    const bool copy = argc == 4 && std::strcmp(argv[1], "copy") == 0;
    if (!read && !copy) {
        std::fprintf(stderr, "usage: wav_tool read IN OUT.raw | wav_tool copy IN OUT.wav\n");
        return 2;
    }
    wav_sample s{};
    const wav_read_result r = wav_read_file(argv[2], &s);
    if (r.failed) {
        std::fprintf(stderr, "%s\n", r.reason);
        return 1;
    }
    const wav_format& f = r.found;
    std::printf("bits %d float %d channels %d rate %d frames %d format %s\n", f.bits, f.is_float, f.channels, f.rate,
                f.frames, format_name(s.format));
    int status = 0;
    if (read && !write_raw(argv[3], s)) {
        std::fprintf(stderr, "cannot write %s\n", argv[3]);
        status = 1;
    }
    if (copy) {
        if (int error = wav_write_file(argv[3], s)) {
            std::fprintf(stderr, "cannot write %s: %s\n", argv[3], std::strerror(error));
            status = 1;
        }
    }
    mem_free(s.data);
    return status;
}
