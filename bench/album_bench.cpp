// SPDX-License-Identifier: MIT
// Album render speed, two tables.
// 1. Every song of data/ rendered to memory at 44100 Hz as the audio thread
//    renders it: times faster than real time per song and for the whole
//    album, and where the time goes per module type, on one core.
// 2. A simple 8-voice piece rendered by `zarnow render` and, from the same
//    notes as an 8-channel module file, by openmpt123 --render: CPU time of
//    each process in alternating pairs, and the median of the pair ratios.
// Options: --runs N (album runs per song, median; default 3), --pairs N
// (peer pairs; default 15), --only album|peer, --data DIR, --write-peer DIR
// (only writes the two files of the peer music into DIR, to listen to them).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/album_render.h"
#include "bench/child_cpu.h"
#include "bench/peer_music.h"

namespace {

// Prints up to two speed tables to standard output. The album half renders every song several
// times in this process, prints one row per song from the medians, and adds up cycles per module
// type for a second list. The peer half writes the same music in two formats, times one child
// process per renderer in pairs, and compares medians. Both halves read one options struct, whose
// parser keeps the run and pair counts at 1 or more, so a median always has a value to work on. A
// nonzero exit code means bad options or a half that failed.
constexpr int32_t kRate = 44100;

struct options {
    int runs = 3;
    int pairs = 15;
    // Empty runs both tables; the parser accepts no other values than album and peer.
    std::string only;
    std::string data = std::string(VELVANE_SOURCE_DIR) + "/data";
    std::string write_peer;
};

// Takes its own copy, so sorting leaves the caller's run order alone. An even count averages the
// middle two: {3, 1, 2, 10} sorts to 1, 2, 3, 10 and gives 2.5.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Whole minutes, then seconds padded to two digits: 125.5 gives 2 minutes and a remainder of 5.5,
// printed as 2:05.50.
std::string minutes(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%d:%05.2f", static_cast<int>(seconds) / 60,
                  seconds - 60 * (static_cast<int>(seconds) / 60));
    return text;
}

// With the error code overload a missing folder yields an empty list instead of an exception, and
// the caller reports it. Directory order is unspecified, so sorting keeps the table rows in the
// same order on each run.
std::vector<std::string> album_songs(const std::string& folder) {
    std::vector<std::string> songs;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".zarnow") songs.push_back(entry.path().string());
    std::sort(songs.begin(), songs.end());
    return songs;
}

