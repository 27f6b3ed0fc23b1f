// SPDX-License-Identifier: MIT
// JPEG decoder tests: hand-built pictures whose pixels follow by hand from the
// decoding rules (DC-only blocks, restarts, stuffing, subsampling), crafted
// broken files that must come back safely, and pictures from outside encoders
// compared with the reference decoder's output.
#include "wm/jpeg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/mem.h"
#include "support/time_bound.h"

namespace {

using bytes = std::vector<uint8_t>;

// A scratch directory removed with everything in it when the test ends.
struct scratch_dir {
    std::filesystem::path path;
    scratch_dir() {
        char name[] = "/tmp/jpeg_test_XXXXXX";
        path = mkdtemp(name);
    }
    ~scratch_dir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

void write_file(const std::string& path, const bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct picture_deleter {
    void operator()(void* p) const { mem_free(p); }
};
using rgb_ptr = std::unique_ptr<uint8_t, picture_deleter>;
using argb_ptr = std::unique_ptr<uint32_t, picture_deleter>;

// ---------------------------------------------------------------------------
// Hand-built pictures. Every block carries only a DC coefficient, the
// quantisation table is all ones, and the tables are tiny: DC category S has
// the 4-bit code S (16 symbols of length 4), the AC table has one symbol, the
// end of block, with the 1-bit code 0. A DC-only block with coefficient d
// dequantises to w = d * 1 * 512 * 512 >> 9 = 512 d at (0, 0); both passes of
// the transform copy x0 to all eight outputs when x1..x7 are 0 (tmp10 = tmp11
// = x0, every other term 0), so every sample is (512 d >> 12) + 128 =
// (d >> 3) + 128, clamped to 0..255.

int dc_sample(int d) { return std::clamp((d >> 3) + 128, 0, 255); }

struct hand_component {
    int id, h, v;
};

struct segment {
    int marker;
    bytes payload;
};

struct bit_writer {
    bytes out;
    int acc = 0, used = 0;
    bool stuffed = false;
    void put(int value, int count) {
        for (int i = count - 1; i >= 0; i--) {
            acc = (acc << 1) | ((value >> i) & 1);
            if (++used == 8) {
                out.push_back(static_cast<uint8_t>(acc));
                if (acc == 0xFF) {
                    out.push_back(0);
                    stuffed = true;
                }
                acc = used = 0;
            }
        }
    }
    void pad() {
        while (used) put(1, 1);
    }
};

int category(int v) {
    int a = v < 0 ? -v : v, s = 0;
    while (a) a >>= 1, s++;
    return s;
}

struct hand_picture {
    int width, height;
    std::vector<hand_component> components;
    int restart_interval = 0;  // in MCUs
    // DC coefficient of every block in decoding order, per component.
    std::vector<std::vector<int>> dc;

    int mcu_count() const {
        int h0 = components.size() == 1 ? 1 : components[0].h, v0 = components.size() == 1 ? 1 : components[0].v;
        return ((width + 8 * h0 - 1) / (8 * h0)) * ((height + 8 * v0 - 1) / (8 * v0));
    }

    std::vector<segment> segments(bool* stuffed = nullptr) const {
        std::vector<segment> s;
        segment dqt{0xDB, {0x00}};
        dqt.payload.insert(dqt.payload.end(), 64, 1);
        s.push_back(dqt);
        segment sof{0xC0, {8, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                           static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width),
                           static_cast<uint8_t>(components.size())}};
        for (const hand_component& c : components)
            sof.payload.insert(sof.payload.end(), {static_cast<uint8_t>(c.id), static_cast<uint8_t>(c.h << 4 | c.v), 0});
        s.push_back(sof);
        segment dht{0xC4, {0x00, 0, 0, 0, 16}};
        dht.payload.insert(dht.payload.end(), 12, 0);
        for (int i = 0; i < 16; i++) dht.payload.push_back(static_cast<uint8_t>(i));
        dht.payload.insert(dht.payload.end(), {0x10, 1});
        dht.payload.insert(dht.payload.end(), 15, 0);
        dht.payload.push_back(0x00);
        s.push_back(dht);
        if (restart_interval)
            s.push_back({0xDD, {static_cast<uint8_t>(restart_interval >> 8), static_cast<uint8_t>(restart_interval)}});
        segment sos{0xDA, {static_cast<uint8_t>(components.size())}};
        for (const hand_component& c : components) sos.payload.insert(sos.payload.end(), {static_cast<uint8_t>(c.id), 0x00});
        sos.payload.insert(sos.payload.end(), {0, 63, 0});
        s.push_back(sos);

        // Entropy-coded data, one restart marker after every interval.
        bit_writer w;
        std::vector<int> prediction(components.size(), 0);
        std::vector<size_t> next(components.size(), 0);
        bool single = components.size() == 1;
        for (int mcu = 0, marker = 0; mcu < mcu_count(); mcu++) {
            if (restart_interval && mcu > 0 && mcu % restart_interval == 0) {
                w.pad();
                w.out.insert(w.out.end(), {0xFF, static_cast<uint8_t>(0xD0 + (marker++ & 7))});
                std::fill(prediction.begin(), prediction.end(), 0);
            }
            for (size_t c = 0; c < components.size(); c++) {
                int blocks = single ? 1 : components[c].h * components[c].v;
                for (int b = 0; b < blocks; b++) {
                    int d = dc[c].at(next[c]++);
                    int diff = d - prediction[c];
                    prediction[c] = d;
                    int size = category(diff);
                    w.put(size, 4);
                    if (size) w.put(diff < 0 ? diff + (1 << size) - 1 : diff, size);
                    w.put(0, 1);  // end of block
                }
            }
        }
        w.pad();
        if (stuffed) *stuffed = w.stuffed;
        s.push_back({-1, w.out});  // entropy data, written raw
        return s;
    }
};

bytes serialise(const std::vector<segment>& segments, bool end_marker = true) {
    bytes out = {0xFF, 0xD8};
    for (const segment& s : segments) {
        if (s.marker < 0) {
            out.insert(out.end(), s.payload.begin(), s.payload.end());
            continue;
        }
        size_t length = s.payload.size() + 2;
        out.insert(out.end(), {0xFF, static_cast<uint8_t>(s.marker), static_cast<uint8_t>(length >> 8),
                               static_cast<uint8_t>(length)});
        out.insert(out.end(), s.payload.begin(), s.payload.end());
    }
    if (end_marker) out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

struct decoded {
    rgb_ptr pixels;
    int width = -1, height = -1;
};

decoded decode_bytes(const scratch_dir& dir, const bytes& data, const char* name = "pic.jpg") {
    std::string path = dir.file(name);
    write_file(path, data);
    jpeg_width = jpeg_height = -1;
    decoded d;
    d.pixels.reset(load_jpeg_rgb24(path.c_str()));
    d.width = jpeg_width;
    d.height = jpeg_height;
    return d;
}

struct rgb {
    int r, g, b;
};

rgb ycc_to_rgb(int y, int cb, int cr) {
    cb -= 128;
    cr -= 128;
    return {std::clamp(y + (cr * 717 >> 9), 0, 255), std::clamp(y - (cb * 176 >> 9) - (cr * 365 >> 9), 0, 255),
            std::clamp(y + (cb * 907 >> 9), 0, 255)};
}

TEST(JpegHand, GreyBlocksAreDcOverEight) {
    // 24 x 8: three blocks. 138 = (80 >> 3) + 128; 0 = clamp(-1100 >> 3 = -138, +128 = -10);
    // 255 = clamp((1100 >> 3) + 128 = 265); 127 = (-1 >> 3) + 128.
    hand_picture p{24, 16, {{1, 1, 1}}, 0, {{80, -1100, 1100, -1, 0, 7}}};
    const int expected[6] = {138, 0, 255, 127, 128, 128};
    scratch_dir dir;
    decoded d = decode_bytes(dir, serialise(p.segments()));
    ASSERT_NE(d.pixels, nullptr);
    EXPECT_EQ(d.width, 24);
    EXPECT_EQ(d.height, 16);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 24; x++)
            ASSERT_EQ(d.pixels.get()[y * 24 + x], expected[(y / 8) * 3 + x / 8]) << x << "," << y;
}

// A colour picture's pixels from the DC values, by the placement rule: block
// (bx, by) of component c covers 8 fh x 8 fv pixels of its MCU.
void expect_colour_picture(const hand_picture& p, const decoded& d) {
    ASSERT_NE(d.pixels, nullptr);
    ASSERT_EQ(d.width, p.width);
    ASSERT_EQ(d.height, p.height);
    int h0 = p.components[0].h, v0 = p.components[0].v;
    int mcus_per_row = (p.width + 8 * h0 - 1) / (8 * h0);
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
            int mcu = (y / (8 * v0)) * mcus_per_row + x / (8 * h0);
            int sample[3];
            for (int c = 0; c < 3; c++) {
                int h = p.components[c].h, v = p.components[c].v, fh = h0 / h, fv = v0 / v;
                int bx = (x % (8 * h0)) / (8 * fh), by = (y % (8 * v0)) / (8 * fv);
                sample[c] = dc_sample(p.dc[c][mcu * h * v + by * h + bx]);
            }
            rgb e = ycc_to_rgb(sample[0], sample[1], sample[2]);
            const uint8_t* got = d.pixels.get() + (y * p.width + x) * 3;
            ASSERT_EQ(got[0], e.r) << x << "," << y;
            ASSERT_EQ(got[1], e.g) << x << "," << y;
            ASSERT_EQ(got[2], e.b) << x << "," << y;
        }
}

TEST(JpegHand, ChromaOf420CoversTwoByTwo) {
    // 32 x 16: two MCUs of four luma blocks and one 8 x 8 chroma block each;
    // every chroma sample must cover 2 x 2 pixels, so each chroma block fills
    // its MCU's 16 x 16 pixels. Y 160 = (256 >> 3) + 128, Cb 88 = (-320 >> 3) + 128 ...
    hand_picture p{32, 16, {{1, 2, 2}, {2, 1, 1}, {3, 1, 1}}, 0,
                   {{256, -256, 0, 400, -400, 64, 128, -64}, {-320, 320}, {200, -200}}};
    scratch_dir dir;
    expect_colour_picture(p, decode_bytes(dir, serialise(p.segments())));
    // One hand value: pixel (0, 0): Y 160, Cb 88, Cr 153 = (200 >> 3) + 128.
    // R = 160 + (25 * 717 >> 9 = 35) = 195; G = 160 - (-40 * 176 >> 9 = -14) - (25 * 365 >> 9 = 17) = 157;
    // B = 160 + (-40 * 907 >> 9 = -71) = 89.
    decoded d = decode_bytes(dir, serialise(p.segments()));
    ASSERT_NE(d.pixels, nullptr);
    EXPECT_EQ(d.pixels.get()[0], 195);
    EXPECT_EQ(d.pixels.get()[1], 157);
    EXPECT_EQ(d.pixels.get()[2], 89);
}

TEST(JpegHand, EdgeMcusAreCutAtTheBorder) {
    // 4:2:2 at 20 x 10: MCUs of 16 x 8, two per row and two rows, the right and
    // bottom ones cut. Each MCU has two luma blocks and one block per chroma.
    hand_picture p{20, 10, {{1, 2, 1}, {2, 1, 1}, {3, 1, 1}}, 0,
                   {{0, 100, -100, 200, 300, -300, 40, -40}, {8, 16, 24, 32}, {-8, -16, -24, -32}}};
    scratch_dir dir;
    expect_colour_picture(p, decode_bytes(dir, serialise(p.segments())));
}

TEST(JpegHand, RestartMarkersResetPredictions) {
    // Grey 24 x 16 (three MCUs per row) with restart intervals of one MCU row,
    // of two MCUs (not aligned with the rows) and of one MCU; the padding bits
    // before each marker must be dropped and the predictions restart from 0.
    for (int interval : {3, 2, 1}) {
        hand_picture p{24, 16, {{1, 1, 1}}, interval, {{80, -80, 300, 16, -16, 0}}};
        scratch_dir dir;
        decoded d = decode_bytes(dir, serialise(p.segments()));
        ASSERT_NE(d.pixels, nullptr);
        ASSERT_EQ(d.width, 24);
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 24; x++)
                ASSERT_EQ(d.pixels.get()[y * 24 + x], dc_sample(p.dc[0][(y / 8) * 3 + x / 8]))
                    << "interval " << interval << " at " << x << "," << y;
    }
    // The same with colour 4:2:0 and an interval of one MCU.
    hand_picture c{32, 32, {{1, 2, 2}, {2, 1, 1}, {3, 1, 1}}, 1,
                   {{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, -10, -20, -30, -40},
                    {5, -5, 50, -50},
                    {-7, 7, -70, 70}}};
    scratch_dir dir;
    expect_colour_picture(c, decode_bytes(dir, serialise(c.segments())));
}

