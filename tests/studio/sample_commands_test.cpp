// SPDX-License-Identifier: MIT
// Samples of a Sampler through the document: a table of hand-made WAV files
// whose stored chunk bytes are compared with what each format becomes, the
// loop and tuning commands with their undo and redo judged by the saved
// bytes, refused commands and refused files that change nothing, and a
// sample exported back to WAV.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "modnet/sampler.h"
#include "modnet/types.h"
#include "studio/commands.h"
#include "studio/sample_commands.h"
#include "studio_fixture.h"

namespace {

// ---- hand-made WAV files ----

void put16(std::string& s, uint32_t v) { s.push_back(char(v & 255)), s.push_back(char(v >> 8 & 255)); }
// The low half goes first, as WAV numbers are little-endian: 8363 (0x20AB) becomes AB 20 00 00.
void put32(std::string& s, uint32_t v) { put16(s, v & 0xFFFF), put16(s, v >> 16); }

// A plain WAV file: "fmt " of 16 bytes, then "data" holding data.
std::string wav_file(int tag, int channels, uint32_t rate, int bits, const std::string& data) {
    std::string s = "RIFF";
    // The RIFF size leaves out its own 8-byte head: 4 for "WAVE", 8 + 16 for the format chunk, 8
    // for the data chunk's head, then the data. With 4 data bytes that is 40, in a file of 48
    // bytes.
    put32(s, static_cast<uint32_t>(4 + 8 + 16 + 8 + data.size()));
    s += "WAVEfmt ";
    put32(s, 16);
    put16(s, tag);
    put16(s, channels);
    put32(s, rate);
    put32(s, rate * channels * bits / 8);
    put16(s, channels * bits / 8);
    put16(s, bits);
    s += "data";
    put32(s, static_cast<uint32_t>(data.size()));
    return s + data;
}

// Each value is cut to one byte, so 0x80 and 0xFF keep their bit patterns even where char is
// signed. Zero bytes are kept too, since the string grows by push_back and not from a C string.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// The float's bits are copied unchanged and written low byte first: -1.0f is 0xBF800000 and gives
// 00 00 80 BF. The expected chunks are therefore compared bit for bit, without a tolerance.
std::string floats(std::initializer_list<float> values) {
    std::string s;
    for (float f : values) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        put32(s, u);
    }
    return s;
}

// ---- the song ----

// A Sampler (module slot 1) linked to the output, and a Generator (slot 2).
std::string sampler_song(const scratch_folder& folder) {
    test_document t;
    zarnow_engine* e = t.doc.song;
    // The Sampler has to be added before the Generator: kSampler names its slot as a constant, and
    // the cell below names it by number as well.
    int s = modnet_add_synth(sampler_handler, nullptr, 0, 100, 200, 0, e->net);
    modnet_make_link(0, s, e->net);
    modnet_add_synth(generator_handler, nullptr, 0, 300, 200, 0, e->net);
    zarnow_new_pattern(16, 1, 0, 0, e);
    // Cells count modules from 1, so module byte 2 means slot 1, the Sampler.
    e->patterns[0]->data[0] = zarnow_cell{48, 0, 2, 0, 0, 0};
    return save_song(t, folder, "sampler.zarnow");
}

constexpr int kSampler = 1;

// Copies a module's chunk into a string. A chunk that is absent, or whose size can't be read,
// gives "(none)", so a comparison fails with a readable value and no null pointer is read. When
// the chunk is absent, flags keeps what the caller put there.
std::string chunk(zarnow_engine* e, int module, int n, int32_t* flags = nullptr) {
    const void* p = modnet_get_chunk(module, n, e->net);
    int32_t size = 0;
    if (!p || modnet_get_chunk_info(module, n, e->net, &size, flags)) return "(none)";
    return std::string(static_cast<const char*>(p), static_cast<size_t>(size));
}

// Chunk 0 belongs to the whole instrument; after it each sample has two chunks, its header at 2 x
// sample + 1 and its data at 2 x sample + 2. Sample 1 thus has header chunk 3 and data chunk 4.
// The field comes back unsigned, so a signed byte of -5 reads as 0xFB.
uint32_t header_field(zarnow_engine* e, int sample, int32_t offset, int size) {
    const std::string h = chunk(e, kSampler, 2 * sample + 1);
    return sampler_chunk_get(h.data(), static_cast<int32_t>(h.size()), offset, size);
}

