// The mouse: the machine's INT 33h driver, detection, the software cursor
// of the 256-colour dialogs and buttons turned into keys.
#include "input/keyboard.h"
#include "mouse/mouse.h"
#include "platform/core/machine.h"
#include "platform/dos/mouse_driver.h"
#include "platform/pc.h"
#include "tests/machine_fixture.h"
#include "video/modes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// Expected picture of the arrow, 9 rows of 8 pixels, which arrow_at compares with the screen. 0 is
// a transparent pixel; 8 and 15 are the colours that must be drawn.
const uint8_t ARROW[9][8] = {
    {8, 8, 0, 0, 0, 0, 0, 0},     {8, 15, 8, 0, 0, 0, 0, 0},     {8, 15, 15, 8, 0, 0, 0, 0},
    {8, 15, 15, 15, 8, 0, 0, 0},  {8, 15, 15, 15, 15, 8, 0, 0},  {8, 15, 15, 15, 15, 15, 8, 0},
    {8, 8, 8, 15, 15, 8, 8, 0},   {0, 0, 0, 8, 15, 15, 8, 0},    {0, 0, 0, 0, 8, 8, 8, 8},
};

// Calls INT 33h with the function number in AX and hands back the registers as the driver left
// them, so a test can read the buttons from BX and the position from CX and DX.
Regs driver(uint16_t function, uint16_t cx = 0, uint16_t dx = 0) {
    Regs r;
    r.ax = function;
    r.cx = cx;
    r.dx = dx;
    int_call(0x33, r);
    return r;
}

void set_mode(uint16_t mode) {
    Regs r;
    r.ax = mode;
    int_call(0x10, r);
}

// A text cell is two bytes, character then attribute, with 80 cells to a row. Cell (10, 5) is
// number 410, so its attribute is at 0xB8000 + 821.
uint8_t* text_attr(int col, int row) { return mem_base() + 0xB8000 + (row * 80 + col) * 2 + 1; }

class Mouse : public ::testing::Test {
protected:
    // Starts a fresh machine in the 320 x 200 mode and puts the mouse globals back by hand, since
    // they outlive a test. SetUp calls it with a mouse; a test may call it again to go without
    // one.
    void power_on(bool mouse) {
        MachineConfig cfg;
        cfg.mouse = mouse;
        machine_test_power_on(cfg);
        set_mode(0x13);
        mouse_state = mouse_state_t{};
        mouse_cursor = mouse_cursor_t{};
        mouse_vga_savebuf = nullptr;
        cursor_shape = arrow_shape;
        draw_surface = screen_surface;
        pending_key = -1;
        // The values run from 1 to 251 and step by 7 from pixel to pixel, so neighbours differ and
        // a background put back one pixel off is noticed.
        for (int i = 0; i < 64000; ++i) screen_surface[i] = uint8_t(i * 7 % 251 + 1);
        before.assign(screen_surface, screen_surface + 64000);
    }
    void SetUp() override { power_on(true); }
    bytes screen() const { return bytes(screen_surface, screen_surface + 64000); }

    // Is the arrow on the screen with its top-left pixel at (x, y), the
    // picture showing through its transparent pixels?
    ::testing::AssertionResult arrow_at(int x, int y) const {
        for (int row = 0; row < 9; ++row)
            for (int col = 0; col < 8; ++col) {
                // Nothing is clipped here: the caller must keep x within 0 to 312 and y within 0
                // to 191, or the index leaves the row or the screen.
                size_t at = size_t((y + row) * 320 + x + col);
                uint8_t want = ARROW[row][col] ? ARROW[row][col] : before[at];
                if (screen_surface[at] != want)
                    return ::testing::AssertionFailure() << "pixel (" << x + col << "," << y + row << ") is "
                                                         << int(screen_surface[at]) << ", not " << int(want);
            }
        return ::testing::AssertionSuccess();
    }

    bytes before;
};

// ---- the driver ------------------------------------------------------------------------------

