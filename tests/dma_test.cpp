// The 8237 DMA controller through its ports: addresses and counts through
// the byte-pointer flip-flop, page registers, masks, terminal count and
// auto-initialise, and bytes taken from the 1 MB space at the physical address.
#include "platform/devices/dma.h"
#include "platform/pc.h"
#include "tests/machine_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The page register ports do not follow channel order, so they are looked up: channel 1 has 83h,
// channel 2 has 81h.
constexpr uint16_t PAGE[4] = {0x87, 0x83, 0x81, 0x82};

class Dma : public ::testing::Test {
protected:
    void SetUp() override { machine_test_power_on(); }

    // Programmed the way a driver does it: masked, flip-flop cleared, mode,
    // address, page, count, unmasked.
    static void program(int ch, uint32_t phys, uint16_t count, uint8_t mode) {
        // Bit 2 of the value sets the mask and the low two bits pick the channel; the same port
        // written without bit 2, at the end, unmasks it.
        port_out8(0x0A, uint8_t(ch + 4));
        // Any write here makes the next byte the low one. The two address bytes bring the
        // flip-flop round again, so the count needs no second clear.
        port_out8(0x0C, 0);
        // The channel goes in the low two bits, so the mode passed in must leave them zero.
        port_out8(0x0B, uint8_t(mode + ch));
        port_out8(uint16_t(2 * ch), uint8_t(phys));
        port_out8(uint16_t(2 * ch), uint8_t(phys >> 8));
        port_out8(PAGE[ch], uint8_t(phys >> 16));
        // The controller counts one less than the bytes it moves: a count of 3 gives four bytes.
        port_out8(uint16_t(2 * ch + 1), uint8_t(count));
        port_out8(uint16_t(2 * ch + 1), uint8_t(count >> 8));
        port_out8(0x0A, uint8_t(ch));
    }
};

TEST_F(Dma, EveryChannelReadsItsBytesFromThePhysicalAddress) {
    ASSERT_NE(machine_test_claim(0x23450, 0x26453), nullptr);
    for (int ch = 0; ch < 4; ++ch) {
        SCOPED_TRACE(ch);
        // The blocks lie 1000h apart, channel 3's ending at 26453h, the last byte claimed.
        uint32_t phys = 0x23450 + uint32_t(ch) * 0x1000;
        for (int i = 0; i < 4; ++i) mem_base()[phys + i] = uint8_t(ch * 16 + i);
        program(ch, phys, 3, 0x58);
        EXPECT_EQ(dma_current_address(ch), phys);
        EXPECT_EQ(dma_current_count(ch), 3);
        EXPECT_EQ(dma_mode(ch), 0x58 + ch);
        EXPECT_FALSE(dma_masked(ch));
        for (int i = 0; i < 4; ++i) {
            uint8_t b = 0;
            // Starts true, so a read that left the flag unset would fail on the first three bytes.
            bool tc = true;
            ASSERT_TRUE(dma_read_byte(ch, b, tc));
            EXPECT_EQ(b, ch * 16 + i);
            EXPECT_EQ(tc, i == 3) << "the terminal count comes with the last byte";
        }
    }
}

TEST_F(Dma, AutoInitialiseStartsOverAndSingleTransferMasksItself) {
    uint32_t phys = 0x30000;
    ASSERT_NE(machine_test_claim(phys, phys + 2), nullptr);
    for (int i = 0; i < 3; ++i) mem_base()[phys + i] = uint8_t(0xA0 + i);
    program(1, phys, 2, 0x58);  // auto-initialise
    uint8_t b;
    bool tc;
    // A count of 2 is three bytes, so nine reads go round three times.
    for (int i = 0; i < 9; ++i) {
        ASSERT_TRUE(dma_read_byte(1, b, tc));
        EXPECT_EQ(b, 0xA0 + i % 3);
    }
    // The low four bits hold one terminal count flag a channel; the mask drops the request bits
    // above them.
    EXPECT_EQ(port_in8(0x08) & 0x0F, 0x02) << "status shows channel 1 reached its count";
    EXPECT_EQ(port_in8(0x08) & 0x0F, 0x00) << "and reading the status cleared it";

    program(1, phys, 2, 0x48);  // single transfer
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(dma_read_byte(1, b, tc));
    EXPECT_TRUE(tc);
    EXPECT_TRUE(dma_masked(1));
    EXPECT_FALSE(dma_read_byte(1, b, tc)) << "a finished single transfer gives no more";
}

