// How fast the headless machine runs 20 minutes of machine time (21 848 BIOS
// ticks) of the title screen and of a match, in real time, whole process:
// start-up, the logo and the power-off included, as every test and replay
// pays them. The rate credits the machine time the script holds: the sum of
// its waits.
//
// BLIP_BENCH_OTHER=DIR also runs the game built in DIR (another commit's
// build/game) on the same scripts, each run paired with one of ours, so
// that both see the same load on the machine.
#include "platform/core/machine.h"
#include "tests/e2e.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace {

constexpr uint32_t TWENTY_MINUTES = 21848;  // ticks: 1200.0 s

BlipSetup title() {
    BlipSetup s;
    s.script = "wait " + std::to_string(TWENTY_MINUTES) + "\n";
    return s;
}

// Without the sun nobody dies, so the match lasts the whole time.
BlipSetup match() {
    BlipSetup s;
    s.script = "wait 200\npress space\nwait " + std::to_string(TWENTY_MINUTES - 201) + "\n";
    s.files.push_back({"blip.cfg", "SUNON=0\n"});
    return s;
}

// A match that is played: both players turn, thrust and fire all the time,
// the sun on, so ships are hit, explode and come back, and the program's
// flush of its dirty rectangle (four plane writes a row) runs every frame.
BlipSetup played() {
    BlipSetup s;
    s.script = "wait 200\npress space\nwait 23\n";
    // 8 ticks a round: 2 for each pair of presses, 2 waits of 2.
    for (uint32_t t = 224; t + 8 <= TWENTY_MINUTES; t += 8)
        s.script += "down 3\npress 4\npress kpenter\nwait 2\nup 3\npress 1\npress kp1\nwait 2\n";
    if (uint32_t rest = (TWENTY_MINUTES - 224) % 8) s.script += "wait " + std::to_string(rest) + "\n";
    return s;
}

double machine_seconds() { return double(ns_per_ticks(TWENTY_MINUTES)) / 1e9; }

void run(benchmark::State& state, BlipSetup setup, bool other) {
    const char* dir = std::getenv("BLIP_BENCH_OTHER");
    if (other && (!dir || !*dir)) {
        state.SkipWithError("BLIP_BENCH_OTHER is not set");
        return;
    }
    BlipSetup theirs = setup;
    if (other) theirs.program = std::string(dir) + "/blip";
    double ours_s = 0, theirs_s = 0;
    for (auto _ : state) {
        for (int side = 0; side < (other ? 2 : 1); ++side) {
            auto start = std::chrono::steady_clock::now();
            BlipRun r = run_blip(side ? theirs : setup);
            double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (r.status != 124) state.SkipWithError("the run did not last the 20 minutes");
            (side ? theirs_s : ours_s) += s;
        }
    }
    double n = double(state.iterations());
    state.counters["machine_s"] = machine_seconds();
    state.counters["times_real_time"] = machine_seconds() * n / ours_s;
    if (other) state.counters["other_times_real_time"] = machine_seconds() * n / theirs_s;
}

void BM_HeadlessTitle(benchmark::State& state) { run(state, title(), state.range(0) != 0); }
void BM_HeadlessMatch(benchmark::State& state) { run(state, match(), state.range(0) != 0); }
void BM_HeadlessPlayedMatch(benchmark::State& state) { run(state, played(), state.range(0) != 0); }

// Arg 0: this build alone; 1: paired with BLIP_BENCH_OTHER's.
BENCHMARK(BM_HeadlessTitle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_HeadlessMatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_HeadlessPlayedMatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
