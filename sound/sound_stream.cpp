// SPDX-License-Identifier: MIT
// Sound stream: the ALSA playback device and the one audio thread that pulls
// every buffer from the application, converts float samples to 16-bit in place
// and writes them, recovering from underruns and suspends.
//
// Nothing the main thread does waits for the device. The device is opened
// in non-blocking mode and the audio thread waits for room in slices, so
// that it sees a close request between them; the lock waits only for a
// callback under way. The audio thread marks each sign of life of the
// device (a write that took frames) with the time, so that the main thread
// can tell a device that stopped taking data (a hung sink, a pipe nobody
// reads: a write that never returns, or writes that never take anything)
// and stop waiting for what the renderer would have done. The audio thread
// records errors in atomics; the main thread puts them into the log.
#include "sound/sound_stream.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <pthread.h>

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
// A device that has taken nothing for this many lengths of its own buffer
// has stalled: a healthy one takes data at least once per buffer length.
// Never less than kMinStallMs, so that a busy machine's scheduling delays
// are not taken for a stall.
constexpr int32_t kStallBuffers = 4;
constexpr int32_t kMinStallMs = 500;
// The audio thread waits for room in the device this long at most at a
// time, and looks at the close request between the waits.
constexpr int kWaitSliceMs = 50;
// A close waits this long at least for the audio thread to end, even on a
// stalled device: the thread comes back from a wait within a slice or two.
constexpr int32_t kCloseGraceMs = 4 * kWaitSliceMs;
// A suspended device's resume is tried again after this.
constexpr int32_t kResumeRetryMs = 1000;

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
int32_t s_stall_ms = kMinStallMs;
pthread_t s_thread;
bool s_thread_started;  // created and not yet joined
// Main thread: sound_stream_close gave up on a thread held inside the device;
// the device and the work buffer stay until that thread has ended.
bool s_left_behind;
// Main thread: the ALSA error of a failed set-up step; 0 when none.
int32_t s_setup_error;

// Shared with the audio thread: set by the main thread to end the thread,
// cleared by the thread as it ends; s_running is 1 from just before the thread
// is created until the thread has made its last access to the shared state.
std::atomic<int32_t> s_close_request;
std::atomic<int32_t> s_running;
// Set by the main thread as a close begins, cleared by the next start: the
// audio thread then ends at its first fill that the lock made silent, without
// writing it, so that the close waits for the block the application filled
// last to reach the device and for nothing more.
std::atomic<int32_t> s_closing;
// Written by the audio thread: time_ms of the device's last sign of life (a
// write that took frames; the thread's start and each callback's end count
// too, so that only the device's own silence is measured).
std::atomic<int32_t> s_alive_ms;
// Written by the audio thread: how many write errors it recovered from
// (underruns, suspends) and the last of them; the error that ended it.
std::atomic<int32_t> s_recovered_errors;
std::atomic<int32_t> s_last_recovered_error;
std::atomic<int32_t> s_write_failure;

// Main thread: what sound_stream_report has said so far.
struct report_state {
    int32_t recovered_errors;
    bool stalled;
    bool failure_said;
    bool failed;  // a stall or a failure, since the stream's start
};
report_state s_said;

// Buffer duration in milliseconds, in 1/32768 fixed point, which truncates
// twice (4410 frames at 44100 Hz give 99, not 100); 64-bit so that large
// buffers cannot overflow.
int32_t buffer_duration_ms(int32_t frames, int32_t sample_rate) {
    int64_t fixed = static_cast<int64_t>(frames) * 32768 / sample_rate;
    return static_cast<int32_t>(fixed * 1000 / 32768);
}

void pause_ms(int32_t ms) {
    timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1000000};
    nanosleep(&t, nullptr);
}

// Main thread: sleeps while busy() holds, 0.1 ms at first, doubling up to
// 2 ms, so that a short wait ends soon and a long one costs no processor time.
template <typename Busy>
void wait_while(Busy busy) {
    long pause_ns = 100000;
    while (busy()) {
        timespec t{0, pause_ns};
        nanosleep(&t, nullptr);
        pause_ns = std::min(pause_ns * 2, 2000000L);
    }
}

