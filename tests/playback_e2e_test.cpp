// Exact playback end to end: an effect of random bytes, played alone in a
// long match, must come out of the card sample for sample, once, in order,
// at the card's rate, however the frame pacer's delay loops fall against
// the card's blocks.
#include "tests/e2e.h"
#include "tests/wav.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Bytes that are never silence (80h), so every sample of the effect can be
// told from the card's idle output and traced to its place.
std::string noise(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) {
        uint8_t b;
        do b = uint8_t(gen()); while (b == 0x80);
        c = char(b);
    }
    return s;
}

// No sun: no flares, no pull; the ships stay where they are and the match
// goes on for as long as the test needs.
const char NO_SUN[] =
    "GRAVITY=20\r\nGRAVSIGN= 0\r\nDAMPING=950\r\nSUNON=0\r\nSUNDIAM=10\r\nSUNSIZE=30\r\nSUNSHOTS=3\r\n"
    "EDGE=2\r\nSHOTWARP=10\r\nVIDMODE=2\r\nBGCOLOR=0\r\nHYPER=0\r\nONE=1\r\nTWO=2\r\n";

// A sound database whose player 1 shot (@110) is the noise; every other cue
// a match can raise (other shots, flares, hits, the sun, bounces) is a
// short silence, so the noise plays alone. Stored unsigned: the card plays
// each stored byte as it is.
std::vector<std::pair<std::string, std::string>> noise_database(const std::string& shot) {
    std::string dbk = "BLIP sound effects\r\n\x1A";
    dbk += "shot1,@110,0," + std::to_string(shot.size()) + ",0," + std::to_string(shot.size()) + ",i5\r\n";
    std::string off = std::to_string(shot.size());
    for (int n : {111, 112, 120, 121, 130, 131, 132, 140})
        dbk += "quiet,@" + std::to_string(n) + "," + off + ",16,0,16,i5\r\n";
    return {{"bpsfx.dbk", dbk}, {"bpsfx.dbo", shot + std::string(16, char(0x80))}, {"blip.cfg", NO_SUN}};
}

// Where the loud samples of the recording lie: first and one past the last.
void loud_span(const std::string& s, size_t& first, size_t& end) {
    first = s.find_first_not_of(char(0x80));
    end = s.find_last_not_of(char(0x80)) + 1;
    if (first == std::string::npos) first = end = 0;
}

// The shot is fired well into the match (the pacer has settled after about
// 4 s) and its noise checked against the recording: its span is exactly its
// length, every sample in its place; the recording is as long as the
// machine time it covers at 22222 samples a second. A card set to IRQ 2
// arrives on line 9 of an AT, where the BIOS hands it to the program's
// INT 0Ah handler; a program told I9 takes line 9 itself.
TEST(PlaybackE2E, ANoiseEffectInALongMatchComesOutExactly) {
    struct Case {
        size_t length;
        int ticks_in;  // match ticks before the shot
        std::vector<std::string> env;
    } cases[] = {
        {20000, 100, {}},
        {60000, 150, {}},
        // A card block a sample off the DMA buffer's halves drifts against
        // them and spoils a sound only in part of each 24 s of the drift:
        // shots spread over that time catch it.
        {20000, 250, {}},
        {20000, 400, {}},
        {20000, 550, {}},
        {20000, 700, {}},
        {20000, 100, {"BLIP_SB=A220 I2 D1"}},
        {20000, 100, {"BLIP_SB=A220 I9 D1", "BLASTER=A220 I2 D1 T3"}},
        {20000, 100, {"BLIP_SB=A220 I9 D1"}},
        {20000, 100, {"BLIP_SB=A220 I2 D1", "BLASTER=A220 I9 D1 T3"}},
    };
    for (const Case& c : cases) {
        std::string what = std::to_string(c.length) + " samples, " + std::to_string(c.ticks_in) + " ticks in";
        for (const std::string& e : c.env) what += " " + e;
        SCOPED_TRACE(what);
        std::string shot = noise(c.length, uint32_t(c.length));
        int play_ticks = int(c.length * 1193182 / 65536 / 22222) + 20;
        BlipSetup s;
        s.env = c.env;
        s.env.push_back("BLIP_CLOCK=10:00:00");
        s.files = noise_database(shot);
        s.script = "wait 200\npress space\nwait " + std::to_string(c.ticks_in) + "\naudio out.wav\npress 4\nwait " +
                   std::to_string(play_ticks) + "\n";
        BlipRun r = run_blip(s);
        EXPECT_EQ(r.status, 124);
        Wav w = parse_wav(read_file(r.dir + "/out.wav"));
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.rate, 22222u);
        // The `audio` command and the power-off each come at most one step
        // piece (50 us, about a sample) after their time.
        double seconds = (1 + play_ticks) * 65536.0 / 1193182.0;
        EXPECT_NEAR(double(w.samples.size()), seconds * 22222, 3);
        size_t first, end;
        loud_span(w.samples, first, end);
        EXPECT_EQ(end - first, c.length) << "the effect's span";
        std::string heard = w.samples.substr(first, c.length);
        size_t wrong = 0, first_wrong = std::string::npos;
        for (size_t i = 0; i < heard.size() && i < shot.size(); ++i)
            if (heard[i] != shot[i]) {
                ++wrong;
                if (first_wrong == std::string::npos) first_wrong = i;
            }
        EXPECT_EQ(wrong, 0u) << "first wrong sample " << first_wrong;
    }
}

}  // namespace
