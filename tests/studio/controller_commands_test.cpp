// SPDX-License-Identifier: MIT
// Setting a module's controller: the command keeps the value within the
// range the module's type registers, the song stores exactly what was asked,
// the playing copy hears it through the controller event a pattern cell
// would carry, and undo gives back the song's very bytes. Then the event
// values themselves and the slider's arithmetic, worked out by hand.
#include <string>

#include "modnet/types.h"
#include "song/song_internal.h"
#include "studio/commands.h"
#include "studio/controller_commands.h"
#include "studio/slider.h"
#include "studio_fixture.h"

namespace {

// Modules of the song every case starts from, each linked to the output.
enum { GENERATOR = 1, FILTER, FM, DISTORTION, LFO, ZUZEVAV };

std::string controller_song(const scratch_folder& folder) {
    test_document t;
    modnet_net* net = t.doc.song->net;
    const modnet_handler types[] = {generator_handler, filter_handler, fm_handler,
                                    distortion_handler, lfo_handler, zuzevav_handler};
    for (modnet_handler h : types) modnet_make_link(0, modnet_add_synth(h, nullptr, 0, 0, 0, 0, net), net);
    return save_song(t, folder, "controllers.zarnow");
}

int32_t value_of(zarnow_engine* e, int module, int ctl) { return *e->net->modules[module].ctls[ctl].value; }

// The playing copy's value once its renderer took the queued events.
int32_t heard(test_document& t, int module, int ctl) {
    zarnow_carry_out_requests(t.doc.sound);
    return value_of(t.doc.sound, module, ctl);
}

struct controller_case {
    const char* what;
    int module, ctl;
    int32_t asked;
    int32_t stored;  // what the song keeps
    int32_t copy;    // what the playing copy hears
};

}  // namespace

TEST(ControllerCommands, SetKeepsTheRegisteredRangeAndUndoGivesTheBytesBack) {
    scratch_folder folder;
    const std::string path = controller_song(folder);
    const controller_case cases[] = {
        // Filter Freq: scaled, 0 .. 14000 Hz. 7000 is event 7000 * 32768 /
        // 14000 = 16384, which maps back to 16384 * 14000 >> 15 = 7000.
        {"a filter's frequency", FILTER, 1, 7000, 7000, 7000},
        // Filter Resonance: scaled, 0 .. 1530.
        {"above the resonance's max", FILTER, 2, 5000, 1530, 1530},
        {"below its min", FILTER, 1, -5, 0, 0},
        // Filter Type: direct, 0 .. 3.
        {"a direct controller", FILTER, 3, 2, 2, 2},
        {"a direct controller past its max", FILTER, 3, 9, 3, 3},
        // Generator Polyphony: direct, 1 .. 16 voices.
        {"a range that starts at 1", GENERATOR, 5, 0, 1, 1},
        {"a generator's volume", GENERATOR, 0, 200, 200, 200},
        // FM C.Freq mul: scaled 0 .. 16 (the type rebuilds on the event).
        {"an FM multiplier", FM, 3, 5, 5, 5},
        // Distortion Freq: scaled 0 .. 44100, more steps than events have.
        // 1000 lies between event 743 (743 * 44100 >> 15 = 999) and 744
        // (1001); both are 1 away and the lower wins. The song keeps 1000.
        {"a range finer than the events", DISTORTION, 4, 1000, 1000, 999},
        // LFO Frequency: scaled 1 .. 2048.
        {"an LFO's frequency below 1", LFO, 3, 0, 1, 1},
        // The additive synth takes a harmonic's number itself (it loads that
        // harmonic's values into the controllers after it) and keeps a
        // harmonic's values in its chunks as well: undo gives both back.
        {"a harmonic chosen", ZUZEVAV, 8, 3, 3, 3},
        {"a harmonic's frequency, kept in a chunk", ZUZEVAV, 9, 2000, 2000, 2000},
    };
    for (const controller_case& c : cases) {
        SCOPED_TRACE(c.what);
        test_document t;
        char why[DOCUMENT_MESSAGE_BYTES];
        ASSERT_EQ(document_open(&t.doc, path.c_str(), why), 0) << why;
        const std::string before = song_bytes(t.doc.song);
        const int32_t old = value_of(t.doc.song, c.module, c.ctl);
        ASSERT_NE(old, c.stored) << "the case changes the value";

        document_command set = set_controller(c.module, c.ctl, c.asked);
        ASSERT_EQ(document_apply(&t.doc, &set), 0);
        EXPECT_EQ(value_of(t.doc.song, c.module, c.ctl), c.stored);
        EXPECT_EQ(heard(t, c.module, c.ctl), c.copy);
        EXPECT_EQ(t.doc.changed, 1);
        const std::string after = song_bytes(t.doc.song);
        EXPECT_FALSE(after == before);
        ASSERT_NE(document_undo_label(&t.doc), nullptr);
        EXPECT_STREQ(document_undo_label(&t.doc), "set a controller");

        ASSERT_EQ(document_undo(&t.doc), 0);
        EXPECT_TRUE(song_bytes(t.doc.song) == before) << "undo gives the saved bytes";
        EXPECT_EQ(heard(t, c.module, c.ctl), old) << "and the copy hears the old value";
        EXPECT_EQ(t.doc.changed, 0);
        EXPECT_EQ(document_undo(&t.doc), 1);

        ASSERT_EQ(document_redo(&t.doc), 0);
        EXPECT_TRUE(song_bytes(t.doc.song) == after);
        EXPECT_EQ(heard(t, c.module, c.ctl), c.copy);

        // Saved and opened again, the song has the value the command left.
        const std::string saved = folder.file("saved.zarnow");
        ASSERT_EQ(document_save_as(&t.doc, saved.c_str(), why), 0) << why;
        test_document reopened;
        ASSERT_EQ(document_open(&reopened.doc, saved.c_str(), why), 0) << why;
        EXPECT_EQ(value_of(reopened.doc.song, c.module, c.ctl), c.stored);
    }
}

