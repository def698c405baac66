// How fast the headless machine runs a scripted minute (1092 BIOS ticks) of
// the title screen and of a match, in real time.
#include "tests/e2e.h"

#include <benchmark/benchmark.h>

namespace {

BlipSetup minute(const std::string& before) {
    BlipSetup s;
    s.script = before + "wait 1092\n";
    return s;
}

void run(benchmark::State& state, const BlipSetup& setup) {
    for (auto _ : state) {
        BlipRun r = run_blip(setup);
        if (r.status != 124) state.SkipWithError("the run did not last the minute");
    }
    state.counters["virtual_s_per_real_s"] =
        benchmark::Counter(60.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Start-up with the logo takes about 6 s of virtual time before each minute.
void BM_TitleScreenMinute(benchmark::State& state) { run(state, minute("wait 200\n")); }
// Without the sun nobody dies, so the match lasts the whole minute.
void BM_MatchMinute(benchmark::State& state) {
    BlipSetup s = minute("wait 200\npress space\n");
    s.files.push_back({"blip.cfg", "SUNON=0\n"});
    run(state, s);
}

BENCHMARK(BM_TitleScreenMinute)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_MatchMinute)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

