// The song tool's shared helpers: messages, song loading and the signals
// that stop a command.
#include "cli/tool.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "base/mem.h"

tool_state g_tool;

namespace {

void on_stop_signal(int) {
    g_tool.interrupted = 1;
    zarnow_export_abort = 1;
}

}  // namespace

int fail(const std::string& message) {
    std::fprintf(stderr, "zarnow: %s\n", message.c_str());
    return 1;
}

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
        close_engine();
        return 1;
    }
    zarnow_sort_patterns(&g_tool.engine);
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