// Audio thread: sleeps ms in slices; false as soon as a close is requested.
bool pause_unless_closing(int32_t ms) {
    for (int32_t slept = 0; slept < ms; slept += kWaitSliceMs) {
        if (s_close_request.load(std::memory_order_acquire)) return false;
        pause_ms(std::min<int32_t>(kWaitSliceMs, ms - slept));
    }
    return !s_close_request.load(std::memory_order_acquire);
}

void mark_alive() { s_alive_ms.store(time_ms(), std::memory_order_release); }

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

// Fills the stream's buffer: silence while the main thread holds the lock or
// when the application has nothing to give. in_callback is raised before the
// look at lock_request (both sequentially consistent), so a main thread that
// raised lock_request and then sees in_callback low knows that this fill
// either is over or will see its request. Returns whether the lock made it
// silent.
bool fill_buffer(sound_stream* s) {
    bool have_sound = false;
    s->in_callback.store(1);
    const bool locked = s->lock_request.load() != 0;
    if (!locked) have_sound = user_sound_callback(s) != 0;
    s->in_callback.store(0);
    if (!have_sound) std::memset(s_work, 0, static_cast<size_t>(s_buffer_frames) * s_frame_size);
    return locked;
}

// Waits for room in the device, one slice at most. A device whose poll says
// it is ready while its writes take nothing (from the second idle round on)
// gets a pause that grows up to the slice, so that it costs no processor
// time. Returns 0, or the error the device reported.
int wait_for_room(int idle_rounds) {
    int err = snd_pcm_wait(s_pcm, kWaitSliceMs);
    if (err < 0) return err;
    if (idle_rounds > 1) pause_ms(std::min(1 << std::min(idle_rounds, 6), kWaitSliceMs));
    return 0;
}

enum write_result { WRITTEN, CLOSING, DEVICE_FAILED };

// Writes one block, waiting for room while the device has none (a device
// that answers 0 frames has none either) and writing the frames still due
// again after a recovered underrun or suspend. Stops early when a close is
// requested.
write_result write_block() {
    const int32_t device_frame_size = s_channels * 2;
    const unsigned char* pos = s_work;
    snd_pcm_uframes_t remaining = static_cast<snd_pcm_uframes_t>(s_buffer_frames);
    int idle_rounds = 0;
    while (remaining > 0) {
        if (s_close_request.load(std::memory_order_acquire)) return CLOSING;
        snd_pcm_sframes_t n = snd_pcm_writei(s_pcm, pos, remaining);
        if (n > 0) {
            remaining -= static_cast<snd_pcm_uframes_t>(n);
            pos += n * device_frame_size;
            idle_rounds = 0;
            mark_alive();
            continue;
        }
        if (n == 0 || n == -EAGAIN) {
            n = wait_for_room(++idle_rounds);
            if (n == 0) continue;
        }
        std::printf("ALSA snd_pcm_writei error: %s\n", snd_strerror(static_cast<int>(n)));
        std::fflush(stdout);
        int err = xrun_recovery(s_pcm, static_cast<int>(n));
        if (err < 0) {
            std::printf("ALSA xrun_recovery error: %s\n", snd_strerror(err));
            std::fflush(stdout);
            s_write_failure.store(err, std::memory_order_release);
            return DEVICE_FAILED;
        }
        s_last_recovered_error.store(static_cast<int32_t>(n), std::memory_order_relaxed);
        s_recovered_errors.fetch_add(1, std::memory_order_release);
    }
    return WRITTEN;
}

void* audio_thread(void* arg) {
    auto* s = static_cast<sound_stream*>(arg);
    for (;;) {
        s->buffer = s_work;
        s->frames = s_buffer_frames;
        s->out_time = time_ms() + buffer_duration_ms(s_buffer_frames, s_sample_rate);
        const bool locked = fill_buffer(s);
        mark_alive();
        // A close ends the thread at its first fill the lock silenced (the
        // close raises s_closing before the lock, so a fill that saw the lock
        // sees it too), or at once when it had to ask; that block is dropped.
        if (s_close_request.load(std::memory_order_acquire) || (locked && s_closing.load())) break;
        // The work buffer's own size, whatever the callback did to the fields.
        if (s_float_samples) floats_to_int16_in_place(s_work, s_buffer_frames * s_channels);
        if (write_block() != WRITTEN) break;
    }
    s_close_request.store(0, std::memory_order_release);
    s_running.store(0, std::memory_order_release);
    return nullptr;
}

