// The game's line drawing: lines and ships into the off-screen planes, the
// dirty rectangle, and the flush to display memory, in each game mode.
#include "diag/abort.h"
#include "game/draw.h"
#include "game/settings.h"
#include "platform/core/machine.h"
#include "platform/devices/vga.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "tests/machine_fixture.h"
#include "video/modes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Settings go in before bpgraf_init because start-up reads them: the mode fixes the screen size
// and the clear uses the background colour. Passing no background gives colour 0, which the
// pixel-counting tests rely on.
void start_graphics(int16_t vidmode, int16_t bgcolor = 0) {
    machine_test_power_on();
    settings.vidmode = vidmode;
    settings.bgcolor = bgcolor;
    // The rectangle is a global shared by all tests in the process, so a region left pending by
    // one test must not reach the next.
    dirty_rect = dirty_rect_t{};
    bpgraf_init();
}

// The colour of screen pixel (px, py) in the off-screen planes.
int colour_at(int px, int py) {
    // Each plane holds one bit of the colour, and bit 7 of a byte is its leftmost pixel. Pixel 10
    // is in byte 1 under mask 0x80 >> 2 = 0x20; if planes 0 and 3 have that bit set, the result is
    // 1 + 8 = 9. There is no range check, so callers must stay on the screen.
    int c = 0;
    uint8_t mask = uint8_t(0x80 >> (px & 7));
    for (int p = 0; p < 4; ++p)
        if (plane_buf[p][py * bytes_per_line + px / 8] & mask) c |= 1 << p;
    return c;
}

// Joins the planes in order 0 to 3, so two whole drawings can be compared with a single ==.
std::vector<uint8_t> planes_now() {
    std::vector<uint8_t> v;
    for (int p = 0; p < 4; ++p) v.insert(v.end(), plane_buf[p], plane_buf[p] + gbl_buffsize);
    return v;
}

// Empties the off-screen side only; the display keeps what it showed. The rectangle is reset too,
// so counts and edges checked afterwards come from the test's own drawing.
void planes_blank() {
    for (int p = 0; p < 4; ++p) std::memset(plane_buf[p], 0, gbl_buffsize);
    dirty_rect = dirty_rect_t{};
}

// Counts by colour, not by what was drawn: a line in colour 0 adds nothing, and a background other
// than 0 would count every pixel.
int pixels_set() {
    int n = 0;
    for (int y = 0; y < mode_height; ++y)
        for (int x = 0; x < mode_width; ++x) n += colour_at(x, y) != 0;
    return n;
}

// What the display shows at (x, y).
int screen_at(int x, int y) {
    // Reads the finished picture, so it sees what was flushed or cleared to the display, not what
    // is waiting in the planes. The -1 for a missing indexed picture can't be mistaken for a
    // colour, since a real result is 0 to 255.
    int w, h;
    std::string px;
    uint8_t rgb[768];
    if (!vga_indexed(w, h, px, rgb)) return -1;
    return uint8_t(px[size_t(y) * w + x]);
}

class Draw : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends a test early, so the planes are released before the next test
    // starts graphics again.
    void TearDown() override { bpgraf_free(); }
};

// ---- ships -------------------------------------------------------------------------------------
struct world_line {
    // Ends in world units, 800 by 600 in every mode; bpgraf_line scales them to the screen.
    int16_t x1, y1, x2, y2;
};

// The expected lines are written out as numbers instead of being worked out from the heading
// tables, so an error in those tables can't hide on both sides of the comparison.
struct ShipCase {
    const char* name;
    int16_t vidmode, x, y, heading, type;
    world_line lines[4];
};

class Ships : public Draw, public ::testing::WithParamInterface<ShipCase> {};

// The ship is exactly its four lines: drawn alone, they set the same pixels.
TEST_P(Ships, ShipIsItsFourLines) {
    const ShipCase& c = GetParam();
    start_graphics(c.vidmode);
    planes_blank();
    for (const world_line& l : c.lines) bpgraf_line(l.x1, l.y1, l.x2, l.y2, 11);
    std::vector<uint8_t> expected = planes_now();
    // Taken before the second blanking, which empties the rectangle.
    dirty_rect_t expected_rect = dirty_rect;
    planes_blank();
    bpgraf_putship(c.x, c.y, c.heading, c.type, 11);
    EXPECT_TRUE(planes_now() == expected);
    EXPECT_EQ(dirty_rect.left, expected_rect.left);
    EXPECT_EQ(dirty_rect.right, expected_rect.right);
    EXPECT_EQ(dirty_rect.top, expected_rect.top);
    EXPECT_EQ(dirty_rect.bottom, expected_rect.bottom);
    EXPECT_EQ(dirty_rect.count, 8) << "two points per line";
    // World (400, 300) is the centre pixel in each mode. In the type 2 case the line from 416 to
    // 384 runs through it, so an early flush would show 11 here.
    EXPECT_EQ(screen_at(mode_width / 2, mode_height / 2), 0) << "nothing is flushed";
}

