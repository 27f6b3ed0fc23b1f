// SPDX-License-Identifier: MIT
// Pacing test device: an ALSA external I/O plugin that plays at the real rate
// without a sound card. It takes frames no faster than a device with the
// granted buffer would play them, reports an underrun when the writer falls
// behind, and can keep or forward what it was given.
//
// Declare it in an .asoundrc (absolute paths):
//
//   pcm_type.velvanepace { lib "/abs/build/tests/sound/libasound_module_pcm_velvanepace.so" }
//   pcm.pace {
//       type velvanepace
//       file "/abs/capture.raw"   # optional: every accepted frame, raw S16_LE
//                                 # interleaved, written to this file (truncated
//                                 # at open)
//       slave "file:FILE=/abs/capture.wav,FORMAT=wav"
//                                 # optional: PCM name every accepted frame is
//                                 # forwarded to, set up with the same format,
//                                 # channels and rate ("null" discards)
//       stall_file "/abs/stall"   # optional: when this file exists at a write,
//                                 # the device removes it and stops taking data
//                                 # for stall_ms; the write then fails with
//                                 # EPIPE if the buffer ran dry meanwhile
//       stall_ms 500              # optional, default 500
//       suspend_file "/abs/suspend"
//                                 # optional: when this file exists at a write,
//                                 # the device removes it and suspends (the
//                                 # write fails with ESTRPIPE) until resumed
//                                 # or prepared
//       speed 1                   # optional: plays speed times the rate
//       rate 48000                # optional: the only rate the device plays
//                                 # (as an output without 44100 Hz); without
//                                 # it any rate from 8000 to 192000
//       control "/abs/control"    # optional: a file whose first word sets
//                                 # how the device behaves from the next
//                                 # write on (read at every write, and every
//                                 # 10 ms while a write is held):
//                                 #   play (or no file): as described here
//                                 #   stall: a write blocks until the word
//                                 #     changes, as a device that stopped
//                                 #     taking data (a hung sink, a pipe
//                                 #     nobody reads)
//                                 #   zero: a write takes no frames (ALSA's
//                                 #     own write loop then goes round
//                                 #     inside the library)
//                                 #   full: the device stops playing, so its
//                                 #     buffer never has room again
//                                 #   fail: a write fails with EIO, as a
//                                 #     device that was unplugged
//   }
//
// Format: S16_LE, interleaved read/write access, 1 to 32 channels, 8000 to
// 192000 Hz, a buffer of 64 to 1048576 frames. Playing starts with the first
// write after prepare; from then on the device has played (elapsed time x
// rate x speed) frames, and a write has to wait until its frames fit into the
// buffer behind what is not played yet. A write that finds everything played
// puts the device into the underrun state (EPIPE) until the next prepare.
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// What the control file's first word asks of the device.
enum class behaviour { play, stall, zero, full, fail };

struct behaviour_word {
    const char* word;
    behaviour value;
};
constexpr behaviour_word kBehaviourWords[] = {{"play", behaviour::play},
                                              {"stall", behaviour::stall},
                                              {"zero", behaviour::zero},
                                              {"full", behaviour::full},
                                              {"fail", behaviour::fail}};
constexpr long kControlPollMs = 10;

struct pace_device {
    snd_pcm_ioplug_t io;  // first, so that the callbacks' io is the device
    std::string file_name;
    std::string slave_name;
    std::string stall_file;
    std::string suspend_file;
    std::string control_file;
    long stall_ms = 500;
    long speed = 1;
    long only_rate = 0;  // 0: any rate of the range
    FILE* file = nullptr;
    snd_pcm_t* slave = nullptr;
    // The write end is ready for poll, except while the device is full: then
    // the pipe is filled, so that a wait for room blocks as on a real device.
    int pipe_fds[2] = {-1, -1};
    bool playing = false;
    bool full = false;             // in the "full" behaviour: the pointer stands
    snd_pcm_uframes_t hw_ptr = 0;  // the position the pointer last reported
    int64_t start_ns = 0;
    uint64_t written = 0;  // frames taken since playing started
};

pace_device* device_of(snd_pcm_ioplug_t* io) { return static_cast<pace_device*>(io->private_data); }