TEST(JpegHand, StuffedBytesAreData) {
    // Category 14 with an all-ones value puts 0xFF bytes into the data.
    hand_picture p{32, 8, {{1, 1, 1}}, 0, {{16383, -16383, 16383, 0}}};
    bool stuffed = false;
    bytes file = serialise(p.segments(&stuffed));
    ASSERT_TRUE(stuffed);
    scratch_dir dir;
    decoded d = decode_bytes(dir, file);
    ASSERT_NE(d.pixels, nullptr);
    for (int x = 0; x < 32; x++) EXPECT_EQ(d.pixels.get()[x], dc_sample(p.dc[0][x / 8])) << x;
}

TEST(JpegHand, LoadJpegPacksPixels) {
    hand_picture colour{16, 16, {{1, 2, 2}, {2, 1, 1}, {3, 1, 1}}, 0, {{80, -80, 160, -160}, {100}, {-100}}};
    hand_picture grey{8, 16, {{1, 1, 1}}, 0, {{80, -80}}};
    scratch_dir dir;
    for (const hand_picture* p : {&colour, &grey}) {
        std::string path = dir.file("pack.jpg");
        write_file(path, serialise(p->segments()));
        rgb_ptr rgb24(load_jpeg_rgb24(path.c_str()));
        ASSERT_NE(rgb24, nullptr);
        int32_t before = mem_get_usage(1);
        argb_ptr argb(load_jpeg(path.c_str()));
        ASSERT_NE(argb, nullptr);
        // Only the 32-bit picture stays on the storage heap.
        EXPECT_EQ(mem_get_usage(1) - before, p->width * p->height * 4);
        EXPECT_EQ(jpeg_width, p->width);
        EXPECT_EQ(jpeg_height, p->height);
        bool is_grey = p->components.size() == 1;
        for (int i = 0; i < p->width * p->height; i++) {
            const uint8_t* s = is_grey ? rgb24.get() + i : rgb24.get() + 3 * i;
            uint32_t expected = is_grey ? s[0] + s[0] * 256u + s[0] * 65536u + 0xFF000000u
                                        : s[0] + s[1] * 256u + s[2] * 65536u + 0xFF000000u;
            ASSERT_EQ(argb.get()[i], expected) << i;
        }
        if (is_grey) {
            EXPECT_EQ(argb.get()[0], 138u * 0x010101u + 0xFF000000u);  // 138 = (80 >> 3) + 128
        }
    }
}

