// The Ctrl-Break guard: nesting, the break flag, and what Ctrl-C and
// Ctrl-Break do with and without it.
#include "input/brk.h"
#include "input/keyboard.h"
#include "platform/core/machine.h"
#include "platform/devices/kbc.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "tests/machine_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

uint8_t break_flag() {
    Regs r;
    r.ax = 0x3300;
    int_call(0x21, r);
    return r.dl();
}

void set_break_flag(uint8_t on) {
    Regs r;
    r.ax = 0x3301;
    r.set_dl(on);
    int_call(0x21, r);
}

class Guard : public ::testing::Test {
protected:
    void SetUp() override {
        machine_test_power_on();
        brk_depth = 0;
    }
    void press(uint8_t scan, bool ctrl) {
        if (ctrl) kbc_key(0x1D, false, true);
        kbc_key(scan, false, true);
        kbc_key(scan, false, false);
        if (ctrl) kbc_key(0x1D, false, false);
        for (int i = 0; i < 20; ++i) machine_step(COST_CALL_NS);
    }
};

TEST_F(Guard, NestedInstallsNeedTheLastRemoval) {
    set_break_flag(1);  // BREAK=ON
    far_addr v23 = int_getvect(0x23), v1b = int_getvect(0x1B);
    int handlers = dos_atexit_count();
    brk_install();
    brk_install();
    EXPECT_EQ(dos_atexit_count(), handlers + 1) << "only the outermost install registers the remover";
    EXPECT_EQ(break_flag(), 0);
    EXPECT_NE(int_getvect(0x23), v23);
    brk_remove();
    EXPECT_NE(int_getvect(0x23), v23) << "still on after one of two removals";
    EXPECT_EQ(break_flag(), 0);
    brk_remove();
    EXPECT_EQ(int_getvect(0x23), v23);
    EXPECT_EQ(int_getvect(0x1B), v1b);
    EXPECT_EQ(break_flag(), 1) << "the machine's BREAK=ON comes back";
    brk_remove();
    EXPECT_EQ(brk_depth, 0);
}

TEST_F(Guard, CtrlCAndCtrlBreakAreSwallowedWhileOn) {
    brk_install();
    press(0x2E, true);  // Ctrl-C
    EXPECT_FALSE(key_ready()) << "the ^C never reaches the program";
    press(0x46, true);  // Ctrl-Break (Ctrl with Scroll Lock)
    // The BIOS leaves a zero word in its buffer; DOS's console reads it away,
    // so the program sees no key, and the next key typed comes through.
    EXPECT_FALSE(key_ready());
    press(0x1E, false);
    ASSERT_TRUE(key_ready());
    EXPECT_EQ(get_key(), 'a');
    brk_remove();
}

TEST_F(Guard, CtrlPauseIsCtrlBreakToo) {
    brk_install();
    press(0x1E, false);
    kbc_key(0x1D, false, true);
    kbc_key(0x46, true, true);  // Ctrl with Pause sends E0 46 E0 C6
    kbc_key(0x46, true, false);
    kbc_key(0x1D, false, false);
    for (int i = 0; i < 20; ++i) machine_step(COST_CALL_NS);
    EXPECT_TRUE(mem_ptr(SEG_BDA, 0x71)[0] & 0x80) << "the BIOS's break flag";
    EXPECT_FALSE(key_ready()) << "the buffer was emptied, the 'a' typed before with it";
    brk_remove();
}

TEST(GuardDeathTest, WithoutTheGuardCtrlCEndsTheProgramTheDosWay) {
    EXPECT_EXIT(
        {
            machine_test_power_on();
            kbc_key(0x1D, false, true);
            kbc_key(0x2E, false, true);
            for (int i = 0; i < 20; ++i) machine_step(COST_CALL_NS);
            key_ready();
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(GuardDeathTest, WithoutTheGuardCtrlBreakEndsTheProgramAtTheNextConsoleCall) {
    EXPECT_EXIT(
        {
            machine_test_power_on();
            kbc_key(0x1D, false, true);
            kbc_key(0x46, false, true);
            for (int i = 0; i < 20; ++i) machine_step(COST_CALL_NS);
            key_ready();
            std::_Exit(7);  // not reached: DOS's INT 23h ends with status 0
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
