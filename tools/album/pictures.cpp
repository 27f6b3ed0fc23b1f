// SPDX-License-Identifier: MIT
// The player's pictures: a detailed cloudy landscape for the background, a
// soft glow, and three code-like textures for the module boxes. Each is
// written as PPM and encoded to baseline JPEG by cjpeg.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/album/album.h"

namespace {

// Computes each pixel from fixed seeds or a plain formula, so the pictures come out the same on
// each run. write_pictures draws one picture at a time in memory, as three bytes per pixel row by
// row, and passes it to encode, which goes through a temporary PPM in the target directory. hash2
// is the only source of variation: value_noise blends it, fractal sums that for the landscape, and
// the code textures read it directly. The first failure ends the run with 1 and leaves the
// pictures already written in place.
struct image {
    int w, h;
    std::vector<uint8_t> rgb;
    void put(int x, int y, double r, double g, double b) {
        uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
        p[0] = static_cast<uint8_t>(std::lround(std::fmin(std::fmax(r, 0.0), 1.0) * 255));
        p[1] = static_cast<uint8_t>(std::lround(std::fmin(std::fmax(g, 0.0), 1.0) * 255));
        p[2] = static_cast<uint8_t>(std::lround(std::fmin(std::fmax(b, 0.0), 1.0) * 255));
    }
};

// The casts come before the products so that they wrap as unsigned; a signed overflow would be
// undefined.
uint32_t hash2(int x, int y, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Smooth value noise on a lattice of the given period (tiles seamlessly).
double value_noise(double x, double y, int period, uint32_t seed) {
    // floor, not a plain cast, keeps fx and fy in [0, 1) for negative coordinates too.
    int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    double fx = x - x0, fy = y - y0;
    // The curve is flat at 0 and 1, so neighbouring cells join without a crease; 0.25 becomes
    // 0.15625.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    auto v = [&](int i, int j) {
        // The double modulo also wraps negative indices: with period 4, -1 reads column 3 and 4
        // reads column 0.
        return (hash2(((i % period) + period) % period, ((j % period) + period) % period, seed) & 0xFFFF) / 65535.0;
    };
    double a = v(x0, y0) + (v(x0 + 1, y0) - v(x0, y0)) * fx;
    double b = v(x0, y0 + 1) + (v(x0 + 1, y0 + 1) - v(x0, y0 + 1)) * fx;
    return a + (b - a) * fy;
}

// Frequency and period double together, so each octave repeats over one unit of x and y. Dividing
// by the summed weights (0.5 + 0.275 for two octaves) keeps the result in 0 to 1 for any positive
// octave count.
double fractal(double x, double y, int octaves, uint32_t seed) {
    double sum = 0, amp = 0.5, norm = 0;
    int period = 4;
    for (int o = 0; o < octaves; o++) {
        sum += amp * value_noise(x * period, y * period, period, seed + o);
        norm += amp;
        amp *= 0.55;
        period *= 2;
    }
    return sum / norm;
}

int encode(const image& img, const std::string& dir, const char* name) {
    std::string ppm = dir + "/" + name + ".ppm", jpg = dir + "/" + name + ".jpg";
    std::FILE* f = std::fopen(ppm.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "album: cannot write %s\n", ppm.c_str());
        return 1;
    }
    std::fprintf(f, "P6\n%d %d\n255\n", img.w, img.h);
    std::fwrite(img.rgb.data(), 1, img.rgb.size(), f);
    // Closing flushes the buffered pixels, which must happen before cjpeg opens the file.
    std::fclose(f);
    std::string cmd = "cjpeg -baseline -quality 90 -outfile '" + jpg + "' '" + ppm + "'";
    int rc = std::system(cmd.c_str());
    // Removed before rc is tested, so the PPM goes whether or not cjpeg succeeded.
    std::remove(ppm.c_str());
    if (rc != 0) {
        std::fprintf(stderr, "album: cjpeg failed for %s\n", jpg.c_str());
        return 1;
    }
    return 0;
}