TEST(JpegFiles, FailedOpenKeepsTheLastSize) {
    hand_picture p{24, 16, {{1, 1, 1}}, 0, {{0, 0, 0, 0, 0, 0}}};
    scratch_dir dir;
    std::string path = dir.file("ok.jpg");
    write_file(path, serialise(p.segments()));
    rgb_ptr ok(load_jpeg_rgb24(path.c_str()));
    ASSERT_NE(ok, nullptr);
    int32_t heap0 = mem_get_usage(0), heap1 = mem_get_usage(1);
    EXPECT_EQ(load_jpeg_rgb24(dir.file("missing.jpg").c_str()), nullptr);
    EXPECT_EQ(load_jpeg(dir.file("missing.jpg").c_str()), nullptr);
    EXPECT_EQ(jpeg_width, 24);
    EXPECT_EQ(jpeg_height, 16);
    EXPECT_EQ(mem_get_usage(0), heap0);
    EXPECT_EQ(mem_get_usage(1), heap1);
}

// ---------------------------------------------------------------------------
// Crafted broken files. Each either decodes to its full size (the damage is in
// the data, so the pixels may be wrong) or comes back as a 0 x 0 picture; none
// may read or write outside a buffer (run under the sanitizers).

hand_picture crafted_base() {
    return {32, 16, {{1, 2, 2}, {2, 1, 1}, {3, 1, 1}}, 1, {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10}, {11, 12}}};
}

