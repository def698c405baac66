// The machine: power on, the settings it reads from the host environment,
// and the step every platform call takes. Devices and hosts include this;
// the program never does (it uses pc.h, dos.h and conio.h).
#pragma once

#include "platform/pc.h"

#include <cstdint>
#include <string>
#include <vector>

struct MachineConfig {
    bool headless = false;          // BLIP_SCRIPT given
    std::string script_path;        // BLIP_SCRIPT
    uint32_t clock_seconds = 10 * 3600;  // BLIP_CLOCK: time of day at power-on (headless)
    uint32_t mem_kb = 560;          // BLIP_MEM
    uint32_t ems_pages = 256;       // BLIP_EMS; 0 = no driver
    bool mouse = true;              // BLIP_MOUSE
    bool vesa = true;               // BLIP_VESA
    bool sb = true;                 // BLIP_SB
    uint16_t sb_port = 0x220;
    uint8_t sb_irq = 5, sb_dma = 1;
    std::string printer_path = "lpt1.txt";  // BLIP_PRINTER
    // DOS's date and time at power-on, seconds since 1970; below 0: the
    // host's choice (headless: 15 June 1995 at clock_seconds; window: now).
    int64_t unix_time = -1;
};

// Reads the BLIP_* settings from the host environment. On a malformed value
// fills error and returns false. (With the list of parts, board/board.cpp.)
bool machine_config_from_env(MachineConfig& cfg, std::string& error);

// The host that drives the machine. One of: the window host (SDL), the headless
// host (script), or the bare host the unit tests use.
class Host {
public:
    virtual ~Host() = default;
    // The host's time in nanoseconds: everything charged (headless), or real
    // time (window). Machine time (clock_now_ns) starts there at power-on
    // and catches up whenever the host's time has run ahead of it.
    virtual uint64_t now_ns() = 0;
    // The PC spent this long on the work just done (a platform call, a busy
    // loop). idle: the program is only polling for something to happen.
    // A host whose quiet_until_ns lets steps through without a look is
    // charged for them later, in one sum, before its time is asked again.
    virtual void charge(uint64_t ns, bool idle) = 0;
    // Called at every outermost platform call: script commands that are due,
    // host events, presenting the display.
    virtual void poll() = 0;
    // The program wrote to the screen or asked for a key: a window host opens
    // its window now.
    virtual void display_used() {}
    // The machine is held at a step (waiting for the other machine of a
    // session): events are taken and the picture kept up, the clock stays.
    virtual void wait_service() {}
    // The process is about to end (normal exit or exec): last words.
    virtual void shutdown() {}
    // The machine time before which poll() has nothing to do (a script's
    // next command, a replay's end). 0, the default, asks for a poll at
    // every step end, as a host with real input must. A host answering more
    // keeps its time in step with machine time (nothing to catch up).
    virtual uint64_t quiet_until_ns() { return 0; }
};

Host* machine_host();

// Powers the machine on with the given host: memory, then every part of the
// list in board/board.cpp (the BIOS, the devices, the drivers, DOS).
void machine_power_on(const MachineConfig& cfg, Host* host);
const MachineConfig& machine_config();

// Every platform call runs this first: the clock moves on by cost_ns, due
// events run, the host gets a look in, and a pending IRQ is delivered if the
// interrupt flag is set. idle marks a poll that found nothing to do.
// A long cost is charged in pieces no longer than STEP_SLICE_NS that also
// end at every event on the clock, with all of the above between pieces:
// an interrupt raised by a device's event is delivered at the machine time
// it is raised, one raised by the host (a key) at most STEP_SLICE_NS
// later; only a running handler or interrupts turned off hold it back.
// The ends of the pieces are kept on that grid, but where nothing can
// happen at them (no event, no device with work waiting, nothing from the
// host or the run: see machine_wake) a piece runs over several slices, and
// a step ends with no look at all; what the program sees is the same.
void machine_step(uint64_t cost_ns, bool idle = false);
constexpr uint64_t STEP_SLICE_NS = 50000;
// A device's state changed so that the end of the next step has work (a
// line raised or unmasked, a byte waiting for the keyboard controller), or
// will have at machine time at_ns: the machine looks then.
void machine_wake(uint64_t at_ns = 0);

// Ends the process after the machine's own last work (host shutdown, flushes).
// Headless sanitizer builds check for leaks here, since the process ends
// without the normal exit path that would.
[[noreturn]] void machine_halt(int status);
// Called first by machine_halt with the exit status. A harness that runs the
// program inside its own process (a fuzz target) throws from it instead of
// letting the process end; null (the default) ends it.
using halt_hook_fn = void (*)(int status);
void machine_set_halt_hook(halt_hook_fn hook);

// ---- the one clock and its events ------------------------------------------------
// Machine time: the PC's time since power-on, the sum of everything charged
// (and, in the window host, of the catching up with real time when the host
// fell behind). Every device and the BIOS tick count run on it.
using event_fn = void (*)(void* ctx);
// Runs fn(ctx) at the first machine step at or after at_ns. Returns an id.
uint32_t clock_schedule(uint64_t at_ns, event_fn fn, void* ctx);
void clock_cancel(uint32_t id);
// Read at every step: kept where a call is not needed (clock.cpp owns it).
extern uint64_t clock_ns;
inline uint64_t clock_now_ns() { return clock_ns; }
void clock_run_due();  // runs the events that are due (machine_step does it)

