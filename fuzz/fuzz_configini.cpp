// config.ini. Input: the file. Checks: a file that starts with "KCFG" and
// the length 698 is taken byte for byte (zeros behind a short one), any
// other is replaced by the defaults whole; the file written at exit is 698
// bytes: the image with the nine record headers stamped in.
#include "config/kcfg.h"
#include "fuzz/harness.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    MachineConfig cfg;
    cfg.ems_pages = 0;
    fuzz_power_on(cfg);
    kcfg_defaults();
    uint8_t defaults[KCFG_SIZE];
    std::memcpy(defaults, kcfg_image, KCFG_SIZE);

    fuzz_write_file("config.ini", data, size);
    FuzzRun read = fuzz_run([] { kcfg_read(); });
    FUZZ_CHECK(!read.stopped && !read.hung, "reading never stops the program");
    uint8_t want[KCFG_SIZE] = {};
    bool valid = size >= 6 && std::memcmp(data, "KCFG", 4) == 0 && (data[4] | data[5] << 8) == KCFG_SIZE;
    if (valid) std::memcpy(want, data, std::min<size_t>(size, KCFG_SIZE));
    else std::memcpy(want, defaults, KCFG_SIZE);
    FUZZ_CHECK(std::memcmp(kcfg_image, want, KCFG_SIZE) == 0, valid ? "taken as it is" : "defaults");

    FuzzRun write = fuzz_run([] { kcfg_write(); });
    FUZZ_CHECK(!write.stopped && !write.hung, "writing never stops the program");
    std::string out = fuzz_read_file("config.ini");
    FUZZ_CHECK(out.size() == KCFG_SIZE, "698 bytes written");
    // The headers are the defaults' (the same layout), the payloads the image's.
    static const int headers[][2] = {{0, 6}, {6, 6}, {18, 6}, {34, 6}, {52, 6}, {70, 6}, {92, 6}, {498, 6}, {632, 6}};
    bool header[KCFG_SIZE] = {};
    for (const auto& h : headers)
        for (int i = 0; i < h[1]; ++i) header[h[0] + i] = true;
    for (int i = 0; i < KCFG_SIZE; ++i)
        FUZZ_CHECK(uint8_t(out[size_t(i)]) == (header[i] ? defaults[i] : want[i]), "byte " + std::to_string(i));
    return 0;
}
