// The sun: its deadly disc and pull on ships and shots, its rays and the ray
// ring, the flare countdown and the flares themselves.
#include "tests/case_name.h"
#include "game/lifecycle.h"
#include "tests/duel_fixture.h"
#include "tests/e2e.h"

#include <unistd.h>

#include <cmath>

namespace {

// ---- the disc ----

struct DiscCase {
    double dx, dy;  // from the centre
    bool dies;
};

// The kill test and the point lost are checked through ship_update, so the case covers the frame
// step that calls the sun test as well as the test itself.
class SunDisc : public Duel, public ::testing::WithParamInterface<DiscCase> {};

TEST_P(SunDisc, AShipWithin40UnitsDiesAndLosesAPoint) {
    const DiscCase& c = GetParam();
    place(400 + c.dx, 300 + c.dy, 700, 550);
    settings.damping_f = 1.0;
    // Starting from one point makes the loss visible, because a score of 0 stays at 0 when the sun
    // kills.
    players[0].score = 1;
    ship_update(&players[0]);
    EXPECT_EQ(players[0].explode_count, c.dies ? 40 : 0);
    EXPECT_EQ(players[0].score, c.dies ? 0 : 1);
    if (c.dies) {
        // This has to be an ASSERT, because the next two lines index raised_cues[0], which does
        // not exist if no cue was raised.
        ASSERT_EQ(raised_cues.size(), 1u);
        EXPECT_GE(raised_cues[0], 130);
        EXPECT_LE(raised_cues[0], 132);
    } else {
        EXPECT_TRUE(raised_cues.empty());
    }
}

// The limit is strict: 39 dies and 40 lives. The diagonal pairs show that straight-line distance
// counts and not each axis alone: (24, 32) is exactly 40 away and lives although both offsets are
// below 40, while (23.4, 31.19) is about 38.99 away and dies.
INSTANTIATE_TEST_SUITE_P(Table, SunDisc,
                         ::testing::Values(DiscCase{39, 0, true}, DiscCase{40, 0, false}, DiscCase{0, -39, true},
                                           DiscCase{-40, 0, false}, DiscCase{24, 32, false},
                                           DiscCase{23.4, 31.19, true}, DiscCase{0, 0, true}),
                         [](const auto& p) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, so minus signs and decimal points have to go
                             // through case_number. Names must also be unique within the suite.
                             return "at_" + case_number(p.param.dx) + "_" + case_number(p.param.dy) +
                                    (p.param.dies ? "_dies" : "_lives");
                         });

TEST_F(Duel, TheSunNeverTakesAScoreBelowZero) {
    place(400, 300, 700, 550);
    ship_update(&players[0]);
    EXPECT_EQ(players[0].explode_count, 40);
    EXPECT_EQ(players[0].score, 0);
}

TEST_F(Duel, TheDeathCueIsOneOfThreeFromOneRandomNumber) {
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        place(420, 300, 700, 550);
        raised_cues.clear();
        // The expected number is worked out before the call. rand_after has to leave the generator
        // at the start of the seeded sequence, since the sun test is then expected to draw r[0]
        // itself.
        std::vector<int> r = rand_after(seed, 1);
        sun_ship_test(&players[0]);
        ASSERT_EQ(raised_cues.size(), 1u);
        EXPECT_EQ(raised_cues[0], 130 + pick(r[0], 3));
    }
}

// The sum of distance and sundiam is compared with a limit that grows with sunsize. At sunsize 50
// that limit is 70, so 69 + 0 kills and 70 + 0 does not.
TEST_F(Duel, SunSizeAndDiamMoveTheDisc) {
    settings.sunsize = 50;
    settings.sundiam = 0;
    place(469, 300, 700, 550);  // 69 + 0 < 70
    sun_ship_test(&players[0]);
    EXPECT_EQ(players[0].explode_count, 40);
    // Placing the ship again also clears the explosion left by the first half; otherwise
    // explode_count would still be 40 at the last check.
    place(470, 300, 700, 550);
    sun_ship_test(&players[0]);
    EXPECT_EQ(players[0].explode_count, 0);
}

struct SwallowCase {
    double dx;
    bool swallowed;
};

class SunSwallow : public Duel, public ::testing::WithParamInterface<SwallowCase> {};

