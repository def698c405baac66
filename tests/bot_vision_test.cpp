// The computer player's eyes: set positions drawn by the game itself (ships
// at places and headings, shots in flight, a flare, a ship exploding, the
// sun's rays over a ship) in every game mode, shown on the display, and what
// the computer player makes of the picture: each ship within a pixel and its
// heading exact (within one of the 40 steps), each streak where it is.
#include "game/draw.h"
#include "game/settings.h"
#include "game/ship.h"
#include "platform/bot/bot_vision.h"
#include "platform/devices/vga.h"
#include "platform/dos.h"
#include "tests/case_name.h"
#include "tests/machine_fixture.h"
#include "video/modes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

struct Scene {
    int vidmode;
    int bgcolor = 0;
};

class BotSees : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        machine_test_power_on();
        settings_defaults();
        settings.vidmode = int16_t(GetParam());
        settings_derive();
        bpgraf_init();
        rules.vidmode = GetParam();
    }
    void TearDown() override { bpgraf_free(); }

    // What the bot sees of the display now.
    BotSight look(const BotHint hint[2] = nullptr) {
        bpgraf_flush();
        VgaPlanarView view;
        EXPECT_TRUE(vga_planar_view(view));
        BotGeometry g;
        EXPECT_TRUE(bot_geometry(view.width, view.height, g));
        BotHint none[2];
        BotSight s;
        bot_see(view, g, rules, hint ? hint : none, s);
        return s;
    }

    // Within a pixel of the mode, both ways.
    void expect_ship(const BotShipSeen& s, int x, int y, int h, const char* what) {
        ASSERT_TRUE(s.seen) << what;
        EXPECT_LE(std::abs(int(s.x) * scale_xmul / scale_xdiv - x * scale_xmul / scale_xdiv), 1) << what << " x " << s.x;
        EXPECT_LE(std::abs(int(s.y) * scale_ymul / scale_ydiv - y * scale_ymul / scale_ydiv), 1) << what << " y " << s.y;
        int dh = std::abs(s.heading - h);
        EXPECT_LE(std::min(dh, 40 - dh), 1) << what << " heading " << s.heading << " for " << h;
    }

    // Where the frames before would expect a ship: a little off.
    static BotHint near(int x, int y, int h) {
        BotHint k;
        k.valid = true;
        k.x = x + 1.5, k.y = y - 1.0, k.heading = (h + 1) % 40;
        return k;
    }

    BotRules rules;
};

// The shapes the computer player lays over the picture are the game's own,
// pixel for pixel, at every heading and at every place within a pixel.
TEST_P(BotSees, ShapesAreTheGamesPixelForPixel) {
    BotGeometry g;
    ASSERT_TRUE(bot_geometry(mode_width, mode_height, g));
    int16_t px[BOT_SHIP_PIXELS], py[BOT_SHIP_PIXELS];
    for (int type = 1; type <= 2; ++type)
        for (int h = 0; h < 40; ++h)
            for (int r = 0; r < 15; ++r) {
                int x = 300 + r % 5, y = 200 + r / 5;
                bpgraf_clear(0);
                bpgraf_putship(int16_t(x), int16_t(y), int16_t(h), int16_t(type), 15);
                bpgraf_flush();
                int n = bot_ship_pixels(g, x, y, h, type, px, py);
                int lit = 0, cx = x * scale_xmul / scale_xdiv, cy = y * scale_ymul / scale_ydiv;
                for (int yy = cy - 30; yy <= cy + 30; ++yy)
                    for (int xx = cx - 30; xx <= cx + 30; ++xx) {
                        int c = 0;
                        for (int p = 0; p < 4; ++p)
                            if (plane_buf[p][yy * bytes_per_line + xx / 8] & (0x80 >> (xx % 8))) c |= 1 << p;
                        lit += c != 0;
                    }
                int distinct = 0;
                for (int i = 0; i < n; ++i) {
                    bool first = true;
                    for (int j = 0; j < i; ++j) first = first && !(px[j] == px[i] && py[j] == py[i]);
                    if (!first) continue;
                    ++distinct;
                    int c = 0;
                    for (int p = 0; p < 4; ++p)
                        if (plane_buf[p][py[i] * bytes_per_line + px[i] / 8] & (0x80 >> (px[i] % 8))) c |= 1 << p;
                    EXPECT_EQ(c, 15) << "type " << type << " heading " << h << " at " << x << "," << y;
                }
                EXPECT_EQ(distinct, lit) << "type " << type << " heading " << h << " at " << x << "," << y;
            }
}

