// The DAC palette: block loads and reads, the direct load in two halves at
// retrace starts, the fade's steps and its time, and the default table.
#include "input/hooks.h"
#include "input/keyboard.h"
#include "input/timing.h"
#include "platform/core/machine.h"
#include "platform/pc.h"
#include "tests/machine_fixture.h"
#include "video/palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The mode fills only the low byte of AX, which leaves AH at 0, the video BIOS function that sets
// a mode.
void bios_mode(uint8_t mode) {
    Regs r;
    r.ax = mode;
    int_call(0x10, r);
}

// A spy on the DAC write ports: each write to 3C8h starts a run of data
// bytes; the clock time of the index write is kept with it.
struct dac_run {
    uint8_t index;
    uint64_t at_ns;
    std::vector<uint8_t> data;
};
// At namespace scope because the port handler is a plain function and can carry no state of its
// own. It outlives each test, so SetUp empties it.
std::vector<dac_run> runs;

// Data bytes belong to the latest index write. Those that come before any index write are dropped,
// as there is no run to put them in.
void dac_spy(uint16_t port, uint8_t value) {
    if (port == 0x3C8) runs.push_back({value, clock_now_ns(), {}});
    else if (port == 0x3C9 && !runs.empty()) runs.back().data.push_back(value);
}

// The whole tables the spied writes loaded, each from two halves.
std::vector<std::vector<uint8_t>> loads() {
    // Joins runs 0 and 1, 2 and 3 and so on into tables of 768 components. A half is 128 entries
    // of three components, 384 bytes, so the second must start at entry 80h. An odd run at the end
    // is left out of the tables and reported by the last check.
    std::vector<std::vector<uint8_t>> out;
    for (size_t i = 0; i + 1 < runs.size(); i += 2) {
        EXPECT_EQ(runs[i].index, 0x00);
        EXPECT_EQ(runs[i + 1].index, 0x80);
        EXPECT_EQ(runs[i].data.size(), 384u);
        EXPECT_EQ(runs[i + 1].data.size(), 384u);
        std::vector<uint8_t> t = runs[i].data;
        t.insert(t.end(), runs[i + 1].data.begin(), runs[i + 1].data.end());
        out.push_back(t);
    }
    EXPECT_EQ(runs.size() % 2, 0u);
    return out;
}

class Palette : public ::testing::Test {
protected:
    void SetUp() override {
        machine_test_power_on();
        hooks_reset();
        bios_mode(0x13);
        runs.clear();
    }
    // For tests that look at the port writes themselves. Those that read the palette back with
    // pal_get do without it.
    void spy() { port_register(0x3C8, 0x3C9, nullptr, dac_spy); }
};

struct FadeCase {
    const char* name;
    uint8_t from, to;
    int16_t steps;
    std::vector<uint8_t> values;  // every component of each load, in order
};

// Palette is already a gtest Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class Fades : public Palette, public ::testing::WithParamInterface<FadeCase> {};

// A fade of n steps makes n + 2 loads: the start table, the steps 0 to n - 1, and the target. With
// 8 steps from 0 to 63, step 1 is 63 * 1 / 8 = 7. With no steps just the two tables remain. Each
// table holds one value throughout, so one number describes a load.
TEST_P(Fades, EachLoadHoldsTheStepValue) {
    const FadeCase& c = GetParam();
    uint8_t from[768], to[768];
    std::memset(from, c.from, sizeof from);
    std::memset(to, c.to, sizeof to);
    spy();
    pal_fade(from, to, c.steps, 0);
    std::vector<std::vector<uint8_t>> got = loads();
    ASSERT_EQ(got.size(), c.values.size());
    for (size_t i = 0; i < got.size(); ++i)
        for (size_t k = 0; k < 768; ++k) ASSERT_EQ(got[i][k], c.values[i]) << "load " << i << " component " << k;
}

