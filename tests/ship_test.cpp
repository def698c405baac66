// The ships and their shots, one frame at a time: set-up from the random
// generator, keys, the edge rules, launching, hits, explosions and scoring.
#include "tests/case_name.h"
#include "tests/duel_fixture.h"

#include <cmath>

namespace {

// ---- match_reset ----

class MatchReset : public Duel, public ::testing::WithParamInterface<uint32_t> {};

// The fifth number is never part of a position. It only shows where the generator stands after
// match_reset, so drawing one more or one fewer than four, or drawing them in another order, fails
// here for nearly every seed.
TEST_P(MatchReset, PositionsComeFromFourRandomNumbersXFirstPlayer1First) {
    std::vector<int> r = rand_after(GetParam(), 5);
    players[0].score = 7;
    players[1].score = 3;
    match_reset();
    const ship_state &a = players[0], &b = players[1];
    // The product and the division are done in int, so the result is cut to a whole number. With
    // r[0] = 16384 the offset is 168 * 16384 / 32768 = 84 and x is 116.
    EXPECT_EQ(a.x, 32 + 168 * r[0] / 32768);
    EXPECT_EQ(a.y, 32 + 118 * r[1] / 32768) << "the vertical range starts at the width's margin too";
    // Player 2 draws from the same ranges as player 1, measured back from the far border: an
    // offset of 116 gives x = 800 - 116 = 684.
    EXPECT_EQ(b.x, 800 - (32 + 168 * r[2] / 32768));
    EXPECT_EQ(b.y, 600 - (32 + 118 * r[3] / 32768));
    EXPECT_EQ(a.heading, 15);
    EXPECT_EQ(b.heading, 35);
    EXPECT_EQ(a.color, 10);
    EXPECT_EQ(b.color, 12);
    EXPECT_EQ(a.keys, KCFG_KEY1);
    EXPECT_EQ(b.keys, KCFG_KEY2);
    for (const ship_state* s : {&a, &b}) {
        EXPECT_EQ(s->vx, 0);
        EXPECT_EQ(s->vy, 0);
        EXPECT_EQ(s->explode_count, 0);
        EXPECT_EQ(s->inputtype, 1);
    }
    EXPECT_EQ(a.score, 7) << "scores are not touched";
    EXPECT_EQ(b.score, 3);
    int next = dos_rand();
    EXPECT_EQ(next, r[4]) << "exactly four numbers are used";
}

INSTANTIATE_TEST_SUITE_P(Seeds, MatchReset, ::testing::Values(1u, 2u, 777u, 12345u, 0xBEEFu, 0xFFFFFFFFu),
                         [](const auto& p) { return "seed" + std::to_string(p.param); });

// The limits follow from the largest random number, 32767. 168 * 32767 / 32768 is cut to 167, so x
// ends at 32 + 167 = 199, and 118 * 32767 / 32768 is cut to 117, so y ends at 149. Player 2's
// limits are these taken from 800 and 600: 601 to 768 and 451 to 568.
TEST_F(Duel, StartPositionsStayInTheirCorners) {
    dos_srand(99);
    for (int i = 0; i < 2000; ++i) {
        match_reset();
        ASSERT_GE(players[0].x, 32);
        ASSERT_LE(players[0].x, 199);
        ASSERT_GE(players[0].y, 32);
        ASSERT_LE(players[0].y, 149);
        // Player 2 mirrors its own two numbers through the centre.
        ASSERT_GE(players[1].x, 601);
        ASSERT_LE(players[1].x, 768);
        ASSERT_GE(players[1].y, 451);
        ASSERT_LE(players[1].y, 568);
        ASSERT_EQ(players[0].x, std::trunc(players[0].x)) << "whole numbers";
    }
}

// One row holds the types given to both ships and, for each ship, the thrust, number of shots and
// shot speed expected after match_reset.
struct TypeCase {
    int16_t one, two;
    double thrust1;
    int16_t shots1;
    double speed1, thrust2;
    int16_t shots2;
    double speed2;
};

class ShipTypes : public Duel, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(ShipTypes, TheTypeSetsThrustShotsAndShotSpeed) {
    const TypeCase& c = GetParam();
    settings.one = c.one;
    settings.two = c.two;
    // 3 and 9.0 differ from the values of both known types (4 and 15.0, 5 and 20.0), so a known
    // type that failed to write its own would show up. Only the row that gives player 2 type 3
    // expects to find them again.
    players[1].shot_count = 3;  // what an unknown type leaves in place
    players[1].shot_speed = 9.0;
    match_reset();
    EXPECT_EQ(players[0].shiptype, c.one);
    EXPECT_EQ(players[1].shiptype, c.two);
    EXPECT_EQ(players[0].thrust, c.thrust1);
    EXPECT_EQ(players[0].shot_count, c.shots1);
    EXPECT_EQ(players[0].shot_speed, c.speed1);
    EXPECT_EQ(players[1].thrust, c.thrust2);
    EXPECT_EQ(players[1].shot_count, c.shots2);
    EXPECT_EQ(players[1].shot_speed, c.speed2);
}

INSTANTIATE_TEST_SUITE_P(Table, ShipTypes,
                         ::testing::Values(TypeCase{1, 2, 1.3, 4, 15.0, 0.8, 5, 20.0},
                                           TypeCase{2, 1, 0.8, 5, 20.0, 1.3, 4, 15.0},
                                           TypeCase{1, 1, 1.3, 4, 15.0, 1.3, 4, 15.0},
                                           TypeCase{2, 3, 0.8, 5, 20.0, 1.5, 3, 9.0}),
                         [](const auto& p) {
                             // GoogleTest needs names that are unique within the suite and made of
                             // letters, digits and underscores. The pair of types tells the rows
                             // apart, so a second row with the same pair would need a longer name.
                             return "type" + std::to_string(p.param.one) + "_against_type" + std::to_string(p.param.two);
                         });

TEST_F(Duel, MatchResetSetsUpTheSunAndClearsEveryShot) {
    // Only the sun's number of shots comes from the settings here. Its shot speed is expected to
    // be 3.0 without being set.
    settings.sunshots = 4;
    for (ship_state* s : {&players[0], &players[1], &sun_record})
        for (shot_state& shot : s->shot) shot.life = 5;
    match_reset();
    EXPECT_EQ(sun_record.x, 400);
    EXPECT_EQ(sun_record.y, 300);
    EXPECT_EQ(sun_record.shot_count, 4);
    EXPECT_EQ(sun_record.shot_speed, 3.0);
    for (ship_state* s : {&players[0], &players[1], &sun_record})
        for (shot_state& shot : s->shot) EXPECT_EQ(shot.life, 0);
}

// ---- keys, turning and thrust ----

TEST_F(Duel, TurningThrustAndTheRightKeyWinning) {
    // With the sun off and damping at 1.0, nothing but the keys changes the speed, so the values
    // below are exact sums of the thrust.
    place(200, 150, 600, 450);
    settings.sunon = 0;
    settings.damping_f = 1.0;
    key_state[P1_LEFT] = 1;
    ship_update(&players[0]);
    EXPECT_EQ(players[0].heading, 16) << "left turns counter-clockwise";
    key_state[P1_RIGHT] = 1;
    ship_update(&players[0]);
    EXPECT_EQ(players[0].heading, 15) << "right wins when both are down";
    key_state[P1_LEFT] = 0;
    key_state[P1_RIGHT] = 0;

    // 39 is the last heading: one more step to the left would give 40, which has to come back as 0
    // because headings index the direction tables.
    players[0].heading = 39;
    key_state[P1_LEFT] = 1;
    ship_update(&players[0]);
    EXPECT_EQ(players[0].heading, 0) << "headings wrap";
    key_state[P1_LEFT] = 0;

    key_state[P1_THRUST] = 3;
    // Heading 0 points along +x, so the whole thrust of 1.3 goes into vx. The ship already moves
    // by it in the same frame, 200 + 1.3 = 201.3, so thrust is applied before the move.
    ship_update(&players[0]);
    EXPECT_DOUBLE_EQ(players[0].vx, 1.3) << "thrust along the new heading";
    EXPECT_DOUBLE_EQ(players[0].x, 201.3);
    ship_update(&players[0]);
    EXPECT_DOUBLE_EQ(players[0].vx, 2.6) << "for every frame the key is held";
    EXPECT_EQ(key_state[P1_THRUST], 3) << "only the fire key's byte is cleared";

    // Player 2's keys move player 2 only.
    key_state[P1_THRUST] = 0;
    key_state[P2_LEFT] = 1;
    ship_update(&players[0]);
    ship_update(&players[1]);
    EXPECT_EQ(players[0].heading, 0);
    EXPECT_EQ(players[1].heading, 36);
}

TEST_F(Duel, DampingSlowsAShipEveryFrame) {
    place(200, 150, 600, 450);
    settings.sunon = 0;
    players[0].vx = 2.0;
    ship_update(&players[0]);
    EXPECT_DOUBLE_EQ(players[0].x, 202.0) << "the move uses the speed before damping";
    EXPECT_DOUBLE_EQ(players[0].vx, 1.9);
}

TEST_F(Duel, AHeldFireKeyFiresOnceUntilTheKeyboardSendsItAgain) {
    place(200, 150, 600, 450);
    settings.sunon = 0;
    // The value 3 has two bits set, so a change that cleared just one of them would leave a
    // nonzero byte, and the check for 0 below would fail.
    key_state[P1_FIRE] = 3;
    ship_update(&players[0]);
    EXPECT_EQ(key_state[P1_FIRE], 0) << "the whole byte is cleared";
    EXPECT_EQ(raised_cues, std::vector<int16_t>{110});
    EXPECT_EQ(players[0].shot[0].life, 29) << "30 frames, the first flown at once";
    ship_update(&players[0]);
    EXPECT_EQ(players[0].shot[1].life, 0) << "no new make code, no new shot";
    // The first press used slot 0, so these four find only slots 1 to 3 free. No slot opens up
    // meanwhile: a shot lasts 30 frames and the test runs six. The lost press raises no cue, hence
    // four cues for five presses, but its key byte is still cleared and does not fire later.
    for (int press = 0; press < 4; ++press) {
        key_state[P1_FIRE] = 1;  // the keyboard's repeat while the key is held
        ship_update(&players[0]);
    }
    int flying = 0;
    for (const shot_state& s : players[0].shot) flying += s.life != 0;
    EXPECT_EQ(flying, 4) << "the fifth press with all four asteroids slots busy is lost";
    EXPECT_EQ(players[0].shot[4].life, 0) << "asteroids ships use four slots";
    EXPECT_EQ(raised_cues, std::vector<int16_t>(4, 110));
    EXPECT_EQ(key_state[P1_FIRE], 0);

    key_state[P2_FIRE] = 3;
    ship_update(&players[1]);
    EXPECT_EQ(raised_cues.back(), 111) << "player 2's shots have their own cue";
}

TEST_F(Duel, AnExplodingShipNeitherTurnsThrustsNorFires) {
    place(200, 150, 600, 450);
    settings.sunon = 0;
    // Any count other than zero marks a ship as exploding. The three keys are held down to show
    // that each of them is ignored, and the fire byte keeps its 3, whereas a ship able to fire
    // would set it to 0.
    players[0].explode_count = 20;
    for (uint8_t sc : {P1_LEFT, P1_THRUST, P1_FIRE}) key_state[sc] = 3;
    ship_update(&players[0]);
    EXPECT_EQ(players[0].heading, 15);
    EXPECT_EQ(players[0].vx, 0);
    EXPECT_EQ(players[0].shot[0].life, 0);
    EXPECT_EQ(key_state[P1_FIRE], 3) << "the key is not consumed";
}

TEST_F(Duel, AnExplodingShipDriftsAndThrowsTenDebrisLines) {
    place(200, 150, 600, 450);
    settings.sunon = 0;
    players[0].explode_count = 40;
    players[0].vx = 2.0;
    players[0].vy = -1.0;
    // The list has one number more than the thirty used by the debris, so that r[30] shows where
    // the generator has to stop. Nothing else may draw a number between this call and ship_update.
    std::vector<int> r = rand_after(4242, 31);
    ship_update(&players[0]);
    EXPECT_DOUBLE_EQ(players[0].x, 202.0);
    // An exploding ship is slowed twice in a frame, by 0.9 and then by the usual 0.95, which
    // leaves 2.0 * 0.855 = 1.71. The move comes before both, so x still gains the full 2.0.
    EXPECT_DOUBLE_EQ(players[0].vx, 2.0 * 0.9 * 0.95);
    EXPECT_DOUBLE_EQ(players[0].vy, -1.0 * 0.9 * 0.95);
    EXPECT_EQ(dos_rand(), r[30]) << "three random numbers for each of the ten lines";
}

// Unlike its neighbours, this test does not switch the sun off, since zero speeds say something
// about the pull only while there is one.
TEST_F(Duel, AnExplodingShipIsNotPulledByTheSun) {
    place(200, 150, 600, 450);
    players[0].explode_count = 40;
    ship_update(&players[0]);
    EXPECT_EQ(players[0].vx, 0);
    EXPECT_EQ(players[0].vy, 0);
    EXPECT_EQ(players[0].explode_count, 40) << "the match loop counts it down, not the ship";
}

TEST_F(Duel, AnUnknownInputTypeStopsTheProgram) {
    place(200, 150, 600, 450);
    players[0].inputtype = 2;
    // EXPECT_EXIT runs the call in a child process and checks its exit code there, so the test
    // program itself goes on.
    EXPECT_EXIT(ship_update(&players[0]), ::testing::ExitedWithCode(105), "");
}

// ---- edge rules for ships ----

// "bounce_from21_300_moving_minus3_0": the rule, the position and the speed.
std::string edge_case_name(int16_t edge, double x, double y, double vx, double vy) {
    static const char* const rules[] = {"none", "wrap", "bounce", "stop", "graze"};
    // Rules outside 0 to 4 must not index the list. They occur in the tables on purpose: 5 becomes
    // "rule5", and a negative rule goes through case_number so that no minus sign ends up in the
    // test name.
    std::string rule = edge >= 0 && edge <= 4 ? rules[edge] : "rule" + case_number(edge);
    return rule + "_from" + case_number(x) + "_" + case_number(y) + "_moving_" + case_number(vx) + "_" +
           case_number(vy);
}

struct ShipEdge {
    int16_t edge;
    double x, y, vx, vy;
    double nx, ny, nvx, nvy;  // after the frame, before damping
};

class ShipEdges : public Duel, public ::testing::WithParamInterface<ShipEdge> {};

TEST_P(ShipEdges, PositionAndVelocityAfterOneFrame) {
    const ShipEdge& c = GetParam();
    place(c.x, c.y, 600, 450);
    settings.sunon = 0;
    // No damping, so the speeds in the table are what the edge rule leaves and nothing else.
    settings.damping_f = 1.0;
    settings.edge = c.edge;
    players[0].vx = c.vx;
    players[0].vy = c.vy;
    ship_update(&players[0]);
    EXPECT_DOUBLE_EQ(players[0].x, c.nx);
    EXPECT_DOUBLE_EQ(players[0].y, c.ny);
    EXPECT_DOUBLE_EQ(players[0].vx, c.nvx);
    EXPECT_DOUBLE_EQ(players[0].vy, c.nvy);
    EXPECT_TRUE(raised_cues.empty()) << "a ship at an edge is silent";
}

// Wrap keeps x from 0 up to but not including 800: 799 + 3 = 802 becomes 2, 1 - 3 = -2 becomes
// 798, and 797 + 3 = 800 becomes 0. The other rules hold a ship between 20 and 779 across and 20
// and 579 down: 21 - 3 = 18 is set to 20, and bounce turns -3 into 3. A ship resting beyond the
// margin, at 780, is also put back to 779. The free axis still moves in that frame, so under stop
// y goes from 300 to 302 before both speeds become 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ShipEdges,
    ::testing::Values(
        // wrap
        ShipEdge{1, 799, 300, 3, 0, 2, 300, 3, 0}, ShipEdge{1, 1, 300, -3, 0, 798, 300, -3, 0},
        ShipEdge{1, 200, 599, 0, 2, 200, 1, 0, 2}, ShipEdge{1, 200, 1, 0, -2, 200, 599, 0, -2},
        ShipEdge{1, 5, 300, -3, 0, 2, 300, -3, 0}, ShipEdge{1, 797, 300, 3, 0, 0, 300, 3, 0},
        // bounce
        ShipEdge{2, 21, 300, -3, 0, 20, 300, 3, 0}, ShipEdge{2, 778, 300, 3, 0, 779, 300, -3, 0},
        ShipEdge{2, 200, 21, 0, -3, 200, 20, 0, 3}, ShipEdge{2, 200, 578, 0, 3, 200, 579, 0, -3},
        ShipEdge{2, 20, 300, 0, 0, 20, 300, 0, 0}, ShipEdge{2, 779, 300, 0, 0, 779, 300, 0, 0},
        ShipEdge{2, 780, 300, 0, 0, 779, 300, 0, 0}, ShipEdge{2, 21, 21, -3, -3, 20, 20, 3, 3},
        // stop: any border stops the ship dead
        ShipEdge{3, 21, 300, -3, 2, 20, 302, 0, 0}, ShipEdge{3, 200, 578, 1, 3, 201, 579, 0, 0},
        // graze: only the component toward the border goes
        ShipEdge{4, 21, 300, -3, 2, 20, 302, 0, 2}, ShipEdge{4, 200, 578, 1, 3, 201, 579, 1, 0},
        // no rule: the ship may fly out of sight
        ShipEdge{0, 10, 300, -30, 0, -20, 300, -30, 0}, ShipEdge{5, 790, 590, 30, 30, 820, 620, 30, 30},
        ShipEdge{-1, 10, 10, -30, -30, -20, -20, -30, -30}),
    [](const auto& p) { return edge_case_name(p.param.edge, p.param.x, p.param.y, p.param.vx, p.param.vy); });

