// SPDX-License-Identifier: MIT
// Regions: union and subtraction of y-x banded rectangle lists through one
// generic band walk, plus the point test used for pointer hit testing.
//
// Representation. A region is a list of half-open rectangles kept in y-x
// banded form: the list is sorted by y1, then by x1; rectangles that share y1
// also share y2 and together form a band, a horizontal strip of the region in
// which the region's shape does not change from row to row; bands do not
// overlap in y. Inside a band the rectangles are disjoint x spans that do not
// even touch (touching spans are one span). Two bands that touch vertically
// never carry the same list of spans: such a pair is one band (coalescing).
// `extents` is the exact bounding box, all zero for an empty region.
//
// Why. With these invariants a region has exactly one representation, so two
// equal pixel sets give equal lists, and every set operation becomes a merge of
// two sorted band lists: walk both regions from the top, cut their bands at
// each other's band edges, and for each strip hand the spans of the one or two
// regions present to a per-band function that knows the operation (merge the
// spans for a union, cut b's spans out of a's for a subtraction). Each strip
// is then compared with the strip before it and merged when the spans agree,
// which keeps the result canonical. Everything is linear in the number of
// rectangles and needs one result array per operation.
#include "wm/region.h"

#include <cstdint>

#include "base/mem.h"

namespace {

const char* const kRegionTag = "GdAllocRegion";
// Stands in for a null operand: callers keep a null region for a window with
// no visible part, so null reads as empty.
const region kNoRegion = {1, 0, REGION_EMPTY, nullptr, {0, 0, 0, 0}};
const char* const kOperationTag = "REGION_RegionOp";

region_rect* new_rect_array(int count, const char* tag) {
    int64_t bytes = static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(region_rect));
    if (count < 1 || bytes > INT32_MAX) return nullptr;
    return static_cast<region_rect*>(mem_new(0, static_cast<int32_t>(bytes), tag));
}

// Resizes dest's array to capacity rectangles; 0 on success, 1 (dest
// unchanged) when the block cannot be resized.
int resize_rects(region* dest, int capacity) {
    int64_t bytes = static_cast<int64_t>(capacity) * static_cast<int64_t>(sizeof(region_rect));
    if (capacity < 1 || bytes > INT32_MAX) return 1;
    void* grown = mem_resize(dest->rects, static_cast<int32_t>(bytes));
    if (!grown) return 1;
    dest->rects = static_cast<region_rect*>(grown);
    dest->capacity = capacity;
    return 0;
}

void make_empty(region* r) {
    r->count = 0;
    r->region_type = REGION_EMPTY;
    r->extents = {0, 0, 0, 0};
}

// Appends one rectangle, doubling the array when it is within one rectangle of
// full; 1 when the array cannot grow any more.
int append_rect(region* dest, int x1, int y1, int x2, int y2) {
    if (dest->count >= dest->capacity - 1 && resize_rects(dest, dest->capacity * 2) != 0) return 1;
    dest->rects[dest->count++] = {x1, y1, x2, y2};
    return 0;
}

// Exact bounding box of the rectangles: x from all of them, y from the first
// and the last band.
void compute_extents(region* r) {
    if (r->count == 0) {
        r->extents = {0, 0, 0, 0};
        return;
    }
    region_rect e = {r->rects[0].x1, r->rects[0].y1, r->rects[0].x2, r->rects[r->count - 1].y2};
    for (int i = 1; i < r->count; i++) {
        if (r->rects[i].x1 < e.x1) e.x1 = r->rects[i].x1;
        if (r->rects[i].x2 > e.x2) e.x2 = r->rects[i].x2;
    }
    r->extents = e;
}

// End of the band that starts at r.
const region_rect* band_end(const region_rect* r, const region_rect* end) {
    const region_rect* e = r;
    while (e != end && e->y1 == r->y1) e++;
    return e;
}

// Merges the band [current, count) into the band [previous, current) when they
// touch and carry the same spans. Returns the start of the band that is now
// the last one.
int coalesce(region* dest, int previous, int current) {
    int previous_count = current - previous;
    int current_count = dest->count - current;
    if (previous_count != current_count || current_count == 0) return current;
    region_rect* p = dest->rects + previous;
    region_rect* c = dest->rects + current;
    if (p->y2 != c->y1) return current;
    for (int i = 0; i < current_count; i++)
        if (p[i].x1 != c[i].x1 || p[i].x2 != c[i].x2) return current;
    int y2 = c->y2;
    for (int i = 0; i < previous_count; i++) p[i].y2 = y2;
    dest->count = current;
    return previous;
}

int copy_band(region* dest, const region_rect* r, const region_rect* r_end, int y1, int y2) {
    for (; r != r_end; r++)
        if (append_rect(dest, r->x1, y1, r->x2, y2) != 0) return 1;
    return 0;
}

// Adds the span x1..x2 to the band being built, widening the band's last
// span instead when the two touch or overlap.
int merge_span(region* dest, int x1, int x2, int y1, int y2) {
    if (dest->count > 0) {
        region_rect& last = dest->rects[dest->count - 1];
        if (last.y1 == y1 && last.y2 == y2 && x1 <= last.x2) {
            if (x2 > last.x2) last.x2 = x2;
            return 0;
        }
    }
    return append_rect(dest, x1, y1, x2, y2);
}