TEST_P(SunSwallow, AShotWithin20UnitsIsSwallowedSilently) {
    const SwallowCase& c = GetParam();
    place(100, 100, 700, 550);
    // The initialiser below fills life, previous x and y, current x and y, then vx and vy. At 50
    // units a frame the shot that starts at -19 ends at +31, outside the limit, so it is swallowed
    // only if the test runs before the move.
    shot_state& s = players[0].shot[0];
    // Moving away fast, so only the position before the move counts.
    s = {10, 400 + c.dx, 300, 400 + c.dx, 300, 50, 0};
    shots_update(&players[0], 0);
    EXPECT_EQ(s.life == 0, c.swallowed);
    EXPECT_TRUE(raised_cues.empty());
}

// The limit for shots is 20, again strict: 19.9 is swallowed and 20 flies on. The case at 35 would
// kill a ship but leaves a shot alone, so the two limits must stay separate.
INSTANTIATE_TEST_SUITE_P(Table, SunSwallow,
                         ::testing::Values(SwallowCase{19.9, true}, SwallowCase{20, false}, SwallowCase{-19, true},
                                           SwallowCase{0, true}, SwallowCase{35, false}),
                         [](const auto& p) {
                             return "at_" + case_number(p.param.dx) + (p.param.swallowed ? "_swallowed" : "_flies_on");
                         });

// The shot rests 5 units from the centre and the enemy ship is 10 units from the shot. Being
// swallowed must not skip the hit test of the same frame, so the shot ends and the shooter still
// scores. Only shots_update runs, so the explosion cannot come from the ship's own sun test.
TEST_F(Duel, ASwallowedShotStillHitsAShipBesideTheSun) {
    place(100, 100, 405, 300);
    settings.sunon = 1;
    shot_state& s = players[0].shot[0];
    s = {10, 395, 300, 395, 300, 0, 0};
    shots_update(&players[0], 0);
    EXPECT_EQ(s.life, 0);
    EXPECT_EQ(players[1].explode_count, 40);
    EXPECT_EQ(players[0].score, 2);
}

// ---- the pull ----

struct PullCase {
    int16_t gravsign, gravity, shotwarp;
    double dx, dy;
    double dvx, dvy;  // the ship's change of speed, worked out by hand
};

class SunPull : public Duel, public ::testing::WithParamInterface<PullCase> {};

TEST_P(SunPull, ChangeIsRadiusOverSoftenedDistanceSquaredTimesGravity) {
    const PullCase& c = GetParam();
    // Only the sign of gravsign counts, not its size: 5 and -7 in the table give a plain pull and
    // push of 40/441 at 200 units with gravity 20.
    settings.gravsign = c.gravsign;
    settings.gravity = c.gravity;
    settings.shotwarp = c.shotwarp;
    // This runs after the three settings are changed, so that values derived from them belong to
    // this case.
    settings_derive();
    const double ax = c.dvx, ay = c.dvy;

    place(400 + c.dx, 300 + c.dy, 700, 550);
    // A speed that is not zero at the start shows that the pull is added to the speed and does not
    // replace it.
    players[0].vx = 1.0;
    // The sun test is called directly, so that nothing else ship_update does to the speed enters
    // the hand-worked figures.
    sun_ship_test(&players[0]);
    EXPECT_NEAR(players[0].vx, 1.0 + ax, 1e-12);
    EXPECT_NEAR(players[0].vy, ay, 1e-12);

    // The shot stands where the ship stood, so the two changes differ only by the factor shotwarp.
    // For the first case the ship gets -60/961 and the shot ten times that, about -0.624; with
    // shotwarp 0 the shot is not pulled at all.
    shot_state s = {10, 0, 0, 400 + c.dx, 300 + c.dy, 0, 0};
    sun_shot_test(&s);
    EXPECT_NEAR(s.vx, ax * c.shotwarp, 1e-12) << "shots feel SHOTWARP times the pull";
    EXPECT_NEAR(s.vy, ay * c.shotwarp, 1e-12);
    EXPECT_EQ(s.x, 400 + c.dx) << "the position changes only through the next move";
}

