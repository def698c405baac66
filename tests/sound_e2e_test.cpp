// Sound end to end: the headless machine records the card's output while a
// match runs and player 1 fires, with the card, without it, with effects
// switched by VEXSOUND, and with a BLASTER that names the wrong settings.
#include "tests/e2e.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// The title is up at tick 200; the match starts with space and its opening
// is over by tick 230; player 1 fires once.
const char SHOT[] = "wait 200\npress space\nwait 30\naudio out.wav\npress 4\nwait 20\n";
const char QUIET[] = "wait 200\npress space\nwait 30\naudio out.wav\nwait 21\n";

struct Wav {
    bool ok = false;
    uint32_t rate = 0;
    uint16_t channels = 0, bits = 0;
    std::string samples;
};

Wav parse_wav(const std::string& f) {
    Wav w;
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(f[at])) | uint32_t(uint8_t(f[at + 1])) << 8 | uint32_t(uint8_t(f[at + 2])) << 16 |
               uint32_t(uint8_t(f[at + 3])) << 24;
    };
    auto u16 = [&](size_t at) { return uint16_t(uint8_t(f[at]) | uint8_t(f[at + 1]) << 8); };
    if (f.size() < 44 || f.compare(0, 4, "RIFF") != 0 || f.compare(8, 8, "WAVEfmt ") != 0 ||
        f.compare(36, 4, "data") != 0 || u16(20) != 1)
        return w;
    w.channels = u16(22);
    w.rate = u32(24);
    w.bits = u16(34);
    uint32_t n = u32(40);
    if (f.size() < 44 + size_t(n) || u32(4) != 36 + n + (n & 1)) return w;
    w.samples = f.substr(44, n);
    w.ok = true;
    return w;
}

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

}  // namespace