segment* find(std::vector<segment>& s, int marker) {
    for (segment& x : s)
        if (x.marker == marker) return &x;
    return nullptr;
}

void set_size(std::vector<segment>& s, int width, int height) {
    bytes& f = find(s, 0xC0)->payload;
    f[1] = static_cast<uint8_t>(height >> 8), f[2] = static_cast<uint8_t>(height);
    f[3] = static_cast<uint8_t>(width >> 8), f[4] = static_cast<uint8_t>(width);
}

TEST(JpegCrafted, BrokenHeadersComeBackSafely) {
    struct crafted {
        const char* name;
        std::function<void(std::vector<segment>&)> damage;
        bool full_size;  // false: the 0 x 0 picture
    };
    const crafted cases[] = {
        {"intact", [](std::vector<segment>&) {}, true},
        {"frame 65535 x 65535", [](std::vector<segment>& s) { set_size(s, 65535, 65535); }, false},
        {"frame 4097 x 4096, one row over the cap", [](std::vector<segment>& s) { set_size(s, 4097, 4096); }, false},
        {"width 0", [](std::vector<segment>& s) { set_size(s, 0, 16); }, false},
        {"height 0", [](std::vector<segment>& s) { set_size(s, 32, 0); }, false},
        {"no components", [](std::vector<segment>& s) { find(s, 0xC0)->payload.resize(6), find(s, 0xC0)->payload[5] = 0; }, false},
        {"four components",
         [](std::vector<segment>& s) {
             bytes& f = find(s, 0xC0)->payload;
             f[5] = 4;
             f.insert(f.end(), {4, 0x11, 0});
         },
         false},
        {"component count against length", [](std::vector<segment>& s) { find(s, 0xC0)->payload[5] = 2; }, false},
        {"horizontal sampling 0", [](std::vector<segment>& s) { find(s, 0xC0)->payload[7] = 0x02; }, false},
        {"vertical sampling 0", [](std::vector<segment>& s) { find(s, 0xC0)->payload[7] = 0x20; }, false},
        {"sampling 5", [](std::vector<segment>& s) { find(s, 0xC0)->payload[7] = 0x55; }, false},
        {"chroma finer than luma", [](std::vector<segment>& s) { find(s, 0xC0)->payload[10] = 0x44; }, false},
        {"frame quantisation table 4", [](std::vector<segment>& s) { find(s, 0xC0)->payload[8] = 4; }, false},
        {"quantisation table 4", [](std::vector<segment>& s) { find(s, 0xDB)->payload[0] = 4; }, false},
        {"quantisation table past its segment",
         [](std::vector<segment>& s) { find(s, 0xDB)->payload.insert(find(s, 0xDB)->payload.end(), {0x01, 5, 5}); }, false},
        {"16-bit quantisation table past its segment", [](std::vector<segment>& s) { find(s, 0xDB)->payload[0] = 0x10; },
         false},
        {"Huffman table 4", [](std::vector<segment>& s) { find(s, 0xC4)->payload[0] = 0x04; }, false},
        {"Huffman class 2", [](std::vector<segment>& s) { find(s, 0xC4)->payload[0] = 0x20; }, false},
        {"Huffman counts past the segment", [](std::vector<segment>& s) { find(s, 0xC4)->payload[4] = 200; }, false},
        {"more than 256 Huffman symbols",
         [](std::vector<segment>& s) {
             bytes& h = find(s, 0xC4)->payload;
             h.resize(17);
             for (int i = 1; i <= 16; i++) h[i] = 17;  // 272 symbols
             h.insert(h.end(), 272, 0);
         },
         false},
        {"scan DC table 4", [](std::vector<segment>& s) { find(s, 0xDA)->payload[2] = 0x40; }, false},
        {"scan AC table 4", [](std::vector<segment>& s) { find(s, 0xDA)->payload[2] = 0x04; }, false},
        {"scan of no components", [](std::vector<segment>& s) { find(s, 0xDA)->payload = {0, 0, 63, 0}; }, false},
        {"scan length", [](std::vector<segment>& s) { find(s, 0xDA)->payload.push_back(0); }, false},
        {"progressive frame", [](std::vector<segment>& s) { find(s, 0xC0)->marker = 0xC2; }, false},
        {"arithmetic frame", [](std::vector<segment>& s) { find(s, 0xC0)->marker = 0xC9; }, false},
        {"lossless frame", [](std::vector<segment>& s) { find(s, 0xC0)->marker = 0xC3; }, false},
        {"end of image before the frame", [](std::vector<segment>& s) { s.insert(s.begin(), {0xD9, {}}); }, false},
        {"scan before the frame", [](std::vector<segment>& s) { std::swap(s[1], s[4]); }, false},
        {"segment length 1",
         [](std::vector<segment>& s) {
             s.insert(s.begin(), {-1, {0xFF, 0xE0, 0x00, 0x01}});
         },
         false},
        {"comment running past the end", [](std::vector<segment>& s) { s.insert(s.begin() + 2, {-1, {0xFF, 0xFE, 0xFF, 0xFF}}); },
         true},
        {"application segments and fill bytes",
         [](std::vector<segment>& s) {
             s.insert(s.begin(), {0xE0, {'J', 'F', 'I', 'F', 0}});
             s.insert(s.begin() + 1, {-1, {0xFF, 0xFF}});
             s.insert(s.begin() + 1, {0xFE, {'h', 'i'}});
         },
         true},
        {"no Huffman tables", [](std::vector<segment>& s) { s.erase(s.begin() + 2); }, true},
        {"no entropy data", [](std::vector<segment>& s) { s.back().payload.clear(); }, true},
        {"entropy data all 0xFF", [](std::vector<segment>& s) { s.back().payload.assign(100, 0xFF); }, true},
        {"entropy data of markers",
         [](std::vector<segment>& s) {
             bytes& e = s.back().payload;
             e.clear();
             for (int i = 0; i < 40; i++) e.insert(e.end(), {0xFF, static_cast<uint8_t>(0xD0 + i % 8), 0xFF, 0xC4});
         },
         true},
        {"restart interval segment too short", [](std::vector<segment>& s) { find(s, 0xDD)->payload.resize(1); }, true},
    };
    scratch_dir dir;
    for (const crafted& c : cases) {
        std::vector<segment> s = crafted_base().segments();
        c.damage(s);
        decoded d = decode_bytes(dir, serialise(s));
        ASSERT_NE(d.pixels, nullptr) << c.name;
        EXPECT_EQ(d.width, c.full_size ? 32 : 0) << c.name;
        EXPECT_EQ(d.height, c.full_size ? 16 : 0) << c.name;
        EXPECT_EQ(mem_get_size(d.pixels.get()), d.width * d.height * 3) << c.name;
    }
}

