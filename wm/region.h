// SPDX-License-Identifier: MIT
// Regions: sets of screen pixels kept as y-x banded, non-overlapping
// rectangles. The window manager computes each window's visible region with
// union and subtraction; drawing clips against it; hit testing reads it.
#pragma once

enum {
    REGION_EMPTY = 1,
    REGION_SIMPLE = 2,   // exactly one rectangle
    REGION_COMPLEX = 3,  // result of an operation, at least one rectangle
};

// Half-open: holds the pixels x1 <= x < x2, y1 <= y < y2.
struct region_rect {
    int x1, y1, x2, y2;
};

struct region {
    int capacity;         // rectangles allocated in rects (at least 1)
    int count;            // rectangles in use
    int region_type;      // REGION_EMPTY, REGION_SIMPLE or REGION_COMPLEX
    region_rect* rects;
    region_rect extents;  // bounding box of all rectangles; all 0 when empty
};

// Per-band callbacks of REGION_RegionOp. An overlap function gets the
// rectangles [r1, r1_end) of a band of a and [r2, r2_end) of a band of b and
// appends the result spans for rows y1..y2 to dest; a non-overlap function gets
// one band of one operand. Both return 0, or non-zero when dest's array could
// not grow (the operation then stops with what dest has).
typedef int (*region_overlap_func)(region* dest, const region_rect* r1, const region_rect* r1_end,
                                   const region_rect* r2, const region_rect* r2_end, int y1, int y2);
typedef int (*region_non_overlap_func)(region* dest, const region_rect* r, const region_rect* r_end,
                                       int y1, int y2);

// A new empty region (capacity 1), or null when memory is short.
region* GdAllocRegion();
// A new region holding one rectangle (empty when x1 == x2 or y1 == y2), or null.
region* region_new_rect(int x1, int y1, int x2, int y2);
void region_set_rect(region* r, int x1, int y1, int x2, int y2);
// Frees the array and the region; null is accepted.
void region_free(region* r);
// dest becomes a copy of src (null: empty); returns 0, or 1 when dest is null
// or its array could not grow (dest is then unchanged).
int region_copy(region* dest, const region* src);
// 1 when (x, y) lies in one of the rectangles, else 0.
int region_contains_point(const region* r, int x, int y);
// dest = a | b and dest = a - b; dest may be a or b; a null operand counts as
// empty. Return 0, or 1 when memory ran short (dest then holds what was built
// so far, still a valid region) or dest is null.
int region_union(region* dest, const region* a, const region* b);
int region_subtract(region* dest, const region* a, const region* b);
// The band walk behind union and subtraction; dest's type and extents are left
// to the caller. Returns 0, or 1 when memory ran short.
int REGION_RegionOp(region* dest, const region* a, const region* b, region_overlap_func overlap,
                    region_non_overlap_func non_overlap_a, region_non_overlap_func non_overlap_b);