TEST_P(BotSees, BothShipsAtEveryHeadingAndPlace) {
    for (int type1 = 1; type1 <= 2; ++type1) {
        rules.one = type1;
        rules.two = 3 - type1;
        for (int h = 0; h < 40; ++h) {
            int x1 = 100 + h * 7, y1 = 80 + h * 3, x2 = 700 - h * 5, y2 = 520 - h * 4;
            bpgraf_clear(0);
            bpgraf_putship(int16_t(x1), int16_t(y1), int16_t(h), int16_t(type1), 10);
            bpgraf_putship(int16_t(x2), int16_t(y2), int16_t((h + 13) % 40), int16_t(3 - type1), 12);
            BotSight s = look();
            std::string what = "type " + std::to_string(type1) + " heading " + std::to_string(h);
            expect_ship(s.ship[0], x1, y1, h, ("player 1, " + what).c_str());
            expect_ship(s.ship[1], x2, y2, (h + 13) % 40, ("player 2, " + what).c_str());
            EXPECT_FALSE(s.ship[0].exploding);
            EXPECT_EQ(s.streaks, 0);
        }
    }
}

// Where the edges wrap, a ship at a border shows only its part on the
// screen (over the left and top borders the scaling truncates its negative
// points toward zero): seen there, whether expected there or not.
TEST_P(BotSees, AShipAcrossTheBorder) {
    rules.edge = 1;
    const int places[][2] = {{3, 300}, {796, 300}, {400, 4}, {400, 597}, {6, 8}, {794, 593}};
    for (const auto& at : places)
        for (int h = 0; h < 40; h += 3)
            for (bool hinted : {false, true}) {
                bpgraf_clear(0);
                bpgraf_putship(int16_t(at[0]), int16_t(at[1]), int16_t(h), 1, 10);
                BotHint hint[2];
                if (hinted) hint[0] = near(at[0], at[1], h);
                BotSight s = look(hint);
                std::string what = "at " + std::to_string(at[0]) + "," + std::to_string(at[1]) + " heading " +
                                   std::to_string(h) + (hinted ? " (expected there)" : "");
                expect_ship(s.ship[0], at[0], at[1], h, what.c_str());
            }
}

// A streak's ends as seen, in either order, each within a pixel.
void expect_streak(const BotSight& s, int x1, int y1, int x2, int y2, const char* what) {
    auto px_near = [](double a, int b, int mul, int div) { return std::abs(int(a) * mul / div - b * mul / div) <= 1; };
    bool found = false;
    for (int i = 0; i < s.streaks && !found; ++i) {
        const BotStreak& k = s.streak[i];
        bool same = px_near(k.x1, x1, scale_xmul, scale_xdiv) && px_near(k.y1, y1, scale_ymul, scale_ydiv) &&
                    px_near(k.x2, x2, scale_xmul, scale_xdiv) && px_near(k.y2, y2, scale_ymul, scale_ydiv);
        bool swapped = px_near(k.x1, x2, scale_xmul, scale_xdiv) && px_near(k.y1, y2, scale_ymul, scale_ydiv) &&
                       px_near(k.x2, x1, scale_xmul, scale_xdiv) && px_near(k.y2, y1, scale_ymul, scale_ydiv);
        found = same || swapped;
    }
    EXPECT_TRUE(found) << what << ": no streak from " << x1 << "," << y1 << " to " << x2 << "," << y2 << " among "
                       << s.streaks;
}

