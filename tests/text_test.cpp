// Glyph drawing, the control codes, string output and clipping, on a surface
// with guard bytes around it so any write outside 320 x 200 shows.
#include "platform/dos.h"
#include "tests/machine_fixture.h"
#include "text/font.h"
#include "text/text.h"
#include "video/modes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int W = screen_width, H = screen_height;
constexpr int GUARD = 8 * 1024;  // more than 8 rows either side plus a cell
// Neither value is a colour the tests draw with, so an untouched pixel and a damaged guard byte
// can both be recognised.
constexpr uint8_t SENTINEL = 0xEE, PAPER = 0x30;

// The surface sits in the middle of one larger buffer, so a write past either end lands in guard
// bytes that the test owns. Some tests call SetUp again for each case; it repaints the surface but
// not the guards, so a stray write stays visible until the test ends.
class Text : public ::testing::Test {
protected:
    std::vector<uint8_t> canvas = std::vector<uint8_t>(GUARD + W * H + GUARD, SENTINEL);
    uint8_t* saved_surface = nullptr;

    void SetUp() override {
        machine_test_power_on();
        saved_surface = draw_surface;
        std::fill(canvas.begin() + GUARD, canvas.begin() + GUARD + W * H, PAPER);
        draw_surface = canvas.data() + GUARD;
        font_select(builtin_font);
        pen_x = pen_y = 0;
        // A code left pending would take the first byte of the next string as its argument.
        pending_code = 0;
        // Whether a line feed, return, tab or backspace acts or is an argument depends on the byte
        // before it. After a space it acts, so a control at the very start of a string works.
        previous_byte = 32;
        glyph_hook = draw_glyph;
        text_stack_level = 0;
        // Tests that replay the random numbers seed with 1234 again, so this value and theirs must
        // stay the same.
        dos_srand(1234);
    }
    // draw_surface is a global while the canvas goes away with the fixture, so the saved pointer
    // is put back first.
    void TearDown() override {
        draw_surface = saved_surface;
        pending_code = 0;
        previous_byte = 32;
    }

    std::vector<uint8_t> surface() const {
        return std::vector<uint8_t>(canvas.begin() + GUARD, canvas.begin() + GUARD + W * H);
    }
    bool guards_intact() const {
        for (int i = 0; i < GUARD; ++i)
            if (canvas[size_t(i)] != SENTINEL || canvas[size_t(GUARD + W * H + i)] != SENTINEL) return false;
        return true;
    }
};

// The converted cell of a built-in glyph.
const uint8_t* cell_of(char ch) { return reinterpret_cast<const uint8_t*>(builtin_font[10 + (ch - 32)]); }

// What a glyph at (x, y) should leave on a reference surface: transparent
// sets only foreground pixels, opaque sets every pixel of the cell; pixels
// off the surface are dropped.
void stamp(std::vector<uint8_t>& s, char ch, int x, int y, uint8_t col, bool opaque = false, uint8_t bg = 0) {
    const uint8_t* c = cell_of(ch);
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
            int px = x + i, py = y + j;
            // The column needs its own check, because px = 320 would otherwise index the first
            // pixel of the next row.
            if (px < 0 || px >= W || py < 0 || py >= H) continue;
            // A cell byte is 0 for background and 1 for ink. Opaque drawing counts any non-zero
            // byte as ink, while transparent drawing here sets only the ones.
            uint8_t v = c[j * 8 + i];
            if (opaque) s[size_t(py * W + px)] = v ? col : bg;
            else if (v == 1) s[size_t(py * W + px)] = col;
        }
}

struct Drawn {
    char ch;
    int x, y;
    uint8_t col;
    bool opaque = false;
    uint8_t bg = 0;
};

// Each case gives the pen before and after, the colour left behind and the glyphs expected on a
// blank surface. An empty list means that the bytes must draw nothing.
struct ControlCase {
    const char* what;
    std::string bytes;
    int start_x, start_y;
    int end_x, end_y;
    uint16_t fg_after;
    std::vector<Drawn> drawn;
};

