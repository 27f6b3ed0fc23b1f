// SPDX-License-Identifier: MIT
// The Sample window: a decorated dialog whose own window draws the facts,
// the wave picture and the labels, with buttons and text fields as its
// children. It reads the song's engine (what is saved), never the playing
// copy.
#include "studio/sample_view.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "modnet/sampler.h"
#include "studio/cell_edit.h"
#include "studio/files.h"
#include "studio/palette.h"
#include "studio/sample_commands.h"
#include "studio/studio.h"
#include "wm/decor.h"
#include "wm/draw.h"
#include "wm/widgets.h"

namespace {

constexpr int kWidth = 640, kMargin = 10, kWaveTop = 44, kWaveHeight = 150;
// Pixels. With kColumn the second column starts at 310, its field at 400 and its unit text at 486,
// which leaves room for the unit within kWidth.
constexpr int kLabelWidth = 90, kFieldWidth = 70, kColumn = 300;
constexpr const char* kWavMask = "wav";

int sample_window_handler(wm_event* e, window_manager* wm);

// The order is relied on: the values index buttons and kButtonNames, and build makes the three
// loop buttons by counting up from B_OFF.
enum sample_button { B_PREVIOUS, B_NEXT, B_IMPORT, B_EXPORT, B_OFF, B_FORWARD, B_PINGPONG, B_CLOSE, BUTTONS };
// F_START to F_FINE must stay together and in this order. fill_fields, take_settings and draw loop
// over them and use f - F_START as the index into arrays of four.
enum sample_field { F_FILE, F_START, F_LENGTH, F_NOTE, F_FINE, FIELDS };

constexpr const char* kButtonNames[BUTTONS] = {"Previous", "Next", "Import...", "Export...",
                                               "Off", "Forward", "Ping-pong", "Close"};
constexpr const char* kFieldLabels[FIELDS] = {"File", "Loop start", "Loop length", "Relative note", "Finetune"};

// State of one window, living in the window's own data. It holds no copy of the sample, just
// module and sample numbers, and each use reads the song again. sample counts from 0 and is shown
// to the user from 1.
struct sample_window {
    studio* s;
    int module;
    int sample;
    window* buttons[BUTTONS];
    window* fields[FIELDS];
    char message[DOCUMENT_MESSAGE_BYTES];
    int complaint;  // the message says what went wrong
};

// Comparing the handler first makes the cast valid: only windows run by sample_window_handler
// carry a sample_window as their data.
sample_window* data_of(window* win) {
    return win && win->win_handler == sample_window_handler ? static_cast<sample_window*>(win->data) : nullptr;
}

// Both draw and build place things with this, which keeps labels beside their fields. With a font
// 16 pixels high the rows are 30 apart, and row 2 starts at 44 + 150 + 10 + 60 = 264.
int row_y(window* win, int row) { return kWaveTop + kWaveHeight + kMargin + row * (win_font_height(win) + 14); }
int field_height(window* win) { return win_font_height(win) + 6; }
// Left edge of the loop and tuning fields' columns: a label, a field, a unit.
int column_x(int column) { return kMargin + column * kColumn; }

// Replaces the message but does not draw; the callers redraw afterwards. An empty text clears it,
// since draw skips an empty message.
void say(sample_window* d, const char* text, int complaint) {
    std::snprintf(d->message, sizeof d->message, "%s", text);
    d->complaint = complaint;
}

// The fields show the sample as the song has it now.
void fill_fields(sample_window* d, window_manager* wm) {
    const sample_info info = sample_info_of(d->s->doc.song, d->module, d->sample);
    char text[32];
    // Same order as F_START to F_FINE. Text typed but not yet entered is overwritten, and an empty
    // slot shows zeros.
    const int32_t values[] = {info.loop_start, info.loop_length, info.relative_note, info.finetune};
    for (int f = F_START; f < FIELDS; f++) {
        std::snprintf(text, sizeof text, "%d", info.present ? values[f - F_START] : 0);
        if (d->fields[f]) text_set_text(d->fields[f], text, wm);
    }
}

void redraw(window* win, window_manager* wm) {
    draw_window(win, wm);
}

// ---- the picture ----

float value_at(const uint8_t* data, int32_t format, int64_t index) {
    switch (format) {
        // Values are scaled to -1..1: a stored -128 becomes -1.0 and 127 becomes about 0.99.
        case SAMPLER_FORMAT_8BIT: return static_cast<int8_t>(data[index]) / 128.0f;
        case SAMPLER_FORMAT_16BIT: {
            int16_t v;
            // Copied with memcpy because the data is a plain byte pointer, which need not be
            // aligned for a wider type.
            std::memcpy(&v, data + 2 * index, 2);
            return v / 32768.0f;
        }
        // Float values are returned as stored and may lie outside -1..1; draw_lane limits them.
        default: {
            float v;
            std::memcpy(&v, data + 4 * index, 4);
            return v;
        }
    }
}

// One lane of the picture: the lowest and highest value of each column's
// frames of channel ch, as a bar around the lane's middle.
void draw_lane(window* win, const wav_sample& w, int ch, int x, int y, int width, int height, window_manager* wm) {
    const int mid = y + height / 2;
    win_fill_rect(win, x, mid, width, 1, palette::kGridBar, wm);
    const int64_t frames = w.frames;
    // A long sample is read at a bounded number of frames per column, so
    // that drawing stays quick whatever its length.
    constexpr int64_t kMostReads = 256;
    for (int px = 0; px < width; px++) {
        // Each column covers at least one frame, so a short sample is stretched without gaps: with
        // 10 frames over 620 columns, columns 0 to 61 all show frame 0 and column 62 starts frame
        // 1. The products are 64-bit because frames times width can pass 32 bits.
        const int64_t first = frames * px / width, end = std::max(first + 1, frames * (px + 1) / width);
        // At 10,000 frames a column the step is 39, which makes 257 reads. The division rounds
        // down, so 511 frames still have step 1 and a column can take up to 511 reads. Peaks
        // between the frames read are not shown.
        const int64_t step = std::max<int64_t>(1, (end - first) / kMostReads);
        // Started the wrong way round, so that the first value read sets both ends.
        float low = 1, high = -1;
        for (int64_t f = first; f < end && f < frames; f += step) {
            const float v = value_at(w.data, w.format, f * w.channels + ch);
            low = std::min(low, v);
            high = std::max(high, v);
        }
        // Still the wrong way round only when every value read was NaN, which the comparisons pass
        // over; such a column gets no bar.
        if (high < low) continue;
        // Keeps a float sample louder than full scale from drawing outside its lane.
        low = std::max(low, -1.0f), high = std::min(high, 1.0f);
        // Screen y grows downwards, so the highest value gives the top edge. In a lane of 150
        // pixels a value of 0.5 lies 37 pixels above the middle.
        const int top = mid - static_cast<int>(high * (height / 2 - 1));
        const int bottom = mid - static_cast<int>(low * (height / 2 - 1));
        win_fill_rect(win, x + px, top, 1, std::max(1, bottom - top + 1), palette::kPatternEdge, wm);
    }
}

void draw_picture(window* win, sample_window* d, const sample_info& info, window_manager* wm) {
    const int x = kMargin, y = kWaveTop, width = win->xsize - 2 * kMargin, height = kWaveHeight;
    win_fill_rect(win, x, y, width, height, palette::kView, wm);
    wav_sample w;
    // w is filled in only when sample_view_of answers true, so its frames are tested last. Leaving
    // here for 0 frames also keeps the divisions by info.frames below from dividing by zero.
    if (!info.present || !sample_view_of(d->s->doc.song, d->module, d->sample, &w) || w.frames < 1) {
        win_text(win, "No sample here: import a WAV file.", x + kMargin, y + height / 2 - win_font_height(win) / 2,
                 palette::kTextDim, palette::kView, wm);
        return;
    }
    if (info.loop_type && info.loop_length > 0) {
        // Frames are scaled to pixels in 64 bits: a loop start of 250 in 1000 frames lies 155
        // pixels into a picture 620 wide. The shaded loop goes under the wave, so it is drawn
        // before the lanes.
        const int from = x + static_cast<int>(static_cast<int64_t>(info.loop_start) * width / info.frames);
        const int to = x + static_cast<int>((static_cast<int64_t>(info.loop_start) + info.loop_length) * width /
                                            info.frames);
        win_fill_rect(win, from, y, std::max(1, to - from), height, palette::kViewAlt, wm);
    }
    // A mono sample gets the full height, a stereo one two lanes of half the height, left channel
    // above right.
    const int lane = height / w.channels;
    for (int ch = 0; ch < w.channels; ch++) draw_lane(win, w, ch, x, y + ch * lane, width, lane, wm);
    if (info.loop_type && info.loop_length > 0) {
        const int from = x + static_cast<int>(static_cast<int64_t>(info.loop_start) * width / info.frames);
        const int to = x + static_cast<int>((static_cast<int64_t>(info.loop_start) + info.loop_length) * width /
                                            info.frames);
        // The edges are drawn after the lanes so that the wave does not cover them. A loop ending
        // with the last frame has its end at x + width, so that line is moved 2 pixels in to stay
        // inside the picture.
        win_fill_rect(win, from, y, 2, height, palette::kLoop, wm);
        win_fill_rect(win, std::min(to, x + width - 2), y, 2, height, palette::kLoop, wm);
    }
    win_frame(win, x, y, width, height, palette::kGridBar, wm);
}

const char* format_words(const sample_info& info) {
    if (info.format == SAMPLER_FORMAT_8BIT) return info.channels == 2 ? "8-bit stereo" : "8-bit mono";
    if (info.format == SAMPLER_FORMAT_16BIT) return info.channels == 2 ? "16-bit stereo" : "16-bit mono";
    return info.channels == 2 ? "float stereo" : "float mono";
}

// A stored type that is neither forward nor ping-pong reads as off, which agrees with the button
// that draw marks.
const char* loop_words(int32_t type) {
    return type == SAMPLER_LOOP_FORWARD ? "forward" : type == SAMPLER_LOOP_PINGPONG ? "ping-pong" : "off";
}

void draw(window* win, sample_window* d, window_manager* wm) {
    screen_lock(wm);
    const wm_color back = win->color, ink = wm->black, dim = blend_color(wm->black, win->color, 70);
    // The whole window is painted over first, so a shorter text or a cleared message leaves
    // nothing of the old one behind.
    win_fill_rect(win, 0, 0, win->xsize, win->ysize, back, wm);
    // Read anew for every drawing, so the picture and the facts follow the song without the window
    // keeping anything up to date.
    const sample_info info = sample_info_of(d->s->doc.song, d->module, d->sample);
    const modnet_module& mod = d->s->doc.song->net->modules[d->module];
    char text[200];
    std::snprintf(text, sizeof text, "Sampler \"%.31s\" (slot %d), sample %d of %d", mod.name, d->module,
                  d->sample + 1, SAMPLER_MAX_SAMPLES);
    win_text(win, text, kMargin, kMargin, ink, back, wm);
    if (info.present) {
        char note[4];
        cell_note_text(49, note);  // the grid's name of the note the tuning is for (48, C-4 of the instrument)
        std::snprintf(text, sizeof text, "\"%s\": %d frames, %s; %s plays it at %d Hz; loop %s", info.name,
                      info.frames, format_words(info), note, info.rate, loop_words(info.loop_type));
    } else {
        std::snprintf(text, sizeof text, "empty");
    }
    win_text(win, text, kMargin, kMargin + win_font_height(win) + 4, dim, back, wm);
    draw_picture(win, d, info, wm);
    const int fh = win_font_height(win), lift = (field_height(win) - fh) / 2;
    win_text(win, kFieldLabels[F_FILE], kMargin, row_y(win, 0) + lift, ink, back, wm);
    win_text(win, "Loop", kMargin, row_y(win, 1) + lift, ink, back, wm);
    constexpr const char* kUnits[] = {"frames", "frames", "semitones", "1/128 semitone"};
    for (int f = F_START; f < FIELDS; f++) {
        // Loop start and length share row 2, relative note and finetune row 3, each pair in
        // columns 0 and 1. build places the fields by the same rule, so a change here has to be
        // made there too.
        const int row = f <= F_LENGTH ? 2 : 3, x = column_x((f - F_START) % 2);
        win_text(win, kFieldLabels[f], x, row_y(win, row) + lift, ink, back, wm);
        win_text(win, kUnits[f - F_START], x + kLabelWidth + kFieldWidth + 6, row_y(win, row) + lift, dim, back, wm);
    }
    // The loop type in use is marked under its button.
    if (window* b = d->buttons[info.loop_type == SAMPLER_LOOP_FORWARD    ? B_FORWARD
                               : info.loop_type == SAMPLER_LOOP_PINGPONG ? B_PINGPONG
                                                                         : B_OFF])
        if (info.present) win_fill_rect(win, b->x, b->y + b->ysize + 1, b->xsize, 3, palette::kLoop, wm);
    if (d->message[0])
        win_text(win, d->message, kMargin, row_y(win, 4) + lift, d->complaint ? palette::kComplaint : dim, back, wm);
    screen_unlock(wm);
}

// ---- what the controls do ----

bool parse_int(const char* text, int32_t* out) {
    if (!text) return false;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    while (end && (*end == ' ' || *end == '\t')) end++;
    // The whole text must be one number, with blanks around it allowed: "12 " passes, while "",
    // "abc" and "12a" are refused. The range is tested before the value is narrowed to int32_t,
    // which matters where long has 64 bits.
    if (end == text || !end || *end || v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// A name as typed or dropped: "file://" and the line end a drop brings go.
void clean_name(const char* typed, char* out, size_t size) {
    while (*typed == ' ' || *typed == '\t') typed++;
    if (std::strncmp(typed, "file://", 7) == 0) typed += 7;
    std::snprintf(out, size, "%s", typed);
    size_t n = std::strlen(out);
    while (n > 0 && (out[n - 1] == '\n' || out[n - 1] == '\r' || out[n - 1] == ' ')) out[--n] = 0;
}

void import_from(window* win, sample_window* d, const char* path, window_manager* wm) {
    char why[DOCUMENT_MESSAGE_BYTES];
    // A refused file changes neither the song nor the fields; only the message is new. After a
    // success the fields are filled again, because the import has reset the loop and the tuning.
    if (import_sample_file(&d->s->doc, d->module, d->sample, path, why)) {
        say(d, why, 1);
    } else {
        const sample_info info = sample_info_of(d->s->doc.song, d->module, d->sample);
        char text[DOCUMENT_MESSAGE_BYTES];
        std::snprintf(text, sizeof text, "Imported \"%s\" into sample %d: %d frames", info.name, d->sample + 1,
                      info.frames);
        say(d, text, 0);
        studio_say(d->s, text);
        fill_fields(d, wm);
    }
    redraw(win, wm);
}

// Takes the loop and tuning fields, with the loop type given (-1: as now).
void take_settings(window* win, sample_window* d, int32_t loop_type, window_manager* wm) {
    // Begins with the song's present values, so whatever the fields do not cover, such as the loop
    // type, is passed on unchanged.
    sample_info v = sample_info_of(d->s->doc.song, d->module, d->sample);
    if (!v.present) {
        say(d, "There is no sample here to set: import a WAV file first.", 1);
        redraw(win, wm);
        return;
    }
    int32_t* targets[] = {&v.loop_start, &v.loop_length, &v.relative_note, &v.finetune};
    // All four fields are read before anything is applied. The first bad one ends the attempt with
    // the song untouched and leaves the typed text in place to be corrected.
    for (int f = F_START; f < FIELDS; f++)
        if (!parse_int(text_get_text(d->fields[f]), targets[f - F_START])) {
            char text[96];
            std::snprintf(text, sizeof text, "%s must be a whole number.", kFieldLabels[f]);
            say(d, text, 1);
            redraw(win, wm);
            return;
        }
    if (loop_type >= 0) {
        // A loop switched on without a length loops the whole sample.
        if (loop_type && v.loop_length == 0) v.loop_start = 0, v.loop_length = v.frames;
        // Switching the loop off keeps its start and length, so Forward or Ping-pong can bring the
        // same loop back later.
        v.loop_type = loop_type;
    }
    // A loop that would run past the end ends with the sample.
    if (v.loop_start >= 0 && v.loop_start < v.frames && v.loop_length > v.frames - v.loop_start)
        v.loop_length = v.frames - v.loop_start;
    // In 1000 frames, start 900 with length 500 has by now been shortened to length 100. A start
    // of 1200 is not adjusted and is left for apply_settings to refuse.
    document_command c = sample_settings(d->module, d->sample, v, loop_type >= 0 ? "set the loop" : "sample settings");
    if (document_apply(&d->s->doc, &c) == 0) {
        say(d, "", 0);
    } else {
        // document_apply gives no reason, and an unchanged header fails just like a bad value. The
        // cause is found by repeating the tests of apply_settings; when none matches, no complaint
        // is shown.
        const sample_info now = sample_info_of(d->s->doc.song, d->module, d->sample);
        char text[160];
        if (static_cast<int64_t>(v.loop_start) + v.loop_length > now.frames || v.loop_start < 0 || v.loop_length < 0)
            std::snprintf(text, sizeof text, "The loop must lie inside the sample's %d frames.", now.frames);
        else if (v.relative_note < -128 || v.relative_note > 127 || v.finetune < -128 || v.finetune > 127)
            std::snprintf(text, sizeof text, "Relative note and finetune go from -128 to 127.");
        else
            text[0] = 0;  // nothing changed
        say(d, text, text[0] != 0);
    }
    // Runs after a refusal too, so the fields go back to what the song holds.
    fill_fields(d, wm);
    redraw(win, wm);
}

void choose_and_import(window* win, sample_window* d, window_manager* wm) {
    const char* path = files_choose(d->s, "Import a WAV file", kWavMask, nullptr);
    if (!path) return;
    char chosen[FILES_RESULT_BYTES];
    // Copied before the import, so import_from does not depend on how long the chooser's result
    // stays valid.
    std::snprintf(chosen, sizeof chosen, "%s", path);
    import_from(win, d, chosen, wm);
}

void choose_and_export(window* win, sample_window* d, window_manager* wm) {
    studio* s = d->s;
    const sample_info info = sample_info_of(s->doc.song, d->module, d->sample);
    if (!info.present) {
        say(d, "There is no sample here to export.", 1);
        redraw(win, wm);
        return;
    }
    char name[40];
    std::snprintf(name, sizeof name, "%s", info.name[0] ? info.name : "sample.wav");
    // "kick" is offered as "kick.wav". The sample's name has at most 22 characters, so the ending
    // fits in the 40 bytes.
    if (!std::strstr(name, ".wav") && std::strlen(name) + 4 < sizeof name) std::strcat(name, ".wav");
    const char* path = files_choose(s, "Export the sample", kWavMask, name);
    if (!path) return;
    char chosen[FILES_RESULT_BYTES];
    std::snprintf(chosen, sizeof chosen, "%s", path);
    const int error = sample_export(s->doc.song, d->module, d->sample, chosen);
    char text[DOCUMENT_MESSAGE_BYTES];
    if (error) std::snprintf(text, sizeof text, "Could not write %.400s: %.60s", chosen, std::strerror(error));
    else std::snprintf(text, sizeof text, "Exported sample %d to %.400s", d->sample + 1, chosen);
    say(d, text, error != 0);
    redraw(win, wm);
}

void close_window(window* win, window_manager* wm) {
    // The decorator is hidden when there is one, so the frame goes together with its contents. The
    // window is only hidden here, not removed.
    hide_window(win->parent && win->parent->win_handler == decor_handler ? win->parent : win);
    recalc_regions(wm);
}

int button_pressed(void* action_data, window* button, window_manager* wm) {
    auto* win = static_cast<window*>(action_data);
    sample_window* d = data_of(win);
    if (!d) return 0;
    int b = 0;
    while (b < BUTTONS && d->buttons[b] != button) b++;
    switch (b) {
        case B_PREVIOUS:
        case B_NEXT:
            // Wraps both ways. Previous adds SAMPLER_MAX_SAMPLES - 1 instead of subtracting 1,
            // because the remainder of a negative number would be negative: from sample 0 it
            // reaches the last slot. Empty slots are not skipped, so that a sample can be imported
            // into them.
            d->sample = (d->sample + (b == B_NEXT ? 1 : SAMPLER_MAX_SAMPLES - 1)) % SAMPLER_MAX_SAMPLES;
            say(d, "", 0);
            fill_fields(d, wm);
            redraw(win, wm);
            break;
        case B_IMPORT: choose_and_import(win, d, wm); break;
        case B_EXPORT: choose_and_export(win, d, wm); break;
        case B_OFF: take_settings(win, d, 0, wm); break;
        case B_FORWARD: take_settings(win, d, SAMPLER_LOOP_FORWARD, wm); break;
        case B_PINGPONG: take_settings(win, d, SAMPLER_LOOP_PINGPONG, wm); break;
        case B_CLOSE: close_window(win, wm); break;
        default: return 0;
    }
    return 1;
}

int field_entered(void* action_data, window* field, window_manager* wm) {
    auto* win = static_cast<window*>(action_data);
    sample_window* d = data_of(win);
    if (!d) return 0;
    if (field == d->fields[F_FILE]) {
        char path[FILES_RESULT_BYTES];
        clean_name(text_get_text(field) ? text_get_text(field) : "", path, sizeof path);
        if (path[0]) import_from(win, d, path, wm);
    } else {
        // Enter in any of the four number fields takes all four together, as one undoable change,
        // and keeps the loop type.
        take_settings(win, d, -1, wm);
    }
    // Focus leaves the text field, so that Escape and the page keys reach sample_window_handler
    // again.
    set_focus(win, wm);
    return 1;
}

void build(window* win, sample_window* d, window_manager* wm) {
    const int fh = win_font_height(win), bh = fh + 10, bw = wm->dialog_button_xsize, fhh = field_height(win);
    auto button = [&](sample_button b, int x, int y, int w) {
        // The options are global, so they are set before each button instead of relying on what
        // was last put there.
        g_button_options = {0, 0};
        d->buttons[b] = new_window(kButtonNames[b], x, y, w, bh, wm->widget_colors[0], win, button_handler, wm);
        // The Sample window goes along as the action data, from which button_pressed gets back to
        // the sample_window. A control that could not be made stays null in the array.
        if (d->buttons[b]) set_window_action(d->buttons[b], button_pressed, win);
    };
    auto field = [&](sample_field f, int x, int y, int w) {
        d->fields[f] = new_window(kFieldLabels[f], x, y, w, fhh, wm->widget_colors[3], win, text_handler, wm);
        if (d->fields[f]) set_window_action(d->fields[f], field_entered, win);
    };
    const int right = win->xsize - kMargin;
    button(B_PREVIOUS, right - 2 * bw - 6, kMargin - 3, bw);
    button(B_NEXT, right - bw, kMargin - 3, bw);
    // What is left between the label and the two buttons: in a window 640 wide with buttons of 100
    // that is 318, so the field ends at 418 and Import starts at 424.
    const int file_width = win->xsize - 2 * kMargin - kLabelWidth - 2 * (bw + 6);
    field(F_FILE, kMargin + kLabelWidth, row_y(win, 0), file_width);
    button(B_IMPORT, right - 2 * bw - 6, row_y(win, 0) - 2, bw);
    button(B_EXPORT, right - bw, row_y(win, 0) - 2, bw);
    for (int k = 0; k < 3; k++) button(static_cast<sample_button>(B_OFF + k), kMargin + kLabelWidth + k * (bw + 6), row_y(win, 1) - 2, bw);
    for (int f = F_START; f < FIELDS; f++)
        field(static_cast<sample_field>(f), column_x((f - F_START) % 2) + kLabelWidth, row_y(win, f <= F_LENGTH ? 2 : 3),
              kFieldWidth);
    button(B_CLOSE, right - bw, win->ysize - bh - kMargin, bw);
}

int sample_window_handler(wm_event* e, window_manager* wm) {
    // Answered before widget_data is asked for, since this event only tells how much data the
    // window needs.
    if (e->type == WM_EVENT_DATA_SIZE) return sizeof(sample_window);
    auto* d = static_cast<sample_window*>(widget_data(e));
    if (!d) return 0;
    window* win = e->win;
    switch (e->type) {
        // Clears every pointer, so s is null until sample_view_run sets it; the draw event tests s
        // because it can come before that.
        case WM_EVENT_CREATED: *d = sample_window{}; return 1;
        case WM_EVENT_DRAW:
            if (d->s) draw(win, d, wm);
            return 1;
        case WM_EVENT_KEY_DOWN:
            if (e->key == KEY_ESCAPE) {
                close_window(win, wm);
                return 1;
            }
            if (e->key == KEY_PAGEUP || e->key == KEY_PAGEDOWN) {
                // The page keys go through button_pressed with the matching button, so they do
                // just what a click on it does.
                button_pressed(win, d->buttons[e->key == KEY_PAGEDOWN ? B_NEXT : B_PREVIOUS], wm);
                return 1;
            }
            return 0;
        default: return 0;
    }
}

}  // namespace

void sample_view_run(studio* s) {
    window_manager* wm = s->wm;
    // The module is chosen once, on opening; the window stays with it, whatever is selected later.
    const int module = s->doc.marks.selected_module;
    if (!is_sampler(s->doc.song, module)) {
        studio_say(s, "Select a Sampler in the Network view to edit its samples");
        return;
    }
    if (!wm->desktop) return;
    // Remembered before the new window is made and takes the focus, so that modal_run can be given
    // the place to return to.
    modal_focus back = modal_remember_focus(wm);
    const int fh = win_font_height(wm->desktop);
    // Five rows below the picture, then the Close button and a margin: with a font 16 pixels high,
    // 44 + 150 + 10 + 150 + 26 + 10 = 390.
    const int height = kWaveTop + kWaveHeight + kMargin + 5 * (fh + 14) + fh + 10 + kMargin;
    window* decorator = new_decorated_window("Sample", 0, 0, kWidth, height, wm->dialog_color, wm->desktop,
                                             sample_window_handler, DECOR_FLAG_CENTER | DECOR_FLAG_FIT, wm);
    if (!decorator || decorator->childs_num == 0) return;
    // The decorator's first child is the Sample window itself, and data_of confirms that by its
    // handler.
    window* win = decorator->childs[0];
    sample_window* d = data_of(win);
    if (!d) return;
    d->s = s;
    d->module = module;
    build(win, d, wm);
    // Needs s and module set and the fields made, so it comes after both.
    fill_fields(d, wm);
    set_focus(win, wm);
    // A count rather than a flag, raised only around modal_run, so that one modal window inside
    // another leaves it balanced.
    s->modal++;
    modal_run(decorator, back, wm);
    s->modal--;
}
