// Decoding the title picture: the whole 320 x 200 screen through the .lcr
// reader (file reads, line table, one LZSS window per row), and the LZSS
// decoding of its rows alone; and the compression of both pictures.
#include "image/lcr.h"
#include "image/lzss.h"
#include "tests/machine_fixture.h"
#include "tools/lcr_file.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string picture_path(const char* name) { return std::string(BLIP_GAME_DIR) + "/" + name; }

std::vector<uint8_t> read_all(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void BM_TitleFullDecode(benchmark::State& state) {
    machine_test_power_on();
    std::string path = picture_path("bpttl001.lcr");
    std::vector<uint8_t> screen(64000);
    for (auto _ : state) {
        rixfile_open(path.c_str());
        rixfile_decode(0, 0, 320, 200, screen.data());
        rixfile_close();
        benchmark::DoNotOptimize(screen.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 64000);
}
BENCHMARK(BM_TitleFullDecode)->Unit(benchmark::kMicrosecond);

void BM_TitleRowsLzssOnly(benchmark::State& state) {
    machine_test_power_on();
    std::vector<uint8_t> file = read_all(picture_path("bpttl001.lcr"));
    std::vector<uint8_t> screen(64000);
    auto entry = [&](size_t r) {
        size_t at = 778 + 4 * r;
        return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 | uint32_t(file[at + 3]) << 24;
    };
    for (auto _ : state) {
        for (size_t r = 0; r < 200; ++r)
            lzss_mem_decode(file.data() + entry(r), entry(r + 1) - entry(r), screen.data() + r * 320, 320, nullptr);
        benchmark::DoNotOptimize(screen.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 64000);
}
BENCHMARK(BM_TitleRowsLzssOnly)->Unit(benchmark::kMicrosecond);

// The compression of each picture, as counters: the file's size against the
// 64000 pixels plus header and palette of the uncompressed layout.
void BM_PictureCompression(benchmark::State& state, const char* name) {
    std::vector<uint8_t> file = read_all(picture_path(name));
    for (auto _ : state) benchmark::DoNotOptimize(file.data());
    state.counters["file_bytes"] = double(file.size());
    state.counters["pct_of_raw"] = 100.0 * double(file.size()) / double(778 + 64000);
    state.counters["rows_pct_of_64000"] = 100.0 * double(file.size() - 778 - 4 * 201) / 64000.0;
}
BENCHMARK_CAPTURE(BM_PictureCompression, title, "bpttl001.lcr")->Iterations(1);
BENCHMARK_CAPTURE(BM_PictureCompression, logo, "vant.lcr")->Iterations(1);

}  // namespace
