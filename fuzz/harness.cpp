// The shared part of the fuzz targets.
#include "fuzz/harness.h"

#include "diag/abort.h"
#include "platform/bios/bios.h"
#include "platform/core/parts.h"
#include "platform/devices/kbc.h"
#include "platform/hosts/hosts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

std::string work_dir;
Host* host;

// Runs at normal exit through atexit. A failed check ends in abort, which skips exit handlers, so
// the folder and its files then stay on disk.
void remove_work_dir() {
    if (work_dir.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(work_dir, ec);
}

// machine_halt's first step: the stop becomes an exception that fuzz_run
// catches, so the process lives on for the next input.
void halt_hook(int status) { throw FuzzStop{status & 0xFF}; }

// Nonzero while a watchdog is scheduled. watchdog_fire clears it before throwing, so fuzz_run_end
// does not cancel an event that has already fired.
uint32_t watchdog_event;
void watchdog_fire(void*) {
    watchdog_event = 0;
    throw FuzzHang{};
}

std::vector<uint16_t> key_list;
uint16_t key_last;
size_t key_next;
int keys_pressed;
constexpr uint64_t KEY_CHECK_NS = 1000000;  // a look at the keyboard buffer every millisecond
// Presses a key only when the BIOS buffer is empty, so a key waits until the program has taken the
// one before. It reschedules itself on every call, and once the list is used up key_last repeats
// without end.
void key_fire(void*) {
    uint16_t w;
    if (!bios_kbd_peek(w)) {
        uint16_t k = key_next < key_list.size() ? key_list[key_next++] : key_last;
        // The low byte is the scan code, 0x100 the E0 prefix and 0x200 Ctrl: 0x34D presses Ctrl,
        // then E0 4D, and releases them in reverse order.
        bool e0 = k & 0x100, ctrl = k & 0x200;
        if (ctrl) kbc_key(0x1D, false, true);
        kbc_key(uint8_t(k), e0, true);
        kbc_key(uint8_t(k), e0, false);
        if (ctrl) kbc_key(0x1D, false, false);
        ++keys_pressed;
    }
    clock_schedule(clock_now_ns() + KEY_CHECK_NS, key_fire, nullptr);
}

}  // namespace

// The first call makes the work folder and enters it, so the targets' relative file names land
// there. Call this before fuzz_keys, because it empties the key list.
void fuzz_power_on(MachineConfig cfg) {
    if (!host) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/blip-fuzz-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so it needs a writable, null-terminated copy.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        if (!mkdtemp(buf.data()) || chdir(buf.data()) != 0) {
            std::perror("blip fuzz: work folder");
            std::abort();
        }
        work_dir = buf.data();
        std::atexit(remove_work_dir);
        host = bare_host_create();
        machine_set_halt_hook(halt_hook);
    }
    cfg.headless = true;
    machine_power_on(cfg, host);
    watchdog_event = 0;
    key_list.clear();
    key_next = 0;
    keys_pressed = 0;
}

void fuzz_run_begin(uint64_t watchdog_ticks) {
    // Cleared so that a clue reported by fuzz_run_stopped was set during this run.
    ab_clue = nullptr;
    ab_cluenum = 0;
    watchdog_event = clock_schedule(clock_now_ns() + ns_per_ticks(watchdog_ticks), watchdog_fire, nullptr);
}

void fuzz_run_end() {
    if (watchdog_event) clock_cancel(watchdog_event);
    watchdog_event = 0;
}

void fuzz_run_stopped(FuzzRun& r, int status) {
    r.stopped = true;
    r.status = status;
    r.has_clue = ab_clue != nullptr;
    r.clue = ab_clue ? ab_clue : "";
    r.cluenum = ab_cluenum;
}

void fuzz_fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "\nblip fuzz: check failed: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::fflush(stderr);
    std::abort();
}

void fuzz_write_file(const char* name, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(name, "wb");
    if (!f) fuzz_fail("the work file can be written", name);
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

std::string fuzz_read_file(const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool fuzz_file_exists(const char* name) { return access(name, F_OK) == 0; }

void fuzz_keys(std::vector<uint16_t> keys, uint16_t last) {
    key_list = std::move(keys);
    key_last = last;
    key_next = 0;
    clock_schedule(clock_now_ns() + KEY_CHECK_NS, key_fire, nullptr);
}

int fuzz_keys_pressed() { return keys_pressed; }

// An independent decoder to compare with; a stream cut inside an item returns what was produced so
// far.
std::vector<uint8_t> fuzz_lzss_reference(const uint8_t* src, size_t n) {
    std::vector<uint8_t> out;
    uint8_t window[4096];
    std::memset(window, ' ', 4078);
    std::memset(window + 4078, 0, 18);
    size_t r = 4078, i = 0;
    while (i < n) {
        uint8_t flags = src[i++];
        for (int bit = 0; bit < 8; ++bit) {
            if (flags & (1 << bit)) {
                if (i >= n) return out;
                out.push_back(src[i]);
                window[r++ % 4096] = src[i++];
            } else {
                if (i + 1 >= n) return out;
                // Twelve bits of position and four of length less 3: bytes EE F0 give position
                // 0xFEE (4078) and length 3.
                size_t pos = src[i] | ((src[i + 1] & 0xF0) << 4), len = (src[i + 1] & 0x0F) + 3;
                i += 2;
                for (size_t k = 0; k < len; ++k) {
                    // Copied one byte at a time because a match may overlap its own output: with
                    // pos at r - 1, the last byte repeats len times.
                    uint8_t c = window[(pos + k) % 4096];
                    out.push_back(c);
                    window[r++ % 4096] = c;
                }
            }
        }
    }
    return out;
}