// Heading 0 points right and 10 points up, so the type 1 nose moves from 400 + 16 to 300 - 16 =
// 284. With aspect 5/6 the 16 becomes 13.3 and the nose lands at 286.7, listed as 287. A full turn
// is 40 headings, so 50 must give the very lines of 10.
INSTANTIATE_TEST_SUITE_P(
    Table, Ships,
    ::testing::Values(
        ShipCase{"type1_heading0_800x600", 3, 400, 300, 0, 1,
                 {{416, 300, 388, 288}, {416, 300, 388, 311}, {392, 300, 388, 311}, {392, 300, 388, 288}}},
        ShipCase{"type1_heading10_800x600", 3, 400, 300, 10, 1,
                 {{400, 284, 388, 311}, {400, 284, 411, 311}, {400, 308, 411, 311}, {400, 308, 388, 311}}},
        ShipCase{"type2_heading0_800x600", 3, 400, 300, 0, 2,
                 {{416, 300, 384, 300}, {383, 294, 383, 305}, {383, 294, 400, 284}, {383, 305, 400, 316}}},
        // Aspect 5/6 shortens every vertical offset: the nose is at 287, not 284.
        ShipCase{"type1_heading10_320x200", 1, 400, 300, 10, 1,
                 {{400, 287, 388, 309}, {400, 287, 411, 309}, {400, 306, 411, 309}, {400, 306, 388, 309}}},
        ShipCase{"type1_heading50_wraps_to_10", 3, 400, 300, 50, 1,
                 {{400, 284, 388, 311}, {400, 284, 411, 311}, {400, 308, 411, 311}, {400, 308, 388, 311}}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Draw, NoseAtAspectFiveSixthsIn320x200) {
    start_graphics(1);
    EXPECT_DOUBLE_EQ(aspect, 5.0 / 6.0);
    // The aspect is already multiplied into the sine table, and the sign is negative because y
    // grows downwards.
    EXPECT_DOUBLE_EQ(heading_sin[10], -5.0 / 6.0);
    planes_blank();
    bpgraf_putship(400, 300, 10, 1, 15);
    // Three world rows share one screen row here: 287 / 3 = 95 and 284 / 3 = 94. The two heights
    // fall on different rows, so the pair of checks tells a nose with the aspect applied from one
    // without it.
    EXPECT_EQ(colour_at(160, 287 / 3), 15) << "world (400, 287)";
    EXPECT_EQ(colour_at(160, 284 / 3), 0);
}

// Ten headings make a quarter turn. Exact comparison is used only at heading 0; the other entries
// come from a rounded pi and may miss 0 or 1 by a last digit, hence the small tolerance.
TEST_F(Draw, HeadingTablesRunCounterClockwise) {
    start_graphics(2);
    EXPECT_DOUBLE_EQ(heading_cos[0], 1.0);
    EXPECT_DOUBLE_EQ(heading_sin[0], -0.0);
    EXPECT_NEAR(heading_sin[10], -1.0, 1e-15) << "heading 10 points up the screen";
    EXPECT_NEAR(heading_cos[20], -1.0, 1e-15);
    EXPECT_NEAR(heading_sin[30], 1.0, 1e-15);
    EXPECT_NEAR(heading_cos[5], std::cos(5 * 3.14159265358979323846 * 2.0 / 40.0), 1e-15);
}

// Runs as an exit handler in the child process and writes to standard error, the only stream a
// death test matches against.
void print_clue() {
    std::fprintf(stderr, "[clue %s]", ab_clue ? ab_clue : "none");
}

// Graphics start inside the tested statement, so they exist only in the child and the parent has
// nothing to free; that is why the Draw fixture isn't used. The handler has to be registered
// before the ship call, which does not return.
TEST(DrawDeathTest, UnknownShipTypeStopsWith105AndItsClue) {
    EXPECT_EXIT(
        {
            start_graphics(3);
            dos_atexit(print_clue);
            bpgraf_putship(400, 300, 0, 3, 15);
        },
        ::testing::ExitedWithCode(105), "\\[clue bpgraf_putship: unkn shiptype = 3\\]");
}

// ---- lines -------------------------------------------------------------------------------------
struct LineCase {
    // A count of 0 pixels means the line must be rejected whole, and a negative check_x means
    // there is no single pixel to look at.
    const char* name;
    int16_t vidmode;
    int16_t x1, y1, x2, y2;
    int pixels;          // pixels the line sets
    int check_x, check_y, check_colour;  // one pixel to look at
};

class Lines : public Draw, public ::testing::WithParamInterface<LineCase> {};

TEST_P(Lines, PixelsAndTheDirtyRectangle) {
    const LineCase& c = GetParam();
    start_graphics(c.vidmode);
    planes_blank();
    // Something pending already: a rejected line must leave it as it is.
    bpgraf_dirty(10, 20);
    bpgraf_dirty(30, 40);
    dirty_rect_t before = dirty_rect;
    bpgraf_line(c.x1, c.y1, c.x2, c.y2, 7);
    EXPECT_EQ(pixels_set(), c.pixels);
    if (c.check_x >= 0) {
        EXPECT_EQ(colour_at(c.check_x, c.check_y), c.check_colour);
    }
    // A rejected line may not touch the pending rectangle at all. A drawn one adds both its ends,
    // so the count rises by 2 even when one end is off the screen.
    if (c.pixels == 0) {
        EXPECT_EQ(dirty_rect.count, before.count);
        EXPECT_EQ(dirty_rect.left, before.left);
        EXPECT_EQ(dirty_rect.right, before.right);
        EXPECT_EQ(dirty_rect.top, before.top);
        EXPECT_EQ(dirty_rect.bottom, before.bottom);
    } else {
        EXPECT_EQ(dirty_rect.count, before.count + 2);
    }
}

// In 640x480, world 700 is column 560, so columns 560 to 639 give 80 pixels; in 320x200 it is
// column 280, giving 40. World row 99 there is screen row 33, so a wrapped line would show at the
// left of row 34. The -3 to 900 line is rejected although it crosses the screen, because both ends
// count as beyond the right edge; -400 to 10 is drawn because one end is on the screen, and leaves
// columns 0 to 10.
INSTANTIATE_TEST_SUITE_P(
    Table, Lines,
    ::testing::Values(
        LineCase{"both_left_of_the_screen", 3, -5, 10, -1, 500, 0, -1, 0, 0},
        LineCase{"both_above_the_screen", 3, 10, -5, 700, -1, 0, -1, 0, 0},
        LineCase{"both_beyond_the_right_edge", 3, 800, 10, 32000, 500, 0, -1, 0, 0},
        LineCase{"both_below_the_bottom", 2, 10, 600, 700, 650, 0, -1, 0, 0},
        // Unsigned, -3 counts as beyond the right edge too.
        LineCase{"minus3_to_900", 3, -3, 300, 900, 300, 0, -1, 0, 0},
        LineCase{"minus3_to_900_in_640x480", 2, -3, 100, 900, 100, 0, -1, 0, 0},
        // Crossing the right edge: only on-screen pixels, nothing at the left of the next row.
        LineCase{"right_edge_640x480", 2, 700, 100, 900, 100, 80, 0, 81, 0},
        LineCase{"right_edge_640x480_last", 2, 700, 100, 900, 100, 80, 639, 80, 7},
        LineCase{"right_edge_320x200", 1, 700, 99, 900, 99, 40, 0, 34, 0},
        LineCase{"right_edge_320x200_last", 1, 700, 99, 900, 99, 40, 319, 33, 7},
        LineCase{"one_pixel", 3, 400, 300, 400, 300, 1, 400, 300, 7},
        LineCase{"one_pixel_320x200", 1, 400, 300, 400, 300, 1, 160, 100, 7},
        LineCase{"diagonal", 3, 0, 0, 9, 9, 10, 5, 5, 7},
        LineCase{"steep_both_ends", 3, 100, 50, 103, 60, 11, 103, 60, 7},
        LineCase{"one_end_far_left", 3, -400, 300, 10, 300, 11, 0, 300, 7}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Draw, BresenhamStepsAsOnThePc) {
    // In this mode world and screen units are the same size, so the coordinates below are pixels.
    start_graphics(3);
    planes_blank();
    // x-major, 5 across and 2 down: the error term decides where y steps.
    bpgraf_line(0, 0, 5, 2, 1);
    // The true height is 0.4 per column: 0, 0.4, 0.8, 1.2, 1.6, 2, which rounds to these rows.
    const int ys[6] = {0, 0, 1, 1, 2, 2};
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 3; ++y) EXPECT_EQ(colour_at(x, y), y == ys[x] ? 1 : 0) << x << "," << y;
    planes_blank();
    // Equal steps count as y-major.
    bpgraf_line(10, 10, 7, 13, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(colour_at(10 - i, 10 + i), 1);
    EXPECT_EQ(pixels_set(), 4);
}

TEST_F(Draw, Colour9SetsPlanes0And3AndClearsPlanes1And2) {
    start_graphics(2, 6);  // background 6: planes 1 and 2
    // The planes are not blanked first, so the line is drawn over colour 6. If it only set bits,
    // the pixels would come out as 9 | 6 = 15; the check for 9 or 6 shows that planes 1 and 2 are
    // cleared as well.
    bpgraf_line(100, 100, 300, 180, 9);
    int on_line = 0;
    for (int y = 0; y < mode_height; ++y)
        for (int x = 0; x < mode_width; ++x) {
            int c = colour_at(x, y);
            EXPECT_TRUE(c == 9 || c == 6) << x << "," << y;
            on_line += c == 9;
        }
    // World 100 to 300 is columns 80 to 240, and 100 to 180 is rows 80 to 144. Across is the
    // longer way, so each of the 161 columns gets one pixel.
    EXPECT_EQ(on_line, 161) << "x-major from 80 to 240";
}

// ---- world to screen ------------------------------------------------------------------------------
class Corners : public Draw, public ::testing::WithParamInterface<int16_t> {};

TEST_P(Corners, WorldCornersAreTheFirstAndLastPixel) {
    start_graphics(GetParam());
    planes_blank();
    bpgraf_line(0, 0, 0, 0, 15);
    // Scaling must cut off, not round: in 320x200, world 799 is 319.6 and has to become 319, since
    // 320 would be off the screen.
    bpgraf_line(799, 599, 799, 599, 14);
    EXPECT_EQ(colour_at(0, 0), 15);
    EXPECT_EQ(colour_at(mode_width - 1, mode_height - 1), 14);
    EXPECT_EQ(pixels_set(), 2);
    EXPECT_EQ(dirty_rect.left, 0);
    EXPECT_EQ(dirty_rect.top, 0);
    EXPECT_EQ(dirty_rect.right, mode_width - 1);
    EXPECT_EQ(dirty_rect.bottom, mode_height - 1);
    // The two points stretch the rectangle over the whole screen, so this flush covers the first
    // and last byte of display memory.
    bpgraf_flush();
    EXPECT_EQ(screen_at(0, 0), 15);
    EXPECT_EQ(screen_at(mode_width - 1, mode_height - 1), 14);
}

INSTANTIATE_TEST_SUITE_P(Table, Corners, ::testing::Values(int16_t(1), int16_t(2), int16_t(3)),
                         [](const auto& p) { return "vidmode" + std::to_string(p.param); });

// ---- the dirty rectangle and the flush ---------------------------------------------------------------
TEST_F(Draw, DirtyClampsToTheScreen) {
    start_graphics(2);
    dirty_rect = dirty_rect_t{};
    // Each coordinate is clamped by itself: -5 becomes 0 and 700 becomes 479. A point off the
    // screen still counts as pending.
    bpgraf_dirty(-5, 700);
    EXPECT_EQ(dirty_rect.count, 1);
    EXPECT_EQ(dirty_rect.left, 0);
    EXPECT_EQ(dirty_rect.bottom, 479);
    bpgraf_dirty(900, -1);
    EXPECT_EQ(dirty_rect.right, 639);
    EXPECT_EQ(dirty_rect.top, 0);
    EXPECT_EQ(dirty_rect.count, 2);
}

TEST_F(Draw, ManyPointsNeverEmptyThePendingRectangle) {
    start_graphics(2);
    dirty_rect = dirty_rect_t{};
    bpgraf_dirty(5, 5);
    // With 70001 points, a count wrapping at 65536 would pass through 0 and end at 4465, so the
    // non-zero check alone would miss it. A rectangle started afresh at that moment would have its
    // left edge at 6; finding 5 shows the first point survived.
    for (int i = 0; i < 70000; ++i) bpgraf_dirty(6, 6);
    EXPECT_NE(dirty_rect.count, 0);
    EXPECT_EQ(dirty_rect.left, 5);
    EXPECT_EQ(dirty_rect.right, 6);
}

TEST_F(Draw, PixelsOffTheScreenAreDropped) {
    start_graphics(1);
    planes_blank();
    // Pixels are given in screen units, unlike lines: 320 and 200 are just past the edges of this
    // mode, though well inside the world.
    bpgraf_pixel(-1, 0, 15);
    bpgraf_pixel(320, 0, 15);
    bpgraf_pixel(0, 200, 15);
    bpgraf_pixel(0, -1, 15);
    EXPECT_EQ(pixels_set(), 0);
    bpgraf_pixel(319, 199, 15);
    EXPECT_EQ(colour_at(319, 199), 15);
    EXPECT_EQ(dirty_rect.count, 0) << "a pixel leaves the rectangle alone";
}

TEST_F(Draw, ClearFillsTheScreenWithTheColour) {
    start_graphics(1, 3);  // bpgraf_init clears to BGCOLOR
    EXPECT_EQ(dirty_rect.count, 0);
    EXPECT_EQ(screen_at(0, 0), 3);
    EXPECT_EQ(screen_at(319, 199), 3);
    // Clearing reaches the display by itself: the checks below see colour 12 with no flush in
    // between. Colour 12 is bits 2 and 3, so planes 2 and 3 must be all 0xFF and planes 0 and 1
    // all zero.
    bpgraf_clear(12);
    for (int p = 0; p < 4; ++p)
        for (uint16_t i = 0; i < gbl_buffsize; ++i) ASSERT_EQ(plane_buf[p][i], (12 >> p) & 1 ? 0xFF : 0x00);
    EXPECT_EQ(screen_at(0, 0), 12);
    EXPECT_EQ(screen_at(160, 100), 12);
    EXPECT_EQ(screen_at(319, 199), 12);
}

// A spy on the sequencer: the plane selections a flush makes, in order.
std::vector<std::pair<uint16_t, uint8_t>> seq_writes;
// A plain function, so the list it fills has to be a global; the test empties it before use.
void seq_spy(uint16_t port, uint8_t value) { seq_writes.push_back({port, value}); }

TEST_F(Draw, FlushSelectsEachPlaneOncePerRowAndCopiesOnlyTheRectangle) {
    start_graphics(2);
    // Pixels drawn behind the rectangle's back stay off the screen.
    bpgraf_pixel(600, 400, 15);
    bpgraf_line(100, 100, 180, 120, 10);  // screen (80, 80)..(144, 96)
    bpgraf_flush();
    EXPECT_EQ(dirty_rect.count, 0);
    EXPECT_EQ(screen_at(80, 80), 10);
    EXPECT_EQ(screen_at(144, 96), 10);
    EXPECT_EQ(screen_at(480, 320), 0);

    // From here on only the port writes are checked, not the picture.
    port_register(0x3C4, 0x3C5, nullptr, seq_spy);
    seq_writes.clear();
    bpgraf_flush();
    EXPECT_TRUE(seq_writes.empty()) << "nothing pending, nothing written";
    bpgraf_line(100, 100, 180, 120, 10);
    bpgraf_flush();
    ASSERT_EQ(seq_writes.size(), size_t(17 * 4 * 2)) << "rows 80..96, four planes each";
    // Writes come in pairs: the index port gets 2, the map mask register, then the data port gets
    // one bit for the plane. Entry 10 starts pair 5, and 5 % 4 = 1, so its mask is 2.
    for (size_t i = 0; i < seq_writes.size(); i += 2) {
        EXPECT_EQ(seq_writes[i].first, 0x3C4);
        EXPECT_EQ(seq_writes[i].second, 0x02);
        EXPECT_EQ(seq_writes[i + 1].first, 0x3C5);
        EXPECT_EQ(seq_writes[i + 1].second, 1 << (i / 2 % 4));
    }
}

TEST_F(Draw, ARowOfTheRectangleIsCopiedInWholeBytes) {
    start_graphics(3);
    // Column 13 is in the byte for columns 8 to 15. The one-point line marks the rectangle, while
    // the bare pixels at 8 and 16 do not, so what appears of them depends only on which bytes are
    // copied.
    bpgraf_line(13, 5, 13, 5, 4);
    // A pixel in the same byte, not pending: the byte goes out with it.
    bpgraf_pixel(8, 5, 2);
    bpgraf_pixel(16, 5, 2);
    bpgraf_flush();
    EXPECT_EQ(screen_at(13, 5), 4);
    EXPECT_EQ(screen_at(8, 5), 2);
    EXPECT_EQ(screen_at(16, 5), 0) << "the next byte is outside";
}

}  // namespace
