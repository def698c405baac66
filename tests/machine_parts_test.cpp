// The machine put together from its list of parts, and its hooks up to the
// run. This file is linked with the machine alone (machine_tests): no run,
// no hosts, no program.
#include "platform/core/parts.h"
#include "platform/devices/kbc.h"
#include "platform/dos.h"
#include "platform/dos/mouse_driver.h"
#include "platform/pc.h"
#include "tests/case_name.h"
#include "tests/machine_fixture.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string digest_now() {
    uint8_t d[DIGEST_BYTES];
    machine_digest(d);
    return std::string(reinterpret_cast<char*>(d), sizeof d);
}

// Ports nothing answers at: the same cost as a device's port, no state.
constexpr uint16_t NOWHERE = 0x300;

struct StateCase {
    const char* part;
    void (*change)();   // changes only that part's own state
    void (*control)();  // the same machine time spent, nothing changed
};

void ems_call(uint16_t ax, uint16_t bx) {
    Regs r;
    r.ax = ax, r.bx = bx;
    int_call(0x67, r);
}

const StateCase STATE_CASES[] = {
    {"the interrupt controllers", [] { port_out8(0x21, 0xFF); }, [] { port_out8(NOWHERE, 0xFF); }},
    {"the keyboard", [] { kbc_key(0x1E, false, true); }, [] {}},
    {"the display adapter",
     [] {
         port_out8(0x3C8, 1);
         port_out8(0x3C9, 63);
     },
     [] {
         port_out8(NOWHERE, 1);
         port_out8(NOWHERE, 63);
     }},
    {"the mouse driver", [] { host_mouse_move(100, 50); }, [] {}},
    {"the expanded-memory driver", [] { ems_call(0x4300, 1); }, [] { ems_call(0x4600, 0); }},
    {"DOS", [] { dos_atexit([] {}); }, [] {}},
};

class StateOfEachPart : public ::testing::TestWithParam<StateCase> {};

// Machine time starts at the host's time: each run starts from zero.
void power_on_at_zero() {
    static TestHost host;
    host = TestHost{};
    MachineConfig cfg;
    cfg.headless = true;
    machine_power_on(cfg, &host);
}

// A part whose state the digest missed would let two machines drift apart
// unseen.
TEST_P(StateOfEachPart, IsInTheDigest) {
    const StateCase& c = GetParam();
    cpu_cli();  // nothing is delivered in between
    power_on_at_zero();
    c.control();
    std::string same = digest_now();
    power_on_at_zero();
    c.control();
    ASSERT_EQ(digest_now(), same) << "two power-ons differ";
    power_on_at_zero();
    c.change();
    EXPECT_NE(digest_now(), same) << c.part;
    cpu_sti();
}

INSTANTIATE_TEST_SUITE_P(Parts, StateOfEachPart, ::testing::ValuesIn(STATE_CASES),
                         [](const auto& c) { return case_name(c.param.part); });

TEST(MachineParts, EachTakesPortsAndLinesOfItsOwn) {
    machine_test_power_on();
    std::span<const MachinePart> parts = machine_parts();
    ASSERT_FALSE(parts.empty());
    std::vector<int> owner(0x10000, -1), line(16, -1);
    for (size_t i = 0; i < parts.size(); ++i) {
        ASSERT_NE(parts[i].name, nullptr);
        for (const PartPorts& r : parts[i].ports) {
            ASSERT_LE(r.first, r.last) << parts[i].name;
            for (unsigned p = r.first; p <= r.last; ++p) {
                EXPECT_EQ(owner[p], -1) << parts[i].name << " at " << std::hex << p;
                owner[p] = int(i);
            }
        }
        if (parts[i].irq >= 0) {
            ASSERT_LT(parts[i].irq, 16);
            EXPECT_EQ(line[parts[i].irq], -1) << parts[i].name;
            line[parts[i].irq] = int(i);
        }
    }
}

