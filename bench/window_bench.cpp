// The window's sound path and the CPU's enlargement of the picture.
//
// The sound path: one second of the card's output (22222 Hz, in the
// machine's batches of 32) through the ring and the resampler to a 48 kHz
// device in 5 ms callbacks.
#include "platform/hosts/window/window_audio_ring.h"
#include "platform/hosts/window/window_layout.h"
#include "platform/hosts/window/window_scale.h"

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

// The CPU's enlargement of the picture for a window whose OpenGL is
// software: a whole 800 x 600 frame into a 1280 x 960 window (sharp
// scaling), and one text cell of 720 x 400 (the cursor's blink).
void BM_CpuScaleFrame(benchmark::State& state) {
    const int sw = int(state.range(0)), sh = int(state.range(1)), cw = int(state.range(2)), ch = int(state.range(3));
    PictureLayout l = window_layout(sw, sh, 1280, 960, Scaling::sharp);
    ScaleAxis ax, ay;
    ScaleRows rows;
    scale_axis(ax, sw, l.w, l.kx, l.filtered);
    scale_axis(ay, sh, l.h, l.ky, l.filtered);
    std::vector<uint32_t> src(size_t(sw) * size_t(sh)), out(size_t(l.w) * size_t(l.h));
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
    int x0, x1, y0, y1;
    scale_reach(ax, 0, cw, x0, x1);
    scale_reach(ay, 0, ch, y0, y1);
    for (auto _ : state) {
        scale_draw(src.data(), sw, ax, ay, x0, y0, x1, y1, out.data() + size_t(y0) * size_t(l.w) + size_t(x0), l.w, rows);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (x1 - x0) * (y1 - y0));
}
BENCHMARK(BM_CpuScaleFrame)->Args({800, 600, 800, 600})->Args({640, 480, 640, 480})->Args({720, 400, 9, 16});

}  // namespace
