// The built-in font's table, selection with its one-time conversion, and the
// five-slot text-state stack.
#include "tests/machine_fixture.h"
#include "text/font.h"
#include "text/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// A cell of the built-in font as text again, whether or not it was converted
// yet (other tests in this process may have selected the font first).
std::string pixels(int code) {
    // Ten header entries come before the glyph for code 32, so 'A' (65) is entry 10 + 65 - 32 =
    // 43.
    const char* g = builtin_font[10 + code - 32];
    std::string s;
    // A lit pixel is '*' before conversion and 1 after it; anything else counts as blank, which
    // makes both forms compare equal.
    for (int i = 0; i < 64; ++i) s += g[i] == '*' || g[i] == 1 ? '*' : ' ';
    return s;
}

TEST(BuiltinFont, HeaderEntries) {
    // The mark is '.' until the first selection and 'I' from then on, and either may be found
    // here.
    EXPECT_TRUE(builtin_font[0][0] == '.' || builtin_font[0][0] == 'I');
    EXPECT_STREQ(builtin_font[1], "8");
    EXPECT_STREQ(builtin_font[2], "8");
    // First code 32 and 96 glyphs cover the codes 32 to 127.
    EXPECT_STREQ(builtin_font[3], "32");
    EXPECT_STREQ(builtin_font[4], "96");
    EXPECT_STREQ(builtin_font[5], "U");
    EXPECT_STREQ(builtin_font[6], "GALAG");
    for (int i = 7; i <= 9; ++i) EXPECT_STREQ(builtin_font[i], "") << i;
}

TEST(BuiltinFont, GlyphsAreDistinctAndLowerCaseIsEmpty) {
    // Selecting first makes sure the cells are 0 and 1, which the loop checks.
    font_select(builtin_font);
    std::set<std::string> seen;
    for (int code = 32; code < 128; ++code) {
        const char* g = builtin_font[10 + code - 32];
        ASSERT_NE(g, nullptr) << code;
        bool lower = code >= 'a' && code <= 'z';
        if (lower) {
            // These glyphs are empty strings, so the 64-cell checks below must not run on them.
            EXPECT_EQ(g[0], 0) << code;
            continue;
        }
        for (int i = 0; i < 64; ++i) EXPECT_TRUE(g[i] == 0 || g[i] == 1) << code << " at " << i;
        std::string p = pixels(code);
        if (code != ' ') {
            EXPECT_NE(p.find('*'), std::string::npos) << code;
        }
        // insert reports false when an equal picture is already in the set. The blank space glyph
        // goes in as well, so no other code may be blank.
        EXPECT_TRUE(seen.insert(p).second) << "glyph " << code << " repeats another";
    }
    // The pairs a player must never confuse differ in several pixels.
    for (auto [a, b] : {std::pair{'0', 'O'}, {'1', 'I'}, {'5', 'S'}, {'8', 'B'}, {'2', 'Z'}, {'6', 'G'}}) {
        std::string pa = pixels(a), pb = pixels(b);
        int diff = 0;
        for (int i = 0; i < 64; ++i) diff += pa[size_t(i)] != pb[size_t(i)];
        EXPECT_GE(diff, 3) << a << " vs " << b;
    }
}

// A private 2 x 1 font in text form, so conversion can be watched from the start.
struct SmallFont {
    // The strings are arrays, not literals, because the conversion writes into them. The table
    // points at this object's own members, so a copy would still point at the original.
    char status[2] = ".";
    char w[2] = "2", h[2] = "1", first[3] = "65", count[2] = "3", flags[4] = "xUx", name[5] = "TINY", e[1] = "";
    // Together the three glyphs hold '*', a space, '.' and '?', one of each kind the conversion
    // meets.
    char ga[3] = "* ", gb[3] = ".*", gc[3] = "?*";
    char* table[13] = {status, w, h, first, count, flags, name, e, e, e, ga, gb, gc};
};

TEST(FontSelect, ConvertsOnceAndSetsMetricsAndColours) {
    machine_test_power_on();
    SmallFont f;
    // All of these differ from what a selection sets, so a value that was reset can be told from
    // one that was kept.
    pen_x = 123;
    pen_y = 45;
    text_fg = 3;
    text_bg = 4;
    text_color2 = 5;
    random_low = 1;
    random_high = 2;
    text_opaque = 1;
    font_select(f.table);
    EXPECT_EQ(font_table, f.table);
    EXPECT_EQ(glyph_width, 2);
    EXPECT_EQ(glyph_height, 1);
    EXPECT_EQ(first_code, 65);
    EXPECT_EQ(glyph_count, 3);
    // The flags are "xUx", so the U counts wherever it stands in the string.
    EXPECT_NE(upper_case, 0);
    EXPECT_EQ(pen_x, 123);  // the pen stays
    EXPECT_EQ(pen_y, 45);
    EXPECT_EQ(text_fg, 15);
    EXPECT_EQ(text_bg, 0);
    EXPECT_EQ(text_color2, 8);
    EXPECT_EQ(random_low, 7);
    EXPECT_EQ(random_high, 8);
    EXPECT_EQ(text_opaque, 0);
    EXPECT_STREQ(f.status, "I");
    // '*' becomes 1, a space 0 and '.' 2. The bytes are compared with memcmp because a converted
    // glyph can hold a 0, where a string comparison would stop.
    EXPECT_EQ(std::memcmp(f.ga, "\1\0", 3), 0);
    EXPECT_EQ(std::memcmp(f.gb, "\2\1", 3), 0);
    EXPECT_EQ(std::memcmp(f.gc, "?\1", 3), 0);  // other characters are kept

    // Marked as converted: a second selection leaves the strings alone.
    std::memcpy(f.ga, "**", 3);
    // The colour is changed so that the second selection can be seen to reset it although the
    // glyphs are left alone.
    text_fg = 9;
    font_select(f.table);
    EXPECT_STREQ(f.ga, "**");
    EXPECT_EQ(text_fg, 15);

    char* before = reinterpret_cast<char*>(font_table);
    // A null table leaves the current font selected.
    font_select(nullptr);
    EXPECT_EQ(reinterpret_cast<char*>(font_table), before);
    // font_table still points into the local font, which is gone when the test ends, so the
    // built-in one is put back.
    font_select(builtin_font);
    EXPECT_STREQ(builtin_font[0], "I");
    EXPECT_EQ(upper_case, 1);
    EXPECT_EQ(glyph_count, 96);
}

