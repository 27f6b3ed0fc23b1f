// SPDX-License-Identifier: MIT
// Region tests: the banded invariants on every result, the hand-worked edge
// cases, aliasing of operands and result, and exact agreement with libX11's own
// region code on many random rectangle sets.
#include "wm/region.h"

#include <gtest/gtest.h>
// After gtest: the X headers define macros (None, Bool, TRUE) that clash with it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xregion.h>

#include <memory>
#include <random>
#include <vector>

#include "base/mem.h"

// Found by argument lookup, so they live beside region_rect (file-local).
static bool operator==(const region_rect& a, const region_rect& b) {
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

static std::ostream& operator<<(std::ostream& os, const region_rect& r) {
    return os << "(" << r.x1 << "," << r.y1 << "," << r.x2 << "," << r.y2 << ")";
}

namespace {

struct region_deleter {
    void operator()(region* r) const { region_free(r); }
};
using region_ptr = std::unique_ptr<region, region_deleter>;

struct x_region_deleter {
    void operator()(_XRegion* r) const { XDestroyRegion(r); }
};
using x_region_ptr = std::unique_ptr<_XRegion, x_region_deleter>;

region_ptr make_rect(int x1, int y1, int x2, int y2) { return region_ptr(region_new_rect(x1, y1, x2, y2)); }

region_ptr make_empty() { return region_ptr(GdAllocRegion()); }

std::vector<region_rect> rects_of(const region* r) { return {r->rects, r->rects + r->count}; }

// Checks every invariant of the banded form, the exact extents, the type and
// the bound on the array size.
void expect_banded(const region* r) {
    ASSERT_NE(r, nullptr);
    ASSERT_GE(r->capacity, 1);
    ASSERT_LE(r->count, r->capacity);
    if (r->count == 0) {
        EXPECT_EQ(r->region_type, REGION_EMPTY);
        EXPECT_EQ(r->extents, (region_rect{0, 0, 0, 0}));
        return;
    }
    EXPECT_NE(r->region_type, REGION_EMPTY);
    region_rect e = r->rects[0];
    int band_start = 0;
    int previous_band = -1;
    for (int i = 0; i <= r->count; i++) {
        if (i < r->count) {
            const region_rect& b = r->rects[i];
            EXPECT_LT(b.x1, b.x2) << "rect " << i;
            EXPECT_LT(b.y1, b.y2) << "rect " << i;
            e.x1 = std::min(e.x1, b.x1);
            e.x2 = std::max(e.x2, b.x2);
            e.y2 = std::max(e.y2, b.y2);
            if (b.y1 == r->rects[band_start].y1) {
                EXPECT_EQ(b.y2, r->rects[band_start].y2) << "band rows differ at rect " << i;
                if (i > band_start) {
                    EXPECT_GT(b.x1, r->rects[i - 1].x2) << "spans touch or overlap at " << i;
                }
                continue;
            }
            EXPECT_GE(b.y1, r->rects[band_start].y2) << "bands overlap at rect " << i;
        }
        // Band [band_start, i) is complete: compare it with the one before.
        if (previous_band >= 0 && r->rects[previous_band].y2 == r->rects[band_start].y1 &&
            band_start - previous_band == i - band_start) {
            bool same = true;
            for (int k = 0; k < i - band_start; k++)
                same = same && r->rects[previous_band + k].x1 == r->rects[band_start + k].x1 &&
                       r->rects[previous_band + k].x2 == r->rects[band_start + k].x2;
            EXPECT_FALSE(same) << "touching bands with equal spans were not coalesced at rect " << band_start;
        }
        previous_band = band_start;
        band_start = i;
    }
    EXPECT_EQ(r->extents, e);
}

// Operation results keep their array at most twice the needed size.
void expect_compact(const region* r) { EXPECT_LE(r->capacity, 2 * std::max(r->count, 1)); }

TEST(Region, AllocatesEmptyRegions) {
    region_ptr r = make_empty();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->capacity, 1);
    EXPECT_EQ(r->count, 0);
    EXPECT_EQ(r->region_type, REGION_EMPTY);
    expect_banded(r.get());
    region_free(nullptr);
}

TEST(Region, DegenerateRectanglesAreEmpty) {
    const region_rect cases[] = {{0, 0, 0, 10}, {0, 0, 10, 0}, {5, 5, 5, 5}, {10, 0, 0, 10}, {0, 10, 10, 0}};
    for (const region_rect& c : cases) {
        region_ptr r = make_rect(c.x1, c.y1, c.x2, c.y2);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->region_type, REGION_EMPTY) << c;
        expect_banded(r.get());
        EXPECT_EQ(region_contains_point(r.get(), c.x1, c.y1), 0) << c;
        region_set_rect(r.get(), 1, 2, 3, 4);
        EXPECT_EQ(r->region_type, REGION_SIMPLE);
        region_set_rect(r.get(), c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(r->region_type, REGION_EMPTY) << c;
        expect_banded(r.get());
    }
}

TEST(Region, ContainsPointIsHalfOpen) {
    region_ptr r = make_rect(0, 0, 10, 10);
    struct {
        int x, y, inside;
    } const cases[] = {{0, 0, 1}, {9, 9, 1}, {10, 5, 0}, {5, 10, 0}, {-1, 0, 0}, {0, -1, 0}};
    for (const auto& c : cases) EXPECT_EQ(region_contains_point(r.get(), c.x, c.y), c.inside) << c.x << "," << c.y;
    EXPECT_EQ(region_contains_point(nullptr, 0, 0), 0);
}

TEST(Region, SubtractingACopyLeavesNothing) {
    region_ptr a = make_rect(3, 4, 30, 40);
    region_ptr b = make_empty();
    ASSERT_EQ(region_copy(b.get(), a.get()), 0);
    region_ptr d = make_empty();
    ASSERT_EQ(region_subtract(d.get(), a.get(), b.get()), 0);
    EXPECT_EQ(d->count, 0);
    EXPECT_EQ(d->region_type, REGION_EMPTY);
    expect_banded(d.get());
    expect_compact(d.get());
}

TEST(Region, HandWorkedOperations) {
    struct op_case {
        const char* name;
        bool subtract;
        region_rect a, b;
        std::vector<region_rect> expected;
    };
    const op_case cases[] = {
        // A hole in the middle: the top band, the band of the hole with its
        // left and right parts, the bottom band.
        {"hole", true, {0, 0, 30, 30}, {10, 10, 20, 20},
         {{0, 0, 30, 10}, {0, 10, 10, 20}, {20, 10, 30, 20}, {0, 20, 30, 30}}},
        // Vertically touching rectangles with equal spans coalesce.
        {"stacked", false, {0, 0, 10, 10}, {0, 10, 10, 20}, {{0, 0, 10, 20}}},
        // Overlapping spans in one band merge.
        {"side by side", false, {0, 0, 10, 10}, {5, 0, 20, 10}, {{0, 0, 20, 10}}},
        // Touching spans merge too.
        {"touching in x", false, {0, 0, 10, 10}, {10, 0, 20, 10}, {{0, 0, 20, 10}}},
        // Offset squares: three bands, the middle one a single merged span.
        {"offset", false, {0, 0, 10, 10}, {5, 5, 15, 15}, {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}},
        // A gap in y stays a gap.
        {"apart", false, {0, 0, 10, 10}, {0, 12, 10, 20}, {{0, 0, 10, 10}, {0, 12, 10, 20}}},
        // b cuts the right half off: one rectangle left.
        {"cut right", true, {0, 0, 20, 10}, {10, -5, 30, 15}, {{0, 0, 10, 10}}},
        // b cuts a slice through the middle rows.
        {"slice", true, {0, 0, 10, 30}, {-5, 10, 15, 20}, {{0, 0, 10, 10}, {0, 20, 10, 30}}},
        // b lies outside: a is unchanged.
        {"outside", true, {0, 0, 10, 10}, {10, 0, 20, 10}, {{0, 0, 10, 10}}},
    };
    for (const op_case& c : cases) {
        region_ptr a = make_rect(c.a.x1, c.a.y1, c.a.x2, c.a.y2);
        region_ptr b = make_rect(c.b.x1, c.b.y1, c.b.x2, c.b.y2);
        region_ptr d = make_empty();
        int rc = c.subtract ? region_subtract(d.get(), a.get(), b.get()) : region_union(d.get(), a.get(), b.get());
        EXPECT_EQ(rc, 0) << c.name;
        EXPECT_EQ(rects_of(d.get()), c.expected) << c.name;
        expect_banded(d.get());
    }
}

// Union and subtraction of two random regions, built from random rectangles.
struct random_regions {
    std::mt19937 rng;
    explicit random_regions(unsigned seed) : rng(seed) {}
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    region_rect next_rect(int area) {
        int x = uniform(-4, area), y = uniform(-4, area);
        // Mostly proper rectangles, now and then one of zero width or height.
        return {x, y, x + uniform(0, area / 2), y + uniform(0, area / 2)};
    }
};

// A region of ours and the same region in libX11, grown rectangle by rectangle
// with union and, every third rectangle, subtraction.
struct twin_region {
    region_ptr ours = make_empty();
    x_region_ptr theirs{XCreateRegion()};

    void add(const region_rect& r, bool subtract) {
        region_ptr piece = make_rect(r.x1, r.y1, r.x2, r.y2);
        ASSERT_NE(piece, nullptr);
        int rc = subtract ? region_subtract(ours.get(), ours.get(), piece.get())
                          : region_union(ours.get(), ours.get(), piece.get());
        ASSERT_EQ(rc, 0);
        XRectangle xr = {static_cast<short>(r.x1), static_cast<short>(r.y1), static_cast<unsigned short>(r.x2 - r.x1),
                         static_cast<unsigned short>(r.y2 - r.y1)};
        x_region_ptr x_piece(XCreateRegion());
        XUnionRectWithRegion(&xr, x_piece.get(), x_piece.get());
        if (subtract) XSubtractRegion(theirs.get(), x_piece.get(), theirs.get());
        else XUnionRegion(theirs.get(), x_piece.get(), theirs.get());
    }
};

std::vector<region_rect> x_rects_of(const _XRegion* r) {
    std::vector<region_rect> out;
    for (long i = 0; i < r->numRects; i++) out.push_back({r->rects[i].x1, r->rects[i].y1, r->rects[i].x2, r->rects[i].y2});
    return out;
}

void expect_same_as_x(const region* ours, _XRegion* theirs, int area, const char* what) {
    ASSERT_EQ(rects_of(ours), x_rects_of(theirs)) << what;
    expect_banded(ours);
    if (ours->count > 0) {
        const BOX& e = theirs->extents;
        EXPECT_EQ(ours->extents, (region_rect{e.x1, e.y1, e.x2, e.y2})) << what;
    }
    int mismatches = 0;
    for (int y = -6; y < area * 2; y++)
        for (int x = -6; x < area * 2; x++)
            mismatches += (region_contains_point(ours, x, y) != 0) != (XPointInRegion(theirs, x, y) != 0);
    EXPECT_EQ(mismatches, 0) << what;
}

TEST(Region, AgreesWithLibX11OnRandomSets) {
    for (unsigned seed = 1; seed <= 300; seed++) {
        random_regions gen(seed);
        int area = seed % 3 == 0 ? 16 : 48;  // small areas make many coincident edges
        twin_region a, b;
        int rects = gen.uniform(1, 12);
        for (int i = 0; i < rects; i++) a.add(gen.next_rect(area), i % 3 == 2);
        rects = gen.uniform(1, 12);
        for (int i = 0; i < rects; i++) b.add(gen.next_rect(area), i % 3 == 2);
        SCOPED_TRACE("seed " + std::to_string(seed));
        expect_same_as_x(a.ours.get(), a.theirs.get(), area, "built a");
        expect_same_as_x(b.ours.get(), b.theirs.get(), area, "built b");

        region_ptr sum = make_empty(), difference = make_empty(), reverse = make_empty();
        ASSERT_EQ(region_union(sum.get(), a.ours.get(), b.ours.get()), 0);
        ASSERT_EQ(region_subtract(difference.get(), a.ours.get(), b.ours.get()), 0);
        ASSERT_EQ(region_subtract(reverse.get(), b.ours.get(), a.ours.get()), 0);
        x_region_ptr x_sum(XCreateRegion()), x_difference(XCreateRegion()), x_reverse(XCreateRegion());
        XUnionRegion(a.theirs.get(), b.theirs.get(), x_sum.get());
        XSubtractRegion(a.theirs.get(), b.theirs.get(), x_difference.get());
        XSubtractRegion(b.theirs.get(), a.theirs.get(), x_reverse.get());
        expect_same_as_x(sum.get(), x_sum.get(), area, "a | b");
        expect_same_as_x(difference.get(), x_difference.get(), area, "a - b");
        expect_same_as_x(reverse.get(), x_reverse.get(), area, "b - a");
        expect_compact(sum.get());
        expect_compact(difference.get());
        if (HasFailure()) return;
    }
}

// The window manager's pass: each window's region is its rectangle minus what
// is already covered, and the covered part grows by it; the resulting regions
// are disjoint and together are the union of all rectangles.
TEST(Region, WindowPassGivesDisjointCover) {
    random_regions gen(77);
    const int area = 40;
    region_ptr covered = make_empty();
    std::vector<region_ptr> windows;
    for (int i = 0; i < 10; i++) {
        region_rect r = gen.next_rect(area);
        windows.push_back(make_rect(r.x1, r.y1, r.x2, r.y2));
        ASSERT_EQ(region_subtract(windows.back().get(), windows.back().get(), covered.get()), 0);
        ASSERT_EQ(region_union(covered.get(), covered.get(), windows.back().get()), 0);
        expect_banded(windows.back().get());
        expect_banded(covered.get());
    }
    for (int y = -4; y < area * 2; y++)
        for (int x = -4; x < area * 2; x++) {
            int holders = 0;
            for (const region_ptr& w : windows) holders += region_contains_point(w.get(), x, y);
            EXPECT_EQ(holders, region_contains_point(covered.get(), x, y)) << x << "," << y;
        }
}

// The same operation written into a separate region, into a and into b.
TEST(Region, ResultMayBeAnOperand) {
    for (unsigned seed = 1; seed <= 60; seed++) {
        random_regions gen(seed * 7919);
        twin_region a, b;
        for (int i = 0; i < 6; i++) a.add(gen.next_rect(30), i == 4);
        for (int i = 0; i < 6; i++) b.add(gen.next_rect(30), i == 3);
        for (bool subtract : {false, true}) {
            auto op = subtract ? region_subtract : region_union;
            region_ptr separate = make_empty();
            ASSERT_EQ(op(separate.get(), a.ours.get(), b.ours.get()), 0);
            region_ptr into_a = make_empty(), into_b = make_empty();
            ASSERT_EQ(region_copy(into_a.get(), a.ours.get()), 0);
            ASSERT_EQ(region_copy(into_b.get(), b.ours.get()), 0);
            ASSERT_EQ(op(into_a.get(), into_a.get(), b.ours.get()), 0);
            ASSERT_EQ(op(into_b.get(), a.ours.get(), into_b.get()), 0);
            EXPECT_EQ(rects_of(into_a.get()), rects_of(separate.get())) << "seed " << seed << " subtract " << subtract;
            EXPECT_EQ(rects_of(into_b.get()), rects_of(separate.get())) << "seed " << seed << " subtract " << subtract;
            EXPECT_EQ(into_a->extents, separate->extents);
            EXPECT_EQ(into_b->extents, separate->extents);
        }
        // All three the same region: a | a = a, a - a = nothing.
        region_ptr self = make_empty();
        ASSERT_EQ(region_copy(self.get(), a.ours.get()), 0);
        ASSERT_EQ(region_union(self.get(), self.get(), self.get()), 0);
        EXPECT_EQ(rects_of(self.get()), rects_of(a.ours.get()));
        ASSERT_EQ(region_subtract(self.get(), self.get(), self.get()), 0);
        EXPECT_EQ(self->count, 0);
        EXPECT_EQ(self->region_type, REGION_EMPTY);
    }
}

TEST(Region, NullOperandsAreEmpty) {
    region_ptr a = make_rect(0, 0, 10, 10);
    region_ptr d = make_rect(5, 5, 6, 6);
    ASSERT_EQ(region_union(d.get(), a.get(), nullptr), 0);
    EXPECT_EQ(rects_of(d.get()), rects_of(a.get()));
    ASSERT_EQ(region_subtract(d.get(), a.get(), nullptr), 0);
    EXPECT_EQ(rects_of(d.get()), rects_of(a.get()));
    ASSERT_EQ(region_subtract(d.get(), nullptr, a.get()), 0);
    EXPECT_EQ(d->count, 0);
    expect_banded(d.get());
    ASSERT_EQ(region_union(d.get(), nullptr, a.get()), 0);
    ASSERT_EQ(region_copy(d.get(), nullptr), 0);
    EXPECT_EQ(d->region_type, REGION_EMPTY);
    EXPECT_NE(region_union(nullptr, a.get(), a.get()), 0);
    EXPECT_NE(region_subtract(nullptr, a.get(), a.get()), 0);
    EXPECT_NE(region_copy(nullptr, a.get()), 0);
}

TEST(Region, CopyGrowsAndIgnoresItself) {
    region_ptr a = make_rect(0, 0, 30, 30);
    region_ptr hole = make_rect(10, 10, 20, 20);
    ASSERT_EQ(region_subtract(a.get(), a.get(), hole.get()), 0);
    ASSERT_EQ(a->count, 4);
    region_ptr b = make_empty();
    ASSERT_EQ(region_copy(b.get(), a.get()), 0);
    EXPECT_GE(b->capacity, 4);
    EXPECT_EQ(rects_of(b.get()), rects_of(a.get()));
    EXPECT_EQ(b->region_type, REGION_COMPLEX);
    EXPECT_EQ(region_copy(b.get(), b.get()), 0);
    EXPECT_EQ(rects_of(b.get()), rects_of(a.get()));
}

// A per-band function that reports a failure (as when the array cannot
// grow) stops the walk: dest keeps the bands made so far, its old array is
// freed and nothing leaks.
int keep_band(region* dest, const region_rect* r, const region_rect* r_end, int y1, int y2) {
    for (; r != r_end; r++) dest->rects[dest->count++] = {r->x1, y1, r->x2, y2};
    return 0;
}

int fail_band(region*, const region_rect*, const region_rect*, const region_rect*, const region_rect*, int, int) {
    return 1;
}

TEST(Region, FailureStopsTheBandWalk) {
    int32_t before = mem_get_usage(0);
    {
        region_ptr a = make_rect(0, 0, 10, 10);
        region_ptr b = make_rect(0, 5, 10, 20);
        region_ptr d = make_rect(1, 1, 2, 2);
        // a alone covers rows 0..5; the shared rows 5..10 fail.
        EXPECT_EQ(REGION_RegionOp(d.get(), a.get(), b.get(), fail_band, keep_band, keep_band), 1);
        EXPECT_EQ(rects_of(d.get()), (std::vector<region_rect>{{0, 0, 10, 5}}));
        EXPECT_LE(d->count, d->capacity);
    }
    EXPECT_EQ(mem_get_usage(0), before);
}

TEST(Region, OperationsFreeWhatTheyReplace) {
    int32_t before = mem_get_usage(0);
    {
        random_regions gen(5);
        region_ptr r = make_empty();
        for (int i = 0; i < 200; i++) {
            region_rect rect = gen.next_rect(64);
            region_ptr piece = make_rect(rect.x1, rect.y1, rect.x2, rect.y2);
            auto op = i % 4 == 3 ? region_subtract : region_union;
            ASSERT_EQ(op(r.get(), r.get(), piece.get()), 0);
        }
    }
    EXPECT_EQ(mem_get_usage(0), before);
}

}  // namespace