uint32_t samples_counted(zarnow_engine* e) {
    const std::string ins = chunk(e, kSampler, 0);
    return sampler_chunk_get(ins.data(), static_cast<int32_t>(ins.size()), SAMPLER_INS(samples_num), 2);
}

// Goes through a real file, because the import takes a path. The file's name matters: it becomes
// the sample's name and opens the message of a refusal. A second call with the same name
// overwrites the file. Without a why buffer the message goes to a local one and is dropped.
// Returns the import's own result, 0 when the sample was taken.
int import_bytes(test_document& t, int sample, const std::string& file, const scratch_folder& folder,
                 const char* name = "take.wav", char* why = nullptr) {
    const std::string path = folder.file(name);
    write_bytes(path, file);
    char message[DOCUMENT_MESSAGE_BYTES] = "";
    return import_sample_file(&t.doc, kSampler, sample, path.c_str(), why ? why : message);
}

// Compares the saved form of both engines, so a command that reached only one of them shows up
// whatever part of the song it changed.
void expect_mirrored(test_document& t, const char* when) {
    EXPECT_TRUE(song_bytes(t.doc.song) == song_bytes(t.doc.sound)) << "the playing copy follows the song " << when;
}

}  // namespace

TEST(SampleImport, EachFormatIsStoredAsTheSamplerKeepsIt) {
    struct format_case {
        const char* what;
        std::string file;
        // A frame holds one value for each channel: 8 data bytes of 16-bit stereo are 8 / (2 x 2)
        // = 2 frames.
        int32_t frames;
        uint32_t type;         // the header's type byte: format bits | stereo
        // Bytes per stored value, plus 8 for stereo: 16-bit stereo has 2 + 8 = 10. It follows the
        // stored width and not the file's, so a 24-bit file has 4.
        int32_t data_flags;    // the data chunk's flags
        std::string stored;    // the data chunk
    };
    // In the type column 8-bit data adds nothing, 16-bit adds 0x10, float adds 0x20 and stereo
    // adds 0x40. Integers of 24 and 32 bits share 0x20 with float files, because they are stored
    // as floats.
    const format_case cases[] = {
        // WAV's 8-bit values are unsigned around 128; the Sampler's signed: v - 128.
        {"8-bit mono", wav_file(1, 1, 8363, 8, bytes({0x00, 0x80, 0xFF, 0x7F})), 4, 0x00, 1,
         bytes({0x80, 0x00, 0x7F, 0xFF})},
        {"8-bit stereo", wav_file(1, 2, 8363, 8, bytes({0x81, 0x7E})), 1, 0x40, 1 + 8, bytes({0x01, 0xFE})},
        // 16-bit values stay as they are: -32768, 32767 | 1, -2.
        {"16-bit stereo", wav_file(1, 2, 8363, 16, bytes({0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00, 0xFE, 0xFF})), 2,
         0x10 | 0x40, 2 + 8, bytes({0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00, 0xFE, 0xFF})},
        {"16-bit mono", wav_file(1, 1, 8363, 16, bytes({0x34, 0x12})), 1, 0x10, 2, bytes({0x34, 0x12})},
        // 24-bit values v become the float v / 2^23: -8388608 -> -1,
        // 8388607 -> 8388607/8388608, 1 -> 2^-23 (all exact in a float).
        {"24-bit mono", wav_file(1, 1, 8363, 24, bytes({0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00})), 3,
         0x20, 4, floats({-1.0f, 8388607.0f / 8388608.0f, 1.0f / 8388608.0f})},
        // 32-bit values v become v / 2^31: -2^31 -> -1, 2^30 -> 0.5 | 2^29 -> 0.25, -2^30 -> -0.5.
        {"32-bit stereo", wav_file(1, 2, 8363, 32, bytes({0, 0, 0, 0x80, 0, 0, 0, 0x40, 0, 0, 0, 0x20, 0, 0, 0, 0xC0})),
         2, 0x20 | 0x40, 4 + 8, floats({-1.0f, 0.5f, 0.25f, -0.5f})},
        // Float samples keep their bits.
        {"float mono", wav_file(3, 1, 8363, 32, floats({0.25f, -0.75f, 1.5f})), 3, 0x20, 4,
         floats({0.25f, -0.75f, 1.5f})},
        {"float stereo", wav_file(3, 2, 8363, 32, floats({0.125f, -1.0f})), 1, 0x20 | 0x40, 4 + 8,
         floats({0.125f, -1.0f})},
    };
    scratch_folder folder;
    const std::string path = sampler_song(folder);
    for (const format_case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new document for each format: in a shared one the later imports would replace an
        // existing sample, and the header defaults checked below could be left over from the case
        // before.
        test_document t;
        open_song(t, path);
        ASSERT_EQ(import_bytes(t, 0, c.file, folder), 0);
        // No case expects -1, so flags that were never filled in can't pass for a match.
        int32_t flags = -1;
        EXPECT_TRUE(chunk(t.doc.song, kSampler, 2, &flags) == c.stored) << "the sample data chunk";
        EXPECT_EQ(flags, c.data_flags);
        EXPECT_EQ(header_field(t.doc.song, 0, SAMPLER_SMP(length), 4), static_cast<uint32_t>(c.frames));
        EXPECT_EQ(header_field(t.doc.song, 0, SAMPLER_SMP(type), 1), c.type);
        EXPECT_EQ(header_field(t.doc.song, 0, SAMPLER_SMP(volume), 1), 64u);
        EXPECT_EQ(header_field(t.doc.song, 0, SAMPLER_SMP(panning), 1), 128u);
        EXPECT_EQ(header_field(t.doc.song, 0, SAMPLER_SMP(loop_length), 4), 0u) << "no loop";
        // 8363 frames per second is the rate note 48 plays at untuned.
        EXPECT_EQ(header_field(t.doc.song, 0, SAMPLER_SMP(relative_note), 1), 0u);
        EXPECT_EQ(header_field(t.doc.song, 0, SAMPLER_SMP(finetune), 1), 0u);
        // Nine bytes are the eight of "take.wav" and the zero that ends the name.
        EXPECT_EQ(chunk(t.doc.song, kSampler, 1).substr(SAMPLER_SMP(name), 9), "take.wav" + std::string(1, '\0'));
        EXPECT_EQ(samples_counted(t.doc.song), 1u);
        expect_mirrored(t, "after the import");
        // Saved and loaded again, the chunk is the same.
        char why[DOCUMENT_MESSAGE_BYTES];
        const std::string saved = folder.file("saved.zarnow");
        ASSERT_EQ(document_save_as(&t.doc, saved.c_str(), why), 0) << why;
        test_document again;
        open_song(again, saved);
        EXPECT_TRUE(chunk(again.doc.song, kSampler, 2) == c.stored);
    }
}

