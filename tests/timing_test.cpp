// Poll hooks, tick waits and the frame pacer on the machine's virtual clock.
#include "input/hooks.h"
#include "input/timing.h"
#include "platform/pc.h"
#include "tests/machine_fixture.h"

#include <gtest/gtest.h>

namespace {

class Timing : public ::testing::Test {
protected:
    void SetUp() override {
        machine_test_power_on();
        hooks_reset();
        frame_reset();
    }
};

uint64_t ticks_since(uint64_t start_ns) { return (clock_now_ns() - start_ns) * TICK_NUM / (TICK_DEN * 1000000000ull); }

TEST_F(Timing, TickCountIsTheBiosCountSinceMidnight) {
    MachineConfig cfg;
    cfg.clock_seconds = 10 * 3600;
    machine_test_power_on(cfg);
    uint32_t t = tick_count();
    double seconds = 10 * 3600 + double(clock_now_ns()) / 1e9;
    EXPECT_NEAR(double(t), seconds * 1193182.0 / 65536.0, 2.0);
    EXPECT_EQ(tick_low(), uint16_t(tick_count()));
}

TEST_F(Timing, WaitTicksWaitsBetweenNMinusOneAndNTicks) {
    for (int16_t n : {1, 3, 10}) {
        wait_tick();  // line up on a tick change
        uint32_t before = tick_count();
        wait_ticks(n);
        EXPECT_EQ(tick_count() - before, uint32_t(n)) << n;
        // When the tick has moved on since the last wait_tick, the first
        // wait returns at once.
        machine_test_wait_ticks(1);
        before = tick_count();
        wait_ticks(n);
        EXPECT_GE(tick_count() - before, uint32_t(n - 1));
        EXPECT_LE(tick_count() - before, uint32_t(n));
    }
}

TEST_F(Timing, WaitTickComparesOnlyTheLowWord) {
    wait_tick();
    uint16_t low = wait_tick();
    EXPECT_EQ(low, tick_low());
}

int hook_calls[4];
void hook0() { ++hook_calls[0]; }
void hook1() { ++hook_calls[1]; }
void hook2() { ++hook_calls[2]; }
void hook3() { ++hook_calls[3]; }

TEST_F(Timing, AFourthHookIsIgnored) {
    for (int& c : hook_calls) c = 0;
    hook_add(hook0);
    hook_add(hook1);
    hook_add(hook2);
    hook_add(hook3);
    poll_hooks();
    EXPECT_EQ(hook_calls[0], 1);
    EXPECT_EQ(hook_calls[1], 1);
    EXPECT_EQ(hook_calls[2], 1);
    EXPECT_EQ(hook_calls[3], 0);
}

// Runs frames whose own work takes work_ns each and counts frames per tick
// over the last ticks of a run.
double frames_per_tick_after(uint64_t work_ns, int frames) {
    uint64_t start = 0;
    int counted = 0;
    for (int i = 0; i < frames; ++i) {
        if (i == frames / 2) start = clock_now_ns();
        if (i >= frames / 2) ++counted;
        machine_step(work_ns);
        frame_wait();
    }
    return double(counted) / double(ticks_since(start));
}

TEST_F(Timing, ThePacerHoldsTwoFramesPerTick) {
    double fpt = frames_per_tick_after(2000000, 2000);  // 2 ms of work a frame
    EXPECT_NEAR(fpt, 2.0, 0.15);
    EXPECT_GT(frame_spin, 0);
}

// INT 1Ah with every call counted: the BIOS service runs behind it.
int tick_reads;
far_addr bios_1a, counting_1a;
void count_1a(Regs& r) {
    ++tick_reads;
    int_setvect_far(0x1A, bios_1a);
    int_call(0x1A, r);
    int_setvect_far(0x1A, counting_1a);
}

TEST_F(Timing, RunningAheadAddsFivePerTickReadThenAHundred) {
    bios_1a = int_getvect(0x1A);
    counting_1a = int_install_service(0x1A, count_1a, SEG_PROG_CODE);
    struct Case {
        int32_t spin, debt;
    } cases[] = {{0, 0}, {1000, 0}, {1000, 400}, {7, 5000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "spin " << c.spin << ", debt " << c.debt);
        frame_reset();
        wait_tick();  // just after a tick change: three frames fit into this tick
        frame_wait();  // a new tick: last tick is now this one
        frame_spin = c.spin;
        frame_wait();  // the first frame of the tick: no change
        EXPECT_EQ(frame_spin, c.spin);
        uint16_t tick = tick_low();
        frame_debt = c.debt;
        tick_reads = 0;
        frame_wait();  // the second: ahead, so it waits out the tick
        // One read for the frame's own look at the tick, then the reads of
        // the busy wait, each adding 5; the last of them saw the new tick.
        int busy_reads = tick_reads - 1;
        EXPECT_NE(tick_low(), tick) << "the tick has changed";
        EXPECT_GT(busy_reads, 10);
        EXPECT_EQ(frame_spin, c.spin + 5 * busy_reads + 100);
        EXPECT_EQ(frame_debt, 0);
    }
    int_setvect_far(0x1A, bios_1a);
}

TEST_F(Timing, OnASlowMachineTheDelayShrinksToNothing) {
    frame_spin = 10000;
    frames_per_tick_after(60000000, 60);  // 60 ms of work: one frame per tick at best
    EXPECT_EQ(frame_spin, 0);
}

TEST_F(Timing, FrameDebtIsSpentOnceAndNotCarriedOver) {
    frame_spin = 1000;
    frame_debt = 5000;
    uint64_t before = clock_now_ns();
    machine_step(0);
    frame_wait();
    uint64_t with_debt = clock_now_ns() - before;
    EXPECT_EQ(frame_debt, 0);
    EXPECT_LT(with_debt, 1000 * COST_SPIN_ITER_NS) << "no busy delay with the debt larger than the spin";
    frame_spin = 1000;
    before = clock_now_ns();
    frame_wait();
    EXPECT_GE(clock_now_ns() - before, 1000 * COST_SPIN_ITER_NS) << "the next frame has its full delay";
}

TEST_F(Timing, TheShrinkingDelayWrapsIn32BitsLikeThePc) {
    // A new tick with too few frames: frame_spin * 4 / 5, the product in 32
    // bits as the PC computed it (0xC0000000 as a signed long), no overflow.
    frame_spin = 0x30000000;
    frame_wait();
    EXPECT_EQ(frame_spin, -214748364);
}

}  // namespace