int union_overlap(region* dest, const region_rect* r1, const region_rect* r1_end, const region_rect* r2,
                  const region_rect* r2_end, int y1, int y2) {
    while (r1 != r1_end || r2 != r2_end) {
        const region_rect*& next = (r2 == r2_end || (r1 != r1_end && r1->x1 < r2->x1)) ? r1 : r2;
        if (merge_span(dest, next->x1, next->x2, y1, y2) != 0) return 1;
        next++;
    }
    return 0;
}

// For each span of a, the parts not covered by b's spans in the same band.
int subtract_overlap(region* dest, const region_rect* r1, const region_rect* r1_end, const region_rect* r2,
                     const region_rect* r2_end, int y1, int y2) {
    if (r1 == r1_end) return 0;
    int x1 = r1->x1;  // left edge of what is left of the current span of a
    auto next_minuend = [&]() {
        r1++;
        if (r1 != r1_end) x1 = r1->x1;
    };
    while (r1 != r1_end && r2 != r2_end) {
        if (r2->x2 <= x1) {
            r2++;  // b's span lies wholly to the left of what is left
        } else if (r2->x1 <= x1) {
            x1 = r2->x2;  // b covers the left part
            if (x1 >= r1->x2) next_minuend(); else r2++;
        } else if (r2->x1 < r1->x2) {
            if (append_rect(dest, x1, y1, r2->x1, y2) != 0) return 1;  // part left of b
            x1 = r2->x2;
            if (x1 >= r1->x2) next_minuend(); else r2++;
        } else {
            if (append_rect(dest, x1, y1, r1->x2, y2) != 0) return 1;  // b starts to the right
            next_minuend();
        }
    }
    while (r1 != r1_end) {
        if (append_rect(dest, x1, y1, r1->x2, y2) != 0) return 1;
        next_minuend();
    }
    return 0;
}

bool rect_contains(const region_rect& outer, const region_rect& inner) {
    return outer.x1 <= inner.x1 && outer.y1 <= inner.y1 && outer.x2 >= inner.x2 && outer.y2 >= inner.y2;
}

bool rects_overlap(const region_rect& a, const region_rect& b) {
    return a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2;
}

int finish_operation(region* dest, int failed) {
    if (dest->count == 0) make_empty(dest); else dest->region_type = REGION_COMPLEX;
    return failed;
}

}  // namespace

region* GdAllocRegion() {
    auto* r = static_cast<region*>(mem_new(0, sizeof(region), kRegionTag));
    if (!r) return nullptr;
    r->rects = new_rect_array(1, kRegionTag);
    if (!r->rects) {
        mem_free(r);
        return nullptr;
    }
    r->capacity = 1;
    make_empty(r);
    return r;
}

region* region_new_rect(int x1, int y1, int x2, int y2) {
    region* r = GdAllocRegion();
    if (r) region_set_rect(r, x1, y1, x2, y2);
    return r;
}

// A reversed rectangle (x2 < x1 or y2 < y1) holds no pixel and is taken as
// empty too, so that no region ever carries a negative span.
void region_set_rect(region* r, int x1, int y1, int x2, int y2) {
    if (!r) return;
    if (x2 <= x1 || y2 <= y1) {
        make_empty(r);
        return;
    }
    r->rects[0] = {x1, y1, x2, y2};
    r->count = 1;
    r->region_type = REGION_SIMPLE;
    r->extents = r->rects[0];
}

void region_free(region* r) {
    if (!r) return;
    mem_free(r->rects);
    mem_free(r);
}

int region_copy(region* dest, const region* src) {
    if (!dest) return 1;
    if (!src) src = &kNoRegion;
    if (dest == src) return 0;
    if (dest->capacity < src->count && resize_rects(dest, src->count) != 0) return 1;
    for (int i = 0; i < src->count; i++) dest->rects[i] = src->rects[i];
    dest->count = src->count;
    dest->region_type = src->region_type;
    dest->extents = src->extents;
    return 0;
}

int region_contains_point(const region* r, int x, int y) {
    if (!r || r->count == 0) return 0;
    const region_rect& e = r->extents;
    if (x < e.x1 || x >= e.x2 || y < e.y1 || y >= e.y2) return 0;
    for (int i = 0; i < r->count; i++) {
        const region_rect& b = r->rects[i];
        if (b.y1 > y) break;  // sorted by y1: no later rectangle reaches y
        if (y < b.y2 && x >= b.x1 && x < b.x2) return 1;
    }
    return 0;
}