// Some literals are split, as in "\x03" "A", because a hex escape would otherwise take the A as
// another digit. Code 4 sets the column as soon as it is read: in "\x04\x0a\x09\x02" column 10
// puts x at 80, the tab then acts and adds 32 to make 112, and the 2 is still taken as the row, y
// = 16. After a small first argument such as 2, a following 10 is the row itself, y = 80.
const ControlCase CONTROL_CASES[] = {
    {"colour pair then GO", "\x01\x0bGO", 0, 0, 16, 0, 11, {{'G', 0, 0, 11}, {'O', 8, 0, 11}}},
    {"pen move draws nothing", "\x04\x02\x03", 40, 40, 16, 24, 15, {}},
    {"pen move then a glyph", "\x04\x05\x07Q", 0, 0, 48, 56, 15, {{'Q', 40, 56, 15}}},
    {"CR LF moves down two rows", "\r\n", 24, 8, 0, 24, 15, {}},
    {"LF alone", "A\nB", 16, 0, 8, 8, 15, {{'A', 16, 0, 15}, {'B', 0, 8, 15}}},
    {"backspace at column 0 does nothing", "\b", 0, 8, 0, 8, 15, {}},
    {"backspace steps back, the old glyph stays", "AB\bC", 0, 0, 16, 0, 15,
     {{'A', 0, 0, 15}, {'B', 8, 0, 15}, {'C', 8, 0, 15}}},
    {"tab is four cells from anywhere", "\tX", 8, 0, 48, 0, 15, {{'X', 40, 0, 15}}},
    {"line feed as a colour argument", "\x01\x0a", 16, 8, 16, 8, 10, {}},
    {"carriage return as a colour argument", "\x01\x0dZ", 16, 8, 24, 8, 13, {{'Z', 16, 8, 13}}},
    {"tab as a colour argument", "\x01\x09", 16, 8, 16, 8, 9, {}},
    {"backspace as a colour argument", "\x01\x08W", 16, 8, 24, 8, 8, {{'W', 16, 8, 8}}},
    {"code 4's second byte 10 is a line feed", "\x04\x08\x0a\x03" "A", 0, 0, 8, 24, 15, {{'A', 0, 24, 15}}},
    {"code 4's second byte 9 is a tab", "\x04\x0a\x09\x02", 0, 0, 112, 16, 15, {}},
    {"code 4 with a small first argument shields its second", "\x04\x02\x0a", 0, 0, 16, 80, 15, {}},
    {"codes 5 to 7 swallow one byte", "\x05" "A\x06" "B\x07" "CE", 0, 0, 8, 0, 15, {{'E', 0, 0, 15}}},
    {"byte 0x80 swallows the next", "\x80" "AB", 0, 0, 8, 0, 15, {{'B', 0, 0, 15}}},
    {"byte 0xFF swallows the next", "\xff" "AB", 0, 0, 8, 0, 15, {{'B', 0, 0, 15}}},
    {"byte 0xE9 swallows a line feed", "\xe9\nC", 0, 0, 8, 0, 15, {{'C', 0, 0, 15}}},
    {"lower case prints upper-case glyphs", "go!", 0, 0, 24, 0, 15, {{'G', 0, 0, 15}, {'O', 8, 0, 15}, {'!', 16, 0, 15}}},
    {"background and opacity codes", "\x02\x05\x03\x01" "A", 0, 0, 8, 0, 15, {{'A', 0, 0, 15, true, 5}}},
};

TEST_F(Text, ControlCodesAndLineBytes) {
    for (const ControlCase& c : CONTROL_CASES) {
        SCOPED_TRACE(c.what);
        // The cases share one test, so pen, colours, pending code and surface are put back to the
        // start for each of them.
        SetUp();
        pen_x = int16_t(c.start_x);
        pen_y = int16_t(c.start_y);
        text_puts(c.bytes.c_str());
        EXPECT_EQ(pen_x, c.end_x);
        EXPECT_EQ(pen_y, c.end_y);
        EXPECT_EQ(text_fg, c.fg_after);
        EXPECT_EQ(pending_code, 0);
        std::vector<uint8_t> want(size_t(W * H), PAPER);
        for (const Drawn& d : c.drawn) stamp(want, d.ch, d.x, d.y, d.col, d.opaque, d.bg);
        EXPECT_TRUE(surface() == want);
        EXPECT_TRUE(guards_intact());
    }
}

