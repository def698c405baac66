// The title screen as the player sees it: every line in its colour at its
// cells over the picture, and the last line only after the pause.
#include "image/lcr.h"
#include "tests/e2e.h"
#include "tools/png_io.h"
#include "tests/machine_fixture.h"
#include "text/font.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int W = 320, H = 200;

struct TitleLine {
    int column, row;
    uint8_t colour;
    std::string text;
};

const TitleLine TITLE_LINES[] = {
    {5, 10, 7, "BLIP (c) 2026 the BLIP developers"},
    {11, 12, 10, "Player 1 Score: 0"},
    {11, 13, 12, "Player 2 Score: 0"},
    {11, 16, 9, "F1 - Help"},
    {11, 18, 9, "F2 - Setup"},
    {11, 20, 9, "F9 - Reset Scores"},
    {11, 22, 9, "ESC - Quit to DOS"},
    {5, 25, 7, "Any other key to start combat..."},  // after the pause
};
constexpr size_t LINES_BEFORE_PAUSE = 7;

// A 320 x 200 indexed PNG as its pixel indices; empty when it is not one.
std::vector<uint8_t> read_indexed_png(const std::string& path) {
    std::vector<uint8_t> px;
    uint8_t palette[768];
    std::string error;
    if (!png_read_indexed(path, W, H, px, palette, error)) px.clear();
    return px;
}

// A picture in the reader's uncompressed form: no "LCR" signature, then
// width, rows, palette and the raw rows.
std::string raw_picture(uint8_t (*pixel)(int x, int y)) {
    std::string s = "RAW";
    s += '\0';
    for (int v : {W, H, 0}) {
        s += char(v & 0xFF);
        s += char(v >> 8);
    }
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) s += char((i * (c + 1)) % 64);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) s += char(pixel(x, y));
    return s;
}

// The picture behind the text, decoded by the program's own reader.
std::vector<uint8_t> decode_picture(const std::string& path) {
    machine_test_power_on();
    std::vector<uint8_t> px(size_t(W * H));
    rixfile_open(path.c_str());
    uint8_t palette[768];
    rixfile_palette(palette);
    rixfile_decode(0, 0, W, H, px.data());
    rixfile_close();
    return px;
}

bool ink(char ch, int i, int j) {
    if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    const char* g = builtin_font[10 + (ch - 32)];
    char v = g[j * 8 + i];
    return v == '*' || v == 1;  // text form, or already converted in this process
}

void print_line(std::vector<uint8_t>& screen, const TitleLine& l) {
    for (size_t k = 0; k < l.text.size(); ++k) {
        int x0 = (l.column - 1 + int(k)) * 8, y0 = (l.row - 1) * 8;
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 8; ++i)
                if (ink(l.text[k], i, j)) screen[size_t((y0 + j) * W + x0 + i)] = l.colour;
    }
}

// Where a shot differs from what it should be, named by line and character.
std::string differences(const std::vector<uint8_t>& shot, const std::vector<uint8_t>& want) {
    if (shot.size() != want.size()) return "not a 320 x 200 indexed PNG";
    std::string out;
    int n = 0;
    for (int p = 0; p < W * H; ++p) {
        if (shot[size_t(p)] == want[size_t(p)]) continue;
        if (++n > 8) continue;
        int x = p % W, y = p / W;
        out += "(" + std::to_string(x) + "," + std::to_string(y) + ") cell " + std::to_string(x / 8 + 1) + "," +
               std::to_string(y / 8 + 1) + ": " + std::to_string(shot[size_t(p)]) + " not " +
               std::to_string(want[size_t(p)]) + "\n";
    }
    if (n) out += std::to_string(n) + " pixels differ";
    return out;
}

TEST(TitleScreen, EveryLineInItsColourAtItsCellsAndTheLastAfterThePause) {
    // With the build's pictures when there are some; otherwise uncompressed
    // stand-ins, the title one patterned so the text's cells are seen to keep
    // the picture wherever a glyph has no ink.
    BlipSetup setup;
    if (!file_exists(std::string(BLIP_GAME_DIR) + "/vant.lcr"))
        setup.files.push_back({"vant.lcr", raw_picture([](int, int) { return uint8_t(0); })});
    if (!file_exists(std::string(BLIP_GAME_DIR) + "/bpttl001.lcr"))
        setup.files.push_back({"bpttl001.lcr", raw_picture([](int x, int y) { return uint8_t((x + 2 * y) % 251); })});
    const int shots = 260;
    for (int t = 1; t <= shots; ++t) setup.script += "wait 1\nscreenshot s" + std::to_string(t) + ".png\n";
    BlipRun r = run_blip(setup);
    ASSERT_EQ(r.status, 124) << r.out << r.err;

    std::vector<uint8_t> picture = decode_picture(r.dir + "/bpttl001.lcr");
    std::vector<uint8_t> before_pause = picture;
    for (size_t k = 0; k < LINES_BEFORE_PAUSE; ++k) print_line(before_pause, TITLE_LINES[k]);
    std::vector<uint8_t> complete = before_pause;
    print_line(complete, TITLE_LINES[LINES_BEFORE_PAUSE]);

    std::vector<std::vector<uint8_t>> shot(shots + 1);
    for (int t = 1; t <= shots; ++t) shot[size_t(t)] = read_indexed_png(r.dir + "/s" + std::to_string(t) + ".png");
    ASSERT_EQ(differences(shot[shots], complete), "") << "the finished title screen, " << r.dir << "/s" << shots
                                                      << ".png";

    int paused = 0, finished = 0;
    for (int t = 1; t <= shots && !finished; ++t) {
        if (!paused && shot[size_t(t)] == before_pause) paused = t;
        if (shot[size_t(t)] == complete) finished = t;
    }
    ASSERT_GT(paused, 0) << "no shot shows the title without its last line";
    // wait_ticks (15) lasts between 14 and 15 ticks, or a little less when the
    // tick has just changed as it begins; shots are taken on tick boundaries,
    // so the count seen is one either side of that.
    EXPECT_GE(finished - paused, 13);
    EXPECT_LE(finished - paused, 16);
    for (int t = paused; t < finished; ++t)
        EXPECT_EQ(differences(shot[size_t(t)], before_pause), "") << "during the pause, shot " << t;
}

}  // namespace

namespace {

// F9 draws the title again, and its last line comes after the same pause:
// shots taken at each tick after the key show it from the 14th on.
TEST(TitleScreen, AfterF9TheLastLineComesFourteenTicksAfterTheKey) {
    BlipSetup setup;
    // Shot kN is taken N ticks after the key went down.
    setup.script = "wait 300\nscreenshot before.png\ndown f9\nwait 1\nup f9\nscreenshot k1.png\n";
    const int shots = 20;
    for (int t = 2; t <= shots; ++t) setup.script += "wait 1\nscreenshot k" + std::to_string(t) + ".png\n";
    BlipRun r = run_blip(setup);
    ASSERT_EQ(r.status, 124) << r.out << r.err;
    std::vector<uint8_t> complete = read_indexed_png(r.dir + "/before.png");
    ASSERT_FALSE(complete.empty());
    int first_complete = 0, without_last_line = 0;
    for (int t = 1; t <= shots && !first_complete; ++t) {
        if (read_indexed_png(r.dir + "/k" + std::to_string(t) + ".png") == complete) first_complete = t;
        else without_last_line = t;
    }
    EXPECT_EQ(first_complete, 14);
    EXPECT_EQ(without_last_line, 13);
}

}  // namespace
