// What one match frame costs the program: both ships with every shot slot in
// flight, three flares and the sun's rays, drawn into the 640 x 480 planes and
// flushed to the VGA, on the headless machine. A frame has about 27 ms.
#include "config/kcfg.h"
#include "game/draw.h"
#include "game/settings.h"
#include "game/ship.h"
#include "game/sun.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "tests/machine_fixture.h"
#include "video/modes.h"

#include <benchmark/benchmark.h>

namespace {

void busy_field() {
    players[0].x = 200;
    players[0].y = 150;
    players[1].x = 600;
    players[1].y = 450;
    for (int p = 0; p < 2; ++p) {
        ship_state& s = players[p];
        s.explode_count = 0;
        s.vx = p ? -1.0 : 1.0;
        s.heading = int16_t(p ? 35 : 15);
        for (int i = 0; i < s.shot_count; ++i) {
            // Streaks crossing the field, well away from both ships and the sun.
            shot_state& shot = s.shot[i];
            shot.life = 20;
            shot.x = shot.px = 100 + 60 * i + 300 * p;
            shot.y = shot.py = p ? 520 : 80;
            shot.vx = p ? -15 : 15;
            shot.vy = 0;
        }
    }
    for (int i = 0; i < 3; ++i) {
        shot_state& f = sun_record.shot[i];
        f.life = 200;
        f.x = f.px = 150 + 250 * i;
        f.y = f.py = 300;
        f.vx = 0;
        f.vy = 3;
    }
}

void BM_MatchFrame(benchmark::State& state) {
    machine_test_power_on();
    settings_defaults();
    settings.vidmode = 2;
    settings.sunshots = 3;
    settings_derive();
    kcfg_set_word(KCFG_KEY1 + 2 * KEY_FIRE_W, 0x05);
    kcfg_set_word(KCFG_KEY2 + 2 * KEY_FIRE_W, 0x1C);
    bpgraf_init();
    sunray_ring = static_cast<int16_t*>(mem_calloc(400, 1));
    dos_srand(1);
    match_reset();
    flare_countdown = 2500;
    uint64_t virtual_start = clock_now_ns();
    for (auto _ : state) {
        busy_field();
        ship_update(&players[0]);
        ship_update(&players[1]);
        sun_update(1);
    }
    state.counters["virtual_us_per_frame"] =
        double(clock_now_ns() - virtual_start) / 1000.0 / double(state.iterations());
    bpgraf_free();
}

BENCHMARK(BM_MatchFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