TEST(JpegCrafted, QuantisationTableNeverDefined) {
    // All quantisation values 0: every coefficient dequantises to 0, so every
    // sample is (0 >> 12) + 128.
    hand_picture p{16, 8, {{1, 1, 1}}, 0, {{500, -500}}};
    std::vector<segment> s = p.segments();
    s.erase(s.begin());
    scratch_dir dir;
    decoded d = decode_bytes(dir, serialise(s));
    ASSERT_NE(d.pixels, nullptr);
    ASSERT_EQ(d.width, 16);
    for (int i = 0; i < 16 * 8; i++) ASSERT_EQ(d.pixels.get()[i], 128) << i;
}

TEST(JpegCrafted, EveryTruncationIsSafe) {
    bytes whole = serialise(crafted_base().segments());
    scratch_dir dir;
    for (size_t length = 0; length < whole.size(); length++) {
        decoded d = decode_bytes(dir, bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
        ASSERT_NE(d.pixels, nullptr) << length;
        EXPECT_TRUE((d.width == 32 && d.height == 16) || (d.width == 0 && d.height == 0)) << length;
    }
}

TEST(JpegCrafted, DecodingStopsWhereTheDataEnds) {
    // A grey 4096 x 4096 picture (262144 blocks) cut 4 bytes into its data,
    // then one 0xFF, the first half of a stuffed byte. Block 0 takes
    // 4 + 7 + 1 = 12 bits (DC difference 80, category 7), blocks 1 to 4 take
    // 4 + 1 = 5 bits each (difference 0), so the 32 bits hold blocks 0 to 4,
    // each (80 >> 3) + 128 = 138. Block 5 runs into the 0xFF and the end of
    // the file, and is completed from the repeated last byte; every block
    // after it keeps the fill, 128. The AC table beside the 1-bit end of
    // block has 128 symbols of 8 bits (run 0, size 1): decoded one by one,
    // the endless ones past the end would cost 63 coefficients per block,
    // each found after a search of the whole table.
    constexpr int kSide = 4096;
    constexpr size_t kDataBytes = 4;
    hand_picture p{kSide, kSide, {{1, 1, 1}}, 0, {std::vector<int>(kSide / 8 * kSide / 8, 80)}};
    std::vector<segment> s = p.segments();
    bytes& dht = find(s, 0xC4)->payload;
    const size_t ac = 1 + 16 + 16;  // behind the DC table: class and number, 16 counts, 16 symbols
    ASSERT_EQ(dht[ac], 0x10);
    dht.resize(ac + 1 + 16);
    dht[ac + 1 + 7] = 128;  // 128 codes of length 8 besides the end of block's code 0
    dht.push_back(0x00);
    dht.insert(dht.end(), 128, 0x01);
    s.back().payload.resize(kDataBytes);
    s.back().payload.push_back(0xFF);
    bytes file = serialise(s, false);
    scratch_dir dir;
    decoded d;
    double seconds = seconds_taken([&] { d = decode_bytes(dir, file); });
    ASSERT_NE(d.pixels, nullptr);
    ASSERT_EQ(d.width, kSide);
    ASSERT_EQ(d.height, kSide);
    const uint8_t* px = d.pixels.get();
    for (int y = 0; y < kSide; y++)
        for (int x = 0; x < kSide; x++) {
            int block = (y / 8) * (kSide / 8) + x / 8;
            if (block == 5) continue;
            ASSERT_EQ(px[static_cast<size_t>(y) * kSide + x], block < 5 ? 138 : 128) << x << "," << y;
        }
    std::printf("  %zu-byte file of %d x %d decoded in %.3f s\n", file.size(), kSide, kSide, seconds);
    EXPECT_LT(seconds, kLinearWorkSeconds);
}

// ---------------------------------------------------------------------------
// Outside encoders. A synthetic picture (gradients, a disc, fine stripes and
// a sharp edge) is written as PPM, encoded by cjpeg or ImageMagick, decoded by
// us and by djpeg; djpeg runs with -nosmooth so that its chroma upsampling is
// the same sample replication as ours. What differs is the transform
// (the reference's accurate integer one versus our 9-bit constants) and the
// rounding of the transform output and of the colour conversion.

bytes synthetic_ppm(int width, int height, bool grey) {
    std::string header = (grey ? "P5\n" : "P6\n") + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    bytes out(header.begin(), header.end());
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            int dx = x - width / 2, dy = y - height / 2;
            bool disc = dx * dx + dy * dy < (width * width) / 10;
            int r = 255 * x / width, g = 255 * y / height, b = disc ? 230 : 40;
            if (x > width * 3 / 4) r = g = ((y / 2) % 2) ? 220 : 30;  // fine stripes
            if (y > height * 4 / 5 && x < width / 3) b = 255, r = 10;  // sharp edge
            if (grey) out.push_back(static_cast<uint8_t>((r * 3 + g * 5 + b * 2) / 10));
            else out.insert(out.end(), {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)});
        }
    return out;
}