// With SUNDIAM 10, d = r + 10 and the change is ∓(dx, dy) / d² × GRAVITY
// (toward the centre for GRAVSIGN above 0, away below 0).
INSTANTIATE_TEST_SUITE_P(
    Table, SunPull,
    ::testing::Values(PullCase{1, 20, 10, 300, 0, -0.0624349635796046, 0},          // d 310: -300 × 20 / 96100 = -60/961
                      PullCase{1, 20, 10, -30, 40, 0.166666666666667, -0.222222222222222},  // r 50, d 60: (30, -40) × 20 / 3600
                      PullCase{-1, 20, 10, 300, 0, 0.0624349635796046, 0},          // pushed: +60/961
                      PullCase{-1, 35, 3, 0, -150, 0, -0.205078125},                // d 160: pushed, -150 × 35 / 25600
                      PullCase{1, 0, 10, 100, 100, 0, 0},                           // GRAVITY 0
                      PullCase{0, 20, 10, 100, 100, 0, 0},                          // GRAVSIGN 0
                      PullCase{5, 20, 1, 200, 0, -0.0907029478458050, 0},           // d 210: -200 × 20 / 44100 = -40/441
                      PullCase{-7, 20, 0, 200, 0, 0.0907029478458050, 0}),          // pushed: +40/441
    [](const auto& p) {
        const PullCase& c = p.param;
        // Sign, gravity and warp are part of the name because offsets repeat, such as (300, 0)
        // pulled and pushed. Only the sign and offsets can be negative in this table, so plain
        // to_string is enough for the other two.
        return "sign" + case_number(c.gravsign) + "_gravity" + std::to_string(c.gravity) + "_warp" +
               std::to_string(c.shotwarp) + "_at_" + case_number(c.dx) + "_" + case_number(c.dy);
    });

// The kill must not return before the pull is applied. At 30 units the softened distance is 30 +
// 10 = 40, so the speed changes by -30 / 1600 × 20 = -0.375 in the same frame.
TEST_F(Duel, ThePullAlsoActsInTheFrameTheSunKills) {
    place(430, 300, 700, 550);
    sun_ship_test(&players[0]);
    EXPECT_EQ(players[0].explode_count, 40);
    EXPECT_NEAR(players[0].vx, -30.0 / (40.0 * 40.0) * 20, 1e-12);
}

TEST_F(Duel, WithSunDiamZeroABodyOnTheCentreIsKilledButNotPulled) {
    settings.sundiam = 0;
    place(400, 300, 700, 550);
    ship_update(&players[0]);
    EXPECT_EQ(players[0].explode_count, 40);
    EXPECT_EQ(players[0].vx, 0) << "0 / 0 would leave no number";
    EXPECT_EQ(players[0].vy, 0);
    // A second update would carry any speed left by the first into the position, so a speed that
    // is not a number would show up here.
    ship_update(&players[0]);
    EXPECT_EQ(players[0].x, 400) << "the wreck stays where it died";
    EXPECT_EQ(players[0].y, 300);

    shot_state s = {10, 0, 0, 400, 300, 0, 0};
    sun_shot_test(&s);
    EXPECT_EQ(s.life, 0);
    EXPECT_EQ(s.vx, 0);
    EXPECT_EQ(s.vy, 0);
}

// Within one shots_update the move comes first and the pull second. The factor 200 is gravity 20
// times shotwarp 10, so the first call leaves x at 600 with vx about -0.907, and the second call
// moves the shot to about 599.093.
TEST_F(Duel, ThePullDoesNotMoveTheShotThisFrame) {
    place(100, 100, 700, 550);
    shot_state& s = players[0].shot[0];
    s = {10, 600, 300, 600, 300, 0, 0};
    shots_update(&players[0], 0);
    EXPECT_EQ(s.x, 600);
    EXPECT_NEAR(s.vx, -200.0 / (210.0 * 210.0) * 200, 1e-12);
    shots_update(&players[0], 0);
    EXPECT_NEAR(s.x, 600 - 200.0 / (210.0 * 210.0) * 200, 1e-12);
}

// The sun test for shots depends on the owner's explode_count. The shot has no speed and lies 5
// units from the centre throughout, so clearing that count is the only thing that changes between
// the two calls.
TEST_F(Duel, AShotOfAnExplodingShipIgnoresTheSun) {
    place(100, 100, 700, 550);
    players[0].explode_count = 30;
    shot_state& s = players[0].shot[0];
    s = {10, 405, 300, 405, 300, 0, 0};
    shots_update(&players[0], 0);
    EXPECT_NE(s.life, 0) << "not swallowed";
    EXPECT_EQ(s.vx, 0) << "not pulled";
    players[0].explode_count = 0;
    shots_update(&players[0], 0);
    EXPECT_EQ(s.life, 0) << "the same shot from an intact ship is swallowed";
}

