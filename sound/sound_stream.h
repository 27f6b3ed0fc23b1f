// Sound stream: opens the ALSA playback device and runs the audio thread that
// asks the application for every buffer (user_sound_callback), converts float
// samples to 16-bit and writes them, recovering from underruns. The main
// thread can hold the stream off (lock) to replace what the callback reads.
#pragma once
#include <alsa/asoundlib.h>
#include <cstdint>

enum { SOUND_MODE_INT16 = 1, SOUND_MODE_FLOAT32 = 2 };

struct sound_stream {
    volatile int32_t lock_request;
    volatile int32_t lock_ack;
    int32_t lock_depth;
    void* volatile user_data;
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
void sound_stream_lock();
void sound_stream_unlock();
void sound_stream_close();
// 1 while the audio thread runs (started and not yet ended).
int sound_stream_running();
int xrun_recovery(snd_pcm_t* handle, int error);

// Supplied by the application: fills stream->frames frames at stream->buffer
// and returns non-zero, or returns 0 to get silence.
int user_sound_callback(sound_stream* stream);