// ---- edge rules for shots ----

struct ShotEdge {
    int16_t edge;
    double x, y, vx, vy;
    // When this is 0 the shot must be gone, and the position and speed after it are not compared.
    // The rows fill them with zeros.
    int16_t alive;
    double nx, ny, nvx, nvy;
    int bounces;  // cue 140s raised
};

class ShotEdges : public Duel, public ::testing::WithParamInterface<ShotEdge> {};

TEST_P(ShotEdges, PositionVelocityLifeAndCue) {
    const ShotEdge& c = GetParam();
    // Both ships stand well away from every shot in the table, so a shot can only end at a border
    // and no hit adds a cue.
    place(400, 100, 400, 500);
    settings.sunon = 0;
    settings.edge = c.edge;
    shot_state& s = players[0].shot[0];
    s = {10, c.x, c.y, c.x, c.y, c.vx, c.vy};
    // With 0 as the second argument the shots in flight move but none is launched.
    shots_update(&players[0], 0);
    EXPECT_EQ(s.life != 0, c.alive != 0);
    if (c.alive) {
        EXPECT_DOUBLE_EQ(s.x, c.nx);
        EXPECT_DOUBLE_EQ(s.y, c.ny);
        EXPECT_DOUBLE_EQ(s.vx, c.nvx);
        EXPECT_DOUBLE_EQ(s.vy, c.nvy);
    }
    // The whole list is compared, so a shot that dies at a border must do so in silence: 0 bounces
    // means an empty list.
    EXPECT_EQ(raised_cues, std::vector<int16_t>(size_t(c.bounces), 140));
}

