// SPDX-License-Identifier: MIT
// fontgen: writes wm/fonts.cpp, the engine's two font records, from two
// console fonts in PSF form (version 1 or 2, with a Unicode table).
//
//   zcat /usr/share/consolefonts/CyrSlav-VGA8.psf.gz > vga8.psf
//   zcat /usr/share/consolefonts/CyrSlav-Terminus12x6.psf.gz > ter12.psf
//   fontgen vga8.psf ter12.psf > wm/fonts.cpp
//
// The fonts come with Debian's console-setup-linux package; see LICENSE-fonts
// beside this file. The fixed font keeps the 8 x 8 cells as they are. The
// proportional font takes the 12-row glyphs, moves each one to the left edge
// and gives it the width of its ink plus one column of spacing.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

struct psf_font {
    int height = 0;
    int width = 0;
    int row_bytes = 1;
    std::vector<std::vector<uint8_t>> glyphs;  // first byte of each row only (width <= 8)
    std::map<uint32_t, int> glyph_of;          // code point -> glyph index
};

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Decodes one UTF-8 sequence of the PSF2 table; returns bytes used, 0 on error.
size_t utf8_decode(const std::vector<uint8_t>& b, size_t at, size_t end, uint32_t* code) {
    uint8_t c = b[at];
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || at + n > end) return 0;
    uint32_t v = n == 1 ? c : c & (0x7F >> n);
    for (size_t i = 1; i < n; i++) v = v << 6 | (b[at + i] & 0x3F);
    *code = v;
    return n;
}

bool load_psf(const char* path, psf_font* font) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t count = 0, charsize = 0, offset = 0;
    bool has_table = false, psf2 = false;
    if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {
        count = (b[2] & 1) ? 512 : 256;
        has_table = (b[2] & 6) != 0;
        charsize = b[3];
        font->height = b[3];
        font->width = 8;
        offset = 4;
    } else if (b.size() >= 32 && le32(b, 0) == 0x864AB572) {
        psf2 = true;
        offset = le32(b, 8);
        has_table = (le32(b, 12) & 1) != 0;
        count = le32(b, 16);
        charsize = le32(b, 20);
        font->height = static_cast<int>(le32(b, 24));
        font->width = static_cast<int>(le32(b, 28));
    } else {
        std::fprintf(stderr, "%s: not a PSF font\n", path);
        return false;
    }
    font->row_bytes = (font->width + 7) / 8;
    if (font->width > 8 || font->height < 1 || font->height > 32 ||
        charsize != static_cast<size_t>(font->row_bytes * font->height) || offset + count * charsize > b.size()) {
        std::fprintf(stderr, "%s: unsupported glyph size\n", path);
        return false;
    }
    for (size_t g = 0; g < count; g++) {
        const uint8_t* p = &b[offset + g * charsize];
        font->glyphs.emplace_back(p, p + charsize);
    }
    if (!has_table) return true;
    size_t at = offset + count * charsize;
    for (size_t g = 0; g < count && at < b.size(); g++) {
        bool sequence = false;  // combining sequences are skipped
        if (!psf2) {
            while (at + 1 < b.size()) {
                uint32_t v = b[at] | b[at + 1] << 8;
                at += 2;
                if (v == 0xFFFF) break;
                if (v == 0xFFFE) sequence = true;
                if (!sequence && !font->glyph_of.count(v)) font->glyph_of[v] = static_cast<int>(g);
            }
        } else {
            while (at < b.size()) {
                if (b[at] == 0xFF) { at++; break; }
                if (b[at] == 0xFE) { sequence = true; at++; continue; }
                uint32_t v = 0;
                size_t n = utf8_decode(b, at, b.size(), &v);
                if (n == 0) return false;
                at += n;
                if (!sequence && !font->glyph_of.count(v)) font->glyph_of[v] = static_cast<int>(g);
            }
        }
    }
    return true;
}

