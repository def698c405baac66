// Power on, the machine's settings, and the step of every platform call.
#include "platform/core/machine.h"

#include "platform/core/parts.h"
#include "platform/pc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#ifdef BLIP_POISON
#include <sanitizer/lsan_interface.h>
#endif

extern char** environ;

namespace {

MachineConfig config;
Host* host;
std::vector<std::string> environment;
int step_depth;
bool powered;  // steps do nothing until power-on is complete
halt_hook_fn halt_hook;
// Machine time before which the end of a step finds nothing to do; 0: look
// at the end of every step.
uint64_t quiet_until;
uint64_t uncharged;  // the steps taken since, not yet charged to the host

bool parse_uint(const char* s, uint32_t max, uint32_t& out) {
    if (!s || !*s) return false;
    uint64_t v = 0;
    for (const char* p = s; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + uint64_t(*p - '0');
        if (v > max) return false;
    }
    out = uint32_t(v);
    return true;
}

constexpr uint16_t SB_PORTS = 16;  // the DSP answers at base .. base + 0Fh

// The card must keep off the ports and lines the machine's parts take: a
// card there would take them over, and the program would lose its keyboard
// or its screen.
bool parse_sb(const char* s, MachineConfig& cfg, std::span<const MachinePart> parts, std::string& why) {
    if (std::strcmp(s, "none") == 0) {
        cfg.sb = false;
        return true;
    }
    unsigned port = 0, irq = 0, dma = 0;
    char tail = 0;
    if (std::sscanf(s, "A%x I%u D%u%c", &port, &irq, &dma, &tail) != 3 || port > 0x10000u - SB_PORTS || irq > 15 ||
        dma > 3) {
        why = "expected 'none' or 'A220 I5 D1'";
        return false;
    }
    char text[120];
    for (const MachinePart& part : parts)
        for (const PartPorts& t : part.ports)
            if (port <= t.last && port + SB_PORTS - 1 >= t.first) {
                std::snprintf(text, sizeof text, "the card's ports %Xh-%Xh overlap %s at %Xh-%Xh", port,
                              port + SB_PORTS - 1, t.name ? t.name : part.name, t.first, t.last);
                why = text;
                return false;
            }
    for (const MachinePart& part : parts)
        if (part.irq >= 0 && irq == unsigned(part.irq)) {
            std::snprintf(text, sizeof text, "IRQ %u is %s's", irq, part.name);
            why = text;
            return false;
        }
    cfg.sb = true;
    cfg.sb_port = uint16_t(port);
    cfg.sb_irq = uint8_t(irq);
    cfg.sb_dma = uint8_t(dma);
    return true;
}

// Why printer output cannot be appended at path as the program prints, or
// null when it can: a file there, or a new one its folder can take.
const char* printer_unusable(const char* path) {
    if (!*path) return "expected a file name, got ''";
    struct stat st;
    if (stat(path, &st) == 0) {
        if (S_ISDIR(st.st_mode)) return "is a folder";
        if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return "is a FIFO or a socket, which would hold the program up";
        return access(path, W_OK) == 0 ? nullptr : "cannot be written";
    }
    const char* slash = std::strrchr(path, '/');
    std::string folder = !slash ? "." : slash == path ? "/" : std::string(path, size_t(slash - path));
    return access(folder.c_str(), W_OK) == 0 ? nullptr : "is in a folder that cannot be written";
}

}  // namespace

bool machine_settings_from_env(MachineConfig& cfg, std::span<const MachinePart> parts, std::string& error) {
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
    if (const char* s = std::getenv("BLIP_MOUSE")) cfg.mouse = std::strcmp(s, "0") != 0;
    if (const char* s = std::getenv("BLIP_VESA")) cfg.vesa = std::strcmp(s, "0") != 0;
    if (const char* s = std::getenv("BLIP_SB")) {
        std::string why;
        if (!parse_sb(s, cfg, parts, why)) {
            error = "BLIP_SB: " + why + ", got '" + s + "'";
            return false;
        }
    }
    if (const char* s = std::getenv("BLIP_PRINTER")) {
        if (const char* why = printer_unusable(s)) {
            error = *s ? std::string("BLIP_PRINTER: '") + s + "' " + why : std::string("BLIP_PRINTER: ") + why;
            return false;
        }
        cfg.printer_path = s;
    }
    return true;
}

const MachineConfig& machine_config() { return config; }
Host* machine_host() { return host; }
std::vector<std::string>& machine_environment() { return environment; }

std::vector<std::string> machine_program_environment(const MachineConfig& cfg) {
    std::vector<std::string> env;
    bool blaster = false;
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, "BLIP_", 5) == 0) continue;
        if (std::strncmp(*e, "BLASTER=", 8) == 0) blaster = true;
        env.push_back(*e);
    }
    if (!blaster && cfg.sb) {
        char b[40];
        std::snprintf(b, sizeof b, "BLASTER=A%X I%u D%u T3", cfg.sb_port, cfg.sb_irq, cfg.sb_dma);
        env.push_back(b);
    }
    return env;
}

