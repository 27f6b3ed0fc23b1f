// SPDX-License-Identifier: MIT
// FLAC output through libFLAC's stream encoder, which writes through the
// render output's own writer, so that pipes, devices and temporaries behave
// as they do for WAV. Built without libFLAC, the tool only says so.
#include "cli/flac_file.h"

#include <cerrno>

#ifdef ZARNOW_FLAC
#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// Seek points every ten seconds, so that players jump within a long file at once.
constexpr int kSeekPointSeconds = 10;

}  // namespace

// What libFLAC's callbacks get as their client pointer. The stream owns the encoder and the
// metadata blocks; the encoder keeps using the blocks until it finishes, so they must live as long
// as it does.
struct flac_stream {
    FLAC__StreamEncoder* encoder = nullptr;
    FLAC__StreamMetadata* blocks[2] = {};
    int block_count = 0;
    render_output* out = nullptr;
    int error = 0;  // the output's first failure
};

namespace {

// A callback can answer only a status, so the errno value is kept in the stream for flac_begin,
// flac_write and flac_end to return. After a first failure nothing more is written.
FLAC__StreamEncoderWriteStatus write_bytes(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                          uint32_t, uint32_t, void* client) {
    auto* s = static_cast<flac_stream*>(client);
    // libFLAC hands at most one frame or metadata block at a time, far below
    // what a 32-bit size holds.
    if (s->error == 0) s->error = write_output(buffer, static_cast<int32_t>(bytes), s->out);
    return s->error ? FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR : FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// Lets the encoder go back at the end to complete the header and the seek table. A failure here
// leaves the stream's error at 0, so flac_end reports it as EIO.
FLAC__StreamEncoderSeekStatus seek_to(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client) {
    auto* s = static_cast<flac_stream*>(client);
    return lseek(s->out->fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR
                                                                      : FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client) {
    auto* s = static_cast<flac_stream*>(client);
    // A move by zero from the current position answers the position and leaves it as it was.
    off_t at = lseek(s->out->fd, 0, SEEK_CUR);
    if (at < 0) return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
    *offset = static_cast<FLAC__uint64>(at);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

bool add_comment(FLAC__StreamMetadata* comments, const char* name, const std::string& value) {
    // An empty value counts as success: the tag is left out and the block stays good. Track 0
    // reaches this point as an empty text.
    if (value.empty()) return true;
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    // The first call allocates the entry's text; the false of the second hands that memory to the
    // block instead of copying it, so deleting the block frees it.
    return FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name, value.c_str()) &&
           FLAC__metadata_object_vorbiscomment_append_comment(comments, entry, false);
}

// The Vorbis comment block of the tags; null without memory.
FLAC__StreamMetadata* comment_block(const song_tags& tags) {
    FLAC__StreamMetadata* comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (comments && add_comment(comments, "TITLE", tags.title) && add_comment(comments, "ARTIST", tags.artist) &&
        add_comment(comments, "ALBUM", tags.album) &&
        add_comment(comments, "TRACKNUMBER", tags.track > 0 ? std::to_string(tags.track) : ""))
        return comments;
    // A half-filled block is freed here, so a null answer leaves the caller nothing to clean up.
    if (comments) FLAC__metadata_object_delete(comments);
    return nullptr;
}

// The seek table's template, filled in by the encoder; null without memory.
FLAC__StreamMetadata* seek_block(int32_t rate, int32_t frames) {
    FLAC__StreamMetadata* table = FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE);
    // The spacing is counted in samples per channel: at a rate of 44100, a point every 441000.
    // Sorting with true also drops duplicate points.
    if (table && FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(
                     table, static_cast<uint32_t>(rate) * kSeekPointSeconds, static_cast<FLAC__uint64>(frames)) &&
        FLAC__metadata_object_seektable_template_sort(table, true))
        return table;
    if (table) FLAC__metadata_object_delete(table);
    return nullptr;
}

// Also takes a stream only partly built: the encoder may be null and just block_count blocks
// exist. The encoder goes first, because it refers to the blocks.
void free_stream(flac_stream* s) {
    if (s->encoder) FLAC__stream_encoder_delete(s->encoder);
    for (int i = 0; i < s->block_count; i++) FLAC__metadata_object_delete(s->blocks[i]);
    delete s;
}

}  // namespace

bool flac_available() { return true; }

int flac_begin(render_output* out, int bits, int32_t rate, int32_t frames, const song_tags& tags,
               flac_stream** stream) {
    auto* s = new flac_stream;
    s->out = out;
    s->encoder = FLAC__stream_encoder_new();
    struct stat st;
    // Only a regular file counts as seekable. A pipe or device gets neither seek callbacks nor a
    // seek table, since the table's points could not be filled in afterwards.
    bool seekable = fstat(out->fd, &st) == 0 && S_ISREG(st.st_mode);
    FLAC__StreamMetadata* comments = comment_block(tags);
    if (comments) s->blocks[s->block_count++] = comments;
    FLAC__StreamMetadata* table = seekable && frames > 0 ? seek_block(rate, frames) : nullptr;
    if (table) s->blocks[s->block_count++] = table;
    FLAC__StreamEncoder* e = s->encoder;
    // A null table is a failure only where one was wanted, that is for a seekable output with
    // frames. The settings must all be made before the stream is initialised, as libFLAC refuses
    // them later; any refusal is answered as ENOMEM.
    bool ready = e && comments && (table || !seekable || frames == 0) && FLAC__stream_encoder_set_channels(e, 2) &&
                 FLAC__stream_encoder_set_bits_per_sample(e, static_cast<uint32_t>(bits)) &&
                 FLAC__stream_encoder_set_sample_rate(e, static_cast<uint32_t>(rate)) &&
                 FLAC__stream_encoder_set_compression_level(e, 5) &&
                 FLAC__stream_encoder_set_total_samples_estimate(e, static_cast<FLAC__uint64>(frames)) &&
                 FLAC__stream_encoder_set_metadata(e, s->blocks, static_cast<uint32_t>(s->block_count));
    if (!ready) {
        free_stream(s);
        return ENOMEM;
    }
    // Initialising already writes the stream's start through write_bytes, so a failing output can
    // show here. Its errno value is then in the stream; without one the settings were refused,
    // which gives EINVAL.
    FLAC__StreamEncoderInitStatus init =
        FLAC__stream_encoder_init_stream(e, write_bytes, seekable ? seek_to : nullptr, seekable ? tell : nullptr,
                                         nullptr, s);
    if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        int error = s->error ? s->error : EINVAL;
        // The caller's pointer is set only on success, so after a failure encoder_end still finds
        // null and does not free the stream twice.
        free_stream(s);
        return error;
    }
    *stream = s;
    return 0;
}

