// The computer player in its seat, headless, end to end: against a player
// who presses nothing it wins a match in every video mode, as the next title
// screen's scores show; it presses its own seat's keys and no others; and a
// recorded match against it replays to the same end with no computer player.
#include "platform/run/recording.h"
#include "tests/e2e.h"
#include "tests/session_run.h"
#include "tests/title_shot.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

std::string cfg(int vidmode, int sunon) {
    return "GRAVITY=20\nGRAVSIGN=1\nDAMPING=950\nSUNON=" + std::to_string(sunon) +
           "\nSUNDIAM=10\nSUNSIZE=30\nSUNSHOTS=3\nEDGE=2\nSHOTWARP=10\nVIDMODE=" + std::to_string(vidmode) +
           "\nBGCOLOR=0\nHYPER=0\nONE=1\nTWO=2\n";
}

// The title at tick 200, a match, and a normal end through the exit question.
const char SCRIPT[] = "wait 200\nscreenshot title0.png\npress space\nwait 900\nscreenshot title1.png\n"
                      "press esc\nwait 3\npress y\nwait 15\npress space\nwait 5\n";

class BotWins : public ::testing::TestWithParam<int> {};

// No sun: only a shot ends the match, so the score says who fired it.
TEST_P(BotWins, AgainstAStillPlayerInEveryVideoMode) {
    BlipSetup s;
    s.script = SCRIPT;
    s.env = {"BLIP_CLOCK=10:00:00", "BLIP_BOT=2:hard"};
    s.files = {{"blip.cfg", cfg(GetParam(), 0)}};
    BlipRun r = run_blip(s);
    EXPECT_EQ(r.status, 0) << r.err;
    Picture first = read_png(r.dir + "/title0.png"), after = read_png(r.dir + "/title1.png");
    ASSERT_EQ(after.width, 320) << "the match is over by then";
    expect_score(after, first, 1, ZERO);
    expect_score(after, first, 2, TWO);
}

INSTANTIATE_TEST_SUITE_P(Modes, BotWins, ::testing::Values(1, 2, 3),
                         [](const auto& i) { return "vidmode" + std::to_string(i.param); });

// Each seat's keys: player 1's 1 2 3 4, player 2's keypad 1 2 3 and
// keypad Enter (E0 1C).
struct SeatCase {
    const char* name;
    const char* bot;
    int vidmode;
    std::set<std::pair<int, bool>> keys;
};

class BotSeat : public ::testing::TestWithParam<SeatCase> {};

TEST_P(BotSeat, PressesItsSeatsKeysOnlyAndTheRecordingReplaysWithoutIt) {
    const SeatCase& c = GetParam();
    BlipSetup s;
    s.script = SCRIPT;
    s.env = {"BLIP_CLOCK=11:30:00", std::string("BLIP_BOT=") + c.bot, "BLIP_RECORD=run.rec"};
    s.files = {{"blip.cfg", cfg(c.vidmode, 1)}};
    BlipRun r = run_blip(s);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string bytes = read_file(r.dir + "/run.rec");
    Recording rec;
    std::string error;
    ASSERT_TRUE(recording_parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), rec, error)) << error;
    // The script's own keys: space, ESC, Y.
    const std::set<std::pair<int, bool>> script_keys = {{0x39, false}, {0x01, false}, {0x15, false}};
    std::set<std::pair<int, bool>> seen;
    for (const RecordedEvent& e : rec.events) {
        std::pair<int, bool> k{e.scan, e.e0};
        if (e.kind != RecordedEvent::KEY || script_keys.count(k)) continue;
        EXPECT_TRUE(c.keys.count(k)) << "not the seat's key: scan " << int(e.scan) << " e0 " << e.e0;
        seen.insert(k);
    }
    EXPECT_EQ(seen, c.keys) << "it turned both ways, thrust and fired";

    BlipSetup replay;
    replay.script = "wait 1\n";
    replay.env = {"BLIP_REPLAY=run.rec"};
    replay.files = {{"run.rec", bytes}};
    BlipRun p = run_blip(replay);
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_NE(p.err.find("replay matched at tick"), std::string::npos) << p.err;
}

INSTANTIATE_TEST_SUITE_P(Seats, BotSeat,
                         ::testing::Values(SeatCase{"player1_normal", "1:normal", 2, {{2, false}, {3, false}, {4, false}, {5, false}}},
                                           SeatCase{"player2_hard", "2:hard", 3, {{0x4F, false}, {0x50, false}, {0x51, false}, {0x1C, true}}}),
                         [](const auto& i) { return std::string(i.param.name); });

// P pauses the match as ever: the computer presses nothing while the
// keyboard is the BIOS's (a key would resume), and plays on after the
// person's next key.
TEST(BotPlays, APauseStaysPausedUntilThePersonsKey) {
    BlipSetup s;
    s.script = "wait 200\npress space\nwait 60\ndown p\nwait 1\nup p\nwait 30\nscreenshot a.png\nwait 40\n"
               "screenshot b.png\npress space\nwait 10\nscreenshot c.png\n";
    s.env = {"BLIP_CLOCK=10:00:00", "BLIP_BOT=1:hard,2:hard"};
    s.files = {{"blip.cfg", cfg(2, 1)}};
    BlipRun r = run_blip(s);
    EXPECT_EQ(r.status, 124) << r.err;
    Picture a = read_png(r.dir + "/a.png"), b = read_png(r.dir + "/b.png"), c = read_png(r.dir + "/c.png");
    ASSERT_EQ(a.width, 640);
    EXPECT_EQ(a.index, b.index) << "the match stood still";
    ASSERT_EQ(c.width, 640);
    EXPECT_NE(b.index, c.index) << "and went on after the person's key";
}

// Two machines: the joiner seats the computer for its own player, player
// 2; its keys reach the host's machine (and its recording) as player 2's.
TEST(BotPlays, TheJoinerSeatsTheComputerForItsOwnPlayer) {
    Side host, joiner;
    ASSERT_TRUE(side_start(host, session_folder("wait 200\npress space\nwait 160\n"), {"BLIP_HOST=0", "BLIP_RECORD=h.rec"}));
    ASSERT_TRUE(side_wait_for(host, "waiting for the other player", 10000)) << host.err;
    int port = side_port(host);
    ASSERT_GT(port, 0) << host.err;
    ASSERT_TRUE(side_start(joiner, session_folder("wait 400\n"), {"BLIP_JOIN=127.0.0.1:" + std::to_string(port), "BLIP_BOT=2:hard"}));
    side_finish(host, 60000);
    side_finish(joiner, 20000);
    std::string bytes = read_file(host.dir + "/h.rec");
    Recording rec;
    std::string error;
    ASSERT_TRUE(recording_parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), rec, error)) << error << host.err;
    int keypad = 0;
    for (const RecordedEvent& e : rec.events)
        if (e.kind == RecordedEvent::KEY && ((e.scan >= 0x4F && e.scan <= 0x51 && !e.e0) || (e.scan == 0x1C && e.e0)))
            ++keypad;
    EXPECT_GT(keypad, 4) << "the joiner's computer played player 2\n" << joiner.err;
}

}  // namespace
