// Power on, the machine's settings, and the step of every platform call.
#include "platform/machine.h"

#include "platform/devices.h"
#include "platform/pc.h"
#include "platform/pic.h"
#include "platform/replay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Collects the machine's settings from BLIP_ variables, powers the machine on with them, and runs
// the step that moves time forward. machine_config_from_env fills a MachineConfig without touching
// the running machine; machine_power_on stores a copy with the host, builds the environment and
// resets each subsystem. After that machine_step charges time to the host, takes input, runs the
// clock and devices, and then delivers interrupts. Steps do nothing before power-on has finished.
// machine_halt flushes, shuts the host down and ends the process.
extern char** environ;

namespace {

MachineConfig config;
Host* host;
std::vector<std::string> environment;
int step_depth;
bool powered;  // steps do nothing until power-on is complete

bool parse_uint(const char* s, uint32_t max, uint32_t& out) {
    if (!s || !*s) return false;
    uint64_t v = 0;
    for (const char* p = s; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + uint64_t(*p - '0');
        // Testing after each digit keeps v small enough that the 64-bit sum cannot wrap, however
        // long the string is. out is written only on success.
        if (v > max) return false;
    }
    out = uint32_t(v);
    return true;
}

bool parse_sb(const char* s, MachineConfig& cfg) {
    if (std::strcmp(s, "none") == 0) {
        cfg.sb = false;
        return true;
    }
    unsigned port = 0, irq = 0, dma = 0;
    char tail = 0;
    // The %c catches trailing text: "A220 I5 D1" converts three fields and passes, while one more
    // character, even a space, makes four and is refused.
    if (std::sscanf(s, "A%x I%u D%u%c", &port, &irq, &dma, &tail) != 3) return false;
    if (port > 0xFFF0 || irq > 15 || dma > 3) return false;
    cfg.sb = true;
    cfg.sb_port = uint16_t(port);
    cfg.sb_irq = uint8_t(irq);
    cfg.sb_dma = uint8_t(dma);
    return true;
}

}  // namespace

bool machine_config_from_env(MachineConfig& cfg, std::string& error) {
    cfg = MachineConfig{};
    if (const char* s = std::getenv("BLIP_SCRIPT")) {
        cfg.headless = true;
        cfg.script_path = s;
    }
    if (const char* s = std::getenv("BLIP_CLOCK")) {
        unsigned h, m, sec;
        char tail;
        if (std::sscanf(s, "%u:%u:%u%c", &h, &m, &sec, &tail) != 3 || h > 23 || m > 59 || sec > 59) {
            error = std::string("BLIP_CLOCK: expected HH:MM:SS, got '") + s + "'";
            return false;
        }
        cfg.clock_seconds = h * 3600 + m * 60 + sec;
    }
    struct {
        const char* name;
        uint32_t max;
        uint32_t* out;
    } nums[] = {{"BLIP_MEM", 608, &cfg.mem_kb}, {"BLIP_EMS", 2048, &cfg.ems_pages}};
    for (auto& n : nums)
        if (const char* s = std::getenv(n.name))
            if (!parse_uint(s, n.max, *n.out)) {
                error = std::string(n.name) + ": expected a number from 0 to " + std::to_string(n.max) +
                        ", got '" + s + "'";
                return false;
            }
    // An unset variable keeps the default; a set one switches the mouse on unless it is exactly
    // "0".
    if (const char* s = std::getenv("BLIP_MOUSE")) cfg.mouse = std::strcmp(s, "0") != 0;
    if (const char* s = std::getenv("BLIP_VESA")) cfg.vesa = std::strcmp(s, "0") != 0;
    if (const char* s = std::getenv("BLIP_SB"))
        if (!parse_sb(s, cfg)) {
            error = std::string("BLIP_SB: expected 'none' or 'A220 I5 D1', got '") + s + "'";
            return false;
        }
    if (const char* s = std::getenv("BLIP_PRINTER")) cfg.printer_path = s;
    return true;
}

const MachineConfig& machine_config() { return config; }
Host* machine_host() { return host; }
std::vector<std::string>& machine_environment() { return environment; }

void machine_power_on(const MachineConfig& cfg, Host* h) {
    config = cfg;
    host = h;
    step_depth = 0;
    powered = false;

    environment.clear();
    bool blaster = false;
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, "BLIP_", 5) == 0) continue;
        if (std::strncmp(*e, "BLASTER=", 8) == 0) blaster = true;
        environment.push_back(*e);
    }
    // A BLASTER inherited from the host wins. Otherwise port 0x220, IRQ 5 and DMA 1 give
    // "BLASTER=A220 I5 D1 T3".
    if (!blaster && cfg.sb) {
        char b[40];
        std::snprintf(b, sizeof b, "BLASTER=A%X I%u D%u T3", cfg.sb_port, cfg.sb_irq, cfg.sb_dma);
        environment.push_back(b);
    }

    clock_reset();
    cpu_reset();
    mem_reset(cfg.mem_kb);
    bios_reset();
    pic_reset();
    devices_reset(cfg);
    dos_reset();
    powered = true;
}

void machine_step(uint64_t cost_ns, bool idle) {
    if (!host || !powered) return;
    // Time is charged even for a nested call, which then leaves the rest to the outer step.
    host->charge(cost_ns, idle);
    if (step_depth > 0) return;  // a device or a handler calling back in
    ++step_depth;
    input_step();
    host->poll();
    input_step_polled();
    clock_run_due();
    devices_step();
    // Lowered before delivery, so a step made while interrupts are delivered runs in full.
    --step_depth;
    cpu_deliver_irqs();
}

void machine_halt(int status) {
    status = input_end(status);
    dos_flush_all();
    if (host) host->shutdown();
    std::fflush(stdout);
    std::fflush(stderr);
    // _Exit skips atexit handlers and static destructors, hence the explicit flushes above. Status
    // keeps its low 8 bits, so 256 becomes 0.
    std::_Exit(status & 0xFF);
}