TEST(ControllerCommands, NothingToSetChangesNothing) {
    scratch_folder folder;
    const std::string path = controller_song(folder);
    const controller_case cases[] = {
        {"the value it has", FILTER, 1, 14000, 0, 0},
        {"clamped to the value it has", FILTER, 1, 99999, 0, 0},
        {"a controller past the type's last", FILTER, 8, 1, 0, 0},
        {"a negative controller", FILTER, -1, 1, 0, 0},
        {"an empty module slot", 9, 0, 1, 0, 0},
        {"a negative module", -1, 0, 1, 0, 0},
        {"the output, which has no controllers", 0, 0, 1, 0, 0},
    };
    for (const controller_case& c : cases) {
        SCOPED_TRACE(c.what);
        test_document t;
        char why[DOCUMENT_MESSAGE_BYTES];
        ASSERT_EQ(document_open(&t.doc, path.c_str(), why), 0) << why;
        const std::string before = song_bytes(t.doc.song);
        document_command set = set_controller(c.module, c.ctl, c.asked);
        EXPECT_EQ(document_apply(&t.doc, &set), 1);
        EXPECT_TRUE(song_bytes(t.doc.song) == before);
        EXPECT_EQ(t.doc.changed, 0);
        EXPECT_EQ(document_undo_label(&t.doc), nullptr);
    }
}

// A drag is heard as it goes without a change of the song; its end is one
// command, one undo step back to the value before the drag.
TEST(ControllerCommands, ADragIsHeardLiveAndUndoneInOneStep) {
    scratch_folder folder;
    const std::string path = controller_song(folder);
    test_document t;
    char why[DOCUMENT_MESSAGE_BYTES];
    ASSERT_EQ(document_open(&t.doc, path.c_str(), why), 0) << why;
    const std::string before = song_bytes(t.doc.song);
    for (int32_t v = 14000; v >= 2000; v -= 1000) {
        controller_send_live(&t.doc, FILTER, 1, v);
        EXPECT_EQ(heard(t, FILTER, 1), v);
    }
    EXPECT_TRUE(song_bytes(t.doc.song) == before) << "the song waits for the drag's end";
    document_command end = set_controller(FILTER, 1, 2000, "drag Freq");
    ASSERT_EQ(document_apply(&t.doc, &end), 0);
    EXPECT_STREQ(document_undo_label(&t.doc), "drag Freq");
    ASSERT_EQ(document_undo(&t.doc), 0);
    EXPECT_TRUE(song_bytes(t.doc.song) == before);
    EXPECT_EQ(heard(t, FILTER, 1), 14000);
    EXPECT_EQ(document_undo(&t.doc), 1) << "one step for the whole drag";
}

TEST(ControllerEvents, TheNearestEventValue) {
    test_document t;
    modnet_net* net = t.doc.song->net;
    const int filter = modnet_add_synth(filter_handler, nullptr, 0, 0, 0, 0, net);
    const int distortion = modnet_add_synth(distortion_handler, nullptr, 0, 0, 0, 0, net);
    struct {
        int module, ctl;
        int32_t value, event;
    } cases[] = {
        {filter, 1, 14000, 32768},  // the max is the full event
        {filter, 1, 0, 0},
        {filter, 1, 7000, 16384},  // 7000 * 32768 / 14000
        // 1000 * 32768 / 14000 = 2340.6: 2340 gives 2340 * 14000 >> 15 =
        // 999, 2341 gives 1000, the value itself.
        {filter, 1, 1000, 2341},
        {filter, 1, 15000, 32768},  // kept within the range first
        {filter, 3, 2, 2},          // a direct controller's event is its value
        {filter, 3, -4, 0},
        {distortion, 3, 20, 16},    // Bitrate, direct 1 .. 16
        {distortion, 4, 22050, 16384},
        {filter, 8, 0, -1},  // no such controller
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(zarnow_controller_event(c.module, c.ctl, c.value, t.doc.song), c.event);
    }
}