int64_t now_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void sleep_until(int64_t deadline_ns) {
    timespec t;
    t.tv_sec = deadline_ns / 1000000000;
    t.tv_nsec = deadline_ns % 1000000000;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

// Frames played between the start and `at`.
uint64_t frames_played(const pace_device* d, int64_t at) {
    __int128 frames = static_cast<__int128>(at - d->start_ns) * d->io.rate * d->speed / 1000000000;
    return static_cast<uint64_t>(frames);
}

// The time at which `frames` frames have been played.
int64_t time_of_frame(const pace_device* d, uint64_t frames) {
    __int128 ns = static_cast<__int128>(frames) * 1000000000 / (static_cast<__int128>(d->io.rate) * d->speed);
    return d->start_ns + static_cast<int64_t>(ns);
}

behaviour read_control(const pace_device* d) {
    if (d->control_file.empty()) return behaviour::play;
    FILE* f = std::fopen(d->control_file.c_str(), "rb");
    if (!f) return behaviour::play;
    char word[16] = {};
    int got = std::fscanf(f, "%15s", word);
    std::fclose(f);
    if (got == 1)
        for (const behaviour_word& w : kBehaviourWords)
            if (std::strcmp(word, w.word) == 0) return w.value;
    return behaviour::play;
}

// Fills (or empties) the poll pipe, so that poll finds no room (or room).
void set_full(pace_device* d, bool full) {
    if (d->full == full) return;
    d->full = full;
    char bytes[4096] = {};
    if (full) {
        while (write(d->pipe_fds[1], bytes, sizeof bytes) > 0) {
        }
    } else {
        while (read(d->pipe_fds[0], bytes, sizeof bytes) > 0) {
        }
        d->playing = false;  // plays on from a fresh start, as after prepare
    }
}

// A trigger file is used once: whoever finds it removes it.
bool take_trigger(const std::string& name) {
    return !name.empty() && access(name.c_str(), F_OK) == 0 && unlink(name.c_str()) == 0;
}

void forward_to_slave(pace_device* d, const unsigned char* data, snd_pcm_uframes_t frames) {
    const size_t frame_bytes = d->io.channels * 2;
    while (frames > 0) {
        snd_pcm_sframes_t n = snd_pcm_writei(d->slave, data, frames);
        if (n == -EAGAIN) continue;
        if (n < 0) {
            if (snd_pcm_prepare(d->slave) < 0) return;
            continue;
        }
        frames -= static_cast<snd_pcm_uframes_t>(n);
        data += static_cast<size_t>(n) * frame_bytes;
    }
}

int pace_start(snd_pcm_ioplug_t*) { return 0; }
int pace_stop(snd_pcm_ioplug_t*) { return 0; }

// Everything the application wrote counts as taken (the transfer itself does
// the waiting), so the buffer always looks free to the ALSA side; while the
// device is full the pointer stands where it was.
snd_pcm_sframes_t pace_pointer(snd_pcm_ioplug_t* io) {
    if (io->state == SND_PCM_STATE_XRUN) return -EPIPE;
    if (io->state == SND_PCM_STATE_SUSPENDED) return -ESTRPIPE;
    pace_device* d = device_of(io);
    set_full(d, read_control(d) == behaviour::full);
    if (!d->full) d->hw_ptr = io->appl_ptr;
    return static_cast<snd_pcm_sframes_t>(d->hw_ptr);
}

snd_pcm_sframes_t pace_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    pace_device* d = device_of(io);
    behaviour now_asked = read_control(d);
    while (now_asked == behaviour::stall) {
        sleep_until(now_ns() + kControlPollMs * 1000000);
        now_asked = read_control(d);
    }
    if (now_asked == behaviour::fail) return -EIO;
    if (now_asked == behaviour::zero) return 0;
    // The frames that fill the buffer of a device that no longer plays are
    // never heard.
    if (d->full) return static_cast<snd_pcm_sframes_t>(size);
    if (take_trigger(d->suspend_file)) {
        snd_pcm_ioplug_set_state(io, SND_PCM_STATE_SUSPENDED);
        return -ESTRPIPE;
    }
    if (take_trigger(d->stall_file)) sleep_until(now_ns() + static_cast<int64_t>(d->stall_ms) * 1000000);
    int64_t now = now_ns();
    if (!d->playing) {
        d->playing = true;
        d->start_ns = now;
        d->written = 0;
    } else if (frames_played(d, now) > d->written) {
        snd_pcm_ioplug_set_state(io, SND_PCM_STATE_XRUN);
        return -EPIPE;
    }
    if (d->written + size > io->buffer_size) sleep_until(time_of_frame(d, d->written + size - io->buffer_size));

    const size_t frame_bytes = io->channels * 2;
    const auto* data = static_cast<const unsigned char*>(areas[0].addr) + areas[0].first / 8 + offset * frame_bytes;
    if (d->file) {
        std::fwrite(data, frame_bytes, size, d->file);
        std::fflush(d->file);
    }
    if (d->slave) forward_to_slave(d, data, size);
    d->written += size;
    return static_cast<snd_pcm_sframes_t>(size);
}

int pace_prepare(snd_pcm_ioplug_t* io) {
    pace_device* d = device_of(io);
    d->playing = false;
    d->written = 0;
    d->hw_ptr = 0;
    if (d->slave) return snd_pcm_prepare(d->slave);
    return 0;
}

// Draining waits until everything taken has been played.
int pace_drain(snd_pcm_ioplug_t* io) {
    pace_device* d = device_of(io);
    if (d->playing) sleep_until(time_of_frame(d, d->written));
    return 0;
}

// Resuming plays on from a fresh start, as after prepare.
int pace_resume(snd_pcm_ioplug_t* io) {
    device_of(io)->playing = false;
    return snd_pcm_ioplug_set_state(io, SND_PCM_STATE_PREPARED);
}

