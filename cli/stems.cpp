// `zarnow render SONG --stems DIR`: the whole mix as DIR/mix.wav and, for
// every sound source module, DIR/NNN_NAME.wav with that source solo. Every
// file is rendered into its temporary first; only when all are complete are
// they renamed into place, so a failed or interrupted run leaves none (a
// rename that fails takes back the files the run already put at free names;
// files it replaced with --force keep the new render).
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/random.h"
#include "cli/render.h"
#include "cli/tool.h"
#include "sound/sound_stream.h"

namespace {

struct stem {
    int slot;  // the source module, -1 for the mix
    render_output out;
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
    return name + ".wav";
}

// The song as it is stored for the mix, loaded first; for a stem, loaded
// afresh with only that source solo (the song's own solo marks cleared).
int prepare_part(const render_request& request, const stem& part) {
    if (part.slot < 0) return 0;
    // Sound sources draw from the shared random generator as the song loads
    // (the Generator's noise table) and plays, so every part starts from the
    // process's start seed, as a render of its own would.
    set_seed(RANDOM_START_SEED);
    if (load_song(request.song)) return 1;
    modnet_net* net = g_tool.engine.net;
    for (int m = 0; m < net->modules_num; m++) net->modules[m].flags &= ~MODNET_FLAG_SOLO;
    net->modules[part.slot].flags |= MODNET_FLAG_SOLO;
    return 0;
}

int check_folder(const char* folder) {
    struct stat st;
    if (stat(folder, &st) != 0)
        return fail(std::string("cannot write stems into ") + folder + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return fail(std::string("cannot write stems into ") + folder + ": not a folder");
    return 0;
}

}  // namespace

int command_stems(const render_request& request) {
    struct stat song;
    if (stat_song(request.song, &song) || check_folder(request.stems)) return 1;
    // Every part loads the song afresh, and a pipe gives it only once.
    if (!S_ISREG(song.st_mode))
        return fail(std::string(request.song) + ": stems are rendered from a song file, not from a pipe or a device");
    g_sound_stream.sample_rate = request.rate;
    set_seed(RANDOM_START_SEED);
    if (load_song(request.song)) return 1;
    std::vector<stem> parts;
    parts.push_back({-1, {}});
    const modnet_net* net = g_tool.engine.net;
    for (int m = 0; m < net->modules_num; m++)
        if ((net->modules[m].flags & MODNET_FLAG_EXISTS) && (net->modules[m].flags & MODNET_FLAG_GENERATOR))
            parts.push_back({m, {}});
    std::string folder = request.stems;
    if (folder.empty() || folder.back() != '/') folder += '/';
    int32_t frames = zarnow_get_song_length(&g_tool.engine);
    int status = check_fits_wav(request, frames);
    for (stem& part : parts) {
        std::string file = part.slot < 0 ? "mix.wav" : stem_file_name(part.slot, net->modules[part.slot].name);
        if (status == 0) status = plan_output(folder + file, song, request.force, &part.out);
    }
    catch_stop_signals(false);
    for (stem& part : parts) {
        if (status == 0) status = prepare_part(request, part);
        if (status == 0) status = render_into(&part.out, request);
    }
    close_engine();
    for (stem& part : parts) {
        if (status == 0) status = commit_output(&part.out, request.force);
        else discard_output(&part.out);
    }
    if (status) {
        // The parts committed before the one that failed go again.
        for (stem& part : parts) remove_created(&part.out);
        return 1;
    }
    for (const stem& part : parts) report_written(part.out, frames, request.rate);
    return 0;
}
