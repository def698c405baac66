// The window's sound path: one second of the card's output (22222 Hz, in the
// machine's batches of 32) through the ring and the resampler to a 48 kHz
// device in 5 ms callbacks.
#include "platform/hosts/window/window_audio_ring.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

void BM_SoundRingOneSecond(benchmark::State& state) {
    AudioRing r;
    audio_ring_start(r, 48000, 240);
    std::vector<uint8_t> batch(32);
    for (int i = 0; i < 32; ++i) batch[size_t(i)] = uint8_t(128 + 60 * std::sin(i * 0.4));
    std::vector<float> out(240);
    uint64_t ms = 0;
    for (auto _ : state) {
        // 200 callbacks a second; 694.4 batches a second between them.
        double owed = 0;
        for (int cb = 0; cb < 200; ++cb, ms += 5) {
            for (owed += 22222.0 / 32 / 200; owed >= 1; owed -= 1) audio_ring_push(r, batch.data(), 32, 22222, ms);
            audio_ring_pull(r, out.data(), out.size(), ms);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["underruns"] = double(r.stats.underruns);
    state.SetItemsProcessed(int64_t(state.iterations()) * 48000);
}
BENCHMARK(BM_SoundRingOneSecond);

}  // namespace
