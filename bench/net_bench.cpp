// A session between two headless machines on this machine: the round trip
// measured at the start and the input delay it leads to, the bytes a session
// sends each second, and the delays chosen when a relay adds 20, 60 or 150 ms
// to the round trip (half of it each way, a tenth of it as jitter).
#include "tests/session_run.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

// Ten seconds of a match with both players at the keys.
std::string script(const char* keys) {
    std::string s = "wait 120\npress space\nwait 20\n";
    for (int i = 0; i < 40; ++i) s += std::string("down ") + keys[i % 2] + "\nwait 2\nup " + keys[i % 2] + "\nwait 2\n";
    return s + "wait 10\n";
}

double number_after(const std::string& text, const std::string& label) {
    size_t at = text.rfind(label);
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + label.size());
}

void BM_Session(benchmark::State& state) {
    int added_ms = int(state.range(0));
    bool relayed = state.range(1) != 0;
    double rtt = 0, first = 0, last = 0, bytes = 0, seconds = 0;
    for (auto _ : state) {
        Side host, joiner, relay;
        side_start(host, session_folder(script("34")), {"BLIP_HOST=0"});
        if (!side_wait_for(host, "waiting for the other player...", 10000)) {
            state.SkipWithError("the host did not start");
            return;
        }
        int port = side_port(host);
        if (relayed) {
            int one_way = added_ms / 2;
            port = relay_start(relay, port, {"0:" + std::to_string(one_way) + ":" + std::to_string(added_ms / 10) + ":0"});
        }
        side_start(joiner, session_folder(script("12")), {"BLIP_JOIN=127.0.0.1:" + std::to_string(port)});
        side_finish(joiner, 60000);
        side_finish(host, 10000);
        if (relayed) side_finish(relay, 10000);
        rtt = number_after(host.err, "round trip ");
        first = number_after(host.err, "ms, input delay ");
        last = number_after(host.err, "input delay ");
        if (relayed) {
            double a = number_after(relay.err, "joiner to host "), b = number_after(relay.err, "host to joiner ");
            bytes = a + b;
            seconds = number_after(relay.err, "bytes, ");
        }
    }
    state.counters["rtt_ms"] = rtt;
    state.counters["delay_at_start_ms"] = first;
    state.counters["delay_at_end_ms"] = last;
    if (relayed && seconds > 0) state.counters["bytes_per_s_both_ways"] = bytes / seconds;
}

BENCHMARK(BM_Session)->ArgNames({"added_rtt_ms", "relay"})->Args({0, 0})->Args({0, 1})->Args({20, 1})->Args({60, 1})->Args({150, 1})
    ->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
