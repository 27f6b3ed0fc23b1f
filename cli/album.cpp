// SPDX-License-Identifier: MIT
// `zarnow render --album DIR SONG|FOLDER...`: many songs at once into one
// folder, each as DIR/NAME.wav (or .flac) after its song file's name, the
// songs of a folder in the order of their names. The songs render at once,
// one child process each (parallel.h), every file byte for byte its single
// render; as with stems, the files are renamed into place only when every
// one is complete.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "base/random.h"
#include "cli/parallel.h"
#include "cli/render.h"
#include "cli/tags.h"
#include "cli/tool.h"
#include "sound/sound_stream.h"

namespace {

struct album_song {
    std::string path;
    struct stat status;
    render_output out;
    song_tags tags;
    int32_t frames = 0;
};

struct album_run {
    const render_request* request;
    audio_format format;
    std::vector<album_song> songs;
};

std::string base_name(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a song goes to: its name without the song extension, in the
// folder, with the format's extension.
std::string output_name(const std::string& folder, const std::string& song, container_kind container) {
    std::string name = base_name(song);
    if (has_song_extension(name)) name.resize(name.size() - std::strlen(kSongExtension));
    return (folder.back() == '/' ? folder : folder + "/") + name + container_extension(container);
}

// Refuses two songs going to one file, and an output that is one of the
// songs; 0, or 1 after a message.
int check_outputs(const std::vector<album_song>& songs) {
    for (size_t i = 0; i < songs.size(); i++) {
        for (size_t j = 0; j < i; j++)
            if (songs[i].out.name == songs[j].out.name)
                return fail(songs[j].path + " and " + songs[i].path + " would both be written to " + songs[i].out.name);
        struct stat st;
        if (stat(songs[i].out.path.c_str(), &st) != 0) continue;
        for (const album_song& other : songs)
            if (same_file(st, other.status))
                return fail(songs[i].out.name + " is the song file " + other.path + " itself: not written");
    }
    return 0;
}

// Loads each song once, for its length and its tags, and plans its output;
// 0, or 1 after a message.
int plan_songs(album_run* run) {
    const render_request& request = *run->request;
    for (size_t i = 0; i < run->songs.size(); i++) {
        album_song& s = run->songs[i];
        if (stat_song(s.path.c_str(), &s.status) || load_song(s.path.c_str())) return 1;
        s.frames = zarnow_get_song_length(&g_tool.engine);
        s.tags = tags_for_song(request, s.path.c_str(), g_tool.engine.name, nullptr, static_cast<int32_t>(i + 1));
        if (check_length(s.path.c_str(), run->format, s.tags, s.frames, request.rate) ||
            plan_output(output_name(request.album, s.path, run->format.container), s.status, request.force, &s.out))
            return 1;
    }
    return check_outputs(run->songs);
}

int render_song(int index, void* context, void (*progress)(void*, int32_t), void* progress_user) {
    auto* run = static_cast<album_run*>(context);
    album_song& s = run->songs[static_cast<size_t>(index)];
    // As a render of its own: the random generator from its start seed.
    set_seed(RANDOM_START_SEED);
    if (load_song(s.path.c_str())) return 1;
    return render_into(&s.out, run->format, s.tags, progress, progress_user);
}

}  // namespace

int command_album(const render_request& request) {
    album_run run{&request, request.format, {}};
    std::string problem = check_format(run.format);
    if (!problem.empty()) return fail(problem);
    std::vector<std::string> paths;
    if (collect_songs(request.songs, &paths)) return 1;
    for (const std::string& path : paths) {
        run.songs.emplace_back();
        run.songs.back().path = path;
    }
    bool made_folder;
    if (prepare_folder(request.album, "the album", &made_folder)) return 1;
    g_sound_stream.sample_rate = request.rate;
    int status = plan_songs(&run);
    parallel_run parallel;
    for (album_song& s : run.songs) {
        parallel.outputs.push_back(&s.out);
        parallel.frames.push_back(s.frames);
    }
    parallel.render_part = render_song;
    parallel.context = &run;
    if (render_parts(parallel, status, request.jobs, request.force, made_folder ? request.album.c_str() : nullptr))
        return 1;
    for (const album_song& s : run.songs) report_written(s.out, s.frames, request.rate);
    return 0;
}