// Clouds over ridged hills: several octaves of noise, lit from the left.
image background() {
    image img{512, 512, std::vector<uint8_t>(512 * 512 * 3)};
    for (int y = 0; y < img.h; y++)
        for (int x = 0; x < img.w; x++) {
            double u = x / 512.0, v = y / 512.0;
            // fractal adds the octave number to its seed, so the layers' seeds lie far enough
            // apart (11 to 17, 23 to 28 and so on) that none share a lattice.
            double cloud = fractal(u, v, 7, 11);
            // Folds the noise at its middle: 0.5 gives a crest of 1, while 0 and 1 both give 0.
            double ridge = 1 - std::fabs(2 * fractal(u + 0.3, v * 0.7, 6, 23) - 1);
            // With v fixed the height depends on the column alone, between 0.45 and 0.57 of the
            // picture.
            double horizon = 0.45 + 0.12 * fractal(u, 0.5, 5, 31);
            double r, g, b;
            if (v < horizon) {
                double c = std::pow(cloud, 1.6) * 1.4;
                r = 0.35 + 0.6 * c;
                g = 0.42 + 0.55 * c;
                b = 0.6 + 0.4 * c;
            } else {
                double hgt = ridge * ridge * (0.6 + 0.8 * (v - horizon));
                // The difference of two samples 0.01 apart is the slope along x; both need the
                // same seed. The 0.5 is taken off again in the red channel.
                double light = fractal(u * 2 + 0.01, v * 2, 6, 47) - fractal(u * 2, v * 2, 6, 47) + 0.5;
                double detail = fractal(u * 4, v * 4, 5, 59);
                r = 0.2 + 0.5 * hgt + 0.25 * detail + 0.3 * (light - 0.5);
                g = 0.25 + 0.45 * hgt + 0.2 * detail;
                b = 0.2 + 0.3 * hgt + 0.15 * detail;
            }
            img.put(x, y, r, g, b);
        }
    return img;
}

image glow() {
    image img{128, 128, std::vector<uint8_t>(128 * 128 * 3)};
    for (int y = 0; y < img.h; y++)
        for (int x = 0; x < img.w; x++) {
            // 63.5 is the midpoint of pixels 0 to 127, which keeps the glow symmetric.
            double dx = (x - 63.5) / 64, dy = (y - 63.5) / 64;
            double g = std::exp(-(dx * dx + dy * dy) / (2 * 0.18 * 0.18));
            img.put(x, y, g, g, g);
        }
    return img;
}

// Rows of short bright dashes like lines of source text: indented blocks,
// words of 2 to 9 letters, some rows brighter (keywords) or empty.
image code(uint32_t seed) {
    image img{256, 256, std::vector<uint8_t>(256 * 256 * 3)};
    for (int y = 0; y < img.h; y++)
        for (int x = 0; x < img.w; x++) img.put(x, y, 0.02, 0.03, 0.04);
    int indent = 1;
    for (int row = 0; row < 256 / 8; row++) {
        uint32_t h = hash2(row, 0, seed);
        // An empty row skips the indent update, so the next row continues from the same depth.
        if (h % 7 == 0) continue;
        if (h % 5 == 0 && indent < 5) indent++;
        else if (h % 5 == 1 && indent > 1) indent--;
        // The shift leaves 24 bits, so the cast cannot turn negative and the count stays within 1
        // to 6.
        int x = 6 + indent * 12, words = 1 + static_cast<int>(h >> 8) % 6;
        for (int w = 0; w < words && x < 250; w++) {
            // w + 1 keeps the first word off column 0, whose hash already set the row's layout.
            uint32_t k = hash2(row, w + 1, seed);
            int len = (2 + static_cast<int>(k % 8)) * 4;
            double bright = k % 3 == 0 ? 1.0 : 0.65;
            for (int dx = 0; dx < len && x + dx < 252; dx++)
                for (int dy = 0; dy < 3; dy++) {
                    double edge = (dx % 4 == 3) ? 0.55 : 1.0;  // letter gaps
                    double b = bright * edge;
                    img.put(x + dx, row * 8 + 2 + dy, 0.75 * b, 0.95 * b, b);
                }
            x += len + 5;
        }
    }
    return img;
}

}  // namespace

int write_pictures(const char* dir) {
    const std::string d = dir;
    if (encode(background(), d, "back") || encode(glow(), d, "glow")) return 1;
    const char* names[] = {"code0", "code1", "code2"};
    for (uint32_t i = 0; i < 3; i++)
        if (encode(code(101 + 17 * i), d, names[i])) return 1;
    return 0;
}
