// The audio callback: renders the song engine into the stream's buffer, then
// applies the player's fade-out and master volume to float buffers.
#include <cmath>

#include "player/player.h"
#include "song/zarnow.h"
#include "sound/sound_stream.h"

// The engine comes from the stream and fills its buffer, whose float samples are then scaled in
// place. These atomics bring the settings in without a lock, and fade_gain also keeps the fade's
// progress between buffers.
std::atomic<float> master_volume{1.0f};
std::atomic<int> fade_out{0};
std::atomic<float> fade_gain{0.0f};

int user_sound_callback(sound_stream* stream) {
    if (!stream) return 0;
    auto* engine = static_cast<zarnow_engine*>(stream->user_data.load(std::memory_order_acquire));
    if (!engine) return 0;
    int float_output = (stream->mode & SOUND_MODE_FLOAT32) ? 1 : 0;
    zarnow_render(float_output, stream->buffer, stream->frames, stream->channels, stream->sample_rate,
                  stream->out_time, engine);
    if (!float_output) return 1;
    auto* samples = static_cast<float*>(stream->buffer);
    int channels = stream->channels;
    if (fade_out.load(std::memory_order_relaxed)) {
        float gain = fade_gain.load(std::memory_order_relaxed);
        for (int i = 0; i < stream->frames; i++) {
            for (int c = 0; c < channels; c++) samples[i * channels + c] *= gain;
            // Lowered once per frame, not per sample, so that the channels of a frame share one
            // gain.
            gain -= FADE_STEP;
            // A negative gain would bring the sound back inverted and growing.
            if (gain < 0) gain = 0;
        }
        fade_gain.store(gain, std::memory_order_relaxed);
    }
    float volume = master_volume.load(std::memory_order_relaxed);
    // At exactly 1 the pass would change nothing.
    if (volume != 1.0f) {
        int n = stream->frames * channels;
        for (int i = 0; i < n; i++) samples[i] *= volume;
    }
    return 1;
}