TEST(FontSelect, HeaderNumbersReadLikeAtol) {
    SmallFont f;
    std::strcpy(f.w, "x");  // no digits: 0
    f.flags[1] = 'u';         // only an upper-case U turns on folding
    font_select(f.table);
    EXPECT_EQ(glyph_width, 0);
    EXPECT_EQ(upper_case, 0);
    font_select(builtin_font);
}

class TextStack : public ::testing::Test {
protected:
    void SetUp() override {
        machine_test_power_on();
        // The level is a global that a failed test could leave above 0, so it is cleared before
        // and after each test.
        text_stack_level = 0;
        font_select(builtin_font);
        glyph_hook = draw_glyph;
    }
    void TearDown() override {
        text_stack_level = 0;
        font_select(builtin_font);
        glyph_hook = draw_glyph;
    }
};

// Only the address matters: it has to differ from draw_glyph so that a restored hook can be
// recognised.
void hook_a(int16_t) {}

// The defaulted comparison covers just the members listed here, so a new piece of text state goes
// unchecked until it is added. snapshot() fills them by position, and its list must keep the same
// order.
struct Snapshot {
    char** font;
    int16_t x, y;
    uint16_t c2, fg, bg;
    uint8_t opaque;
    uint16_t lo, hi;
    glyph_hook_fn hook;
    uint16_t w, h, first, count, upper;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot() {
    return {font_table, pen_x, pen_y, text_color2, text_fg, text_bg, text_opaque, random_low, random_high, glyph_hook,
            glyph_width, glyph_height, first_code, glyph_count, upper_case};
}

// Each field has its own base number, so two fields swapped by a push or pop would not match. The
// font and the hook are left to the caller.
void set_state(int16_t k) {
    pen_x = int16_t(10 + k);
    pen_y = int16_t(20 + k);
    text_color2 = uint16_t(30 + k);
    text_fg = uint16_t(40 + k);
    text_bg = uint16_t(50 + k);
    text_opaque = uint8_t(k & 1);
    random_low = uint16_t(60 + k);
    random_high = uint16_t(70 + k);
}

TEST_F(TextStack, PopRestoresEverythingPushedIncludingAColourTheReselectionReset) {
    set_state(1);
    Snapshot saved = snapshot();
    text_state_push();
    EXPECT_EQ(text_stack_level, 1);

    SmallFont f;
    // The other font changes the table, the metrics and the folding, so the pop has to bring those
    // back as well as the pen and colours.
    font_select(f.table);  // other metrics, no folding
    set_state(7);
    glyph_hook = hook_a;
    text_state_pop();
    EXPECT_EQ(text_stack_level, 0);
    EXPECT_TRUE(snapshot() == saved);
    EXPECT_EQ(text_fg, 41);  // not the 15 that re-selecting the font sets
}

TEST_F(TextStack, NestedPushesUnwindInOrder) {
    Snapshot s[3];
    for (int16_t k = 0; k < 3; ++k) {
        set_state(k);
        // The middle level gets the other hook, so each of the three pops has to change it or keep
        // it correctly.
        glyph_hook = k == 1 ? hook_a : draw_glyph;
        s[k] = snapshot();
        text_state_push();
    }
    // State 9 matches none of the saved ones, so the first pop must really restore something.
    set_state(9);
    for (int k = 2; k >= 0; --k) {
        text_state_pop();
        EXPECT_TRUE(snapshot() == s[k]) << k;
    }
}

TEST_F(TextStack, PopOnAnEmptyStackChangesNothing) {
    set_state(3);
    Snapshot before = snapshot();
    text_state_pop();
    EXPECT_EQ(text_stack_level, 0);
    EXPECT_TRUE(snapshot() == before);
    // A second pop shows that the level stays at 0 and does not go negative.
    text_state_pop();
    EXPECT_EQ(text_stack_level, 0);
}

TEST_F(TextStack, ASixthPushSavesNothingAndKeepsTheFiveSlots) {
    Snapshot s[6];
    for (int16_t k = 0; k < 6; ++k) {
        set_state(k);
        s[k] = snapshot();
        text_state_push();
        EXPECT_EQ(text_stack_level, k < 5 ? k + 1 : 5);
    }
    // The first pop must give state 4, not 5: the sixth push may not overwrite the top slot.
    set_state(20);
    for (int k = 4; k >= 0; --k) {
        text_state_pop();
        EXPECT_TRUE(snapshot() == s[k]) << k;
    }
    Snapshot last = snapshot();
    text_state_pop();  // the sixth pop: nothing left
    EXPECT_EQ(text_stack_level, 0);
    EXPECT_TRUE(snapshot() == last);
}

}  // namespace
