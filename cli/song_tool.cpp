// zarnow, the song tool: the song engine from the command line. `info` describes a song,
// `render` writes it to a WAV file without any sound device, `play` plays it
// once through the sound stream configured by the player's config.ini.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/clock.h"
#include "base/dprint.h"
#include "base/mem.h"
#include "base/profile.h"
#include "base/program_paths.h"
#include "modnet/types.h"
#include "song/zarnow.h"
#include "sound/sound_stream.h"

namespace {

const char kUsage[] =
    "usage: zarnow info SONG\n"
    "       zarnow render SONG OUT.wav [--float] [--rate HZ] [--force]\n"
    "       zarnow play SONG\n"
    "       zarnow --help\n"
    "\n"
    "info    prints the song's name, bpm, speed, patterns, lines, frames, duration\n"
    "        and modules, one 'key: value' per line, then one line per module:\n"
    "        module N: TYPE \"NAME\" links A,B,...\n"
    "render  renders one pass of the song into a WAV file (16-bit stereo PCM, or\n"
    "        32-bit float with --float) at 44100 Hz or the rate given by --rate.\n"
    "        An existing file is kept unless --force is given; a render that fails\n"
    "        or is interrupted leaves no file under the output name.\n"
    "play    plays the song once through the sound device named by 'audiodevice'\n"
    "        in the player's config.ini (rate from 'frequency'); Ctrl-C stops.\n"
    "\n"
    "The exit status is 0 on success and 1 on any error.\n";

// The engine is large; it lives here, never on a stack.
zarnow_engine g_engine;
volatile sig_atomic_t g_interrupted;

void on_interrupt(int) {
    g_interrupted = 1;
    zarnow_export_abort = 1;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "zarnow: %s\n", message.c_str());
    return 1;
}

int usage_error(const std::string& message) {
    std::fprintf(stderr, "zarnow: %s\n%s", message.c_str(), kUsage);
    return 1;
}

