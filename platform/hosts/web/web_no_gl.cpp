// The window host's OpenGL probe, which boot.cpp answers for: the browser
// and Node.js builds draw without OpenGL, so there is nothing to probe.
#include "platform/hosts/hosts.h"

bool window_gl_probe_here;

int window_gl_probe() { return 1; }