int pace_hw_params(snd_pcm_ioplug_t* io, snd_pcm_hw_params_t*) {
    pace_device* d = device_of(io);
    if (!d->slave) return 0;
    return snd_pcm_set_params(d->slave, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, io->channels, io->rate,
                              1, 500000);
}

void free_device(pace_device* d) {
    if (d->file) std::fclose(d->file);
    if (d->slave) snd_pcm_close(d->slave);
    for (int fd : d->pipe_fds) {
        if (fd >= 0) close(fd);
    }
    delete d;
}

int pace_close(snd_pcm_ioplug_t* io) {
    free_device(device_of(io));
    return 0;
}

const snd_pcm_ioplug_callback_t kCallbacks = {
    .start = pace_start,
    .stop = pace_stop,
    .pointer = pace_pointer,
    .transfer = pace_transfer,
    .close = pace_close,
    .hw_params = pace_hw_params,
    .prepare = pace_prepare,
    .drain = pace_drain,
    .resume = pace_resume,
};

int set_constraints(snd_pcm_ioplug_t* io) {
    static const unsigned int access_list[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned int format_list[] = {SND_PCM_FORMAT_S16_LE};
    int err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, access_list);
    if (err >= 0) err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, format_list);
    if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 32);
    const pace_device* d = device_of(io);
    const unsigned int low = d->only_rate ? static_cast<unsigned int>(d->only_rate) : 8000;
    const unsigned int high = d->only_rate ? static_cast<unsigned int>(d->only_rate) : 192000;
    if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, low, high);
    if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 22);
    if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 1, 1024);
    if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 64 * 2, 1048576 * 64);
    return err;
}

int read_config(snd_config_t* conf, pace_device* d) {
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id;
        if (snd_config_get_id(n, &id) < 0) continue;
        std::string key = id;
        if (key == "comment" || key == "type" || key == "hint") continue;
        const char* text = nullptr;
        long value = 0;
        int err;
        std::string* text_field = key == "file"           ? &d->file_name
                                  : key == "slave"        ? &d->slave_name
                                  : key == "stall_file"   ? &d->stall_file
                                  : key == "suspend_file" ? &d->suspend_file
                                  : key == "control"      ? &d->control_file
                                                          : nullptr;
        if (text_field) {
            err = snd_config_get_string(n, &text);
            if (err >= 0) *text_field = text;
        } else if (key == "stall_ms" || key == "speed") {
            err = snd_config_get_integer(n, &value);
            if (err >= 0 && (value < (key == "speed" ? 1 : 0) || value > 3600000)) err = -EINVAL;
            if (err >= 0) (key == "speed" ? d->speed : d->stall_ms) = value;
        } else if (key == "rate") {
            err = snd_config_get_integer(n, &value);
            if (err >= 0 && (value < 8000 || value > 192000)) err = -EINVAL;
            if (err >= 0) d->only_rate = value;
        } else {
            SNDERR("Unknown field %s", id);
            return -EINVAL;
        }
        if (err < 0) {
            SNDERR("Invalid value for %s", id);
            return -EINVAL;
        }
    }
    return 0;
}

int open_device(snd_pcm_t** pcmp, const char* name, snd_config_t* conf, snd_pcm_stream_t stream, int mode) {
    if (stream != SND_PCM_STREAM_PLAYBACK) return -EINVAL;
    auto* d = new pace_device();
    std::memset(&d->io, 0, sizeof d->io);
    int err = read_config(conf, d);
    if (err < 0) {
        free_device(d);
        return err;
    }
    if (!d->file_name.empty()) {
        d->file = std::fopen(d->file_name.c_str(), "wb");
        if (!d->file) {
            err = -errno;
            free_device(d);
            return err;
        }
    }
    if (!d->slave_name.empty()) {
        err = snd_pcm_open(&d->slave, d->slave_name.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
        if (err < 0) {
            d->slave = nullptr;
            free_device(d);
            return err;
        }
    }
    if (pipe2(d->pipe_fds, O_CLOEXEC | O_NONBLOCK) < 0) {
        err = -errno;
        free_device(d);
        return err;
    }
    d->io.version = SND_PCM_IOPLUG_VERSION;
    d->io.name = "Velvane pacing test device";
    d->io.callback = &kCallbacks;
    d->io.private_data = d;
    d->io.poll_fd = d->pipe_fds[1];
    d->io.poll_events = POLLOUT;
    d->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;
    err = snd_pcm_ioplug_create(&d->io, name, stream, mode);
    if (err < 0) {
        free_device(d);
        return err;
    }
    err = set_constraints(&d->io);
    if (err < 0) {
        snd_pcm_ioplug_delete(&d->io);  // calls pace_close
        return err;
    }
    *pcmp = d->io.pcm;
    return 0;
}

}  // namespace

extern "C" {
SND_PCM_PLUGIN_DEFINE_FUNC(velvanepace) {
    (void)root;
    return open_device(pcmp, name, conf, stream, mode);
}
SND_PCM_PLUGIN_SYMBOL(velvanepace);
}