TEST_F(Mouse, DriverIsReachedThroughVector33hAndReportsTwoButtons) {
    far_addr v = int_getvect(0x33);
    ASSERT_NE(v, 0u);
    // 0xCF is the IRET instruction; a vector pointing at it would return at once with no driver
    // behind it.
    EXPECT_NE(mem_ptr(v)[0], 0xCF);
    Regs r = driver(0x00);
    EXPECT_EQ(r.ax, 0xFFFF);
    EXPECT_EQ(r.bx, 2);
}

TEST_F(Mouse, DriverPositionIsHeldInsideItsRangeAndButtonsAreBits) {
    struct Case {
        int x, y, want_x, want_y;
    } cases[] = {{0, 0, 0, 0}, {639, 199, 639, 199}, {700, 300, 639, 199}, {-5, -1, 0, 0}, {321, 17, 321, 17}};
    for (const Case& c : cases) {
        host_mouse_move(c.x, c.y);
        Regs r = driver(0x03);
        EXPECT_EQ(r.cx, c.want_x) << c.x << "," << c.y;
        EXPECT_EQ(r.dx, c.want_y) << c.x << "," << c.y;
    }
    // Setting the position by function 4 is held to the same range as a move from the host: 1000
    // becomes 639.
    driver(0x04, 1000, 50);
    EXPECT_EQ(driver(0x03).cx, 639);
    // Bit 0 is the first button and bit 1 the second, so both down read as 1 + 2 = 3, and letting
    // go of the first leaves 2.
    host_mouse_button(0, true);
    EXPECT_EQ(driver(0x03).bx, 1);
    host_mouse_button(1, true);
    EXPECT_EQ(driver(0x03).bx, 3);
    host_mouse_button(0, false);
    EXPECT_EQ(driver(0x03).bx, 2);
}

TEST_F(Mouse, DriverCursorInTextModeInvertsItsCellAndHidingPutsItBack) {
    set_mode(0x03);
    *text_attr(10, 5) = 0x1E;
    *text_attr(11, 5) = 0x07;
    driver(0x04, 87, 47);  // cell 10, 5; text mode counts in whole cells
    Regs r = driver(0x03);
    // Cells are 8 units wide and high and the driver reports their corner: 87 / 8 is cell 10,
    // reported as 80, and 47 / 8 is cell 5, reported as 40.
    EXPECT_EQ(r.cx, 80);
    EXPECT_EQ(r.dx, 40);
    driver(0x01);
    EXPECT_EQ(*text_attr(10, 5), 0x1E ^ 0x77);
    // 88 / 8 is cell 11. The move must restore the old cell as well as invert the new one, or a
    // trail of inverted cells would stay behind.
    host_mouse_move(88, 40);
    EXPECT_EQ(*text_attr(10, 5), 0x1E);
    EXPECT_EQ(*text_attr(11, 5), 0x07 ^ 0x77);
    driver(0x02);
    EXPECT_EQ(*text_attr(11, 5), 0x07);
    host_mouse_move(80, 40);
    EXPECT_EQ(*text_attr(10, 5), 0x1E) << "a hidden cursor draws nothing";
}

TEST_F(Mouse, DriverCursorShownInTextModeAfterAGraphicsModePositionStaysOnTheScreen) {
    // The pointer left low on the 640 x 480 screen, then text mode (the exit
    // screen after a match): its cell is on the last row, not past the screen.
    set_mode(0x12);
    // 600 / 8 is column 75, but 470 / 8 would be row 58 of a 25-row screen. Held to 199 it gives
    // row 24, which the driver reports as 192.
    host_mouse_move(600, 470);
    set_mode(0x03);
    // The whole 32 KB of text memory is copied before the cursor appears, so a write to a row
    // below the visible screen is counted too.
    std::vector<uint8_t> text(mem_base() + 0xB8000, mem_base() + 0xB8000 + 0x8000);
    driver(0x01);
    EXPECT_EQ(*text_attr(75, 24), uint8_t(text[(24 * 80 + 75) * 2 + 1] ^ 0x77));
    size_t changed = 0;
    for (size_t i = 0; i < text.size(); ++i) changed += mem_base()[0xB8000 + i] != text[i];
    EXPECT_EQ(changed, 1u) << "only the cell under the pointer";
    EXPECT_EQ(driver(0x03).dx, 192);
}

