// Sound end to end: the headless machine records the card's output while a
// match runs and player 1 fires, with the card, without it, with effects
// switched by VEXSOUND, and with a BLASTER that names the wrong settings.
#include "tests/e2e.h"
#include "tests/wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// The title is up at tick 200; the match starts with space and its opening
// is over by tick 230; player 1 fires once.
const char SHOT[] = "wait 200\npress space\nwait 30\naudio out.wav\npress 4\nwait 20\n";
const char QUIET[] = "wait 200\npress space\nwait 30\naudio out.wav\nwait 21\n";

bool has_data() { return file_exists(std::string(BLIP_GAME_DIR) + "/bpsfx.dbk"); }

BlipRun run(const char* script, std::vector<std::string> env = {}) {
    BlipSetup s;
    s.script = script;
    s.env = std::move(env);
    return run_blip(s);
}

size_t loud(const std::string& samples) {
    return size_t(std::count_if(samples.begin(), samples.end(), [](char c) { return uint8_t(c) != 0x80; }));
}

TEST(SoundE2E, TheShotIsHeardInTheRecording) {
    if (!has_data()) GTEST_SKIP() << "no sound-effect database in the game folder";
    BlipRun r = run(SHOT);
    EXPECT_EQ(r.status, 124);
    EXPECT_EQ(r.err, "power off\n");
    Wav w = parse_wav(read_file(r.dir + "/out.wav"));
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.rate, 22222u);
    EXPECT_EQ(w.channels, 1);
    EXPECT_EQ(w.bits, 8);
    // 21 ticks of 55 ms at 22222 samples a second.
    EXPECT_NEAR(double(w.samples.size()), 21 * 65536.0 / 1193182 * 22222, 600);
    EXPECT_EQ(loud(w.samples.substr(0, 256)), 0u) << "silence before the shot";
    EXPECT_GT(loud(w.samples), 1000u) << "the shot";
}

TEST(SoundE2E, TheRecordingIsTheSameOnEveryRun) {
    BlipRun a = run(SHOT), b = run(SHOT);
    std::string wa = read_file(a.dir + "/out.wav"), wb = read_file(b.dir + "/out.wav");
    ASSERT_FALSE(wa.empty());
    EXPECT_TRUE(wa == wb);
}

TEST(SoundE2E, NoShotNoSound) {
    BlipRun r = run(QUIET);
    Wav w = parse_wav(read_file(r.dir + "/out.wav"));
    ASSERT_TRUE(w.ok);
    EXPECT_GT(w.samples.size(), 20000u) << "the card plays silence all along";
    EXPECT_EQ(loud(w.samples), 0u);
}

TEST(SoundE2E, VexsoundZeroStillPlaysDigitalEffects) {
    if (!has_data()) GTEST_SKIP() << "no sound-effect database in the game folder";
    BlipRun r = run(SHOT, {"VEXSOUND=0"});
    EXPECT_EQ(r.status, 124);
    Wav w = parse_wav(read_file(r.dir + "/out.wav"));
    ASSERT_TRUE(w.ok);
    EXPECT_GT(loud(w.samples), 1000u);
}

TEST(SoundE2E, WithoutACardThereIsNoSoundAndTheGamePlaysOn) {
    BlipRun r = run(SHOT, {"BLIP_SB=none"});
    EXPECT_EQ(r.status, 124);
    EXPECT_EQ(r.err, "power off\n");
    EXPECT_FALSE(file_exists(r.dir + "/out.wav")) << "no card, nothing to record";
}

TEST(SoundE2E, ABlasterNamingOtherSettingsGivesSilence) {
    for (const char* blaster : {"BLASTER=A220 I7 D1 T3", "BLASTER=A220 I5 D3 T3", "BLASTER=A240 I5 D1 T3"}) {
        SCOPED_TRACE(blaster);
        BlipRun r = run(SHOT, {blaster});
        EXPECT_EQ(r.status, 124);
        EXPECT_EQ(r.err, "power off\n");
        Wav w = parse_wav(read_file(r.dir + "/out.wav"));
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(loud(w.samples), 0u);
    }
}

// A broken sound database in the game folder: the load stops the program
// with the database's abort code and clue, or leaves out what it cannot
// use and the game plays on.
TEST(SoundE2E, ABrokenDatabaseEndsWithItsCodeAndClueOrLeavesEntriesOut) {
    if (!has_data()) GTEST_SKIP() << "no sound-effect database in the game folder";
    const std::string head = "BLIP sound effects\r\n\x1A";
    const std::string dbo = read_file(std::string(BLIP_GAME_DIR) + "/bpsfx.dbo");
    struct Case {
        const char* what;
        std::string name, content;
        int status;
        std::string clue;  // in the output; empty: the game plays on
        bool shot_heard;
    } cases[] = {
        {"index cut inside a line", "bpsfx.dbk", head + "shot1,@110,0,3333,0,3333,i5\r\nflare,@112,6888", 140,
         "DB error\nclue:'flare'", false},
        {"index of binary bytes", "bpsfx.dbk", std::string("\x01\x02\xFE\xFF\x80zz\r\n", 9), 140,
         "DB error\nclue:'\x01\x02\xFE\xFF\x80zz'", false},
        {"second field without @", "bpsfx.dbk", head + "shot1,110,0,3333,0,3333,i5\r\n", 140, "clue:'no @'", false},
        {"one @-number twice", "bpsfx.dbk", head + "a,@110,0,10,0,10,x\r\nb,@110,0,10,0,10,x\r\n", 140,
         "clue:'dupe @-num'\nclue:110", false},
        {"an @-number too big for memory", "bpsfx.dbk", head + "a,@32767,0,10,0,10,x\r\n", 10,
         "insufficient conventional ram available\nclue:'dbp->entries'", false},
        {"empty index", "bpsfx.dbk", "", 124, "", false},
        {"empty data file", "bpsfx.dbo", "", 124, "", false},
        {"data file cut after the first shot", "bpsfx.dbo", dbo.substr(0, 5000), 124, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlipSetup s;
        s.script = SHOT;
        s.files = {{c.name, c.content}};
        BlipRun r = run_blip(s);
        EXPECT_EQ(r.status, c.status);
        if (!c.clue.empty()) {
            EXPECT_NE(r.out.find(c.clue), std::string::npos) << r.out;
            continue;
        }
        EXPECT_EQ(r.err, "power off\n");
        Wav w = parse_wav(read_file(r.dir + "/out.wav"));
        ASSERT_TRUE(w.ok);
        if (c.shot_heard) EXPECT_GT(loud(w.samples), 1000u);
        else EXPECT_EQ(loud(w.samples), 0u);
    }
}

}  // namespace
