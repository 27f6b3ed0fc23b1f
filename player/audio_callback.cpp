// SPDX-License-Identifier: MIT
// The audio callback: renders the song engine into the stream's buffer, then
// applies the player's fade (out for a track change or a pause, in after a
// pause or a seek) and master volume to float buffers. While paused it
// renders only up to the frame where the fade reaches silence, and nothing
// after it, so that the song resumes at exactly that frame.
#include <cstdint>
#include <cstring>

#include "player/player.h"
#include "song/zarnow.h"
#include "sound/sound_stream.h"

std::atomic<float> master_volume{1.0f};
std::atomic<int> fade_out{0};
std::atomic<float> fade_gain{0.0f};
std::atomic<int> fade_in{0};
std::atomic<int> hold_song{0};

namespace {

float lowered(float gain) {
    gain -= FADE_STEP;
    return gain < 0 ? 0 : gain;
}

}  // namespace

int fade_frames_to_silence(float gain, int frames) {
    int n = 0;
    for (; n < frames && gain > 0; n++) gain = lowered(gain);
    return n;
}

int user_sound_callback(sound_stream* stream) {
    if (!stream) return 0;
    auto* engine = static_cast<zarnow_engine*>(stream->user_data.load(std::memory_order_acquire));
    if (!engine) return 0;
    int float_output = (stream->mode & SOUND_MODE_FLOAT32) ? 1 : 0;
    bool fading = fade_out.load(std::memory_order_acquire) != 0;
    int frames = stream->frames;
    if (fading && hold_song.load(std::memory_order_relaxed)) {
        frames = fade_frames_to_silence(fade_gain.load(std::memory_order_relaxed), frames);
        if (frames == 0) return 0;
    }
    zarnow_render(float_output, stream->buffer, frames, stream->channels, stream->sample_rate, stream->out_time,
                  engine);
    int channels = stream->channels;
    if (frames < stream->frames) {
        size_t sample_bytes = float_output ? sizeof(float) : sizeof(int16_t);
        std::memset(static_cast<char*>(stream->buffer) + static_cast<size_t>(frames) * channels * sample_bytes, 0,
                    static_cast<size_t>(stream->frames - frames) * channels * sample_bytes);
    }
    if (!float_output) return 1;
    auto* samples = static_cast<float*>(stream->buffer);
    if (fading) {
        float gain = fade_gain.load(std::memory_order_relaxed);
        for (int i = 0; i < frames; i++) {
            for (int c = 0; c < channels; c++) samples[i * channels + c] *= gain;
            gain = lowered(gain);
        }
        fade_gain.store(gain, std::memory_order_relaxed);
    } else if (fade_in.load(std::memory_order_relaxed)) {
        float gain = fade_gain.load(std::memory_order_relaxed);
        for (int i = 0; i < frames && gain < 1; i++) {
            for (int c = 0; c < channels; c++) samples[i * channels + c] *= gain;
            gain += FADE_STEP;
            if (gain > 1) gain = 1;
        }
        fade_gain.store(gain, std::memory_order_relaxed);
    }
    float volume = master_volume.load(std::memory_order_relaxed);
    if (volume != 1.0f) {
        int n = stream->frames * channels;
        for (int i = 0; i < n; i++) samples[i] *= volume;
    }
    return 1;
}