TEST(MouseDriverAbsent, VectorKeepsTheBareIretAndTheHostHooksStayNull) {
    MachineConfig cfg;
    cfg.mouse = false;
    machine_test_power_on(cfg);
    EXPECT_EQ(mem_ptr(int_getvect(0x33))[0], 0xCF);
    EXPECT_EQ(host_mouse_move, nullptr);
    EXPECT_EQ(host_mouse_button, nullptr);
}

// ---- detection -----------------------------------------------------------------------------------

TEST_F(Mouse, DetectionFindsTheDriverAndPutsThePointerAtTheStoredPlace) {
    mouse_init();
    EXPECT_TRUE(mouse_state.present);
    Regs r = driver(0x03);
    EXPECT_EQ(r.cx, 0);  // the driver's reset centres it; detection puts it back at 0, 0
    EXPECT_EQ(r.dx, 0);
}

int resets;
// Answers a reset with AX = 0, which means no mouse, and counts it. Other functions return with
// their registers untouched.
void refusing_driver(Regs& r) {
    if (r.ax == 0) ++resets, r.ax = 0;
}

TEST_F(Mouse, ADriverWithoutAMouseIsResetFiveTimesThenLeftAlone) {
    resets = 0;
    int_install_service(0x33, refusing_driver, SEG_MOUSE_DRV);
    // Set beforehand so that the zero expected below proves that failed detection clears the
    // buttons.
    mouse_state.buttons = 3;
    mouse_init();
    EXPECT_FALSE(mouse_state.present);
    EXPECT_EQ(resets, 5);
    EXPECT_EQ(mouse_state.buttons, 0);
    mouse_poll();
    EXPECT_EQ(resets, 5) << "detection runs once";
}

TEST_F(Mouse, ANullVectorMeansNoMouse) {
    int_setvect_far(0x33, 0);
    mouse_init();
    // The two flags differ: initialised says that detection has run, present that it found a
    // mouse.
    EXPECT_TRUE(mouse_state.initialised);
    EXPECT_FALSE(mouse_state.present);
    mouse_setpos(100, 100);
    EXPECT_EQ(mouse_state.x, 0);
}

TEST_F(Mouse, PollAndSetposKeepThePreviousValues) {
    mouse_init();  // detection puts the pointer at 0, 0
    host_mouse_move(40, 30);
    host_mouse_button(1, true);
    mouse_poll();
    EXPECT_EQ(mouse_state.x, 40);
    EXPECT_EQ(mouse_state.buttons, 2);
    // The position and buttons of the last poll move into the prev fields. The next poll reads
    // 300, 150 back from the driver, which shows that its own pointer was moved.
    mouse_setpos(300, 150);
    EXPECT_EQ(mouse_state.prev_x, 40);
    EXPECT_EQ(mouse_state.prev_y, 30);
    EXPECT_EQ(mouse_state.prev_buttons, 2);
    mouse_poll();
    EXPECT_EQ(mouse_state.x, 300);
    EXPECT_EQ(mouse_state.y, 150);
}

// ---- the software cursor -------------------------------------------------------------------------

TEST_F(Mouse, CursorStaysWholeOnTheScreenAtTheDriversFarCorner) {
    mouse_init();
    host_mouse_move(639, 199);
    mouse_vga_begin();
    // The driver's 639 halves to 319, but the arrow is 8 wide and 9 high, so its corner stops at
    // 320 - 8 = 312 and 200 - 9 = 191.
    EXPECT_EQ(mouse_cursor.cx, 312);
    EXPECT_EQ(mouse_cursor.cy, 191);
    EXPECT_TRUE(arrow_at(312, 191));
}

