// SPDX-License-Identifier: MIT
// `zarnow render SONG --stems DIR`: the whole mix as DIR/mix.wav and, for
// every sound source module, DIR/NNN_NAME.wav with that source solo (.flac
// with --format flac). The parts render at once, one child process each
// (parallel.h). Every file goes into its temporary first; only when all are
// complete are they renamed into place, so a failed or interrupted run
// leaves none (a rename that fails takes back the files the run already put
// at free names; files it replaced with --force keep the new render).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "base/random.h"
#include "cli/parallel.h"
#include "cli/render.h"
#include "cli/tags.h"
#include "cli/tool.h"
#include "sound/sound_stream.h"

namespace {

struct stem {
    int slot;  // the source module, -1 for the mix
    render_output out;
    song_tags tags;
};

struct stems_run {
    const render_request* request;
    audio_format format;
    std::vector<stem> parts;
};

// The stem file's name: the slot in three digits, '_', and the module's name
// with every character outside [A-Za-z0-9._-] replaced by '_' (a UTF-8
// sequence counts as one character).
std::string stem_file_name(int slot, const char* module_name) {
    char number[16];
    std::snprintf(number, sizeof number, "%03d_", slot);
    std::string name = number;
    bool in_sequence = false;
    for (int i = 0; i < MODNET_NAME_SIZE && module_name[i]; i++) {
        auto byte = static_cast<unsigned char>(module_name[i]);
        bool continuation = (byte & 0xC0) == 0x80;
        if (continuation && in_sequence) continue;
        in_sequence = byte >= 0x80;
        bool kept = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                    byte == '.' || byte == '_' || byte == '-';
        name += kept ? static_cast<char>(byte) : '_';
    }
    return name;
}

// The song as it is stored for the mix, loaded already; for a stem, loaded
// afresh with only that source solo (the song's own solo marks cleared).
int prepare_part(const render_request& request, const stem& part) {
    if (part.slot < 0) return 0;
    // Sound sources draw from the shared random generator as the song loads
    // (the Generator's noise table) and plays, so every part starts from the
    // process's start seed, as a render of its own would.
    set_seed(RANDOM_START_SEED);
    if (load_song(request.songs[0].c_str())) return 1;
    modnet_net* net = g_tool.engine.net;
    for (int m = 0; m < net->modules_num; m++) net->modules[m].flags &= ~MODNET_FLAG_SOLO;
    net->modules[part.slot].flags |= MODNET_FLAG_SOLO;
    return 0;
}

int render_part(int index, void* context, void (*progress)(void*, int32_t), void* progress_user) {
    auto* run = static_cast<stems_run*>(context);
    stem& part = run->parts[static_cast<size_t>(index)];
    if (prepare_part(*run->request, part)) return 1;
    return render_into(&part.out, run->format, part.tags, progress, progress_user);
}

}  // namespace

int command_stems(const render_request& request) {
    const char* song_path = request.songs[0].c_str();
    struct stat song;
    if (stat_song(song_path, &song)) return 1;
    // Every part loads the song afresh, and a pipe gives it only once.
    if (!S_ISREG(song.st_mode))
        return fail(std::string(song_path) + ": stems are rendered from a song file, not from a pipe or a device");
    stems_run run{&request, request.format, {}};
    std::string problem = check_format(run.format);
    if (!problem.empty()) return fail(problem);
    bool made_folder;
    if (prepare_folder(request.stems, "stems", &made_folder)) return 1;
    g_sound_stream.sample_rate = request.rate;
    set_seed(RANDOM_START_SEED);
    int status = load_song(song_path);
    const modnet_net* net = g_tool.engine.net;
    if (status == 0) {
        run.parts.push_back({-1, {}, tags_for_song(request, song_path, g_tool.engine.name, nullptr, 0)});
        for (int m = 0; m < net->modules_num; m++)
            if ((net->modules[m].flags & MODNET_FLAG_EXISTS) && (net->modules[m].flags & MODNET_FLAG_GENERATOR))
                run.parts.push_back(
                    {m, {}, tags_for_song(request, song_path, g_tool.engine.name, net->modules[m].name, 0)});
    }
    std::string folder = request.stems;
    if (folder.empty() || folder.back() != '/') folder += '/';
    const char* extension = container_extension(run.format.container);
    int32_t frames = status == 0 ? zarnow_get_song_length(&g_tool.engine) : 0;
    for (stem& part : run.parts) {
        std::string file = part.slot < 0 ? "mix" : stem_file_name(part.slot, net->modules[part.slot].name);
        if (status == 0) status = check_length(song_path, run.format, part.tags, frames, request.rate);
        if (status == 0) status = plan_output(folder + file + extension, song, request.force, &part.out);
    }
    parallel_run parallel;
    for (stem& part : run.parts) {
        parallel.outputs.push_back(&part.out);
        parallel.frames.push_back(frames);
    }
    parallel.render_part = render_part;
    parallel.context = &run;
    if (render_parts(parallel, status, request.jobs, request.force, made_folder ? request.stems.c_str() : nullptr))
        return 1;
    for (const stem& part : run.parts) report_written(part.out, frames, request.rate);
    return 0;
}
