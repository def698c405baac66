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
// Run by the window host in a process of its own (BLIP_GL_PROBE set): 1 when
// OpenGL here draws on the CPU or is missing, 0 when a GPU draws. The
// program whose main answers it so sets window_gl_probe_here; in any other
// (a test), the window finds out in its own process.
int window_gl_probe();
extern bool window_gl_probe_here;
// BLIP_SCRIPT: virtual time, driven by the script. Null with error set when
// the script cannot be read or a line is malformed.
Host* headless_host_create(const MachineConfig& cfg, std::string& error);
// Virtual time and nothing else: for the unit tests.
Host* bare_host_create();
