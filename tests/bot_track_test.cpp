// The computer player's memory between frames: sights handed in as the eyes
// would report them, and what it then knows of each ship's speed and each
// shot's course.
#include "platform/bot/bot_model.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class BotTracks : public ::testing::Test {
protected:
    void use(int width, int height, int edge) {
        ASSERT_TRUE(bot_geometry(width, height, geom));
        BotRules r;
        r.sunon = 0;
        r.edge = edge;
        phys = bot_physics(r, geom);
    }
    // Hands in a sight of ship 0 at (x, y) with heading h and the given streaks.
    void see(double x, double y, const BotStreak* streaks = nullptr, int n = 0, int h = 0) {
        BotSight s;
        s.ship[0].seen = x >= 0;
        s.ship[0].x = x - 0.5, s.ship[0].y = y - 0.5;
        s.ship[0].heading = h;
        for (int i = 0; i < n; ++i) s.streak[i] = streaks[i];
        s.streaks = n;
        const int unknown[2] = {-1, -1};
        bot_track_update(track, s, phys, 1, unknown);
    }
    const BotShotTrack* shot_at(double x, double y) const {
        for (int i = 0; i < track.shots; ++i)
            if (std::fabs(track.shot[i].body.x - x) < 1 && std::fabs(track.shot[i].body.y - y) < 1) return &track.shot[i];
        return nullptr;
    }
    BotGeometry geom;
    BotPhysics phys;
    BotTrack track;
};

// With no damping a ship gains speed without end; one that jumps further
// than expected keeps the speed its jump shows, across the wrapping edge too.
TEST_F(BotTracks, AShipFasterThanExpectedKeepsTheSpeedItsJumpShows) {
    struct Case {
        double x0, x1, vx;
    } cases[] = {{100, 180, 80}, {760, 40, 80}, {40, 760, -80}};
    for (const Case& c : cases) {
        use(800, 600, 1);
        track = BotTrack{};
        see(c.x0, 300);
        see(c.x1, 300);
        EXPECT_NEAR(track.ship[0].body.vx, c.vx, 1e-9) << c.x0 << " to " << c.x1;
        EXPECT_NEAR(track.ship[0].body.vy, 0, 1e-9);
    }
}

// The way a ship turned in the last frame (a ship turns one heading a frame
// at most), across heading 0 too; a larger change is no turn of a frame.
TEST_F(BotTracks, AShipsTurnIsTheWayItsHeadingWentInTheLastFrame) {
    struct Case {
        int h0, h1, turn;
    } cases[] = {{10, 11, 1}, {10, 9, -1}, {10, 10, 0}, {39, 0, 1}, {0, 39, -1}, {10, 14, 0}};
    for (const Case& c : cases) {
        use(800, 600, 2);
        track = BotTrack{};
        see(300, 300, nullptr, 0, c.h0);
        see(300, 300, nullptr, 0, c.h1);
        EXPECT_EQ(track.ship[0].turn, c.turn) << c.h0 << " to " << c.h1;
    }
}

// Two shots fired a frame apart lie head to tail: one streak twice a shot's
// travel long is two shots at the shot's speed, not one at twice it.
TEST_F(BotTracks, TwoShotsSeenAsOneStreakAreTwoShots) {
    use(800, 600, 2);
    see(-1, 0);
    BotStreak first{200.5, 300.5, 220.5, 300.5, 21};
    see(-1, 0, &first, 1);
    BotStreak joined{200.5, 300.5, 240.5, 300.5, 41};
    see(-1, 0, &joined, 1);
    const BotShotTrack* older = shot_at(240.5, 300.5);
    ASSERT_NE(older, nullptr);
    EXPECT_TRUE(older->sure);
    EXPECT_NEAR(older->body.vx, 20, 1e-9);
    const BotShotTrack* newer = shot_at(220.5, 300.5);
    ASSERT_NE(newer, nullptr) << "the second shot's head is where the first was";
    EXPECT_NEAR(newer->body.vx, 20, 1e-9);
}

// In 320 x 200 a streak's ends are pixels 2.5 and 3 units wide: one frame's
// streak gives a shot's speed to some units, the frames together to a
// fraction of one.
TEST_F(BotTracks, AShotsCourseFromManyFramesBeatsOneStreakInTheCoarseMode) {
    use(320, 200, 2);
    const double vx = 13.3, vy = 7.1;
    auto pixel = [&](double x, double y, double& px, double& py) {
        px = x_of_px(geom, px_of_x(geom, int(x)));
        py = y_of_py(geom, px_of_y(geom, int(y)));
    };
    double x = 100, y = 100, worst_raw = 0;
    see(-1, 0);
    for (int f = 0; f < 12; ++f) {
        BotStreak s;
        pixel(x, y, s.x2, s.y2);
        pixel(x + vx, y + vy, s.x1, s.y1);
        s.pixels = 6;
        see(-1, 0, &s, 1);
        x += vx, y += vy;
        if (f > 0) {
            ASSERT_EQ(track.shots, 1) << "frame " << f;
            const BotShotTrack& t = track.shot[0];
            worst_raw = std::fmax(worst_raw, std::hypot(t.body.vx - vx, t.body.vy - vy));
        }
    }
    const BotShotTrack& t = track.shot[0];
    EXPECT_GT(worst_raw, 1.0) << "the case shows the streak's coarseness";
    EXPECT_LT(std::hypot(t.fine.vx - vx, t.fine.vy - vy), 0.6);
    EXPECT_LT(std::hypot(t.fine.x - x, t.fine.y - y), 2.0);
}

}  // namespace
