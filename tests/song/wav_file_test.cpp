// SPDX-License-Identifier: MIT
// WAV sample files: every format read from hand-made bytes and compared
// value by value, chunk layouts, each refused file with its message and
// nothing changed, the writer's bytes and its round trip through the reader,
// files and pipes, and the tuning that plays a sample at its own rate.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "base/mem.h"
#include "modnet/sampler.h"
#include "modnet/tables.h"
#include "recorder.h"
#include "song/wav_file.h"
#include "support/time_bound.h"

namespace {

using bytes = std::vector<uint8_t>;

void put16(bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
bytes operator+(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A chunk that says it holds `declared` bytes, followed by its payload and
// the pad byte an odd payload needs.
bytes chunk_declaring(const char* id, uint32_t declared, const bytes& payload) {
    bytes b(id, id + 4);
    put32(b, declared);
    b = b + payload;
    if (payload.size() & 1) b.push_back(0);
    return b;
}
bytes chunk(const char* id, const bytes& payload) {
    return chunk_declaring(id, static_cast<uint32_t>(payload.size()), payload);
}
// A RIFF form around the chunks, its size counting exactly what follows it.
bytes riff(const bytes& chunks) {
    bytes b{'R', 'I', 'F', 'F'};
    put32(b, static_cast<uint32_t>(4 + chunks.size()));
    return b + bytes{'W', 'A', 'V', 'E'} + chunks;
}

// A plain 16-byte format chunk; align -1 is channels x bits / 8.
bytes fmt(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits, int align = -1) {
    const uint32_t a = align < 0 ? channels * bits / 8 : static_cast<uint32_t>(align);
    bytes p;
    put16(p, tag);
    put16(p, channels);
    put32(p, rate);
    put32(p, rate * a);
    put16(p, a);
    put16(p, bits);
    return chunk("fmt ", p);
}
const bytes kGuidTail{0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// The 40-byte extensible format chunk with the sub-format tag and GUID tail.
bytes fmt_extensible(uint32_t sub_tag, uint32_t channels, uint32_t rate, uint32_t bits, uint32_t valid_bits,
                     const bytes& guid_tail = kGuidTail) {
    bytes p;
    put16(p, WAV_TAG_EXTENSIBLE);
    put16(p, channels);
    put32(p, rate);
    put32(p, rate * channels * bits / 8);
    put16(p, channels * bits / 8);
    put16(p, bits);
    put16(p, 22);  // the size of the extension
    put16(p, valid_bits);
    put32(p, channels == 1 ? 0x4 : 0x3);  // front centre, or front left and right
    put16(p, sub_tag);
    p = p + guid_tail;
    return chunk("fmt ", p);
}
bytes wav(const bytes& format, const bytes& data) { return riff(format + chunk("data", data)); }

bytes floats(std::initializer_list<float> values) {
    bytes b;
    for (float v : values) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        put32(b, u);
    }
    return b;
}

// A sample that a refused read must leave exactly as it was.
uint8_t g_sentinel[1];
const wav_sample kUntouched{0x5A, 77, 12345, 999, g_sentinel};
bool untouched(const wav_sample& s) { return std::memcmp(&s, &kUntouched, sizeof s) == 0; }

bytes data_of(const wav_sample& s) {
    return s.data ? bytes(s.data, s.data + mem_get_size(s.data)) : bytes();
}

wav_read_result read_bytes(const bytes& b, wav_sample* s) {
    return wav_read(b.data(), static_cast<int32_t>(b.size()), s);
}

// The log's own buffer is made at its first message; made now, it does not
// count in the usage the refusal tests compare.
struct WavFile : ::testing::Test {
    void SetUp() override {
        wav_sample s = kUntouched;
        wav_read(nullptr, 0, &s);
    }
};

struct format_case {
    const char* name;
    bytes file;
    wav_format found;
    int32_t format;  // SAMPLER_FORMAT_*
    bytes values;    // the sample data, as the Sampler stores it
};

}  // namespace

TEST_F(WavFile, EveryFormatIsReadValueForValue) {
    const format_case cases[] = {
        // 8-bit values are unsigned around 128: 0 -> -128 (0x80), 128 -> 0,
        // 255 -> 127, 127 -> -1 (0xFF).
        {"8-bit mono", wav(fmt(1, 1, 8000, 8), {0x00, 0x80, 0xFF, 0x7F}), {8, 0, 1, 8000, 4}, SAMPLER_FORMAT_8BIT,
         {0x80, 0x00, 0x7F, 0xFF}},
        {"8-bit stereo", wav(fmt(1, 2, 22050, 8), {0x81, 0x7F, 0x01, 0xFE}), {8, 0, 2, 22050, 2},
         SAMPLER_FORMAT_8BIT, {0x01, 0xFF, 0x81, 0x7E}},
        // 16-bit values stay bit for bit.
        {"16-bit mono", wav(fmt(1, 1, 44100, 16), {0x01, 0x80, 0xFF, 0x7F, 0x00, 0x00}), {16, 0, 1, 44100, 3},
         SAMPLER_FORMAT_16BIT, {0x01, 0x80, 0xFF, 0x7F, 0x00, 0x00}},
        {"16-bit stereo", wav(fmt(1, 2, 192000, 16), {0x34, 0x12, 0xCC, 0xED, 0x00, 0x80, 0xFF, 0x7F}),
         {16, 0, 2, 192000, 2}, SAMPLER_FORMAT_16BIT, {0x34, 0x12, 0xCC, 0xED, 0x00, 0x80, 0xFF, 0x7F}},
        // 24-bit v becomes v / 2^23: 1 -> 2^-23; 0x7FFFFF -> 1 - 2^-23;
        // 0x800000 -> -1; 0xFFFFFF (-1) -> -2^-23; 0x400000 -> 0.5.
        {"24-bit mono",
         wav(fmt(1, 1, 48000, 24),
             {0x01, 0x00, 0x00, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x40}),
         {24, 0, 1, 48000, 5}, SAMPLER_FORMAT_FLOAT, floats({0x1p-23f, 0x1.fffffcp-1f, -1.0f, -0x1p-23f, 0.5f})},
        {"24-bit stereo", wav(fmt(1, 2, 96000, 24), {0x00, 0x00, 0xC0, 0x56, 0x34, 0x12}), {24, 0, 2, 96000, 1},
         SAMPLER_FORMAT_FLOAT, floats({-0.5f, 0x123456p-23f})},
        // 32-bit v becomes v / 2^31, rounded to float's 24 bits: 0x40000000
        // -> 0.5; 0x80000000 -> -1; 0x7FFFFFFF rounds up to 2^31 -> 1.0;
        // 0x00FFFFFF (24 bits) -> 0x1.fffffep-8 exactly; 0x01000001 rounds
        // to 2^24 -> 2^-7; -1 -> -2^-31.
        {"32-bit mono",
         wav(fmt(1, 1, 44100, 32),
             {0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0x00,
              0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}),
         {32, 0, 1, 44100, 6}, SAMPLER_FORMAT_FLOAT, floats({0.5f, -1.0f, 1.0f, 0x1.fffffep-8f, 0x1p-7f, -0x1p-31f})},
        {"32-bit stereo", wav(fmt(1, 2, 8000, 32), {0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x20}),
         {32, 0, 2, 8000, 1}, SAMPLER_FORMAT_FLOAT, floats({-0.5f, 0.25f})},
        // Float values stay bit for bit, a NaN too (the Sampler plays it as silence).
        {"float mono", wav(fmt(3, 1, 44100, 32), floats({1.0f, -0.5f}) + bytes{0x00, 0x00, 0xC0, 0x7F}),
         {32, 1, 1, 44100, 3}, SAMPLER_FORMAT_FLOAT, floats({1.0f, -0.5f}) + bytes{0x00, 0x00, 0xC0, 0x7F}},
        {"float stereo", wav(fmt(3, 2, 44100, 32), floats({0.125f, -2.0f})), {32, 1, 2, 44100, 1},
         SAMPLER_FORMAT_FLOAT, floats({0.125f, -2.0f})},
        // The extensible format with each sub-format.
        {"extensible 8-bit", wav(fmt_extensible(1, 1, 11025, 8, 8), {0x90, 0x70}), {8, 0, 1, 11025, 2},
         SAMPLER_FORMAT_8BIT, {0x10, 0xF0}},
        {"extensible 16-bit stereo", wav(fmt_extensible(1, 2, 44100, 16, 16), {0x02, 0x01, 0xFE, 0xFE}),
         {16, 0, 2, 44100, 1}, SAMPLER_FORMAT_16BIT, {0x02, 0x01, 0xFE, 0xFE}},
        {"extensible 24-bit stereo", wav(fmt_extensible(1, 2, 48000, 24, 24), {0x00, 0x00, 0x20, 0x00, 0x00, 0xE0}),
         {24, 0, 2, 48000, 1}, SAMPLER_FORMAT_FLOAT, floats({0.25f, -0.25f})},
        // 24 valid bits in a 32-bit container: the container's value, 0x12345600 / 2^31 = 0x123456 / 2^23.
        {"extensible 24 in 32 bits", wav(fmt_extensible(1, 1, 48000, 32, 24), {0x00, 0x56, 0x34, 0x12}),
         {32, 0, 1, 48000, 1}, SAMPLER_FORMAT_FLOAT, floats({0x123456p-23f})},
        {"extensible float", wav(fmt_extensible(3, 1, 44100, 32, 32), floats({-1.0f})), {32, 1, 1, 44100, 1},
         SAMPLER_FORMAT_FLOAT, floats({-1.0f})},
        {"extensible, valid bits unset", wav(fmt_extensible(1, 1, 44100, 16, 0), {0x00, 0x40}),
         {16, 0, 1, 44100, 1}, SAMPLER_FORMAT_16BIT, {0x00, 0x40}},
        // A data chunk of no frames is an empty sample.
        {"no frames", wav(fmt(1, 2, 44100, 16), {}), {16, 0, 2, 44100, 0}, SAMPLER_FORMAT_16BIT, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wav_sample s = kUntouched;
        wav_read_result r = read_bytes(c.file, &s);
        ASSERT_EQ(r.failed, 0) << r.reason;
        EXPECT_STREQ(r.reason, "");
        EXPECT_EQ(std::memcmp(&r.found, &c.found, sizeof c.found), 0)
            << r.found.bits << " bits, float " << r.found.is_float << ", " << r.found.channels << " channels, "
            << r.found.rate << " Hz, " << r.found.frames << " frames";
        EXPECT_EQ(s.format, c.format);
        EXPECT_EQ(s.channels, c.found.channels);
        EXPECT_EQ(s.rate, c.found.rate);
        EXPECT_EQ(s.frames, c.found.frames);
        EXPECT_EQ(data_of(s), c.values);
        EXPECT_EQ(s.data == nullptr, c.found.frames == 0);
        mem_free(s.data);
    }
}

TEST_F(WavFile, ChunksInAnyOrderAndUnknownOnesSkipped) {
    const bytes sound{0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00};  // two 16-bit stereo frames
    const bytes format = fmt(1, 2, 44100, 16);
    const bytes list = chunk("LIST", {'I', 'N', 'F', 'O', 'x'});  // odd: padded to 6 bytes
    const bytes fact = chunk("fact", {2, 0, 0, 0});
    struct layout_case {
        const char* name;
        bytes file;
        bytes values;
    } cases[] = {
        {"data before fmt", riff(chunk("data", sound) + format), sound},
        {"unknown chunks around, one odd", riff(list + format + fact + chunk("junk", {}) + chunk("data", sound) + list),
         sound},
        {"bytes after the form are not sound", wav(format, sound) + bytes{'I', 'D', '3', 3, 0, 0}, sound},
        {"a partial last frame is left out", wav(format, sound + bytes{9, 9, 9}), sound},
        // Three 8-bit frames end the form without their pad byte.
        {"the last chunk's pad byte missing", [] {
             bytes b = riff(fmt(1, 1, 8000, 8) + chunk_declaring("data", 3, {0x80, 0x81, 0x7F}));
             b.pop_back();  // the pad
             b[4] -= 1;     // and the form size that counted it
             return b;
         }(), {0x00, 0x01, 0xFF}},
        {"padding of fewer bytes than a chunk head in the form", riff(format + chunk("data", sound) + bytes{0, 0, 0, 0}),
         sound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wav_sample s = kUntouched;
        wav_read_result r = read_bytes(c.file, &s);
        ASSERT_EQ(r.failed, 0) << r.reason;
        EXPECT_EQ(data_of(s), c.values);
        EXPECT_EQ(s.frames, r.found.frames);
        mem_free(s.data);
    }
}

TEST_F(WavFile, RefusedFilesSayWhyAndChangeNothing) {
    const bytes sound(16, 0);  // four 16-bit stereo frames
    const bytes format = fmt(1, 2, 44100, 16);
    bytes riff_too_long = wav(format, sound);
    riff_too_long[4] += 100;  // form size 4 + 24 + 24 = 52 -> 152, so 160 bytes said, 60 there
    bytes cut = wav(format, bytes(1000, 0));
    cut.resize(700);  // the form says 4 + 24 + 1008 = 1036 -> 1044 bytes
    struct refusal_case {
        const char* name;
        bytes file;
        const char* reason;
    } cases[] = {
        {"empty", {}, "the file is too short for a WAV file (0 bytes)"},
        {"not RIFF", bytes{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'},
         "this is not a WAV file: it does not begin with RIFF and WAVE"},
        {"not WAVE", bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '},
         "this is not a WAV file: it does not begin with RIFF and WAVE"},
        {"RIFF size larger than the file", riff_too_long, "the file says it is 160 bytes long but has 60"},
        {"truncated", cut, "the file says it is 1044 bytes long but has 700"},
        // The form fits, the data chunk does not: 1200 bytes follow its head.
        {"huge declared length", riff(format + chunk_declaring("data", 0xFFFFFFFF, bytes(1200, 0))),
         "the file says it holds 4294967295 bytes of sound but has 1200"},
        // The LIST chunk starts at byte 36 (12 + 24) and has 8 bytes after its head.
        {"a chunk running past the form", riff(format + chunk_declaring("LIST", 100, bytes(8, 0))),
         "the file is truncated: a chunk at byte 36 says it holds 100 bytes but 8 follow"},
        {"zero channels", wav(fmt(1, 0, 44100, 16, 0), sound), "the file says it has no channels"},
        {"three channels", wav(fmt(1, 3, 44100, 16), sound), "the file has 3 channels; a sample has one or two"},
        {"six channels, extensible", wav(fmt_extensible(1, 6, 48000, 24, 24), bytes(18, 0)),
         "the file has 6 channels; a sample has one or two"},
        {"block alignment disagrees", wav(fmt(1, 2, 44100, 16, 2), sound),
         "the block alignment says 2 bytes a frame, but stereo 16-bit samples take 4"},
        {"block alignment of a 24-bit container", wav(fmt(1, 1, 44100, 24, 4), sound),
         "the block alignment says 4 bytes a frame, but mono 24-bit samples take 3"},
        {"12-bit", wav(fmt(1, 1, 44100, 12, 2), sound), "12-bit samples cannot be read, only 8, 16, 24 or 32-bit ones"},
        {"64-bit float", wav(fmt(3, 1, 44100, 64), sound), "64-bit float samples cannot be read, only 32-bit ones"},
        {"compressed", wav(fmt(2, 1, 44100, 4, 1024), sound),
         "the samples are in a compressed or unknown format (format tag 0x0002); only PCM and float samples can be "
         "read"},
        {"extensible of another kind", wav(fmt_extensible(1, 2, 44100, 16, 16, bytes(14, 0x11)), sound),
         "the samples are in a compressed or unknown format; only PCM and float samples can be read"},
        {"extensible with a compressed sub-format", wav(fmt_extensible(0x55, 2, 44100, 16, 16), sound),
         "the samples are in a compressed or unknown format; only PCM and float samples can be read"},
        {"valid bits beyond the container", wav(fmt_extensible(1, 1, 44100, 16, 24), sound),
         "the format says 24 bits of each 16-bit sample hold sound"},
        {"extensible format chunk too short", [&] {
             bytes f = fmt(WAV_TAG_EXTENSIBLE, 2, 44100, 16);
             return riff(f + chunk("data", sound));
         }(), "the extensible format chunk is too short: 16 bytes, 40 needed"},
        {"format chunk too short", riff(chunk("fmt ", {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0, 0, 0, 0, 4, 0}) +
                                        chunk("data", sound)),
         "the format chunk is too short: 14 bytes, 16 needed"},
        {"rate below the engine's", wav(fmt(1, 2, 7999, 16), sound),
         "the sample rate of 7999 Hz is outside what the engine plays (8000 to 192000 Hz)"},
        {"rate above the engine's", wav(fmt(1, 2, 192001, 16), sound),
         "the sample rate of 192001 Hz is outside what the engine plays (8000 to 192000 Hz)"},
        {"rate 0", wav(fmt(1, 2, 0, 16), sound),
         "the sample rate of 0 Hz is outside what the engine plays (8000 to 192000 Hz)"},
        {"no format chunk", riff(chunk("data", sound)), "the file has no format chunk (\"fmt \")"},
        {"no data chunk", riff(format + chunk("LIST", {})), "the file has no data chunk: it holds no sound"},
        {"no chunks at all", riff({}), "the file has no format chunk (\"fmt \")"},
        {"two format chunks", riff(format + format + chunk("data", sound)), "the file has more than one format chunk"},
        {"two data chunks", riff(format + chunk("data", sound) + chunk("data", sound)),
         "the file has more than one data chunk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        captured_log log;
        const int32_t usage = mem_get_usage(0);
        wav_sample s = kUntouched;
        wav_read_result r = read_bytes(c.file, &s);
        EXPECT_EQ(r.failed, 1);
        EXPECT_STREQ(r.reason, c.reason);
        EXPECT_TRUE(untouched(s));
        EXPECT_EQ(r.found.frames | r.found.bits | r.found.channels | r.found.rate | r.found.is_float, 0);
        EXPECT_EQ(mem_get_usage(0), usage);
        EXPECT_EQ(log.text(), std::string("WAV: ") + c.reason + "\n");
    }
}

TEST_F(WavFile, FilesOfTheFileLayer) {
    const bytes sound{0x10, 0x00, 0x20, 0x00, 0xF0, 0xFF};
    const bytes file = wav(fmt(1, 1, 32000, 16), sound);

    // A disk file, read in place.
    const std::string path = temp_path("mono.wav");
    write_file(path, file);
    wav_sample s = kUntouched;
    wav_read_result r = wav_read_file(path.c_str(), &s);
    ASSERT_EQ(r.failed, 0) << r.reason;
    EXPECT_EQ(data_of(s), sound);
    mem_free(s.data);

    // A pipe, read through to its end.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], file.data(), file.size()), static_cast<ssize_t>(file.size()));
    close(fds[1]);
    s = kUntouched;
    r = wav_read_file(("/proc/self/fd/" + std::to_string(fds[0])).c_str(), &s);
    close(fds[0]);
    ASSERT_EQ(r.failed, 0) << r.reason;
    EXPECT_EQ(r.found.rate, 32000);
    EXPECT_EQ(data_of(s), sound);
    mem_free(s.data);

    // What cannot be opened, with the file's name in the log.
    struct open_case {
        std::string path;
        const char* reason;
    } cases[] = {
        {temp_path("missing.wav"), "the file cannot be opened: No such file or directory"},
        {std::filesystem::path(path).parent_path().string(), "the file cannot be opened: Is a directory"},
    };
    for (const auto& c : cases) {
        captured_log log;
        const int32_t usage = mem_get_usage(0);
        s = kUntouched;
        r = wav_read_file(c.path.c_str(), &s);
        EXPECT_EQ(r.failed, 1);
        EXPECT_STREQ(r.reason, c.reason);
        EXPECT_TRUE(untouched(s));
        EXPECT_EQ(mem_get_usage(0), usage);
        EXPECT_EQ(log.text(), "WAV: " + c.path + ": " + c.reason + "\n");
    }
}

// The limit is checked before anything is allocated or read: a sparse file
// holds the 24-bit data chunk of 2^28 + 1 mono frames, which would take
// 4 x (2^28 + 1) bytes as floats, 4 more than 2^30.
TEST_F(WavFile, SoundTooLongForASampleIsRefusedBeforeReading) {
    const uint32_t frames = (1u << 28) + 1;
    const bytes head = riff(fmt(1, 1, 44100, 24) + chunk_declaring("data", 3 * frames, {}));
    bytes b = head;  // with the form size of the whole data chunk
    const uint32_t form = static_cast<uint32_t>(head.size() - 8) + 3 * frames;
    for (int i = 0; i < 4; i++) b[4 + i] = static_cast<uint8_t>(form >> (8 * i));
    const std::string path = temp_path("long.wav");
    write_file(path, b);
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(head.size()) + 3 * static_cast<off_t>(frames)), 0);
    const int32_t usage = mem_get_usage(0);
    wav_sample s = kUntouched;
    wav_read_result r{};
    const double seconds = seconds_taken([&] { r = wav_read_file(path.c_str(), &s); });
    std::remove(path.c_str());
    EXPECT_EQ(r.failed, 1);
    EXPECT_STREQ(r.reason, "the sound is too long for a sample: 268435457 frames, at most 268435456");
    EXPECT_TRUE(untouched(s));
    EXPECT_EQ(mem_get_usage(0), usage);
    EXPECT_LT(seconds, kLinearWorkSeconds);
}

// Every chunk head is looked at once: 500000 empty chunks before the sound
// (4 MB) take a few hundredths of a second, from memory and from a file.
TEST_F(WavFile, ManyChunksTakeLinearTime) {
    const bytes empty = chunk("pad ", {});
    bytes chunks;
    for (int i = 0; i < 500000; i++) chunks.insert(chunks.end(), empty.begin(), empty.end());
    const bytes file = riff(chunks + fmt(1, 1, 44100, 16) + chunk("data", {1, 2}));
    const std::string path = temp_path("chunks.wav");
    write_file(path, file);
    for (bool from_file : {false, true}) {
        wav_sample s = kUntouched;
        wav_read_result r{};
        const double seconds =
            seconds_taken([&] { r = from_file ? wav_read_file(path.c_str(), &s) : read_bytes(file, &s); });
        ASSERT_EQ(r.failed, 0) << r.reason;
        EXPECT_EQ(data_of(s), (bytes{1, 2}));
        mem_free(s.data);
        EXPECT_LT(seconds, kLinearWorkSeconds) << (from_file ? "file" : "memory");
    }
}

namespace {

// Collects what a writer is given.
int append(const void* p, int32_t size, void* target) {
    auto* out = static_cast<bytes*>(target);
    out->insert(out->end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + size);
    return 0;
}

}  // namespace

// Three signed 8-bit mono frames: the data size is 3 and odd, so a pad byte
// follows and the form counts it: 4 + 24 + 8 + 3 + 1 = 40.
TEST_F(WavFile, WriterBytesOfAnOddSample) {
    uint8_t values[] = {0x80, 0x00, 0x7F};  // -128, 0, 127
    const wav_sample s{SAMPLER_FORMAT_8BIT, 1, 11025, 3, values};
    bytes out;
    ASSERT_EQ(wav_write(s, append, &out), 0);
    const bytes expected = bytes{'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                 1, 0, 1, 0,                      // PCM, mono
                                 0x11, 0x2B, 0, 0, 0x11, 0x2B, 0, 0,  // 11025 Hz, 11025 bytes a second
                                 1, 0, 8, 0,                      // 1 byte a frame, 8 bits
                                 'd', 'a', 't', 'a', 3, 0, 0, 0, 0x00, 0x80, 0xFF, 0};
    EXPECT_EQ(out, expected);
}

TEST_F(WavFile, WrittenSamplesReadBackTheSame) {
    uint8_t values[64];
    for (int i = 0; i < 64; i++) values[i] = static_cast<uint8_t>(i * 37 + 5);
    const bytes float_values = floats({1.0f, -0.75f, 0x1p-23f, -3.5f, 0.0f, -0.0f, 0.5f, 0x1.fffffep-1f});
    struct write_case {
        wav_sample sample;
        uint16_t tag, bits;
    } cases[] = {
        {{SAMPLER_FORMAT_8BIT, 1, 8000, 63, values}, 1, 8},
        {{SAMPLER_FORMAT_8BIT, 2, 22050, 32, values}, 1, 8},
        {{SAMPLER_FORMAT_16BIT, 1, 44100, 32, values}, 1, 16},
        {{SAMPLER_FORMAT_16BIT, 2, 192000, 16, values}, 1, 16},
        {{SAMPLER_FORMAT_FLOAT, 1, 48000, 8, const_cast<uint8_t*>(float_values.data())}, 3, 32},
        {{SAMPLER_FORMAT_FLOAT, 2, 96000, 4, const_cast<uint8_t*>(float_values.data())}, 3, 32},
        {{SAMPLER_FORMAT_16BIT, 2, 44100, 0, nullptr}, 1, 16},
    };
    for (const auto& c : cases) {
        const wav_sample& w = c.sample;
        SCOPED_TRACE(testing::Message() << "format " << w.format << ", " << w.channels << " channels");
        bytes out;
        ASSERT_EQ(wav_write(w, append, &out), 0);
        const uint32_t data_size = static_cast<uint32_t>(w.frames * w.channels * c.bits / 8);
        ASSERT_EQ(out.size(), 44 + data_size + (data_size & 1));
        EXPECT_EQ(out[20] | out[21] << 8, c.tag);
        EXPECT_EQ(out[22], w.channels);
        EXPECT_EQ(out[34], c.bits);
        wav_sample back = kUntouched;
        wav_read_result r = read_bytes(out, &back);
        ASSERT_EQ(r.failed, 0) << r.reason;
        EXPECT_EQ(r.found.bits, c.bits);
        EXPECT_EQ(back.format, w.format);
        EXPECT_EQ(back.channels, w.channels);
        EXPECT_EQ(back.rate, w.rate);
        EXPECT_EQ(back.frames, w.frames);
        EXPECT_EQ(data_of(back), bytes(w.data, w.data + data_size));
        mem_free(back.data);
    }

    // And through a file.
    const std::string path = temp_path("stereo.wav");
    const wav_sample stereo{SAMPLER_FORMAT_16BIT, 2, 44100, 16, values};
    ASSERT_EQ(wav_write_file(path.c_str(), stereo), 0);
    wav_sample back = kUntouched;
    ASSERT_EQ(wav_read_file(path.c_str(), &back).failed, 0);
    EXPECT_EQ(data_of(back), bytes(values, values + 64));
    mem_free(back.data);
}

TEST_F(WavFile, WriterRefusesWhatCannotBeReadBack) {
    uint8_t values[4] = {};
    struct refusal_case {
        const char* name;
        wav_sample sample;
        int answer;
    } cases[] = {
        {"unknown format", {0x30, 1, 44100, 1, values}, EINVAL},
        {"no channels", {SAMPLER_FORMAT_16BIT, 0, 44100, 1, values}, EINVAL},
        {"three channels", {SAMPLER_FORMAT_16BIT, 3, 44100, 1, values}, EINVAL},
        {"rate below", {SAMPLER_FORMAT_16BIT, 1, 7999, 1, values}, EINVAL},
        {"rate above", {SAMPLER_FORMAT_16BIT, 1, 192001, 1, values}, EINVAL},
        {"negative frames", {SAMPLER_FORMAT_16BIT, 1, 44100, -1, values}, EINVAL},
        {"frames without data", {SAMPLER_FORMAT_16BIT, 1, 44100, 1, nullptr}, EINVAL},
        // 2^27 + 1 stereo float frames take 8 x (2^27 + 1) bytes, 8 more than 2^30.
        {"too long", {SAMPLER_FORMAT_FLOAT, 2, 44100, (1 << 27) + 1, values}, EFBIG},
    };
    const std::string path = temp_path("kept.wav");
    const bytes old{'o', 'l', 'd'};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bytes out;
        EXPECT_EQ(wav_write(c.sample, append, &out), c.answer);
        EXPECT_TRUE(out.empty());
        // The file of that name stays as it was, with no temporary beside it.
        write_file(path, old);
        EXPECT_EQ(wav_write_file(path.c_str(), c.sample), c.answer);
        EXPECT_EQ(read_file(path), old);
        int files = 0;
        for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
            files += e.path().filename().string().find("kept.wav") != std::string::npos;
        EXPECT_EQ(files, 1);
    }
}

TEST_F(WavFile, WriterStopsAtTheFirstFailure) {
    uint8_t values[8192] = {};
    const wav_sample s{SAMPLER_FORMAT_8BIT, 1, 44100, 8192, values};
    struct counting {
        int calls = 0;
    } count;
    auto fail_second = [](const void*, int32_t, void* target) {
        return ++static_cast<counting*>(target)->calls == 2 ? ENOSPC : 0;
    };
    EXPECT_EQ(wav_write(s, fail_second, &count), ENOSPC);
    EXPECT_EQ(count.calls, 2);  // the header, then the first 4096 values
}

// The export's head goes through the same writer of the head: its 16-bit
// stereo song of 100000 frames has 400000 data bytes and a form of 400036.
TEST_F(WavFile, HeaderOfTheExport) {
    uint8_t h[WAV_HEADER_BYTES];
    wav_put_header(h, WAV_TAG_PCM, 2, 44100, 16, 400000);
    bytes expected{'R', 'I', 'F', 'F'};
    put32(expected, 400036);
    expected = expected + bytes{'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0};
    put32(expected, 44100);
    put32(expected, 44100 * 4);
    expected = expected + bytes{4, 0, 16, 0, 'd', 'a', 't', 'a'};
    put32(expected, 400000);
    EXPECT_EQ(bytes(h, h + WAV_HEADER_BYTES), expected);
}

// Note 48 of a sample with relative note r and finetune t plays at the
// frequency value of (72 - r) x 64 - t / 2 (1/64 semitones; 4608 = 6 x 768
// is 8363 frames per second, 535232 >> 6).
TEST_F(WavFile, TuningPlaysASampleAtItsOwnRate) {
    struct tuning_case {
        int32_t rate, relative_note, finetune, plays_at;
    } cases[] = {
        {8363, 0, 0, 535232 >> 6},
        {16726, 12, 0, 535232 >> 5},   // one octave up
        {33452, 24, 0, 535232 >> 4},   // two
        {4181, -12, 0, 535232 >> 7},   // one down
        // 768 x log2(44100 / 8363) = 1842.2 steps: 28 semitones (1792) and
        // 50 steps (finetune 100); (72 - 28) x 64 - 50 = 2766 = 3 x 768 + 462.
        {44100, 28, 100, static_cast<int32_t>(freq_table[462] >> 3)},
        // 768 x log2(8000 / 8363) = -49.2 steps: -1 semitone (-64) and 15
        // steps (finetune 30); (72 + 1) x 64 - 15 = 4657 = 6 x 768 + 49.
        {8000, -1, 30, static_cast<int32_t>(freq_table[49] >> 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        int32_t relative_note = 99, finetune = 99;
        wav_tuning_for_rate(c.rate, &relative_note, &finetune);
        EXPECT_EQ(relative_note, c.relative_note);
        EXPECT_EQ(finetune, c.finetune);
        const int32_t plays_at = wav_rate_for_tuning(relative_note, finetune);
        EXPECT_EQ(plays_at, c.plays_at);
        // Within half a step of 1/64 semitone (2^(1/1536) - 1 = 0.045 %).
        EXPECT_NEAR(plays_at, c.rate, c.rate * 0.00046);
    }
}
