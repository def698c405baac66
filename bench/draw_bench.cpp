// What a frame of the match costs, on both sides of the machine:
//   the program: erase and redraw two ships and ten shot streaks into the
//   off-screen planes and flush the dirty rectangle to display memory;
//   the host: turn the 800 x 600 planar memory into the picture the window
//   presents, whole or only what the frame changed.
// Each is set against a plain memcpy of the same bytes, the floor.
#include "game/draw.h"
#include "game/settings.h"
#include "platform/core/machine.h"
#include "platform/devices/vga.h"
#include "platform/devices/vga_render.h"
#include "platform/pc.h"
#include "tests/machine_fixture.h"
#include "video/modes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

// False once a benchmark has left the 800 x 600 mode.
bool in_800x600 = false;

void start_800x600() {
    if (in_800x600) return;
    in_800x600 = true;
    machine_test_power_on();
    settings.vidmode = 3;
    settings.bgcolor = 0;
    bpgraf_init();
}

struct streak {
    int16_t x1, y1, x2, y2;
};

// A frame in the middle of a duel: the ships a third of the screen apart,
// five shots each on their way, every streak one frame's travel long.
struct frame_scene {
    int16_t ship_x[2], ship_y[2], heading[2];
    streak shots[10];
};

frame_scene scene(int t) {
    frame_scene s;
    s.ship_x[0] = int16_t(280 + t % 8), s.ship_y[0] = 260;
    s.ship_x[1] = int16_t(540 - t % 8), s.ship_y[1] = 340;
    s.heading[0] = int16_t(t % 40), s.heading[1] = int16_t((t + 20) % 40);
    for (int i = 0; i < 10; ++i) {
        int16_t x = int16_t(300 + i * 25 + t % 5), y = int16_t(270 + i * 7);
        s.shots[i] = {x, y, int16_t(x + 12), int16_t(y + 3)};
    }
    return s;
}

void draw_scene(const frame_scene& s, bool erase) {
    for (int p = 0; p < 2; ++p)
        bpgraf_putship(s.ship_x[p], s.ship_y[p], s.heading[p], int16_t(p + 1), int16_t(erase ? 0 : 10 + 2 * p));
    for (const streak& l : s.shots) bpgraf_line(l.x1, l.y1, l.x2, l.y2, int16_t(erase ? 0 : 14));
}

// Bytes a flush of the current dirty rectangle copies.
size_t flush_bytes() {
    size_t n = (dirty_rect.right >> 3) - (dirty_rect.left >> 3) + 1;
    return n * (dirty_rect.bottom - dirty_rect.top + 1) * 4;
}