std::string duration_text(int64_t frames, int32_t rate) {
    int64_t seconds = rate > 0 ? frames / rate : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

// Checks that the file can be read and starts with a "ZARN" block; returns
// an error message or an empty string.
std::string check_song_file(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return std::string("cannot open ") + path + ": " + std::strerror(errno);
    char head[4];
    size_t n = std::fread(head, 1, 4, f);
    bool readable = !std::ferror(f);
    std::fclose(f);
    if (!readable) return std::string("cannot read ") + path;
    struct stat st;
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return std::string(path) + ": is a directory";
    if (n < 4 || std::memcmp(head, "ZARN", 4) != 0) return std::string(path) + ": not a song file";
    return "";
}

int load(const char* path) {
    std::string problem = check_song_file(path);
    if (!problem.empty()) return fail(problem);
    zarnow_engine_init(0, &g_engine);
    zarnow_load_song(path, &g_engine);
    zarnow_sort_patterns(&g_engine);
    return 0;
}

void close_engine() {
    zarnow_engine_close(&g_engine);
    mem_free_all();
}

int command_info(const char* path) {
    if (load(path)) return 1;
    zarnow_engine* e = &g_engine;
    modnet_net* net = e->net;
    int patterns = 0;
    for (int i = 0; i < e->patterns_num; i++)
        if (e->patterns[i]) patterns++;
    int modules = 0;
    for (int m = 0; m < net->modules_num; m++)
        if (net->modules[m].flags & MODNET_FLAG_EXISTS) modules++;
    int32_t frames = zarnow_get_song_length(e);
    std::printf("name: %s\n", e->name ? e->name : "");
    std::printf("bpm: %d\n", e->bpm);
    std::printf("speed: %d\n", e->speed);
    std::printf("patterns: %d\n", patterns);
    std::printf("lines: %d\n", patterns ? e->song_lines : 0);
    std::printf("frames: %d\n", frames);
    std::printf("duration: %s\n", duration_text(frames, net->sampling_freq).c_str());
    std::printf("modules: %d\n", modules);
    for (int m = 0; m < net->modules_num; m++) {
        const modnet_module& mod = net->modules[m];
        if (!(mod.flags & MODNET_FLAG_EXISTS)) continue;
        const char* type = modnet_type_name(mod.handler);
        if (!type) type = (mod.flags & MODNET_FLAG_OUTPUT) ? "output" : "none";
        std::string links;
        for (int32_t i = 0; mod.links && i < mod.links_num; i++) {
            if (mod.links[i] < 0) continue;
            if (!links.empty()) links += ",";
            links += std::to_string(mod.links[i]);
        }
        std::printf("module %d: %s \"%s\" links %s\n", m, type, mod.name, links.empty() ? "-" : links.c_str());
    }
    close_engine();
    return 0;
}

void show_progress(void*, int32_t progress) {
    int filled = progress * 40 / 256;
    if (filled > 40) filled = 40;
    std::fprintf(stderr, "\r[%.*s%.*s] %3d%%", filled, "########################################", 40 - filled,
                 "                                        ", progress * 100 / 256);
    std::fflush(stderr);
}

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

int command_render(const char* song, const char* out, bool float_output, int32_t rate, bool force) {
    struct stat st;
    if (!force && lstat(out, &st) == 0) return fail(std::string(out) + " exists (use --force to overwrite)");
    std::string problem = check_song_file(song);
    if (!problem.empty()) return fail(problem);
    std::string temp = folder_of(out) + "/.zarnow-render-XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return fail(std::string("cannot write ") + out + ": " + std::strerror(errno));
    close(fd);

    g_sound_stream.sample_rate = rate;
    if (load(song)) {
        unlink(temp.c_str());
        return 1;
    }
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
    bool tty = isatty(2);
    int32_t frames = zarnow_get_song_length(&g_engine);
    zarnow_export_to_wav(temp.c_str(), float_output ? 1 : 0, tty ? show_progress : nullptr, nullptr, &g_engine);
    if (tty) std::fprintf(stderr, "\r%60s\r", "");
    close_engine();

    // The export reports nothing itself: a complete file has exactly the
    // header and the song's frames.
    int64_t expected = 44 + static_cast<int64_t>(frames) * 2 * (float_output ? 4 : 2);
    bool complete = stat(temp.c_str(), &st) == 0 && st.st_size == expected && !g_interrupted;
    if (!complete) {
        unlink(temp.c_str());
        return fail(g_interrupted ? "render interrupted" : std::string("cannot write ") + out);
    }
    // mkstemp made the file private; give it the usual permissions.
    mode_t mask = umask(0);
    umask(mask);
    chmod(temp.c_str(), 0666 & ~mask);
    if (std::rename(temp.c_str(), out) != 0) {
        int err = errno;
        unlink(temp.c_str());
        return fail(std::string("cannot write ") + out + ": " + std::strerror(err));
    }
    std::printf("wrote %d frames (%s) to %s\n", frames, duration_text(frames, rate).c_str(), out);
    return 0;
}

int command_play(const char* song) {
    std::string problem = check_song_file(song);
    if (!problem.empty()) return fail(problem);
    program_paths_find("velmora", nullptr, &g_program_paths);  // the player's configuration
    profile_load(g_program_paths.config, nullptr);
    int rate = profile_get_int("frequency", nullptr);
    if (rate <= 0) rate = 44100;
    if (sound_stream_init(SOUND_MODE_FLOAT32, rate, 2)) {
        profile_close(nullptr);
        return fail("cannot open the sound device");
    }
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
    // The audio thread renders the engine from before the load on, so that
    // the loader's stop request is answered at once.
    zarnow_engine* e = &g_engine;
    zarnow_engine_init(0, e);
    sound_stream_lock();
    g_sound_stream.user_data = e;
    sound_stream_unlock();
    zarnow_load_song(song, e);
    int32_t total = zarnow_get_song_length(e);
    zarnow_play_from_beginning(e);
    e->stop_at_end = 1;
    bool tty = isatty(1);
    while (!g_interrupted && !e->song_finished && sound_stream_running()) {
        int32_t played = clock_diff(time_ms(), e->start_time);
        std::printf("%s%s / %s  line %d%s", tty ? "\r" : "", duration_text(played, 1000).c_str(),
                    duration_text(total, e->net->sampling_freq).c_str(), e->line, tty ? "" : "\n");
        std::fflush(stdout);
        timespec pause{0, tty ? 200000000L : 999000000L};
        nanosleep(&pause, nullptr);
    }
    if (tty) std::printf("\n");
    zarnow_stop(e);
    sound_stream_lock();
    g_sound_stream.user_data = nullptr;
    sound_stream_unlock();
    zarnow_engine_close(e);
    sound_stream_close();
    profile_close(nullptr);
    mem_free_all();
    std::printf(g_interrupted ? "stopped\n" : "finished\n");
    return 0;
}

}  // namespace

// The audio thread's request for sound: renders the engine it was given.
int user_sound_callback(sound_stream* stream) {
    auto* e = static_cast<zarnow_engine*>(stream->user_data.load());
    if (!e || !e->initialized) return 0;
    zarnow_render((stream->mode & SOUND_MODE_FLOAT32) != 0, stream->buffer, stream->frames, stream->channels,
                  stream->sample_rate, stream->out_time, e);
    return 1;
}

int main(int argc, char** argv) {
    dprint_set_file(nullptr);  // a command-line tool leaves no log file behind
    const char* positional[3] = {};
    int count = 0;
    bool float_output = false, force = false;
    int32_t rate = 44100;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--float") {
            float_output = true;
        } else if (arg == "--force") {
            force = true;
        } else if (arg == "--rate") {
            if (i + 1 >= argc) return usage_error("--rate needs a value");
            char* end = nullptr;
            long value = std::strtol(argv[++i], &end, 10);
            if (!end || *end || value < 8000 || value > 192000)
                return usage_error(std::string("bad rate '") + argv[i] + "' (8000 to 192000)");
            rate = static_cast<int32_t>(value);
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage_error("unknown option " + arg);
        } else if (count < 3) {
            positional[count++] = argv[i];
        } else {
            return usage_error("too many arguments");
        }
    }
    if (count == 0) return usage_error("no command given");
    std::string command = positional[0];
    bool render_options = float_output || force || rate != 44100;
    if (command == "info" || command == "play") {
        if (count != 2) return usage_error(command + " needs one song file");
        if (render_options) return usage_error("--float, --rate and --force belong to render");
        return command == "info" ? command_info(positional[1]) : command_play(positional[1]);
    }
    if (command == "render") {
        if (count != 3) return usage_error("render needs a song file and an output file");
        return command_render(positional[1], positional[2], float_output, rate, force);
    }
    return usage_error("unknown command " + command);
}
