// Popup windows: layout in cells, the frame and buttons, the saved screen
// and text state, and the slots' limits.
#include "diag/abort.h"
#include "input/keyboard.h"
#include "mouse/mouse.h"
#include "platform/pc.h"
#include "popup/confirm.h"
#include "popup/popup.h"
#include "tests/machine_fixture.h"
#include "text/font.h"
#include "text/text.h"
#include "video/modes.h"
#include "video/palette.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// Each test gets a fresh machine in a 320 x 200 screen filled with a known pattern. The tests
// drive popups through the open, fill, draw and close calls, then read pixels, slot records and
// global state directly. The popup slots, mouse, text and keyboard state are globals that outlive
// a test, so they must be reset here.
class Popup : public ::testing::Test {
protected:
    void SetUp() override {
        machine_test_power_on();
        Regs r;
        // Function 00h of INT 10h, mode 13h: 320 x 200 with one byte a pixel. Setting the mode
        // clears the screen, so it must come before the pattern is written.
        r.ax = 0x13;
        int_call(0x10, r);
        for (auto& p : popups) p = popup_record{};
        mouse_state = mouse_state_t{};
        mouse_cursor = mouse_cursor_t{};
        mouse_vga_savebuf = nullptr;
        // A test may have left this pointing at a buffer of its own that no longer exists.
        draw_surface = screen_surface;
        text_stack_level = 0;
        font_select(builtin_font);
        pending_key = -1;
        // The sum runs from 16 to 256, and 256 wraps to 0, so the pattern never holds 1 to 15. The
        // colours the popups draw with (1, 4, 8, 14, 15) can therefore not be mistaken for
        // background.
        for (int i = 0; i < 64000; ++i) screen_surface[i] = uint8_t(i * 13 % 241 + 16);
        before.assign(screen_surface, screen_surface + 64000);
    }
    // A test can end with the game's keyboard handler installed, as the one that checks its return
    // after a close does.
    void TearDown() override { kbd_restore(); }

    // No range check: x must be 0..319 and y 0..199.
    uint8_t at(int x, int y) const { return screen_surface[y * 320 + x]; }
    uint8_t was(int x, int y) const { return before[size_t(y * 320 + x)]; }
    bytes screen() const { return bytes(screen_surface, screen_surface + 64000); }

    // Opens and fills the popup but does not draw it, so a test can look at the slot before the
    // first draw. The caller draws and closes it.
    int16_t exit_confirmation() {
        int16_t n = popup_open();
        popup_add_line(n, "Confirm exit to DOS?");
        popup_add_line(n, "(Use F10 to end game)");
        popup_set_buttons(n, 2, yes_no_labels);
        popup_set_default(n, 1);
        popup_set_fill(n, 4);
        return n;
    }

    // Does the 8 x 8 glyph of ch stand at (x, y) in colour, over fill?
    ::testing::AssertionResult glyph_at(char ch, int x, int y, uint8_t colour, uint8_t fill) const {
        // The font has ten entries ahead of the space, so 'C' (67) is entry 45.
        const char* g = builtin_font[10 + (ch - 32)];
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 8; ++i) {
                // A glyph byte of 1 takes the text colour, 2 is drawn in colour 8, and other
                // values must show the fill.
                uint8_t want = g[j * 8 + i] == 1 ? colour : g[j * 8 + i] == 2 ? 8 : fill;
                if (at(x + i, y + j) != want)
                    return ::testing::AssertionFailure() << "'" << ch << "' pixel (" << x + i << "," << y + j << ") is "
                                                         << int(at(x + i, y + j)) << ", not " << int(want);
            }
        return ::testing::AssertionSuccess();
    }

    // The screen as SetUp left it, which closing the popups must bring back.
    bytes before;
};

