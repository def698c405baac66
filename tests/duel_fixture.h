// For the ship and sun unit tests: the machine on, default settings with the
// players' keys bound, the 800 x 600 world, zero-filled ship records, the ray
// ring allocated, and every cue raised recorded.
#pragma once

#include "config/kcfg.h"
#include "game/draw.h"
#include "game/settings.h"
#include "game/sfx.h"
#include "game/ship.h"
#include "game/sun.h"
#include "input/keyboard.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "tests/machine_fixture.h"
#include "video/modes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

inline std::vector<int16_t> raised_cues;

// Player 1 on 1, 2, (up, down unbound), 3, 4; player 2 on keypad 1, 2, 3 and Enter.
constexpr uint8_t P1_LEFT = 0x02, P1_RIGHT = 0x03, P1_THRUST = 0x04, P1_FIRE = 0x05;
constexpr uint8_t P2_LEFT = 0x4F, P2_RIGHT = 0x50, P2_THRUST = 0x51, P2_FIRE = 0x1C;

class Duel : public ::testing::Test {
protected:
    void SetUp() override {
        bpgraf_free();  // drawing goes nowhere: these tests watch the game's numbers
        machine_test_power_on();
        settings_defaults();
        settings_derive();
        world_width = 800;
        world_height = 600;
        aspect = 1.0;
        bpgraf_headings();
        const uint16_t keys1[6] = {P1_LEFT, P1_RIGHT, 0, 0, P1_THRUST, P1_FIRE};
        const uint16_t keys2[6] = {P2_LEFT, P2_RIGHT, 0, 0, P2_THRUST, P2_FIRE};
        for (int i = 0; i < 6; ++i) {
            kcfg_set_word(KCFG_KEY1 + 2 * i, keys1[i]);
            kcfg_set_word(KCFG_KEY2 + 2 * i, keys2[i]);
        }
        for (auto& k : key_state) k = 0;
        std::memset(static_cast<void*>(players), 0, sizeof players);
        std::memset(static_cast<void*>(&sun_record), 0, sizeof sun_record);
        sunray_ring = static_cast<int16_t*>(mem_calloc(400, 1));
        ray_group = 0;
        ring_full = 0;
        flare_countdown = 2500;
        raised_cues.clear();
        sfx_watch = [](int16_t n) { raised_cues.push_back(n); };
    }
    void TearDown() override { sfx_watch = nullptr; }

    // Both ships set up as match_reset does, then placed by the test.
    void place(double x1, double y1, double x2, double y2) {
        dos_srand(1);
        match_reset();
        players[0].x = x1;
        players[0].y = y1;
        players[1].x = x2;
        players[1].y = y2;
    }

    // The next n numbers the generator will give after seeding with seed.
    static std::vector<int> rand_after(uint32_t seed, int n) {
        dos_srand(seed);
        std::vector<int> v;
        for (int i = 0; i < n; ++i) v.push_back(dos_rand());
        dos_srand(seed);
        return v;
    }
    static int16_t pick(int r, int n) { return int16_t(int32_t(r) * n / 32768); }
};
