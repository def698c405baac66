// The debug console. Placeholder: silent until the debug console is built.
#include "diag/debug.h"

void dbg_printf(const char*, ...) {}
void dbg_putc(int) {}
