// SPDX-License-Identifier: MIT
// Decode time of a 1024 x 1024 picture made by cjpeg from a synthetic scene,
// for the chroma layouts the player's pictures use.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/mem.h"
#include "wm/jpeg.h"

namespace {

// Builds a test picture, has cjpeg encode it, and times the loader on the resulting file. The
// picture is made once per benchmark before the timed loop, so encoding is not measured. File
// names contain the process id and the sampling, which keeps runs and layouts apart.
constexpr int kSize = 1024;

// Writes the scene as PPM and encodes it; returns the JPEG's path or "".
std::string make_picture(const char* sampling) {
    std::string base = "/tmp/jpeg_bench_" + std::to_string(getpid()) + "_" + sampling;
    std::string ppm = base + ".ppm", jpg = base + ".jpg";
    FILE* f = std::fopen(ppm.c_str(), "wb");
    if (!f) return "";
    std::fprintf(f, "P6\n%d %d\n255\n", kSize, kSize);
    std::vector<unsigned char> row(kSize * 3);
    for (int y = 0; y < kSize; y++) {
        for (int x = 0; x < kSize; x++) {
            int dx = x - kSize / 2, dy = y - kSize / 2;
            row[x * 3] = static_cast<unsigned char>(x / 4);
            // Rings around the centre: the cast keeps the low 8 bits, so a distance of 512 gives
            // 256 and wraps to 0.
            row[x * 3 + 1] = static_cast<unsigned char>((dx * dx + dy * dy) / 1024);
            // A checkerboard of 16-pixel squares adds hard edges to the smooth ramps.
            row[x * 3 + 2] = static_cast<unsigned char>(((x / 16 + y / 16) & 1) ? 200 : 40);
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
    std::string command = std::string("cjpeg -quality 85 -sample ") + sampling + " -outfile " + jpg + " " + ppm;
    int rc = std::system(command.c_str());
    std::remove(ppm.c_str());
    return rc == 0 ? jpg : "";
}

void decode(benchmark::State& state, const char* sampling) {
    std::string path = make_picture(sampling);
    if (path.empty()) {
        state.SkipWithError("cjpeg failed");
        return;
    }
    for (auto _ : state) {
        uint8_t* picture = load_jpeg_rgb24(path.c_str());
        benchmark::DoNotOptimize(picture);
        // The loader hands over a new picture each time; freeing it inside the loop keeps memory
        // use flat and is part of the measured time.
        mem_free(picture);
    }
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(kSize) * kSize, benchmark::Counter::kIsIterationInvariantRate);
    std::remove(path.c_str());
}

}  // namespace

BENCHMARK_CAPTURE(decode, yuv420, "2x2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, yuv444, "1x1")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
