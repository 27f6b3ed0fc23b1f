// SPDX-License-Identifier: MIT
// Sound stream on real ALSA devices: the `file` device shows the exact bytes
// that reach a device; the pacing test device (pace_plugin.cpp), declared in
// a test-owned HOME/.asoundrc, plays at the real rate, provokes underruns
// and suspends, stalls or fails when its control file says so, and plays one
// rate only where it is declared so. The test binary supplies the
// application callback.
#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/clock.h"
#include "base/dprint.h"
#include "base/profile.h"
#include "sound/sound_stream.h"
#include "support/capture.h"

namespace {

// A private HOME with the pacing devices, made before main so that ALSA's
// first configuration read (at the first open) finds it. The working
// directory moves there too, so the debug log lands in it.
struct sound_test_home {
    std::string dir;
    std::string log;
    sound_test_home() {
        char tmpl[] = "/tmp/velvane-sound-XXXXXX";
        dir = mkdtemp(tmpl);
        std::string rc = "pcm_type.velvanepace { lib \"" VELVANE_PACE_PLUGIN "\" }\n"
                         "pcm.velvane_pace {\n"
                         "    type velvanepace\n"
                         "    file \"" + dir + "/pace.raw\"\n"
                         "    stall_file \"" + dir + "/stall\"\n"
                         "    stall_ms 300\n"
                         "    suspend_file \"" + dir + "/suspend\"\n"
                         "}\n"
                         // Stands in for the first card's device, which the
                         // stream opens when no device is configured.
                         "pcm.!plughw {\n"
                         "    @args [ CARD DEV ]\n"
                         "    @args.CARD { type string }\n"
                         "    @args.DEV { type integer }\n"
                         "    type velvanepace\n"
                         "    file { @func concat strings [ \"" + dir + "/plughw-\" $CARD \"-\" $DEV \".raw\" ] }\n"
                         "}\n"
                         "pcm.velvane_pace_forward {\n"
                         "    type velvanepace\n"
                         "    slave \"file:FILE=" + dir + "/forward.raw,FORMAT=raw\"\n"
                         "}\n"
                         "pcm.velvane_pace_control {\n"
                         "    type velvanepace\n"
                         "    file \"" + dir + "/control.raw\"\n"
                         "    control \"" + dir + "/control\"\n"
                         "}\n"
                         "pcm.velvane_pace_48000 {\n"
                         "    type velvanepace\n"
                         "    rate 48000\n"
                         "}\n";
        FILE* f = std::fopen((dir + "/.asoundrc").c_str(), "wb");
        std::fputs(rc.c_str(), f);
        std::fclose(f);
        setenv("HOME", dir.c_str(), 1);
        std::filesystem::current_path(dir);
        log = dir + "/log.txt";
        dprint_set_file(log.c_str());
    }
    ~sound_test_home() {
        std::filesystem::current_path("/");
        std::filesystem::remove_all(dir);
    }
    std::string path(const char* name) const { return dir + "/" + name; }
};
sound_test_home g_home;

bool wait_until(const std::function<bool()>& done, int timeout_ms = 10000) {
    for (int waited = 0; waited < timeout_ms; waited += 2) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// Runs fn on another thread and fails (ending the process, which would hang
// otherwise) when it does not return within two seconds, far beyond what
// any of these calls needs when it does not wait for the device.
void expect_returns_at_once(const char* what, const std::function<void()>& fn) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([fn, done] {
        fn();
        done->store(true);
    }).detach();
    if (!wait_until([&] { return done->load(); }, 2000)) {
        ADD_FAILURE() << what << " hangs";
        std::fflush(nullptr);
        std::_Exit(1);
    }
}

// Captured standard output that is printed after all when the test has
// failed meanwhile, so that a failure's message, which went into the
// capture, is not lost.
struct shown_on_failure {
    captured_stdout cap;
    std::string finish() {
        std::string text = cap.finish();
        if (testing::Test::HasFailure()) std::fputs(text.c_str(), stdout);
        return text;
    }
    ~shown_on_failure() { finish(); }
};

// CPU time of the whole process, in seconds.
double process_cpu_seconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// --- the application callback -------------------------------------------

// Block k of the callback's sound: a few hand-picked samples at the start of
// every block, then a pattern unique to (k, position).
struct float_case {
    float sample;
    int16_t expected;
};
constexpr float_case kFloatCases[] = {
    {1.5f, 32767},      // above the range: clamped
    {-1.5f, -32767},    // clamped to -32767, never -32768
    {0.5f, 16383},      // 16383.5 truncated
    {-0.5f, -16383},    // -16383.5 truncated toward zero
    {1.0f, 32767},      // exactly 32767
    {-1.0f, -32767},
    {0.0f, 0},
    {0.25f, 8191},      // 8191.75
    {-0.75f, -24575},   // -24575.25
    {3e-5f, 0},         // 0.98301
    {4e-5f, 1},         // 1.31068
    {-4e-5f, -1},       // -1.31068
    {-1e-5f, 0},        // -0.32767
    {1.00002f, 32767},  // 32767.66: above 32767
    // 0x3f030b06 = 8588038 / 2^24, and 8588038 * 32767 / 2^24 =
    // 281404241146 / 16777216 = 16772.99983: 16772. A float product would
    // round to 16773.0 first; the product is taken in double.
    {std::bit_cast<float>(0x3f030b06u), 16772},
};
constexpr int kFloatCaseCount = sizeof kFloatCases / sizeof kFloatCases[0];

// Pattern samples are m / 65536 with |m| <= 98304 (up to +-1.5), exact in a
// float, so that m * 32767 / 65536 is the exact product and integer division
// truncates it toward zero as the conversion must.
int32_t pattern_numerator(int block, int index) {
    return static_cast<int32_t>((static_cast<int64_t>(block) * 7919 + static_cast<int64_t>(index) * 104729) % 196609) -
           98304;
}
float float_sample(int block, int index) {
    if (index < kFloatCaseCount) return kFloatCases[index].sample;
    return static_cast<float>(pattern_numerator(block, index)) / 65536.0f;
}
int16_t expected_from_float(int block, int index) {
    if (index < kFloatCaseCount) return kFloatCases[index].expected;
    int64_t m = pattern_numerator(block, index);
    if (m > 65536) return 32767;
    if (m < -65536) return -32767;
    return static_cast<int16_t>(m * 32767 / 65536);
}

// 16-bit blocks start with the extremes, which pass through unchanged.
constexpr int16_t kInt16Cases[] = {-32768, 32767, -1, 1, 0x1234};
int16_t int16_sample(int block, int index) {
    if (index < 5) return kInt16Cases[index];
    return static_cast<int16_t>((block * 40503 + index * 9973) & 0xffff);
}

struct callback_record {
    std::atomic<int> calls{0};
    std::atomic<int> sample_rate{0};  // the stream's rate in the last call
    std::atomic<int> sound_limit{1 << 30};  // calls after this many give silence
    std::atomic<int> in_callback{0};
    std::atomic<int> sleep_ms{0};
    std::atomic<int> expected_frames{0};
    std::atomic<int> wrong_frames{0};  // calls whose stream->frames differed
    std::atomic<int> max_lead_ms{-1000000};  // out_time - time_ms in the callback
    void reset(int frames) {
        calls = 0;
        sound_limit = 1 << 30;
        in_callback = 0;
        sleep_ms = 0;
        expected_frames = frames;
        wrong_frames = 0;
        max_lead_ms = -1000000;
    }
};
callback_record g_record;

}  // namespace

