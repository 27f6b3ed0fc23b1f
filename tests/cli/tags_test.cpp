// SPDX-License-Identifier: MIT
// Tags: the options first, then the song's name and, for the songs of the
// album the player plays, the album's names and track numbers.
#include "cli/tags.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// A folder the player would run in place from (config.ini and data/ in
// it), made the working directory for the test's life.
struct album_folder_fixture {
    std::filesystem::path old_cwd = std::filesystem::current_path();
    std::string root;
    album_folder_fixture() {
        char name[] = "/tmp/tags_test_XXXXXX";
        root = mkdtemp(name);
        std::filesystem::create_directories(root + "/data");
        std::filesystem::create_directories(root + "/other");
        std::ofstream(root + "/config.ini") << "audiodevice null\n";
        // A folder counts as the album's when it holds one of its songs.
        std::ofstream(root + "/data/00_lantern_tide.zarnow") << "";
        std::filesystem::current_path(root);
    }
    ~album_folder_fixture() {
        std::filesystem::current_path(old_cwd);
        std::filesystem::remove_all(root);
    }
};

TEST(Tags, AlbumSongsAndTheirNumbers) {
    album_folder_fixture album;
    struct track_case {
        std::string path;
        int32_t track;
    };
    const track_case cases[] = {
        {"data/00_lantern_tide.zarnow", 1},  // the album counts from 00: track 00 + 1
        {"data/15_last_ferry.zarnow", 16},
        {album.root + "/data/03_undertow.zarnow", 4},  // the same folder by another path
        {"data/../data/07_velmora.zarnow", 8},
        {"other/03_undertow.zarnow", 0},  // not the album's folder
        {"data/3_undertow.zarnow", 0},    // not two digits
        {"data/03undertow.zarnow", 0},
        {"data/03_.zarnow", 0},           // nothing between the number and the extension
        {"data/03_undertow.wav", 0},
        {"missing/03_undertow.zarnow", 0},
    };
    for (const track_case& c : cases) EXPECT_EQ(album_track_of(c.path.c_str()), c.track) << c.path;

    render_request request;
    song_tags t = tags_for_song(request, "data/03_undertow.zarnow", "Undertow", nullptr, 0);
    EXPECT_EQ(t.title, "Undertow");
    EXPECT_EQ(t.artist, "Hollowtide");
    EXPECT_EQ(t.album, "Velmora");
    EXPECT_EQ(t.track, 4);
    // A stem's title names its part.
    t = tags_for_song(request, "data/03_undertow.zarnow", "Undertow", "Bass", 0);
    EXPECT_EQ(t.title, "Undertow (Bass)");
    // The options win over the album's own names.
    request.tag_options.title = "Mine";
    request.tag_options.artist = "Me";
    request.tag_options.track = 9;
    t = tags_for_song(request, "data/03_undertow.zarnow", "Undertow", nullptr, 0);
    EXPECT_EQ(t.title, "Mine");
    EXPECT_EQ(t.artist, "Me");
    EXPECT_EQ(t.album, "Velmora");
    EXPECT_EQ(t.track, 9);
}

TEST(Tags, OtherSongs) {
    render_request request;
    // A song outside the album: its name only, and its place in an album run.
    song_tags t = tags_for_song(request, "/nowhere/03_mine.zarnow", "Mine\n", nullptr, 0);
    EXPECT_EQ(t.title, "Mine");
    EXPECT_EQ(t.artist, "");
    EXPECT_EQ(t.album, "");
    EXPECT_EQ(t.track, 0);
    EXPECT_EQ(tags_for_song(request, "/nowhere/03_mine.zarnow", nullptr, nullptr, 5).track, 5);
    EXPECT_EQ(tags_for_song(request, "/nowhere/03_mine.zarnow", nullptr, nullptr, 5).title, "");
    // --no-tags: nothing at all.
    request.tags = false;
    request.tag_options.artist = "Me";
    t = tags_for_song(request, "/nowhere/03_mine.zarnow", "Mine", nullptr, 5);
    EXPECT_TRUE(t.title.empty() && t.artist.empty() && t.album.empty() && t.track == 0);
}

}  // namespace
