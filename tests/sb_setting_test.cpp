// BLIP_SB: a card is fitted wherever the machine has room for it, and
// refused on the ports and lines its own devices answer to.
#include "platform/core/machine.h"
#include "tests/e2e.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct SbCase {
    const char* value;
    bool fitted;        // accepted with a card
    unsigned port, irq, dma;
    const char* why;    // part of the message when refused
};

const SbCase CASES[] = {
    {"A220 I5 D1", true, 0x220, 5, 1, nullptr},
    {"A240 I7 D3", true, 0x240, 7, 3, nullptr},
    {"A10 I5 D1", true, 0x10, 5, 1, nullptr},      // 10h-1Fh: just past the DMA controller
    {"A2E0 I5 D1", true, 0x2E0, 5, 1, nullptr},    // 2E0h-2EFh: just below COM2
    {"A3E0 I5 D1", true, 0x3E0, 5, 1, nullptr},    // between the display adapter and COM1
    {"A220 I2 D1", true, 0x220, 2, 1, nullptr},    // the cascade line: a card's IRQ 2 arrives on 9
    {"A220 I3 D1", true, 0x220, 3, 1, nullptr},    // the serial ports raise no interrupt here
    {"AFFF0 I5 D1", true, 0xFFF0, 5, 1, nullptr},  // the last 16 ports
    {"none", false, 0, 0, 0, nullptr},
    {"A0 I5 D1", false, 0, 0, 0, "the DMA controller at 0h-Fh"},
    {"A18 I5 D1", false, 0, 0, 0, "the interrupt controller at 20h-21h"},
    {"A40 I5 D1", false, 0, 0, 0, "the timer at 40h-43h"},
    {"A60 I5 D1", false, 0, 0, 0, "the keyboard controller at 60h-64h"},
    {"A58 I5 D1", false, 0, 0, 0, "the keyboard controller at 60h-64h"},  // 58h-67h
    {"A78 I5 D1", false, 0, 0, 0, "the DMA page registers at 81h-83h"},
    {"A86 I5 D1", false, 0, 0, 0, "the DMA page registers at 87h-87h"},
    {"AA0 I5 D1", false, 0, 0, 0, "the second interrupt controller at A0h-A1h"},
    {"A2F0 I5 D1", false, 0, 0, 0, "the serial port COM2 at 2F8h-2FFh"},
    {"A3B0 I5 D1", false, 0, 0, 0, "the display adapter at 3B0h-3DFh"},
    {"A3D8 I5 D1", false, 0, 0, 0, "the display adapter at 3B0h-3DFh"},
    {"A3F8 I5 D1", false, 0, 0, 0, "the serial port COM1 at 3F8h-3FFh"},
    {"A220 I0 D1", false, 0, 0, 0, "IRQ 0 is the timer's"},
    {"A220 I1 D1", false, 0, 0, 0, "IRQ 1 is the keyboard's"},
    {"AFFF1 I5 D1", false, 0, 0, 0, "expected 'none' or 'A220 I5 D1'"},  // would run past FFFFh
    {"A220 I16 D1", false, 0, 0, 0, "expected"},
    {"A220 I5 D4", false, 0, 0, 0, "expected"},
    {"A220 I5 D1 T3", false, 0, 0, 0, "expected"},
};

TEST(SbSetting, CardsFittedOrRefused) {
    for (const SbCase& c : CASES) {
        SCOPED_TRACE(c.value);
        setenv("BLIP_SB", c.value, 1);
        MachineConfig cfg;
        std::string error;
        bool ok = machine_config_from_env(cfg, error);
        unsetenv("BLIP_SB");
        if (c.why) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error.rfind("BLIP_SB: ", 0), 0u) << error;
            EXPECT_NE(error.find(c.why), std::string::npos) << error;
            EXPECT_NE(error.find(std::string("got '") + c.value + "'"), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(cfg.sb, c.fitted);
        if (!c.fitted) continue;
        EXPECT_EQ(cfg.sb_port, c.port);
        EXPECT_EQ(cfg.sb_irq, c.irq);
        EXPECT_EQ(cfg.sb_dma, c.dma);
    }
}

// The machine stops before the program starts: status 2, the message on
// standard error, nothing written.
TEST(SbSetting, ARefusedCardStopsTheMachine) {
    for (const char* value : {"A60 I5 D1", "A220 I1 D1"}) {
        SCOPED_TRACE(value);
        BlipSetup s;
        s.script = "wait 300\n";
        s.env = {std::string("BLIP_SB=") + value};
        BlipRun r = run_blip(s);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("blip: BLIP_SB: ", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(file_exists(r.dir + "/blip.cfg"));
    }
}

}  // namespace
