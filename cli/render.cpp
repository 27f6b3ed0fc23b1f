// SPDX-License-Identifier: MIT
// `zarnow render SONG OUT`: one pass of the song into a WAV or FLAC file or
// standard output, optionally with some modules solo or muted through the
// network's own solo and mute flags. Everything is checked before the first
// byte.
#include "cli/render.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <unistd.h>

#include "cli/encoder.h"
#include "cli/tags.h"
#include "cli/tool.h"
#include "cli/wav_file.h"
#include "sound/sound_stream.h"

namespace {

constexpr int kBarWidth = 40;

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

// Sets the request's container from the output's name unless --format
// gave it, and checks that the tool writes that format; 0, or 1 after a
// message.
int choose_format(const render_request& request, const std::string& out, audio_format* format) {
    *format = request.format;
    std::string problem;
    if (!request.container_given && out != "-") problem = container_from_name(out, &format->container);
    if (problem.empty()) problem = check_format(*format);
    return problem.empty() ? 0 : fail(problem);
}

}  // namespace

void show_progress(void*, int32_t progress) {
    int filled = progress * kBarWidth / 256;
    if (filled > kBarWidth) filled = kBarWidth;
    std::fprintf(stderr, "\r[%.*s%.*s] %3d%%", filled, "########################################",
                 kBarWidth - filled, "                                        ", progress * 100 / 256);
    std::fflush(stderr);
}

void clear_progress() { std::fprintf(stderr, "\r%60s\r", ""); }

int stat_song(const char* song, struct stat* status) {
    std::string problem = check_song_file(song);
    if (!problem.empty()) return fail(problem);
    if (stat(song, status) != 0) return fail(std::string("cannot open ") + song + ": " + std::strerror(errno));
    return 0;
}

int check_length(const char* song, const audio_format& format, const song_tags& tags, int32_t frames, int32_t rate) {
    // The export renders in its own format, 16-bit or float, whose file
    // bounds it; a WAV file of the output's samples and tags may hold less.
    int32_t most = zarnow_wav_max_frames(export_format_of(format));
    bool wav = format.container == CONTAINER_WAV;
    if (wav) most = std::min(most, wav_max_frames(format, tags));
    if (frames <= most) return 0;
    std::string length = std::to_string(frames) + " frames (" + duration_text(frames, rate) + ") at " +
                         std::to_string(rate) + " Hz";
    std::string limit = std::to_string(most) + " (" + duration_text(most, rate) + ")";
    if (wav)
        return fail(std::string(song) + ": the song is too long for a WAV file: " + length + ", and a " +
                    format_text(format) + " file holds at most " + limit);
    return fail(std::string(song) + ": the song is too long to render: " + length + ", and zarnow renders at most " +
                limit + " frames in " + format_text(format));
}

int render_into(render_output* out, const audio_format& format, const song_tags& tags,
                void (*progress)(void* user, int32_t value), void* user) {
    if (open_output(out)) return 1;
    sound_encoder encoder;
    encoder_init(&encoder, out, format, g_tool.engine.net->sampling_freq, zarnow_get_song_length(&g_tool.engine),
                 tags);
    int result = zarnow_export_wav(encoder_write, &encoder, export_format_of(format), progress, user, &g_tool.engine);
    result = encoder_end(&encoder, result);
    result = close_output(out, result);
    if (result == 0) return 0;
    std::string message = output_failure(*out, result);
    return message.empty() ? 1 : fail(message);
}

void report_written(const render_output& out, int32_t frames, int32_t rate) {
    if (g_tool.quiet) return;
    std::printf("wrote %d frames (%s) to %s\n", frames, duration_text(frames, rate).c_str(), out.name.c_str());
}

int worker_count(int jobs, int parts) {
    int workers = jobs;
    if (workers <= 0) {
        cpu_set_t set;
        workers = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    }
    return std::max(1, std::min(workers, parts));
}

int prepare_folder(const std::string& folder, const char* what, bool* made) {
    *made = false;
    struct stat st;
    if (stat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return fail("cannot write " + std::string(what) + " into " + folder + ": not a folder");
        return 0;
    }
    // Only the folder itself is made: a missing parent is more likely a
    // mistyped path than a wish for a new tree.
    if (errno != ENOENT || mkdir(folder.c_str(), 0777) != 0)
        return fail("cannot write " + std::string(what) + " into " + folder + ": " + std::strerror(errno));
    *made = true;
    return 0;
}

int command_render(const render_request& request) {
    const char* song_path = request.songs[0].c_str();
    struct stat song;
    if (stat_song(song_path, &song)) return 1;
    render_output out;
    if (plan_output(request.out, song, request.force, &out)) return 1;
    audio_format format;
    if (choose_format(request, request.out, &format)) return 1;
    g_sound_stream.sample_rate = request.rate;
    if (load_song(song_path)) return 1;
    int32_t frames = zarnow_get_song_length(&g_tool.engine);
    song_tags tags = tags_for_song(request, song_path, g_tool.engine.name, nullptr, 0);
    if (mark_modules(request.solo, MODNET_FLAG_SOLO, "--solo") ||
        mark_modules(request.mute, MODNET_FLAG_MUTE, "--mute") ||
        check_length(song_path, format, tags, frames, request.rate)) {
        close_engine();
        return 1;
    }
    bool bar = !g_tool.quiet && out.kind != OUTPUT_STDOUT && isatty(STDERR_FILENO);
    int status = render_into(&out, format, tags, bar ? show_progress : nullptr, nullptr);
    if (bar) clear_progress();
    close_engine();
    if (g_tool.interrupted) {
        discard_output(&out);
        return fail("render interrupted");
    }
    if (status || commit_output(&out, request.force)) return 1;
    // Standard output carries the sound; the command is silent there.
    if (out.kind != OUTPUT_STDOUT) report_written(out, frames, request.rate);
    return 0;
}