int album_table(const options& o) {
    const std::vector<std::string> songs = album_songs(o.data);
    if (songs.empty()) {
        std::printf("no songs under %s\n", o.data.c_str());
        return 1;
    }
    const double tsc = tsc_per_second();
    const latency_probe lat = probe_latencies();
    std::printf("Album render to memory: %d Hz, float stereo, 4096-frame calls, median of %d runs per song,\n"
                "one core. Cycles are time stamp counter cycles (%.2f GHz); the core ran %.2f cycles per\n"
                "counter cycle; a float add takes %.2f and a float multiply %.2f counter cycles.\n\n",
                kRate, o.runs, tsc * 1e-9, lat.core_per_tsc, lat.add_tsc, lat.mul_tsc);
    std::printf("%-26s %9s %8s %12s %13s  %s\n", "song", "length", "cpu s", "x real time", "cycles/frame",
                "digest (FNV-1a of the float output)");
    // The totals have two scales: cycles and type frames add up over every run, while song frames
    // and module counts are added once per song. The divisions further down depend on this.
    song_render sum;
    // The worst ratio starts far above real values, so the first song always replaces it.
    double album_seconds = 0, album_cpu = 0, worst = 1e300;
    std::string worst_name;
    for (const std::string& path : songs) {
        std::vector<double> cpu, cycles;
        song_render r;
        for (int run = 0; run < o.runs; run++) {
            // Each call resets r, so after the loop it describes the last run. Length, digest and
            // module counts are read from there, and only the times go through the median.
            if (!render_song_to_memory(path, kRate, &r)) {
                std::printf("%s does not load\n", path.c_str());
                return 1;
            }
            cpu.push_back(r.cpu_seconds);
            cycles.push_back(static_cast<double>(r.cycles));
            for (int t = 0; t < MODNET_TYPES_NUM; t++) {
                sum.type_cycles[t] += r.type_cycles[t];
                sum.type_frames[t] += r.type_frames[t];
            }
            sum.cycles += r.cycles;
        }
        // Outside the run loop on purpose: inside it, three runs would count each module three
        // times.
        for (int t = 0; t < MODNET_TYPES_NUM; t++) sum.type_modules[t] += r.type_modules[t];
        // For example 4410000 frames at 44100 Hz are 100 seconds; with a median of 0.5 CPU seconds
        // the row shows 200.0x.
        const double seconds = static_cast<double>(r.frames) / kRate, cpu_s = median(cpu);
        const std::string name = std::filesystem::path(path).stem().string();
        std::printf("%-26s %9s %8.3f %11.1fx %13.1f  %016llx\n", name.c_str(), minutes(seconds).c_str(), cpu_s,
                    seconds / cpu_s, median(cycles) / r.frames, static_cast<unsigned long long>(r.digest));
        album_seconds += seconds;
        album_cpu += cpu_s;
        sum.frames += r.frames;
        if (seconds / cpu_s < worst) worst = seconds / cpu_s, worst_name = name;
    }
    // No counter median exists for the album, so its cycles per frame come from CPU seconds times
    // the counter rate: 2 s at 3 GHz over 6000000 frames gives 1000.
    std::printf("%-26s %9s %8.3f %11.1fx %13.1f\n", "whole album", minutes(album_seconds).c_str(), album_cpu,
                album_seconds / album_cpu, album_cpu * tsc / sum.frames);
    std::printf("slowest song: %s at %.1fx real time\n\n", worst_name.c_str(), worst);

    std::printf("Time per module type over the album (all runs):\n");
    std::printf("%-14s %8s %7s %24s\n", "type", "modules", "share", "cycles per module frame");
    std::vector<int> order;
    for (int t = 0; t < MODNET_TYPES_NUM; t++)
        if (sum.type_modules[t]) order.push_back(t);
    // Most expensive type first. Types without a module in the album were left out above.
    std::sort(order.begin(), order.end(), [&](int a, int b) { return sum.type_cycles[a] > sum.type_cycles[b]; });
    uint64_t modules_cycles = 0;
    for (int t : order) {
        modules_cycles += sum.type_cycles[t];
        std::printf("%-14s %8d %6.1f%% %24.1f\n", modnet_type_name(modnet_types[t]), sum.type_modules[t],
                    100.0 * sum.type_cycles[t] / sum.cycles,
                    sum.type_frames[t] ? static_cast<double>(sum.type_cycles[t]) / sum.type_frames[t] : 0.0);
    }
    // What the wrapped handlers did not account for. The values are unsigned, so the comparison
    // keeps a handler sum above the total from wrapping round to a huge number.
    const uint64_t rest = sum.cycles > modules_cycles ? sum.cycles - modules_cycles : 0;
    // The remainder covers all runs but the frames count each song once, hence the factor: 6000
    // song frames with 3 runs are divided as 18000.
    std::printf("%-23s %6.1f%% %24.1f  (per song frame: gathering, mixing, events, output)\n\n",
                "network core and engine", 100.0 * rest / sum.cycles,
                static_cast<double>(rest) / (static_cast<double>(sum.frames) * o.runs));
    return 0;
}

// Finds the player relative to this executable, two levels up: /b/bench/album_bench leads to
// /b/zarnow. If the link cannot be read, the bare name is left for the PATH search of the child
// launcher.
std::string zarnow_program() {
    char self[4096];
    // readlink adds no terminating zero, so one byte stays free for it.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "zarnow";
    self[n] = 0;
    return (std::filesystem::path(self).parent_path().parent_path() / "zarnow").string();
}

