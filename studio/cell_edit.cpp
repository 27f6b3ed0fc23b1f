// SPDX-License-Identifier: MIT
// Cell fields, note names and the grid's block operations.
#include "studio/cell_edit.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Where each field's cursor places start, and how many digits it has.
struct field_place {
    int first_column;
    int digits;
};
// Indexed by cell_field, so the rows stay in the enum's order. Each field starts where the digits
// of the one before it end, and the note takes column 0 although it has no digits.
constexpr field_place kFields[CELL_FIELDS] = {{0, 0}, {1, 2}, {3, 2}, {5, 2}, {7, 2}, {9, 4}};
static_assert(9 + 4 == CELL_COLUMNS, "the value's last digit is the last column");

constexpr const char* kNoteNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
// Indexed by n / 12: the highest note, n = 126, gives 10 and picks 'B'.
constexpr char kOctaves[] = "123456789AB";
static_assert(sizeof kOctaves - 1 == 11, "notes 0..126 span octaves 1..11");

constexpr int kMaxVelocity = 129;  // 2 x 129 - 2 = 256, full loudness

bool has_note(const zarnow_cell& c) { return c.note >= 1 && c.note <= 127; }

int loudness(const zarnow_cell& c) {
    if (c.velocity >= 1 && c.velocity <= kMaxVelocity) return 2 * c.velocity - 2;
    return 256;  // a note without velocity plays at full loudness
}

// The inverse of loudness, with odd levels rounded up: 100 gives 51, 101 gives 52. The result is
// 1..129 and never 0, because a note with velocity byte 0 plays at full loudness instead of
// silence.
uint8_t velocity_of_loudness(int64_t level) {
    if (level < 0) level = 0;
    if (level > 256) level = 256;
    return static_cast<uint8_t>((level + 1) / 2 + 1);
}

}  // namespace

cell_column cell_column_at(int column) {
    // Goes from the last field down, so the first start not beyond the column is the right one:
    // column 6 passes 9 and 7, stops at 5 and gives the controller's digit 1.
    for (int f = CELL_FIELDS - 1; f >= 0; f--)
        if (column >= kFields[f].first_column) {
            int digit = column - kFields[f].first_column;
            // A column past the end stays on the value's last digit; the note, without digits,
            // gives 0.
            if (digit >= kFields[f].digits) digit = kFields[f].digits > 0 ? kFields[f].digits - 1 : 0;
            return {static_cast<cell_field>(f), digit};
        }
    return {FIELD_NOTE, 0};
}

int cell_column_of(cell_field field, int digit) { return kFields[field].first_column + digit; }

int cell_field_digits(cell_field field) { return kFields[field].digits; }

uint32_t cell_field_value(const zarnow_cell& c, cell_field field) {
    switch (field) {
        case FIELD_NOTE: return c.note;
        case FIELD_VELOCITY: return c.velocity;
        case FIELD_MODULE: return c.module;
        case FIELD_CONTROLLER: return static_cast<uint32_t>(zarnow_cell_controller(c));
        case FIELD_EFFECT: return static_cast<uint32_t>(zarnow_cell_effect(c));
        case FIELD_VALUE: return c.value;
        case CELL_FIELDS: break;
    }
    return 0;
}

void cell_set_field(zarnow_cell* c, cell_field field, uint32_t value) {
    switch (field) {
        case FIELD_NOTE: c->note = static_cast<uint8_t>(value); break;
        case FIELD_VELOCITY:
            // Cut to a byte before the limit is applied, so 0x180 is stored as 0x80 and not as
            // 129.
            value &= 0xFF;
            c->velocity = static_cast<uint8_t>(value > kMaxVelocity ? kMaxVelocity : value);
            break;
        case FIELD_MODULE: c->module = static_cast<uint8_t>(value); break;
        // Controller and effect share one 16-bit number, controller in the high byte. Each case
        // keeps the other's half: controller 05 put into 0x1234 gives 0x0534.
        case FIELD_CONTROLLER: c->ctl_effect = static_cast<uint16_t>((c->ctl_effect & 0x00FF) | (value & 0xFF) << 8); break;
        case FIELD_EFFECT: c->ctl_effect = static_cast<uint16_t>((c->ctl_effect & 0xFF00) | (value & 0xFF)); break;
        case FIELD_VALUE: c->value = static_cast<uint16_t>(value); break;
        case CELL_FIELDS: break;
    }
}

