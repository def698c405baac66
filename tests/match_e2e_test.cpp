// Matches played end to end through the headless machine with a fixed clock
// (so the random start positions are the same on every run): hits and
// scores as the next title screen shows them, the end of a match after the
// explosions, the in-match keys, the pause; and the title lettering.
#include "game/draw.h"
#include "game/match.h"
#include "game/settings.h"
#include "tests/case_name.h"
#include "tests/e2e.h"
#include "tests/machine_fixture.h"
#include "tests/title_shot.h"
#include "video/modes.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// ---- the lettering table ----

TEST(LogoStrokes, ThirtyEntriesSixGlyphs350UnitsWideAndTheEndWord) {
    int strokes = 0, advances = 0, pen = 0, lo = 999, hi = -999;
    int i = 0;
    for (; logo_strokes[i] != -1; i += 4) {
        ASSERT_LT(i, 120);
        const int16_t* e = logo_strokes + i;
        if (e[0] == -2) {
            EXPECT_EQ(e[1], 60);
            pen += e[1];
            ++advances;
            continue;
        }
        ++strokes;
        for (int k = 0; k < 4; k += 2) {
            EXPECT_GE(e[k], 0);
            EXPECT_LE(e[k], 50) << "inside the 50-unit glyph cell";
            EXPECT_GE(e[k + 1], 0);
            EXPECT_LE(e[k + 1], 100);
            lo = std::min(lo, pen + e[k]);
            hi = std::max(hi, pen + e[k]);
        }
    }
    EXPECT_EQ(i, 120);
    EXPECT_EQ(strokes, 25);
    EXPECT_EQ(advances, 5);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 350);
    EXPECT_EQ(sizeof logo_strokes / sizeof logo_strokes[0], 121u);
}

TEST(LogoStrokes, DrawnCentredAndScaledInWhite) {
    machine_test_power_on();
    settings_defaults();
    settings.vidmode = 2;
    settings_derive();
    bpgraf_init();  // 640 x 480: world units × 4/5
    logo_strokes_draw();
    auto pixel = [](int px, int py) {
        int c = 0;
        for (int p = 0; p < 4; ++p)
            if (plane_buf[p][py * bytes_per_line + px / 8] & (0x80 >> (px % 8))) c |= 1 << p;
        return c;
    };
    // The B's upright: x0 = (800 - 437.5) / 2 = 181, then one advance of 75
    // world units; y 50..175.
    EXPECT_EQ(pixel(256 * 4 / 5, 90), 15);
    EXPECT_EQ(pixel(256 * 4 / 5, 50 * 4 / 5), 15);
    EXPECT_EQ(pixel(256 * 4 / 5, 175 * 4 / 5), 15);
    EXPECT_EQ(pixel(256 * 4 / 5, 176 * 4 / 5 + 1), 0) << "nothing below the lettering";
    EXPECT_EQ(pixel(100, 90), 0) << "nothing left of it";
    bpgraf_free();
}