// Shots use the border itself: 21 - 3 = 18 flies on, while 2 - 3 = -1 is set to 0 and turned
// round. Each axis is handled by itself, so the corner shot from 1, 1 raises two cues. Graze
// raises the cue as well, though nothing is turned round. Under wrap the right border kills at 798
// + 2 = 800, but the bottom only beyond 600: 598 + 2 lives and 598 + 3 dies. Rules 0 and 5 let
// shots leave the field.
INSTANTIATE_TEST_SUITE_P(
    Table, ShotEdges,
    ::testing::Values(
        // bounce: at the border itself, not the ships' margin
        ShotEdge{2, 21, 300, -3, 0, 1, 18, 300, -3, 0, 0}, ShotEdge{2, 2, 300, -3, 0, 1, 0, 300, 3, 0, 1},
        ShotEdge{2, 798, 300, 3, 0, 1, 799, 300, -3, 0, 1}, ShotEdge{2, 200, 1, 0, -3, 1, 200, 0, 0, 3, 1},
        ShotEdge{2, 200, 598, 0, 3, 1, 200, 599, 0, -3, 1}, ShotEdge{2, 1, 1, -3, -3, 1, 0, 0, 3, 3, 2},
        // graze
        ShotEdge{4, 2, 300, -3, 1, 1, 0, 301, 0, 1, 1}, ShotEdge{4, 200, 598, 1, 3, 1, 201, 599, 1, 0, 1},
        // wrap and stop: the shot dies at the border (the bottom lets y = 600 live)
        ShotEdge{1, 2, 300, -3, 0, 0, 0, 0, 0, 0, 0}, ShotEdge{1, 798, 300, 2, 0, 0, 0, 0, 0, 0, 0},
        ShotEdge{1, 200, 598, 0, 2, 1, 200, 600, 0, 2, 0}, ShotEdge{1, 200, 598, 0, 3, 0, 0, 0, 0, 0, 0},
        ShotEdge{3, 200, 2, 0, -3, 0, 0, 0, 0, 0, 0}, ShotEdge{3, 21, 300, -3, 0, 1, 18, 300, -3, 0, 0},
        // no rule
        ShotEdge{0, 2, 300, -3, 0, 1, -1, 300, -3, 0, 0}, ShotEdge{5, 798, 598, 3, 3, 1, 801, 601, 3, 3, 0}),
    [](const auto& p) { return edge_case_name(p.param.edge, p.param.x, p.param.y, p.param.vx, p.param.vy); });