int peer_table(const options& o) {
    const std::vector<std::string> peer = {"openmpt123", "--render", "--force", "--quiet", "--samplerate",
                                           std::to_string(kRate), "--no-float", "--filter", "2"};
    // A cheap trial run shows whether the peer can be started. A missing peer skips the table and
    // returns 0, so the whole benchmark does not count as failed.
    if (run_child_cpu_seconds({"openmpt123", "--short-version"}) < 0) {
        std::printf("Peer table skipped: openmpt123 is not installed (apt-get install openmpt123).\n");
        return 0;
    }
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/velvane-peer-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string song = std::string(folder) + "/eight.zarnow", module = std::string(folder) + "/eight.mod";
    const std::string wav = std::string(folder) + "/eight.wav";
    if (!write_peer_song(song) || !write_peer_module(module)) {
        std::printf("cannot write the peer music under %s\n", folder);
        return 1;
    }
    std::vector<std::string> ours = {zarnow_program(), "render", song, wav, "--force"};
    std::vector<std::string> theirs = peer;
    theirs.push_back(module);
    std::vector<double> a, b, ratios;
    for (int p = 0; p < o.pairs; p++) {
        // Alternate which renderer goes first, so that neither always meets
        // a warm or a cold cache.
        double ta, tb;
        if (p % 2 == 0) {
            ta = run_child_cpu_seconds(ours);
            tb = run_child_cpu_seconds(theirs);
        } else {
            tb = run_child_cpu_seconds(theirs);
            ta = run_child_cpu_seconds(ours);
        }
        // Covers both the -1 of a failed child and a measured time of zero, which would break the
        // division below. When both failed, the message names zarnow.
        if (ta <= 0 || tb <= 0) {
            std::printf("a peer render failed (%s)\n", ta <= 0 ? "zarnow" : "openmpt123");
            std::filesystem::remove_all(folder);
            return 1;
        }
        a.push_back(ta);
        b.push_back(tb);
        // Above 1 means openmpt123 used more CPU time: 0.30 s against 0.10 s gives 3.00. Taking
        // the ratio within a pair cancels slow drift of the machine's speed between pairs.
        ratios.push_back(tb / ta);
    }
    std::filesystem::remove_all(folder);
    const double music = peer_music_seconds();
    std::printf("Peer: the same 8-voice music (%s, one looped 8-bit sample, linear interpolation) as a song and as\n"
                "an 8-channel module file, each rendered to a %d Hz 16-bit WAV file by its program; CPU time of\n"
                "the process (user + system), %d alternating pairs\n\n",
                minutes(music).c_str(), kRate, o.pairs);
    std::printf("%-44s %12s %12s\n", "renderer", "median cpu s", "x real time");
    std::printf("%-44s %12.3f %11.0fx\n", "zarnow render", median(a), music / median(a));
    std::printf("%-44s %12.3f %11.0fx\n", "openmpt123 --render --filter 2", median(b), music / median(b));
    std::printf("openmpt123 / zarnow, median of the pair ratios: %.2fx (pairs:", median(ratios));
    for (double r : ratios) std::printf(" %.2f", r);
    std::printf(")\n\n");
    return 0;
}

// Each option consumes the argument after it. An unknown option or one without its value returns
// false, which leads to the usage text.
bool parse(int argc, char** argv, options* o) {
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        // atoi gives 0 for text that is not a number, and the lower bound turns that into 1.
        if (arg == "--runs" && has_value) o->runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--pairs" && has_value) o->pairs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--only" && has_value) o->only = argv[++i];
        else if (arg == "--data" && has_value) o->data = argv[++i];
        else if (arg == "--write-peer" && has_value) o->write_peer = argv[++i];
        else return false;
    }
    return o->only.empty() || o->only == "album" || o->only == "peer";
}

}  // namespace

int main(int argc, char** argv) {
    options o;
    if (!parse(argc, argv, &o)) {
        std::fprintf(stderr, "usage: %s [--runs N] [--pairs N] [--only album|peer] [--data DIR] [--write-peer DIR]\n",
                     argv[0]);
        return 2;
    }
    // Writing the peer files replaces the benchmark: neither table runs, and the second file is
    // attempted only if the first was written.
    if (!o.write_peer.empty())
        return write_peer_song(o.write_peer + "/eight.zarnow") && write_peer_module(o.write_peer + "/eight.mod") ? 0 : 1;
    // A failed album table does not stop the peer table; either failure makes the exit code 1.
    int failed = 0;
    if (o.only != "peer") failed |= album_table(o);
    if (o.only != "album") failed |= peer_table(o);
    return failed;
}
