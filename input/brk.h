// The Ctrl-Break guard: while it is on, neither Ctrl-Break nor Ctrl-C ends
// the program. It nests; the outermost removal puts everything back.
#pragma once

#include <cstdint>

extern uint8_t brk_depth;
void brk_install();
void brk_remove();
