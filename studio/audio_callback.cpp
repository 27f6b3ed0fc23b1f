// SPDX-License-Identifier: MIT
// The studio's audio callback: the sound stream's thread asks it for every
// buffer. It renders the document's sound copy (the stream's user data) and
// applies the master volume to float buffers, or holds the sound while an
// export runs. It allocates nothing, takes no lock and prints nothing.
#include "song/zarnow.h"
#include "sound/sound_stream.h"
#include "studio/transport.h"

int user_sound_callback(sound_stream* stream) {
    if (!stream) return 0;
    auto* engine = static_cast<zarnow_engine*>(stream->user_data.load(std::memory_order_acquire));
    if (!engine) return 0;
    int float_output = (stream->mode & SOUND_MODE_FLOAT32) ? 1 : 0;
    if (g_hold_sound.load(std::memory_order_acquire)) {
        // A render takes queued requests after its first block: a block of
        // one frame, and no more once they are carried out.
        if (zarnow_requests_queued(engine))
            zarnow_render(float_output, stream->buffer, 1, stream->channels, stream->sample_rate, stream->out_time, engine);
        return 0;
    }
    zarnow_render(float_output, stream->buffer, stream->frames, stream->channels, stream->sample_rate,
                  stream->out_time, engine);
    float volume = g_master_volume.load(std::memory_order_relaxed);
    if (!float_output || volume == 1.0f) return 1;
    auto* samples = static_cast<float*>(stream->buffer);
    int n = stream->frames * stream->channels;
    for (int i = 0; i < n; i++) samples[i] *= volume;
    return 1;
}