// The built-in font has upper case only: every lower-case letter, a to z,
// is drawn as its capital.
TEST_F(Text, EveryLowerCaseLetterIsDrawnAsItsCapital) {
    text_puts("abcdefghijklmnopqrstuvwxyz");
    std::vector<uint8_t> want(size_t(W * H), PAPER);
    for (int k = 0; k < 26; ++k) stamp(want, char('A' + k), k * 8, 0, 15);
    // surface() copies the whole screen, so it is called once here and not for each of the 1664
    // pixels compared.
    std::vector<uint8_t> got = surface();
    for (int k = 0; k < 26; ++k)
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 8; ++i)
                ASSERT_EQ(got[size_t(j * W + k * 8 + i)], want[size_t(j * W + k * 8 + i)])
                    << char('a' + k) << " is not drawn as " << char('A' + k);
}

// The pending code and the previous byte both outlive a call to text_puts. The first line feed is
// therefore colour 10, and only the second moves the pen down.
TEST_F(Text, ControlCodeArgumentCarriesAcrossCalls) {
    text_puts("\x01");
    text_puts("\n");  // still the colour argument
    EXPECT_EQ(text_fg, 10);
    EXPECT_EQ(pen_y, 0);
    text_puts("\n");
    EXPECT_EQ(pen_y, 8);
}

TEST_F(Text, DrawGlyphTakesAnyByteAsAPendingArgument) {
    draw_glyph(4);
    draw_glyph(1);  // a control value taken as the column
    // Code 4 waits in two stages: after the column is taken, pending_code becomes 9 to mark that
    // the row is still due.
    EXPECT_EQ(pending_code, 9);
    draw_glyph(2);
    EXPECT_EQ(pen_x, 8);
    EXPECT_EQ(pen_y, 16);
    EXPECT_EQ(pending_code, 0);
    // Here 8 is an ordinary code with one argument. Its meaning as backspace belongs to text_puts,
    // so calling draw_glyph directly bypasses it.
    draw_glyph(8);  // code 8 swallows one byte
    draw_glyph('A');
    EXPECT_EQ(pen_x, 8);
    EXPECT_EQ(pending_code, 0);
    draw_glyph(0);  // nothing becomes pending
    EXPECT_EQ(pending_code, 0);
    draw_glyph(1);
    draw_glyph(-1);  // 0xFF: the random colour
    EXPECT_EQ(text_fg, 0xFFFF);
}

TEST_F(Text, RandomColourIsOneDrawPerGlyphInTheRange) {
    random_low = 20;
    random_high = 23;
    text_puts("\x01\xff" "AB C");
    dos_srand(1234);
    std::vector<uint8_t> want(size_t(W * H), PAPER);
    const char* s = "AB C";
    for (int k = 0; k < 4; ++k) {
        // dos_rand gives 0 to 32767, so times 4 over 32768 gives 0 to 3, and the colours run from
        // 20 to 23 with both ends included. The space shows no ink but still uses the third
        // number, so C must get the fourth.
        int col = 20 + dos_rand() * 4 / 32768;
        EXPECT_GE(col, 20);
        EXPECT_LE(col, 23);
        stamp(want, s[k], 8 * k, 0, uint8_t(col));
    }
    int next = dos_rand();
    EXPECT_TRUE(surface() == want);
    dos_srand(1234);
    for (int k = 0; k < 4; ++k) dos_rand();
    EXPECT_EQ(dos_rand(), next);  // exactly one draw per glyph, the space included
}

TEST_F(Text, RandomColourDefaultsToSevenOrEightAndRangeBelowOneIsOne) {
    text_fg = 0xFFFF;
    for (int k = 0; k < 40; ++k) {
        pen_x = 0;
        draw_glyph('#');
        uint8_t p = surface()[size_t(1 * W + 1)];  // '#' has ink at (1, 0)..(1, 1)
        EXPECT_TRUE(p == 7 || p == 8) << int(p);
    }
    // The range is high - low + 1 = -9, which counts as 1, so the only possible colour is the low
    // value, 40.
    random_low = 40;
    random_high = 30;
    pen_x = 0;
    draw_glyph('#');
    EXPECT_EQ(surface()[size_t(W + 1)], 40);
}

