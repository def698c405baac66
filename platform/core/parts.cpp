// The parts the machine was powered on with, run in their order, and the
// hooks the run installed.
#include "platform/core/parts.h"

namespace {

std::span<const MachinePart> parts;
MachineHooks hooks;

}  // namespace

void machine_set_hooks(const MachineHooks& h) { hooks = h; }
const MachineHooks& machine_hooks() { return hooks; }

std::span<const MachinePart> machine_parts() { return parts; }

void parts_reset(std::span<const MachinePart> list, const MachineConfig& cfg) {
    parts = list;
    for (const MachinePart& p : parts)
        if (p.reset) p.reset(cfg);
}

void parts_step() {
    for (const MachinePart& p : parts)
        if (p.step) p.step();
}

void parts_flush() {
    for (size_t i = parts.size(); i-- > 0;)
        if (parts[i].flush) parts[i].flush();
}

void parts_power_off() {
    for (size_t i = parts.size(); i-- > 0;)
        if (parts[i].power_off) parts[i].power_off();
}

void machine_digest(uint8_t out[DIGEST_BYTES]) {
    StateHash h;
    mem_digest(h);
    clock_digest(h);
    cpu_digest(h);
    for (const MachinePart& p : parts)
        if (p.digest) p.digest(h);
    h.finish(out);
}