// A gravsign of 0 switches off the pull and nothing else. The ship 30 units out dies, the shot 10
// units out is swallowed, and a flare still starts.
TEST_F(Duel, GravSignZeroStillKillsSwallowsAndFires) {
    settings.gravsign = 0;
    place(430, 300, 100, 100);
    shot_state& s = players[1].shot[0];
    s = {10, 410, 300, 410, 300, 0, 0};
    ship_update(&players[0]);
    shots_update(&players[1], 0);
    EXPECT_EQ(players[0].explode_count, 40);
    EXPECT_EQ(players[0].vx, 0);
    EXPECT_EQ(s.life, 0);
    sun_record.shot_count = 3;
    // At 0 the firing chance is 1 in 0 / 50 + 1 = 1, so one call is sure to fire when a slot is
    // free.
    flare_countdown = 0;
    sun_update(1);
    EXPECT_NE(sun_record.shot[0].life, 0);
}

TEST_F(Duel, SunOffMeansNoDiscNoPullNoRaysNoFlaresAndAFrozenCountdown) {
    settings.sunon = 0;
    place(400, 300, 410, 300);
    sun_record.shot_count = 3;
    shot_state& s = players[1].shot[0];
    s = {10, 600, 300, 600, 300, 0, 0};
    flare_countdown = 1234;
    // The generator is seeded after the set-up and just before the calls, so the next number drawn
    // is r[0] only if none of the calls drew one. With the sun on, a firing call takes at least 17
    // numbers.
    std::vector<int> r = rand_after(5, 1);
    ship_update(&players[0]);
    shots_update(&players[1], 0);
    for (int i = 0; i < 20; ++i) sun_update(1);
    EXPECT_EQ(players[0].explode_count, 0);
    EXPECT_EQ(s.vx, 0);
    EXPECT_EQ(flare_countdown, 1234);
    EXPECT_EQ(ray_group, 0);
    EXPECT_EQ(sun_record.shot[0].life, 0);
    int next = dos_rand();
    EXPECT_EQ(next, r[0]) << "not one random number is drawn";
}

// ---- rays, the ring and the countdown ----

TEST_F(Duel, EachCallDrawsFiveRaysFromThreeNumbersEachThenTheFlareHeading) {
    place(100, 100, 700, 550);
    sun_record.shot_count = 3;
    flare_countdown = 500;  // a chance of 1 in 11
    // The order of draws is fixed: r[0] to r[14] for the rays, r[15] for the flare heading, r[16]
    // for the chance and r[17] for the life if a flare starts. The nineteenth number is needed to
    // check where the generator stands after a launch.
    std::vector<int> r = rand_after(31337, 19);
    // The five rays of seed 31337, worked out by hand: heading a is a × 9°,
    // the end (trunc(400 + length × cos), trunc(300 - length × sin)).
    struct Ray {
        int16_t a, length, x1, y1;
    };
    // The whole coordinate is truncated, not the offset from the centre: 400 - 32.34 = 367.66
    // gives 367, while truncating the offset first would give 368. The sine is subtracted because
    // y grows downward.
    const Ray rays[5] = {{7, 37, 416, 267},    // 63°: 400 + 16.80, 300 - 32.97
                         {22, 34, 367, 310},   // 198°: 400 - 32.34, 300 + 10.51
                         {23, 35, 368, 315},   // 207°: 400 - 31.19, 300 + 15.89
                         {5, 32, 422, 277},    // 45°: 400 + 22.63, 300 - 22.63
                         {34, 32, 418, 325}};  // 306°: 400 + 18.81, 300 + 25.89
    sun_update(1);
    for (int j = 0; j < 5; ++j) {
        // The hand-worked figures are checked against the generator first, so a change in the
        // random sequence fails here and not as a wrong ray end.
        ASSERT_EQ(pick(r[3 * j], 40), rays[j].a) << "ray " << j;
        ASSERT_EQ(30 + pick(r[3 * j + 1], 10), rays[j].length) << "ray " << j;
        // Each segment is four words, x and y of both ends. The five rays land at the start of the
        // ring only while ray_group is 0.
        const int16_t* seg = sunray_ring + j * 4;
        EXPECT_EQ(seg[0], 400);
        EXPECT_EQ(seg[1], 300);
        EXPECT_EQ(seg[2], rays[j].x1) << "ray " << j;
        EXPECT_EQ(seg[3], rays[j].y1) << "ray " << j;
        double len = std::hypot(seg[2] - 400.0, seg[3] - 300.0);
        // Lengths run from 30 to 39, but truncation can move an end by nearly one unit on both
        // axes, which shortens a ray by up to about 1.41. Hence 28 and not 30.
        EXPECT_GE(len, 28.0);
        EXPECT_LE(len, 39.0);
    }
    EXPECT_EQ(sun_record.heading, pick(r[15], 40));
    // The chance uses the countdown before this call lowers it: 500 / 50 + 1 is 11, while 499
    // would give 10.
    bool fired = pick(r[16], 11) == 0;
    EXPECT_EQ(sun_record.shot[0].life != 0, fired);
    EXPECT_EQ(flare_countdown, 499);
    int next = dos_rand();
    EXPECT_EQ(next, fired ? r[18] : r[17]) << "a launch draws the flare's life";
}

