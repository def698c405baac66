// How a host paced to real time (the window, the browser) tells that the
// program began to wait: a poll that finds nothing after some work. A
// program that polls for a key and a tick in turn, with a little work
// between, keeps on waiting.
#pragma once

#include <cstdint>

constexpr uint64_t WAIT_WORK_NS = 200000;  // work between two polls that makes the next poll a new wait

// busy: machine time charged since the program last waited; wait_began is
// set here and cleared by the host when it has looked.
inline void wait_sense_charge(uint64_t ns, bool idle, uint64_t& busy, bool& wait_began) {
    if (!idle) {
        busy += ns;
        return;
    }
    if (busy >= WAIT_WORK_NS) wait_began = true;
    busy = 0;
}
