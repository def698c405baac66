// The machine's parts as the core sees them: what one part is (MachinePart),
// the core's own share of power-on, of a step and of the digest, and the
// one way up to the run (MachineHooks). The list of the parts is
// board/parts.cpp. The program never includes this.
#pragma once

#include "platform/core/machine.h"
#include "platform/core/state_hash.h"

#include <span>

// ---- one part of the machine -------------------------------------------------------
// Ports a part takes on the bus: a card must not be set to any of them.
// name: what a message calls them (null: the part's name).
struct PartPorts {
    uint16_t first, last;
    const char* name = nullptr;
};

// A device, a BIOS service, a driver, DOS: every member is optional.
// Power-on resets the parts in the order of the list, each step runs their
// steps in it and the digest takes their state in it; when the machine
// stops, the list is run backwards (the last part set up is the first shut).
// The parts keep no state that a recording would have to save: a run is
// its power-on and its inputs.
struct MachinePart {
    const char* name;  // "the keyboard", for messages
    std::span<const PartPorts> ports = {};
    int irq = -1;  // the line it raises, when that line is fixed
    void (*reset)(const MachineConfig& cfg) = nullptr;
    void (*step)() = nullptr;                 // at every machine step, after the due events
    void (*digest)(StateHash& h) = nullptr;   // its state beyond the 1 MB space
    void (*flush)() = nullptr;                // the machine stops: before the host's last words
    void (*power_off)() = nullptr;            // ... and after them
    // The machine time before which its step, and its lines at the
    // interrupt controller, have nothing to do at the end of a step (0: look
    // now). A part with a step and none of this is looked at every time.
    uint64_t (*quiet_until)() = nullptr;
};

// machine_config_from_env's core: a card must keep off the ports and lines
// of parts.
bool machine_settings_from_env(MachineConfig& cfg, std::span<const MachinePart> parts, std::string& error);
// machine_power_on's core: the program's environment, the clock, the CPU and
// memory, then every part's reset in order. parts must outlive the machine.
void machine_power_on_with(const MachineConfig& cfg, Host* host, std::span<const MachinePart> parts);
// The parts the machine was powered on with (empty before).
std::span<const MachinePart> machine_parts();
// Resets every part of list in order and keeps list as the machine's parts.
void parts_reset(std::span<const MachinePart> list, const MachineConfig& cfg);
void parts_step();       // each part's step, in order
uint64_t parts_quiet_until();  // the earliest of the parts' quiet_until
void parts_flush();      // each part's flush, last part first
void parts_power_off();  // each part's power_off, last part first

// The state of the whole machine now: memory, the clock, the CPU, then every
// part's digest in the order of the list.
void machine_digest(uint8_t out[DIGEST_BYTES]);

// ---- the core's own parts ------------------------------------------------------------
// Power-on: no events, machine time start_ns (the host's time then).
void clock_reset(uint64_t start_ns);
inline void clock_advance(uint64_t ns) { clock_ns += ns; }
uint64_t clock_next_event_ns();  // the earliest queued event; UINT64_MAX when none
void cpu_reset();
void cpu_deliver_irqs();
// The interrupt controller wired to the CPU: pending gives the line to
// deliver now (or -1), acknowledge starts its delivery and gives the vector.
void cpu_connect_interrupts(int (*pending)(), uint8_t (*acknowledge)(int irq));
void mem_digest(StateHash& h);
void clock_digest(StateHash& h);
void cpu_digest(StateHash& h);

// ---- the way up: the hooks the run installs --------------------------------------------
// The machine knows nothing of recordings, replays or sessions; the run
// (platform/run/) above it installs these before power-on, and a machine
// without them (the machine's own tests) runs as a plain PC. Any may be null.
struct MachineHooks {
    // At every outermost machine step: before the host's poll, and after it.
    void (*step)() = nullptr;
    void (*after_poll)() = nullptr;
    // The machine time before which those two have nothing to do (0: at
    // every step). Without it, a run with either is called every time.
    uint64_t (*quiet_until)() = nullptr;
    // The program's run ends (its own end, a chain to another program, a
    // stop from outside) with status; gives the status to exit with.
    int (*end)(int status) = nullptr;
    // The program opened a file: name as it gave it, path as opened (empty:
    // name is the target of a rename), reading or writing.
    void (*file_opened)(const char* name, const std::string& path, bool reading) = nullptr;
    // The run keeps to a private folder (a replay, a session's joiner): it
    // writes nowhere else, changes no folder and runs no program.
    bool (*confined)() = nullptr;
    // The path that a file name of a confined run has in its private folder.
    std::string (*confine)(const char* name) = nullptr;
    // A confined program asks to chain to another program (which is not run).
    void (*exec)() = nullptr;
};
void machine_set_hooks(const MachineHooks& hooks);
const MachineHooks& machine_hooks();
