// SPDX-License-Identifier: MIT
// Baseline JPEG decoder: header segments, Huffman-coded blocks, the integer
// scaled (AAN) inverse DCT with 9-bit constants, nearest-neighbour chroma
// upsampling and YCbCr to RGB, into one storage-heap picture buffer.
#include "wm/jpeg.h"

#include <array>
#include <cstring>

#include "base/mem.h"
#include "base/v3file.h"

int32_t jpeg_width;
int32_t jpeg_height;

namespace {

// For each block position in natural order (row by row), its index in the
// zig-zag order in which coefficients and quantisation values are stored.
constexpr std::array<uint8_t, 64> kZigzag = {
    0,  1,  5,  6,  14, 15, 27, 28,  //
    2,  4,  7,  13, 16, 26, 29, 42,  //
    3,  8,  12, 17, 25, 30, 41, 43,  //
    9,  11, 18, 24, 31, 40, 44, 53,  //
    10, 19, 23, 32, 39, 45, 52, 54,  //
    20, 22, 33, 38, 46, 51, 55, 60,  //
    21, 34, 37, 47, 50, 56, 59, 61,  //
    35, 36, 48, 49, 57, 58, 62, 63,
};
static_assert(kZigzag.size() == 64);

// The table is the diagonal walk: position n of the walk goes up-right on even
// diagonals and down-left on odd ones.
constexpr bool zigzag_is_diagonal_walk() {
    int n = 0;
    for (int d = 0; d < 15; d++)
        for (int i = 0; i <= d; i++) {
            int row = (d % 2 == 0) ? d - i : i;
            int col = d - row;
            if (row > 7 || col > 7) continue;
            if (kZigzag[row * 8 + col] != n++) return false;
        }
    return n == 64;
}
static_assert(zigzag_is_diagonal_walk());

// The AAN scale factors times 512: s(0) = 512, s(k) = 512 * sqrt(2) * cos(k * pi / 16).
constexpr std::array<int32_t, 8> kAanScale = {512, 710, 668, 602, 512, 402, 277, 141};
static_assert(kAanScale.size() == 8);

constexpr int kMaxComponents = 3;
constexpr int kTables = 4;
constexpr int kMaxSampling = 4;
// The sample of a block with no coefficients; also Cb = Cr = 128, no colour.
constexpr uint8_t kFillSample = 128;

struct jpeg_component {
    int id;
    int h, v;  // sampling factors
    int quant_table, dc_table, ac_table;
};

struct jpeg_huffman {
    uint8_t bits[17];  // codes per length 1..16
    uint8_t values[256];
    uint8_t sizes[256];   // code length of each symbol, in symbol order
    uint16_t codes[256];  // code of each symbol
    int count;
};

struct jpeg_state {
    v3_file file;
    int width, height, precision, components;
    jpeg_component component[kMaxComponents];
    int restart_interval;
    jpeg_huffman ac[kTables];
    jpeg_huffman dc[kTables];
    int32_t quant[kTables][64];  // zig-zag order
    int ss, se, ah, al;
    int32_t prediction[kMaxComponents];
    int bit_byte;   // the entropy byte being taken apart
    int bits_used;  // 0..7; 0 means the next bit needs a new byte
    uint8_t* output;
    // Safety bookkeeping: a refused picture decodes as 0 x 0; past the end of
    // the file the last byte is read again.
    bool refused;
    bool at_end;
    int last_byte;
};

jpeg_state g_jpeg;

// Header bytes: -1 past the end of the file.
int read_byte() {
    int c = v3_getc(g_jpeg.file);
    if (c < 0) {
        g_jpeg.at_end = true;
        return -1;
    }
    g_jpeg.last_byte = c;
    return c;
}

int read_u16() {
    int high = read_byte();
    int low = read_byte();
    return (high < 0 || low < 0) ? -1 : (high << 8) | low;
}

// Marks the picture as one the decoder will not decode; returns 1 (failure)
// so that header reading stops.
int refuse() {
    g_jpeg.refused = true;
    return 1;
}

int read_frame(int payload) {
    g_jpeg.precision = read_byte();
    g_jpeg.height = read_u16();
    g_jpeg.width = read_u16();
    g_jpeg.components = read_byte();
    if (g_jpeg.at_end || payload - 6 != 3 * g_jpeg.components) return refuse();
    if (g_jpeg.components < 1 || g_jpeg.components > kMaxComponents) return refuse();
    for (int i = 0; i < g_jpeg.components; i++) {
        jpeg_component& c = g_jpeg.component[i];
        c.id = read_byte();
        int sampling = read_byte();
        c.h = sampling >> 4;
        c.v = sampling & 15;
        c.quant_table = read_byte();
        if (g_jpeg.at_end || c.quant_table >= kTables) return refuse();
    }
    return 0;
}

void build_codes(jpeg_huffman& t) {
    uint32_t code = 0;
    int k = 0;
    for (int length = 1; length <= 16; length++) {
        for (int i = 0; i < t.bits[length]; i++) {
            t.sizes[k] = static_cast<uint8_t>(length);
            t.codes[k] = static_cast<uint16_t>(code);
            code++;
            k++;
        }
        code <<= 1;
    }
}

int read_huffman_tables(int payload) {
    while (payload > 0) {
        if (payload < 17) return refuse();
        int selector = read_byte();
        int number = selector & 15;
        if (selector < 0 || number >= kTables || (selector >> 4) > 1) return refuse();
        jpeg_huffman& t = (selector & 0x10) ? g_jpeg.ac[number] : g_jpeg.dc[number];
        int total = 0;
        t.bits[0] = 0;
        for (int length = 1; length <= 16; length++) {
            int n = read_byte();
            t.bits[length] = static_cast<uint8_t>(n);
            total += n;
        }
        if (g_jpeg.at_end || total > 256 || 17 + total > payload) {
            t.count = 0;
            std::memset(t.bits, 0, sizeof t.bits);
            return refuse();
        }
        for (int i = 0; i < total; i++) t.values[i] = static_cast<uint8_t>(read_byte());
        t.count = total;
        build_codes(t);
        payload -= 17 + total;
    }
    return g_jpeg.at_end ? refuse() : 0;
}

int read_quant_tables(int payload) {
    while (payload > 0) {
        int selector = read_byte();
        int number = selector & 15;
        bool wide = (selector >> 4) != 0;
        int size = wide ? 129 : 65;
        if (selector < 0 || number >= kTables || size > payload) return refuse();
        for (int i = 0; i < 64; i++) g_jpeg.quant[number][i] = wide ? read_u16() : read_byte();
        payload -= size;
    }
    return g_jpeg.at_end ? refuse() : 0;
}

int read_scan(int payload) {
    int count = read_byte();
    if (count < 1 || count > kMaxComponents || payload != 1 + 2 * count + 3) return refuse();
    for (int i = 0; i < count; i++) {
        int id = read_byte();
        int tables = read_byte();
        int dc = tables >> 4, ac = tables & 15;
        if (tables < 0 || dc >= kTables || ac >= kTables) return refuse();
        for (int c = 0; c < g_jpeg.components; c++)
            if (g_jpeg.component[c].id == id) {
                g_jpeg.component[c].dc_table = dc;
                g_jpeg.component[c].ac_table = ac;
            }
    }
    g_jpeg.ss = read_byte();
    g_jpeg.se = read_byte();
    int approximation = read_byte();
    g_jpeg.ah = approximation >> 4;
    g_jpeg.al = approximation & 15;
    return g_jpeg.at_end ? refuse() : 0;
}

// Reads segments up to the start of the entropy-coded data. Returns 0 when a
// scan header was read, 1 when reading stopped (unsupported coding process,
// end of image, malformed segment, end of file).
int read_headers() {
    for (;;) {
        if (read_byte() != 0xFF) return 1;
        int marker = read_byte();
        while (marker == 0xFF) marker = read_byte();  // fill bytes before a marker
        if (marker < 0) return 1;
        if (marker == 0xD8) continue;  // start of image
        int length = read_u16();
        if (length < 2) return 1;
        int payload = length - 2;
        switch (marker) {
        case 0xC0:
            if (read_frame(payload) != 0) return 1;
            break;
        case 0xC4:
            if (read_huffman_tables(payload) != 0) return 1;
            break;
        case 0xDB:
            if (read_quant_tables(payload) != 0) return 1;
            break;
        case 0xDD:
            if (payload < 2) return 1;
            g_jpeg.restart_interval = read_u16();
            v3_seek(g_jpeg.file, payload - 2, 1);
            break;
        case 0xDA:
            return read_scan(payload);
        case 0xC1: case 0xC2: case 0xC3: case 0xC5: case 0xC6: case 0xC7: case 0xC8:
        case 0xC9: case 0xCA: case 0xCB: case 0xCD: case 0xCE: case 0xCF: case 0xD9:
            return 1;  // extended, progressive, lossless, hierarchical, arithmetic; end of image
        default:
            v3_seek(g_jpeg.file, payload, 1);
            break;
        }
    }
}

// Whether the frame can be decoded within its buffer: a sane size, one or
// three components, sampling factors 1..4 with no component finer than the
// first (so that every upsampling factor is at least 1).
bool frame_is_decodable() {
    const jpeg_state& g = g_jpeg;
    if (g.refused || g.width < 1 || g.height < 1) return false;
    if (static_cast<int64_t>(g.width) * g.height > JPEG_MAX_PIXELS) return false;
    if (g.components != 1 && g.components != 3) return false;
    for (int i = 0; i < g.components; i++) {
        const jpeg_component& c = g.component[i];
        if (c.h < 1 || c.h > kMaxSampling || c.v < 1 || c.v > kMaxSampling) return false;
        if (c.h > g.component[0].h || c.v > g.component[0].v) return false;
    }
    return true;
}

// Entropy bytes: past the end of the file the last byte read comes again, so
// the block being decoded when a truncated picture runs out is completed; the
// scan then stops at the next MCU (decode_scan), leaving the rest mid-grey.
int entropy_byte() {
    int c = v3_getc(g_jpeg.file);
    if (c < 0) {
        g_jpeg.at_end = true;
        return g_jpeg.last_byte;
    }
    g_jpeg.last_byte = c;
    return c;
}

void reset_predictions() {
    for (int32_t& p : g_jpeg.prediction) p = 0;
}

// The next data byte: 0xFF 0x00 is a stuffed 0xFF; a restart marker resets the
// DC predictions; any marker is skipped and the bytes after it read the same
// way. Each turn of the loop consumes file bytes, so it ends.
int next_data_byte() {
    for (;;) {
        int c = entropy_byte();
        if (c != 0xFF || g_jpeg.at_end) return c;
        int marker = entropy_byte();
        while (marker == 0xFF && !g_jpeg.at_end) marker = entropy_byte();
        if (g_jpeg.at_end) return marker;
        if (marker == 0) return 0xFF;
        if (marker >= 0xD0 && marker <= 0xD7) reset_predictions();
    }
}

int get_bit() {
    if (g_jpeg.bits_used == 0) g_jpeg.bit_byte = next_data_byte();
    int bit = (g_jpeg.bit_byte >> (7 - g_jpeg.bits_used)) & 1;
    g_jpeg.bits_used = (g_jpeg.bits_used + 1) & 7;
    return bit;
}

int receive(int bits) {
    int v = 0;
    for (int i = 0; i < bits; i++) v = (v << 1) | get_bit();
    return v;
}

// Receive and extend: S bits as v; a leading 0 bit makes it negative.
int receive_extend(int bits) {
    if (bits == 0) return 0;
    int v = receive(bits);
    return (v >> (bits - 1)) ? v : v - ((1 << bits) - 1);
}

// Symbols are stored by code length, so the search over each length goes on
// where the previous length stopped. A code that matches nothing within 16
// bits decodes as its own value.
int decode_symbol(const jpeg_huffman& t) {
    int code = 0;
    int k = 0;
    for (int length = 1; length <= 16; length++) {
        code = (code << 1) | get_bit();
        for (int end = k + t.bits[length]; k < end && k < t.count; k++)
            if (t.codes[k] == code) return t.values[k];
    }
    return code;
}

// Coefficients are kept within +-2^15 (valid pictures stay far inside), and
// the transform runs in 64-bit integers: identical results to 32-bit
// arithmetic wherever that does not overflow, and defined for corrupt data.
using dct_int = int64_t;
constexpr int32_t kCoefficientLimit = 32767;

int32_t clamp_coefficient(int64_t v) {
    return static_cast<int32_t>(v > kCoefficientLimit ? kCoefficientLimit : v < -kCoefficientLimit ? -kCoefficientLimit : v);
}

void idct_line(dct_int* w, int stride) {
    dct_int x0 = w[0], x1 = w[stride], x2 = w[2 * stride], x3 = w[3 * stride];
    dct_int x4 = w[4 * stride], x5 = w[5 * stride], x6 = w[6 * stride], x7 = w[7 * stride];
    dct_int tmp10 = x0 + x4, tmp11 = x0 - x4;
    dct_int tmp13 = x2 + x6;
    dct_int tmp12 = ((x2 - x6) * 724 >> 9) - tmp13;
    dct_int z13 = x3 + x5, z10 = x5 - x3, z11 = x1 + x7, z12 = x1 - x7;
    dct_int tmp7 = z11 + z13;
    dct_int z5 = (z10 + z12) * 946 >> 9;
    dct_int tmp6 = z5 - (z10 * 1337 >> 9) - tmp7;
    dct_int tmp5 = ((z11 - z13) * 724 >> 9) - tmp6;
    dct_int tmp4 = tmp5 + (z12 * 554 >> 9) - z5;
    w[0] = tmp10 + tmp13 + tmp7;
    w[7 * stride] = tmp10 + tmp13 - tmp7;
    w[1 * stride] = tmp11 + tmp12 + tmp6;
    w[6 * stride] = tmp11 + tmp12 - tmp6;
    w[2 * stride] = tmp11 - tmp12 + tmp5;
    w[5 * stride] = tmp11 - tmp12 - tmp5;
    w[4 * stride] = tmp10 - tmp13 + tmp4;
    w[3 * stride] = tmp10 - tmp13 - tmp4;
}

// Decodes one block of component c into 64 samples in natural order.
void decode_block(int c, uint8_t* samples) {
    const jpeg_component& comp = g_jpeg.component[c];
    int32_t coef[64] = {};
    int s = decode_symbol(g_jpeg.dc[comp.dc_table]) & 15;
    g_jpeg.prediction[c] = clamp_coefficient(static_cast<int64_t>(g_jpeg.prediction[c]) + receive_extend(s));
    coef[0] = g_jpeg.prediction[c];
    const jpeg_huffman& ac = g_jpeg.ac[comp.ac_table];
    for (int k = 1; k < 64;) {
        int rs = decode_symbol(ac);
        if (rs == 0) break;
        k += rs >> 4;
        if (k > 63) break;
        coef[k++] = receive_extend(rs & 15);
    }

    const int32_t* q = g_jpeg.quant[comp.quant_table];
    dct_int w[64];
    for (int r = 0; r < 8; r++)
        for (int m = 0; m < 8; m++) {
            int z = kZigzag[r * 8 + m];
            w[r * 8 + m] = static_cast<dct_int>(coef[z]) * q[z] * kAanScale[r] * kAanScale[m] >> 9;
        }
    for (int m = 0; m < 8; m++) idct_line(w + m, 8);
    for (int r = 0; r < 8; r++) idct_line(w + r * 8, 1);
    for (int i = 0; i < 64; i++) {
        dct_int v = (w[i] >> 12) + 128;
        samples[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

// Writes one decoded block of component c, each sample repeated fh x fv
// times; pixels outside the picture are skipped.
void place_block(const uint8_t* samples, int c, int x, int y, int fh, int fv) {
    const int width = g_jpeg.width, height = g_jpeg.height, stride = g_jpeg.components;
    for (int r = 0; r < 8; r++)
        for (int dy = 0; dy < fv; dy++) {
            int py = y + fv * r + dy;
            if (py >= height) return;
            for (int m = 0; m < 8; m++)
                for (int dx = 0; dx < fh; dx++) {
                    int px = x + fh * m + dx;
                    if (px >= width) break;
                    g_jpeg.output[(static_cast<int64_t>(py) * width + px) * stride + c] = samples[r * 8 + m];
                }
        }
}

void decode_scan() {
    jpeg_state& g = g_jpeg;
    // A one-component scan is not interleaved: its MCU is one block,
    // whatever sampling factors the frame gives.
    if (g.components == 1) g.component[0].h = g.component[0].v = 1;
    const int h0 = g.component[0].h, v0 = g.component[0].v;
    reset_predictions();
    int mcus = 0;
    uint8_t samples[64];
    for (int y0 = 0; y0 < g.height; y0 += 8 * v0)
        for (int x0 = 0; x0 < g.width; x0 += 8 * h0) {
            // Once the file has run out every further block would decode the
            // same repeated byte: the rest of the picture keeps its fill.
            if (g.at_end) return;
            // A restart interval ends at a byte boundary followed by a
            // restart marker: drop the padding bits and start over.
            if (g.restart_interval > 0 && mcus > 0 && mcus % g.restart_interval == 0) {
                g.bits_used = 0;
                reset_predictions();
            }
            for (int c = 0; c < g.components; c++) {
                const jpeg_component& comp = g.component[c];
                int fh = c > 0 ? h0 / comp.h : 1;
                int fv = c > 0 ? v0 / comp.v : 1;
                for (int by = 0; by < comp.v; by++)
                    for (int bx = 0; bx < comp.h; bx++) {
                        decode_block(c, samples);
                        place_block(samples, c, x0 + 8 * fh * bx, y0 + 8 * fv * by, fh, fv);
                    }
            }
            mcus++;
        }
}

uint8_t clamp_byte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

void convert_to_rgb(uint8_t* p, int64_t pixels) {
    for (int64_t i = 0; i < pixels; i++, p += 3) {
        int y = p[0], cb = p[1] - 128, cr = p[2] - 128;
        p[0] = clamp_byte(y + (cr * 717 >> 9));
        p[1] = clamp_byte(y - (cb * 176 >> 9) - (cr * 365 >> 9));
        p[2] = clamp_byte(y + (cb * 907 >> 9));
    }
}

}  // namespace

uint8_t* load_jpeg_rgb24(const char* path) {
    g_jpeg = jpeg_state{};
    g_jpeg.file = v3_open(path, "rb");
    if (!g_jpeg.file) return nullptr;
    read_headers();  // a stop is not fatal: what was read is decoded
    if (!frame_is_decodable()) g_jpeg.width = g_jpeg.height = 0;
    int64_t pixels = static_cast<int64_t>(g_jpeg.width) * g_jpeg.height;

    mem_storage_write_begin();
    g_jpeg.output = static_cast<uint8_t*>(mem_new(1, static_cast<int32_t>(pixels * 3), "load_jpeg_rgb24"));
    if (g_jpeg.output && pixels > 0) {
        // Mid-grey (128 in every component, which the colour conversion
        // keeps) wherever no block is written: past the end of the data, and
        // the part of an MCU that a component's blocks do not cover.
        std::memset(g_jpeg.output, kFillSample, static_cast<size_t>(pixels) * 3);
        decode_scan();
        if (g_jpeg.components == 3) convert_to_rgb(g_jpeg.output, pixels);
    }
    v3_close(g_jpeg.file);
    g_jpeg.file = 0;
    if (g_jpeg.output) {
        jpeg_width = g_jpeg.width;
        jpeg_height = g_jpeg.height;
    }
    mem_storage_write_end();
    return g_jpeg.output;
}

uint32_t* load_jpeg(const char* path) {
    uint8_t* rgb = load_jpeg_rgb24(path);
    if (!rgb) return nullptr;
    int64_t pixels = static_cast<int64_t>(jpeg_width) * jpeg_height;
    bool grey = g_jpeg.components == 1;
    mem_storage_write_begin();
    auto* out = static_cast<uint32_t*>(mem_new(1, static_cast<int32_t>(pixels * 4), "load_jpeg"));
    if (out)
        for (int64_t i = 0; i < pixels; i++) {
            const uint8_t* p = grey ? rgb + i : rgb + 3 * i;
            uint32_t r = p[0], gr = grey ? p[0] : p[1], b = grey ? p[0] : p[2];
            out[i] = r | gr << 8 | b << 16 | 0xFF000000u;
        }
    mem_free(rgb);
    mem_storage_write_end();
    return out;
}