// Every failing step of the set-up closes the device again and reports 1.
int fail_open(const char* format, int err) {
    dprint(format, snd_strerror(err));
    s_setup_error = err;
    snd_pcm_close(s_pcm);
    s_pcm = nullptr;
    return 1;
}

// Sets the device up; the rate it accepts becomes the stream's rate.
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
    const int32_t asked = s->sample_rate;
    unsigned int rate = asked > 0 ? static_cast<unsigned int>(asked) : 0;
    err = asked > 0 ? snd_pcm_hw_params_set_rate_near(s_pcm, hw, &rate, nullptr) : -EINVAL;
    if (err < 0) return fail_open("ALSA ERROR: Can't set sample rate: %s\n", err);
    dprint("ALSA Sample rate: %d\n", static_cast<int>(rate));
    if (static_cast<int64_t>(rate) != asked)
        dprint("SOUND: the device plays %d Hz, not the %d Hz asked for\n", static_cast<int>(rate), asked);
    s->sample_rate = static_cast<int32_t>(rate);
    s_sample_rate = s->sample_rate;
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
    int64_t device_ms = static_cast<int64_t>(size) * 1000 / s_sample_rate;
    s_stall_ms = static_cast<int32_t>(std::clamp<int64_t>(kStallBuffers * device_ms, kMinStallMs, INT32_MAX / 2));
    return 0;
}

// The work buffer and the thread; on failure nothing of either is left. The
// thread blocks the signals a program handles, so that they reach the main
// thread and wake it from its sleeps.
int start_thread(sound_stream* s) {
    int64_t bytes = static_cast<int64_t>(s_buffer_frames) * s_frame_size;
    if (bytes <= 0x7fffffff) s_work = static_cast<unsigned char*>(mem_new(0, static_cast<int32_t>(bytes), "sound_stream_init"));
    if (s_work) {
        sigset_t blocked, old;
        sigemptyset(&blocked);
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGCHLD, SIGWINCH})
            sigaddset(&blocked, signal_number);
        pthread_sigmask(SIG_BLOCK, &blocked, &old);
        mark_alive();
        s_running.store(1, std::memory_order_release);
        int err = pthread_create(&s_thread, nullptr, audio_thread, s);
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        if (err == 0) {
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

// Joins the ended audio thread and closes the device.
void finish_close() {
    if (s_thread_started) {
        pthread_join(s_thread, nullptr);
        s_thread_started = false;
    }
    s_close_request.store(0, std::memory_order_relaxed);
    snd_pcm_close(s_pcm);
    s_pcm = nullptr;
    mem_free(s_work);
    s_work = nullptr;
    s_left_behind = false;
}

}  // namespace

int sound_stream_init(int mode, int sample_rate, int channels) {
    sound_stream* s = &g_sound_stream;
    // A thread left behind by a stall may have ended since.
    if (s_pcm && s_left_behind && !sound_stream_running()) finish_close();
    if (s_pcm) {
        // One stream per process: a second one would pull the first one's
        // state from under its thread.
        dprint("ALSA ERROR: Can't open audio device: %s\n", snd_strerror(-EBUSY));
        return 1;
    }
    s->lock_request.store(0);
    s->in_callback.store(0);
    s->lock_depth = 0;
    s->user_data.store(nullptr, std::memory_order_relaxed);
    s->mode = mode;
    s->sample_rate = sample_rate;
    s->channels = channels;
    s->buffer = nullptr;
    s->frames = 0;
    s->out_time = 0;
    s_close_request.store(0, std::memory_order_relaxed);
    s_closing.store(0);
    s_setup_error = 0;
    s_write_failure.store(0, std::memory_order_relaxed);
    s_recovered_errors.store(0, std::memory_order_relaxed);
    s_last_recovered_error.store(0, std::memory_order_relaxed);
    s_said = report_state{};

    s_buffer_frames = kDefaultBufferFrames;
    int configured = profile_get_int("buffer", nullptr);
    if (configured >= 1 && configured <= kMaxBufferFrames) s_buffer_frames = configured;
    s_sample_rate = sample_rate;
    s_channels = channels;
    s_float_samples = (mode & SOUND_MODE_FLOAT32) != 0;
    s_frame_size = channels * (s_float_samples ? 4 : 2);

    const char* device = profile_get_str("audiodevice", nullptr);
    if (!device) device = kDefaultDevice;
    // Non-blocking: neither a busy device at the open nor a full one at a
    // write can hold a thread for longer than the stream decides.
    int err = snd_pcm_open(&s_pcm, device, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0) {
        s_pcm = nullptr;
        dprint("ALSA ERROR: Can't open audio device: %s\n", snd_strerror(err));
        s_setup_error = err;
        return 1;
    }
    if (configure_device(s)) return 1;
    if (start_thread(s)) return 1;
    dprint("Sound stream initialized\n");
    return 0;
}