TEST(SampleImport, ARateOtherThanTheSamplersIsTunedToPlayAtItsPitch) {
    scratch_folder folder;
    test_document t;
    open_song(t, sampler_song(folder));
    // 44100 / 8363 = 5.2732..., log2 of it 2.39862, times 12 = 28.783
    // semitones: relative note 28, and 0.783 * 128 = 100.3 1/128 semitones,
    // 100 as the nearest even finetune.
    ASSERT_EQ(import_bytes(t, 0, wav_file(1, 1, 44100, 16, bytes({0, 0})), folder), 0);
    EXPECT_EQ(header_field(t.doc.song, 0, SAMPLER_SMP(relative_note), 1), 28u);
    EXPECT_EQ(header_field(t.doc.song, 0, SAMPLER_SMP(finetune), 1), 100u);
    const sample_info info = sample_info_of(t.doc.song, kSampler, 0);
    // Rounding to an even finetune can be off by as much as one step of 1/128 semitone, which is
    // about 19.9 frames per second at this rate. The tolerance of 44100 x 0.0005 = 22.05 is just
    // above that.
    EXPECT_NEAR(info.rate, 44100, 44100 * 0.0005) << "within a 1/128 semitone";
}

TEST(SampleCommands, EachCommandItsUndoAndItsRedo) {
    scratch_folder folder;
    const std::string path = sampler_song(folder);
    // Two bytes for each of 8363 frames. The fill 0x11 differs from the base sample's 0x22, so
    // data left from the old sample would be noticed.
    const std::string one_second = wav_file(1, 1, 8363, 16, std::string(2 * 8363, '\x11'));
    // The base song with 1000 frames of 16-bit stereo in sample 0.
    std::string base;
    {
        test_document t;
        open_song(t, path);
        // 4000 bytes / (2 channels x 2 bytes) = 1000 frames, the length that the ping-pong case
        // below loops to its end.
        ASSERT_EQ(import_bytes(t, 0, wav_file(1, 2, 22050, 16, std::string(4000, '\x22')), folder), 0);
        char why[DOCUMENT_MESSAGE_BYTES];
        base = folder.file("base.zarnow");
        ASSERT_EQ(document_save_as(&t.doc, base.c_str(), why), 0) << why;
    }
    struct command_case {
        const char* what;
        // Has to return 0 and leave exactly one step in the history, as the loop below undoes it
        // once and then expects nothing more to undo.
        std::function<int(test_document&)> run;
        // Runs twice, after the command and again after the redo, so it may only read the
        // document.
        std::function<void(test_document&)> expect;
    };
    // Loop and tuning travel together in one sample_info, so a loop case also passes a relative
    // note and a finetune, and the tuning case also passes "no loop". Fields not named here are
    // zero.
    const auto settings = [](int32_t type, int32_t start, int32_t length, int32_t note, int32_t fine) {
        sample_info v{};
        v.loop_type = type, v.loop_start = start, v.loop_length = length, v.relative_note = note, v.finetune = fine;
        return v;
    };
    const command_case cases[] = {
        {"an import into a second slot counts two samples",
         [&](test_document& t) { return import_bytes(t, 1, one_second, folder); },
         [](test_document& t) {
             EXPECT_EQ(samples_counted(t.doc.song), 2u);
             EXPECT_EQ(header_field(t.doc.song, 1, SAMPLER_SMP(length), 4), 8363u);
             EXPECT_EQ(chunk(t.doc.song, kSampler, 4).size(), 2u * 8363);
         }},
        {"an import over a sample replaces it",
         [&](test_document& t) { return import_bytes(t, 0, one_second, folder); },
         [](test_document& t) {
             EXPECT_EQ(samples_counted(t.doc.song), 1u);
             EXPECT_EQ(header_field(t.doc.song, 0, SAMPLER_SMP(type), 1), 0x10u) << "16-bit mono now";
             EXPECT_EQ(chunk(t.doc.song, kSampler, 2), std::string(2 * 8363, '\x11'));
         }},
        {"a forward loop",
         [&](test_document& t) {
             document_command c = sample_settings(kSampler, 0, settings(SAMPLER_LOOP_FORWARD, 100, 50, 12, 0), nullptr);
             return document_apply(&t.doc, &c);
         },
         [](test_document& t) {
             // 0x50 is 16-bit (0x10) with stereo (0x40) from the import; the loop type sits in the
             // low bits and must leave those two as they were.
             EXPECT_EQ(header_field(t.doc.song, 0, SAMPLER_SMP(type), 1), 0x50u | SAMPLER_LOOP_FORWARD);
             EXPECT_EQ(header_field(t.doc.song, 0, SAMPLER_SMP(loop_start), 4), 100u);
             EXPECT_EQ(header_field(t.doc.song, 0, SAMPLER_SMP(loop_length), 4), 50u);
         }},
        {"a ping-pong loop to the last frame",
         [&](test_document& t) {
             // Start 0 + length 1000 equals the frame count, the longest loop that is still
             // allowed.
             document_command c =
                 sample_settings(kSampler, 0, settings(SAMPLER_LOOP_PINGPONG, 0, 1000, 12, 0), nullptr);
             return document_apply(&t.doc, &c);
         },
         [](test_document& t) {
             EXPECT_EQ(header_field(t.doc.song, 0, SAMPLER_SMP(type), 1), 0x50u | SAMPLER_LOOP_PINGPONG);
             EXPECT_EQ(header_field(t.doc.song, 0, SAMPLER_SMP(loop_length), 4), 1000u);
         }},
        {"base note and fine tune",
         [&](test_document& t) {
             document_command c = sample_settings(kSampler, 0, settings(0, 0, 0, -5, -64), "tune");
             return document_apply(&t.doc, &c);
         },
         [](test_document& t) {
             EXPECT_EQ(header_field(t.doc.song, 0, SAMPLER_SMP(relative_note), 1), 0xFBu) << "-5 as a signed byte";
             EXPECT_EQ(header_field(t.doc.song, 0, SAMPLER_SMP(finetune), 1), 0xC0u) << "-64";
             EXPECT_STREQ(document_undo_label(&t.doc), "tune");
         }},
    };
    for (const command_case& c : cases) {
        SCOPED_TRACE(c.what);
        test_document t;
        open_song(t, base);
        const std::string before = song_bytes(t.doc.song);
        ASSERT_EQ(c.run(t), 0);
        c.expect(t);
        expect_mirrored(t, "after the command");
        EXPECT_EQ(t.doc.changed, 1);
        const std::string after = song_bytes(t.doc.song);
        // Without this a command that did nothing would pass the undo and redo comparisons below.
        EXPECT_FALSE(after == before);
        ASSERT_EQ(document_undo(&t.doc), 0);
        EXPECT_TRUE(song_bytes(t.doc.song) == before) << "undo gives the song as it was";
        expect_mirrored(t, "after the undo");
        // The document was just opened and has one step, so undoing it leads back to the state of
        // the file and the changed mark has to go.
        EXPECT_EQ(t.doc.changed, 0);
        // An import writes the instrument's sample count, a header and a data chunk, yet all of it
        // must be undone together. A second undo returns 1 because the history is empty.
        EXPECT_EQ(document_undo(&t.doc), 1) << "the change was one step";
        ASSERT_EQ(document_redo(&t.doc), 0);
        EXPECT_TRUE(song_bytes(t.doc.song) == after) << "redo gives the song as the command left it";
        c.expect(t);
        expect_mirrored(t, "after the redo");
    }
}

