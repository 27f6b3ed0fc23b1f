// SPDX-License-Identifier: MIT
// Fuzz target for the WAV sample reader: the input is read from memory and,
// as a file, through the file layer; both must give the same answer. A
// refused input leaves the sample untouched and nothing allocated; an
// accepted one has sizes that agree with its format and with the input, and
// the writer's file of it reads back the same sample.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/mem.h"
#include "fuzz/fuzz_support.h"
#include "modnet/sampler.h"
#include "song/wav_file.h"

namespace {

uint8_t g_sentinel[1];
const wav_sample kUntouched{-1, -1, -1, -1, g_sentinel};

void check(bool condition) {
    if (!condition) std::abort();
}

int append(const void* p, int32_t size, void* target) {
    auto* out = static_cast<std::vector<uint8_t>*>(target);
    out->insert(out->end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + size);
    return 0;
}

bool same_sample(const wav_sample& a, const wav_sample& b) {
    if (a.format != b.format || a.channels != b.channels || a.rate != b.rate || a.frames != b.frames) return false;
    if (!a.data || !b.data) return a.data == b.data;
    return mem_get_size(a.data) == mem_get_size(b.data) && std::memcmp(a.data, b.data, mem_get_size(a.data)) == 0;
}

// What an accepted input must satisfy.
void check_accepted(const wav_read_result& r, const wav_sample& s, size_t size) {
    const wav_format& f = r.found;
    check(r.reason[0] == 0);
    check(f.channels == 1 || f.channels == 2);
    check(f.rate >= ZARNOW_MIN_RATE && f.rate <= ZARNOW_MAX_RATE);
    check(f.is_float ? f.bits == 32 : (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32));
    check(f.frames >= 0 && static_cast<uint64_t>(f.frames) * f.channels * (f.bits / 8) <= size);
    const int32_t format = f.bits == 8 ? SAMPLER_FORMAT_8BIT : f.bits == 16 ? SAMPLER_FORMAT_16BIT : SAMPLER_FORMAT_FLOAT;
    check(s.format == format && s.channels == f.channels && s.rate == f.rate && s.frames == f.frames);
    check((s.data == nullptr) == (s.frames == 0));
    if (s.data) {
        const int64_t bytes = static_cast<int64_t>(s.frames) * s.channels * wav_value_bytes(s.format);
        check(mem_get_size(s.data) == bytes && bytes <= WAV_MAX_SAMPLE_BYTES);
        // Every value is there to be read.
        uint32_t sum = 0;
        for (int64_t i = 0; i < bytes; i++) sum += s.data[i];
        volatile uint32_t keep = sum;
        (void)keep;
    }
    // Written back and read again: the same sample.
    std::vector<uint8_t> file;
    check(wav_write(s, append, &file) == 0);
    wav_sample back = kUntouched;
    wav_read_result again = wav_read(file.data(), static_cast<int32_t>(file.size()), &back);
    check(again.failed == 0 && same_sample(s, back));
    mem_free(back.data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INT32_MAX) return 0;
    const int32_t usage = mem_get_usage(0);
    wav_sample s = kUntouched;
    const wav_read_result r = wav_read(data, static_cast<int32_t>(size), &s);
    if (r.failed) {
        check(r.failed == 1 && r.reason[0] != 0 && std::memcmp(&s, &kUntouched, sizeof s) == 0);
        check(r.found.bits == 0 && r.found.channels == 0 && r.found.rate == 0 && r.found.frames == 0);
    } else {
        check_accepted(r, s, size);
    }

    // The same input as a file of the file layer.
    if (const char* path = fuzz_file_write(0, data, size)) {
        wav_sample from_file = kUntouched;
        const wav_read_result rf = wav_read_file(path, &from_file);
        check(rf.failed == r.failed && std::strcmp(rf.reason, r.reason) == 0 &&
              std::memcmp(&rf.found, &r.found, sizeof r.found) == 0);
        check(r.failed ? std::memcmp(&from_file, &kUntouched, sizeof s) == 0 : same_sample(s, from_file));
        if (!rf.failed) mem_free(from_file.data);
    }
    if (!r.failed) mem_free(s.data);
    check(mem_get_usage(0) == usage);
    return 0;
}