TEST_P(BotSees, ShotsInFlightAndAFlare) {
    bpgraf_clear(0);
    bpgraf_putship(150, 150, 5, 1, 10);
    bpgraf_putship(650, 450, 25, 2, 12);
    // Two shots of player 1 (15 units a frame and more), one of player 2,
    // and a flare 3 units a frame out of the sun, beyond its rays.
    const int shots[][4] = {{200, 170, 215, 176}, {300, 220, 318, 228}, {600, 420, 582, 408}, {470, 300, 473, 300}};
    for (const auto& k : shots) bpgraf_line(int16_t(k[2]), int16_t(k[3]), int16_t(k[0]), int16_t(k[1]), 15);
    BotSight s = look();
    EXPECT_EQ(s.streaks, 4);
    for (const auto& k : shots) expect_streak(s, k[0], k[1], k[2], k[3], "shot");
    expect_ship(s.ship[0], 150, 150, 5, "player 1");
    expect_ship(s.ship[1], 650, 450, 25, "player 2");
}

TEST_P(BotSees, AShipExploding) {
    bpgraf_clear(0);
    bpgraf_putship(300, 200, 12, 1, 10);
    bpgraf_putship(600, 400, 33, 2, 12);
    // Three frames of debris from player 2's ship, in the colours of fire.
    const int colours[] = {12, 12, 12, 14, 4, 4, 15, 13};
    for (int i = 0; i < 30; ++i) {
        int k = (i * 17) % 40, len = 10 + (i * 7) % 25;
        bpgraf_line(600, 400, int16_t(600 + len * heading_cos[k]), int16_t(400 + len * heading_sin[k]),
                    int16_t(colours[i % 8]));
    }
    // Seen in the course of a match: where the frames before put the ships.
    BotHint hint[2];
    hint[0] = near(300, 200, 12);
    hint[1] = near(600, 400, 33);
    BotSight s = look(hint);
    expect_ship(s.ship[0], 300, 200, 12, "player 1");
    EXPECT_FALSE(s.ship[0].exploding);
    expect_ship(s.ship[1], 600, 400, 33, "player 2 in its debris");
    EXPECT_TRUE(s.ship[1].exploding);
    EXPECT_EQ(s.streaks, 0) << "white debris is no shot";
}

TEST_P(BotSees, TheSunsRaysOverAShip) {
    // Player 2's ship just outside the sun's deadly disc, its rays (some in
    // the ship's own colour, some white) drawn over it.
    for (int h = 0; h < 40; h += 3) {
        bpgraf_clear(0);
        int x = 400 + int(44 * heading_cos[h]), y = 300 + int(44 * heading_sin[h]);
        bpgraf_putship(100, 500, 7, 1, 10);
        bpgraf_putship(int16_t(x), int16_t(y), int16_t((h + 5) % 40), 2, 12);
        const int colours[] = {12, 12, 12, 14, 4, 4, 15, 13};
        for (int i = 0; i < 50; ++i) {
            int a = (i * 13 + h) % 40, len = 30 + i % 10;
            bpgraf_line(400, 300, int16_t(400 + heading_cos[a] * len), int16_t(300 + heading_sin[a] * len),
                        int16_t(colours[i % 8]));
        }
        BotHint hint[2];
        hint[0] = near(100, 500, 7);
        hint[1] = near(x, y, (h + 5) % 40);
        BotSight s = look(hint);
        expect_ship(s.ship[1], x, y, (h + 5) % 40, ("player 2 by the sun, bearing " + std::to_string(h)).c_str());
        EXPECT_FALSE(s.ship[1].exploding);
        EXPECT_EQ(s.streaks, 0) << "white rays are no shots";
        expect_ship(s.ship[0], 100, 500, 7, "player 1");
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, BotSees, ::testing::Values(1, 2, 3),
                         [](const auto& i) { return "vidmode" + std::to_string(i.param); });

}  // namespace