TEST(SampleCommands, RefusedCommandsAndFilesChangeNothing) {
    scratch_folder folder;
    test_document t;
    open_song(t, sampler_song(folder));
    // 200 frames at 8363 per second, so the sample has no loop, relative note 0 and finetune 0.
    // The "no change at all" case depends on this: its settings, all zero, equal what is already
    // stored.
    ASSERT_EQ(import_bytes(t, 0, wav_file(1, 1, 8363, 8, std::string(200, '\x40')), folder), 0);
    const std::string before = song_bytes(t.doc.song);
    // The label is kept as a pointer, and the checks below compare the address, not the text.
    const char* label = document_undo_label(&t.doc);
    const auto settings = [](int32_t type, int32_t start, int32_t length, int32_t note, int32_t fine) {
        sample_info v{};
        v.loop_type = type, v.loop_start = start, v.loop_length = length, v.relative_note = note, v.finetune = fine;
        return v;
    };
    struct refused {
        const char* what;
        document_command command;
    };
    // The numbers lie just outside what is allowed: 150 + 51 = 201 passes the 200 frames, and 128
    // and -129 are the first values beyond a signed byte.
    const refused commands[] = {
        {"a loop past the last frame", sample_settings(kSampler, 0, settings(1, 150, 51, 0, 0), nullptr)},
        {"a negative loop start", sample_settings(kSampler, 0, settings(1, -1, 10, 0, 0), nullptr)},
        {"an unknown loop type", sample_settings(kSampler, 0, settings(3, 0, 10, 0, 0), nullptr)},
        {"a relative note beyond a byte", sample_settings(kSampler, 0, settings(0, 0, 0, 128, 0), nullptr)},
        {"a finetune beyond a byte", sample_settings(kSampler, 0, settings(0, 0, 0, 0, -129), nullptr)},
        {"an empty sample slot", sample_settings(kSampler, 1, settings(1, 0, 10, 0, 0), nullptr)},
        {"no change at all", sample_settings(kSampler, 0, settings(0, 0, 0, 0, 0), nullptr)},
        {"a module that is no Sampler", sample_settings(2, 0, settings(1, 0, 10, 0, 0), nullptr)},
        {"a sample slot past the last", import_sample(kSampler, SAMPLER_MAX_SAMPLES, nullptr, "x")},
    };
    for (const refused& r : commands) {
        SCOPED_TRACE(r.what);
        // document_apply takes a pointer it may write through, and the table is const, so it gets
        // a copy.
        document_command c = r.command;
        EXPECT_EQ(document_apply(&t.doc, &c), 1);
        EXPECT_TRUE(song_bytes(t.doc.song) == before);
        EXPECT_EQ(document_undo_label(&t.doc), label) << "no new step";
    }
    const std::string pcm(64, '\x10');
    std::string riff_too_large = wav_file(1, 1, 8363, 8, pcm);
    // Bytes 4 to 7 are the RIFF size. It now says 0x1000 = 4096, while the whole file has 44 + 64
    // = 108 bytes.
    riff_too_large.replace(4, 4, bytes({0x00, 0x10, 0, 0}));
    std::string truncated = wav_file(1, 2, 8363, 16, pcm);
    // The format chunk's body covers bytes 20 to 35, so a cut at 30 keeps the tag, channels and
    // rate and ends in the middle of the byte rate.
    truncated.resize(30);
    std::string zero_channels = wav_file(1, 1, 8363, 8, pcm);
    // Byte 22 is the low byte of the channel count; the high byte is already 0.
    zero_channels[22] = 0;
    std::string huge_length = wav_file(1, 1, 8363, 8, pcm);
    // Bytes 40 to 43 are the data chunk's length, here 0x7FFFFFF0, nearly 2 GB, with only 64 bytes
    // behind it. The RIFF size stays correct, so the data length alone is wrong.
    huge_length.replace(40, 4, bytes({0xF0, 0xFF, 0xFF, 0x7F}));
    struct refused_file {
        const char* what;
        std::string file;
    };
    const refused_file files[] = {
        {"a RIFF size larger than the file", riff_too_large},
        {"a file cut inside its format chunk", truncated},
        {"zero channels", zero_channels},
        {"a huge declared length", huge_length},
        {"no RIFF file at all", std::string("just some text, not a sound")},
        {"a compressed format", wav_file(2, 1, 8363, 4, pcm)},
    };
    for (const refused_file& f : files) {
        SCOPED_TRACE(f.what);
        char why[DOCUMENT_MESSAGE_BYTES] = "";
        // Slot 0 already holds a sample, so a refused file must leave the old one in place and not
        // clear it first.
        EXPECT_EQ(import_bytes(t, 0, f.file, folder, "bad.wav", why), 1);
        EXPECT_EQ(std::strncmp(why, "bad.wav: ", 9), 0) << why;
        // The prefix takes 9 characters, so more than 12 asks for at least 4 characters of reason
        // after it.
        EXPECT_GT(std::strlen(why), 12u) << "a reason in words";
        EXPECT_TRUE(song_bytes(t.doc.song) == before);
        EXPECT_EQ(document_undo_label(&t.doc), label);
    }
    char why[DOCUMENT_MESSAGE_BYTES] = "";
    // Called directly, because import_bytes would create the file first.
    EXPECT_EQ(import_sample_file(&t.doc, kSampler, 0, folder.file("missing.wav").c_str(), why), 1);
    EXPECT_TRUE(song_bytes(t.doc.song) == before);
}

