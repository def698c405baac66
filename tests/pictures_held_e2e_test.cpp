// Pictures the game shows as their files hold them, seen in screenshots of a
// headless run: uncompressed pictures shorter than their rows (FFh past the
// end of the file), and compressed pictures with a line table of more than
// 16383 rows, shown where memory holds the table and a clear stop where not.
#include "tests/e2e.h"
#include "tests/lcr_fixture.h"
#include "tools/lcr_file.h"
#include "tools/png_io.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

std::string as_string(const bytes& b) { return std::string(b.begin(), b.end()); }
bytes as_bytes(const std::string& s) { return bytes(s.begin(), s.end()); }

// Pixels in 0..199, never FFh, so a byte past the end of the file shows.
lcr_picture pattern() {
    lcr_picture pic;
    for (int i = 0; i < 768; ++i) pic.palette[i] = uint8_t((i * 5) % 64);
    pic.pixels.resize(64000);
    for (size_t y = 0; y < 200; ++y)
        for (size_t x = 0; x < 320; ++x) pic.pixels[y * 320 + x] = uint8_t((x * 3 + y * 7) % 200);
    return pic;
}

// Text rows of the title screen (1-based), where its lines are printed over the picture.
bool title_text_row(size_t y) {
    for (size_t row : {10, 12, 13, 16, 18, 20, 22, 25})
        if (y >= (row - 1) * 8 && y < row * 8) return true;
    return false;
}

// What a 320-wide decode of an uncompressed file puts at (x, y): the byte at
// 778 + y x width + x, FFh past the end. (Widths of 320 and more; a short
// header reads as width 0, and then the file holds no pixel bytes at all.)
uint8_t raw_pixel(const bytes& file, size_t x, size_t y) {
    size_t width = file.size() >= 6 ? size_t(file[4] | file[5] << 8) : 0;
    size_t at = 778 + y * width + x;
    return at < file.size() ? file[at] : 0xFF;
}

struct HeldCase {
    const char* name;
    const char* file;  // the picture replaced
    std::string (*content)();
    int shot_at;       // tick of the screenshot: the logo at 30, the title at 200
};

const HeldCase HELD[] = {
    {"title_cut_inside_row_110", "bpttl001.lcr",
     [] { return as_string(lcr_build(pattern(), false)).substr(0, 778 + 320 * 110 + 17); }, 200},
    {"title_empty", "bpttl001.lcr", [] { return std::string(); }, 200},
    {"title_header_only", "bpttl001.lcr", [] { return as_string(lcr_build(pattern(), false)).substr(0, 400); }, 200},
    {"logo_empty", "vant.lcr", [] { return std::string(); }, 30},
    // Width 33150 from the noise: rows 0..2 lie in the file, the rest past its end.
    {"logo_random_bytes", "vant.lcr", [] { return "XYZ" + lcg_bytes(99997, 1); }, 30},
};

class HeldPicture : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldPicture, ShowsItsBytesAndFFhPastTheEnd) {
    const HeldCase& c = GetParam();
    std::string content = c.content();
    BlipRun r = run_blip({.script = "wait " + std::to_string(c.shot_at) + "\nscreenshot s.png\n",
                          .files = {{c.file, content}}});
    EXPECT_EQ(r.status, 124) << r.out << r.err;
    bytes pixels;
    uint8_t rgb8[768];
    std::string error;
    ASSERT_TRUE(png_read_indexed(r.dir + "/s.png", 320, 200, pixels, rgb8, error)) << error;
    bool title = std::string(c.file) == "bpttl001.lcr";
    bytes file = as_bytes(content);
    size_t ff = 0;
    for (size_t y = 0; y < 200; ++y) {
        if (title && title_text_row(y)) continue;
        for (size_t x = 0; x < 320; ++x) {
            uint8_t want = raw_pixel(file, x, y);
            ASSERT_EQ(pixels[y * 320 + x], want) << c.name << " at " << x << ", " << y;
            ff += want == 0xFF;
        }
    }
    EXPECT_GT(ff, 0u) << c.name << ": some of the picture lies past the end";
}

INSTANTIATE_TEST_SUITE_P(Table, HeldPicture, ::testing::ValuesIn(HELD),
                         [](const auto& p) { return std::string(p.param.name); });

// The short title's screen in detail: row 109 whole, row 110 up to its 17th
// pixel, the rest of the screen FFh around the text lines.
TEST(CutTitle, EndsInTheMiddleOfARow) {
    lcr_picture pic = pattern();
    std::string content = as_string(lcr_build(pic, false)).substr(0, 778 + 320 * 110 + 17);
    BlipRun r = run_blip({.script = "wait 200\nscreenshot s.png\n", .files = {{"bpttl001.lcr", content}}});
    bytes pixels;
    uint8_t rgb8[768];
    std::string error;
    ASSERT_TRUE(png_read_indexed(r.dir + "/s.png", 320, 200, pixels, rgb8, error)) << error;
    EXPECT_EQ(bytes(pixels.begin() + 109 * 320, pixels.begin() + 110 * 320 + 17),
              bytes(pic.pixels.begin() + 109 * 320, pic.pixels.begin() + 110 * 320 + 17));
    EXPECT_EQ(bytes(pixels.begin() + 110 * 320 + 17, pixels.begin() + 111 * 320), bytes(320 - 17, 0xFF));
    EXPECT_EQ(bytes(pixels.begin() + 180 * 320, pixels.begin() + 184 * 320), bytes(4 * 320, 0xFF));
}

// ---- a line table of 65536 entries (256 KB) ----

std::string game_file(const char* name) { return read_file(std::string(BLIP_GAME_DIR) + "/" + name); }

std::string tall_title() { return as_string(lcr_with_rows(as_bytes(game_file("bpttl001.lcr")), 65535)); }

TEST(TallPicture, ATitleOf65535RowsShowsWhereItsTableFits) {
    lcr_picture title;
    std::string error;
    ASSERT_TRUE(lcr_parse(as_bytes(game_file("bpttl001.lcr")), title, error)) << error;
    BlipRun r = run_blip({.script = "wait 200\nscreenshot s.png\n", .files = {{"bpttl001.lcr", tall_title()}}});
    EXPECT_EQ(r.status, 124) << r.out << r.err;
    bytes pixels;
    uint8_t rgb8[768];
    ASSERT_TRUE(png_read_indexed(r.dir + "/s.png", 320, 200, pixels, rgb8, error)) << error;
    for (size_t y = 0; y < 200; ++y) {
        if (title_text_row(y)) continue;
        for (size_t x = 0; x < 320; ++x) ASSERT_EQ(pixels[y * 320 + x], title.pixels[y * 320 + x]) << x << ", " << y;
    }
}

// 300 KB is enough for the game with its own title, not for a 256 KB table besides.
TEST(TallPicture, ATitleWhoseTableDoesNotFitStopsWithCode10) {
    BlipRun plain = run_blip({.script = "wait 200\n", .env = {"BLIP_MEM=300"}});
    EXPECT_EQ(plain.status, 124) << plain.out;
    BlipRun r = run_blip({.script = "wait 200\n", .env = {"BLIP_MEM=300"}, .files = {{"bpttl001.lcr", tall_title()}}});
    EXPECT_EQ(r.status, 10) << r.out << r.err;
    EXPECT_NE(r.out.find("insufficient conventional ram available"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("clue:'rixfile: llutable/oneline'"), std::string::npos) << r.out;
}

}  // namespace