TEST_F(Duel, UnderWrapAShipComesBackAtTheLeftButItsShotVanishes) {
    place(760, 300, 400, 500);
    settings.sunon = 0;
    settings.edge = 1;
    players[0].heading = 0;
    players[0].vx = 8;
    key_state[P1_FIRE] = 1;
    ship_update(&players[0]);  // the shot leaves 768 at 15 + 7.6 a frame
    EXPECT_DOUBLE_EQ(players[0].shot[0].x, 790.6);
    EXPECT_NE(players[0].shot[0].life, 0);
    // The shot would go from 790.6 to 813.2, past the right border.
    ship_update(&players[0]);
    EXPECT_EQ(players[0].shot[0].life, 0) << "the shot dies at the border";
    int frames = 0;
    // Damping shortens each step (8, 7.6, 7.22 and so on), but the steps could add up to 160 and
    // only 40 are needed. The sixth frame, the fourth in this loop, takes the ship to about 802.4,
    // which wraps to 2.4. The limit of 30 ends the loop if the ship never wraps.
    while (players[0].x > 100 && frames < 30) {
        ship_update(&players[0]);
        ++frames;
    }
    EXPECT_LT(players[0].x, 100) << "the ship wraps to the left";
    EXPECT_GT(players[0].x, 0);
}

