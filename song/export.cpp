// WAV export: renders one pass of the song on the calling thread, in chunks
// of 32768 frames through one buffer, while the audio thread is held off.
#include <cstring>

#include "base/dprint.h"
#include "base/mem.h"
#include "base/v3file.h"
#include "song/block_reader.h"
#include "song/song_internal.h"
#include "sound/sound_stream.h"

volatile int32_t zarnow_export_abort;

namespace {

constexpr int32_t kChunkFrames = 32768;
constexpr int32_t kProgressFrames = 64000;
constexpr int kHeaderBytes = 44;

struct wav_layout {
    int32_t format_tag, bytes_per_sample;
};

void write_header(v3_file f, const wav_layout& w, int32_t sample_rate, int32_t frames) {
    uint8_t h[kHeaderBytes];
    int32_t data_size = frames * 2 * w.bytes_per_sample;
    std::memcpy(h, "RIFF", 4);
    block_put_int32(h + 4, data_size + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    block_put_int32(h + 16, 16);
    h[20] = static_cast<uint8_t>(w.format_tag);
    h[21] = 0;
    h[22] = 2;  // channels
    h[23] = 0;
    block_put_int32(h + 24, sample_rate);
    block_put_int32(h + 28, sample_rate * 2 * w.bytes_per_sample);
    h[32] = static_cast<uint8_t>(2 * w.bytes_per_sample);  // block align
    h[33] = 0;
    h[34] = static_cast<uint8_t>(8 * w.bytes_per_sample);
    h[35] = 0;
    std::memcpy(h + 36, "data", 4);
    block_put_int32(h + 40, data_size);
    v3_write(h, 1, kHeaderBytes, f);
}

// Playback from line 0 without waiting: the export's own render calls carry
// the queued play request out.
void prepare_from_start(zarnow_engine* e) {
    e->line = 0;
    e->tick_counter = zarnow_tick_size(e->bpm, e->net->sampling_freq);
    zarnow_sort_patterns(e);
    zarnow_rebuild_playing(0, e);
    zarnow_clear_track_effects(e);
    e->line = -1;
    zarnow_cell play{};
    play.note = ZARNOW_PLAY;
    zarnow_send_event(&play, 0, e);
    e->pattern_loop = -1;
}

}  // namespace

int zarnow_export_to_wav(const char* file_name, int format, zarnow_progress_callback progress, void* user_data,
                         zarnow_engine* e) {
    if (!e || !e->initialized || !e->net) return 0;
    zarnow_stop(e);
    sound_stream_lock();
    int32_t length = zarnow_get_song_length(e);
    dprint("Song length (frames): %d\n", length);
    const wav_layout w = format == 1 ? wav_layout{3, 4} : wav_layout{1, 2};
    // The data size field is 32 bits: longer songs are cut to what it holds.
    const int32_t max_frames = (INT32_MAX - 36) / (2 * w.bytes_per_sample);
    if (length > max_frames) length = max_frames;
    const int32_t sample_rate = e->net->sampling_freq;
    void* buffer = mem_new(0, kChunkFrames * 2 * w.bytes_per_sample, "zarnow_export_to_wav");
    prepare_from_start(e);
    v3_file f = buffer ? v3_open(file_name, "wb") : 0;
    if (f) {
        write_header(f, w, sample_rate, length);
        int32_t written = 0, since_report = 0;
        while (written < length && !zarnow_export_abort) {
            int32_t n = length - written < kChunkFrames ? length - written : kChunkFrames;
            zarnow_render(format == 1, buffer, n, 2, sample_rate, 0, e);
            v3_write(buffer, 1, n * 2 * w.bytes_per_sample, f);
            written += n;
            since_report += n;
            if (since_report > kProgressFrames) {
                if (progress && length >= 256) progress(user_data, (written & ~255) / (length / 256));
                since_report = 0;
            }
        }
        v3_close(f);
    }
    mem_free(buffer);
    zarnow_export_abort = 0;
    sound_stream_unlock();
    zarnow_stop(e);
    return 0;
}
