// SPDX-License-Identifier: MIT
// The layout: its file read back as written, damaged lines leaving the
// defaults, every place kept inside the work area, and parts of the area
// turned into pixels and back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "studio/layout.h"
#include "studio_fixture.h"
#include "support/capture.h"

namespace {

bool same(const view_place& a, const view_place& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && a.maximized == b.maximized;
}

}  // namespace

TEST(Layout, AFileIsReadBackAsWritten) {
    studio_layout written;
    layout_defaults(&written);
    written.views[VIEW_NETWORK] = {1000, 2000, 3000, 4000, 1};
    char text[1024];
    int32_t n = layout_format(&written, text, sizeof text);
    ASSERT_GT(n, 0);
    EXPECT_STREQ(text,
                 "velvane-studio layout 1\n"
                 "timeline 0 0 10000 5200 0\n"
                 "network 1000 2000 3000 4000 1\n"
                 "module 6400 5200 3600 4800 0\n"
                 "pattern 0 2600 7600 7400 0\n");
    studio_layout read;
    EXPECT_EQ(layout_parse(text, n, &read), STUDIO_VIEWS);
    for (int v = 0; v < STUDIO_VIEWS; v++) EXPECT_TRUE(same(read.views[v], written.views[v])) << v;
    EXPECT_EQ(layout_format(&written, text, 20), -1) << "a text that does not fit";
    scratch_folder folder;
    const std::string path = folder.file("layout");
    ASSERT_EQ(layout_save(path.c_str(), &written), 0);
    layout_load(path.c_str(), &read);
    EXPECT_TRUE(same(read.views[VIEW_NETWORK], written.views[VIEW_NETWORK]));
}

TEST(Layout, DamagedLinesLeaveTheDefaultsAndPlacesStayInTheArea) {
    studio_layout defaults;
    layout_defaults(&defaults);
    struct case_ {
        const char* text;
        int read;
        view_place network;
    };
    const case_ cases[] = {
        {"network 1 2 3\n", 0, defaults.views[VIEW_NETWORK]},         // too few numbers
        {"network 1 2 3 4 5 6\n", 0, defaults.views[VIEW_NETWORK]},   // too many
        {"network a b c d e\n", 0, defaults.views[VIEW_NETWORK]},     // no numbers
        {"networks 0 0 5000 5000 0\n", 0, defaults.views[VIEW_NETWORK]},
        {"\x01\xff garbage\n\n", 0, defaults.views[VIEW_NETWORK]},
        // Sizes below 500 parts grow to it; a place off the area comes back
        // so that the whole window lies inside: x = 10000 - 500.
        {"network 99999 -5 0 0 0\n", 1, {9500, 0, 500, 500, 0}},
        {"network 9000 9000 5000 5000 7\r\n", 1, {5000, 5000, 5000, 5000, 1}},
        {"network 0 0 20000 20000 0", 1, {0, 0, 10000, 10000, 0}},  // no line end at the end
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.text);
        studio_layout l;
        EXPECT_EQ(layout_parse(c.text, static_cast<int32_t>(std::strlen(c.text)), &l), c.read);
        EXPECT_TRUE(same(l.views[VIEW_NETWORK], c.network));
        EXPECT_TRUE(same(l.views[VIEW_TIMELINE], defaults.views[VIEW_TIMELINE]));
    }
    studio_layout missing;
    layout_load("/nonexistent/layout", &missing);
    EXPECT_TRUE(same(missing.views[VIEW_MODULE], defaults.views[VIEW_MODULE]));
}

TEST(Layout, PartsOfTheAreaArePixels) {
    int x, y, w, h;
    // A work area of 1280 x 746: x = 6400 x 1280 / 10000 = 819 (819.2), the
    // right edge (6400 + 3600) x 1280 / 10000 = 1280, so w = 461; y = 5200 x
    // 746 / 10000 = 387 (387.92), bottom 746, h = 359.
    layout_to_pixels({6400, 5200, 3600, 4800, 0}, 1280, 746, &x, &y, &w, &h);
    EXPECT_EQ(x, 819);
    EXPECT_EQ(y, 387);
    EXPECT_EQ(w, 461);
    EXPECT_EQ(h, 359);
    layout_to_pixels({6400, 5200, 3600, 4800, 1}, 1280, 746, &x, &y, &w, &h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 746) << "maximised: the whole area";
    // A tiny area: 500 parts of 40 pixels are 2, kept at 48 so a window
    // stays usable; an area of 0 counts as 1.
    layout_to_pixels({0, 0, 500, 500, 0}, 40, 0, &x, &y, &w, &h);
    EXPECT_EQ(w, 48);
    EXPECT_EQ(h, 48);
    // Back, rounding the edges up: x = 819 x 10000 / 1280 = 6398.4 -> 6399,
    // the right edge 1280 -> 10000, so w = 3601; y = 387 x 10000 / 746 =
    // 5187.6 -> 5188, the bottom 746 -> 10000, h = 4812.
    view_place p = layout_from_pixels(819, 387, 461, 359, 0, 1280, 746);
    EXPECT_EQ(p.x, 6399);
    EXPECT_EQ(p.w, 3601);
    EXPECT_EQ(p.y, 5188);
    EXPECT_EQ(p.h, 4812);
    // And to pixels again: the same rectangle (6399 x 1280 / 10000 = 819.07).
    layout_to_pixels(p, 1280, 746, &x, &y, &w, &h);
    EXPECT_EQ(x, 819);
    EXPECT_EQ(y, 387);
    EXPECT_EQ(w, 461);
    EXPECT_EQ(h, 359);
    // A window dragged partly out of the area comes back inside: -100 px is
    // -781.25 parts, kept at 0; its right edge 300 px is 2343.75 -> 2344, so
    // it is 3125 wide; y 700 -> 9383.4 -> 9384, the bottom 900 -> 12064.3 ->
    // 12065, 2681 high, moved up to 10000 - 2681.
    p = layout_from_pixels(-100, 700, 400, 200, 0, 1280, 746);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.w, 3125);
    EXPECT_EQ(p.y, 10000 - 2681);
    // Every rectangle of a 1280 x 746 area comes back as it was.
    for (int v = 0; v < 1280 - 100; v += 37) {
        view_place q = layout_from_pixels(v, v % 700, 100, 40, 0, 1280, 746);
        layout_to_pixels(q, 1280, 746, &x, &y, &w, &h);
        EXPECT_EQ(x, v);
        EXPECT_EQ(y, v % 700);
        EXPECT_EQ(w, 100);
        EXPECT_EQ(h, 48) << "40 is kept at 48";
    }
}
