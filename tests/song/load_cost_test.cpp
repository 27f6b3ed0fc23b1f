// Small files that once cost minutes or gigabytes. Song files of many small
// pattern records: loading resolves every clone to the ordinary pattern at
// the end of its parent chain (or drops it), and loading and closing stay in
// proportion to the file's size; the large cases are 300000 tiny records
// (4.8 MB), whose close scanned every slot for each slot, and 100000 clones
// in reverse order (2 MB), each of which walked its whole chain. A module
// file of thousands of module records adds one module, not thousands.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "base/mem.h"
#include "modnet/types.h"
#include "recorder.h"
#include "support/time_bound.h"

namespace {

constexpr int kOrdinary = -1;   // an ordinary pattern (an icon, no cells)
constexpr int kNoIcon = -2;     // a pattern record without icon: its slot stays empty
constexpr int kDropped = -1;    // expected root of a slot that ends up empty

void put_block(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& payload) {
    out.insert(out.end(), id, id + 4);
    const uint32_t size = static_cast<uint32_t>(payload.size());
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(size >> shift));
    out.insert(out.end(), payload.begin(), payload.end());
}

std::vector<uint8_t> little_endian(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
            static_cast<uint8_t>(u >> 24)};
}

// One pattern record per entry: kOrdinary, kNoIcon, or the parent slot of a
// clone. Ordinary records are "PICO" and "PEND" alone (16 bytes), clone
// records "PPAR" and "PEND" (20 bytes).
std::vector<uint8_t> pattern_file(const std::vector<int>& records) {
    std::vector<uint8_t> out;
    put_block(out, "ZARN", {});
    put_block(out, "PCHN", little_endian(1));
    for (int r : records) {
        if (r == kOrdinary) put_block(out, "PICO", {});
        else if (r >= 0) put_block(out, "PPAR", little_endian(r));
        put_block(out, "PEND", {});
    }
    return out;
}

struct chain_case {
    std::string name;
    std::vector<int> records;
    std::vector<int> roots;  // per slot: the slot whose pattern it shows, or kDropped
};

std::vector<chain_case> chain_cases() {
    std::vector<chain_case> cases = {
        {"chain in reverse order", {1, 2, 3, kOrdinary}, {3, 3, 3, 3}},
        {"chain in slot order", {kOrdinary, 0, 1, 2}, {0, 0, 0, 0}},
        {"two chains joining", {2, 2, 3, kOrdinary}, {3, 3, 3, 3}},
        {"chain ending at a slot past the file", {1, 2, 99, kOrdinary}, {kDropped, kDropped, kDropped, 3}},
        {"chain ending at an empty slot", {1, 9, kOrdinary}, {kDropped, kDropped, 2}},
        {"chain ending at a pattern without icon", {1, 2, kNoIcon, kOrdinary}, {kDropped, kDropped, kDropped, 3}},
        {"cycle of three and a clone running into it", {1, 2, 0, 1, kOrdinary},
         {kDropped, kDropped, kDropped, kDropped, 4}},
        {"clone of itself", {0, kOrdinary}, {kDropped, 1}},
        {"clone of a dropped clone found later", {kOrdinary, 3, 0, 3}, {0, kDropped, 0, kDropped}},
    };
    // 300000 ordinary records: 300000 slots, all different patterns.
    chain_case tiny{"300000 tiny pattern records", std::vector<int>(300000, kOrdinary), std::vector<int>(300000)};
    std::iota(tiny.roots.begin(), tiny.roots.end(), 0);
    cases.push_back(tiny);
    // 100000 records, each a clone of the next, the last one ordinary.
    chain_case reverse{"100000 clones in reverse order", std::vector<int>(100000), std::vector<int>(100000, 99999)};
    std::iota(reverse.records.begin(), reverse.records.end(), 1);
    reverse.records.back() = kOrdinary;
    cases.push_back(reverse);
    return cases;
}

}  // namespace

