// The hosts that drive the machine.
#pragma once

#include "platform/core/machine.h"

#include <string>

// SDL2: a window opened on first use of the screen or keyboard; real time.
Host* window_host_create(const MachineConfig& cfg);
// BLIP_SCRIPT: virtual time, driven by the script. Null with error set when
// the script cannot be read or a line is malformed.
Host* headless_host_create(const MachineConfig& cfg, std::string& error);
// Virtual time and nothing else: for the unit tests.
Host* bare_host_create();