int user_sound_callback(sound_stream* stream) {
    g_record.in_callback = 1;
    int lead = stream->out_time - time_ms();
    if (lead > g_record.max_lead_ms) g_record.max_lead_ms = lead;
    g_record.sample_rate = stream->sample_rate;
    if (stream->frames != g_record.expected_frames) g_record.wrong_frames++;
    int block = g_record.calls.load();
    int count = stream->frames * stream->channels;
    int result = 0;
    if (block < g_record.sound_limit) {
        if (stream->mode == SOUND_MODE_FLOAT32) {
            auto* out = static_cast<float*>(stream->buffer);
            for (int i = 0; i < count; i++) out[i] = float_sample(block, i);
        } else {
            auto* out = static_cast<int16_t*>(stream->buffer);
            for (int i = 0; i < count; i++) out[i] = int16_sample(block, i);
        }
        result = 1;
    }
    if (g_record.sleep_ms) std::this_thread::sleep_for(std::chrono::milliseconds(g_record.sleep_ms));
    g_record.calls = block + 1;
    g_record.in_callback = 0;
    return result;
}

namespace {

// The bytes a device should have got for the callback's sound blocks, in
// order, with any number of silent blocks between and after them: every sound
// block exactly once, none lost, none repeated.
void expect_blocks(const std::string& bytes, int frames, int channels, int sound_blocks, bool from_float) {
    const size_t block_bytes = static_cast<size_t>(frames) * channels * 2;
    ASSERT_EQ(bytes.size() % block_bytes, 0u) << "the device got a partial block";
    std::vector<int16_t> expected(static_cast<size_t>(frames) * channels);
    int next = 0;
    for (size_t pos = 0; pos < bytes.size(); pos += block_bytes) {
        const char* block = bytes.data() + pos;
        bool silent = true;
        for (size_t i = 0; i < block_bytes && silent; i++) silent = block[i] == 0;
        if (silent) continue;
        ASSERT_LT(next, sound_blocks) << "a sound block beyond the callback's at byte " << pos;
        for (size_t i = 0; i < expected.size(); i++) {
            expected[i] = from_float ? expected_from_float(next, static_cast<int>(i))
                                     : int16_sample(next, static_cast<int>(i));
        }
        ASSERT_EQ(std::memcmp(block, expected.data(), block_bytes), 0) << "block " << next << " at byte " << pos;
        next++;
    }
    EXPECT_EQ(next, sound_blocks) << "sound blocks missing at the device";
}

int64_t file_size(const std::string& name) {
    std::error_code ec;
    auto n = std::filesystem::file_size(name, ec);
    return ec ? -1 : static_cast<int64_t>(n);
}

// Each test starts from an empty profile holding only its own keys, and
// closes whatever stream it left open.
class SoundStream : public testing::Test {
protected:
    void SetUp() override {
        profile_close(nullptr);
        std::remove(g_home.path("stall").c_str());
        std::remove(g_home.path("suspend").c_str());
        set_control("play");
    }
    void TearDown() override {
        sound_stream_close();
        profile_close(nullptr);
    }
    static void configure(const std::string& device, int buffer) {
        if (!device.empty()) profile_add_value("audiodevice", device.c_str(), nullptr);
        if (buffer > 0) profile_add_value("buffer", std::to_string(buffer).c_str(), nullptr);
    }
    static std::string file_device(const std::string& file) { return "file:FILE=" + file + ",FORMAT=raw"; }
    // The first word of velvane_pace_control's control file.
    static void set_control(const char* word) {
        FILE* f = std::fopen(g_home.path("control").c_str(), "wb");
        std::fputs(word, f);
        std::fclose(f);
    }
};

TEST_F(SoundStream, FloatSamplesReachTheDeviceConvertedToInt16) {
    const std::string out = g_home.path("float.raw");
    configure(file_device(out), 0);
    g_record.reset(4096);  // the default buffer length
    g_record.sound_limit = 4;
    captured_stdout cap;
    ASSERT_EQ(sound_stream_init(SOUND_MODE_FLOAT32, 44100, 2), 0);
    EXPECT_TRUE(sound_stream_running());
    ASSERT_TRUE(wait_until([] { return g_record.calls >= 6; }));
    sound_stream_close();
    std::string text = cap.finish();
    EXPECT_NE(text.find("ALSA Sample rate: 44100\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ALSA Buffer size: "), std::string::npos) << text;
    EXPECT_NE(text.find("Sound stream initialized\n"), std::string::npos) << text;
    EXPECT_NE(text.find("SOUND: sound_stream_close()\n"), std::string::npos) << text;
    EXPECT_FALSE(sound_stream_running());
    EXPECT_EQ(g_record.wrong_frames, 0);
    expect_blocks(read_file(out), 4096, 2, 4, true);
}

TEST_F(SoundStream, Int16SamplesPassThroughInBlocksOfTheConfiguredBuffer) {
    const std::string out = g_home.path("int16.raw");
    configure(file_device(out), 1024);
    g_record.reset(1024);
    g_record.sound_limit = 5;
    ASSERT_EQ(sound_stream_init(SOUND_MODE_INT16, 44100, 2), 0);
    ASSERT_TRUE(wait_until([] { return g_record.calls >= 8; }));
    sound_stream_close();
    EXPECT_EQ(g_record.wrong_frames, 0);
    expect_blocks(read_file(out), 1024, 2, 5, false);
}

// The granted device buffer is what the device makes of the request; the
// pacing device takes any size from 64 to 1048576 frames, so it grants the
// 1024 asked for, and blocks still have the configured length.
TEST_F(SoundStream, ConfiguredBufferIsRequestedAndTheGrantedSizePrinted) {
    configure("velvane_pace", 1024);
    g_record.reset(1024);
    captured_stdout cap;
    ASSERT_EQ(sound_stream_init(SOUND_MODE_FLOAT32, 48000, 2), 0);
    ASSERT_TRUE(wait_until([] { return g_record.calls >= 3; }));
    sound_stream_close();
    std::string text = cap.finish();
    EXPECT_NE(text.find("ALSA Sample rate: 48000\nALSA Buffer size: 1024 samples\n"), std::string::npos) << text;
    EXPECT_EQ(g_record.wrong_frames, 0);
}

// Buffer duration in 1/32768 fixed point: 4410 frames at 44100 Hz are
// 100 ms exactly, but 4410 * 32768 / 44100 = 3276 (3276.8 truncated) and
// 3276 * 1000 / 32768 = 99 (99.98 truncated). The callback runs right after
// out_time is taken, so out_time - time_ms is 99 at most, and 99 in every
// call that starts within the same millisecond.
TEST_F(SoundStream, OutTimeIsNowPlusTheFixedPointBufferDuration) {
    configure(file_device(g_home.path("time.raw")), 4410);
    g_record.reset(4410);
    ASSERT_EQ(sound_stream_init(SOUND_MODE_FLOAT32, 44100, 2), 0);
    ASSERT_TRUE(wait_until([] { return g_record.calls >= 50; }));
    sound_stream_close();
    EXPECT_EQ(g_record.max_lead_ms, 99);
}

// The pacing device plays in real time (1024 frames at 44100 Hz = 23 ms per
// block), so the callback is called block by block while the test watches.
TEST_F(SoundStream, NestedLockKeepsTheCallbackOffUntilTheLastUnlock) {
    const std::string capture = g_home.path("pace.raw");
    configure("velvane_pace", 1024);
    g_record.reset(1024);
    g_record.sleep_ms = 3;  // widens the window in which a lock meets a running callback
    ASSERT_EQ(sound_stream_init(SOUND_MODE_FLOAT32, 44100, 2), 0);
    ASSERT_TRUE(wait_until([] { return g_record.calls >= 2; }));
    const int64_t block_bytes = 1024 * 2 * 2;

    sound_stream_lock();
    EXPECT_EQ(g_record.in_callback, 0);
    const int held = g_record.calls;
    sound_stream_lock();
    sound_stream_unlock();
    // Still locked once: the thread keeps the device fed with silence.
    int64_t size = file_size(capture);
    ASSERT_TRUE(wait_until([&] { return file_size(capture) >= size + 4 * block_bytes; }));
    EXPECT_EQ(g_record.calls, held);
    sound_stream_unlock();
    ASSERT_TRUE(wait_until([&] { return g_record.calls > held + 2; }));

    // A lock taken while the callback runs returns only after that call, and
    // no call follows until the unlock.
    g_record.sleep_ms = 5;
    for (int round = 0; round < 10; round++) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!g_record.in_callback && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        ASSERT_TRUE(g_record.in_callback) << "round " << round;
        sound_stream_lock();
        EXPECT_EQ(g_record.in_callback, 0) << "round " << round;
        const int calls = g_record.calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // two blocks
        EXPECT_EQ(g_record.calls, calls) << "round " << round;
        sound_stream_unlock();
    }
    sound_stream_unlock();  // at depth 0 this changes nothing
    const int before_close = g_record.calls;
    ASSERT_TRUE(wait_until([&] { return g_record.calls > before_close; }));
    sound_stream_close();
    expect_blocks(read_file(capture), 1024, 2, g_record.calls, true);
}