// Each call writes one group of five rays and steps ray_group, which wraps after ten. The wrap on
// the tenth call sets ring_full, and it stays set.
TEST_F(Duel, TheRingFillsInTenCallsAndIsNeverReset) {
    for (int call = 1; call <= 10; ++call) {
        sun_update(0);
        EXPECT_EQ(ring_full, call == 10 ? 1 : 0);
        EXPECT_EQ(ray_group, call % 10);
    }
    // Seven more calls leave the ring part way through, so that a reset to group 0 would show.
    for (int call = 0; call < 7; ++call) sun_update(0);
    match_reset();
    EXPECT_EQ(ray_group, 7) << "a new match does not reset the ring";
    EXPECT_EQ(ring_full, 1);
}

// The game's own ring, as start-up makes it, holds all 50 segments: a
// block of 400 bytes, which a realloc keeps whole (it keeps what was asked for).
TEST(SunRing, StartUpMakesRoomForAllFiftySegments) {
    std::string dir = e2e_folder(true);
    char was[4096];
    // Start-up runs inside the test's own folder, so the old working directory is kept and
    // restored at the end for the tests that follow.
    ASSERT_NE(getcwd(was, sizeof was), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    machine_test_power_on();
    game_startup();
    ASSERT_NE(sunray_ring, nullptr);
    // Every word gets its own value, so a lost or shifted word can be told apart. The last one,
    // word 199, is segment 49, word 3, which a smaller request would not carry over.
    for (int i = 0; i < 200; ++i) sunray_ring[i] = int16_t(0x5A00 + i);
    auto* moved = static_cast<int16_t*>(mem_realloc(sunray_ring, 4000));
    ASSERT_NE(moved, nullptr);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(moved[i], int16_t(0x5A00 + i)) << "segment " << i / 4 << ", word " << i % 4;
    // After the realloc the block belongs to moved and the old pointer is dead. The global is
    // cleared so that nothing later uses or frees the released ring.
    mem_free(moved);
    sunray_ring = nullptr;
    ASSERT_EQ(chdir(was), 0);
}

TEST_F(Duel, TheLogoFramesTakeFiftyOffTheCountdownAndFireNothing) {
    sun_record.shot_count = 3;
    flare_countdown = 2500;
    for (int i = 0; i < 50; ++i) sun_update(0);
    EXPECT_EQ(flare_countdown, 2450);
    for (const shot_state& s : sun_record.shot) EXPECT_EQ(s.life, 0);
    EXPECT_TRUE(raised_cues.empty());
}

TEST_F(Duel, TheCountdownStopsAtZero) {
    flare_countdown = 2;
    // Two calls reach 0 and three more press against the floor; without it the value would end at
    // -3.
    for (int i = 0; i < 5; ++i) sun_update(0);
    EXPECT_EQ(flare_countdown, 0);
}

TEST_F(Duel, TheFiringChanceRisesAsTheCountdownFalls) {
    // Over many calls with every slot kept free: about 1 in (countdown / 50 + 1).
    struct Row {
        int16_t countdown;
        double lo, hi;
    };
    // The integer division gives 1 in 50 for 2450 (0.02), 1 in 11 for 500 (about 0.091), and 1 in
    // 1 for both 49 and 0. The limits leave room for chance around the first two.
    for (Row row : {Row{2450, 0.012, 0.030}, Row{500, 0.06, 0.12}, Row{49, 1.0, 1.0}, Row{0, 1.0, 1.0}}) {
        sun_record.shot_count = 1;
        dos_srand(2024);
        int fired = 0;
        const int calls = 4000;
        for (int i = 0; i < calls; ++i) {
            // Each call lowers the countdown and may fill the only slot, so both are put back
            // every time. Otherwise the odds would drift, and an old flare would be counted as a
            // new one.
            flare_countdown = row.countdown;
            sun_record.shot[0].life = 0;
            sun_update(1);
            fired += sun_record.shot[0].life != 0;
        }
        EXPECT_GE(double(fired) / calls, row.lo) << row.countdown;
        EXPECT_LE(double(fired) / calls, row.hi) << row.countdown;
    }
}

// ---- flares ----

TEST_F(Duel, SunShotsZeroNeverFires) {
    sun_record.shot_count = 0;
    // A countdown of 0 makes firing certain, so the shot count alone holds the flares back.
    flare_countdown = 0;
    for (int i = 0; i < 50; ++i) sun_update(1);
    EXPECT_TRUE(raised_cues.empty());
    for (const shot_state& s : sun_record.shot) EXPECT_EQ(s.life, 0);
}

TEST_F(Duel, AFlareLeavesTheCentreAtThreeAndLives150To299) {
    place(100, 100, 700, 550);
    sun_record.shot_count = 1;
    int16_t lo = 999, hi = 0;
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        sun_record.shot[0].life = 0;
        flare_countdown = 0;
        raised_cues.clear();
        // Eighteen numbers reach r[17], the one that sets the life. The heading is r[15], after
        // the fifteen drawn for the rays.
        std::vector<int> r = rand_after(seed, 18);
        sun_update(1);
        const shot_state& s = sun_record.shot[0];
        int16_t h = pick(r[15], 40);
        ASSERT_EQ(s.life, 150 + pick(r[17], 150) - 1) << "the first frame is flown at once";
        EXPECT_NEAR(s.vx, 3.0 * heading_cos[h], 1e-12);
        EXPECT_NEAR(s.vy, 3.0 * heading_sin[h], 1e-12);
        EXPECT_EQ(s.px, 400);
        EXPECT_EQ(s.py, 300);
        EXPECT_EQ(raised_cues, std::vector<int16_t>{112});
        // Adding 1 undoes the frame already flown, which gives back the life as drawn, 150 to 299.
        lo = std::min<int16_t>(lo, int16_t(s.life + 1));
        hi = std::max<int16_t>(hi, int16_t(s.life + 1));
    }
    EXPECT_GE(lo, 150);
    EXPECT_LE(hi, 299);
    // These two checks make sure that the 400 seeds reach near both ends of the range and do not
    // merely stay inside it.
    EXPECT_LT(lo, 160);
    EXPECT_GT(hi, 290);
}

