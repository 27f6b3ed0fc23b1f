// SPDX-License-Identifier: MIT
// Widget handlers driven by events without a display (the windows stay
// hidden, so nothing is drawn): the missing-data rule, text editing with the
// shifted symbols, scroll bar geometry and dragging, list action codes and
// scrolling, pop-up menu lines and size, message dialog keys and button
// layout, decorated window placement, the progress dialog's cancel.
#include <gtest/gtest.h>

#include <string>

#include "support/capture.h"
#include "wm/decor.h"
#include "wm/draw.h"
#include "wm/headless_wm.h"
#include "wm/widgets.h"
#include "wm/window_manager.h"

namespace {

// The string is static so that its address stays valid between tests: dprint_set_file and
// headless_wm_open are given the bare character pointer.
const std::string& log_path() {
    static const std::string path = ::testing::TempDir() + "widgets_core_log.txt";
    return path;
}

// SetUp sets this back to 0, so the counts in a test are running totals over that one test.
int g_actions = 0;
// Installed with set_window_action to count how often a widget fires. It ignores its data pointer
// and returns the new total, which is non-zero.
int count_action(void*, window*, window_manager*) { return ++g_actions; }

// Holds a manager with a 640 x 480 desktop that has no handler and starts hidden. The tests call
// widget handlers straight through send(), so the queue and its routing play no part unless a
// widget changes the focus itself.
class Widgets : public ::testing::Test {
  protected:
    window_manager wm{};
    window* desktop = nullptr;
    // Memory figure taken at the open and handed back at the close, where a difference means that
    // a widget left a block behind.
    int32_t usage_before = 0;