TEST_F(Mouse, CursorFollowsThePointerAtHalfItsX) {
    mouse_vga_begin();
    EXPECT_TRUE(arrow_at(0, 0));
    // 201 / 2 rounds down to column 100; y is used as it is.
    host_mouse_move(201, 40);
    mouse_vga_move();
    EXPECT_TRUE(mouse_cursor.moved);
    EXPECT_TRUE(arrow_at(100, 40));
    for (int row = 0; row < 9; ++row)
        for (int col = 0; col < 8; ++col) EXPECT_EQ(screen_surface[row * 320 + col], before[size_t(row * 320 + col)]);
    // The pointer has not moved since the last call, so the flag must drop again.
    mouse_vga_move();
    EXPECT_FALSE(mouse_cursor.moved);
}

TEST_F(Mouse, WithoutAMouseTheCursorIsDrawnTopLeftAndNeverMoves) {
    power_on(false);
    mouse_vga_begin();
    EXPECT_FALSE(mouse_state.present);
    EXPECT_TRUE(arrow_at(0, 0));
    mouse_setpos(300, 100);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(mouse_vga_keys(), 0);
    EXPECT_EQ(mouse_cursor.cx, 0);
    EXPECT_EQ(mouse_cursor.cy, 0);
    EXPECT_EQ(mouse_state.buttons, 0);
    EXPECT_TRUE(arrow_at(0, 0));
}

// A key comes from a button going down, not from its being down, so a button has to be seen
// released before it can make another.
TEST_F(Mouse, HeldButtonMakesOneKeyAndEachNewPressAnother) {
    mouse_vga_begin();
    EXPECT_EQ(mouse_vga_keys(), 0);
    host_mouse_button(0, true);
    EXPECT_EQ(mouse_vga_keys(), 1);
    EXPECT_EQ(get_key(), KEY_ENTER);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(mouse_vga_keys(), 0) << "poll " << i << " while held";
    host_mouse_button(0, false);
    EXPECT_EQ(mouse_vga_keys(), 0);
    host_mouse_button(0, true);
    EXPECT_EQ(mouse_vga_keys(), 1);
    EXPECT_EQ(get_key(), KEY_ENTER);
    // The first button is still held, so the state goes from 1 to 3 and just the new bit makes a
    // key, Esc.
    host_mouse_button(1, true);
    EXPECT_EQ(mouse_vga_keys(), 1);
    EXPECT_EQ(get_key(), KEY_ESC);
}

TEST_F(Mouse, DialogKeysComeAndGoWithBeginAndEnd) {
    mouse_cursor.lkey = 'a';
    mouse_cursor.rkey = 'b';
    mouse_vga_begin();
    // Has to follow mouse_vga_begin, which saves the caller's keys and sets its own. mouse_vga_end
    // then brings back 'a' and 'b', not this one.
    mouse_set_lkey(KEY_MOUSE);
    host_mouse_button(0, true);
    EXPECT_EQ(mouse_vga_keys(), 1);
    EXPECT_EQ(get_key(), KEY_MOUSE);
    mouse_vga_end();
    EXPECT_EQ(mouse_cursor.lkey, 'a');
    EXPECT_EQ(mouse_cursor.rkey, 'b');
    EXPECT_EQ(screen(), before) << "end takes the cursor off";
}

TEST_F(Mouse, TwoErasesAndOneDrawLeaveItHiddenASecondDrawShowsIt) {
    mouse_init();
    host_mouse_move(100, 50);
    mouse_vga_begin();
    EXPECT_TRUE(arrow_at(50, 50));
    // Erases nest: two raise hide_count to 2, the first draw lowers it to 1 with nothing shown,
    // and the draw that reaches 0 puts the arrow back.
    mouse_vga_erase();
    mouse_vga_erase();
    mouse_vga();
    EXPECT_EQ(mouse_cursor.hide_count, 1);
    EXPECT_EQ(screen(), before);
    mouse_vga();
    EXPECT_EQ(mouse_cursor.hide_count, 0);
    EXPECT_TRUE(arrow_at(50, 50));
}

