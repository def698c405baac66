// The debug console: diagnostic lines switched on by _DEBUG.
#pragma once

void dbg_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void dbg_putc(int ch);