void BM_ProgramFrame(benchmark::State& state) {
    start_800x600();
    bpgraf_clear(0);
    int t = 0;
    frame_scene old = scene(t);
    draw_scene(old, false);
    bpgraf_flush();
    size_t bytes = 0;
    for (auto _ : state) {
        frame_scene now = scene(++t);
        draw_scene(old, true);
        draw_scene(now, false);
        bytes = flush_bytes();
        bpgraf_flush();
        old = now;
    }
    state.counters["flush_bytes"] = double(bytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_ProgramFrame);

// The floor: the flush's bytes copied with nothing else done.
void BM_ProgramFrameMemcpyFloor(benchmark::State& state) {
    start_800x600();
    bpgraf_clear(0);
    frame_scene a = scene(0), b = scene(1);
    draw_scene(a, true);
    draw_scene(b, false);
    size_t bytes = flush_bytes();
    bpgraf_flush();
    std::vector<uint8_t> from(bytes), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.counters["flush_bytes"] = double(bytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_ProgramFrameMemcpyFloor);

void fill_screen() {
    start_800x600();
    for (int p = 0; p < 4; ++p)
        for (uint16_t i = 0; i < gbl_buffsize; ++i) plane_buf[p][i] = uint8_t(i * 31 + p * 77);
    dirty_rect = {1, 0, 799, 0, 599};
    bpgraf_flush();
}

void BM_HostRenderFull(benchmark::State& state) {
    fill_screen();
    int w, h;
    std::string frame;
    for (auto _ : state) {
        vga_render_rgb(w, h, frame, 0);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 800 * 600 * 4);
}
BENCHMARK(BM_HostRenderFull);

// The whole frame by each way the render has (0 plain, 1 SSSE3, 2 AVX2);
// the render itself takes the fastest the CPU has.
void BM_HostRenderFullPath(benchmark::State& state) {
    auto path = VgaPlanarPath(state.range(0));
    if (!vga_planar_path_available(path)) {
        state.SkipWithError("not on this CPU");
        return;
    }
    fill_screen();
    std::string frame(800 * 600 * 4, '\0');
    for (auto _ : state) {
        vga_planar_rgb(path, reinterpret_cast<uint32_t*>(frame.data()), 0, 599, 0, 99);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 800 * 600 * 4);
}
BENCHMARK(BM_HostRenderFullPath)->Arg(0)->Arg(1)->Arg(2);

// The floor for a whole frame: the 800 x 600 x 4 bytes of the picture.
void BM_HostRenderFullMemcpyFloor(benchmark::State& state) {
    std::vector<uint8_t> from(800 * 600 * 4, 1), to(800 * 600 * 4);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(to.size()));
}
BENCHMARK(BM_HostRenderFullMemcpyFloor);

// One update of the host's picture, timed by hand around the render alone:
// pausing the benchmark's clock for the drawing costs more than half a
// microsecond a frame itself. Returns the pixels drawn.
int64_t timed_update(benchmark::State& state, std::string& frame, int rect[4]) {
    int w, h;
    auto start = std::chrono::steady_clock::now();
    vga_render_rgb_update(w, h, frame, 0, rect);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return int64_t(rect[2]) * rect[3];
}

// The host after a typical frame: only the rectangle the frame flushed.
void BM_HostRenderFrameUpdate(benchmark::State& state) {
    fill_screen();
    int w, h, rect[4] = {};
    std::string frame;
    vga_render_rgb_update(w, h, frame, 0, rect);
    int t = 0;
    frame_scene old = scene(t);
    int64_t pixels = 0;
    for (auto _ : state) {
        frame_scene now = scene(++t);
        draw_scene(old, true);
        draw_scene(now, false);
        bpgraf_flush();
        old = now;
        pixels += timed_update(state, frame, rect);
    }
    state.counters["rect_pixels"] = double(pixels) / double(state.iterations());
    state.SetBytesProcessed(pixels * 4);
}
BENCHMARK(BM_HostRenderFrameUpdate)->UseManualTime();

// The floor for that frame: its rectangle's picture bytes, row by row.
void BM_HostRenderFrameUpdateMemcpyFloor(benchmark::State& state) {
    fill_screen();
    int w, h, rect[4] = {};
    std::string frame;
    vga_render_rgb_update(w, h, frame, 0, rect);
    draw_scene(scene(0), true);
    draw_scene(scene(1), false);
    bpgraf_flush();
    vga_render_rgb_update(w, h, frame, 0, rect);
    std::vector<uint32_t> from(800 * 600, 1), to(800 * 600);
    for (auto _ : state) {
        for (int y = rect[1]; y < rect[1] + rect[3]; ++y)
            std::memcpy(&to[size_t(y) * 800 + rect[0]], &from[size_t(y) * 800 + rect[0]], size_t(rect[2]) * 4);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.counters["rect_pixels"] = double(rect[2] * rect[3]);
    state.SetBytesProcessed(int64_t(state.iterations()) * rect[2] * rect[3] * 4);
}
BENCHMARK(BM_HostRenderFrameUpdateMemcpyFloor);

// The screenshot's picture: colour indices of the planar screen.
void BM_HostIndexedFull(benchmark::State& state) {
    fill_screen();
    int w, h;
    std::string px;
    uint8_t rgb[768];
    for (auto _ : state) {
        vga_indexed(w, h, px, rgb);
        benchmark::DoNotOptimize(px.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 800 * 600);
}
BENCHMARK(BM_HostIndexedFull);

// The other modes are drawn whole at every change: mode 13h (320 x 200, a
// byte a pixel) and text (720 x 400 from the 80 x 25 cells). Each goes
// against the copy of its own picture's bytes below.
void BM_HostRenderOtherModes(benchmark::State& state) {
    machine_test_power_on();
    in_800x600 = false;
    Regs r;
    r.ax = uint16_t(state.range(0));
    int_call(0x10, r);
    if (state.range(0) == 0x13)
        for (int i = 0; i < 64000; ++i) mem_ptr(0xA000, 0)[i] = uint8_t(i * 7);
    else
        for (int i = 0; i < 4000; ++i) mem_ptr(0xB800, 0)[i] = uint8_t(i * 7 + 1);
    int w = 0, h = 0;
    std::string frame;
    for (auto _ : state) {
        vga_render_rgb(w, h, frame, 0);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 4);
}
BENCHMARK(BM_HostRenderOtherModes)->Arg(0x13)->Arg(0x03);

// The floor for each of those: a copy of exactly that frame's picture bytes
// (320 x 200 x 4 and 720 x 400 x 4).
void BM_HostRenderOtherModesMemcpyFloor(benchmark::State& state) {
    size_t bytes = state.range(0) == 0x13 ? 320 * 200 * 4 : 720 * 400 * 4;
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_HostRenderOtherModesMemcpyFloor)->Arg(0x13)->Arg(0x03);

// Mode 13h after a typical frame of a match: two ships (16 x 16) a few
// pixels on and ten shots a pixel each, written straight into memory as the
// program does. The update finds them against the last picture and draws
// only the 8-pixel words that changed. Against the copy of the whole
// picture's bytes (BM_HostRenderOtherModesMemcpyFloor/19).
void BM_HostRenderFrameUpdate13h(benchmark::State& state) {
    machine_test_power_on();
    in_800x600 = false;
    Regs r;
    r.ax = 0x13;
    int_call(0x10, r);
    uint8_t* fb = mem_ptr(0xA000, 0);
    for (int i = 0; i < 64000; ++i) fb[i] = uint8_t(i / 320 < 100 ? 0 : 1 + i % 3);
    auto block = [&](int x, int y, uint8_t c) {
        for (int dy = 0; dy < 16; ++dy) std::memset(fb + (y + dy) * 320 + x, c, 16);
    };
    auto draw = [&](int t, bool erase) {
        block(80 + t % 8, 60, erase ? 0 : 10);
        block(220 - t % 8, 120, erase ? 0 : 12);
        for (int i = 0; i < 10; ++i) fb[(70 + i * 5) * 320 + 100 + i * 9 + t % 5] = erase ? 0 : 14;
    };
    int w, h, rect[4] = {};
    std::string frame;
    vga_render_rgb_update(w, h, frame, 0, rect);
    int t = 0;
    int64_t pixels = 0;
    for (auto _ : state) {
        draw(t, true);
        draw(++t, false);
        pixels += timed_update(state, frame, rect);
    }
    state.counters["rect_pixels"] = double(pixels) / double(state.iterations());
}
BENCHMARK(BM_HostRenderFrameUpdate13h)->UseManualTime();

}  // namespace

// main comes from benchmark_main, linked into the benchmark binary.