TEST(LoadCost, ClonesResolveToTheEndOfTheirChainInLinearTime) {
    for (const chain_case& c : chain_cases()) {
        SCOPED_TRACE(c.name);
        test_engine t(0);
        const std::string path = temp_path("chains.zarnow"), empty = temp_path("no-such.zarnow");
        write_file(path, pattern_file(c.records));
        zarnow_load_song(empty.c_str(), t.e);
        const int64_t empty_usage = mem_get_usage(0);

        const double seconds = seconds_taken([&] {
            zarnow_load_song(path.c_str(), t.e);
            zarnow_engine* e = t.e;
            ASSERT_GE(e->patterns_num, static_cast<int32_t>(c.roots.size()));
            for (size_t s = 0; s < c.roots.size(); s++) {
                const int root = c.roots[s];
                if (root == kDropped) {
                    ASSERT_EQ(e->patterns[s], nullptr) << "slot " << s;
                    continue;
                }
                ASSERT_NE(e->patterns[s], nullptr) << "slot " << s;
                ASSERT_EQ(e->patterns[s], e->patterns[root]) << "slot " << s;
                if (static_cast<size_t>(root) == s) {
                    ASSERT_EQ(e->pattern_infos[s].flags & ZARNOW_INFO_CLONE, 0) << "slot " << s;
                } else {
                    ASSERT_NE(e->pattern_infos[s].flags & ZARNOW_INFO_CLONE, 0) << "slot " << s;
                    ASSERT_EQ(e->pattern_infos[s].parent, root) << "slot " << s;
                }
            }
            // Closing frees each pattern once, however many slots show it.
            zarnow_load_song(empty.c_str(), t.e);
        });
        EXPECT_EQ(mem_get_usage(0), empty_usage);
        EXPECT_LT(seconds, kLinearWorkSeconds);
    }
}

TEST(LoadCost, CloseFreesSharedPatternsOnce) {
    // Clones made by the editing operations: a clone, a clone of that clone,
    // and pasted copies of a selected clone and its parent.
    test_engine t(0);
    const int64_t fresh = mem_get_usage(0);
    zarnow_engine* e = t.e;
    int a = zarnow_new_pattern(4, 2, 0, 0, e);
    int b = zarnow_new_pattern(8, 1, 4, 0, e);
    int clone = zarnow_clone_pattern(a, 16, 0, e);
    zarnow_clone_pattern(clone, 32, 0, e);
    e->pattern_infos[a].flags |= ZARNOW_INFO_SELECTED;
    e->pattern_infos[clone].flags |= ZARNOW_INFO_SELECTED;
    zarnow_copy_selected_patterns(e);
    zarnow_paste_patterns(64, 0, e);
    zarnow_remove_pattern(b, e);
    ASSERT_GT(mem_get_usage(0), fresh);
    zarnow_engine_close(e);
    zarnow_engine_init(0, e);
    EXPECT_EQ(mem_get_usage(0), fresh);
}

TEST(LoadCost, ModuleFileAddsOneModule) {
    // 3000 records of a Reverb (24 kB) once made 3000 Reverbs: over 4 GB.
    std::vector<uint8_t> file;
    put_block(file, "ZSYN", {});
    put_block(file, "VERS", little_endian(1));
    put_block(file, "SFFF", little_endian(1));
    put_block(file, "SNAM", {'F', 'i', 'r', 's', 't'});
    put_block(file, "STYP", {'R', 'e', 'v', 'e', 'r', 'b', 0});
    for (int i = 0; i < 3000; i++) put_block(file, "SEND", {});
    const std::string path = temp_path("reverbs.zsyn");
    write_file(path, file);
    test_engine t(0);
    const modnet_net* net = t.e->net;
    auto modules = [net] {
        int n = 0;
        for (int m = 0; m < net->modules_num; m++) n += (net->modules[m].flags & MODNET_FLAG_EXISTS) ? 1 : 0;
        return n;
    };
    const int before = modules();
    zarnow_load_synth(10, 20, path.c_str(), t.e);
    ASSERT_EQ(modules(), before + 1);
    int added = -1;
    for (int m = 0; m < net->modules_num; m++)
        if (net->modules[m].x == 10 && net->modules[m].y == 20) added = m;
    ASSERT_GE(added, 0);
    EXPECT_STREQ(net->modules[added].name, "First");
    EXPECT_EQ(net->modules[added].handler, modnet_find_type("Reverb"));
}