void machine_power_on_with(const MachineConfig& cfg, Host* h, std::span<const MachinePart> parts) {
    config = cfg;
    host = h;
    step_depth = 0;
    powered = false;

    environment = machine_program_environment(cfg);

    quiet_until = 0;
    uncharged = 0;
    clock_reset(h ? h->now_ns() : 0);
    cpu_reset();
    mem_reset(cfg.mem_kb);
    parts_reset(parts, cfg);
    powered = true;
}

namespace {

// What the end of a piece looks at, and until when it would find nothing:
// the clock's next event, the parts' (a request at the interrupt controller
// or a byte for the keyboard controller: now; the BIOS count's next
// refresh), the host's next command and the run's next record are known in
// advance. Anything else that changes between steps calls machine_wake.
uint64_t quiet_compute() {
    const MachineHooks& run = machine_hooks();
    uint64_t run_quiet = !run.step && !run.after_poll ? UINT64_MAX : run.quiet_until ? run.quiet_until() : 0;
    uint64_t t = clock_next_event_ns();
    for (uint64_t o : {parts_quiet_until(), host->quiet_until_ns(), run_quiet})
        if (o < t) t = o;
    return t;
}

}  // namespace

void machine_wake(uint64_t at_ns) {
    if (at_ns < quiet_until) quiet_until = at_ns;
}

// A step is charged in pieces: each piece ends at the next event on the
// clock or after STEP_SLICE_NS, whichever comes first, and after each piece
// the due events run, the host looks in and pending interrupts are
// delivered. So however long one charge is (a delay loop, a block copy), an
// interrupt raised by a device event is taken at the machine time it is
// raised, and anything from the host (a key, a script command) within
// STEP_SLICE_NS. A handler taken inside a piece adds its own time: the
// charge goes on after it, as a delay loop on a PC loses the time its
// interrupts take.
//
// Where the ends of pieces would find nothing to do until quiet_until, the
// slices up to the first end at or after it are taken as one piece, and a
// step that ends before it is only charged: the same ends do the same work
// at the same machine times.
namespace {

[[gnu::noinline]] void step_in_pieces(uint64_t cost_ns, bool idle) {
    if (!host || !powered) return;
    if (step_depth > 0) {  // a device or the host calling back in: time only
        clock_advance(cost_ns);
        host->charge(cost_ns, idle);
        return;
    }
    ++step_depth;
    if (uncharged) {
        host->charge(uncharged, false);
        uncharged = 0;
    }
    // Time the host has seen pass beyond machine time (the window host was
    // slower than the PC) is caught up first; it is the host's own time, so
    // it is not charged to it again.
    uint64_t host_now = host->now_ns(), now = clock_now_ns();
    uint64_t behind = host_now > now ? host_now - now : 0, left = cost_ns;
    do {
        now = clock_now_ns();
        uint64_t piece = behind + left < STEP_SLICE_NS ? behind + left : STEP_SLICE_NS;
        if (behind == 0 && quiet_until > now + STEP_SLICE_NS) {
            uint64_t slices = (quiet_until - now - 1) / STEP_SLICE_NS + 1;
            piece = left < slices * STEP_SLICE_NS ? left : slices * STEP_SLICE_NS;
        }
        uint64_t next = clock_next_event_ns();
        if (next < now + piece) piece = next > now ? next - now : 0;
        clock_advance(piece);
        uint64_t caught = piece < behind ? piece : behind;
        behind -= caught;
        left -= piece - caught;
        host->charge(piece - caught + uncharged, idle);  // with the steps a handler took meanwhile
        uncharged = 0;
        if (auto run_step = machine_hooks().step) run_step();
        host->poll();
        if (auto run_polled = machine_hooks().after_poll) run_polled();
        clock_run_due();
        parts_step();
        --step_depth;
        cpu_deliver_irqs();
        ++step_depth;
        quiet_until = quiet_compute();
    } while (behind + left > 0);
    --step_depth;
}

}  // namespace

void machine_step(uint64_t cost_ns, bool idle) {
    // quiet_until is 0 until a step of the powered machine has looked. A
    // step that costs nothing still counts (steps at one time are told apart
    // by their ordinal), so it always ends with a look.
    if (cost_ns > 0 && step_depth == 0 && clock_now_ns() + cost_ns < quiet_until) {
        clock_advance(cost_ns);
        uncharged += cost_ns;
        return;
    }
    step_in_pieces(cost_ns, idle);
}

void machine_set_halt_hook(halt_hook_fn hook) { halt_hook = hook; }

void machine_halt(int status) {
    if (halt_hook) halt_hook(status);
    if (host && uncharged) host->charge(uncharged, false);
    uncharged = 0;
    if (auto run_end = machine_hooks().end) status = run_end(status);
    parts_flush();
    if (host) host->shutdown();
    parts_power_off();
    std::fflush(stdout);
    std::fflush(stderr);
#ifdef BLIP_POISON
    // _Exit skips the check the sanitizer runs at a normal exit. Only
    // headless: the window host's libraries (SDL and the desktop and audio
    // services it loads) keep allocations of their own to the end.
    if (config.headless) __lsan_do_leak_check();
#endif
    std::_Exit(status & 0xFF);
}