TEST_F(Mouse, EraseWritesOnlyThePixelsTheArrowCovers) {
    mouse_init();
    host_mouse_move(100, 50);
    mouse_vga_begin();
    // What the dialog draws meanwhile under the arrow's transparent pixels stays.
    for (int row = 0; row < 9; ++row)
        for (int col = 0; col < 8; ++col)
            if (!ARROW[row][col]) screen_surface[(50 + row) * 320 + 50 + col] = 0xEE;
    mouse_vga_erase();
    for (int row = 0; row < 9; ++row)
        for (int col = 0; col < 8; ++col) {
            size_t at = size_t((50 + row) * 320 + 50 + col);
            // Covered pixels return to the saved picture, while 0xEE survives under the
            // transparent ones. Restoring the full 8 x 9 box would wipe out what was drawn there
            // in the meantime.
            EXPECT_EQ(screen_surface[at], ARROW[row][col] ? before[at] : 0xEE) << col << "," << row;
        }
}

TEST_F(Mouse, RectContainsItsBorders) {
    // The last two numbers are the right and bottom edges, not a size, and both belong to the
    // rectangle: x = 158 is inside, 159 is not.
    const rect_t r{129, 101, 158, 114};
    struct Case {
        int16_t x, y, in;
    } cases[] = {{129, 101, 1}, {158, 114, 1}, {129, 114, 1}, {140, 107, 1}, {128, 107, 0},
                 {159, 107, 0}, {140, 100, 0}, {140, 115, 0}};
    for (const Case& c : cases) EXPECT_EQ(rect_contains(r, c.x, c.y), c.in) << c.x << "," << c.y;
}

TEST_F(Mouse, EraseAfterTheShapeGrewPastTheSaveBufferStaysInsideIt) {
    mouse_init();
    host_mouse_move(100, 50);
    mouse_vga_begin();
    // 21 x 20 is 420 pixels, 20 more than the save buffer holds. They are filled with 15 so that
    // none is transparent and skipped by the erase for that reason.
    static uint8_t big[21 * 20];
    std::memset(big, 15, sizeof big);
    cursor_shape = cursor_shape_t{21, 20, big};
    for (int row = 0; row < 20; ++row)
        for (int col = 0; col < 21; ++col) screen_surface[(50 + row) * 320 + 50 + col] = 0x77;
    mouse_vga_erase();
    // Pixel 400 of the shape and the ones after it have nothing saved for them.
    for (int k = 400; k < 21 * 20; ++k)
        EXPECT_EQ(screen_surface[(50 + k / 21) * 320 + 50 + k % 21], 0x77) << "shape pixel " << k;
    EXPECT_EQ(mouse_cursor.hide_count, 1);
}

// Runs in the child process of EXPECT_EXIT, which matches standard error alone; standard output is
// sent there so that the message is found wherever it is printed.
void draw_with_messages() {
    dup2(2, 1);
    mouse_vga();
}

TEST_F(Mouse, ACursorOfMoreThan400PixelsEndsWithCode105) {
    mouse_vga_begin();
    // All pixels are transparent, yet the shape must still be refused: its 420 pixels count, not
    // how many of them would be drawn.
    static const uint8_t big[21 * 20] = {};
    cursor_shape = cursor_shape_t{21, 20, big};
    // Raises hide_count to 1, so that the mouse_vga in the child brings it to 0 and really tries
    // to draw.
    mouse_vga_erase();
    EXPECT_EXIT(draw_with_messages(), ::testing::ExitedWithCode(105), "clue:'mouse_vga: mouse too big'");
}

void begin_with_messages() {
    dup2(2, 1);
    // Takes the largest free block again and again until none could hold the save buffer; the
    // break keeps a failed allocation from looping for ever. This happens in the child, so the
    // test's own machine keeps its memory.
    while (mem_largest() >= MOUSE_SAVEBUF_SIZE)
        if (!mem_alloc(mem_largest())) break;
    mouse_vga_begin();
}

TEST_F(Mouse, NoMemoryForTheSaveBufferEndsWithCode10) {
    EXPECT_EXIT(begin_with_messages(), ::testing::ExitedWithCode(10), "clue:'mouse_vga_savebuf'");
}

}  // namespace