int sound_stream_running() { return s_running.load(std::memory_order_acquire); }

int sound_stream_stalled() {
    if (!sound_stream_running() || g_sound_stream.in_callback.load()) return 0;
    return clock_diff(time_ms(), s_alive_ms.load(std::memory_order_acquire)) > s_stall_ms;
}

int sound_stream_error() {
    int32_t failure = s_write_failure.load(std::memory_order_acquire);
    return failure ? failure : s_setup_error;
}

int sound_stream_report() {
    report_state* r = &s_said;
    int32_t recovered = s_recovered_errors.load(std::memory_order_acquire);
    if (recovered != r->recovered_errors) {
        dprint("SOUND: sound device errors recovered from: %d, the last: %s\n", recovered - r->recovered_errors,
               snd_strerror(s_last_recovered_error.load(std::memory_order_relaxed)));
        r->recovered_errors = recovered;
    }
    // Only a thread that runs (or that the device holds) tells of a stall; an
    // ended one says nothing new of the device.
    const bool stalled = s_left_behind || sound_stream_stalled();
    if (stalled != r->stalled && (s_left_behind || sound_stream_running())) {
        dprint(stalled ? "SOUND: the sound device stopped taking data\n" : "SOUND: the sound device takes data again\n");
        r->stalled = stalled;
        r->failed |= stalled;
    }
    int32_t failure = s_write_failure.load(std::memory_order_acquire);
    if (failure && !r->failure_said) {
        dprint("SOUND: the sound device failed: %s; playing on without sound\n", snd_strerror(failure));
        r->failure_said = true;
        r->failed = true;
    }
    return r->failed ? 1 : 0;
}

// With the callback not running the lock is granted at once; the audio
// thread's own waits for the device do not hold it up.
void sound_stream_lock() {
    sound_stream* s = &g_sound_stream;
    // A nested lock needs no new handshake: the outer one already keeps the
    // callback off until the last unlock.
    if (s->lock_depth > 0) {
        s->lock_depth++;
        return;
    }
    s->lock_request.store(1);
    wait_while([s] { return s->in_callback.load() && sound_stream_running(); });
    s->lock_depth++;
}

void sound_stream_unlock() {
    sound_stream* s = &g_sound_stream;
    if (s->lock_depth > 0) s->lock_depth--;
    if (s->lock_depth <= 0) s->lock_request.store(0);
}

// The lock taken here is never released: the stream stays silent until the
// next sound_stream_init. The thread is joined before the device closes, so
// that it can never write to a closed handle; a thread the device holds
// (stalled) is not waited for, and keeps the device and its buffer.
void sound_stream_close() {
    dprint("SOUND: sound_stream_close()\n");
    s_closing.store(1);
    sound_stream_lock();
    if (!s_pcm) return;
    if (!s_left_behind) {
        // The block the application filled last is written, and the thread
        // ends at the silent fill after it: at most one block's write (a
        // stalled device is not waited for). A thread that the device gives
        // back while it stalls is then asked to end.
        wait_while([] { return sound_stream_running() && !sound_stream_stalled(); });
        s_close_request.store(1, std::memory_order_release);
        const int32_t asked = time_ms();
        wait_while([asked] {
            return sound_stream_running() &&
                   (!sound_stream_stalled() || clock_diff(time_ms(), asked) < kCloseGraceMs);
        });
    }
    s_left_behind = sound_stream_running() != 0;
    if (!s_left_behind) finish_close();
    sound_stream_report();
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
        // A close request ends the wait; the writer then sees it too.
        while ((err = snd_pcm_resume(handle)) == -EAGAIN)
            if (!pause_unless_closing(kResumeRetryMs)) break;
        if (err < 0 && err != -EAGAIN) {
            err = snd_pcm_prepare(handle);
            if (err < 0) std::printf("ALSA Can't recovery from suspend, prepare failed: %s\n", snd_strerror(err));
        }
        std::fflush(stdout);
        return 0;
    }
    return error;
}
