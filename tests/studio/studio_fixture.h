// SPDX-License-Identifier: MIT
// Test support of the studio's tests: a fresh folder per test, the album's
// songs, and a document that checks at its end that every block it took went
// back to the memory manager.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "studio/document.h"

struct scratch_folder {
    std::string path;  // ends without '/'
    scratch_folder();
    ~scratch_folder();
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// A song of the album by its file name ("03_undertow.zarnow").
std::string album_song(const std::string& name);

// A document, initialised, closed at the end of the test with the memory
// it used given back.
struct test_document {
    document doc;
    int32_t usage_before;
    test_document();
    ~test_document();
    test_document(const test_document&) = delete;
    test_document& operator=(const test_document&) = delete;
};

// Saves the document's song as name in folder (a failure fails the test)
// and answers the path; opens a song into the document (failing the test
// when it does not open).
std::string save_song(test_document& t, const scratch_folder& folder, const std::string& name);
void open_song(test_document& t, const std::string& path);

// The bytes the studio saves for an engine (without the selected flags).
std::string song_bytes(zarnow_engine* e);
void write_bytes(const std::string& path, const std::string& bytes);
// Names in a folder, "." and ".." left out.
int entries_in(const std::string& folder);
