// What the sanitizer build sees inside the machine's memory: a byte past a
// conventional-memory block, a block after it was freed, free memory, a
// frame page with nothing mapped, and a leak when the machine powers off.
// Skipped in builds without AddressSanitizer.
#include "platform/pc.h"
#include "tests/machine_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

class Poison : public ::testing::Test {
protected:
    void SetUp() override {
        if (!MEM_POISONING) GTEST_SKIP() << "a build without AddressSanitizer";
        machine_test_power_on();
    }
};

uint8_t touch(const uint8_t* p) { return *static_cast<const volatile uint8_t*>(p); }
void poke(uint8_t* p) { *static_cast<volatile uint8_t*>(p) = 1; }

// Sizes that end inside a paragraph, on one, and at one byte.
const uint32_t SIZES[] = {13, 16, 1, 4113};

TEST_F(Poison, EveryByteOfABlockIsUsable) {
    for (uint32_t size : SIZES) {
        auto* p = static_cast<uint8_t*>(mem_alloc(size));
        ASSERT_NE(p, nullptr);
        std::memset(p, 0xAB, size);
        EXPECT_EQ(touch(p + size - 1), 0xAB) << size;
        mem_free(p);
    }
}

using PoisonDeathTest = Poison;

TEST_F(PoisonDeathTest, OneBytePastABlockIsReported) {
    for (uint32_t size : SIZES) {
        SCOPED_TRACE(size);
        EXPECT_DEATH(poke(static_cast<uint8_t*>(mem_alloc(size)) + size), "use-after-poison");
        EXPECT_DEATH(touch(static_cast<uint8_t*>(mem_alloc(size)) + size), "use-after-poison");
    }
}

TEST_F(PoisonDeathTest, ABlockUsedAfterItWasFreedIsReported) {
    EXPECT_DEATH(
        {
            auto* p = static_cast<uint8_t*>(mem_alloc(100));
            mem_free(p);
            touch(p + 50);
        },
        "use-after-poison");
}

TEST_F(PoisonDeathTest, FreeMemoryAndTheMemoryAboveTheBudgetAreOffLimits) {
    MachineConfig cfg;
    cfg.mem_kb = 100;
    machine_test_power_on(cfg);
    EXPECT_DEATH(touch(mem_ptr(SEG_CONV, 0)), "use-after-poison");
    EXPECT_DEATH(touch(mem_ptr(0x9000, 0)), "use-after-poison") << "past 100 KB";
    uint8_t copy[64];
    mem_read_raw(copy, uint32_t(SEG_CONV) << 4, sizeof copy);  // the machine's own look at it
    EXPECT_EQ(copy[0], 0);
}

TEST_F(PoisonDeathTest, AFramePageWithNothingMappedIsOffLimits) {
    uint8_t* page1 = mem_ptr(0xD400, 0);
    EXPECT_DEATH(touch(page1), "use-after-poison");
    Regs r;
    r.ax = 0x4300;  // allocate one page
    r.bx = 1;
    int_call(0x67, r);
    ASSERT_EQ(r.ah(), 0);
    uint16_t handle = r.dx;
    r = Regs{};
    r.ax = 0x4401;  // map it at physical page 1
    r.bx = 0;
    r.dx = handle;
    int_call(0x67, r);
    ASSERT_EQ(r.ah(), 0);
    poke(page1 + 16383);
    r = Regs{};
    r.ax = 0x4401;
    r.bx = 0xFFFF;  // unmap
    r.dx = handle;
    int_call(0x67, r);
    EXPECT_DEATH(touch(page1 + 16383), "use-after-poison");
}

TEST_F(PoisonDeathTest, ALeakIsReportedWhenTheMachinePowersOff) {
    const char* options = std::getenv("ASAN_OPTIONS");
    if (options && std::strstr(options, "detect_leaks=0")) GTEST_SKIP() << "leak detection is off";
    EXPECT_DEATH(
        {
            int* volatile held = new int[10];
            held[0] = 1;
            held = nullptr;
            machine_halt(0);
        },
        "detected memory leaks");
}

}  // namespace
