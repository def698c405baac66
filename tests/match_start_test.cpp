// What every match starts from, played in this process on the machine: a
// match in which player 1 starts inside the sun, twice in a row.
#include "game/match.h"
#include "input/timing.h"
#include "tests/duel_fixture.h"

namespace {

class MatchStart : public Duel {
protected:
    void SetUp() override {
        Duel::SetUp();
        settings.vidmode = 2;
        bpgraf_init();
        settings.sunon = 1;
        settings.sunshots = 0;  // no flares: nothing but the sun ends the match
    }
    void TearDown() override {
        bpgraf_free();
        Duel::TearDown();
    }
};

// Frame 1: player 1 dies in the sun (explosion 40), the sun runs, then the 50
// logo frames run it without firing. Frames 2..39 count the explosion down
// and run the sun; frame 40 finds it at 1 and ends before the sun. So a
// match takes 50 + 39 off its start value.
TEST_F(MatchStart, TheFlareCountdownStartsAt2500InEveryMatch) {
    flare_countdown = 7;  // whatever came before
    for (int match = 1; match <= 3; ++match) {
        place(400, 300, 700, 550);
        frames_per_tick = 1;
        match_play();
        EXPECT_EQ(players[0].explode_count, 1) << "match " << match;
        EXPECT_EQ(players[1].explode_count, 0) << "match " << match;
        EXPECT_EQ(flare_countdown, 2500 - 50 - 39) << "match " << match;
        EXPECT_EQ(frames_per_tick, 2) << "match " << match;
    }
}

}  // namespace
