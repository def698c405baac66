// The environment variables. Input: a byte choosing the family, a byte of
// abort code, then values one a line. Checks per family:
//  0 BLASTER: the card's fields inside what exists (IRQ 0..15, DMA 0..3);
//    playback starts, runs and shuts down without a stop, releasing its
//    buffers.
//  1 _DEBUG: the console takes any value without a stop or a hang, and
//    closes what it opened (file names kept to plain characters here).
//  2 VEXCURSOR, VEXCOLOR: the exit ends with the abort code's status, the
//    cursor shape and the attribute the values say.
//  3 BLIP_CLOCK, BLIP_MEM, BLIP_EMS, BLIP_MOUSE, BLIP_VESA, BLIP_SB: the
//    machine either takes them inside their ranges and powers on with them,
//    or refuses them naming the setting and quoting the value.
#include "diag/abort.h"
#include "diag/debug.h"
#include "fuzz/harness.h"
#include "input/brk.h"
#include "input/keyboard.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "sound/pbdig.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

std::vector<std::string> values(const uint8_t* data, size_t size, size_t want) {
    std::vector<std::string> v(want);
    size_t i = 0;
    for (size_t k = 0; k < want; ++k) {
        while (i < size && data[i] != '\n') {
            if (data[i]) v[k] += char(data[i]);  // an environment value ends at a NUL
            ++i;
        }
        ++i;
    }
    return v;
}

void set_program_env(const char* name, const std::string& value) {
    machine_environment().push_back(std::string(name) + "=" + value);
}

void blaster(const std::string& value) {
    set_program_env("BLASTER", value);
    pbdig_reset();
    brk_depth = 0;
    uint32_t free_before = mem_total_free();
    FuzzRun run = fuzz_run([] {
        pbdig_detect();
        pbdig_start(22050);
        uint64_t until = clock_now_ns() + ns_per_ticks(3);
        while (clock_now_ns() < until) machine_step(COST_POLL_NS, true);
        dos_run_atexit();
    });
    FUZZ_CHECK(!run.stopped && !run.hung, "any BLASTER plays or stays silent");
    const pbdig_state_t& s = pbdig_state;
    FUZZ_CHECK(s.present == 1 && s.irq <= 15 && s.dma_channel <= 3, "IRQ " + std::to_string(s.irq) + ", DMA " + std::to_string(s.dma_channel));
    FUZZ_CHECK(mem_total_free() == free_before, "the buffers are released at exit");
}

void debug(std::string value) {
    // The file mode opens the name it is given: only plain names in the work folder here.
    for (char& c : value)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != ',' && c != '.' && c != '-') c = '_';
    set_program_env("_DEBUG", value);
    dbg_state = dbg_state_initial;
    FuzzRun run = fuzz_run([] {
        for (int i = 0; i < 30; ++i) dbg_printf("line %d\tof the debug console %s\r\n", i, "with a tab");
        dos_run_atexit();
    });
    FUZZ_CHECK(!run.stopped && !run.hung, "any _DEBUG runs");
}

void exit_values(int16_t code, const std::string& cursor, const std::string& colour, bool with_cursor, bool with_colour) {
    if (with_cursor) set_program_env("VEXCURSOR", cursor);
    if (with_colour) set_program_env("VEXCOLOR", colour);
    pending_key = -1;
    fuzz_keys({}, 0x01);  // code 255 waits for ESC
    FuzzRun run = fuzz_run([code] { ab_exit(code); });
    FUZZ_CHECK(run.stopped, "ab_exit never returns");
    int want = code == 0 || code == 20 ? 0 : code & 0xFF;
    FUZZ_CHECK(run.status == want, std::to_string(run.status) + " for code " + std::to_string(code));
    const uint8_t* bda = mem_ptr(0x0040, 0);
    if (with_cursor) {
        uint16_t shape = uint16_t(dos_atoi(cursor.c_str()));
        FUZZ_CHECK(bda[0x61] == (shape >> 8) && bda[0x60] == (shape & 0xFF), "the cursor shape");
    }
    if (with_colour && want != 0) {
        // The last cell is cleared in the colour and never printed on.
        uint8_t attr = mem_ptr(0xB800, 0)[3999];
        FUZZ_CHECK(attr == uint8_t(dos_atoi(colour.c_str())), "the text colour");
    }
}

void machine_settings(const std::vector<std::string>& v) {
    static const char* names[] = {"BLIP_CLOCK", "BLIP_MEM", "BLIP_EMS", "BLIP_MOUSE", "BLIP_VESA", "BLIP_SB"};
    for (size_t i = 0; i < 6; ++i)
        if (!v[i].empty()) setenv(names[i], v[i] == "-" ? "" : v[i].c_str(), 1);
    MachineConfig cfg;
    std::string error;
    bool ok = machine_config_from_env(cfg, error);
    for (const char* n : names) unsetenv(n);
    if (!ok) {
        bool named = false;
        for (size_t i = 0; i < 6; ++i)
            if (error.rfind(std::string(names[i]) + ": ", 0) == 0)
                named = error.find("'" + (v[i] == "-" ? std::string() : v[i]) + "'") != std::string::npos;
        FUZZ_CHECK(named, error);
        return;
    }
    FUZZ_CHECK(cfg.clock_seconds < 86400 && cfg.mem_kb <= 608 && cfg.ems_pages <= 2048, "inside the ranges");
    FUZZ_CHECK(!cfg.sb || (cfg.sb_irq <= 15 && cfg.sb_dma <= 3), "a card that can exist");
    if (cfg.ems_pages > 64) return;  // powering on 32 MB of pages per input is too slow
    fuzz_power_on(cfg);
    FUZZ_CHECK(mem_total_free() == cfg.mem_kb * 1024, "the memory budget");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 1024) return 0;
    MachineConfig cfg;
    cfg.ems_pages = 0;
    fuzz_power_on(cfg);
    std::vector<std::string> v = values(data + 2, size - 2, 6);
    switch (data[0] % 4) {
        case 0: blaster(v[0]); break;
        case 1: debug(v[0]); break;
        case 2: exit_values(int16_t(int8_t(data[1])) * 3, v[0], v[1], data[0] & 4, data[0] & 8); break;
        default: machine_settings(v); break;
    }
    return 0;
}