    void SetUp() override {
        // This comes before the metrics and the desktop. The metrics in turn must stand before any
        // widget is made, since frame sizes and scroll bar tracks are worked out from them.
        usage_before = headless_wm_open(&wm, 640, 480, log_path().c_str());
        wm.black = 0xFF000000;
        wm.white = 0xFFFFFFFF;
        // Big-screen metrics, as win_init sets them for screens above 320 x 320.
        wm.decor_border_size = 5;
        // With the border of 5 this makes a decorated window 10 wider and 25 higher than its inner
        // window.
        wm.decor_header_size = 15;
        // Two arrows of 22 leave 156 pixels of track on a bar 200 long.
        wm.scroll_button_size = 22;
        wm.dialog_button_xsize = 90;
        desktop = new_window("desktop", 0, 0, 640, 480, 0xFF808080, nullptr, nullptr, &wm);
        g_actions = 0;
    }
    void TearDown() override { headless_wm_close(&wm, usage_before, "blocks left after the widgets were removed"); }
    // Detaches the log file while it is read, then sets the same path again so that later messages
    // of the test still land there.
    std::string log() {
        dprint_set_file(nullptr);
        std::string s = read_file(log_path());
        dprint_set_file(log_path().c_str());
        return s;
    }
    // Builds one event and calls the window's handler directly, returning its answer. The window
    // must have a handler. Steps of the queue do not happen here: a capital letter stays a
    // capital, and a double click must be sent as its own type.
    int send(window* win, int type, int key = 0, int x = 0, int y = 0, int flags = 0) {
        wm_event e{};
        e.type = static_cast<uint16_t>(type);
        e.win = win;
        e.key = static_cast<uint16_t>(key);
        // The signed 16-bit type keeps positions left of or above the window negative, such as the
        // -300 of the scroll bar drag.
        e.x = static_cast<int16_t>(x);
        e.y = static_cast<int16_t>(y);
        e.event_flags = static_cast<uint16_t>(flags);
        return win->win_handler(&e, &wm);
    }
    void keys(window* win, const char* text, int flags = 0) {
        // One key-down for each byte, without key-ups. The cast to unsigned char keeps bytes above
        // 127 from turning negative and then into large key codes.
        for (const char* p = text; *p; p++) send(win, WM_EVENT_KEY_DOWN, static_cast<unsigned char>(*p), 0, 0, flags);
    }
};

// Each of the eight handlers gets two events that need data, and each must log one line, which
// makes 16. The size query must still be answered, because it is asked before any data can exist.
TEST_F(Widgets, EveryHandlerRefusesEventsWithoutData) {
    const win_handler_func handlers[] = {label_handler,  button_handler, text_handler,   scrollbar_handler,
                                         list_handler,   popup_handler,  dialog_handler, files_handler};
    for (win_handler_func h : handlers) {
        window* w = new_window("bare", 0, 0, 10, 10, 0, desktop, nullptr, &wm);
        // The handler is attached after creation. Passed to new_window it would have been asked
        // for its data size and given a block, and the missing-data case would not arise.
        w->win_handler = h;
        EXPECT_EQ(send(w, WM_EVENT_KEY_DOWN, 'a'), 0);
        EXPECT_EQ(send(w, WM_EVENT_MOUSE_DOWN, MOUSE_LEFT), 0);
        EXPECT_GT(send(w, WM_EVENT_DATA_SIZE), 0);
        // Detached before the removal, so that no closing event can reach the handler without data
        // and add a line to the count.
        w->win_handler = nullptr;
        remove_window(w, &wm);
    }
    std::string text = log();
    size_t count = 0;
    // The search goes on one character behind the start of the last match; without the step it
    // would find the same line for ever.
    for (size_t at = 0; (at = text.find("ERROR: Event to window (bare) without data\n", at)) != std::string::npos; at++)
        count++;
    EXPECT_EQ(count, 16u);
}

TEST_F(Widgets, TextFieldEditing) {
    window* t = new_window("text", 0, 0, 200, 20, 0xFFD3D3D3, desktop, text_handler, &wm);
    set_window_action(t, count_action, nullptr);
    keys(t, "abc");
    EXPECT_STREQ(text_get_text(t), "") << "keys are ignored while not editing";
    // The click at x 150 starts editing; the field is still empty, so the cursor can only stand at
    // 0.
    send(t, WM_EVENT_MOUSE_DOWN, MOUSE_LEFT, 150, 5);
    keys(t, "ab");
    // The event carries the unshifted key and the modifier, and the field itself turns '2' with
    // Shift into '@'.
    keys(t, "2", MOD_SHIFT);
    EXPECT_STREQ(text_get_text(t), "ab@");
    // Every shifted symbol of the US keyboard, and the letters.
    keys(t, "',-./0123456789;=[]\\`xyz", MOD_SHIFT);
    // The new symbols follow the first three characters in the order of the keys: the quote gives
    // a double quote, '0' gives ')', '9' gives '(' and the letters become capitals.
    EXPECT_STREQ(text_get_text(t), "ab@\"<_>?)!@#$%^&*(:+{}|~XYZ");
    // Replacing the text does not end editing, as the next keys work without a new click. Home
    // then fixes the cursor at 0.
    text_set_text(t, "hello", &wm);
    // Cursor after each key: Home 0, Delete 0, Right 1, Right 2, Backspace 1, End 3, Left 2, 'X'
    // 3, Right 4, Right still 4 because the text ends there, 'Y' 5.
    int keys_seq[] = {KEY_HOME, KEY_DELETE, KEY_RIGHT, KEY_RIGHT, KEY_BACKSPACE, KEY_END, KEY_LEFT, 'X', KEY_RIGHT,
                      KEY_RIGHT, 'Y'};
    for (int k : keys_seq) send(t, WM_EVENT_KEY_DOWN, k);
    EXPECT_STREQ(text_get_text(t), "elXoY");  // "hello" -> "ello" -> "elo" -> "elXo" -> "elXoY"
    // Without the instant option, changes to the text do not run the action; it waits for Enter.
    EXPECT_EQ(g_actions, 0);
    // A click just right of the first character's left half puts the cursor behind it.
    int first = win_char_width(t, 'e');
    send(t, WM_EVENT_MOUSE_DOWN, MOUSE_LEFT, 1 + first, 5);
    // The dash lands at index 1, between 'e' and 'l', which shows where the click put the cursor.
    send(t, WM_EVENT_KEY_DOWN, '-');
    EXPECT_STREQ(text_get_text(t), "e-lXoY");
    send(t, WM_EVENT_KEY_DOWN, KEY_ENTER);
    EXPECT_EQ(g_actions, 1);
    send(t, WM_EVENT_KEY_DOWN, 'q');
    EXPECT_STREQ(text_get_text(t), "e-lXoY") << "Enter ends editing";
    // Instant action: each insertion and deletion.
    text_set_instant(t, 1);
    // The click lies behind the text, so 'a' is appended and Backspace takes it away again. These
    // two raise the count from 1 to 3; Left moves the cursor without a change and adds nothing.
    send(t, WM_EVENT_MOUSE_DOWN, MOUSE_LEFT, 190, 5);
    send(t, WM_EVENT_KEY_DOWN, 'a');
    send(t, WM_EVENT_KEY_DOWN, KEY_BACKSPACE);
    send(t, WM_EVENT_KEY_DOWN, KEY_LEFT);
    EXPECT_EQ(g_actions, 3);
    send(t, WM_EVENT_FOCUS_OUT);
    send(t, WM_EVENT_KEY_DOWN, 'z');
    EXPECT_STREQ(text_get_text(t), "e-lXoY") << "losing the focus ends editing";
}

TEST_F(Widgets, TextFieldEditingStartedByTheProgram) {
    window* before = new_window("before", 0, 40, 50, 20, 0xFFD3D3D3, desktop, nullptr, &wm);
    window* t = new_window("text", 0, 0, 200, 20, 0xFFD3D3D3, desktop, text_handler, &wm);
    set_window_action(t, count_action, nullptr);
    // Gives text_start_editing an earlier focus window to remember, which Enter has to bring back.
    set_focus(before, &wm);
    text_set_text(t, "120", &wm);
    // No mouse event is involved: the call itself moves the focus and puts the cursor at the end
    // of "120".
    text_start_editing(t, &wm);
    EXPECT_EQ(wm.focus_win, t);
    send(t, WM_EVENT_KEY_DOWN, '5');
    EXPECT_STREQ(text_get_text(t), "1205") << "typing goes behind the text";
    send(t, WM_EVENT_KEY_DOWN, KEY_ENTER);
    EXPECT_EQ(g_actions, 1);
    EXPECT_EQ(wm.focus_win, before) << "the focus goes back where it was";
    text_start_editing(nullptr, &wm);  // no field: nothing
}

TEST_F(Widgets, TextFieldUtf8AndGrowth) {
    window* t = new_window("text", 0, 0, 200, 20, 0xFFD3D3D3, desktop, text_handler, &wm);
    text_set_text(t, "\xD0\x96\xD1\x83\xD0\xBA", &wm);  // three Cyrillic letters
    // Six bytes for three letters must come back unchanged, whatever form the field keeps them in.
    EXPECT_STREQ(text_get_text(t), "\xD0\x96\xD1\x83\xD0\xBA");
    std::string long_text(300, 'k');
    text_set_text(t, long_text.c_str(), &wm);
    // The 300 characters are far longer than the texts before and wider than the field, yet none
    // may be cut off.
    EXPECT_EQ(std::string(text_get_text(t)), long_text);
    send(t, WM_EVENT_MOUSE_DOWN, MOUSE_LEFT, 5, 5);
    // The click at x 5 puts the cursor near the start, so End has to cross the whole text before
    // 'e' is added as character 301.
    send(t, WM_EVENT_KEY_DOWN, KEY_END);
    send(t, WM_EVENT_KEY_DOWN, 'e');
    EXPECT_EQ(std::string(text_get_text(t)), long_text + "e");
    EXPECT_EQ(text_get_text(nullptr), nullptr);
}

TEST_F(Widgets, ScrollBarHalfSliderAndDrag) {
    // The options are a global that the next scroll bar takes and clears, so they must be set just
    // before new_window. The first field makes the bar vertical.
    g_scrollbar_options = {1, 0};
    window* s = new_window("bar", 0, 0, 20, 200, 0xFFC0C0C0, desktop, scrollbar_handler, &wm);
    set_window_action(s, count_action, nullptr);
    EXPECT_EQ(g_scrollbar_options.vertical, 0) << "creation options are consumed";
    // Child 0 is the arrow that subtracts and child 1 the one that adds; the code below relies on
    // this order.
    ASSERT_EQ(s->childs_num, 2);
    // Track 200 - 2 * 22 = 156; free = 156 / (1 + 100 / 101) = 15756 / 201 = 78:
    // a slider of 78 pixels, half the track, at pixels 0..77 of the track.
    scrollbar_set_values(s, 0, 100, 100, 10);
    // The bar was set to value 0, maximum 100, page 100 and step 10. Pixel 77 of the track is the
    // last one of the slider, so this press grabs it and leaves the value alone.
    send(s, WM_EVENT_MOUSE_DOWN, MOUSE_LEFT, 5, 22 + 77);
    send(s, WM_EVENT_MOUSE_MOVE, MOUSE_LEFT, 5, 22 + 77 + 39);
    EXPECT_EQ(scrollbar_get_value(s), 50);  // 39 * 101 / 78 = 50.5
    // The pointer may leave the bar during a drag. The value still follows the distance from the
    // grab point and is then limited to 0..100.
    send(s, WM_EVENT_MOUSE_MOVE, MOUSE_LEFT, 5, 400);
    EXPECT_EQ(scrollbar_get_value(s), 100) << "clamped to the maximum";
    send(s, WM_EVENT_MOUSE_MOVE, MOUSE_LEFT, 5, -300);
    EXPECT_EQ(scrollbar_get_value(s), 0) << "clamped to 0";
    send(s, WM_EVENT_MOUSE_UP, MOUSE_LEFT, 5, 0);
    EXPECT_EQ(g_actions, 4);  // three changes and the release
    // At value 0 the slider covers 0..77, so pixel 78 is the first one behind it and the press
    // pages instead of dragging.
    send(s, WM_EVENT_MOUSE_DOWN, MOUSE_LEFT, 5, 22 + 78);
    EXPECT_EQ(scrollbar_get_value(s), 100) << "a click after the slider adds the page";
    send(s, WM_EVENT_MOUSE_UP, MOUSE_LEFT, 5, 22 + 78);
    // Value 100: the slider stands at 78..155; a click before it subtracts the page.
    send(s, WM_EVENT_MOUSE_DOWN, MOUSE_LEFT, 5, 22 + 77);
    EXPECT_EQ(scrollbar_get_value(s), 0);
    send(s, WM_EVENT_MOUSE_UP, MOUSE_LEFT, 5, 22 + 77);
    // The arrows: the first subtracts the step, the second adds it.
    window* less = s->childs[0];
    window* more = s->childs[1];
    more->action_handler(more->action_data, more, &wm);
    more->action_handler(more->action_data, more, &wm);
    // The arrow actions are called as a click would call them: 0 + 10 + 10 - 10 = 10.
    less->action_handler(less->action_data, less, &wm);
    EXPECT_EQ(scrollbar_get_value(s), 10);
    scrollbar_set_value(s, 500);
    EXPECT_EQ(scrollbar_get_value(s), 100);
    scrollbar_set_value(s, -5);
    EXPECT_EQ(scrollbar_get_value(s), 0);
    EXPECT_EQ(scrollbar_get_value(nullptr), 0);
    scrollbar_set_name(s, "a");
    // The second name is longer than the first, so room made for the first would not be enough.
    scrollbar_set_name(s, "a much longer name");
    // The arrows sit at the ends once laid out: 22 high at the top and the bottom.
    show_window(desktop);
    // The arrows get their places in the region pass, which needs the desktop shown. The second
    // starts at 200 - 22 = 178, and both take the bar's width of 20.
    recalc_regions(&wm);
    EXPECT_EQ(less->y, 0);
    EXPECT_EQ(less->ysize, 22);
    EXPECT_EQ(more->y, 178);
    EXPECT_EQ(more->xsize, 20);
}

TEST_F(Widgets, ListCodesSelectionAndScrolling) {
    window* l = new_window("list", 0, 0, 150, 130, 0xFFD3D3D3, desktop, list_handler, &wm);
    set_window_action(l, count_action, nullptr);
    // Items go straight into this list without the window being told. That is why a draw event
    // follows each batch: it brings the bar's maximum up to date.
    string_list* items = list_get_items(l);
    for (int i = 0; i < 3; i++) list_add_item("x", 0, items);
    // Three items in a list 10 lines high ((130 - 3) / 12): the bar's maximum is 0.
    window* bar = l->childs[0];
    send(l, WM_EVENT_DRAW);
    scrollbar_set_value(bar, 5);
    EXPECT_EQ(scrollbar_get_value(bar), 0);
    for (int i = 3; i < 20; i++) list_add_item("y", 0, items);
    send(l, WM_EVENT_DRAW);  // maximum 20 - 10 = 10
    scrollbar_set_value(bar, 50);
    EXPECT_EQ(scrollbar_get_value(bar), 10);
    // The cases run in order on one list, each starting from the selection the last one left. A
    // page is 10 lines: 1 + 10 = 11, then 21 is limited to the last item 19, and 18 - 10 = 8. The
    // codes are 1 for a moved selection, 2 for a choice, 4 for Escape and 0 for other keys.
    struct key_case {
        int key, code, selected;
    } cases[] = {
        {KEY_DOWN, 1, 0}, {KEY_DOWN, 1, 1}, {KEY_PAGEDOWN, 1, 11}, {KEY_PAGEDOWN, 1, 19}, {KEY_UP, 1, 18},
        {KEY_PAGEUP, 1, 8}, {KEY_ENTER, 2, 8}, {' ', 2, 8}, {KEY_ESCAPE, 4, 8}, {'q', 0, 8}, {KEY_HOME, 0, 8},
    };
    for (const key_case& c : cases) {
        send(l, WM_EVENT_KEY_DOWN, c.key);
        EXPECT_EQ(list_get_action(l), c.code) << "key " << c.key;
        EXPECT_EQ(list_get_selected_line(l), c.selected) << "key " << c.key;
    }
    // Keys with code 0 run the action too, so the owner must read the code and not take a call as
    // a choice.
    EXPECT_EQ(g_actions, 11);
    // Centred when possible: 15 - 10 / 2 = 10 is the first visible line, so
    // the top row is item 10; near the start the view stays at 0.
    list_set_selected(l, 15, &wm);
    // Rows start 2 pixels down and are 12 high; adding 5 aims inside the top row.
    send(l, WM_EVENT_MOUSE_DOWN, MOUSE_LEFT, 20, 2 + 5);
    EXPECT_EQ(list_get_selected_line(l), 10);
    send(l, WM_EVENT_MOUSE_UP, MOUSE_LEFT, 20, 2 + 5);
    EXPECT_EQ(list_get_action(l), 3);
    list_set_selected(l, 2, &wm);
    // y is 55, and (55 - 2) / 12 = 4. With the view at 0 that is item 4.
    send(l, WM_EVENT_MOUSE_DOWN, MOUSE_LEFT, 20, 2 + 12 * 4 + 5);
    EXPECT_EQ(list_get_selected_line(l), 4);
    // The wheel moves the view by 2 lines.
    send(l, WM_EVENT_MOUSE_DOWN, MOUSE_WHEEL_DOWN, 20, 2 + 5);
    // The view moved from 0 to 2, so the same top row now selects item 2.
    send(l, WM_EVENT_MOUSE_DOWN, MOUSE_LEFT, 20, 2 + 5);
    EXPECT_EQ(list_get_selected_line(l), 2);
    send(l, WM_EVENT_DOUBLE_CLICK, MOUSE_LEFT, 20, 2 + 5);
    EXPECT_EQ(list_get_action(l), 2);
    // Below the last item: the last one.
    list_set_selected(l, 99, &wm);
    EXPECT_EQ(list_get_selected_line(l), 19);
}

TEST_F(Widgets, PopupLinesSizeAndChoice) {
    int result = -1, closed = 0;
    // The text behind '\r' is dropped up to the line end; otherwise the first line would be the
    // widest. The empty line counts, which makes four lines.
    g_popup_options = {"One\r ignored\nTwo\n\nThree", &result, &closed};
    window* p = new_window("T", 620, 450, 0, 0, 0xFFE7E7E7, desktop, popup_handler, &wm);
    EXPECT_EQ(g_popup_options.text, nullptr);
    int widest = win_text_width(p, "Three");
    EXPECT_EQ(p->xsize, widest + 6);
    // 5 rows of 12 and 3 pixels of margin at top and bottom make 66, so the menu moves up from 450
    // to 414.
    EXPECT_EQ(p->ysize, (4 + 1) * 12 + 6);  // four lines and the title
    EXPECT_EQ(p->x, 640 - p->xsize) << "moved left to fit";
    EXPECT_EQ(p->y, 480 - p->ysize) << "moved up to fit";
    show_window(p);
    // Choosing a line closes the menu by giving the focus back, so the menu must hold the focus
    // first.
    set_focus(p, &wm);
    // Where the region pass would put it (the desktop stays hidden: nothing is drawn).
    p->screen_x = p->x;
    p->screen_y = p->y;
    int line1 = p->y + 3 + 12 + 12 + 2;
    send(p, WM_EVENT_MOUSE_MOVE, 0, p->x - 1, line1);
    send(p, WM_EVENT_MOUSE_UP, MOUSE_LEFT, p->x - 1, line1);
    EXPECT_EQ(result, -1) << "released outside: nothing chosen";
    send(p, WM_EVENT_MOUSE_UP, MOUSE_LEFT, p->x + 2, line1);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(closed, 1) << "giving the focus back closes the menu";
    EXPECT_EQ(p->visible, 0);
    // At most 128 lines, without a title.
    std::string many;
    for (int i = 0; i < 130; i++) many += "l\n";
    g_popup_options = {many.c_str(), &result, &closed};
    window* q = new_window("", 0, 0, 0, 0, 0xFFE7E7E7, desktop, popup_handler, &wm);
    // Two of the 130 lines are dropped. The empty name takes no title row, so the height is 1542.
    EXPECT_EQ(q->ysize, 128 * 12 + 6);
}

TEST_F(Widgets, DialogKeysAndButtons) {
    // The answer -2 marks a dialog that is still open, since -1 is what Escape gives. 'n' needs a
    // second button, and 'y' does nothing when there are three.
    struct dialog_case {
        const char* buttons;
        int key;
        int result;  // -2: still open
    } cases[] = {
        {"Yes;No", 'y', 0}, {"Yes;No", 'n', 1}, {"Yes;No", KEY_ENTER, 0}, {"Yes;No", KEY_ESCAPE, -1},
        {"OK", 'n', -2},    {"OK", 'y', 0},     {"A;B;C", 'y', -2},       {"A;B;C", KEY_ESCAPE, -1},
    };
    for (const dialog_case& c : cases) {
        int result = -2;
        g_dialog_options = {"message", c.buttons, &result};
        window* d = new_window("", 0, 0, 320, 190, 0xFFFFFFFF, desktop, dialog_handler, &wm);
        show_window(d);
        send(d, WM_EVENT_KEY_DOWN, c.key);
        EXPECT_EQ(result, c.result) << c.buttons << " key " << c.key;
        // An answered dialog is hidden but not removed; the test removes it itself.
        EXPECT_EQ(d->visible, c.result == -2 ? 1 : 0) << c.buttons << " key " << c.key;
        remove_window(d, &wm);
    }
    // Layout: two buttons 90 wide from x 2, one pixel apart; three share the
    // width: (320 - 4) / 3 - 1 = 104. Both from 190 - (12 + 14) to 190 - 2.
    for (const char* list : {"Yes;No", "A;B;C"}) {
        int result = -2;
        g_dialog_options = {"m", list, &result};
        window* d = new_window("", 0, 0, 320, 190, 0xFFFFFFFF, desktop, dialog_handler, &wm);
        show_window(desktop);
        recalc_regions(&wm);
        int n = d->childs_num, w = n == 2 ? 90 : 104;
        for (int i = 0; i < n; i++) {
            window* b = d->childs[i];
            // Two buttons start at 2 and 93; three start at 2, 107 and 212, and the last ends at
            // 316.
            EXPECT_EQ(b->x, 2 + i * (w + 1)) << list;
            EXPECT_EQ(b->xsize, w) << list;
            EXPECT_EQ(b->y, 164) << list;
            EXPECT_EQ(b->ysize, 24) << list;
        }
        window* last = d->childs[n - 1];
        last->action_handler(last->action_data, last, &wm);
        EXPECT_EQ(result, n - 1) << "a button's action gives its index";
        remove_window(d, &wm);
    }
}

TEST_F(Widgets, DecoratedWindowPlacement) {
    window* c = new_decorated_window("w", 0, 0, 100, 50, 0xFFFFFFFF, desktop, nullptr, DECOR_FLAG_CENTER, &wm);
    // 110 x 75 = (100 + 2 * 5) x (50 + 15 + 2 * 5), centred: (640 - 110) / 2, (480 - 75) / 2.
    EXPECT_EQ(c->x, 265);
    // (480 - 75) / 2 is 202.5, cut to 202.
    EXPECT_EQ(c->y, 202);
    EXPECT_EQ(c->xsize, 110);
    EXPECT_EQ(c->ysize, 75);
    // The call returns the frame, and the window asked for is its child. That one starts at 5 and
    // 5 + 15 = 20 inside the frame.
    ASSERT_EQ(c->childs_num, 1);
    EXPECT_EQ(c->childs[0]->x, 5);
    EXPECT_EQ(c->childs[0]->y, 20);
    EXPECT_EQ(c->childs[0]->xsize, 100);
    EXPECT_EQ(c->childs[0]->ysize, 50);
    // Placed by the inner window's corner; fitting cuts what lies outside.
    window* f = new_decorated_window("f", 10, 10, 700, 100, 0, desktop, nullptr, DECOR_FLAG_FIT, &wm);
    EXPECT_EQ(f->x, 5);  // 10 - 5
    EXPECT_EQ(f->y, 0);  // 10 - 5 - 15 = -10, moved to 0
    EXPECT_EQ(f->xsize, 640 - 5);  // 710 wide from x 5, cut at 640
    EXPECT_EQ(f->ysize, 125 - 10);  // 125 high from y -10: 10 cut at the top
    // A frame whose window is gone removes itself when it is drawn.
    remove_window(f->childs[0], &wm);
    // The draw event is where the frame notices that it has no child left. Only the centred window
    // then remains on the desktop.
    send(f, WM_EVENT_DRAW);
    EXPECT_TRUE(f->win_flags & WIN_FLAG_REMOVED);
    EXPECT_EQ(desktop->childs_num, 1);
}

TEST_F(Widgets, ProgressDialogReportsCancelAndGivesTheFocusBack) {
    window* before = new_window("before", 0, 0, 10, 10, 0, desktop, nullptr, &wm);
    set_focus(before, &wm);
    struct way {
        const char* what;
        bool escape;  // Escape, else the Cancel button
    };
    // Each way opens a fresh dialog, so the second round also shows that the first left no window
    // and no focus behind.
    for (const way& w : {way{"Escape", true}, way{"Cancel", false}}) {
        SCOPED_TRACE(w.what);
        progress_dialog p;
        ASSERT_EQ(progress_open(&p, "Export", "Exporting", &wm), 0);
        // 320 x 96 in its frame, centred in 640 x 480.
        EXPECT_EQ(p.decorator->x, (640 - 330) / 2);
        // The height is 96 + 15 + 2 * 5 = 121.
        EXPECT_EQ(p.decorator->y, (480 - 121) / 2);
        EXPECT_EQ(wm.focus_win, p.win) << "keys go to the dialog";
        // 0 tells the caller to go on working.
        EXPECT_EQ(progress_step(&p, 128, &wm), 0);
        if (w.escape) {
            send(p.win, WM_EVENT_KEY_DOWN, KEY_ESCAPE);
        } else {
            ASSERT_EQ(p.win->childs_num, 1);
            window* cancel = p.win->childs[0];
            EXPECT_STREQ(cancel->name, "Cancel");
            cancel->action_handler(cancel->action_data, cancel, &wm);
        }
        // Escape or Cancel just leaves a mark. The working code learns of it at its next step and
        // must still close the dialog itself.
        EXPECT_EQ(progress_step(&p, 200, &wm), 1) << "the work learns of the cancel";
        progress_close(&p, &wm);
        EXPECT_EQ(wm.focus_win, before) << "the focus goes back";
        EXPECT_EQ(desktop->childs_num, 1) << "the dialog is gone, the window before it stays";
        // After the close the windows are gone, so a late step must give an answer without using
        // them.
        EXPECT_EQ(progress_step(&p, 0, &wm), 1) << "a closed dialog counts as cancelled";
    }
}

}  // namespace

