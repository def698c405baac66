// A match's frame intervals in machine time: the headless game (no keys,
// the sun on, its flares and the explosions making the sounds) runs in a
// child of this process with a poll hook of its own, which the match loop
// calls once a frame; the intervals from 5 ms to 100 ms in a planar mode
// (the match's) are the frames.
// Figures: how many, mean, spread, shortest and longest, and how many came
// more than 3 ms short of the mean (the frames after a sound is mixed, when
// the mixing is not charged).
#include "input/hooks.h"
#include "platform/core/machine.h"
#include "platform/devices/vga_state.h"
#include "platform/dos.h"
#include "platform/hosts/hosts.h"
#include "tests/e2e.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<uint64_t> polls;  // machine time of every poll-hook call (the child's)
int report_fd = -1;

// Only in a match: the title and the logo are not in a planar mode. A 0
// marks the end of a stretch of the match's polls.
void on_poll() {
    bool match = vga::current && vga::current->planar;
    if (match) polls.push_back(clock_now_ns());
    else if (!polls.empty() && polls.back() != 0) polls.push_back(0);
}

void on_halt(int) {
    if (report_fd < 0) return;
    size_t bytes = polls.size() * sizeof polls[0];
    const char* p = reinterpret_cast<const char*>(polls.data());
    while (bytes > 0) {
        ssize_t n = write(report_fd, p, bytes);
        if (n <= 0) break;
        p += n, bytes -= size_t(n);
    }
    close(report_fd);
    report_fd = -1;
}

// The game in a child process; the times its poll hook saw.
std::vector<uint64_t> run_match(const std::string& script) {
    std::string dir = e2e_folder(true);
    write_file(dir + "/script.txt", script);
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (chdir(dir.c_str()) != 0) _exit(99);
        freopen("/dev/null", "w", stdout);
        setenv("BLIP_SCRIPT", "script.txt", 1);
        setenv("BLIP_CLOCK", "10:00:00", 1);
        MachineConfig cfg;
        std::string error;
        if (!machine_config_from_env(cfg, error)) _exit(98);
        Host* host = headless_host_create(cfg, error);
        if (!host) _exit(97);
        polls.reserve(1 << 20);
        report_fd = fds[1];
        machine_set_halt_hook(on_halt);
        machine_power_on(cfg, host);
        hook_add(on_poll);
        char name[] = "blip";
        char* argv[] = {name, nullptr};
        dos_exit(blip_main(1, argv));
    }
    close(fds[1]);
    std::vector<uint64_t> times;
    uint64_t t;
    while (read(fds[0], &t, sizeof t) == ssize_t(sizeof t)) times.push_back(t);
    close(fds[0]);
    int status;
    waitpid(pid, &status, 0);
    return times;
}

void BM_MatchFrameIntervals(benchmark::State& state) {
    // The logo, the title, and three matches that the sun ends, each from
    // the title.
    std::vector<uint64_t> times;
    for (auto _ : state) times = run_match("wait 150\npress space\nwait 150\npress space\nwait 150\npress space\nwait 150\n");
    std::vector<double> ms;
    for (size_t i = 1; i < times.size(); ++i) {
        if (!times[i] || !times[i - 1]) continue;
        double d = double(times[i] - times[i - 1]) / 1e6;
        if (d >= 5 && d <= 100) ms.push_back(d);
    }
    // BLIP_FRAMES_DUMP=1: every frame's interval in ms, one a line, on stderr.
    if (std::getenv("BLIP_FRAMES_DUMP"))
        for (double d : ms) std::fprintf(stderr, "%.2f\n", d);
    if (ms.empty()) {
        state.SkipWithError("no frames");
        return;
    }
    double sum = 0, sum2 = 0;
    for (double d : ms) sum += d, sum2 += d * d;
    double mean = sum / double(ms.size());
    size_t short_frames = size_t(std::count_if(ms.begin(), ms.end(), [&](double d) { return d < mean - 3; }));
    state.counters["frames"] = double(ms.size());
    state.counters["mean_ms"] = mean;
    state.counters["sd_ms"] = std::sqrt(std::max(0.0, sum2 / double(ms.size()) - mean * mean));
    state.counters["min_ms"] = *std::min_element(ms.begin(), ms.end());
    state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
    state.counters["short_3ms"] = double(short_frames);
    // BLIP_FRAMES_TABLE=1: how many frames took each 2 ms span, on stderr.
    if (std::getenv("BLIP_FRAMES_TABLE")) {
        int bins[50] = {};
        for (double d : ms) ++bins[std::min(49, int(d / 2))];
        std::fprintf(stderr, "| frame interval (ms) | frames |\n|---|---|\n");
        for (int b = 0; b < 50; ++b)
            if (bins[b]) std::fprintf(stderr, "| %d-%d | %d |\n", 2 * b, 2 * b + 2, bins[b]);
    }
}
BENCHMARK(BM_MatchFrameIntervals)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
