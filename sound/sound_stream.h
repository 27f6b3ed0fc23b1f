// Sound stream: opens the ALSA playback device and runs the audio thread that
// asks the application for every buffer (user_sound_callback), converts float
// samples to 16-bit and writes them, recovering from underruns. The main
// thread can hold the stream off (lock) to replace what the callback reads.
#pragma once
#include <alsa/asoundlib.h>
#include <atomic>
#include <cstdint>

enum { SOUND_MODE_INT16 = 1, SOUND_MODE_FLOAT32 = 2 };

// The fields shared by the two threads are atomics, so that each side sees
// the other's latest value on every read; the rest is written before the
// audio thread starts (mode, sample_rate, channels) or only by one thread
// (lock_depth by the main thread; buffer, frames, out_time by the audio
// thread, for the callback).
struct sound_stream {
    std::atomic<int32_t> lock_request;
    std::atomic<int32_t> lock_ack;
    int32_t lock_depth;
    // Read with `stream->user_data.load()` or by plain conversion to void*.
    std::atomic<void*> user_data;
    int32_t mode;
    int32_t sample_rate;
    int32_t channels;
    void* buffer;
    int32_t frames;
    int32_t out_time;
};

extern sound_stream g_sound_stream;

// Opens the device named by `audiodevice` (default "plughw:0,0") and starts
// the audio thread; 0 on success, 1 on failure after printing the reason.
int sound_stream_init(int mode, int sample_rate, int channels);
// Holds the application callback off and returns once the audio thread has
// confirmed; nests. Returns at once when no audio thread runs.
void sound_stream_lock();
void sound_stream_unlock();
// Stops the audio thread (waiting until it is gone) and closes the device.
void sound_stream_close();
// 1 while the audio thread runs (started and not yet ended).
int sound_stream_running();
// The (negative) ALSA error code of the last failure: the set-up step that
// failed in sound_stream_init, or the device write that ended the audio
// thread; 0 when there was none. snd_strerror gives its text.
int sound_stream_error();
int xrun_recovery(snd_pcm_t* handle, int error);

// Supplied by the application: fills stream->frames frames at stream->buffer
// and returns non-zero, or returns 0 to get silence.
int user_sound_callback(sound_stream* stream);