// Small symbols at codes 16-31: triangles, arrows and marks.
constexpr uint32_t kSymbols[16] = {0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
                                   0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// Code point that record glyph g shows, or 0 for a blank glyph.
uint32_t code_of_glyph(int g, bool cyrillic) {
    if (g >= 16 && g < 32) return kSymbols[g - 16];
    if (g >= 32 && g < 127) return static_cast<uint32_t>(g);
    if (cyrillic && g >= 192) return 0x0410 + static_cast<uint32_t>(g - 192);
    return 0;
}

std::vector<uint8_t> glyph_rows(const psf_font& font, uint32_t code) {
    std::vector<uint8_t> rows(font.height, 0);
    auto it = font.glyph_of.find(code);
    if (code == 0 || it == font.glyph_of.end()) return rows;
    const std::vector<uint8_t>& g = font.glyphs[it->second];
    for (int r = 0; r < font.height; r++) rows[r] = g[r * font.row_bytes];
    return rows;
}

// Builds a record: height, 256 width slots (the last one is returned apart),
// 256 bitmaps.
std::vector<uint8_t> make_record(const psf_font& font, bool proportional, int* last_width) {
    std::vector<uint8_t> rec(256 + 256 * font.height, 0);
    rec[0] = static_cast<uint8_t>(font.height);
    for (int g = 0; g < 256; g++) {
        uint32_t code = code_of_glyph(g, proportional);
        std::vector<uint8_t> rows = glyph_rows(font, code);
        int width = 8;
        if (proportional) {
            uint8_t ink = 0;
            for (uint8_t r : rows) ink |= r;
            if (ink == 0) {
                width = code == ' ' ? 4 : 0;
            } else {
                int left = 0;
                while (!(ink & (0x80 >> left))) left++;
                for (uint8_t& r : rows) r = static_cast<uint8_t>(r << left);
                ink = static_cast<uint8_t>(ink << left);
                int right = 7;
                while (!(ink & (0x80 >> right))) right--;
                width = right + 2;
                if (width > 8) width = 8;
            }
        }
        if (g < 255) rec[1 + g] = static_cast<uint8_t>(width);
        else *last_width = width;
        for (int r = 0; r < font.height; r++) rec[256 + g * font.height + r] = rows[r];
    }
    return rec;
}

void print_record(const char* name, const char* size, const std::vector<uint8_t>& rec) {
    std::printf("const uint8_t %s[%s] = {\n", name, size);
    for (size_t i = 0; i < rec.size(); i++) {
        std::printf("%s0x%02X,%s", i % 16 == 0 ? "    " : "", rec[i], i % 16 == 15 || i + 1 == rec.size() ? "\n" : " ");
    }
    std::printf("};\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fontgen FIXED_8x8.psf PROPORTIONAL_12.psf > fonts.cpp\n");
        return 2;
    }
    psf_font fixed, prop;
    if (!load_psf(argv[1], &fixed) || !load_psf(argv[2], &prop)) return 1;
    if (fixed.height != 8 || prop.height != 12) {
        std::fprintf(stderr, "need an 8-row and a 12-row font\n");
        return 1;
    }
    int unused = 0, last_width = 0;
    std::vector<uint8_t> fixed_rec = make_record(fixed, false, &unused);
    std::vector<uint8_t> prop_rec = make_record(prop, true, &last_width);
    std::printf(
        "// The two built-in font records: a fixed 8 x 8 font (Latin, digits,\n"
        "// punctuation, symbols at 16-31) and a proportional 12-row font that adds\n"
        "// the Cyrillic letters at glyphs 192-255. Written by tools/fontgen from\n"
        "// console fonts of Debian's console-setup-linux: the 8 x 8 glyphs from\n"
        "// CyrSlav-VGA8 (public domain), the 12-row glyphs from CyrSlav-Terminus12x6\n"
        "// (Copyright (c) 2010 Dimitar Toshkov Zhekov, SIL Open Font License 1.1;\n"
        "// the licence text is in tools/fontgen/LICENSE-fonts). Do not edit by hand.\n"
        "#include \"wm/draw.h\"\n\n");
    print_record("g_font_fixed", "256 + 256 * FONT_FIXED_HEIGHT", fixed_rec);
    std::printf("\n");
    print_record("g_font_prop", "256 + 256 * FONT_PROP_HEIGHT", prop_rec);
    std::printf("\nconst uint8_t g_font_prop_last_width = %d;\n", last_width);
    return 0;
}
