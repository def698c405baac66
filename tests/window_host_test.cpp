// The window host: its key table, and how it behaves where there is no display.
#include "tests/e2e.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <utility>

bool window_key_scan(int usage, uint8_t& scan, bool& e0);  // platform/hosts/window/host_window_keys.cpp

namespace {

struct KeyCase {
    const char* name;
    int usage;  // USB HID usage = SDL scancode
    uint8_t scan;
    bool e0;
};

// The players' keys first: these must work on every layout.
const KeyCase key_cases[] = {
    {"1", 0x1E, 0x02, false},         {"2", 0x1F, 0x03, false},       {"3", 0x20, 0x04, false},
    {"4", 0x21, 0x05, false},         {"kp1", 0x59, 0x4F, false},     {"kp2", 0x5A, 0x50, false},
    {"kp3", 0x5B, 0x51, false},       {"kpenter", 0x58, 0x1C, true},  {"enter", 0x28, 0x1C, false},
    {"kp5", 0x5D, 0x4C, false},       {"kp0", 0x62, 0x52, false},     {"kp.", 0x63, 0x53, false},
    {"kp-", 0x56, 0x4A, false},       {"kp+", 0x57, 0x4E, false},     {"kp*", 0x55, 0x37, false},
    {"kp/", 0x54, 0x35, true},        {"/", 0x38, 0x35, false},       {"up", 0x52, 0x48, true},
    {"down", 0x51, 0x50, true},       {"left", 0x50, 0x4B, true},     {"right", 0x4F, 0x4D, true},
    {"home", 0x4A, 0x47, true},       {"end", 0x4D, 0x4F, true},      {"pgup", 0x4B, 0x49, true},
    {"pgdn", 0x4E, 0x51, true},       {"insert", 0x49, 0x52, true},   {"delete", 0x4C, 0x53, true},
    {"lctrl", 0xE0, 0x1D, false},     {"rctrl", 0xE4, 0x1D, true},    {"lalt", 0xE2, 0x38, false},
    {"ralt", 0xE6, 0x38, true},       {"lshift", 0xE1, 0x2A, false},  {"rshift", 0xE5, 0x36, false},
    {"esc", 0x29, 0x01, false},       {"f1", 0x3A, 0x3B, false},      {"f10", 0x43, 0x44, false},
    {"f11", 0x44, 0x57, false},       {"f12", 0x45, 0x58, false},     {"scrolllock", 0x47, 0x46, false},
    {"space", 0x2C, 0x39, false},     {"backspace", 0x2A, 0x0E, false}, {"tab", 0x2B, 0x0F, false},
    {"a", 0x04, 0x1E, false},         {"q", 0x14, 0x10, false},       {"w", 0x1A, 0x11, false},
    {"y", 0x1C, 0x15, false},         {"z", 0x1D, 0x2C, false},       {"m", 0x10, 0x32, false},
};

TEST(WindowKeys, HostKeysGiveThePcScanCodeOfTheSamePlace) {
    for (const KeyCase& k : key_cases) {
        uint8_t scan = 0;
        bool e0 = false;
        ASSERT_TRUE(window_key_scan(k.usage, scan, e0)) << k.name;
        EXPECT_EQ(scan, k.scan) << k.name;
        EXPECT_EQ(e0, k.e0) << k.name;
    }
}

TEST(WindowKeys, KeysWithoutAPlainMakeCodeAreNotSent) {
    // Pause is handled by the host itself (Ctrl-Break); Print Screen, the
    // Windows and menu keys and unused usages send nothing.
    for (int usage : {0x00, 0x46, 0x48, 0x65, 0xE3, 0xE7, 0x80, 0xFF}) {
        uint8_t scan = 0;
        bool e0 = false;
        EXPECT_FALSE(window_key_scan(usage, scan, e0)) << std::hex << usage;
    }
}

TEST(WindowKeys, NoTwoKeysShareACode) {
    // Only the backslash and the ISO key beside Enter stand in the same place.
    std::map<std::pair<uint8_t, bool>, int> seen;
    for (int usage = 0; usage < 256; ++usage) {
        uint8_t scan = 0;
        bool e0 = false;
        if (!window_key_scan(usage, scan, e0)) continue;
        EXPECT_LT(scan, 0x80) << std::hex << usage;
        auto [it, fresh] = seen.emplace(std::make_pair(scan, e0), usage);
        if (!fresh) {
            EXPECT_TRUE(it->second == 0x31 && usage == 0x32) << std::hex << it->second << " and " << usage;
        }
    }
}

// The built game under the window host (no BLIP_SCRIPT), where no display can be opened.
BlipRun run_windowed(const std::string& driver_setting, std::vector<std::string> args = {},
                     const std::string& runtime_dir = "XDG_RUNTIME_DIR=/nonexistent-blip") {
    BlipSetup s;
    s.data = false;
    s.program = "/usr/bin/env";
    s.args = {"-u", "BLIP_SCRIPT", "-u", "BLIP_CLOCK", "-u", "SDL_VIDEODRIVER", "-u", "XDG_RUNTIME_DIR",
              "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"};
    if (!runtime_dir.empty()) s.args.push_back(runtime_dir);
    if (!driver_setting.empty()) s.args.push_back(driver_setting);
    s.args.push_back(std::string(BLIP_GAME_DIR) + "/blip");
    for (std::string& a : args) s.args.push_back(a);
    return run_blip(s);
}

TEST(WindowHost, WithoutADisplaySaysSoAndHowToRunHeadless) {
    // x11 by name fails for want of DISPLAY; left to itself SDL would fall
    // back to drawing nowhere, which must count as no display too.
    // The game's explanation comes first: nothing of the libraries' before
    // it (Wayland's word on XDG_RUNTIME_DIR), whether that is set or not.
    for (const char* driver : {"SDL_VIDEODRIVER=x11", ""})
        for (const char* runtime_dir : {"XDG_RUNTIME_DIR=/nonexistent-blip", ""}) {
            BlipRun r = run_windowed(driver, {}, runtime_dir);
            std::string what = std::string(driver) + " " + runtime_dir + ": " + r.err;
            EXPECT_EQ(r.status, 1) << what;
            EXPECT_EQ(r.err.rfind("blip: no display: cannot open the window", 0), 0u) << what;
            EXPECT_NE(r.err.find("BLIP_SCRIPT="), std::string::npos) << what;
            EXPECT_NE(r.err.find("README.md"), std::string::npos) << what;
        }
}

TEST(WindowHost, UsageLineOpensNoWindow) {
    BlipRun r = run_windowed("SDL_VIDEODRIVER=x11", {"x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("BLIP - no usage options. Edit BLIP.CFG for more information\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("no display"), std::string::npos) << r.err;
}

}  // namespace