// ---- launching ----

struct LaunchCase {
    int16_t shiptype;
    int16_t heading;
    double v;          // the launcher's speed along its heading
    double expected;   // the shot's speed along that heading
};

class Launch : public Duel, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(Launch, AShotLeavesAtTheShipsSpeedPlusItsOwn) {
    const LaunchCase& c = GetParam();
    // The type has to be chosen before place sets up the ships, because the shot speed depends on
    // it: 15 for type 1 and 20 for type 2.
    settings.one = c.shiptype;
    place(400, 300, 700, 550);
    settings.sunon = 0;
    ship_state& a = players[0];
    a.heading = c.heading;
    // The ship flies exactly along its heading, so the two speeds simply add: type 2 moving
    // backwards at 3 gives 20 - 3 = 17. The tables hold rounded sines and cosines, hence the
    // tolerance in the checks.
    a.vx = c.v * heading_cos[c.heading];
    a.vy = c.v * heading_sin[c.heading];
    shots_update(&a, 1);
    const shot_state& s = a.shot[0];
    EXPECT_NEAR(s.vx, c.expected * heading_cos[c.heading], 1e-9);
    EXPECT_NEAR(s.vy, c.expected * heading_sin[c.heading], 1e-9);
    EXPECT_DOUBLE_EQ(s.px, 400) << "the streak starts at the launcher";
    EXPECT_NEAR(s.x, 400 + s.vx, 1e-9) << "and the shot flies its first frame at once";
}

