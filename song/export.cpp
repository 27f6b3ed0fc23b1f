// SPDX-License-Identifier: MIT
// WAV export: renders one pass of the song on the calling thread, in chunks
// of 32768 frames through one buffer, while the audio thread is held off.
// The bytes go to a writer the caller supplies, or to a file of the file
// layer; the export stops at the first failure and answers its errno value.
#include <cerrno>

#include "base/dprint.h"
#include "base/mem.h"
#include "base/v3file.h"
#include "song/shared_fields.h"
#include "song/song_internal.h"
#include "song/wav_file.h"
#include "sound/sound_stream.h"

std::atomic<int32_t> zarnow_export_abort;

namespace {

constexpr int32_t kChunkFrames = 32768;
constexpr int32_t kProgressFrames = 64000;
// The RIFF size field (data size + 36) is written as a signed 32-bit value,
// so the data may hold at most INT32_MAX - 36 bytes.
constexpr int32_t kMaxDataBytes = INT32_MAX - (WAV_HEADER_BYTES - 8);

struct wav_layout {
    int32_t format_tag, bytes_per_sample;
};

wav_layout layout_of(int format) { return format == 1 ? wav_layout{3, 4} : wav_layout{1, 2}; }

// The errno value of a failed call, EIO when the call left none.
int failure_code() { return errno ? errno : EIO; }

int write_header(zarnow_wav_writer write, void* target, const wav_layout& w, int32_t sample_rate,
                 int32_t frames) {
    uint8_t h[WAV_HEADER_BYTES];
    wav_put_header(h, w.format_tag, 2, sample_rate, 8 * w.bytes_per_sample,
                   static_cast<uint32_t>(frames * 2 * w.bytes_per_sample));
    return write(h, WAV_HEADER_BYTES, target);
}

// The song's position before line 0, so that the first tick starts it.
void prepare_from_start(zarnow_engine* e) {
    shared_poke(&e->line, 0);
    zarnow_sort_patterns(e);
    zarnow_rebuild_playing(0, e);
    zarnow_clear_track_effects(e);
    shared_poke(&e->line, -1);
    e->pattern_loop = -1;
}

// Plays from the start (at the song's tempo, with every module's note-start
// state and the shared noise as in a new engine), the request carried out
// here at once, so that the first render call begins with the first tick,
// whatever tempo an earlier play left. Only when a render follows: the song
// then stops again at the end of the export.
void play_from_start(zarnow_engine* e) {
    zarnow_cell play{};
    play.note = ZARNOW_PLAY_FROM_START;
    zarnow_send_event(&play, 0, e);
    zarnow_carry_out_requests(e);
}

// Writes the header and length frames through the writer; answers 0, the
// writer's answer at its first failure, or EINTR when the abort flag ended
// the render early.
int write_song(zarnow_wav_writer write, void* target, int format, void* buffer, int32_t length,
               zarnow_progress_callback progress, void* user_data, zarnow_engine* e) {
    const wav_layout w = layout_of(format);
    const int32_t sample_rate = e->net->sampling_freq;
    int result = write_header(write, target, w, sample_rate, length);
    int32_t written = 0, since_report = 0;
    while (result == 0 && written < length) {
        if (zarnow_export_abort) return EINTR;
        if (written == 0) play_from_start(e);
        int32_t n = length - written < kChunkFrames ? length - written : kChunkFrames;
        zarnow_render(format == 1, buffer, n, 2, sample_rate, 0, e);
        result = write(buffer, n * 2 * w.bytes_per_sample, target);
        written += n;
        since_report += n;
        if (result == 0 && since_report > kProgressFrames) {
            if (progress && length >= 256) progress(user_data, (written & ~255) / (length / 256));
            since_report = 0;
        }
    }
    return result;
}

// A file of the file layer, created at the first write, so that an export
// refused before its first byte leaves no file.
struct file_target {
    const char* name;
    v3_file file;
};

int write_to_file(const void* bytes, int32_t size, void* target) {
    auto* t = static_cast<file_target*>(target);
    errno = 0;
    if (!t->file) t->file = v3_open(t->name, "wb");
    if (!t->file) return failure_code();
    errno = 0;
    return v3_write(bytes, 1, size, t->file) == size ? 0 : failure_code();
}

}  // namespace

int32_t zarnow_wav_max_frames(int format) { return kMaxDataBytes / (2 * layout_of(format).bytes_per_sample); }

int zarnow_export_wav(zarnow_wav_writer write, void* target, int format, zarnow_progress_callback progress,
                      void* user_data, zarnow_engine* e) {
    if (!e || !e->initialized || !e->net || !write) return EINVAL;
    // A playing song is stopped and then, stopped, cleaned (the stop request
    // of a stopped song is the clean-all), so that the export never begins
    // with the tails of what played before.
    const bool was_playing = e->playing.load(std::memory_order_acquire);
    zarnow_stop(e);
    if (was_playing) zarnow_stop(e);
    sound_stream_lock();
    int32_t length = zarnow_get_song_length(e);
    dprint("Song length (frames): %d\n", length);
    int result = 0;
    void* buffer = nullptr;
    if (length > zarnow_wav_max_frames(format)) {
        result = EFBIG;
    } else {
        buffer = mem_new(0, kChunkFrames * 2 * layout_of(format).bytes_per_sample, "zarnow_export_to_wav");
        if (!buffer) result = ENOMEM;
    }
    prepare_from_start(e);
    if (result == 0) result = write_song(write, target, format, buffer, length, progress, user_data, e);
    mem_free(buffer);
    zarnow_export_abort = 0;
    sound_stream_unlock();
    zarnow_stop(e);
    return result;
}

int zarnow_export_to_wav(const char* file_name, int format, zarnow_progress_callback progress, void* user_data,
                         zarnow_engine* e) {
    file_target target{file_name, 0};
    int result = zarnow_export_wav(write_to_file, &target, format, progress, user_data, e);
    if (target.file) {
        errno = 0;
        if (v3_close(target.file) != 0 && result == 0) result = failure_code();
    }
    return result;
}