// Reads a binary PGM or PPM into samples; false when it is not one.
bool read_pnm(const bytes& file, int* width, int* height, int* channels, bytes* samples) {
    std::string text(file.begin(), file.begin() + static_cast<long>(std::min<size_t>(file.size(), 64)));
    int max = 0, consumed = 0;
    char kind = 0;
    if (std::sscanf(text.c_str(), "P%c %d %d %d%n", &kind, width, height, &max, &consumed) != 4 || max != 255) return false;
    *channels = kind == '6' ? 3 : 1;
    size_t start = static_cast<size_t>(consumed) + 1;
    size_t size = static_cast<size_t>(*width) * *height * *channels;
    if (file.size() < start + size) return false;
    samples->assign(file.begin() + static_cast<long>(start), file.begin() + static_cast<long>(start + size));
    return true;
}

int run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }

struct outside_case {
    const char* name;
    int width, height;
    bool grey;
    std::string encoder;  // "{in}" and "{out}" are replaced
};

std::string expand(std::string s, const std::string& in, const std::string& out) {
    s.replace(s.find("{in}"), 4, in);
    s.replace(s.find("{out}"), 5, out);
    return s;
}

TEST(JpegOutside, AgreesWithTheReferenceDecoder) {
    const outside_case cases[] = {
        {"cjpeg 4:4:4 q90", 77, 53, false, "cjpeg -quality 90 -sample 1x1 -outfile {out} {in}"},
        {"cjpeg 4:2:2 q75", 77, 53, false, "cjpeg -quality 75 -sample 2x1 -outfile {out} {in}"},
        {"cjpeg 4:2:0 q75", 77, 53, false, "cjpeg -quality 75 -sample 2x2 -outfile {out} {in}"},
        {"cjpeg 4:2:0 q50 optimised", 130, 97, false, "cjpeg -quality 50 -sample 2x2 -optimize -outfile {out} {in}"},
        {"cjpeg 4:2:0 q98", 64, 64, false, "cjpeg -quality 98 -sample 2x2 -outfile {out} {in}"},
        {"cjpeg 4:2:0 q20", 100, 37, false, "cjpeg -quality 20 -baseline -sample 2x2 -outfile {out} {in}"},
        {"cjpeg 4:1:1 q80", 70, 30, false, "cjpeg -quality 80 -sample 4x1 -outfile {out} {in}"},
        {"cjpeg 4:2:0 restart every row", 77, 53, false, "cjpeg -quality 85 -sample 2x2 -restart 1 -outfile {out} {in}"},
        {"cjpeg 4:4:4 restart every 3 MCUs", 77, 53, false, "cjpeg -quality 85 -sample 1x1 -restart 3B -outfile {out} {in}"},
        {"cjpeg grey q85", 77, 53, true, "cjpeg -quality 85 -grayscale -outfile {out} {in}"},
        {"cjpeg grey optimised restart every row", 61, 45, true,
         "cjpeg -quality 60 -grayscale -optimize -restart 1 -outfile {out} {in}"},
        // One component with sampling factors 2 x 2: its scan is still one
        // block per MCU.
        {"cjpeg grey sampled 2x2", 45, 29, true, "cjpeg -quality 85 -grayscale -sample 2x2 -outfile {out} {in}"},
        {"cjpeg 1 x 1", 1, 1, false, "cjpeg -quality 90 -outfile {out} {in}"},
        {"convert 4:2:0 q85", 77, 53, false, "/usr/bin/convert {in} -quality 85 -sampling-factor 4:2:0 {out}"},
        {"convert 4:2:2 q70", 90, 41, false, "/usr/bin/convert {in} -quality 70 -sampling-factor 4:2:2 {out}"},
        {"convert 4:4:4 q95", 33, 65, false, "/usr/bin/convert {in} -quality 95 -sampling-factor 4:4:4 {out}"},
        {"convert grey q80", 77, 53, true, "/usr/bin/convert {in} -quality 80 {out}"},
    };
    scratch_dir dir;
    for (const outside_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string in = dir.file(c.grey ? "in.pgm" : "in.ppm"), out = dir.file("out.jpg"), ref = dir.file("ref.pnm");
        write_file(in, synthetic_ppm(c.width, c.height, c.grey));
        std::filesystem::remove(out);
        ASSERT_EQ(run(expand(c.encoder, in, out)), 0) << "encoder failed";
        ASSERT_EQ(run("djpeg -nosmooth -pnm -outfile " + ref + " " + out), 0) << "reference decoder failed";
        int width = 0, height = 0, channels = 0;
        bytes reference;
        ASSERT_TRUE(read_pnm(read_file(ref), &width, &height, &channels, &reference));
        ASSERT_EQ(channels, c.grey ? 1 : 3);

        rgb_ptr ours(load_jpeg_rgb24(out.c_str()));
        ASSERT_NE(ours, nullptr);
        ASSERT_EQ(jpeg_width, width);
        ASSERT_EQ(jpeg_height, height);
        double worst_mean = 0;
        int worst = 0;
        for (int ch = 0; ch < channels; ch++) {
            int64_t sum = 0;
            for (int i = 0; i < width * height; i++) {
                int diff = std::abs(ours.get()[i * channels + ch] - reference[i * channels + ch]);
                sum += diff;
                worst = std::max(worst, diff);
            }
            worst_mean = std::max(worst_mean, static_cast<double>(sum) / (width * height));
        }
        std::printf("  %-40s mean abs diff (worst channel) %.3f, largest %d\n", c.name, worst_mean, worst);
        // Our shifts truncate where the reference rounds: about -0.5 on every
        // grey sample, and through the colour conversion about -1.7, +1.0 and
        // -1.8 on R, G and B, each sample within 4 of the reference.
        EXPECT_LT(worst_mean, c.grey ? 0.75 : 2.5);
        EXPECT_LE(worst, c.grey ? 3 : 8);
    }
}

TEST(JpegOutside, ProgressiveAndArithmeticGiveEmptyPictures) {
    scratch_dir dir;
    std::string in = dir.file("in.ppm");
    write_file(in, synthetic_ppm(40, 24, false));
    for (const char* option : {"-progressive", "-arithmetic"}) {
        std::string out = dir.file("out.jpg");
        ASSERT_EQ(run(std::string("cjpeg ") + option + " -outfile " + out + " " + in), 0);
        jpeg_width = jpeg_height = -1;
        rgb_ptr p(load_jpeg_rgb24(out.c_str()));
        EXPECT_NE(p, nullptr) << option;
        EXPECT_EQ(jpeg_width, 0) << option;
        EXPECT_EQ(jpeg_height, 0) << option;
    }
}

}  // namespace