uint32_t with_hex_digit(uint32_t value, int digits, int digit, int hex) {
    // Digit 1 of 4 has shift 4 * (4 - 1 - 1) = 8, so 0x1234 with A there becomes 0x1A34. The digit
    // must lie in 0..digits - 1, or the shift count is out of range.
    const int shift = 4 * (digits - 1 - digit);
    return (value & ~(0xFu << shift)) | (static_cast<uint32_t>(hex & 0xF) << shift);
}

bool cell_field_empty(const zarnow_cell& c, cell_field field) {
    // With a controller or effect present, 0 is a real value and has to show as 0000, not as dots.
    if (field == FIELD_VALUE) return c.value == 0 && c.ctl_effect == 0;
    return cell_field_value(c, field) == 0;
}

bool cell_is_empty(const zarnow_cell& c) {
    return c.note == 0 && c.velocity == 0 && c.module == 0 && c.ctl_effect == 0 && c.value == 0;
}

void cell_note_text(uint8_t note, char out[4]) {
    if (note == 0) std::snprintf(out, 4, "---");
    else if (note <= 127) {
        // Cell note 37 gives n = 36: 36 % 12 = 0 is "C-" and 36 / 12 = 3 is '4', so "C-4".
        const int n = note - 1;
        std::snprintf(out, 4, "%s%c", kNoteNames[n % 12], kOctaves[n / 12]);
    } else if (note == ZARNOW_NOTE_OFF) std::snprintf(out, 4, "===");
    else if (note == ZARNOW_ALL_NOTES_OFF) std::snprintf(out, 4, "^^^");
    else if (note == ZARNOW_CLEAN) std::snprintf(out, 4, "~~~");
    else std::snprintf(out, 4, "?%02X", note);
}

void cell_field_text(const zarnow_cell& c, cell_field field, char* out, int size) {
    const int digits = cell_field_digits(field);
    if (field == FIELD_NOTE) {
        // size is not passed on here: out must hold at least 4 bytes for the note.
        cell_note_text(c.note, out);
        return;
    }
    // The precision cuts the four dots to the field's width, two for the byte fields.
    if (cell_field_empty(c, field)) std::snprintf(out, static_cast<size_t>(size), "%.*s", digits, "....");
    else std::snprintf(out, static_cast<size_t>(size), "%0*X", digits, cell_field_value(c, field));
}

uint8_t cell_note_of(int octave, int semitone) {
    // Octave 4, semitone 9 gives 3 * 12 + 9 = 45 and so cell note 46, "A-4". A semitone of 12 or
    // more runs on into the next octave.
    const int n = (octave - 1) * 12 + semitone;
    return n >= 0 && n <= 126 ? static_cast<uint8_t>(n + 1) : 0;
}

int block_transpose(zarnow_cell* cells, int64_t n, int semitones) {
    int changed = 0;
    for (int64_t i = 0; i < n; i++) {
        zarnow_cell& c = cells[i];
        // Worked out as int, so that a sum outside the byte is seen and refused instead of
        // wrapping: 120 + 12 = 132 leaves the note at 120.
        const int moved = c.note + semitones;
        if (!has_note(c) || semitones == 0 || moved < 1 || moved > 127) continue;
        c.note = static_cast<uint8_t>(moved);
        changed++;
    }
    return changed;
}