INSTANTIATE_TEST_SUITE_P(Table, Launch,
                         ::testing::Values(LaunchCase{1, 0, 0, 15}, LaunchCase{1, 0, 4, 19}, LaunchCase{2, 0, 4, 24},
                                           LaunchCase{1, 10, 2.5, 17.5}, LaunchCase{2, 25, 6, 26},
                                           LaunchCase{2, 20, -3, 17}),
                         [](const auto& p) {
                             return "type" + std::to_string(p.param.shiptype) + "_heading" +
                                    std::to_string(p.param.heading) + "_speed" + case_number(p.param.v);
                         });

TEST_F(Duel, TheLaunchUsesTheShipAfterItsMoveAndDamping) {
    place(300, 300, 700, 550);
    settings.sunon = 0;
    players[0].heading = 0;
    players[0].vx = 4.0;
    key_state[P1_FIRE] = 1;
    // Launching comes last in the frame. The ship moves to 304 and is damped to 3.8, so the shot
    // gets 18.8. Launching before the move would start it at 300, and launching before damping
    // would give it 19.
    ship_update(&players[0]);
    const shot_state& s = players[0].shot[0];
    EXPECT_DOUBLE_EQ(s.px, 304.0);
    EXPECT_DOUBLE_EQ(s.vx, 15.0 + 4.0 * 0.95);
}

TEST_F(Duel, OneShotPerCallIntoTheFirstFreeSlot) {
    place(300, 300, 700, 550);
    settings.sunon = 0;
    players[0].shot[0].life = 5;
    players[0].shot[0].x = players[0].shot[0].px = 300;
    players[0].shot[0].y = players[0].shot[0].py = 100;
    // One call both moves the shots in flight and launches a new one. The old shot goes from 5 to
    // 4, and the new one loses the first of its 30 frames at once.
    shots_update(&players[0], 1);
    EXPECT_EQ(players[0].shot[0].life, 4);
    EXPECT_EQ(players[0].shot[1].life, 29);
    EXPECT_EQ(players[0].shot[2].life, 0);
}

// ---- hits ----

struct HitCase {
    const char* what;
    double sx, svx;   // the shot on y = 300
    double tx;        // the target, also on y = 300
    double ty;
    bool hit;
};

class Hits : public Duel, public ::testing::WithParamInterface<HitCase> {};

