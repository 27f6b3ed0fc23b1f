// Sound stream: the ALSA playback device and the one audio thread that pulls
// every buffer from the application, converts float samples to 16-bit in place
// and writes them in blocking mode, recovering from underruns and suspends.
#include "sound/sound_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "base/clock.h"
#include "base/dprint.h"
#include "base/mem.h"
#include "base/profile.h"

sound_stream g_sound_stream;

namespace {

constexpr int32_t kDefaultBufferFrames = 4096;
// A `buffer` value outside this range falls back to the default, so that the
// work buffer's size stays a sane, representable number of bytes.
constexpr int32_t kMaxBufferFrames = 1 << 20;
constexpr const char* kDefaultDevice = "plughw:0,0";

// Written by the main thread while no audio thread exists (before it starts,
// after it has been joined), read by the audio thread in between.
snd_pcm_t* s_pcm;
unsigned char* s_work;  // the one work buffer, 16-byte aligned (mem_new)
int32_t s_buffer_frames = kDefaultBufferFrames;
// The stream's shape as set up; the thread relies on these, not on the
// stream fields, which the callback could change.
int32_t s_sample_rate;
int32_t s_channels;
int32_t s_frame_size;
bool s_float_samples;
pthread_t s_thread;
bool s_thread_started;  // created and not yet joined

// Shared with the audio thread: set by the main thread to end the thread,
// cleared by the thread as it ends; s_running is 1 from just before the thread
// is created until the thread has made its last access to the shared state.
std::atomic<int32_t> s_close_request;
std::atomic<int32_t> s_running;
// The ALSA error of the last failure (set-up step, or the write that ended
// the thread), for programs that report it themselves; 0 when none.
std::atomic<int32_t> s_error;

// Buffer duration in milliseconds, in 1/32768 fixed point, which truncates
// twice (4410 frames at 44100 Hz give 99, not 100); 64-bit so that large
// buffers cannot overflow.
int32_t buffer_duration_ms(int32_t frames, int32_t sample_rate) {
    int64_t fixed = static_cast<int64_t>(frames) * 32768 / sample_rate;
    return static_cast<int32_t>(fixed * 1000 / 32768);
}

// v = sample * 32767.0 (in double), clamped to +-32767 (never -32768) and
// truncated toward zero; a NaN, which has no integer value, becomes 0.
// Samples are read and written through memcpy because the 16-bit results
// overwrite the start of the float buffer they come from.
void floats_to_int16_in_place(unsigned char* data, int32_t count) {
    for (int32_t i = 0; i < count; i++) {
        float sample;
        std::memcpy(&sample, data + i * 4, 4);
        double v = sample * 32767.0;
        int16_t out;
        if (v > 32767.0) out = 32767;
        else if (v < -32767.0) out = -32767;
        else if (v != v) out = 0;
        else out = static_cast<int16_t>(v);
        std::memcpy(data + i * 2, &out, 2);
    }
}

// Fills the stream's buffer: silence while the main thread holds the lock
// (confirming that it has seen the request) or when the application has
// nothing to give.
void fill_buffer(sound_stream* s) {
    bool have_sound = false;
    if (s->lock_request.load(std::memory_order_acquire)) {
        s->lock_ack.store(1, std::memory_order_release);
    } else {
        have_sound = user_sound_callback(s) != 0;
    }
    if (!have_sound) std::memset(s_work, 0, static_cast<size_t>(s_buffer_frames) * s_frame_size);
}

// Writes one block, retrying after try-again answers and after recovered
// underruns with the frames still due. Returns 0, or -1 when the device
// cannot go on.
int write_block() {
    const int32_t device_frame_size = s_channels * 2;
    const unsigned char* pos = s_work;
    snd_pcm_uframes_t remaining = static_cast<snd_pcm_uframes_t>(s_buffer_frames);
    while (remaining > 0) {
        snd_pcm_sframes_t n = snd_pcm_writei(s_pcm, pos, remaining);
        if (n == -EAGAIN) continue;
        if (n < 0) {
            std::printf("ALSA snd_pcm_writei error: %s\n", snd_strerror(static_cast<int>(n)));
            std::fflush(stdout);
            int err = xrun_recovery(s_pcm, static_cast<int>(n));
            if (err < 0) {
                std::printf("ALSA xrun_recovery error: %s\n", snd_strerror(err));
                std::fflush(stdout);
                s_error.store(err, std::memory_order_release);
                return -1;
            }
            continue;
        }
        remaining -= static_cast<snd_pcm_uframes_t>(n);
        pos += n * device_frame_size;
    }
    return 0;
}

void* audio_thread(void* arg) {
    auto* s = static_cast<sound_stream*>(arg);
    for (;;) {
        s->buffer = s_work;
        s->frames = s_buffer_frames;
        s->out_time = time_ms() + buffer_duration_ms(s_buffer_frames, s_sample_rate);
        fill_buffer(s);
        // A block filled after the close request is silence and is dropped.
        if (s_close_request.load(std::memory_order_acquire)) break;
        // The work buffer's own size, whatever the callback did to the fields.
        if (s_float_samples) floats_to_int16_in_place(s_work, s_buffer_frames * s_channels);
        if (write_block() < 0) break;
    }
    s_close_request.store(0, std::memory_order_release);
    s_running.store(0, std::memory_order_release);
    return nullptr;
}

// Every failing step of the set-up closes the device again and reports 1.
int fail_open(const char* format, int err) {
    dprint(format, snd_strerror(err));
    s_error.store(err, std::memory_order_release);
    snd_pcm_close(s_pcm);
    s_pcm = nullptr;
    return 1;
}

int configure_device(sound_stream* s) {
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    int err = snd_pcm_hw_params_any(s_pcm, hw);
    if (err < 0) return fail_open("ALSA ERROR: Can't initialize hardware parameter structure: %s\n", err);
    err = snd_pcm_hw_params_set_access(s_pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (err < 0) return fail_open("ALSA ERROR: Can't set access type: %s\n", err);
    err = snd_pcm_hw_params_set_format(s_pcm, hw, SND_PCM_FORMAT_S16_LE);
    // The message has a slot for the format's name, which stays empty.
    if (err < 0) return fail_open("ALSA ERROR: Can't set sample format : %s\n", err);
    // A rate of 0 or less cannot be asked for, and would divide by zero in
    // the buffer duration.
    unsigned int rate = s->sample_rate > 0 ? static_cast<unsigned int>(s->sample_rate) : 0;
    err = s->sample_rate > 0 ? snd_pcm_hw_params_set_rate_near(s_pcm, hw, &rate, nullptr) : -EINVAL;
    if (err < 0) return fail_open("ALSA ERROR: Can't set sample rate: %s\n", err);
    dprint("ALSA Sample rate: %d\n", static_cast<int>(rate));
    err = snd_pcm_hw_params_set_channels(s_pcm, hw, static_cast<unsigned int>(s->channels));
    if (err < 0) return fail_open("ALSA ERROR: Can't set channel count: %s\n", err);
    snd_pcm_uframes_t size = static_cast<snd_pcm_uframes_t>(s_buffer_frames);
    err = snd_pcm_hw_params_set_buffer_size_near(s_pcm, hw, &size);
    if (err < 0) return fail_open("ALSA ERROR: Can't set buffer size: %s\n", err);
    dprint("ALSA Buffer size: %d samples\n", static_cast<int>(size));
    err = snd_pcm_hw_params(s_pcm, hw);
    if (err < 0) return fail_open("ALSA ERROR: Can't set parameters: %s\n", err);
    err = snd_pcm_prepare(s_pcm);
    if (err < 0) return fail_open("ALSA ERROR: Can't prepare audio interface for use: %s\n", err);
    return 0;
}

// The work buffer and the thread; on failure nothing of either is left.
int start_thread(sound_stream* s) {
    int64_t bytes = static_cast<int64_t>(s_buffer_frames) * s_frame_size;
    if (bytes <= 0x7fffffff) s_work = static_cast<unsigned char*>(mem_new(0, static_cast<int32_t>(bytes), "sound_stream_init"));
    if (s_work) {
        s_running.store(1, std::memory_order_release);
        if (pthread_create(&s_thread, nullptr, audio_thread, s) == 0) {
            s_thread_started = true;
            return 0;
        }
        s_running.store(0, std::memory_order_release);
        mem_free(s_work);
        s_work = nullptr;
    }
    dprint("ALSA ERROR: Can't create sound thread!\n");
    snd_pcm_close(s_pcm);
    s_pcm = nullptr;
    return 1;
}

}  // namespace

int sound_stream_init(int mode, int sample_rate, int channels) {
    sound_stream* s = &g_sound_stream;
    if (s_pcm) {
        // One stream per process: a second one would pull the first one's
        // state from under its thread.
        dprint("ALSA ERROR: Can't open audio device: %s\n", snd_strerror(-EBUSY));
        return 1;
    }
    s->lock_request.store(0, std::memory_order_relaxed);
    s->lock_ack.store(0, std::memory_order_relaxed);
    s->lock_depth = 0;
    s->user_data.store(nullptr, std::memory_order_relaxed);
    s->mode = mode;
    s->sample_rate = sample_rate;
    s->channels = channels;
    s->buffer = nullptr;
    s->frames = 0;
    s->out_time = 0;
    s_close_request.store(0, std::memory_order_relaxed);
    s_error.store(0, std::memory_order_relaxed);

    s_buffer_frames = kDefaultBufferFrames;
    int configured = profile_get_int("buffer", nullptr);
    if (configured >= 1 && configured <= kMaxBufferFrames) s_buffer_frames = configured;
    s_sample_rate = sample_rate;
    s_channels = channels;
    s_float_samples = (mode & SOUND_MODE_FLOAT32) != 0;
    s_frame_size = channels * (s_float_samples ? 4 : 2);

    const char* device = profile_get_str("audiodevice", nullptr);
    if (!device) device = kDefaultDevice;
    int err = snd_pcm_open(&s_pcm, device, SND_PCM_STREAM_PLAYBACK, 0);
    if (err < 0) {
        s_pcm = nullptr;
        dprint("ALSA ERROR: Can't open audio device: %s\n", snd_strerror(err));
        s_error.store(err, std::memory_order_release);
        return 1;
    }
    if (configure_device(s)) return 1;
    if (start_thread(s)) return 1;
    dprint("Sound stream initialized\n");
    return 0;
}

int sound_stream_running() { return s_running.load(std::memory_order_acquire); }

int sound_stream_error() { return s_error.load(std::memory_order_acquire); }

// Waits for the audio thread's confirmation only while there is a thread to
// give it; a thread that has ended will never call the application again.
void sound_stream_lock() {
    sound_stream* s = &g_sound_stream;
    // A nested lock needs no new handshake: the outer one already keeps the
    // callback off until the last unlock.
    if (s->lock_depth > 0) {
        s->lock_depth++;
        return;
    }
    s->lock_ack.store(0, std::memory_order_relaxed);
    s->lock_request.store(1, std::memory_order_release);
    while (!s->lock_ack.load(std::memory_order_acquire) && sound_stream_running()) sched_yield();
    s->lock_depth++;
}

void sound_stream_unlock() {
    sound_stream* s = &g_sound_stream;
    if (s->lock_depth > 0) s->lock_depth--;
    if (s->lock_depth <= 0) s->lock_request.store(0, std::memory_order_release);
}

// The lock taken here is never released: the stream stays silent until the
// next sound_stream_init. The thread is joined before the device closes, so
// that it can never write to a closed handle.
void sound_stream_close() {
    dprint("SOUND: sound_stream_close()\n");
    sound_stream_lock();
    if (!s_pcm) return;
    s_close_request.store(1, std::memory_order_release);
    while (s_close_request.load(std::memory_order_acquire) && sound_stream_running()) sched_yield();
    if (s_thread_started) {
        pthread_join(s_thread, nullptr);
        s_thread_started = false;
    }
    s_close_request.store(0, std::memory_order_relaxed);
    snd_pcm_close(s_pcm);
    s_pcm = nullptr;
    mem_free(s_work);
    s_work = nullptr;
}

int xrun_recovery(snd_pcm_t* handle, int error) {
    if (error == -EPIPE) {
        std::puts("ALSA EPIPE (underrun)");
        int err = snd_pcm_prepare(handle);
        if (err < 0) std::printf("ALSA Can't recovery from underrun, prepare failed: %s\n", snd_strerror(err));
        std::fflush(stdout);
        return 0;
    }
    if (error == -ESTRPIPE) {
        std::puts("ALSA ESTRPIPE");
        int err;
        while ((err = snd_pcm_resume(handle)) == -EAGAIN) sleep(1);
        if (err < 0) {
            err = snd_pcm_prepare(handle);
            if (err < 0) std::printf("ALSA Can't recovery from suspend, prepare failed: %s\n", snd_strerror(err));
        }
        std::fflush(stdout);
        return 0;
    }
    return error;
}
