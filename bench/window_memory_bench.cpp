// What the window process holds (resident, VmRSS) in a match, with the
// game's own scaler drawing and with the GPU's renderer, on an Xvfb server
// of its own (whose OpenGL is software, as on a machine without a GPU
// driver). Skipped where Xvfb and xdotool are missing.
#include "tests/e2e.h"
#include "tests/window_x.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

double resident_mb(pid_t pid) {
    std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : std::stod(status.substr(at + 6)) / 1024.0;
}

void BM_WindowMatchResident(benchmark::State& state) {
    const char* drawing = state.range(0) ? "gpu" : "cpu";
    if (!x_tools_present()) {
        state.SkipWithError("Xvfb and xdotool are not installed");
        return;
    }
    XServer x;
    std::string error;
    if (!x.start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    double mb = 0, gl = 0;
    for (auto _ : state) {
        WindowGame g;
        if (!g.start(x, std::string("drawing = ") + drawing + "\n", "SUNON=0\n", error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        sleep_s(8);  // the logo
        g.key("space");
        sleep_s(5);  // the match
        mb = resident_mb(g.pid);
        std::string maps = read_file("/proc/" + std::to_string(g.pid) + "/maps");
        gl = maps.find("libGL") != std::string::npos;
    }
    state.counters["resident_MB"] = mb;
    state.counters["opengl_loaded"] = gl;
}
// Arg 0: the CPU draws; 1: the GPU's renderer.
BENCHMARK(BM_WindowMatchResident)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
