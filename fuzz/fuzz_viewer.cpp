// The help viewer. Input: the number of keys (0..32), the keys (each byte an
// index into the table below), then the text file; ESC after the keys.
// Checks: the viewer returns (or stops only for memory, with its clue), the
// view stays inside the text (first line 0..lines - 24, shift 0..longest -
// 80), every line, the table and the buffers are released, and a printout
// is framed by its title and a form feed with one LF CR per line.
#include "filevue/filevue.h"
#include "fuzz/harness.h"
#include "input/keyboard.h"
#include "platform/dos/dos_machine.h"
#include "platform/pc.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr uint16_t E0 = 0x100, CTRL = 0x200;
const uint16_t KEYS[] = {
    0x01,            // Esc
    0x50 | E0,       // Down
    0x48 | E0,       // Up
    0x51 | E0,       // PgDn
    0x49 | E0,       // PgUp
    0x4F | E0,       // End
    0x47 | E0,       // Home
    0x4D | E0,       // Right
    0x4B | E0,       // Left
    0x4D | E0 | CTRL,  // Ctrl+Right
    0x4B | E0 | CTRL,  // Ctrl+Left
    0x19,            // P: the print box
    0x1C,            // Enter
    0x1E,            // A: nothing
    0x39,            // Space
};

size_t count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    size_t nkeys = std::min<size_t>(data[0] % 33, size - 1);
    std::vector<uint16_t> keys;
    for (size_t i = 0; i < nkeys; ++i) keys.push_back(KEYS[data[1 + i] % (sizeof KEYS / sizeof KEYS[0])]);
    MachineConfig cfg;
    cfg.ems_pages = 0;
    fuzz_power_on(cfg);
    std::remove(cfg.printer_path.c_str());
    pending_key = -1;
    fv_textstrs = nullptr;
    fv_status = nullptr;
    fuzz_write_file("view.txt", data + 1 + nkeys, size - 1 - nkeys);
    char status[] = "Cursor Up/Down, ESC to Exit, P to Print (File: view.txt)";
    fv_status = status;
    fuzz_keys(keys, 0x01);
    uint32_t free_before = mem_total_free();

    FuzzRun run = fuzz_run([] { filevue("view.txt", fv_width, fv_height); }, 200 + 4 * nkeys);
    fv_status = nullptr;
    FUZZ_CHECK(!run.hung, "ESC leaves the viewer");
    if (run.stopped) {
        FUZZ_CHECK(run.status == 10, "only memory can stop it: " + std::to_string(run.status));
        FUZZ_CHECK(run.clue == "filevue: oneline" || run.clue == "fv_textstrs" || run.clue == "fv: textstrs", run.clue);
        fv_textstrs = nullptr;
        return 0;
    }
    FUZZ_CHECK(fv_textstrs == nullptr && mem_total_free() == free_before, "lines, table and buffers released");
    int h = fv_height - 1;
    FUZZ_CHECK(fv_line_count >= 0 && fv_top >= 0 && fv_top <= std::max(0, fv_line_count - h), "first line " + std::to_string(fv_top));
    FUZZ_CHECK(fv_longest >= 0 && fv_longest <= 255, "a line is at most 255 characters");
    FUZZ_CHECK(fv_shift >= 0 && fv_shift <= std::max(0, fv_longest - fv_width), "shift " + std::to_string(fv_shift));

    dos_flush_all();
    std::string printed = fuzz_read_file(cfg.printer_path.c_str());
    if (!printed.empty()) {
        const std::string title = "*** filevue printout ***\n\r";
        FUZZ_CHECK(printed.compare(0, title.size(), title) == 0 && printed.back() == '\f', "a framed printout");
        FUZZ_CHECK(count(printed, "\n\r") % (size_t(fv_line_count) + 1) == 0, "one LF CR a line");
    }
    return 0;
}