// The longer line has 21 characters; with a cell at each side that is 23 cells, 184 pixels,
// centred at (320 - 184) / 2 = 68. Seven rows make 56 pixels, centred at (200 - 56) / 2 = 72.
TEST_F(Popup, TheExitConfirmationsGeometry) {
    int16_t n = exit_confirmation();
    popup_draw(n);
    const popup_record& p = popups[n];
    EXPECT_EQ(p.box_x, 68);
    EXPECT_EQ(p.box_y, 72);
    EXPECT_EQ(p.box_width, 184);
    EXPECT_EQ(p.box_height, 56);
    EXPECT_TRUE(glyph_at('C', 76, 80, 14, 4));
    EXPECT_TRUE(glyph_at('(', 76, 88, 14, 4));
    EXPECT_TRUE(glyph_at('Y', 132, 104, 14, 4));
    EXPECT_TRUE(glyph_at('N', 172, 104, 14, 4));
    // Edges are inclusive and lie 3 pixels outside the label: "Yes" covers x 132..155 and y
    // 104..111, which gives 129..158 and 101..114.
    struct Want {
        int16_t left, top, right, bottom;
    } rects[] = {{129, 101, 158, 114}, {169, 101, 190, 114}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(p.button_rects[i].left, rects[i].left) << i;
        EXPECT_EQ(p.button_rects[i].top, rects[i].top) << i;
        EXPECT_EQ(p.button_rects[i].right, rects[i].right) << i;
        EXPECT_EQ(p.button_rects[i].bottom, rects[i].bottom) << i;
        // Sampled one pixel away from the corner, since the corner itself is not part of the
        // frame.
        EXPECT_EQ(at(rects[i].left + 1, rects[i].top), 15) << "button frame " << i;
        EXPECT_EQ(at(rects[i].left, rects[i].top + 1), 15) << "button frame " << i;
    }
    // Fill inside, frame around.
    EXPECT_EQ(at(69, 73), 4);
    EXPECT_EQ(at(250, 126), 4);
    EXPECT_EQ(at(69, 72), 15);
    EXPECT_EQ(at(68, 73), 15);
    EXPECT_EQ(at(251, 126), 15);
    EXPECT_EQ(at(250, 127), 15);
    EXPECT_EQ(at(67, 100), was(67, 100));
    EXPECT_EQ(at(252, 100), was(252, 100));
    // The pointer starts in the middle of "No", in the driver's units.
    EXPECT_EQ(mouse_state.x, 169 + 190);
    // The sum of the edges, 359, is twice the middle, so x counts two units a pixel; y counts one
    // a row, and 215 / 2 rounds down to 107.
    EXPECT_EQ(mouse_state.y, (101 + 114) / 2);
    popup_close(n);
}

TEST_F(Popup, FrameCornersKeepWhatWasThere) {
    int16_t n = exit_confirmation();
    popup_draw(n);
    // The box's corners keep the background, while the buttons' corners keep the popup's fill, 4,
    // which was drawn before their frames.
    struct Corner {
        int x, y;
        uint8_t want;
    } corners[] = {
        {68, 72, was(68, 72)}, {251, 72, was(251, 72)}, {68, 127, was(68, 127)}, {251, 127, was(251, 127)},
        {129, 101, 4},         {158, 101, 4},           {129, 114, 4},           {158, 114, 4},
        {169, 101, 4},         {190, 114, 4},
    };
    for (const Corner& c : corners) EXPECT_EQ(at(c.x, c.y), c.want) << c.x << "," << c.y;
    popup_close(n);
}

TEST_F(Popup, AnEmptyPopupIsTwelveCellsByTwo) {
    int16_t n = popup_open();
    popup_draw(n);
    EXPECT_EQ(popups[n].box_x, 112);
    EXPECT_EQ(popups[n].box_y, 92);
    EXPECT_EQ(popups[n].box_width, 96);
    EXPECT_EQ(popups[n].box_height, 16);
    EXPECT_EQ(at(113, 93), 1);   // default fill
    EXPECT_EQ(at(113, 92), 15);  // default frame
    EXPECT_EQ(popup_hit_button(n, 113, 93), -1);
    popup_close(n);
    EXPECT_EQ(screen(), before);
}

