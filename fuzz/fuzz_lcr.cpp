// The .lcr picture reader. Input: the file. Checks: a refusal stops with
// "file err" (40) or, when its tables do not fit, 10, with the reader's
// clue, and leaves no table behind; an accepted file gives its palette, and
// its rows as the format says: raw rows byte for byte (FFh past the end of
// the file), compressed rows through the LZSS reference with the previous
// row's bytes kept behind a short one, zeros past the last row; nothing is
// written past the destination (a block of exactly the rectangle).
#include "diag/abort.h"
#include "fuzz/harness.h"
#include "image/lcr.h"
#include "platform/pc.h"

#include <cstring>

namespace {

uint32_t u16(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    MachineConfig cfg;
    cfg.ems_pages = 0;
    fuzz_power_on(cfg);
    fuzz_write_file("pic.lcr", data, size);
    uint32_t free_before = mem_total_free();

    FuzzRun open = fuzz_run([] { rixfile_open("pic.lcr"); });
    if (open.stopped) {
        FUZZ_CHECK(open.status == 40 || open.status == 10, "status " + std::to_string(open.status));
        FUZZ_CHECK(open.clue.rfind(open.status == 40 ? "rixfile: pic.lcr: " : "rixfile: ", 0) == 0, open.clue);
        rixfile_close();
        FUZZ_CHECK(mem_total_free() + fuzz_block_cost(uint32_t(open.clue.size() + 1)) == free_before,
                   "a refused picture leaves only the clue's copy allocated");
        return 0;
    }
    FUZZ_CHECK(!open.hung, "opening returns");

    // A header cut short reads as zeros: no signature, width 0, no rows.
    uint8_t header[10] = {};
    std::memcpy(header, data, std::min<size_t>(size, sizeof header));
    uint8_t palette[768];
    rixfile_palette(palette);
    for (uint32_t i = 0; i < 768; ++i)
        FUZZ_CHECK(palette[i] == (10 + i < size ? data[10 + i] : 0), "palette byte " + std::to_string(i));

    uint32_t width = u16(header + 4), rows = u16(header + 6);
    bool compressed = std::memcmp(header, "LCR", 3) == 0;
    if (compressed) FUZZ_CHECK(778 + 4 * (uint64_t(rows) + 1) <= size, "the whole line table is in the file");
    // A rectangle from the top left, two rows past the last when they are few,
    // never wider than the picture (as every caller keeps it).
    uint16_t w = uint16_t(std::min<uint32_t>(width, 512));
    uint16_t h = uint16_t(std::min<uint32_t>(rows, 64) + 2);
    auto* dest = static_cast<uint8_t*>(mem_alloc(std::max<uint32_t>(uint32_t(w) * h, 1)));
    FUZZ_CHECK(dest, "the destination fits");
    FuzzRun decode = fuzz_run([&] { rixfile_decode(0, 0, w, h, dest); });
    if (decode.stopped) {
        FUZZ_CHECK(decode.status == 10 && decode.clue == "rixfile: input", "only a row's bytes may not fit");
        return 0;
    }
    FUZZ_CHECK(!decode.hung, "decoding returns");

    std::vector<uint8_t> line(width, 0);
    for (uint32_t r = 0; r < h; ++r) {
        const uint8_t* got = dest + r * w;
        if (!compressed) {
            for (uint32_t c = 0; c < w; ++c) {
                uint64_t at = 778 + uint64_t(r) * width + c;
                FUZZ_CHECK(got[c] == (at < size ? data[at] : 0xFF), "raw row " + std::to_string(r));
            }
            continue;
        }
        if (r >= rows) {
            for (uint32_t c = 0; c < w; ++c) FUZZ_CHECK(got[c] == 0, "zeros past the last row");
            continue;
        }
        uint32_t from = u32(data + 778 + 4 * r), to = u32(data + 778 + 4 * (r + 1));
        FUZZ_CHECK(from <= to && to <= size, "an accepted line table lies inside the file");
        std::vector<uint8_t> row = fuzz_lzss_reference(data + from, to - from);
        if (!row.empty() && width) std::memcpy(line.data(), row.data(), std::min<size_t>(row.size(), width));
        FUZZ_CHECK(width == 0 || std::memcmp(got, line.data(), std::min<uint32_t>(w, width)) == 0, "row " + std::to_string(r));
    }
    mem_free(dest);
    rixfile_close();
    FUZZ_CHECK(mem_total_free() == free_before, "closing releases the tables");
    return 0;
}
