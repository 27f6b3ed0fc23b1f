// SPDX-License-Identifier: MIT
// Sound stream: opens the ALSA playback device and runs the audio thread that
// asks the application for every buffer (user_sound_callback), converts float
// samples to 16-bit and writes them, recovering from underruns. The main
// thread can hold the stream off (lock) to replace what the callback reads.
// No wait of the main thread depends on the device: a device that stops
// taking data is noticed after a few buffer lengths, and the program goes on
// without sound.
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
    // The lock handshake: the main thread raises lock_request; the audio
    // thread raises in_callback before it looks at lock_request and lowers
    // it after the callback (or after skipping it), so that the main thread,
    // which raises lock_request before it looks at in_callback, knows the
    // callback is off once it sees in_callback low.
    std::atomic<int32_t> lock_request;  // written by the main thread
    std::atomic<int32_t> in_callback;   // written by the audio thread
    int32_t lock_depth;
    // Read with `stream->user_data.load()` or by plain conversion to void*.
    std::atomic<void*> user_data;
    int32_t mode;
    // The rate the device accepted, which may differ from the one asked for;
    // the songs are rendered at it.
    int32_t sample_rate;
    int32_t channels;
    void* buffer;
    int32_t frames;
    int32_t out_time;
};

extern sound_stream g_sound_stream;

// Opens the device named by `audiodevice` (default "plughw:0,0") and starts
// the audio thread; 0 on success, 1 on failure after printing the reason.
// g_sound_stream.sample_rate is then the rate the device plays.
int sound_stream_init(int mode, int sample_rate, int channels);
// Holds the application callback off and returns once it is not running;
// nests. Waits only for a callback under way, never for the device.
void sound_stream_lock();
void sound_stream_unlock();
// Stops the audio thread and closes the device. A thread held inside the
// device by a stall is left behind (it ends by itself if the device ever
// gives it back); the device is then closed by the next sound_stream_init.
void sound_stream_close();
// 1 while the audio thread runs (started and not yet ended).
int sound_stream_running();
// 1 while the audio thread runs but the device has taken no data for a few
// buffer lengths (and the thread is not in the callback): nothing is heard,
// and nothing the renderer is asked to do will be done. 0 otherwise.
int sound_stream_stalled();
// The (negative) ALSA error code of the last failure: the set-up step that
// failed in sound_stream_init, or the device write that ended the audio
// thread; 0 when there was none. snd_strerror gives its text.
int sound_stream_error();
// Main thread: says in the debug log what the device did since the last call
// (errors the audio thread recovered from, the error that ended it, a stall
// and its end). Returns 1 when, since sound_stream_init, the device failed
// (an error ended the audio thread) or stalled; 0 otherwise.
int sound_stream_report();
int xrun_recovery(snd_pcm_t* handle, int error);

// Supplied by the application: fills stream->frames frames at stream->buffer
// and returns non-zero, or returns 0 to get silence.
int user_sound_callback(sound_stream* stream);