TEST_F(Popup, NullLinesTakeARowAndLongLinesWidenTheBox) {
    int16_t n = popup_open();
    popup_add_line(n, nullptr);
    popup_add_line(n, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    popup_draw(n);
    // 26 letters and a cell at each side; the height is two lines and a row above and below. The
    // letters start 16 pixels down because the null line still takes the first text row.
    EXPECT_EQ(popups[n].box_width, 28 * 8);
    EXPECT_EQ(popups[n].box_height, 4 * 8);
    EXPECT_TRUE(glyph_at('A', popups[n].box_x + 8, popups[n].box_y + 16, 14, 1));
    popup_close(n);
}

TEST_F(Popup, ASecondDrawDrawsNothingAndSavesNothing) {
    int16_t n = exit_confirmation();
    popup_draw(n);
    uint8_t* saved = popups[n].saved_screen;
    uint32_t free_after_first = mem_total_free();
    // Paints over the whole box, so that a second draw would show. If it saved the screen again,
    // the close would bring back this 55h instead of the pattern.
    for (int y = 72; y < 128; ++y)
        for (int x = 68; x < 252; ++x) screen_surface[y * 320 + x] = 0x55;
    popup_draw(n);
    EXPECT_EQ(popups[n].saved_screen, saved);
    EXPECT_EQ(mem_total_free(), free_after_first);
    for (int y = 72; y < 128; ++y)
        for (int x = 68; x < 252; ++x) ASSERT_EQ(at(x, y), 0x55) << x << "," << y;
    popup_close(n);
    EXPECT_EQ(screen(), before);
}

TEST_F(Popup, HitTestsIncludeTheFramesAndMissTheGaps) {
    int16_t n = exit_confirmation();
    EXPECT_EQ(popup_hit_button(n, 140, 107), -1) << "no rectangles before the first draw";
    popup_draw(n);
    // Both corners of each button count as hits; one pixel further out, the gap between 158 and
    // 169, and the text area do not.
    struct Case {
        int16_t x, y, button;
    } cases[] = {{129, 101, 0}, {158, 114, 0}, {140, 107, 0}, {169, 101, 1}, {190, 114, 1},
                 {128, 107, -1}, {159, 107, -1}, {164, 107, -1}, {191, 107, -1}, {180, 100, -1},
                 {180, 115, -1}, {100, 85, -1}, {0, 0, -1}};
    for (const Case& c : cases) EXPECT_EQ(popup_hit_button(n, c.x, c.y), c.button) << c.x << "," << c.y;
    popup_close(n);
    EXPECT_EQ(popup_hit_button(n, 140, 107), -1) << "a closed popup";
}

TEST_F(Popup, CloseBringsBackScreenColoursTextStateSurfaceAndKeyboard) {
    bytes canvas(64000, 0);
    // Every value set here differs from what the popup needs or is checked after the close, so a
    // state left unrestored shows.
    draw_surface = canvas.data();
    pen_x = 33;
    pen_y = 44;
    text_fg = 5;
    text_bg = 6;
    text_opaque = 1;
    uint8_t colours[768], after[768];
    pal_get(colours, 256, 0);
    kbd_install();
    // Taken after the keyboard handler is in, so the later comparison covers only what the popup
    // itself allocates.
    uint32_t free_before = mem_total_free();

    int16_t n = exit_confirmation();
    EXPECT_EQ(kbd_installed, 0) << "keys come from the BIOS while a popup is open";
    EXPECT_EQ(draw_surface, screen_surface);
    popup_draw(n);
    EXPECT_NE(screen(), before);
    popup_close(n);

    EXPECT_EQ(screen(), before);
    EXPECT_EQ(draw_surface, canvas.data());
    EXPECT_EQ(pen_x, 33);
    EXPECT_EQ(pen_y, 44);
    EXPECT_EQ(text_fg, 5);
    EXPECT_EQ(text_bg, 6);
    EXPECT_EQ(text_opaque, 1);
    EXPECT_EQ(text_stack_level, 0);
    EXPECT_EQ(kbd_installed, 1);
    EXPECT_EQ(mem_total_free(), free_before);
    EXPECT_FALSE(popups[n].in_use);
    pal_get(after, 256, 0);
    EXPECT_EQ(bytes(colours, colours + 768), bytes(after, after + 768));
}

// The boxes are centred and overlap, so each saved screen holds the popups beneath it. Closing in
// another order would put back pixels of a popup already gone.
TEST_F(Popup, ThreeOpenAtOnceClosedInReverseOrder) {
    int16_t a = popup_open(), b = popup_open(), c = popup_open();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 2);
    popup_add_line(b, "MIDDLE");
    popup_draw(a);
    popup_draw(b);
    popup_draw(c);
    popup_close(c);
    popup_close(b);
    EXPECT_EQ(popup_open(), 1) << "the first free slot";
    popup_close(1);
    popup_close(a);
    EXPECT_EQ(screen(), before);
}

void open_four() {
    // Death tests match their pattern against the child's stderr, so standard output is sent there
    // too. This runs only in the child; the test process keeps its own output.
    dup2(2, 1);
    // The first three calls take slots 0 to 2, so the program must end in the fourth.
    for (int i = 0; i < 4; ++i) popup_open();
}

void close_unopened() {
    dup2(2, 1);
    popup_close(1);
}

TEST_F(Popup, AFourthOpenEndsWithCode105) {
    EXPECT_EXIT(open_four(), ::testing::ExitedWithCode(105), "generic err(.|\n)*clue:'popup_open'");
}

TEST_F(Popup, ClosingASlotThatIsNotOpenEndsWithCode105) {
    EXPECT_EXIT(close_unopened(), ::testing::ExitedWithCode(105), "clue:'popup_close: bad popno'");
}

void lines_without_memory() {
    dup2(2, 1);
    int16_t n = popup_open();
    // The popup is opened first, so that the failure comes from adding the line. Taking the
    // largest block again and again uses up the fragments as well, and the break prevents an
    // endless loop should an allocation fail. Nothing is freed, as the child process ends here.
    while (mem_largest() > 0)
        if (!mem_alloc(mem_largest())) break;
    popup_add_line(n, "x");
}

TEST_F(Popup, NoMemoryForTheLineArrayEndsWithCode10) {
    EXPECT_EXIT(lines_without_memory(), ::testing::ExitedWithCode(10), "insufficient conventional ram");
}

}  // namespace
