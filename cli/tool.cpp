// SPDX-License-Identifier: MIT
// The song tool's shared helpers: messages, song loading and the signals
// that stop a command.
#include "cli/tool.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/mem.h"

// Commands share this one engine: load_song starts it if it is not running, and close_engine shuts
// it down and frees its memory. Errors are printed where they are found and travel up as a status
// of 1. Signals leave only flags behind, so a running command has to look at them itself.
tool_state g_tool;

namespace {

void on_stop_signal(int signal_number) {
    g_tool.interrupted = signal_number;
    zarnow_export_abort = 1;
}

// Adds the song files of a folder; 0, or 1 after a message.
int add_folder(const std::string& folder, std::vector<std::string>* paths) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return fail("cannot read " + folder + ": " + std::strerror(errno));
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name[0] != '.' && has_song_extension(name)) names.push_back(name);
    }
    closedir(dir);
    if (names.empty()) return fail(folder + " holds no songs (" + kSongExtension + " files)");
    std::sort(names.begin(), names.end());
    std::string prefix = folder.back() == '/' ? folder : folder + "/";
    for (const std::string& name : names) paths->push_back(prefix + name);
    return 0;
}

}  // namespace

int fail(const std::string& message) {
    std::fprintf(stderr, "zarnow: %s\n", message.c_str());
    return 1;
}

// Minutes are not split into hours, so 3700 seconds read 61:40; a rate of zero or less gives 0:00.
std::string duration_text(int64_t frames, int32_t rate) {
    int64_t seconds = rate > 0 ? frames / rate : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

std::string check_song_file(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0) return std::string("cannot open ") + path + ": " + std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return std::string(path) + ": is a directory";
    // A pipe or a device gives its bytes once: the loader reads them, and
    // its result says whether they start as a song file does.
    if (!S_ISREG(st.st_mode)) return "";
    FILE* f = std::fopen(path, "rb");
    if (!f) return std::string("cannot open ") + path + ": " + std::strerror(errno);
    char head[4];
    size_t n = std::fread(head, 1, 4, f);
    bool readable = !std::ferror(f);
    std::fclose(f);
    if (!readable) return std::string("cannot read ") + path;
    if (n < 4 || std::memcmp(head, "ZARN", 4) != 0) return std::string(path) + ": not a song file";
    return "";
}

int check_loaded(const char* path, const zarnow_load_result& loaded) {
    if (loaded.status == ZARNOW_LOAD_FAILED) return fail(std::string("cannot read ") + path + ": " + loaded.reason);
    if (!loaded.marked) return fail(std::string(path) + ": not a song file");
    if (loaded.status == ZARNOW_LOAD_DAMAGED) return fail(std::string(path) + " is damaged: " + loaded.reason);
    return 0;
}

int load_song(const char* path) {
    std::string problem = check_song_file(path);
    if (!problem.empty()) return fail(problem);
    // The loader closes and re-creates an engine that is already running.
    if (!g_tool.engine.initialized) zarnow_engine_init(0, &g_tool.engine);
    if (check_loaded(path, zarnow_load_song(path, &g_tool.engine))) {
        // Only the engine: `play` goes on to its next song with the sound
        // stream and the configuration it holds.
        zarnow_engine_close(&g_tool.engine);
        return 1;
    }
    zarnow_sort_patterns(&g_tool.engine);
    return 0;
}

bool has_song_extension(const std::string& name) {
    size_t n = std::strlen(kSongExtension);
    return name.size() > n && name.compare(name.size() - n, n, kSongExtension) == 0;
}

int collect_songs(const std::vector<std::string>& operands, std::vector<std::string>* paths) {
    for (const std::string& operand : operands) {
        struct stat st;
        if (stat(operand.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            if (add_folder(operand, paths)) return 1;
        } else {
            paths->push_back(operand);
        }
    }
    return 0;
}

void close_engine() {
    zarnow_engine_close(&g_tool.engine);
    mem_free_all();
}

void catch_stop_signals(bool restart) {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = restart ? SA_RESTART : 0;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

void die_if_stopped() {
    int signal_number = g_tool.interrupted;
    if (!signal_number) return;
    std::fflush(stdout);
    std::fflush(stderr);
    std::signal(signal_number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);  // the default action ends the process before this
}
