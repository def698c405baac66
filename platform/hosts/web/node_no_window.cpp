// The headless host under Node.js has no window: a run without BLIP_SCRIPT
// stops before the program starts.
#include "platform/hosts/hosts.h"

#include <cstdio>

Host* window_host_create(const MachineConfig&) {
    std::fputs("blip: no window under Node.js: run it headless with BLIP_SCRIPT=file (see README.md)\n", stderr);
    machine_halt(2);
}