// What the hooks saw.
struct Seen {
    std::string steps;  // 's' before the host's poll, 'a' after it
    std::vector<std::string> opened;
    int execs = 0;
    bool confined = false;
    std::string folder;
};
Seen seen;

MachineHooks recording_hooks() {
    MachineHooks h;
    h.step = [] { seen.steps += 's'; };
    h.after_poll = [] { seen.steps += 'a'; };
    h.end = [](int status) { return status + 4; };
    h.file_opened = [](const char* name, const std::string& path, bool reading) {
        seen.opened.push_back(std::string(name) + ">" + path + (reading ? " r" : " w"));
    };
    h.confined = [] { return seen.confined; };
    h.confine = [](const char* name) { return seen.folder + "/" + name; };
    h.exec = [] { ++seen.execs; };
    return h;
}

class Hooks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        ASSERT_TRUE(std::filesystem::create_directory(dir.path() + "/private"));
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        seen = Seen{};
        seen.folder = dir.path() + "/private";
        machine_set_hooks(recording_hooks());
        machine_test_power_on();
    }
    void TearDown() override {
        machine_set_hooks(MachineHooks{});
        EXPECT_EQ(chdir(start.c_str()), 0);
    }
    std::string start = std::filesystem::current_path().string();
    TempDir dir{"blip-hooks-"};
};

TEST_F(Hooks, EveryOutermostStepRunsTheRunBeforeAndAfterThePoll) {
    seen.steps.clear();
    machine_step(COST_POLL_NS);
    EXPECT_EQ(seen.steps, "sa");
    machine_step(3 * STEP_SLICE_NS);  // three pieces
    EXPECT_EQ(seen.steps, "sasasasa");
}

TEST_F(Hooks, FilesOpenedAndRenamedAreReported) {
    DFILE* f = dos_fopen("out.txt", "w");
    ASSERT_NE(f, nullptr);
    dos_fclose(f);
    ASSERT_EQ(dos_rename("out.txt", "kept.txt"), 0);
    f = dos_fopen("kept.txt", "rb");
    ASSERT_NE(f, nullptr);
    dos_fclose(f);
    EXPECT_EQ(seen.opened, (std::vector<std::string>{"out.txt>out.txt w", "kept.txt> w", "kept.txt>kept.txt r"}));
}

TEST_F(Hooks, AConfinedRunWritesOnlyItsFolderAndNeitherMovesNorChains) {
    seen.confined = true;
    DFILE* f = dos_fopen("out.txt", "w");
    ASSERT_NE(f, nullptr);
    dos_fclose(f);
    EXPECT_TRUE(std::filesystem::exists(seen.folder + "/out.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/out.txt"));
    EXPECT_EQ(dos_chdir("private"), 0);
    EXPECT_EQ(std::filesystem::current_path().string(), std::filesystem::path(dir.path()).string());
    EXPECT_EQ(dos_exec("/bin/true"), -1);
    EXPECT_EQ(seen.execs, 1);
}

TEST_F(Hooks, TheEndGivesTheStatusToExitWith) {
    EXPECT_EXIT(machine_halt(3), ::testing::ExitedWithCode(7), "");
}

// Without the run the machine is a plain PC: it runs, opens files and exits
// with the program's own status.
TEST(NoHooks, TheMachineRunsAsAPlainPc) {
    machine_set_hooks(MachineHooks{});
    machine_test_power_on();
    machine_test_wait_ticks(2);
    TempDir dir("blip-nohooks-");
    ASSERT_FALSE(dir.path().empty());
    std::string name = dir.path() + "/out.txt";
    DFILE* f = dos_fopen(name.c_str(), "w");
    ASSERT_NE(f, nullptr);
    dos_fclose(f);
    EXPECT_TRUE(std::filesystem::exists(name));
    EXPECT_EQ(dos_exec((dir.path() + "/none").c_str()), -1);
    EXPECT_EXIT(machine_halt(3), ::testing::ExitedWithCode(3), "");
}

}  // namespace