// Costs of the PC this machine stands for, in nanoseconds.
constexpr uint64_t COST_CALL_NS = 1000;         // a port access, a BIOS call
constexpr uint64_t COST_POLL_NS = 50000;        // a poll that finds nothing (kbhit, tick read)
constexpr uint64_t COST_SPIN_ITER_NS = 500;     // one iteration of an empty counting loop
constexpr uint64_t COST_BYTE_NS = 50;           // one byte copied to display memory
// The version of the machine as a run sees it: raise it with any change to
// a cost above or elsewhere, or to when a device acts, that moves a machine
// time of a run, and with any change to what the digest covers (a part
// added, a state digested otherwise). Recordings and sessions carry it; a
// run made under another version would not play the same (or not check the
// same) and is refused before it starts.
constexpr uint32_t MACHINE_TIMING_VERSION = 2;  // 2: the mixing takes its time

// BIOS ticks: 1193182 / 65536 per second.
constexpr uint64_t TICK_NUM = 1193182, TICK_DEN = 65536;
constexpr uint32_t TICKS_PER_DAY = 0x1800B0;
// Exact (truncated) without overflow for any count a script can ask for:
// 65536e9 / 1193182 is split into its whole part and remainder.
inline uint64_t ns_per_ticks(uint64_t ticks) {
    constexpr uint64_t k = TICK_DEN * 1000000000ull;
    return ticks * (k / TICK_NUM) + ticks * (k % TICK_NUM) / TICK_NUM;
}

// The host environment as the program sees it (BLIP_* settings removed,
// BLASTER added for a fitted card when the host has none).
std::vector<std::string>& machine_environment();
// What machine_environment will be at a power-on with cfg, from the host
// environment now.
std::vector<std::string> machine_program_environment(const MachineConfig& cfg);

// ---- devices' hooks into the machine ---------------------------------------------------
using port_in_fn = uint8_t (*)(uint16_t port);
using port_out_fn = void (*)(uint16_t port, uint8_t value);
void port_register(uint16_t first, uint16_t last, port_in_fn in, port_out_fn out);

// A BIOS or driver service living at a code address, reached through a vector.
using service_fn = void (*)(struct Regs& r);
// Puts a service at a fresh code address in segment seg (first byte of its
// code: first_byte) and returns the address; vector n is set when n >= 0.
far_addr int_install_service(int n, service_fn fn, uint16_t seg, uint8_t first_byte = 0xFB);
// Delivers hardware interrupt vector n as the CPU would (interrupt flag off
// while the handler runs).
void int_deliver(uint8_t n);

// Memory-mapped device windows for far_write/far_read (the VGA's A000h).
using mmio_write_fn = void (*)(uint32_t linear, const uint8_t* src, uint32_t n);
using mmio_read_fn = void (*)(uint32_t linear, uint8_t* dst, uint32_t n);
void mem_map_device(uint32_t first, uint32_t last, mmio_write_fn w, mmio_read_fn r);
void mem_reset(uint32_t conventional_kb);
// The machine's own reads of the space that must not trip over poisoned
// memory (a digest of the whole space): plain bytes, whatever is allocated.
void mem_read_raw(void* dst, uint32_t linear, uint32_t n);

// Sanitizer builds poison what the program must not touch: free conventional
// memory, the memory above the budget up to A0000h, a guard paragraph after
// every block (so a block costs one paragraph more there) and the unused
// part of a block's last paragraph, and expanded-memory frame pages with
// nothing mapped. Any access to them is reported.
#if defined(__SANITIZE_ADDRESS__)
#define BLIP_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BLIP_POISON 1
#endif
#endif
#ifdef BLIP_POISON
constexpr bool MEM_POISONING = true;
#else
constexpr bool MEM_POISONING = false;
#endif
constexpr uint32_t MEM_GUARD_BYTES = MEM_POISONING ? 16 : 0;
// Marks bytes of the space as off limits, or usable again (nothing without
// sanitizers).
void mem_poison(uint32_t linear, uint32_t n);
void mem_unpoison(uint32_t linear, uint32_t n);

// ---- the layout of the 1 MB space -------------------------------------------------------
constexpr uint32_t MEM_SIZE = 0x100000;
constexpr uint16_t SEG_BDA = 0x0040;
constexpr uint16_t SEG_DOS = 0x0070;      // DOS's own code (default Ctrl-C handler, ...)
constexpr uint16_t SEG_EMS_DRV = 0x0100;  // the expanded-memory driver's device header
constexpr uint16_t SEG_MOUSE_DRV = 0x0140;
constexpr uint16_t SEG_PROG_CODE = 0x0180;  // code addresses of the program's handlers
constexpr uint16_t SEG_CONV = 0x0800;       // first paragraph of conventional memory
constexpr uint16_t SEG_BIOS = 0xF000;