TEST_F(Duel, FlaresAreNeitherPulledNorSwallowed) {
    sun_record.shot_count = 1;
    // The flare starts 1 unit from the centre, where a player's shot would be swallowed. Five
    // frames take its life from 100 to 95 and x from 401 to 406, with the speed unchanged,
    // although the same shots_update moves it.
    sun_record.shot[0] = {100, 400, 300, 401, 300, 1, 0};
    for (int i = 0; i < 5; ++i) shots_update(&sun_record, 0);
    EXPECT_EQ(sun_record.shot[0].life, 95);
    EXPECT_DOUBLE_EQ(sun_record.shot[0].x, 406);
    EXPECT_EQ(sun_record.shot[0].vx, 1);
}

// The flare is 5 units from each ship. A hit must not end the search at the first ship, so the
// flare's life goes to 0 while both ships still explode, each with its own cue.
TEST_F(Duel, OneFlareHitsBothShipsInOneFrame) {
    place(395, 100, 405, 100);
    players[0].score = 3;
    players[1].score = 0;
    sun_record.shot_count = 1;
    sun_record.shot[0] = {100, 400, 97, 400, 100, 0, 3};
    shots_update(&sun_record, 0);
    EXPECT_EQ(players[0].explode_count, 40);
    EXPECT_EQ(players[1].explode_count, 40);
    EXPECT_EQ(players[0].score, 2) << "a flare takes a point";
    EXPECT_EQ(players[1].score, 0) << "but never below 0";
    EXPECT_EQ(sun_record.shot[0].life, 0);
    ASSERT_EQ(raised_cues.size(), 2u);
    for (int16_t cue : raised_cues) EXPECT_TRUE(cue == 120 || cue == 121);
}

// With edge 2 the shot bounces: 2 - 3 = -1 is past the border, so x is set to 0, vx turns from -3
// to 3 and the bounce cue is raised.
TEST_F(Duel, FlaresObeyTheShotsEdgeRule) {
    settings.edge = 2;
    sun_record.shot_count = 1;
    sun_record.shot[0] = {100, 3, 300, 2, 300, -3, 0};
    shots_update(&sun_record, 0);
    EXPECT_EQ(sun_record.shot[0].x, 0);
    EXPECT_EQ(sun_record.shot[0].vx, 3);
    EXPECT_EQ(raised_cues, std::vector<int16_t>{140});
}

}  // namespace