// frames counts stereo frames, so 4096 of them read 8192 integers. A failure that did not come
// from the output is answered as ENOMEM.
int flac_write(flac_stream* s, const int32_t* samples, int32_t frames) {
    if (FLAC__stream_encoder_process_interleaved(s->encoder, samples, static_cast<uint32_t>(frames))) return 0;
    return s->error ? s->error : ENOMEM;
}

int flac_end(flac_stream* s, bool complete) {
    int result = 0;
    // Finishing encodes the samples still held back and updates the header of a seekable file, so
    // an error can appear here though every flac_write succeeded. The error is read before
    // free_stream deletes the stream.
    if (complete && !FLAC__stream_encoder_finish(s->encoder)) result = s->error ? s->error : EIO;
    free_stream(s);
    return result;
}

#else  // built without libFLAC

struct flac_stream {};

bool flac_available() { return false; }
// Leaves the caller's stream pointer alone, so an encoder keeps its null and encoder_end returns
// the ENOSYS without calling flac_end.
int flac_begin(render_output*, int, int32_t, int32_t, const song_tags&, flac_stream**) { return ENOSYS; }
int flac_write(flac_stream*, const int32_t*, int32_t) { return ENOSYS; }
int flac_end(flac_stream*, bool) { return 0; }

#endif
