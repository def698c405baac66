// The hosts that drive the machine.
#pragma once

#include "platform/core/machine.h"

#include <string>

// SDL2: a window opened on first use of the screen or keyboard; real time.
Host* window_host_create(const MachineConfig& cfg);
// While a session's host waits for the other player (session_waiting_hook):
// the window shows the lines to join with; Esc or a close there gives up
// and ends the process (status 2). Without a display, the terminal alone.
bool window_host_waiting(const std::string& joins);
// BLIP_SCRIPT: virtual time, driven by the script. Null with error set when
// the script cannot be read or a line is malformed.
Host* headless_host_create(const MachineConfig& cfg, std::string& error);
// Virtual time and nothing else: for the unit tests.
Host* bare_host_create();
