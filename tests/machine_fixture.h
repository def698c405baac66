// For unit tests: the machine powered on with the bare host (virtual time,
// no script, no window), so program code can run in the test process.
#pragma once

#include "platform/core/machine.h"

// Virtual time and nothing else, as the machine's own tests need it (they
// link the machine without its hosts).
class TestHost : public Host {
public:
    uint64_t now_ns() override { return now_; }
    void charge(uint64_t ns, bool) override { now_ += ns; }
    void poll() override {}

private:
    uint64_t now_ = 0;
};

inline Host* test_host() {
    static Host* host = new TestHost;
    return host;
}

// Powers the machine on afresh (memory, BIOS, devices and DOS reset). The
// program's own variables keep their values: reset what a test relies on.
inline void machine_test_power_on(MachineConfig cfg = {}) {
    cfg.headless = true;
    machine_power_on(cfg, test_host());
}

// Conventional memory covering the physical bytes first..last, for a test that
// needs them at fixed addresses (across a 64 KB page, say): on a machine just
// powered on, a filler takes everything below first's paragraph. Points at
// first; null when that cannot be had.
inline uint8_t* machine_test_claim(uint32_t first, uint32_t last) {
    uint32_t start = first & ~15u, conv = uint32_t(SEG_CONV) << 4;
    if (start < conv || last < first) return nullptr;
    if (start > conv) {
        if (start - conv < 16 + MEM_GUARD_BYTES) return nullptr;
        if (!mem_alloc(start - conv - MEM_GUARD_BYTES)) return nullptr;
    }
    auto* block = static_cast<uint8_t*>(mem_alloc(last - start + 1));
    if (!block || mem_phys(block) != start) return nullptr;
    return block + (first - start);
}

// Lets n BIOS ticks of virtual time pass (machine steps run meanwhile).
inline void machine_test_wait_ticks(uint64_t n) {
    uint64_t until = clock_now_ns() + ns_per_ticks(n);
    while (clock_now_ns() < until) machine_step(COST_POLL_NS, true);
}
