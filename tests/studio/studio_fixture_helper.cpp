// SPDX-License-Identifier: MIT
// Test support of the studio's tests.
#include "studio_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/dprint.h"
#include "base/mem.h"

scratch_folder::scratch_folder() {
    // mkdtemp writes the unique name over the six X's, so the template has to be a writable array;
    // path keeps its own copy.
    char pattern[] = "/tmp/velvane-studio-test-XXXXXX";
    path = mkdtemp(pattern);
}

scratch_folder::~scratch_folder() {
    // With an error_code, remove_all reports a failed deletion there instead of throwing out of
    // the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string album_song(const std::string& name) {
    // Without the variable, songs are looked up in ./data/ under the working directory.
    const char* source = std::getenv("VELVANE_SOURCE_DIR");
    return std::string(source ? source : ".") + "/data/" + name;
}

test_document::test_document() {
    dprint_set_file(nullptr);
    // Read before document_init, so that blocks taken there count in the destructor's comparison,
    // which follows document_close.
    usage_before = mem_get_usage(0);
    EXPECT_EQ(document_init(&doc), 0);
}

test_document::~test_document() {
    document_close(&doc);
    EXPECT_EQ(mem_get_usage(0), usage_before) << "the document gave back every block";
}

namespace {

int append(const void* bytes, int32_t size, void* target) {
    static_cast<std::string*>(target)->append(static_cast<const char*>(bytes), static_cast<size_t>(size));
    return 0;
}

}  // namespace

std::string song_bytes(zarnow_engine* e) {
    std::string bytes;
    EXPECT_EQ(document_write_song(e, append, &bytes), 0);
    return bytes;
}

void write_bytes(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    // ASSERT_NE leaves only this function; the calling test runs on with the failure recorded.
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

int entries_in(const std::string& folder) {
    int n = 0;
    // exists() follows symbolic links, so a dangling one adds 0.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) n += entry.exists() ? 1 : 0;
    return n;
}

std::string save_song(test_document& t, const scratch_folder& folder, const std::string& name) {
    std::string path = folder.file(name);
    char why[DOCUMENT_MESSAGE_BYTES];
    // EXPECT_EQ, since ASSERT_EQ cannot be used in a function that returns a value; the path comes
    // back even after a failed save.
    EXPECT_EQ(document_save_as(&t.doc, path.c_str(), why), 0) << why;
    return path;
}

void open_song(test_document& t, const std::string& path) {
    char why[DOCUMENT_MESSAGE_BYTES];
    ASSERT_EQ(document_open(&t.doc, path.c_str(), why), 0) << why;
}
