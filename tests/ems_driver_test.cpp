// The expanded-memory manager through INT 67h: its device header, the
// queries, handles and pages, mapping through the frame at D000h, saved page
// maps, the LIM status codes, and the machine without it.
#include "platform/core/machine.h"
#include "platform/pc.h"
#include "tests/machine_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

void ems_set_version(uint8_t v);  // platform/dos/ems.cpp

namespace {

// One expanded-memory page is 16 KB, so physical page 3 of the frame starts at 3 x 16384 = 49152
// bytes past D000:0000.
constexpr uint32_t PAGE = 16384;

// The function number goes in AH and any physical page in AL. The whole register set comes back,
// because results are spread over AX, BX and DX.
Regs ems(uint16_t ax, uint16_t bx = 0, uint16_t dx = 0) {
    Regs r;
    r.ax = ax;
    r.bx = bx;
    r.dx = dx;
    int_call(0x67, r);
    return r;
}

uint8_t status(const Regs& r) { return r.ah(); }

uint8_t* frame(int physical) { return mem_ptr(0xD000, 0) + physical * PAGE; }

class EmsDriver : public ::testing::Test {
protected:
    // Powering on again for each test brings the free count back to 8, which the exact counts
    // below depend on.
    void SetUp() override {
        MachineConfig cfg;
        cfg.ems_pages = 8;
        machine_test_power_on(cfg);
    }
    // EXPECT only records a failure, so a refused allocation is reported here and the test goes on
    // with whatever DX held.
    uint16_t alloc(uint16_t pages) {
        Regs r = ems(0x4300, pages);
        EXPECT_EQ(status(r), 0);
        return r.dx;
    }
    // The physical page is OR-ed into AL: physical page 3 makes AX 4403h, with the logical page in
    // BX and the handle in DX.
    void map(uint16_t handle, uint8_t physical, uint16_t logical) {
        EXPECT_EQ(status(ems(uint16_t(0x4400 | physical), logical, handle)), 0);
    }
};

TEST_F(EmsDriver, HeaderNamesTheDriverAndTheVectorPointsIntoItsSegment) {
    far_addr v = int_getvect(0x67);
    EXPECT_EQ(far_seg(v), SEG_EMS_DRV);
    EXPECT_EQ(std::memcmp(mem_ptr(SEG_EMS_DRV, 0x0A), "EMMXXXX0", 8), 0);
    // The name takes 8 bytes from 0Ah, so the first free offset is 0Ah + 8 = 12h.
    EXPECT_GE(far_off(v), 0x12) << "the entry must not sit on the name";
}

TEST_F(EmsDriver, Queries) {
    EXPECT_EQ(status(ems(0x4000)), 0);
    Regs f = ems(0x4100);
    EXPECT_EQ(status(f), 0);
    EXPECT_EQ(f.bx, 0xD000);
    Regs c = ems(0x4200);
    EXPECT_EQ(status(c), 0);
    EXPECT_EQ(c.bx, 8) << "free";
    EXPECT_EQ(c.dx, 8) << "total";
    Regs v = ems(0x4600);
    EXPECT_EQ(status(v), 0);
    EXPECT_EQ(v.al(), 0x40);
    Regs h = ems(0x4B00);
    EXPECT_EQ(status(h), 0);
    EXPECT_EQ(h.bx, 1) << "the operating system's handle";
}

TEST_F(EmsDriver, AllocationAndReleaseCountPages) {
    // 3 + 5 uses up all 8 pages. The handle count then reads 3, because the operating system's own
    // handle is counted too.
    uint16_t a = alloc(3);
    uint16_t b = alloc(5);
    EXPECT_NE(a, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(ems(0x4200).bx, 0);
    EXPECT_EQ(ems(0x4B00).bx, 3);
    EXPECT_EQ(status(ems(0x4500, 0, a)), 0);
    EXPECT_EQ(ems(0x4200).bx, 3);
    EXPECT_EQ(ems(0x4B00).bx, 2);
    uint16_t c = alloc(2);
    // This handle is released while its page is still mapped, and its two pages must still return
    // to the free count.
    map(c, 0, 1);
    EXPECT_EQ(status(ems(0x4500, 0, b)), 0);
    EXPECT_EQ(status(ems(0x4500, 0, c)), 0);
    EXPECT_EQ(ems(0x4200).bx, 8);
}

TEST_F(EmsDriver, PagesKeepTheirBytesAcrossMappings) {
    uint16_t h = alloc(4), other = alloc(1);
    // All four pages are written through physical page 0, so each mapping has to store the page it
    // pushes out. Page p gets p in its first byte and 10h + p in the rest, so the last byte shows
    // that the full 16 KB was kept.
    for (uint16_t p = 0; p < 4; ++p) {
        map(h, 0, p);
        std::memset(frame(0), 0x10 + p, PAGE);
        frame(0)[0] = uint8_t(p);
    }
    // This pushes page 3 of the first handle out of the frame before the EEh fill, which must not
    // reach it.
    map(other, 0, 0);
    std::memset(frame(0), 0xEE, PAGE);
    // Each logical page, at any physical page, shows what was written to it.
    for (uint16_t p = 0; p < 4; ++p) map(h, uint8_t(3 - p), p);
    for (uint16_t p = 0; p < 4; ++p) {
        uint8_t* f = frame(3 - p);
        EXPECT_EQ(f[0], p);
        EXPECT_EQ(f[1], 0x10 + p);
        EXPECT_EQ(f[PAGE - 1], 0x10 + p);
    }
    map(other, 2, 0);
    EXPECT_EQ(frame(2)[5], 0xEE);
}

TEST_F(EmsDriver, OnePageMappedTwiceKeepsTheLatestCopy) {
    uint16_t h = alloc(2);
    map(h, 0, 0);
    frame(0)[0] = 1;
    map(h, 1, 0);  // now the copy at physical page 1 is the page
    EXPECT_EQ(frame(1)[0], 1);
    frame(1)[0] = 2;
    // The two copies of page 0 now differ: 1 at physical page 0 and 2 at physical page 1. Both are
    // pushed out before the page is mapped again at physical page 2, where the later 2 must
    // appear.
    map(h, 0, 1);
    map(h, 1, 1);
    map(h, 2, 0);
    EXPECT_EQ(frame(2)[0], 2);
}

TEST_F(EmsDriver, RestoreBringsBackTheSavedMapping) {
    uint16_t h = alloc(2);
    map(h, 0, 0);
    std::memset(frame(0), 0xA0, PAGE);
    EXPECT_EQ(status(ems(0x4700, 0, h)), 0);
    // Physical page 0 now shows a different page from the one in the saved map, so the restore has
    // to store the B1h bytes before it brings the A0h page back.
    map(h, 0, 1);
    std::memset(frame(0), 0xB1, PAGE);
    EXPECT_EQ(status(ems(0x4800, 0, h)), 0);
    EXPECT_EQ(frame(0)[100], 0xA0);
    map(h, 1, 1);
    EXPECT_EQ(frame(1)[100], 0xB1) << "the page mapped over was written back";
    // The saved map is used up by the restore: a second save is allowed.
    EXPECT_EQ(status(ems(0x4700, 0, h)), 0);
    EXPECT_EQ(status(ems(0x4800, 0, h)), 0);
}

TEST_F(EmsDriver, UnmappingWithFFFFWritesThePageBack) {
    uint16_t h = alloc(1);
    map(h, 3, 0);
    frame(3)[7] = 0x77;
    EXPECT_EQ(status(ems(0x4403, 0xFFFF, h)), 0);
    map(h, 0, 0);
    EXPECT_EQ(frame(0)[7], 0x77);
}

struct StatusCase {
    const char* what;
    uint16_t ax, bx, dx;
    uint8_t status;
};

TEST_F(EmsDriver, ErrorsGiveTheLimStatusCodes) {
    uint16_t h = alloc(2);  // 6 pages left
    // The rows depend on the 2-page allocation above: logical page 2 is the first one past the
    // handle, 9 pages exceed the total of 8, and 7 exceed only the 6 still free.
    const StatusCase cases[] = {
        {"map: no such handle", 0x4400, 0, 9, 0x83},
        {"map: logical page past the handle's pages", 0x4400, 2, h, 0x8A},
        {"map: physical page 4", 0x4404, 0, h, 0x8B},
        {"release: no such handle", 0x4500, 0, 40, 0x83},
        {"save: no such handle", 0x4700, 0, 200, 0x83},
        {"restore without a save", 0x4800, 0, h, 0x8E},
        {"allocate: more than the machine has", 0x4300, 9, 0, 0x87},
        {"allocate: more than are free", 0x4300, 7, 0, 0x88},
        {"allocate: no pages", 0x4300, 0, 0, 0x89},
        {"a function this driver does not have", 0x5000, 0, 0, 0x84},
    };
    for (const StatusCase& c : cases) EXPECT_EQ(status(ems(c.ax, c.bx, c.dx)), c.status) << c.what;

    // The order matters here: the saved map blocks both a second save and the release, and the
    // restore clears it so that the release can succeed.
    EXPECT_EQ(status(ems(0x4700, 0, h)), 0);
    EXPECT_EQ(status(ems(0x4700, 0, h)), 0x8D) << "a second save without a restore";
    EXPECT_EQ(status(ems(0x4500, 0, h)), 0x86) << "release while a map is saved";
    EXPECT_EQ(status(ems(0x4800, 0, h)), 0);
    EXPECT_EQ(status(ems(0x4500, 0, h)), 0);
    EXPECT_EQ(status(ems(0x4500, 0, h)), 0x83) << "released twice";
}

TEST_F(EmsDriver, HandlesRunOut) {
    MachineConfig cfg;
    // With 100 pages the handles run out first: 63 one-page handles leave 37 pages free.
    cfg.ems_pages = 100;
    machine_test_power_on(cfg);
    int got = 0;
    while (status(ems(0x4300, 1)) == 0) ++got;
    EXPECT_EQ(status(ems(0x4300, 1)), 0x85);
    EXPECT_EQ(got, 63);
}

TEST_F(EmsDriver, VersionCanBeSetForTests) {
    // The version is in BCD, so 32h stands for 3.2.
    ems_set_version(0x32);
    EXPECT_EQ(ems(0x4600).al(), 0x32);
    machine_test_power_on(MachineConfig{});
    EXPECT_EQ(ems(0x4600).al(), 0x40) << "power-on brings the real one back";
}

TEST(EmsAbsent, NoDriverLeavesTheBareIretAndNoName) {
    MachineConfig cfg;
    cfg.ems_pages = 0;
    machine_test_power_on(cfg);
    EXPECT_EQ(int_getvect(0x67), far_make(SEG_BIOS, 0xFF53));
    EXPECT_NE(std::memcmp(mem_ptr(SEG_EMS_DRV, 0x0A), "EMMXXXX0", 8), 0);
    // An IRET changes no general register, so AX comes back as it went in; a working driver would
    // have put status 0 in AH.
    Regs r = ems(0x4000);
    EXPECT_EQ(r.ax, 0x4000) << "nothing answers";
}

}  // namespace