TEST_F(Text, NoRandomDrawWithoutARandomColour) {
    text_puts("PLAIN TEXT\x01\x0c" "AND MORE");
    text_fg = 0xFFFF;
    // The colour is random at this point, but a character without a glyph must leave before a
    // number is drawn. The next number is then still the first one after the seed.
    draw_glyph(200);  // outside the font: no glyph, no colour
    int got = dos_rand();
    dos_srand(1234);
    EXPECT_EQ(got, dos_rand());
}

TEST_F(Text, CharacterOutsideTheFontDrawsNothingButTakesItsCell) {
    draw_glyph(128);
    draw_glyph(0x7FFF);
    EXPECT_EQ(pen_x, 16);
    EXPECT_TRUE(surface() == std::vector<uint8_t>(size_t(W * H), PAPER));
}

TEST_F(Text, OpaqueAndSecondColourCells) {
    // A private 2 x 2 font: '*' ink, '.' second colour, ' ' background.
    char s0[] = ".", s1[] = "2", s2[] = "2", s3[] = "65", s4[] = "1", s5[] = "", s6[] = "T", e[] = "";
    // The four cells run row by row: ink and second colour on top, background and ink below. The
    // strings are writable arrays because font_select converts the cells in place.
    char g[] = "*. *";
    // The first ten entries describe the font and glyphs follow from index 10, so g is the glyph
    // of character 65, 'A'.
    char* font[11] = {s0, s1, s2, s3, s4, s5, s6, e, e, e, g};
    font_select(font);
    text_color2 = 44;
    text_fg = 33;
    text_bg = 22;
    pen_x = 10;
    pen_y = 10;
    draw_glyph('A');
    std::vector<uint8_t> s = surface();
    EXPECT_EQ(s[size_t(10 * W + 10)], 33);
    EXPECT_EQ(s[size_t(10 * W + 11)], 44);
    EXPECT_EQ(s[size_t(11 * W + 10)], PAPER);
    EXPECT_EQ(s[size_t(11 * W + 11)], 33);
    EXPECT_EQ(pen_x, 12);
    text_opaque = 1;
    pen_x = 10;
    draw_glyph('A');
    s = surface();
    EXPECT_EQ(s[size_t(10 * W + 11)], 33);  // opaque: every non-zero cell is ink
    EXPECT_EQ(s[size_t(11 * W + 10)], 22);
    // The pen is at 12 now, so folding to 'A' would put ink at (12, 10). Even in opaque mode a
    // character outside the font paints no background.
    draw_glyph('a');  // no 'U' flag: no folding, so outside this font
    EXPECT_EQ(surface()[size_t(10 * W + 12)], PAPER);
    // The built-in font is selected again so that the text code is not left with arrays that end
    // with this test.
    font_select(builtin_font);
}

TEST_F(Text, OnlyTheLowByteOfAColourIsStored) {
    text_fg = 0x1234;
    draw_glyph('#');
    EXPECT_EQ(surface()[size_t(W + 1)], 0x34);
}

struct ClipCase {
    int x, y;
};

TEST_F(Text, CellsAreClippedAtAllFourEdges) {
    // The pairs straddle each edge: at x = -7 or 319 one column still shows, at -8 or 320 none
    // does. Corners clip on both axes at once, and the extreme values check that the clipping sums
    // do not overflow.
    const ClipCase cases[] = {{-3, 50},   {-7, 50},  {-8, 50},   {316, 50},   {319, 50},    {320, 50},  {50, -5},
                              {50, -8},   {50, 196}, {50, 199},  {50, 200},   {-4, -4},     {317, 197}, {-5, 195},
                              {315, -6},  {1000, 3}, {3, 1000},  {-1000, 10}, {-32768, -32768}, {32767, 32767}};
    for (const ClipCase& c : cases) {
        for (int opaque = 0; opaque <= 1; ++opaque) {
            SCOPED_TRACE(testing::Message() << c.x << "," << c.y << (opaque ? " opaque" : ""));
            SetUp();
            text_opaque = uint8_t(opaque);
            text_bg = 3;
            text_fg = 12;
            pen_x = int16_t(c.x);
            pen_y = int16_t(c.y);
            draw_glyph('#');
            std::vector<uint8_t> want(size_t(W * H), PAPER);
            stamp(want, '#', c.x, c.y, 12, opaque, 3);
            EXPECT_TRUE(surface() == want);
            EXPECT_TRUE(guards_intact());
            // The pen advances even when nothing is visible, and it wraps as a 16-bit value: 32767
            // + 8 becomes -32761.
            EXPECT_EQ(pen_x, int16_t(c.x + 8));
        }
    }
}