// An unwritable `file` device opens fine and fails at the first write; the
// audio thread then ends after its messages.
TEST_F(SoundStream, LockAndCloseReturnAtOnceWithoutAnAudioThread) {
    expect_returns_at_once("lock before any start", sound_stream_lock);
    sound_stream_unlock();
    expect_returns_at_once("close before any start", sound_stream_close);

    configure("velvane_no_such_device", 0);
    ASSERT_EQ(sound_stream_init(SOUND_MODE_FLOAT32, 44100, 2), 1);
    EXPECT_FALSE(sound_stream_running());
    expect_returns_at_once("lock after a failed start", sound_stream_lock);
    sound_stream_unlock();
    expect_returns_at_once("close after a failed start", sound_stream_close);

    profile_close(nullptr);
    configure(file_device("/nonexistent-velvane-dir/out.raw"), 0);
    g_record.reset(4096);
    captured_stdout cap;
    ASSERT_EQ(sound_stream_init(SOUND_MODE_FLOAT32, 44100, 2), 0);
    ASSERT_TRUE(wait_until([] { return !sound_stream_running(); }));
    expect_returns_at_once("lock after the thread ended", sound_stream_lock);
    sound_stream_unlock();
    expect_returns_at_once("close after the thread ended", sound_stream_close);
    std::string text = cap.finish();
    std::string eio = snd_strerror(-EIO);
    EXPECT_NE(text.find("ALSA snd_pcm_writei error: " + eio + "\nALSA xrun_recovery error: " + eio + "\n"),
              std::string::npos)
        << text;
}