int block_set_velocity(zarnow_cell* cells, int64_t n, int velocity) {
    if (velocity < 0) velocity = 0;
    if (velocity > kMaxVelocity) velocity = kMaxVelocity;
    int changed = 0;
    for (int64_t i = 0; i < n; i++) {
        zarnow_cell& c = cells[i];
        if (!has_note(c) && c.velocity == 0) continue;
        if (c.velocity != velocity) changed++;
        c.velocity = static_cast<uint8_t>(velocity);
    }
    return changed;
}

int block_scale_velocity(zarnow_cell* cells, int64_t n, int percent) {
    if (percent < 0) percent = 0;
    int changed = 0;
    for (int64_t i = 0; i < n; i++) {
        zarnow_cell& c = cells[i];
        if (!has_note(c) && c.velocity == 0) continue;
        // Adding 50 rounds to the nearest: velocity 65 is loudness 128, at 50 percent 64, which is
        // velocity 33. A note without velocity counts as 256, so even 100 percent writes 129 into
        // it and counts it as changed.
        const int64_t level = (static_cast<int64_t>(loudness(c)) * percent + 50) / 100;
        const uint8_t v = velocity_of_loudness(level);
        if (c.velocity != v) changed++;
        c.velocity = v;
    }
    return changed;
}

int block_interpolate(zarnow_cell* cells, int32_t lines, int32_t tracks, cell_field field) {
    if (lines < 3 || tracks < 1 || field == FIELD_NOTE) return 0;
    int changed = 0;
    for (int32_t t = 0; t < tracks; t++) {
        const zarnow_cell& first = cells[t];
        const zarnow_cell& last = cells[static_cast<int64_t>(lines - 1) * tracks + t];
        const double a = cell_field_value(first, field), b = cell_field_value(last, field);
        // Only the inner lines are written, so first and last keep the numbers a and b came from.
        // Over 5 lines from 0 to 16 the inner ones get 4, 8 and 12.
        for (int32_t l = 1; l < lines - 1; l++) {
            zarnow_cell& c = cells[static_cast<int64_t>(l) * tracks + t];
            const zarnow_cell before = c;
            const double v = a + (b - a) * l / (lines - 1);
            cell_set_field(&c, field, static_cast<uint32_t>(std::lround(v)));
            if (field == FIELD_VALUE && c.ctl_effect == 0) c.ctl_effect = first.ctl_effect;
            // The whole cell is compared, since a value may also have brought a controller and
            // effect with it.
            if (std::memcmp(&before, &c, sizeof c) != 0) changed++;
        }
    }
    return changed;
}

int block_mix(zarnow_cell* target, const zarnow_cell* source, int64_t n) {
    int changed = 0;
    for (int64_t i = 0; i < n; i++)
        if (cell_is_empty(target[i]) && !cell_is_empty(source[i])) {
            target[i] = source[i];
            changed++;
        }
    return changed;
}

void block_shift_down(zarnow_cell* cells, int32_t lines, int32_t tracks) {
    if (lines < 1 || tracks < 1) return;
    // Source and destination overlap, hence memmove. With 3 lines of 2 tracks, 4 cells move on by
    // 2; with one line nothing moves and the line is just cleared.
    std::memmove(cells + tracks, cells, static_cast<size_t>(lines - 1) * tracks * sizeof(zarnow_cell));
    std::memset(cells, 0, static_cast<size_t>(tracks) * sizeof(zarnow_cell));
}

void block_shift_up(zarnow_cell* cells, int32_t lines, int32_t tracks) {
    if (lines < 1 || tracks < 1) return;
    std::memmove(cells, cells + tracks, static_cast<size_t>(lines - 1) * tracks * sizeof(zarnow_cell));
    // The last line still holds its old cells after the move, so it is cleared last.
    std::memset(cells + static_cast<int64_t>(lines - 1) * tracks, 0, static_cast<size_t>(tracks) * sizeof(zarnow_cell));
}
