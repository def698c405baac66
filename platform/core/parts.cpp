// The parts the machine was powered on with, run in their order, and the
// hooks the run installed.
#include "platform/core/parts.h"

#include <vector>

namespace {

std::span<const MachinePart> parts;
// The parts' steps alone: run at every piece of every machine step, and
// only a few parts have one.
std::vector<void (*)()> steps;
std::vector<uint64_t (*)()> quiets;  // and what says until when they are idle
bool always_look;                    // a part with a step and no quiet_until
MachineHooks hooks;

}  // namespace

void machine_set_hooks(const MachineHooks& h) { hooks = h; }
const MachineHooks& machine_hooks() { return hooks; }

std::span<const MachinePart> machine_parts() { return parts; }

void parts_reset(std::span<const MachinePart> list, const MachineConfig& cfg) {
    parts = list;
    steps.clear();
    quiets.clear();
    always_look = false;
    for (const MachinePart& p : parts) {
        if (p.reset) p.reset(cfg);
        if (p.step) steps.push_back(p.step);
        if (p.quiet_until) quiets.push_back(p.quiet_until);
        else if (p.step) always_look = true;
    }
}

uint64_t parts_quiet_until() {
    if (always_look) return 0;
    uint64_t t = UINT64_MAX;
    for (auto quiet : quiets) {
        uint64_t q = quiet();
        if (q < t) t = q;
    }
    return t;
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