int REGION_RegionOp(region* dest, const region* a, const region* b, region_overlap_func overlap,
                    region_non_overlap_func non_overlap_a, region_non_overlap_func non_overlap_b) {
    // dest may be a or b: read both operands through these copies only, and
    // keep dest's old array alive until the walk is over.
    const region_rect* r1 = a->rects;
    const region_rect* r1_end = a->rects + a->count;
    const region_rect* r2 = b->rects;
    const region_rect* r2_end = b->rects + b->count;
    int larger = a->count > b->count ? a->count : b->count;
    region_rect* fresh = new_rect_array(larger > 0 ? 2 * larger : 1, kOperationTag);
    if (!fresh) return 1;
    region_rect* old_rects = dest->rects;
    dest->rects = fresh;
    dest->capacity = larger > 0 ? 2 * larger : 1;
    dest->count = 0;

    int failed = 0;
    // ybot: the lowest row handled so far; no piece may start above it.
    int ybot = 0;
    if (r1 != r1_end && r2 != r2_end) ybot = r1->y1 < r2->y1 ? r1->y1 : r2->y1;
    else if (r1 != r1_end) ybot = r1->y1;
    else if (r2 != r2_end) ybot = r2->y1;
    int previous_band = 0;
    while (!failed && r1 != r1_end && r2 != r2_end) {
        const region_rect* r1_band_end = band_end(r1, r1_end);
        const region_rect* r2_band_end = band_end(r2, r2_end);
        // The piece of the band that starts higher, above the other band.
        int current_band = dest->count;
        int ytop;
        if (r1->y1 < r2->y1) {
            int top = r1->y1 > ybot ? r1->y1 : ybot;
            int bottom = r1->y2 < r2->y1 ? r1->y2 : r2->y1;
            if (top < bottom && non_overlap_a) failed = non_overlap_a(dest, r1, r1_band_end, top, bottom);
            ytop = r2->y1;
        } else if (r2->y1 < r1->y1) {
            int top = r2->y1 > ybot ? r2->y1 : ybot;
            int bottom = r2->y2 < r1->y1 ? r2->y2 : r1->y1;
            if (top < bottom && non_overlap_b) failed = non_overlap_b(dest, r2, r2_band_end, top, bottom);
            ytop = r1->y1;
        } else {
            ytop = r1->y1;
        }
        if (failed) break;
        if (dest->count != current_band) previous_band = coalesce(dest, previous_band, current_band);

        // The rows both bands share.
        current_band = dest->count;
        ybot = r1->y2 < r2->y2 ? r1->y2 : r2->y2;
        if (ybot > ytop) failed = overlap(dest, r1, r1_band_end, r2, r2_band_end, ytop, ybot);
        if (failed) break;
        if (dest->count != current_band) previous_band = coalesce(dest, previous_band, current_band);

        if (r1->y2 == ybot) r1 = r1_band_end;
        if (r2->y2 == ybot) r2 = r2_band_end;
    }

    // What is left of one operand once the other is used up.
    const region_rect* rest = r1 != r1_end ? r1 : r2;
    const region_rect* rest_end = r1 != r1_end ? r1_end : r2_end;
    region_non_overlap_func rest_func = r1 != r1_end ? non_overlap_a : non_overlap_b;
    while (!failed && rest_func && rest != rest_end) {
        const region_rect* rest_band_end = band_end(rest, rest_end);
        int current_band = dest->count;
        failed = rest_func(dest, rest, rest_band_end, rest->y1 > ybot ? rest->y1 : ybot, rest->y2);
        if (dest->count != current_band) previous_band = coalesce(dest, previous_band, current_band);
        rest = rest_band_end;
    }

    // Keep the array no more than twice the needed size; if shrinking fails the
    // larger block simply stays.
    if (dest->count < dest->capacity / 2) resize_rects(dest, dest->count > 0 ? dest->count : 1);
    mem_free(old_rects);
    return failed ? 1 : 0;
}

int region_union(region* dest, const region* a, const region* b) {
    if (!dest) return 1;
    if (!a) a = &kNoRegion;
    if (!b) b = &kNoRegion;
    if (a == b || b->count == 0) return region_copy(dest, a);
    if (a->count == 0) return region_copy(dest, b);
    if (a->count == 1 && rect_contains(a->extents, b->extents)) return region_copy(dest, a);
    if (b->count == 1 && rect_contains(b->extents, a->extents)) return region_copy(dest, b);
    region_rect extents = {a->extents.x1 < b->extents.x1 ? a->extents.x1 : b->extents.x1,
                           a->extents.y1 < b->extents.y1 ? a->extents.y1 : b->extents.y1,
                           a->extents.x2 > b->extents.x2 ? a->extents.x2 : b->extents.x2,
                           a->extents.y2 > b->extents.y2 ? a->extents.y2 : b->extents.y2};
    int failed = REGION_RegionOp(dest, a, b, union_overlap, copy_band, copy_band);
    if (failed) compute_extents(dest); else dest->extents = extents;
    return finish_operation(dest, failed);
}

int region_subtract(region* dest, const region* a, const region* b) {
    if (!dest) return 1;
    if (!a) a = &kNoRegion;
    if (!b) b = &kNoRegion;
    if (a->count == 0 || b->count == 0 || !rects_overlap(a->extents, b->extents)) return region_copy(dest, a);
    int failed = REGION_RegionOp(dest, a, b, subtract_overlap, copy_band, nullptr);
    compute_extents(dest);
    return finish_operation(dest, failed);
}
