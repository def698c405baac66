// The parts the machine was powered on with, run in their order, and the
// hooks the run installed.
#include "platform/core/parts.h"

#include <vector>

namespace {

std::span<const MachinePart> parts;
// The parts' steps alone: run at every piece of every machine step, and
// only a few parts have one.
std::vector<void (*)()> steps;
MachineHooks hooks;

}  // namespace

void machine_set_hooks(const MachineHooks& h) { hooks = h; }
const MachineHooks& machine_hooks() { return hooks; }

std::span<const MachinePart> machine_parts() { return parts; }

void parts_reset(std::span<const MachinePart> list, const MachineConfig& cfg) {
    parts = list;
    steps.clear();
    for (const MachinePart& p : parts) {
        if (p.reset) p.reset(cfg);
        if (p.step) steps.push_back(p.step);
    }
}

void parts_step() {
    for (auto step : steps) step();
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