// The lettering's world box: x0 = trunc((800 - 350 x 1.25) / 2) = 181, the
// last glyph's right edge trunc(181 + 5 x 75 + 50 x 1.25) = 618; y from 50 to
// trunc(100 x 1.25 + 50) = 175. On the screen each is scaled and truncated.
// Every lit pixel lies inside, each side is reached, and the pending
// rectangle is the same box: nothing above it, below it or beside it.
TEST(LogoStrokes, FillExactlyTheirBoxInEveryMode) {
    struct Box {
        int16_t vidmode;
        int left, right, top, bottom;
    };
    const Box boxes[] = {
        {1, 72, 247, 16, 58},     // x 2/5, y 1/3
        {2, 144, 494, 40, 140},   // 4/5
        {3, 181, 618, 50, 175},   // 1/1
    };
    for (const Box& b : boxes) {
        machine_test_power_on();
        settings_defaults();
        settings.vidmode = b.vidmode;
        settings_derive();
        bpgraf_init();
        dirty_rect.count = 0;
        logo_strokes_draw();
        int left = 9999, right = -1, top = 9999, bottom = -1;
        for (int y = 0; y < int(mode_height); ++y)
            for (int x = 0; x < int(mode_width); ++x) {
                int c = 0;
                for (int p = 0; p < 4; ++p)
                    if (plane_buf[p][size_t(y) * bytes_per_line + size_t(x / 8)] & (0x80 >> (x % 8))) c |= 1 << p;
                if (c == 0) continue;
                EXPECT_EQ(c, 15) << "mode " << b.vidmode;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        EXPECT_EQ(left, b.left) << "mode " << b.vidmode;
        EXPECT_EQ(right, b.right) << "mode " << b.vidmode;
        EXPECT_EQ(top, b.top) << "mode " << b.vidmode << ": nothing above the lettering";
        EXPECT_EQ(bottom, b.bottom) << "mode " << b.vidmode;
        EXPECT_EQ(dirty_rect.left, b.left) << "mode " << b.vidmode;
        EXPECT_EQ(dirty_rect.right, b.right) << "mode " << b.vidmode;
        EXPECT_EQ(dirty_rect.top, b.top) << "mode " << b.vidmode;
        EXPECT_EQ(dirty_rect.bottom, b.bottom) << "mode " << b.vidmode;
        bpgraf_free();
    }
}

// ---- screenshots ----

bool in_match(const Picture& p) { return p.width == 640 && p.height == 480; }
bool on_title(const Picture& p) { return p.width == 320 && p.height == 200; }

// How many pixels of the match picture in the box around a screen point are
// in the colours of explosions and rays but not of the ships or shots.
int fire_pixels(const Picture& p, int cx, int cy, int r) {
    int n = 0;
    for (int y = std::max(0, cy - r); y < std::min(p.height, cy + r); ++y)
        for (int x = std::max(0, cx - r); x < std::min(p.width, cx + r); ++x) {
            int c = p.at(x, y);
            n += c == 14 || c == 4 || c == 13;
        }
    return n;
}

BlipSetup game(const std::string& script) {
    BlipSetup s;
    s.script = script;
    s.env = {"BLIP_CLOCK=10:00:00"};
    return s;
}

Picture shot(const BlipRun& r, const char* name) { return read_png(r.dir + "/" + name); }

// The script's clock: the title is up at tick 200 and "press space" starts the
// match; its 50 frames of lettering and rays last until about tick 226. At
// 10:00:00 player 1 starts at (172, 132), player 2 at (752, 481).
const char MATCH_START[] = "wait 200\nscreenshot title0.png\npress space\nwait 26\n";

std::string presses(const char* keys, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::string("down ") + keys + "\nwait 1\nup " + keys + "\nwait 1\n";
    return s;
}

// Player 1 turns to heading 39, thrusts briefly (thrust ticks) and fires a
// shot every two ticks; one of them reaches player 2 at about tick 251.
std::string player1_attack(int shots, int thrust = 3) {
    return "down 2\nwait 8\nup 2\ndown 3\nwait " + std::to_string(thrust) + "\nup 3\n" + presses("4", shots);
}

// ---- scenarios ----

TEST(MatchE2E, LogoIsHeldForTheRayFramesThenWiped) {
    BlipRun r = run_blip(game("wait 200\npress space\nwait 6\nscreenshot logo.png\nwait 22\nscreenshot play.png\n"));
    EXPECT_EQ(r.status, 124);
    Picture logo = shot(r, "logo.png"), play = shot(r, "play.png");
    ASSERT_TRUE(in_match(logo));
    ASSERT_TRUE(in_match(play));
    // The B's upright in the lettering band (screen y 40..140).
    int white_logo = 0, white_play = 0;
    for (int y = 40; y <= 140; ++y) {
        white_logo += logo.at(204, y) == 15;
        white_play += play.at(204, y) == 15;
    }
    EXPECT_GT(white_logo, 90);
    EXPECT_EQ(white_play, 0) << "wiped after the 50 frames";
    EXPECT_GT(fire_pixels(logo, 320, 240, 40), 0) << "the sun's rays flicker meanwhile";
}

TEST(MatchE2E, APlayer1ShotScoresTwoAndTheMatchEndsFortyFramesLater) {
    std::string script = std::string(MATCH_START) + player1_attack(8) +
                         // tick 254: turn away from the sun and thrust out of its reach
                         "screenshot exploding.png\n"
                         "down 2\nwait 8\nup 2\ndown 3\nwait 6\nscreenshot still.png\nwait 4\nup 3\n"
                         "wait 10\nscreenshot title1.png\nwait 20\n"
                         // a second match without a key: player 2 falls into the sun at 0 points
                         "press space\nwait 200\nscreenshot title2.png\n"
                         // F9 on the title: both scores back to 0
                         "press f9\nwait 30\nscreenshot title3.png\n";
    BlipRun r = run_blip(game(script));
    EXPECT_EQ(r.status, 124);
    Picture title0 = shot(r, "title0.png"), exploding = shot(r, "exploding.png"), still = shot(r, "still.png");
    Picture title1 = shot(r, "title1.png"), title2 = shot(r, "title2.png");
    ASSERT_TRUE(on_title(title0));
    ASSERT_TRUE(in_match(exploding));
    // Player 2 near world (723, 466): screen (578, 373).
    EXPECT_GT(fire_pixels(exploding, 578, 373, 40), 20) << "debris around player 2";
    EXPECT_TRUE(in_match(still)) << "17 ticks after the hit the explosion is still on";
    ASSERT_TRUE(on_title(title1)) << "the match is over about 40 frames after the hit";
    expect_score(title1, title0, 1, TWO);
    expect_score(title1, title0, 2, ZERO);
    ASSERT_TRUE(on_title(title2));
    expect_score(title2, title0, 1, TWO);
    expect_score(title2, title0, 2, ZERO);
    Picture title3 = shot(r, "title3.png");
    ASSERT_TRUE(on_title(title3));
    expect_score(title3, title0, 1, ZERO);
    expect_score(title3, title0, 2, ZERO);
}

TEST(MatchE2E, AShipHitWhileTheOtherExplodesProlongsTheMatchAndTheSunTakesAPoint) {
    // The same attack with a tick more thrust: player 1 drifts on into the
    // sun while player 2 explodes.
    std::string script = std::string(MATCH_START) + player1_attack(12, 4) +
                         "wait 13\nscreenshot prolonged.png\nwait 20\nscreenshot title1.png\n";
    BlipRun r = run_blip(game(script));
    Picture title0 = shot(r, "title0.png"), prolonged = shot(r, "prolonged.png"), title1 = shot(r, "title1.png");
    EXPECT_TRUE(in_match(prolonged)) << "tick 275: player 2's explosion is over, player 1's is not";
    ASSERT_TRUE(on_title(title1));
    expect_score(title1, title0, 1, ONE);
    expect_score(title1, title0, 2, ZERO);
}

TEST(MatchE2E, AMutualKillScoresBothAndEndsWhenBothExplosionsAreOver) {
    std::string script = std::string(MATCH_START) +
                         "down 2\ndown kp2\nwait 8\nup 2\nwait 2\nup kp2\n"
                         "down 3\ndown kp3\nwait 3\nup 3\nup kp3\n";
    for (int i = 0; i < 10; ++i) script += "down 4\ndown enter\nwait 1\nup 4\nup enter\nwait 1\n";
    script += "screenshot both.png\nwait 30\nscreenshot title1.png\n";
    BlipRun r = run_blip(game(script));
    Picture title0 = shot(r, "title0.png"), both = shot(r, "both.png"), title1 = shot(r, "title1.png");
    ASSERT_TRUE(in_match(both));
    EXPECT_GT(fire_pixels(both, 258, 145, 40), 20) << "debris around player 1";
    EXPECT_GT(fire_pixels(both, 538, 333, 40), 20) << "debris around player 2";
    ASSERT_TRUE(on_title(title1));
    expect_score(title1, title0, 1, TWO);
    expect_score(title1, title0, 2, TWO);
}

struct KeyCase {
    const char* what;
    const char* keys;  // script lines during play
    bool ends;         // back on the title screen
};

class InMatchKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(InMatchKeys, EndTheMatchOrNot) {
    const KeyCase& c = GetParam();
    BlipRun r = run_blip(game(std::string(MATCH_START) + "wait 10\n" + c.keys + "wait 3\nscreenshot after.png\n"));
    EXPECT_EQ(r.status, 124) << c.what;
    Picture after = shot(r, "after.png");
    EXPECT_EQ(on_title(after), c.ends) << c.what;
    EXPECT_EQ(in_match(after), !c.ends) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, InMatchKeys,
    ::testing::Values(KeyCase{"ESC held", "down esc\nwait 1\nup esc\n", true},
                      KeyCase{"ESC down and up between two frames", "down esc\nup esc\n", false},
                      KeyCase{"F10 tapped between two frames", "down f10\nup f10\n", true},
                      KeyCase{"F10 held", "press f10\n", true},
                      KeyCase{"a player's keys", "press 1\npress kp3\npress 4\n", false}),
    [](const auto& p) { return case_name(p.param.what); });

TEST(MatchE2E, EscAtThePauseEndsTheProgramWithStatusZero) {
    BlipRun r = run_blip(game(std::string(MATCH_START) + "wait 5\npress p\nwait 3\nscreenshot paused.png\n"
                                                         "press esc\nwait 10\ntextshot exit.txt\npress space\nwait 10\n"));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(in_match(shot(r, "paused.png"))) << "the match picture stays up during the pause";
    std::vector<std::string> lines = textshot_lines(read_file(r.dir + "/exit.txt"));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[1].find("Thank you for playing BLIP!"), std::string::npos);
}

