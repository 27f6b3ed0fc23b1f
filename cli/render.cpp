// `zarnow render SONG OUT`: one pass of the song into a WAV file or standard
// output, optionally with some modules solo or muted through the network's
// own solo and mute flags. Everything is checked before the first byte.
#include "cli/render.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "cli/tool.h"
#include "sound/sound_stream.h"

namespace {

constexpr int kBarWidth = 40;

void show_progress(void*, int32_t progress) {
    int filled = progress * kBarWidth / 256;
    if (filled > kBarWidth) filled = kBarWidth;
    std::fprintf(stderr, "\r[%.*s%.*s] %3d%%", filled, "########################################",
                 kBarWidth - filled, "                                        ", progress * 100 / 256);
    std::fflush(stderr);
}

// Sets flag on the modules in the given slots; 0, or 1 after a message for a
// slot that holds no module (or the output module, which has no sound of its
// own to solo or mute).
int mark_modules(const std::vector<int>& slots, uint32_t flag, const char* option) {
    modnet_net* net = g_tool.engine.net;
    for (int slot : slots) {
        std::string which = std::string(option) + " " + std::to_string(slot);
        if (slot == 0) return fail(which + ": slot 0 is the output module");
        if (slot >= net->modules_num || !(net->modules[slot].flags & MODNET_FLAG_EXISTS))
            return fail(which + ": the song has no module in that slot (see zarnow info)");
        net->modules[slot].flags |= flag;
    }
    return 0;
}

}  // namespace

int stat_song(const char* song, struct stat* status) {
    std::string problem = check_song_file(song);
    if (!problem.empty()) return fail(problem);
    if (stat(song, status) != 0) return fail(std::string("cannot open ") + song + ": " + std::strerror(errno));
    return 0;
}

int check_fits_wav(const render_request& request, int32_t frames) {
    int format = request.float_output ? 1 : 0;
    int32_t most = zarnow_wav_max_frames(format);
    if (frames <= most) return 0;
    return fail(std::string(request.song) + ": the song is too long for a WAV file: " + std::to_string(frames) +
                " frames (" + duration_text(frames, request.rate) + ") at " + std::to_string(request.rate) +
                " Hz, and a " + (format == 1 ? "32-bit float" : "16-bit") + " WAV file holds at most " +
                std::to_string(most) + " (" + duration_text(most, request.rate) + ")");
}

int render_into(render_output* out, const render_request& request) {
    if (open_output(out)) return 1;
    bool bar = out->kind != OUTPUT_STDOUT && isatty(STDERR_FILENO);
    int result = zarnow_export_wav(write_output, out, request.float_output ? 1 : 0, bar ? show_progress : nullptr,
                                   nullptr, &g_tool.engine);
    if (bar) std::fprintf(stderr, "\r%60s\r", "");
    result = close_output(out, result);
    return result ? fail(output_failure(*out, result)) : 0;
}

void report_written(const render_output& out, int32_t frames, int32_t rate) {
    std::printf("wrote %d frames (%s) to %s\n", frames, duration_text(frames, rate).c_str(), out.name.c_str());
}

int command_render(const render_request& request) {
    struct stat song;
    if (stat_song(request.song, &song)) return 1;
    render_output out;
    if (plan_output(request.out, song, request.force, &out)) return 1;
    g_sound_stream.sample_rate = request.rate;
    if (load_song(request.song)) return 1;
    int32_t frames = zarnow_get_song_length(&g_tool.engine);
    if (mark_modules(request.solo, MODNET_FLAG_SOLO, "--solo") ||
        mark_modules(request.mute, MODNET_FLAG_MUTE, "--mute") || check_fits_wav(request, frames)) {
        close_engine();
        return 1;
    }
    catch_stop_signals(false);
    int status = render_into(&out, request);
    close_engine();
    if (status || commit_output(&out, request.force)) return 1;
    // Standard output carries the sound; the command is silent there.
    if (out.kind != OUTPUT_STDOUT) report_written(out, frames, request.rate);
    return 0;
}