// Column 38 starts at x = 296, so W, X and Y fit at 296, 304 and 312, and Z would start at 320.
// There is no wrap to a new line; the last three glyphs are simply dropped.
TEST_F(Text, PrintingPastTheRightEdgeWritesNothingOutside) {
    text_opaque = 1;
    text_goto(38, 25);
    text_puts("WXYZ#@");
    std::vector<uint8_t> want(size_t(W * H), PAPER);
    const char* s = "WXYZ#@";
    for (int k = 0; k < 6; ++k) stamp(want, s[k], 296 + 8 * k, 192, 15, true, 0);
    EXPECT_TRUE(surface() == want);
    EXPECT_TRUE(guards_intact());
}

TEST_F(Text, PrintfFormatsAndCutsAt255Characters) {
    text_goto(2, 3);
    text_printf("P%u:%d", 1u, -7);
    std::vector<uint8_t> want(size_t(W * H), PAPER);
    const char* s = "P1:-7";
    for (int k = 0; k < 5; ++k) stamp(want, s[k], 8 + 8 * k, 16, 15);
    EXPECT_TRUE(surface() == want);

    pen_x = 0;
    pen_y = 100;
    std::string long_text(300, 'A');
    text_printf("%s", long_text.c_str());
    // The pen counts the characters printed, 255 of the 300, because it keeps moving far past the
    // right edge: 255 × 8 = 2040.
    EXPECT_EQ(pen_x, 255 * 8);
    EXPECT_TRUE(guards_intact());
}

TEST_F(Text, GotoIsOneBasedAndCountsLowValuesAsOne) {
    text_goto(0, 0);
    EXPECT_EQ(pen_x, 0);
    EXPECT_EQ(pen_y, 0);
    text_goto(-5, 1);
    EXPECT_EQ(pen_x, 0);
    text_goto(3, 2);
    EXPECT_EQ(pen_x, 16);
    EXPECT_EQ(pen_y, 8);
    text_goto(11, 25);
    EXPECT_EQ(pen_x, 80);
    EXPECT_EQ(pen_y, 192);
}

TEST_F(Text, SetGlyphHookNullInstallsTheDefault) {
    // A lambda converts to a plain function pointer only if it captures nothing, so the string has
    // to be static for the hook to reach it.
    static std::string seen;
    seen.clear();
    set_glyph_hook([](int16_t ch) { seen += char(ch); });
    pen_x = 80;
    text_puts("AB\bC\tD");
    EXPECT_EQ(seen, "AB CD");  // the backspace's blank goes through the hook too
    // This hook does not move the pen. Backspace steps back 8, sends a blank and steps back 8
    // again, so without the blank's advance the pen goes from 80 to 64, and the tab then adds 32.
    EXPECT_EQ(pen_x, 64 + 32);
    set_glyph_hook(nullptr);
    EXPECT_EQ(glyph_hook, &draw_glyph);
}

// Codes 1 to 3 are skipped with one argument and code 4 with two, without reading past the
// terminating zero when the string ends inside a code. The count can differ from what is drawn:
// "\x05" "AB" counts 3, though drawing swallows the A and shows one glyph.
TEST(TextLen, CountsCellsAndSkipsControlCodes) {
    const struct {
        std::string s;
        int cells;
    } cases[] = {
        {"", 0},
        {"\x01\x0bGO", 2},
        {"\x04\x02\x03", 0},
        {"\x02\x01\x03\x00", 0},
        {"A\x04\x0a\x0d" "B", 2},
        {"\x05" "AB", 3},  // 5 to 8 are cells of their own, and so is their argument
        {"\x08\t\n\r", 4},
        {"\x80" "A", 2},
        {"Player 1 Score: 0", 17},
        {"\x04\x02", 0},  // cut inside the code: stops at the zero
        {"\x01", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(text_len(c.s.c_str()), c.cells) << testing::PrintToString(c.s);
    EXPECT_EQ(text_len(nullptr), 0);
}

}  // namespace