TEST_F(Dma, MaskedOrWriteModeChannelsGiveNothing) {
    ASSERT_NE(machine_test_claim(0x40000, 0x4000A), nullptr);
    program(2, 0x40000, 10, 0x58);
    port_out8(0x0A, 2 + 4);
    uint8_t b;
    bool tc;
    EXPECT_FALSE(dma_read_byte(2, b, tc));
    port_out8(0x0A, 2);
    EXPECT_TRUE(dma_read_byte(2, b, tc));
    // Programming ends by unmasking the channel, so the refusal below comes from the mode alone.
    program(2, 0x40000, 10, 0x54);  // a write transfer (device to memory)
    EXPECT_FALSE(dma_read_byte(2, b, tc));
    port_out8(0x0F, 0x0F);  // all masked at once
    for (int ch = 0; ch < 4; ++ch) EXPECT_TRUE(dma_masked(ch));
    port_out8(0x0E, 0);  // all unmasked
    for (int ch = 0; ch < 4; ++ch) EXPECT_FALSE(dma_masked(ch));
}

TEST_F(Dma, TheAddressWrapsInsideItsPage) {
    // The claim takes in 20000h, where a carry out of the low 16 bits would land and read 33h.
    ASSERT_NE(machine_test_claim(0x10000, 0x20000), nullptr);
    mem_base()[0x1FFFF] = 0x11;
    mem_base()[0x10000] = 0x22;
    mem_base()[0x20000] = 0x33;
    program(3, 0x1FFFF, 1, 0x58);
    uint8_t a, b;
    bool tc;
    ASSERT_TRUE(dma_read_byte(3, a, tc));
    ASSERT_TRUE(dma_read_byte(3, b, tc));
    EXPECT_EQ(a, 0x11);
    EXPECT_EQ(b, 0x22) << "the page register does not carry";
}

TEST_F(Dma, PagesPastTheMachinesMegabyteReadItAgainFromTheStart) {
    ASSERT_NE(machine_test_claim(0x12345, 0x12345), nullptr);  // F2345h is the BIOS's
    mem_base()[0x12345] = 0x5A;
    mem_base()[0xF2345] = 0xA5;
    // Only the low 20 bits reach memory: 1F2345h reads F2345h, and F12345h reads 12345h.
    program(1, 0x1F2345, 1, 0x58);  // page 1Fh: 2 MB on an AT
    program(2, 0xF12345, 1, 0x58);  // page F1h
    uint8_t a = 0, b = 0;
    bool tc;
    ASSERT_TRUE(dma_read_byte(1, a, tc));
    ASSERT_TRUE(dma_read_byte(2, b, tc));
    EXPECT_EQ(a, 0xA5);
    EXPECT_EQ(b, 0x5A);
}

TEST_F(Dma, AddressAndCountReadBackThroughTheFlipFlop) {
    program(0, 0x5ABCD, 0x1234, 0x58);
    // The reads share the flip-flop with the writes, so it is cleared for the low byte to come
    // first.
    port_out8(0x0C, 0);
    uint8_t lo = port_in8(0x00), hi = port_in8(0x00);
    EXPECT_EQ(lo | (hi << 8), 0xABCD);
    lo = port_in8(0x01);
    hi = port_in8(0x01);
    EXPECT_EQ(lo | (hi << 8), 0x1234);
    EXPECT_EQ(port_in8(0x87), 0x05);
}

// The card takes its bytes in runs: a run reads what as many single reads
// would, across the terminal count, the page's edge and the end of a single
// transfer, and leaves the channel where they would.
TEST_F(Dma, ARunReadsWhatSingleReadsWould) {
    ASSERT_NE(machine_test_claim(0x10000, 0x200FF), nullptr);
    // 13 is odd, so any 256 bytes in a row all differ and a skipped or repeated one shows.
    for (uint32_t i = 0x10000; i <= 0x200FF; ++i) mem_base()[i] = uint8_t(i * 13 + 5);
    struct Case {
        const char* name;
        uint32_t phys;
        uint16_t count;
        uint8_t mode;
        uint32_t run;
    } cases[] = {
        {"auto-initialise, three times round", 0x1FFF0, 40, 0x58, 130},
        {"down through the page's start", 0x10010, 40, 0x78, 90},
        {"a single transfer ends short", 0x1FFE0, 20, 0x48, 50},
        {"inside the count", 0x1FF20, 200, 0x58, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        program(1, c.phys, c.count, c.mode);
        std::vector<uint8_t> one;
        uint8_t b;
        bool tc;
        for (uint32_t i = 0; i < c.run && dma_read_byte(1, b, tc); ++i) one.push_back(b);
        uint32_t addr = dma_current_address(1), count = dma_current_count(1);
        bool masked = dma_masked(1);
        // Read last, since it clears the flags: the second pass then starts without those of the
        // first.
        uint8_t status = port_in8(0x08);

        program(1, c.phys, c.count, c.mode);
        std::vector<uint8_t> run(c.run, 0);
        // Cut to the number of bytes returned, so the comparison checks the length of a short run
        // too.
        run.resize(dma_read_bytes(1, run.data(), c.run));
        EXPECT_EQ(run, one);
        EXPECT_EQ(dma_current_address(1), addr);
        EXPECT_EQ(dma_current_count(1), count);
        EXPECT_EQ(dma_masked(1), masked);
        EXPECT_EQ(port_in8(0x08), status);
    }
}

}  // namespace
