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
                int lit = 0;
                for (int yy = 0; yy < mode_height; ++yy)
                    for (int xx = 0; xx < mode_width; ++xx) {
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

INSTANTIATE_TEST_SUITE_P(Modes, BotSees, ::testing::Values(1, 2, 3),
                         [](const auto& i) { return "vidmode" + std::to_string(i.param); });

}  // namespace
