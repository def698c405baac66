// Expanded memory as the program uses it: start-up with and without a driver,
// the version requirement, the frame, handle ownership and the fatal ends,
// the release at exit; and the game starting up with and without it.
#include "diag/abort.h"
#include "input/brk.h"
#include "memory/emm.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "tests/e2e.h"
#include "tests/machine_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <unistd.h>

void ems_set_version(uint8_t v);  // platform/dos/ems.cpp

namespace {

// Zero pages stands for a machine without an expanded memory driver.
void power_on(uint32_t pages) {
    MachineConfig cfg;
    cfg.ems_pages = pages;
    machine_test_power_on(cfg);
    // These are globals of the program, not of the machine, so powering on is not enough: an
    // ownership bit left by an earlier test would let a call through that should be fatal.
    emm_state = emm_state_t{};
    std::memset(emm_handles, 0, sizeof emm_handles);
    brk_depth = 0;
}

// Asks the driver directly through INT 67h, function 42h, so the release tests do not depend on
// the program's own record of free pages.
uint16_t driver_free_pages() {
    Regs r;
    r.ax = 0x4200;
    int_call(0x67, r);
    return r.bx;
}

// The program's messages go to standard output; death tests read standard error.
void messages_to_stderr() { dup2(2, 1); }

class Emm : public ::testing::Test {
protected:
    void SetUp() override { power_on(256); }
};

TEST_F(Emm, StartUpReadsTheDriverAndTakesTheGuard) {
    // Handler count and Ctrl-C vector are noted before start-up, because the test checks how they
    // change, not their absolute values.
    int handlers = dos_atexit_count();
    far_addr v23 = int_getvect(0x23);
    emm_initialize();
    EXPECT_TRUE(emm_available());
    EXPECT_EQ(emm_state.version, 0x40);
    EXPECT_EQ(emm_state.start_status, 0);
    EXPECT_EQ(emm_state.frame_segment, 0xD000);
    EXPECT_EQ(emm_state.total_pages, 256);
    EXPECT_EQ(emm_state.free_pages, 256);
    EXPECT_EQ(emm_state.handle_count, 1);
    EXPECT_EQ(dos_atexit_count(), handlers + 2) << "emm_exit and the guard's removal";
    EXPECT_EQ(brk_depth, 1);
    EXPECT_NE(int_getvect(0x23), v23);
}

TEST(EmmAbsent, WithoutADriverNothingIsTakenAndGuardedCallsAreFatal) {
    power_on(0);
    int handlers = dos_atexit_count();
    far_addr v23 = int_getvect(0x23);
    emm_initialize();
    // Start-up counts as done even when no driver is found. Going without is allowed, and only a
    // later guarded call ends the program, with a clue different from the one for a missing
    // start-up.
    EXPECT_TRUE(emm_state.initialised);
    EXPECT_FALSE(emm_available());
    EXPECT_EQ(dos_atexit_count(), handlers);
    EXPECT_EQ(brk_depth, 0);
    EXPECT_EQ(int_getvect(0x23), v23);
    EXPECT_EXIT(
        {
            messages_to_stderr();
            emm_alloc(1);
        },
        ::testing::ExitedWithCode(130), "EMS error\nclue:'no EMM driver'");
}

TEST(EmmAbsent, TheNameIsLookedForWhereverTheVectorPoints) {
    // A vector in segment FFFFh: the name at offset 0Ah runs past the top of
    // the 1 MB space and wraps to the bottom, as on a real-mode PC.
    power_on(0);
    int_setvect_far(0x67, far_make(0xFFFF, 0));
    EXPECT_EQ(emm_detect(), 0);
    // FFFF:000A is linear address 0xFFFFA, leaving six bytes below the 1 MB top. The last two
    // characters of the name therefore go to addresses 0 and 1, and a search that didn't wrap
    // would miss them.
    std::memcpy(mem_base() + 0xFFFFA, "EMMXXX", 6);
    std::memcpy(mem_base(), "X0", 2);
    EXPECT_EQ(emm_detect(), 1);
}

TEST(EmmAbsent, BeforeStartUpGuardedCallsAreFatal) {
    // A driver is present here, so the clue can only come from start-up not having run.
    power_on(256);
    EXPECT_EXIT(
        {
            messages_to_stderr();
            emm_frame(0);
        },
        ::testing::ExitedWithCode(130), "clue:'emm_initialize\\(\\) not called'");
}

TEST_F(Emm, Version30PassesEveryRequirement) {
    // Has to come before emm_initialize, which reads the version once and keeps it.
    ems_set_version(0x30);
    emm_initialize();
    EXPECT_EQ(emm_state.version, 0x30);
    int16_t h = emm_alloc(2);
    ASSERT_GE(h, 0);
    // The mapping is saved before it is changed and restored afterwards. emm_keep comes last
    // because a kept handle can no longer be freed.
    emm_save(h);
    emm_map(h, 0, 1);
    emm_restore(h);
    emm_keep(h);
    emm_pages();
    EXPECT_EQ(emm_state.free_pages, 254);
    EXPECT_EQ(emm_state.last_status, 0);
}

void print_start_state() {
    // Printed at exit from the child, to show how far start-up had got when it stopped.
    dos_printf("\n[version %02x frame %04x handles %u]\n", emm_state.version, emm_state.frame_segment,
               emm_state.handle_count);
}

TEST_F(Emm, Version20StopsAtTheStatusQuery) {
    ems_set_version(0x20);
    EXPECT_EXIT(
        {
            messages_to_stderr();
            dos_atexit(print_start_state);
            emm_initialize();
        },
        ::testing::ExitedWithCode(130), "EMS error\nclue:'EMM version: 20, need 30'(.|\n)*\\[version 20 frame 0000 handles 0\\]");
}

TEST_F(Emm, FrameAddresses) {
    emm_initialize();
    EXPECT_EQ(emm_frame(0), mem_ptr(0xD000, 0));
    // A frame page is 16384 bytes, so page 2 begins 32768 bytes in and page 3 begins at 49152.
    EXPECT_EQ(emm_frame(2), emm_frame(0) + 32768);
    EXPECT_EQ(emm_frame(3), emm_frame(0) + 49152);
}

TEST_F(Emm, BytesWrittenThroughTheFrameStayWithTheirPage) {
    emm_initialize();
    int16_t h = emm_alloc(3);
    ASSERT_GE(h, 0);
    emm_save(h);
    // All three logical pages are filled through the same frame page, with 0x30, 0x31 and 0x32.
    // Mapping them back in a different order then shows that the bytes follow the logical page and
    // not the place in the frame.
    for (uint16_t p = 0; p < 3; ++p) {
        emm_map(h, 0, p);
        std::memset(emm_frame(0), 0x30 + p, 16384);
    }
    emm_map(h, 0, 2);
    emm_map(h, 1, 0);
    emm_map(h, 2, 1);
    EXPECT_EQ(emm_frame(0)[9], 0x32);
    EXPECT_EQ(emm_frame(1)[9], 0x30);
    EXPECT_EQ(emm_frame(2)[9], 0x31);
    emm_restore(h);
    EXPECT_EQ(emm_state.last_status, 0);
}

TEST_F(Emm, FailedAllocationIsMinusOneWithTheDriversStatus) {
    emm_initialize();
    // The two refusals differ: 300 pages is more than the machine has at all (0x87), while 1 page
    // is merely more than is free once all 256 are taken (0x88).
    EXPECT_EQ(emm_alloc(300), -1);
    EXPECT_EQ(emm_state.last_status, 0x87);
    int16_t h = emm_alloc(256);
    ASSERT_GE(h, 0);
    EXPECT_EQ(emm_alloc(1), -1);
    EXPECT_EQ(emm_state.last_status, 0x88);
}

TEST_F(Emm, DriverRefusalsAreRecordedNotActedOn) {
    emm_initialize();
    int16_t h = emm_alloc(1);
    // The handle owns one page, so logical page 5 is out of its range. The restore that follows
    // fails because nothing was saved yet. Neither ends the program: the handle is ours, and only
    // the status records the refusal.
    emm_map(h, 0, 5);
    EXPECT_EQ(emm_state.last_status, 0x8A);
    emm_restore(h);
    EXPECT_EQ(emm_state.last_status, 0x8E);
    emm_save(h);
    emm_free(h);  // the driver refuses while a map is saved: still ours
    EXPECT_EQ(emm_state.last_status, 0x86);
    EXPECT_TRUE(emm_handles[h] & 1);
}

// One misuse and the clue it must end with; run is called in the child, and what labels a failure.
struct Fatal {
    const char* what;
    std::function<void()> run;
    const char* clue;
};

TEST_F(Emm, OperationsOnHandlesNotOursAreFatal) {
    // The failed allocation returns -1, which reads as 65535 once unsigned. Each case runs in its
    // own child with a fresh driver, so the first handle allocated is 1 every time.
    const Fatal cases[] = {
        {"map of a failed allocation", [] { emm_map(emm_alloc(999), 0, 0); }, "hdl not ours: 65535"},
        {"second free", [] {
             int16_t h = emm_alloc(1);
             emm_free(h);
             emm_free(h);
         }, "hdl not ours: 1"},
        {"save of a handle never allocated", [] { emm_save(5); }, "hdl not ours: 5"},
        {"handle 128 and above", [] { emm_restore(128); }, "hdl not ours: 128"},
        {"keep of a released handle", [] {
             int16_t h = emm_alloc(1);
             emm_free(h);
             emm_keep(h);
         }, "hdl not ours: 1"},
        {"free of a kept handle", [] {
             int16_t h = emm_alloc(1);
             emm_keep(h);
             emm_free(h);
         }, "EMM hdl 1 is permanent"},
    };
    for (const Fatal& c : cases)
        EXPECT_EXIT(
            {
                messages_to_stderr();
                emm_initialize();
                c.run();
            },
            ::testing::ExitedWithCode(130), std::string("EMS error\nclue:'") + c.clue + "'")
            << c.what;
}

TEST_F(Emm, ExitReleasesWhatIsLeftExceptKeptHandles) {
    emm_initialize();
    int16_t held = emm_alloc(4), kept = emm_alloc(2), freed = emm_alloc(1);
    emm_keep(kept);
    emm_free(freed);
    emm_save(held);  // a mapping saved and never restored, as a lock held at exit
    emm_map(held, 0, 3);
    // 256 - 4 - 2 = 250; the page of the freed handle is back already.
    EXPECT_EQ(driver_free_pages(), 250);
    // The driver refuses to free a handle while a mapping is saved for it, so the release at exit
    // has to deal with the saved one first. The four held pages return, giving 254.
    emm_exit();
    EXPECT_EQ(driver_free_pages(), 254) << "the kept handle's two pages stay taken";
    EXPECT_FALSE(emm_handles[held] & 1);
    EXPECT_TRUE(emm_handles[kept] & 1);
}

TEST_F(Emm, TheAtExitListReleasesThePages) {
    emm_initialize();
    emm_alloc(10);
    EXPECT_EQ(driver_free_pages(), 246);
    // Releasing the pages and removing the Ctrl-C guard both hang on this list, so one run must
    // bring back all 256 pages and a guard depth of 0.
    dos_run_atexit();
    EXPECT_EQ(driver_free_pages(), 256);
    EXPECT_EQ(brk_depth, 0);
}

// ---- the game ----------------------------------------------------------------------------

// Past the start-up and onto the title screen, then Ctrl-C.
const char* CTRL_C_ON_TITLE = "wait 300\ndown lctrl\npress c\nup lctrl\nwait 30\ntextshot t.txt\n";

TEST(EmmGame, StartsWithExpandedMemoryAndCtrlCCannotEndIt) {
    BlipSetup s;
    s.script = CTRL_C_ON_TITLE;
    BlipRun r = run_blip(s);
    // The same status as the run below that presses no Ctrl-C, so the keypress made no difference.
    EXPECT_EQ(r.status, 124) << r.out << r.err;
    EXPECT_EQ(r.out.find("^C"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;
}

TEST(EmmGame, StartsWithoutExpandedMemoryAndWithoutACardCtrlCEndsIt) {
    BlipSetup s;
    s.script = CTRL_C_ON_TITLE;
    // run_blip clears both variables beforehand, so the other runs have expanded memory or a card
    // unless they say otherwise.
    s.env = {"BLIP_EMS=0", "BLIP_SB=none"};
    BlipRun r = run_blip(s);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("^C"), std::string::npos) << r.out;
    // The script takes its text shot only after the Ctrl-C, so a missing file shows that it never
    // got that far.
    EXPECT_FALSE(file_exists(r.dir + "/t.txt")) << "the program ended at the Ctrl-C";
}

TEST(EmmGame, StartsWithoutExpandedMemoryButWithACard) {
    BlipSetup s;
    s.script = "wait 300\ntextshot t.txt\n";
    // Only expanded memory is taken away. The run must reach the end of its script without an
    // error message, so the lack of a driver alone is not fatal to the game.
    s.env = {"BLIP_EMS=0"};
    BlipRun r = run_blip(s);
    EXPECT_EQ(r.status, 124) << r.out << r.err;
    EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;
}

}  // namespace