TEST_P(Hits, DistanceAndMidpointCatch) {
    const HitCase& c = GetParam();
    // The shooter waits at 100, 100, far from the shot and from all the targets.
    place(100, 100, c.tx, c.ty);
    settings.sunon = 0;
    players[0].score = 4;
    shot_state& s = players[0].shot[0];
    s = {10, c.sx, 300, c.sx, 300, c.svx, 0};
    shots_update(&players[0], 0);
    if (c.hit) {
        // A hit adds 2 to the score rather than setting it, which is why the test starts from 4.
        EXPECT_EQ(players[0].score, 6) << c.what;
        EXPECT_EQ(players[1].explode_count, 40) << c.what;
        EXPECT_EQ(s.life, 0) << c.what;
        ASSERT_EQ(raised_cues.size(), 1u);
        // Either of the two explosion cues is accepted, but exactly one must be raised.
        EXPECT_TRUE(raised_cues[0] == 120 || raised_cues[0] == 121);
    } else {
        EXPECT_EQ(players[0].score, 4) << c.what;
        EXPECT_EQ(players[1].explode_count, 0) << c.what;
        EXPECT_NE(s.life, 0) << c.what;
        EXPECT_TRUE(raised_cues.empty());
    }
}

// The test is made from where the shot stands before its move, and 15 itself is a miss. Failing
// that, a target less than 40 away is also hit if it is within 15 of the middle of the coming
// step. At speed 30 that middle is 515: a target at 520 is 5 away and hit, one at 531 is 16 away
// and missed, although the step ends at 530. At speed 80 the middle falls right on 540, but the
// target is exactly 40 away and escapes.
INSTANTIATE_TEST_SUITE_P(
    Table, Hits,
    ::testing::Values(HitCase{"within 15", 500, 0, 514.9, 300, true}, HitCase{"exactly 15", 500, 0, 515, 300, false},
                      HitCase{"diagonal within 15", 500, 0, 509, 311.9, true},
                      HitCase{"fast shot caught at its midpoint", 500, 30, 520, 300, true},
                      HitCase{"midpoint beyond 15", 500, 30, 531, 300, false},
                      HitCase{"jumped over from 40 out", 500, 80, 540, 300, false},
                      HitCase{"midpoint from just inside 40", 500, 79, 539.9, 300, true},
                      HitCase{"the shot goes past", 500, 20, 480, 300, false}),
    [](const auto& p) { return case_name(p.param.what); });

TEST_F(Duel, AShipCannotShootItselfNorAnExplodingShip) {
    place(500, 300, 505, 300);
    settings.sunon = 0;
    // 12 differs from the 40 a fresh hit sets, so an explosion started again would be noticed. The
    // shot lies on its own ship and 5 units from the other, yet hits neither and flies on.
    players[1].explode_count = 12;
    shot_state& s = players[0].shot[0];
    s = {10, 500, 300, 500, 300, 1, 0};
    shots_update(&players[0], 0);
    EXPECT_EQ(players[0].explode_count, 0);
    EXPECT_EQ(players[1].explode_count, 12);
    EXPECT_EQ(players[0].score, 0);
    EXPECT_NE(s.life, 0);
}

TEST_F(Duel, BothShipsHitInOneFrameBothExplodeAndBothShootersScore) {
    place(300, 300, 500, 300);
    settings.sunon = 0;
    players[0].heading = 0;
    players[1].heading = 20;
    players[0].score = 2;
    players[1].score = 0;
    // Each has a shot just short of the other.
    players[0].shot[0] = {10, 480, 300, 490, 300, 10, 0};
    players[1].shot[0] = {10, 320, 300, 310, 300, -10, 0};
    ship_update(&players[0]);
    // Player 2 is already exploding by now, hit during player 1's update. Its shots must still be
    // moved and tested, or the ship updated first would win every exchange.
    ship_update(&players[1]);
    EXPECT_EQ(players[0].explode_count, 40);
    EXPECT_EQ(players[1].explode_count, 40);
    EXPECT_EQ(players[0].score, 4);
    EXPECT_EQ(players[1].score, 2);
}

TEST_F(Duel, AShotFromPlayer1AcrossTheFieldScoresTwo) {
    // Player 1 faces player 2 along y = 200 and taps fire; the frames run as
    // in a match until player 2 explodes.
    place(200, 200, 560, 200);
    settings.sunon = 0;
    players[0].heading = 0;
    players[1].heading = 20;
    key_state[P1_FIRE] = 3;
    int frame = 0;
    // The limit of 40 frames ends the loop if the shot misses. The counter still goes up after the
    // frame with the hit, so it equals the number of frames run.
    for (; frame < 40 && players[1].explode_count == 0; ++frame) {
        ship_update(&players[0]);
        ship_update(&players[1]);
    }
    EXPECT_EQ(players[1].explode_count, 40);
    EXPECT_EQ(players[0].score, 2);
    EXPECT_EQ(players[1].score, 0);
    // The shot starts frame 24 at 200 + 23 * 15 = 545. That is exactly 15 from the target and not
    // yet a hit, but the middle of the step, 552.5, is only 7.5 away. A frame earlier the middle
    // was 22.5 away.
    EXPECT_EQ(frame, 24) << "360 units at 15 a frame, caught at 15 units";
    EXPECT_EQ(raised_cues.front(), 110);
    EXPECT_TRUE(raised_cues.back() == 120 || raised_cues.back() == 121);
}