TEST(MatchE2E, AnyOtherKeyAtThePauseResumesTheMatch) {
    BlipRun r = run_blip(game(std::string(MATCH_START) + "wait 5\npress p\nwait 20\nscreenshot p1.png\nwait 5\n"
                                                         "screenshot p2.png\npress space\nwait 5\nscreenshot r1.png\n"
                                                         "wait 10\nscreenshot r2.png\n"));
    EXPECT_EQ(r.status, 124);
    Picture p1 = shot(r, "p1.png"), p2 = shot(r, "p2.png"), r1 = shot(r, "r1.png"), r2 = shot(r, "r2.png");
    ASSERT_TRUE(in_match(p1));
    ASSERT_TRUE(in_match(r2));
    EXPECT_EQ(p1.index, p2.index) << "nothing moves during the pause";
    EXPECT_NE(r1.index, r2.index) << "the ships fly on afterwards";
}

TEST(MatchE2E, TwoKeysTogetherAtThePauseResumeAsOneKeyDoes) {
    // After the resume player 1 turns and fires, or does nothing; then ESC
    // goes back to the title as in any match.
    auto run = [](const std::string& resume, const std::string& play) {
        return run_blip(game(std::string(MATCH_START) + "wait 5\npress p\nwait 5\n" + resume + "wait 2\n" + play +
                             "wait 2\nscreenshot after.png\npress esc\nwait 30\nscreenshot esc.png\n"));
    };
    const std::string turn_and_fire = "down 1\ndown 4\nwait 12\nup 1\nup 4\n", nothing = "wait 12\n";
    for (const char* resume : {"press a\n", "down a\ndown s\nup a\nup s\n"}) {
        SCOPED_TRACE(resume);
        BlipRun played = run(resume, turn_and_fire), still = run(resume, nothing);
        for (const BlipRun* r : {&played, &still}) {
            EXPECT_EQ(r->status, 124) << r->err;
            EXPECT_TRUE(on_title(shot(*r, "esc.png")));
        }
        EXPECT_NE(shot(played, "after.png").index, shot(still, "after.png").index) << "the ship answers the keys";
    }
}

TEST(MatchE2E, F9ClearsBothScoresWhenBothHavePoints) {
    // The mutual kill: both players at 2.
    std::string script = std::string(MATCH_START) +
                         "down 2\ndown kp2\nwait 8\nup 2\nwait 2\nup kp2\n"
                         "down 3\ndown kp3\nwait 3\nup 3\nup kp3\n";
    for (int i = 0; i < 10; ++i) script += "down 4\ndown enter\nwait 1\nup 4\nup enter\nwait 1\n";
    script += "wait 30\nscreenshot scored.png\npress f9\nwait 30\nscreenshot cleared.png\n";
    BlipRun r = run_blip(game(script));
    EXPECT_EQ(r.status, 124);
    Picture title0 = shot(r, "title0.png"), scored = shot(r, "scored.png"), cleared = shot(r, "cleared.png");
    ASSERT_TRUE(on_title(scored));
    expect_score(scored, title0, 1, TWO);
    expect_score(scored, title0, 2, TWO);
    ASSERT_TRUE(on_title(cleared));
    expect_score(cleared, title0, 1, ZERO);
    expect_score(cleared, title0, 2, ZERO);
}

}  // namespace
