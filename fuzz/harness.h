// What every fuzz target shares: the machine powered on with the bare host
// in a private work folder, the program's stops (ab_exit, exit) caught
// without ending the process, a watchdog on virtual time, keys typed while
// the program waits, and the reference reading of the LZSS format.
#pragma once

#include "platform/core/machine.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How a run of program code ended.
struct FuzzRun {
    bool stopped = false;  // the program ended (ab_exit, exit, a DOS break)
    int status = 0;        // its exit status
    bool hung = false;     // the watchdog fired: still running after the time allowed
    bool has_clue = false; // ab_clue was set at the stop
    std::string clue;      // ab_clue at the stop
    uint32_t cluenum = 0;
};

// The first call chdirs into a fresh folder under TMPDIR (removed at exit)
// and installs the halt hook. Then every call powers the machine on afresh.
void fuzz_power_on(MachineConfig cfg = {});

// Runs fn until it returns or the program stops; at most watchdog_ticks BIOS
// ticks of virtual time. Clears ab_clue and ab_cluenum first.
template <class Fn>
FuzzRun fuzz_run(Fn fn, uint64_t watchdog_ticks = 2000);

// A failed check: the message on standard error, then a crash the fuzzer
// records with the input.
[[noreturn]] void fuzz_fail(const char* what, const std::string& detail = "");
#define FUZZ_CHECK(cond, detail) \
    do {                         \
        if (!(cond)) fuzz_fail(#cond, detail); \
    } while (0)

void fuzz_write_file(const char* name, const uint8_t* data, size_t size);
std::string fuzz_read_file(const char* name);
bool fuzz_file_exists(const char* name);

// Keys for code that waits for them: every millisecond of machine time, when
// the BIOS keyboard buffer is empty, the next key of the list is pressed
// and released (scan code; bit 8 set: a grey key with E0, bit 9: with Ctrl).
// After the list, last is pressed over and over. Stopped by the next power-on.
void fuzz_keys(std::vector<uint16_t> keys, uint16_t last);
int fuzz_keys_pressed();

// What a conventional-memory block of size bytes costs: whole paragraphs and
// the guard paragraph of sanitizer builds.
inline uint32_t fuzz_block_cost(uint32_t size) { return (size == 0 ? 16 : (size + 15) / 16 * 16) + MEM_GUARD_BYTES; }

// The LZSS stream read the plain way, for comparison with the decoder.
std::vector<uint8_t> fuzz_lzss_reference(const uint8_t* src, size_t n);

// ---- implementation of fuzz_run --------------------------------------------------------
struct FuzzStop {
    int status;
};
struct FuzzHang {};
void fuzz_run_begin(uint64_t watchdog_ticks);
void fuzz_run_end();
void fuzz_run_stopped(FuzzRun& r, int status);

template <class Fn>
FuzzRun fuzz_run(Fn fn, uint64_t watchdog_ticks) {
    FuzzRun r;
    fuzz_run_begin(watchdog_ticks);
    try {
        fn();
    } catch (const FuzzStop& s) {
        fuzz_run_stopped(r, s.status);
    } catch (const FuzzHang&) {
        r.hung = true;
    }
    fuzz_run_end();
    return r;
}