// ALSA's own text for the failure is what a direct open of the same name
// gives.
TEST_F(SoundStream, OpenFailurePrintsAlsaTextAndReturnsOne) {
    const char* name = "velvane_no_such_device";
    configure(name, 0);
    snd_pcm_t* direct = nullptr;
    int err = snd_pcm_open(&direct, name, SND_PCM_STREAM_PLAYBACK, 0);
    ASSERT_LT(err, 0);
    captured_stdout cap;
    EXPECT_EQ(sound_stream_init(SOUND_MODE_FLOAT32, 44100, 2), 1);
    std::string text = cap.finish();
    EXPECT_EQ(text, std::string("ALSA ERROR: Can't open audio device: ") + snd_strerror(err) + "\n");
    EXPECT_FALSE(sound_stream_running());
}

// Set-up steps the pacing device refuses (it plays 1 to 32 channels) or that
// cannot be asked for: the step's message with ALSA's text, 1, no thread.
TEST_F(SoundStream, RefusedSetupStepPrintsItsMessageAndReturnsOne) {
    struct setup_case {
        int rate;
        int channels;
        const char* message;
    };
    const setup_case cases[] = {{44100, 40, "ALSA ERROR: Can't set channel count: "},
                                {0, 2, "ALSA ERROR: Can't set sample rate: "}};
    configure("velvane_pace", 0);
    for (const setup_case& c : cases) {
        captured_stdout cap;
        EXPECT_EQ(sound_stream_init(SOUND_MODE_FLOAT32, c.rate, c.channels), 1) << c.message;
        std::string text = cap.finish();
        EXPECT_NE(text.find(std::string(c.message) + snd_strerror(-EINVAL) + "\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("Sound stream initialized"), std::string::npos) << text;
        EXPECT_FALSE(sound_stream_running());
    }
}

// The test HOME maps "plughw:CARD,DEV" to a pacing device that records into
// plughw-CARD-DEV.raw, so the file's name shows which device was opened.
TEST_F(SoundStream, WithoutADeviceKeyTheFirstCardIsOpened) {
    g_record.reset(4096);
    ASSERT_EQ(sound_stream_init(SOUND_MODE_FLOAT32, 44100, 2), 0);
    ASSERT_TRUE(wait_until([] { return g_record.calls >= 2; }));
    sound_stream_close();
    expect_blocks(read_file(g_home.path("plughw-0-0.raw")), 4096, 2, g_record.calls, true);
}

// A stall longer than the 23 ms device buffer (the pacing device stops for
// 300 ms, less than it takes to count as a stopped device) lets the device
// run dry; a suspend makes the write fail with ESTRPIPE. Either way the same
// block is written again and playback goes on; the log has the error, but
// the device counts as working.
TEST_F(SoundStream, UnderrunAndSuspendAreRecoveredWithTheSameBlock) {
    struct recovery_case {
        const char* trigger;
        int error;
        const char* line;
    };
    const recovery_case cases[] = {{"stall", -EPIPE, "ALSA EPIPE (underrun)\n"},
                                   {"suspend", -ESTRPIPE, "ALSA ESTRPIPE\n"}};
    for (const recovery_case& c : cases) {
        profile_close(nullptr);
        configure("velvane_pace", 1024);
        g_record.reset(1024);
        captured_stdout cap;
        ASSERT_EQ(sound_stream_init(SOUND_MODE_FLOAT32, 44100, 2), 0) << c.trigger;
        ASSERT_TRUE(wait_until([] { return g_record.calls >= 3; }));
        const std::string trigger = g_home.path(c.trigger);
        FILE* f = std::fopen(trigger.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        ASSERT_TRUE(wait_until([&] { return file_size(trigger) < 0; })) << c.trigger << " not taken";
        const int at_trigger = g_record.calls;
        ASSERT_TRUE(wait_until([&] { return g_record.calls >= at_trigger + 5; })) << c.trigger;
        sound_stream_close();
        EXPECT_EQ(sound_stream_report(), 0);
        std::string text = cap.finish();
        std::string expected = std::string("ALSA snd_pcm_writei error: ") + snd_strerror(c.error) + "\n" + c.line;
        EXPECT_NE(text.find(expected), std::string::npos) << text;
        EXPECT_NE(text.find("SOUND: sound device errors recovered from: "), std::string::npos) << text;
        EXPECT_EQ(text.find("stopped taking data"), std::string::npos) << text;
        expect_blocks(read_file(g_home.path("pace.raw")), 1024, 2, g_record.calls, true);
    }
}

// The pacing device forwards what it takes to its slave, and no faster than
// it plays: taking n frames into a buffer of b frames needs (n - b) / rate.
TEST_F(SoundStream, PacingDeviceForwardsToItsSlaveAtTheRealRate) {
    configure("velvane_pace_forward", 2048);
    g_record.reset(2048);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(sound_stream_init(SOUND_MODE_INT16, 44100, 2), 0);
    ASSERT_TRUE(wait_until([] { return g_record.calls >= 12; }));
    sound_stream_close();
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string bytes = read_file(g_home.path("forward.raw"));
    expect_blocks(bytes, 2048, 2, g_record.calls, false);
    const double frames = static_cast<double>(bytes.size()) / 4;
    EXPECT_GE(frames, 11 * 2048);
    EXPECT_GE(elapsed, (frames - 2048) / 44100);
}

// A device that stops taking data: its write blocks (stall), takes nothing
// (zero: ALSA's own write loop then goes round inside the library), or finds
// no room any more (full: a buffer that never drains). Neither the lock nor
// the close waits for it; the stall is noticed after 4 device buffers of
// 1024 frames at 44100 Hz (4 x 23 ms), at least 500 ms, and reported once.
// Where the device gives the thread back (full), the thread sleeps and
// closing ends it; where it holds it, the close leaves it, and it ends by
// itself once the device plays again, after which a new stream opens.
TEST_F(SoundStream, NoWaitDependsOnAStalledDevice) {
    struct stall_case {
        const char* behaviour;
        bool thread_comes_back;  // the device's calls return while it stalls
    };
    const stall_case cases[] = {{"stall", false}, {"zero", false}, {"full", true}};
    for (const stall_case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        profile_close(nullptr);
        set_control("play");
        configure("velvane_pace_control", 1024);
        g_record.reset(1024);
        shown_on_failure cap;
        ASSERT_EQ(sound_stream_init(SOUND_MODE_FLOAT32, 44100, 2), 0);
        ASSERT_TRUE(wait_until([] { return g_record.calls >= 3; }));
        EXPECT_FALSE(sound_stream_stalled());
        EXPECT_EQ(sound_stream_report(), 0);
        set_control(c.behaviour);
        auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(wait_until([] { return sound_stream_stalled() != 0; }));
        const double noticed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GE(noticed, 0.4);  // not before the bound, less the last write's own time
        EXPECT_EQ(sound_stream_report(), 1);
        EXPECT_EQ(sound_stream_report(), 1);  // said once, remembered

        const int calls = g_record.calls;
        expect_returns_at_once("lock on a stalled device", [] {
            sound_stream_lock();
            sound_stream_unlock();
        });
        if (c.thread_comes_back) {
            const double cpu = process_cpu_seconds();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_LT(process_cpu_seconds() - cpu, 0.1) << "the audio thread spins on a full device";
        }
        EXPECT_EQ(g_record.calls, calls) << "the callback ran while the device took nothing";
        expect_returns_at_once("close on a stalled device", sound_stream_close);
        EXPECT_EQ(sound_stream_running() != 0, !c.thread_comes_back);

        set_control("play");
        ASSERT_TRUE(wait_until([] { return !sound_stream_running(); })) << "the thread left behind never ended";
        std::string text = cap.finish();
        std::printf("FIGURE %s: stall noticed after %.3f s\n", c.behaviour, noticed);
        const std::string said = "SOUND: the sound device stopped taking data\n";
        ASSERT_NE(text.find(said), std::string::npos) << text;
        EXPECT_EQ(text.find(said, text.find(said) + 1), std::string::npos) << "said twice: " << text;
        // The close ended the thread; the device never took data again.
        EXPECT_EQ(text.find("takes data again"), std::string::npos) << text;
        // The device the thread held is closed by the next start.
        profile_close(nullptr);
        configure(file_device(g_home.path("after-stall.raw")), 1024);
        ASSERT_EQ(sound_stream_init(SOUND_MODE_FLOAT32, 44100, 2), 0);
        sound_stream_close();
    }
}

// A close lets the block the application filled last reach the device and
// ends the thread at its next fill, which the lock made silent and which is
// never written. With blocks as long as the device's buffer (32768 frames:
// 32768 / 44100 = 0.743 s), the pacing device takes a block once it has
// played the one before, so a write takes one block's time; a close asked
// just after a fill waits for that one write, not for a silent block's too.
TEST_F(SoundStream, CloseWaitsForTheLastBlockFilledAndWritesNoSilentOne) {
    constexpr int kFrames = 32768;
    constexpr double kBlockSeconds = kFrames / 44100.0;
    configure("velvane_pace", kFrames);
    g_record.reset(kFrames);
    shown_on_failure cap;
    ASSERT_EQ(sound_stream_init(SOUND_MODE_FLOAT32, 44100, 2), 0);
    ASSERT_TRUE(wait_until([] { return g_record.calls >= 3; }));
    const auto start = std::chrono::steady_clock::now();
    sound_stream_close();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cap.finish();
    std::printf("FIGURE close with %d-frame blocks: %.3f s (a block lasts %.3f s)\n", kFrames, took, kBlockSeconds);
    EXPECT_LT(took, kBlockSeconds + 0.35);
    const std::string bytes = read_file(g_home.path("pace.raw"));
    EXPECT_EQ(bytes.size(), static_cast<size_t>(g_record.calls) * kFrames * 2 * 2) << "a silent block was written";
    expect_blocks(bytes, kFrames, 2, g_record.calls, true);
}

// A stall that ends: the callback is called again and the log says so; the
// run still counts as one whose device failed.
TEST_F(SoundStream, PlaybackGoesOnAfterAStallEnds) {
    configure("velvane_pace_control", 1024);
    g_record.reset(1024);
    shown_on_failure cap;
    ASSERT_EQ(sound_stream_init(SOUND_MODE_FLOAT32, 44100, 2), 0);
    ASSERT_TRUE(wait_until([] { return g_record.calls >= 3; }));
    set_control("stall");
    ASSERT_TRUE(wait_until([] { return sound_stream_stalled() != 0; }));
    EXPECT_EQ(sound_stream_report(), 1);
    const int calls = g_record.calls;
    set_control("play");
    ASSERT_TRUE(wait_until([&] { return g_record.calls >= calls + 3; }));
    EXPECT_FALSE(sound_stream_stalled());
    EXPECT_EQ(sound_stream_report(), 1);
    sound_stream_close();
    EXPECT_FALSE(sound_stream_running());
    std::string text = cap.finish();
    // Between the two, the underrun the stall caused.
    const size_t stopped = text.find("SOUND: the sound device stopped taking data\n");
    ASSERT_NE(stopped, std::string::npos) << text;
    EXPECT_NE(text.find("SOUND: the sound device takes data again\n", stopped), std::string::npos) << text;
}

// A device that dies: the audio thread ends after its own lines, and the
// main thread's report puts the failure into log.txt as well.
TEST_F(SoundStream, DeviceFailureEndsTheThreadAndGoesIntoTheLog) {
    configure("velvane_pace_control", 1024);
    g_record.reset(1024);
    ASSERT_EQ(sound_stream_init(SOUND_MODE_FLOAT32, 44100, 2), 0);
    ASSERT_TRUE(wait_until([] { return g_record.calls >= 3; }));
    const size_t log_before = read_file(g_home.log).size();
    set_control("fail");
    ASSERT_TRUE(wait_until([] { return !sound_stream_running(); }));
    EXPECT_EQ(sound_stream_error(), -EIO);
    EXPECT_EQ(sound_stream_report(), 1);
    sound_stream_close();
    std::string log = read_file(g_home.log).substr(log_before);
    EXPECT_NE(log.find(std::string("SOUND: the sound device failed: ") + snd_strerror(-EIO) +
                       "; playing on without sound\n"),
              std::string::npos)
        << log;
}

// A device of one rate: the stream plays at the rate the device accepted
// and says so. The buffer's duration is then 4096 x 32768 / 48000 = 2796
// (2796.2 truncated), 2796 x 1000 / 32768 = 85 ms (85.3 truncated), where
// 44100 Hz would give 4096 x 32768 / 44100 = 3043, then 92 ms.
TEST_F(SoundStream, TheRateTheDeviceAcceptedIsTheStreamRate) {
    configure("velvane_pace_48000", 4096);
    g_record.reset(4096);
    captured_stdout cap;
    ASSERT_EQ(sound_stream_init(SOUND_MODE_FLOAT32, 44100, 2), 0);
    EXPECT_EQ(g_sound_stream.sample_rate, 48000);
    ASSERT_TRUE(wait_until([] { return g_record.calls >= 10; }));
    sound_stream_close();
    EXPECT_EQ(g_record.sample_rate, 48000);
    EXPECT_EQ(g_record.max_lead_ms, 85);
    std::string text = cap.finish();
    EXPECT_NE(text.find("ALSA Sample rate: 48000\nSOUND: the device plays 48000 Hz, not the 44100 Hz asked for\n"),
              std::string::npos)
        << text;
}

}  // namespace