TEST_F(Widgets, DisabledButtonTakesNoPress) {
    window* b = new_window("Undo", 10, 10, 60, 24, 0xFFC0C0C0, desktop, button_handler, &wm);
    set_window_action(b, count_action, nullptr);
    show_window(desktop);
    // The pass sets the button's screen position, which click() needs to hit it.
    recalc_regions(&wm);
    auto click = [&] {
        send(b, WM_EVENT_MOUSE_DOWN, MOUSE_LEFT, b->screen_x + 5, b->screen_y + 5);
        send(b, WM_EVENT_MOUSE_UP, MOUSE_LEFT, b->screen_x + 5, b->screen_y + 5);
    };
    click();
    EXPECT_EQ(g_actions, 1) << "an enabled button acts";
    button_set_disabled(b, 1, &wm);
    click();
    EXPECT_EQ(g_actions, 1) << "a disabled one does not";
    button_set_disabled(b, 0, &wm);
    click();
    EXPECT_EQ(g_actions, 2) << "enabled again, it acts";
    // Disabled while held down: the release does nothing either.
    send(b, WM_EVENT_MOUSE_DOWN, MOUSE_LEFT, b->screen_x + 5, b->screen_y + 5);
    // Disabling in mid-press has to cancel the press as well. Otherwise the release would complete
    // a click that began while the button was enabled.
    button_set_disabled(b, 1, &wm);
    send(b, WM_EVENT_MOUSE_UP, MOUSE_LEFT, b->screen_x + 5, b->screen_y + 5);
    EXPECT_EQ(g_actions, 2);
    remove_window(b, &wm);
}