TEST_F(Duel, FarAwayShipsDrawNothingAndKeepFlying) {
    place(200, 200, 600, 400);
    settings.sunon = 0;
    settings.edge = 0;
    settings.damping_f = 1.0;
    players[0].x = 1e6;
    players[0].vx = 1e5;
    // The explosion makes the ship throw its debris lines from far outside the field, so those
    // positions too have to survive the conversion to screen coordinates.
    players[0].explode_count = 40;
    ship_update(&players[0]);
    EXPECT_DOUBLE_EQ(players[0].x, 1.1e6);
    // world_coord holds its result within 16 bits. Converting a double that does not fit straight
    // to an integer is undefined in C++, so large values, infinities and NaN each need an answer
    // of their own.
    EXPECT_EQ(world_coord(1e9), 32767);
    EXPECT_EQ(world_coord(-1e9), -32768);
    EXPECT_EQ(world_coord(-7.9), -7) << "toward zero";
    EXPECT_EQ(world_coord(799.99), 799);
    EXPECT_EQ(world_coord(INFINITY), 32767);
    EXPECT_EQ(world_coord(-INFINITY), -32768);
    EXPECT_EQ(world_coord(std::nan("")), -32768) << "no number: off the screen, not at the corner";
}

struct FarWrap {
    const char* what;
    double x, vx;
    double nx;  // after the frame
};

class FarWraps : public Duel, public ::testing::WithParamInterface<FarWrap> {};

// DAMPING above 1000 lets a ship's speed grow without end: under the wrap
// rule it must still come back onto the field every frame, at once.
TEST_P(FarWraps, AShipFarOutsideTheWorldWrapsInOneFrame) {
    const FarWrap& c = GetParam();
    place(c.x, 300, 600, 450);
    settings.sunon = 0;
    settings.edge = 1;
    settings.damping_f = 1.0;
    players[0].vx = c.vx;
    ship_update(&players[0]);
    EXPECT_DOUBLE_EQ(players[0].x, c.nx) << c.what;
    EXPECT_GE(players[0].x, 0) << c.what;
    EXPECT_LT(players[0].x, 800) << c.what;
}

// The first two rows are five widths away: 200 + 4037.5 = 4237.5, less 4000, is 237.5. Near 2 to
// the 70th neighbouring doubles are 262144 apart, so taking 800 off changes nothing and a loop of
// single steps would never end. At 1e18 a step still counts, but over 10 to the 15th of them would
// be needed. Both rows expect the remainder that fmod gives.
INSTANTIATE_TEST_SUITE_P(
    Table, FarWraps,
    ::testing::Values(FarWrap{"five widths out", 200, 800 * 5 + 37.5, 237.5},
                      FarWrap{"five widths back", 200, -800 * 5 - 37.5, 162.5},
                      FarWrap{"past the step limit", 200, 800.0 * 5000 + 37.5, 237.5},
                      FarWrap{"past the step limit backwards", 200, -800.0 * 5000 - 37.5, 162.5},
                      FarWrap{"too far for a step to change it", 0, 0x1p70, std::fmod(0x1p70, 800)},
                      FarWrap{"a quintillion", 200, 1e18, std::fmod(200 + 1e18, 800)}),
    [](const auto& p) { return case_name(p.param.what); });

TEST_F(Duel, AShipFlungToInfinityUnderWrapDoesNotHangTheFrame) {
    place(200, 300, 600, 450);
    settings.sunon = 0;
    settings.edge = 1;
    // Taking 800 from infinity leaves infinity, so stepping back onto the field cannot end. The
    // second frame checks that a ship already lost gets through as well.
    players[0].vx = INFINITY;
    ship_update(&players[0]);
    ship_update(&players[0]);
    // Plain infinity would give 32767 here. -32768 is the answer for a value that is no number,
    // which is what the remainder of infinity is.
    EXPECT_EQ(world_coord(players[0].x), -32768) << "lost, and drawn nowhere";
}

}  // namespace
