// For unit tests: the machine powered on with the bare host (virtual time,
// no script, no window), so program code can run in the test process.
#pragma once

#include "platform/hosts/hosts.h"
#include "platform/core/machine.h"

inline Host* test_host() {
    static Host* host = bare_host_create();
    return host;
}

// Powers the machine on afresh (memory, BIOS, devices and DOS reset). The
// program's own variables keep their values: reset what a test relies on.
inline void machine_test_power_on(MachineConfig cfg = {}) {
    cfg.headless = true;
    machine_power_on(cfg, test_host());
}

// Lets n BIOS ticks of virtual time pass (machine steps run meanwhile).
inline void machine_test_wait_ticks(uint64_t n) {
    uint64_t until = clock_now_ns() + ns_per_ticks(n);
    while (clock_now_ns() < until) machine_step(COST_POLL_NS, true);
}