INSTANTIATE_TEST_SUITE_P(Table, Fades,
                         ::testing::Values(FadeCase{"in", 0, 63, 8, {0, 0, 7, 15, 23, 31, 39, 47, 55, 63}},
                                           FadeCase{"out", 63, 0, 8, {63, 63, 56, 48, 40, 32, 24, 16, 8, 0}},
                                           FadeCase{"one_step", 10, 50, 1, {10, 10, 50}},
                                           FadeCase{"no_steps", 10, 50, 0, {10, 50}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Palette, FadeStepsMixEachComponentOnItsOwn) {
    uint8_t from[768], to[768];
    // Some components rise while others fall, all within the DAC's 0 to 63.
    for (int i = 0; i < 768; ++i) from[i] = uint8_t(i % 64), to[i] = uint8_t(63 - i % 64);
    spy();
    pal_fade(from, to, 4, 0);
    std::vector<std::vector<uint8_t>> got = loads();
    ASSERT_EQ(got.size(), 6u);
    for (int step = 0; step < 4; ++step)
        for (int k = 0; k < 768; ++k) {
            int f = from[k], t = to[k];
            // Load 0 is the start table, hence the + 1. The division truncates toward zero: from
            // 60 to 3, step 1 is 60 + (-57 / 4) = 46, where rounding down would give 45.
            ASSERT_EQ(got[size_t(step) + 1][size_t(k)], f + (t - f) * step / 4) << step << " " << k;
        }
    EXPECT_EQ(std::memcmp(got[5].data(), to, 768), 0);
}

int hook_calls;
void count_hook() { ++hook_calls; }

TEST_F(Palette, FadeOfEightStepsLastsTwentyRetracesAndKeepsTheHooksRunning) {
    hook_calls = 0;
    hook_add(count_hook);
    uint8_t black[768] = {}, white[768];
    std::memset(white, 63, sizeof white);
    spy();
    uint64_t start = clock_now_ns();
    pal_fade(black, white, 8, 0);
    uint64_t took = clock_now_ns() - start;
    // The text mode's frame: 449 lines of 31778 ns (25.175 MHz, 800 dots).
    const double frame_ns = 449.0 * 31778.0;
    // Eight steps make ten loads of two halves, and each half waits for a retrace of its own: 20
    // in all. The fade can begin anywhere within a frame, so a frame of slack is left on both
    // sides.
    EXPECT_GT(double(took), 19 * frame_ns);
    EXPECT_LT(double(took), 21 * frame_ns);
    EXPECT_EQ(hook_calls, 9) << "key_ready before the first load and before each step";
    // Every half goes out right at the start of a retrace, in the next one.
    ASSERT_EQ(runs.size(), 20u);
    for (size_t i = 0; i < runs.size(); ++i) {
        // The remainder is the time since the latest retrace start, counted in whole frames from
        // the clock's zero. The limit is about two scan lines.
        EXPECT_LT(std::fmod(double(runs[i].at_ns), frame_ns), 64000.0) << "half " << i;
        if (i > 0) {
            EXPECT_NEAR(double(runs[i].at_ns - runs[i - 1].at_ns), frame_ns, 20000.0) << "half " << i;
        }
    }
    hooks_reset();
}

TEST_F(Palette, FadeWithMode1WaitsATickEachStep) {
    uint8_t black[768] = {}, white[768];
    std::memset(white, 63, sizeof white);
    uint32_t before = tick_count();
    pal_fade(black, white, 8, 1);
    // One less than the eight steps, because the first wait may begin in the middle of a tick.
    EXPECT_GE(tick_count() - before, 7u);
}

TEST_F(Palette, DacLoadReachesTheDac) {
    uint8_t table[768], back[768];
    // Neighbouring components differ, so a shift or a swap of colours shows, and each value fits
    // the DAC's six bits.
    for (int i = 0; i < 768; ++i) table[i] = uint8_t((i * 5) % 64);
    dac_load(table);
    pal_get(back, 256, 0);
    EXPECT_EQ(std::memcmp(table, back, 768), 0);
}

TEST_F(Palette, SetAndGetAPartOfTheTable) {
    const uint8_t zeros[12] = {};
    // Clears entries 199 to 202 first, so that a write of entries 200 and 201 that strays to
    // either side is seen.
    pal_set(zeros, 4, 199);
    const uint8_t colours[6] = {1, 2, 3, 61, 62, 63};
    pal_set(colours, 2, 200);
    uint8_t back[12];
    pal_get(back, 4, 199);
    const uint8_t expect[12] = {0, 0, 0, 1, 2, 3, 61, 62, 63, 0, 0, 0};
    EXPECT_EQ(std::memcmp(back, expect, 12), 0);
}

TEST_F(Palette, DefaultPaletteIsTheBiosTableButForEntry254) {
    uint8_t bios[768];
    // This must come before any palette load, or it would read that load and not the BIOS table.
    pal_get(bios, 256, 0);  // as mode 13h left it
    for (int i = 0; i < 256; ++i) {
        if (i == 254) continue;
        for (int k = 0; k < 3; ++k) ASSERT_EQ(default_palette[i * 3 + k], bios[i * 3 + k]) << "entry " << i;
    }
    EXPECT_EQ(default_palette[254 * 3], 25);
    EXPECT_EQ(default_palette[254 * 3 + 1], 25);
    EXPECT_EQ(default_palette[254 * 3 + 2], 8);
    // Spot checks of the standard table itself.
    const struct {
        int entry;
        uint8_t r, g, b;
    } known[] = {{6, 42, 21, 0}, {9, 21, 21, 63}, {23, 24, 24, 24}, {32, 0, 0, 63}, {40, 63, 0, 0},
                 {55, 0, 16, 63}, {56, 31, 31, 63}, {104, 0, 0, 28}, {200, 8, 8, 16}, {247, 11, 12, 16}, {248, 0, 0, 0}};
    for (auto& k : known) {
        EXPECT_EQ(default_palette[k.entry * 3], k.r) << k.entry;
        EXPECT_EQ(default_palette[k.entry * 3 + 1], k.g) << k.entry;
        EXPECT_EQ(default_palette[k.entry * 3 + 2], k.b) << k.entry;
    }
}

}  // namespace