TEST(SampleExport, ASampleGoesBackToTheWavItCameFrom) {
    scratch_folder folder;
    test_document t;
    open_song(t, sampler_song(folder));
    // Files of 24-bit and 32-bit integers are left out, since they are stored as floats. All cases
    // use 8363 frames per second, which needs no tuning; another rate is rounded to a finetune and
    // might not come back exactly.
    struct export_case {
        const char* what;
        std::string file;
    };
    // Formats the Sampler keeps as they come write back byte for byte.
    const export_case cases[] = {
        {"8-bit stereo", wav_file(1, 2, 8363, 8, bytes({0x00, 0x80, 0xFF, 0x7F, 0x10, 0x20}))},
        {"16-bit mono", wav_file(1, 1, 8363, 16, bytes({0x00, 0x80, 0xFF, 0x7F}))},
        {"float stereo", wav_file(3, 2, 8363, 32, floats({0.5f, -0.25f, 1.0f, 0.0f}))},
    };
    for (const export_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The document is shared, so from the second case on the import replaces a sample of
        // another format, and the export must show nothing of the old one.
        ASSERT_EQ(import_bytes(t, 0, c.file, folder), 0);
        const std::string out = folder.file("out.wav");
        ASSERT_EQ(sample_export(t.doc.song, kSampler, 0, out.c_str()), 0);
        FILE* f = std::fopen(out.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        // The largest case is 44 + 16 = 60 bytes, so 4096 leaves room for an export that is too
        // long to be read and fail the comparison; the resize then trims to the bytes read.
        std::string back(4096, '\0');
        back.resize(std::fread(&back[0], 1, back.size(), f));
        std::fclose(f);
        EXPECT_TRUE(back == c.file) << "the WAV as it was imported";
    }
    EXPECT_NE(sample_export(t.doc.song, kSampler, 5, folder.file("none.wav").c_str()), 0) << "an empty slot";
}
