// The logo and the title picture as the player sees them: screenshots of a
// headless run, compared with the pictures in the game's folder.
#include "tests/e2e.h"
#include "tools/lcr_file.h"
#include "tools/png_io.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

lcr_picture load(const char* name) {
    std::ifstream f(std::string(BLIP_GAME_DIR) + "/" + name, std::ios::binary);
    bytes file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    lcr_picture pic;
    std::string error;
    EXPECT_TRUE(lcr_parse(file, pic, error)) << name << ": " << error;
    return pic;
}

struct Shot {
    bool graphics = false;  // a 320 x 200 indexed screenshot
    bytes pixels;
    bytes dac;              // 6-bit components, as the DAC held them
};

Shot shot(const std::string& path) {
    Shot s;
    uint8_t rgb8[768];
    std::string error;
    if (!png_read_indexed(path, 320, 200, s.pixels, rgb8, error)) return s;
    s.graphics = true;
    for (int i = 0; i < 768; ++i) s.dac.push_back(uint8_t((rgb8[i] * 63 + 127) / 255));
    return s;
}

// Text rows of the title screen (1-based), where its lines are printed.
bool title_text_row(int y) {
    for (int row : {10, 12, 13, 16, 18, 20, 22, 25})
        if (y >= (row - 1) * 8 && y < row * 8) return true;
    return false;
}

bool shows(const Shot& s, const lcr_picture& pic, bool skip_text_rows) {
    if (!s.graphics) return false;
    for (int y = 0; y < 200; ++y) {
        if (skip_text_rows && title_text_row(y)) continue;
        for (int x = 0; x < 320; ++x)
            if (s.pixels[size_t(y * 320 + x)] != pic.pixels[size_t(y * 320 + x)]) return false;
    }
    return true;
}

// Which load of an 8-step fade the first half of the DAC shows: step i of
// from -> to is from + (to - from) * i / 8, truncated toward zero (the second
// half may still hold the load before). -1: none.
int fade_step(const Shot& s, const uint8_t* from, const uint8_t* to) {
    for (int i = 0; i <= 8; ++i) {
        bool all = true;
        for (int c = 0; c < 384 && all; ++c) all = s.dac[size_t(c)] == uint8_t(from[c] + (to[c] - from[c]) * i / 8);
        if (all) return i;
    }
    return -1;
}

// A script taking a screenshot at every tick, with keys pressed at given ticks.
std::string script(int ticks, std::vector<int> presses) {
    std::string s;
    for (int t = 0; t < ticks; ++t) {
        s += "screenshot s" + std::to_string(t) + ".png\n";
        bool press = false;
        for (int p : presses) press = press || p == t;
        s += press ? "press space\n" : "wait 1\n";
    }
    return s;
}

struct Timeline {
    std::vector<Shot> shots;
    int first_logo = -1, last_logo = -1, first_title = -1;
};

Timeline run(int ticks, std::vector<int> presses) {
    BlipRun r = run_blip({.script = script(ticks, presses)});
    EXPECT_EQ(r.status, 124) << r.err;
    static const lcr_picture logo = load("vant.lcr"), title = load("bpttl001.lcr");
    Timeline t;
    for (int i = 0; i < ticks; ++i) {
        t.shots.push_back(shot(r.dir + "/s" + std::to_string(i) + ".png"));
        if (shows(t.shots.back(), logo, false)) {
            if (t.first_logo < 0) t.first_logo = i;
            t.last_logo = i;
        }
        if (t.first_title < 0 && shows(t.shots.back(), title, true)) t.first_title = i;
    }
    return t;
}

const uint8_t BLACK[768] = {};

TEST(LogoScreen, FadesInFromBlackToItsPalette) {
    lcr_picture logo = load("vant.lcr");
    Timeline t = run(20, {});
    ASSERT_GE(t.first_logo, 0) << "the logo never showed";
    int last = -1;
    bool partial = false;
    for (int i = t.first_logo; i < 20; ++i) {
        int step = fade_step(t.shots[size_t(i)], BLACK, logo.palette);
        ASSERT_GE(step, 0) << "tick " << i << ": not a step of the fade-in";
        EXPECT_GE(step, last) << "tick " << i << ": the fade went backwards";
        partial = partial || (step > 0 && step < 8);
        last = step;
    }
    EXPECT_TRUE(partial) << "no shot caught the fade half way";
    EXPECT_EQ(t.shots.back().dac, bytes(logo.palette, logo.palette + 768)) << "faded in completely";
}

TEST(LogoScreen, FadesOutAfterAKeyAndGivesWayToTheTitle) {
    lcr_picture logo = load("vant.lcr"), title = load("bpttl001.lcr");
    Timeline t = run(100, {70});
    ASSERT_GE(t.last_logo, 70);
    bool partial = false;
    for (int i = 70; i <= t.last_logo; ++i) {
        int step = fade_step(t.shots[size_t(i)], logo.palette, BLACK);
        partial = partial || (step > 0 && step < 8);
    }
    EXPECT_TRUE(partial) << "no shot caught the fade-out half way";
    ASSERT_GT(t.first_title, t.last_logo);
    EXPECT_LE(t.first_title, 70 + 12) << "the title follows a key within a few ticks";
}

