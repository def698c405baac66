// Recording and replay: what a recorded event costs, how many bytes a
// minute of play takes, and how fast a recording replays headless.
#include "platform/run/recording.h"
#include "tests/e2e.h"

#include <benchmark/benchmark.h>

namespace {

// Writing one key event into a block, and a block out once it is full.
void BM_RecordKeyEvent(benchmark::State& state) {
    std::string records, file;
    uint64_t last_ns = 0, t = 0;
    uint32_t last_ordinal = 0, count = 0;
    RecordedEvent e;
    e.kind = RecordedEvent::KEY;
    for (auto _ : state) {
        t += 54925493;  // a tick apart
        e.at_ns = t;
        e.scan = uint8_t(2 + (t & 7));
        e.down = !e.down;
        recording_put_event(records, last_ns, last_ordinal, e);
        if (++count == 1000) {
            file = recording_block_bytes(0, 0, count, records);
            benchmark::DoNotOptimize(file.data());
            records.clear();
            count = 0;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// A busy minute of a match: both players turning, thrusting and firing,
// about 16 key events a second.
std::string busy_minute() {
    std::string s = "wait 200\npress space\nwait 30\n";
    for (int i = 0; i < 1092 / 9; ++i)
        s += "down 2\ndown kp1\nwait 2\nup 2\nup kp1\npress 4\npress enter\ndown 3\nwait 3\nup 3\npress kp3\nwait 1\n";
    return s;
}

// A minute of an ordinary duel: about 10 key events a second.
std::string duel_minute() {
    std::string s = "wait 200\npress space\nwait 30\n";
    for (int i = 0; i < 1092 / 18; ++i)
        s += "press 4\ndown 2\nwait 3\nup 2\npress enter\ndown kp2\nwait 3\nup kp2\ndown 3\nwait 5\nup 3\nwait 4\n";
    return s;
}

BlipSetup match_setup(const std::string& script) {
    BlipSetup s;
    s.script = script;
    s.files.push_back({"blip.cfg", "SUNON=0\n"});  // nobody dies: the match lasts
    return s;
}

// A minute of play recorded: its time, and the recording's size.
void record_minute(benchmark::State& state, const std::string& script) {
    BlipSetup s = match_setup(script);
    s.env = {"BLIP_RECORD=run.rec"};
    size_t bytes = 0;
    for (auto _ : state) {
        BlipRun r = run_blip(s);
        bytes = read_file(r.dir + "/run.rec").size();
    }
    state.counters["recording_bytes"] = double(bytes);
}

void BM_RecordBusyMinute(benchmark::State& state) { record_minute(state, busy_minute()); }

void BM_RecordDuelMinute(benchmark::State& state) { record_minute(state, duel_minute()); }

void BM_PlainBusyMinute(benchmark::State& state) {
    BlipSetup s = match_setup(busy_minute());
    for (auto _ : state) run_blip(s);
}

void BM_ReplayBusyMinute(benchmark::State& state) {
    BlipSetup s = match_setup(busy_minute());
    s.env = {"BLIP_RECORD=run.rec"};
    BlipRun made = run_blip(s);
    std::string bytes = read_file(made.dir + "/run.rec");
    BlipSetup r;
    r.script = "wait 1\n";
    r.env = {"BLIP_REPLAY=run.rec"};
    r.files = {{"run.rec", bytes}};
    for (auto _ : state) {
        BlipRun run = run_blip(r);
        if (run.err.find("replay matched") == std::string::npos) state.SkipWithError("the replay did not match");
    }
    // About 71 s of machine time: the start and the minute.
    state.counters["machine_s_per_real_s"] = benchmark::Counter(71.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_RecordKeyEvent);
BENCHMARK(BM_PlainBusyMinute)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RecordDuelMinute)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RecordBusyMinute)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ReplayBusyMinute)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
