// SPDX-License-Identifier: MIT
// Tags from the options, the song and the album.
#include "cli/tags.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/program_paths.h"
#include "cli/names.h"
#include "cli/tool.h"
#include "modnet/modnet.h"
#include "player/album.h"

namespace {

// The canonical folder of a path's file ("" when it cannot be resolved).
std::string real_folder_of(const char* path) {
    std::string folder = path;
    size_t slash = folder.rfind('/');
    // Keeps the slash, so a file in the root folder gives "/" and not an empty path; a bare name
    // gives the current folder.
    folder = slash == std::string::npos ? "." : folder.substr(0, slash + 1);
    char* real = realpath(folder.c_str(), nullptr);
    std::string result = real ? real : "";
    std::free(real);
    return result;
}

// The album folder the player would play from here, canonical ("" when it
// does not exist).
std::string album_folder() {
    // One object is refilled by every call, so two threads must not be here at once; the result
    // leaves as a string of its own.
    static program_paths paths;  // large: three full paths
    program_paths_find(PLAYER_PROGRAM_NAME, nullptr, &paths, album_in_folder);
    char* real = realpath(paths.album, nullptr);
    std::string folder = real ? real : "";
    std::free(real);
    return folder;
}

}  // namespace

int32_t album_track_of(const char* song_path) {
    const char* slash = std::strrchr(song_path, '/');
    const char* name = slash ? slash + 1 : song_path;
    // The length test runs first and keeps the reads at 0 to 3 inside the name.
    bool numbered = std::strlen(name) > 3 && name[0] >= '0' && name[0] <= '9' && name[1] >= '0' && name[1] <= '9' &&
                    name[2] == '_' && has_song_extension(name + 3);
    if (!numbered) return 0;
    std::string album = album_folder();
    // Without the test for empty, two folders that both fail to resolve would compare equal and
    // count as the album.
    if (album.empty() || real_folder_of(song_path) != album) return 0;
    // File numbers start at 0 and tracks at 1, which leaves 0 to mean outside the album: 07_ gives
    // 0 * 10 + 7 + 1 = 8.
    return (name[0] - '0') * 10 + (name[1] - '0') + 1;
}

song_tags tags_for_song(const render_request& request, const char* song_path, const char* song_name,
                        const char* part_name, int32_t position) {
    song_tags tags;
    if (!request.tags) return tags;
    const song_tags& given = request.tag_options;
    // An empty option counts as not given; the song's name then steps in, or an empty title when
    // song_name is null.
    tags.title = !given.title.empty() ? tag_text(given.title.c_str(), given.title.size())
                                      : song_name ? tag_text(song_name, INT_MAX) : "";
    if (part_name) {
        std::string part = tag_text(part_name, MODNET_NAME_SIZE);
        tags.title = tags.title.empty() ? part : tags.title + " (" + part + ")";
    }
    int32_t album_track = album_track_of(song_path);
    tags.artist = !given.artist.empty() ? tag_text(given.artist.c_str(), given.artist.size())
                                        : album_track ? kAlbumArtist : "";
    tags.album = !given.album.empty() ? tag_text(given.album.c_str(), given.album.size())
                                      : album_track ? kAlbumTitle : "";
    // The first nonzero number wins: with position 3, album file 07_ gets 8 and a song outside the
    // album gets 3, while --track overrides both.
    tags.track = given.track ? given.track : album_track ? album_track : position;
    return tags;
}