TEST(LogoScreen, IsHeldFiftyTicksWhateverKeysArePressedEarly) {
    Timeline t = run(130, {5, 20, 35, 45});
    ASSERT_GE(t.first_logo, 0);
    EXPECT_GE(t.last_logo, t.first_logo + 50) << "early keys shortened the logo";
    ASSERT_GE(t.first_title, 0) << "the logo never ended";
    EXPECT_GT(t.first_title, t.first_logo + 100) << "with no later key it stays until 100 ticks have passed";
}

TEST(LogoScreen, EndsByItselfAfterAHundredTicks) {
    Timeline t = run(140, {});
    ASSERT_GE(t.first_logo, 0);
    EXPECT_GE(t.last_logo, t.first_logo + 95);
    ASSERT_GE(t.first_title, 0) << "the logo never ended";
    EXPECT_LE(t.first_title, t.first_logo + 115);
}

TEST(LogoScreen, AKeyAfterFiftyTicksEndsItAndIsNotPassedOn) {
    Timeline t = run(120, {66});
    ASSERT_GE(t.first_logo, 0);
    ASSERT_GE(t.first_title, 0);
    EXPECT_LT(t.first_title, 66 + 12);
    for (int i = t.first_title; i < 120; ++i)
        EXPECT_TRUE(t.shots[size_t(i)].graphics && !t.shots[size_t(i)].pixels.empty()) << "tick " << i << ": the title went away";
    // The title waits for a key after 15 ticks: a key passed on would start a match.
    const lcr_picture title = load("bpttl001.lcr");
    EXPECT_TRUE(shows(t.shots.back(), title, true)) << "still on the title screen";
}

TEST(TitlePicture, ShowsAtOnceWithItsOwnColours) {
    lcr_picture title = load("bpttl001.lcr");
    Timeline t = run(140, {});
    ASSERT_GE(t.first_title, 0);
    EXPECT_EQ(t.shots[size_t(t.first_title)].dac, bytes(title.palette, title.palette + 768))
        << "the first shot of the title already has all its colours";
}

TEST(TitlePicture, HasTheSixteenStandardColoursAndAQuietTextArea) {
    lcr_picture title = load("bpttl001.lcr");
    const uint8_t standard[48] = {0,  0,  0,  0,  0,  42, 0,  42, 0,  0,  42, 42, 42, 0,  0,  42, 0,  42, 42, 21, 0,  42, 42, 42,
                                  21, 21, 21, 21, 21, 63, 21, 63, 21, 21, 63, 63, 63, 21, 21, 63, 21, 63, 63, 63, 21, 63, 63, 63};
    EXPECT_EQ(bytes(title.palette, title.palette + 48), bytes(standard, standard + 48));
    // Around the text lines only dim stars (no component above 16 of 63);
    // on the text rows themselves nothing above 8.
    int bright = 0;
    for (int y = 72; y < 200; ++y) {
        if (y >= 184 && y < 192) continue;
        int limit = title_text_row(y) ? 8 : 16;
        for (int x = 32; x < 300; ++x) {
            const uint8_t* c = title.palette + 3 * title.pixels[size_t(y * 320 + x)];
            if (c[0] > limit || c[1] > limit || c[2] > limit) ++bright;
        }
    }
    EXPECT_EQ(bright, 0);
}

// ---- damaged picture files ----------------------------------------------------------------
// (Uncompressed pictures are never refused: they show what they hold, see
// pictures_held_e2e_test.cpp.)

std::string game_file(const char* name) {
    std::ifstream f(std::string(BLIP_GAME_DIR) + "/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

struct Damage {
    const char* name;
    const char* file;  // which picture is damaged
    std::string (*content)();
    const char* clue;
};

const Damage DAMAGES[] = {
    {"logo_cut_in_its_table", "vant.lcr", [] { return game_file("vant.lcr").substr(0, 1200); },
     "vant.lcr: truncated: line table cut short"},
    {"logo_cut_in_its_rows", "vant.lcr", [] { return game_file("vant.lcr").substr(0, 9000); },
     "vant.lcr: truncated: line table points past the end"},
    {"logo_random_table", "vant.lcr", [] { return game_file("vant.lcr").substr(0, 778) + lcg_bytes(20000, 2); },
     "vant.lcr: row too long"},
    {"title_random_bytes", "bpttl001.lcr", [] { return "LCR" + lcg_bytes(30000, 3); }, "bpttl001.lcr: "},
};

class DamagedPicture : public ::testing::TestWithParam<Damage> {};

// Never a crash: the run stops with the picture error's code and a clue that
// names the file and what is wrong with it.
TEST_P(DamagedPicture, StopsWithCode40AndSaysWhy) {
    const Damage& d = GetParam();
    BlipRun r = run_blip({.script = "wait 300\n", .files = {{d.file, d.content()}}});
    EXPECT_EQ(r.status, 40) << r.out << r.err;
    EXPECT_NE(r.out.find("file err"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("clue:'rixfile: ") + d.clue), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedPicture, ::testing::ValuesIn(DAMAGES),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