TEST(SliderArithmetic, PixelsStepsAndText) {
    // A track of 101 pixels over 0 .. 14000: 140 units a pixel.
    const slider_range freq{0, 14000};
    EXPECT_EQ(slider_value_at(0, 101, freq), 0);
    EXPECT_EQ(slider_value_at(50, 101, freq), 7000);
    EXPECT_EQ(slider_value_at(100, 101, freq), 14000);
    EXPECT_EQ(slider_value_at(-30, 101, freq), 0);
    EXPECT_EQ(slider_value_at(400, 101, freq), 14000);
    EXPECT_EQ(slider_x_of(7000, 101, freq), 50);
    EXPECT_EQ(slider_x_of(7069, 101, freq), 50);  // 50.49 rounds down
    EXPECT_EQ(slider_x_of(7070, 101, freq), 51);  // 50.5 rounds up
    // A range of fewer units than pixels: 1 .. 16 over 61 pixels, 4 pixels a
    // unit; pixel 30 is 1 + 30 * 15 / 60 = 8.5, rounded to 9.
    const slider_range bits{1, 16};
    EXPECT_EQ(slider_value_at(30, 61, bits), 9);
    EXPECT_EQ(slider_value_at(29, 61, bits), 8);  // 1 + 29 * 15 / 60 = 8.25
    EXPECT_EQ(slider_x_of(16, 61, bits), 60);
    // Fine steps are one unit, wheel steps a hundredth of the range (140 Hz),
    // coarse ones a tenth (1400 Hz); a range of 15 units has coarse and
    // wheel steps of 1.
    EXPECT_EQ(slider_step(7000, 1, SLIDER_FINE, freq), 7001);
    EXPECT_EQ(slider_step(7000, -3, SLIDER_FINE, freq), 6997);
    EXPECT_EQ(slider_step(7000, 1, SLIDER_COARSE, freq), 8400);
    EXPECT_EQ(slider_step(7000, -2, SLIDER_WHEEL, freq), 6720);  // 2 x 14000 / 100
    EXPECT_EQ(slider_step(13000, 1, SLIDER_COARSE, freq), 14000);
    EXPECT_EQ(slider_step(100, -1, SLIDER_COARSE, freq), 0);
    EXPECT_EQ(slider_step(8, 2, SLIDER_COARSE, bits), 10);
    EXPECT_EQ(slider_step(8, 1, SLIDER_WHEEL, bits), 9);
    // The ends of int32 neither overflow nor wrap.
    const slider_range wide{INT32_MIN, INT32_MAX};
    EXPECT_EQ(slider_value_at(1000, 1001, wide), INT32_MAX);
    EXPECT_EQ(slider_step(INT32_MAX, 5, SLIDER_COARSE, wide), INT32_MAX);
    int32_t v = 0;
    EXPECT_EQ(slider_parse(" 7000 ", &v), 0);
    EXPECT_EQ(v, 7000);
    EXPECT_EQ(slider_parse("-12", &v), 0);
    EXPECT_EQ(v, -12);
    for (const char* bad : {"", "12x", "1.5", "x", "99999999999"}) {
        v = 5;
        EXPECT_EQ(slider_parse(bad, &v), 1) << bad;
        EXPECT_EQ(v, 5);
    }
}

TEST(SliderArithmetic, TheUnitOfAValue) {
    const struct {
        const char* label;
        slider_range range;
        int32_t value;
        const char* shown;
    } cases[] = {
        {"tri/saw/rect/noise/dirty", {0, 4}, 1, "saw"},
        {"tri/saw/rect/noise/dirty", {0, 4}, 4, "dirty"},
        {"off/on", {0, 1}, 0, "off"},
        {"a/b", {1, 2}, 2, "b"},                 // the range need not start at 0
        {"a/b", {1, 2}, 3, "a/b"},               // a value off the range: the label whole
        {"l/h/b/n", {0, 4}, 1, "l/h/b/n"},       // four choices for five values
        {"Hz", {0, 14000}, 500, "Hz"},
        {"", {0, 256}, 3, ""},
        {nullptr, {0, 1}, 0, ""},
        {"twentyfivecharacterslong", {0, 9}, 0, "twentyfivecharacters"},  // 20 at most
    };
    for (const auto& c : cases) {
        char out[32];
        slider_unit_text(c.label, c.range, c.value, out, sizeof out);
        EXPECT_STREQ(out, c.shown) << (c.label ? c.label : "null") << " " << c.value;
    }
}
