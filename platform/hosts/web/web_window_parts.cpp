// What boot.cpp asks of the window host beyond the host itself, which the
// browser and Node.js builds have no use for: they draw without OpenGL
// (nothing to probe), and host no network sessions (nothing to wait for).
#include "platform/hosts/hosts.h"

bool window_gl_probe_here;

int window_gl_probe() { return 1; }

bool window_host_waiting(const std::string&) { return false; }
