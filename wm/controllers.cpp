// SPDX-License-Identifier: MIT
// Layout controller programs: storing them per window and interpreting them
// during the region pass, reference windows first.
#include "wm/controllers.h"

#include <cstdarg>
#include <cstring>

#include "base/mem.h"

namespace {

// Stores a small layout program per window edge and computes the window's rectangle from the
// results. set_window_controller copies its argument list into a growing block of 32-bit items;
// win_eval_controllers later gives each block to wctl_run_program with the present edge and the
// parent's size. When a program names a reference window that is not done yet, the interpreter
// calls back into win_eval_controllers, so the two recurse along the references. The done mark in
// the window and the saved value in the window manager are shared by these runs.
constexpr int kPointerItems = sizeof(window*) / sizeof(int32_t);
static_assert(kPointerItems * sizeof(int32_t) == sizeof(window*));
constexpr int32_t kGrowBytes = 16;

// Makes sure the program block holds at least items entries.
bool reserve(int32_t** program, int items) {
    int32_t need = items * static_cast<int32_t>(sizeof(int32_t));
    int32_t have = *program ? mem_get_size(*program) : 0;
    if (have >= need) return true;
    // Blocks grow by 16 bytes, four items: a fifth item needs 20 bytes and gets a block of 32.
    int32_t size = have ? have : kGrowBytes;
    while (size < need) size += kGrowBytes;
    void* grown = *program ? mem_resize(*program, size) : mem_new(0, size, "set_window_controller");
    if (!grown) return false;
    *program = static_cast<int32_t*>(grown);
    return true;
}

enum op_kind { OP_SET, OP_SUB, OP_ADD, OP_MIN, OP_MAX };

int apply(op_kind op, int v, int operand) {
    switch (op) {
        case OP_SUB: return v - operand;
        case OP_ADD: return v + operand;
        case OP_MIN: return operand < v ? operand : v;
        case OP_MAX: return operand > v ? operand : v;
        default: return operand;
    }
}

// Clamps, since a plain cast would wrap 40000 to -25536 and put the window on the other side.
int16_t to_int16(int v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

}  // namespace

void set_window_controller(window* win, int ctl, window_manager* wm, ...) {
    (void)wm;
    if (!win || ctl < 0 || ctl > 3) return;
    va_list ap;
    va_start(ap, wm);
    int n = 0;
    for (;;) {
        // The argument list has to hold WCTL_END: without it the loop would read past the
        // arguments.
        int item = va_arg(ap, int);
        if (!reserve(&win->controllers[ctl], n + 1)) break;
        // Writing starts at index 0, over an earlier program; its leftovers behind the new
        // WCTL_END are not reached.
        win->controllers[ctl][n++] = item;
        if (item == WCTL_END) break;
        if (item == WCTL_WINDOW) {
            window* ref = va_arg(ap, window*);
            if (!reserve(&win->controllers[ctl], n + kPointerItems)) break;
            std::memcpy(&win->controllers[ctl][n], &ref, sizeof ref);
            n += kPointerItems;
        }
    }
    va_end(ap);
    // A program cut short by a failed allocation still has to end.
    if (win->controllers[ctl] && (n == 0 || win->controllers[ctl][n - 1] != WCTL_END)) {
        int32_t items = mem_get_size(win->controllers[ctl]) / static_cast<int32_t>(sizeof(int32_t));
        // In a full block the last stored item gives way to the end mark.
        win->controllers[ctl][n < items ? n : items - 1] = WCTL_END;
    }
    win->controllers_set = 1;
}

// Operators only set state; the next operand uses it. With s = 640, the items WCTL_PERCENT, 50,
// WCTL_SUB, 20 first set v to 320, then to 300. The operator and percent last for one operand,
// while from_end holds until WCTL_FROM_START.
int wctl_run_program(const int32_t* program, int v, int s, window_manager* wm) {
    if (!program) return v;
    int32_t items = mem_get_size(program) / static_cast<int32_t>(sizeof(int32_t));
    op_kind op = OP_SET;
    bool percent = false, from_end = false;
    window* ref = nullptr;
    for (int32_t i = 0; i < items; i++) {
        int32_t item = program[i];
        if (item < WCTL_WINDOW) {
            int operand = percent ? static_cast<int>(static_cast<int64_t>(s) * item / 100) : from_end ? s - item : item;
            v = apply(op, v, operand);
            op = OP_SET;
            percent = false;
            continue;
        }
        switch (item) {
            case WCTL_WINDOW:
                // A pointer that does not fit in the block ends the program with the value so far.
                if (i + kPointerItems >= items) return v;
                std::memcpy(&ref, &program[i + 1], sizeof ref);
                i += kPointerItems;
                // The reference goes first, so that its final edges are read and not those of the
                // last pass.
                if (ref && !ref->controllers_done) win_eval_controllers(ref, wm);
                break;
            case WCTL_WIN_X1:
            case WCTL_WIN_X2:
            case WCTL_WIN_Y1:
            case WCTL_WIN_Y2: {
                int operand = 0;
                if (ref) {
                    operand = item == WCTL_WIN_X1   ? ref->x
                              : item == WCTL_WIN_X2 ? ref->x + ref->xsize
                              : item == WCTL_WIN_Y1 ? ref->y
                                                    : ref->y + ref->ysize;
                }
                v = apply(op, v, operand);
                op = OP_SET;
                percent = false;
                break;
            }
            case WCTL_SUB: op = OP_SUB; break;
            case WCTL_ADD: op = OP_ADD; break;
            case WCTL_PERCENT: percent = true; break;
            case WCTL_FROM_START: from_end = false; break;
            case WCTL_FROM_END: from_end = true; break;
            case WCTL_MIN: op = OP_MIN; break;
            case WCTL_MAX: op = OP_MAX; break;
            // The value lives in wm, so a later program can restore it, and a reference window
            // evaluated in between can replace it.
            case WCTL_SAVE: wm->saved_value = v; break;
            case WCTL_RESTORE: v = wm->saved_value; break;
            case WCTL_END: return v;
            default: break;
        }
    }
    return v;
}

void win_eval_controllers(window* win, window_manager* wm) {
    // Marked before the programs run: a program that refers back to this
    // window (directly or through others) then reads its present geometry
    // instead of evaluating it again, so cycles cannot recurse without end.
    win->controllers_done = 1;
    if (!win->controllers_set || !win->parent) return;
    int sx = win->parent->xsize, sy = win->parent->ysize;
    // The window's own fields change only after all four runs, so each program starts from the old
    // geometry.
    int x1 = wctl_run_program(win->controllers[WCTL_X], win->x, sx, wm);
    int y1 = wctl_run_program(win->controllers[WCTL_Y], win->y, sy, wm);
    int x2 = wctl_run_program(win->controllers[WCTL_X2], win->x + win->xsize, sx, wm);
    int y2 = wctl_run_program(win->controllers[WCTL_Y2], win->y + win->ysize, sy, wm);
    // Crossed edges are swapped: x1 = 300 and x2 = 100 give x = 100 and xsize = 200.
    win->x = to_int16(x1 < x2 ? x1 : x2);
    win->xsize = to_int16(x2 > x1 ? x2 - x1 : x1 - x2);
    win->y = to_int16(y1 < y2 ? y1 : y2);
    win->ysize = to_int16(y2 > y1 ? y2 - y1 : y1 - y2);
}
