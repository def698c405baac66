// The text console: 80 x 25 colour text written straight into text memory
// at the BIOS cursor, with the current attribute, and key reading without
// echo through DOS. The cursor is the BIOS cursor, shared with the teletype.
#pragma once

#include <cstdarg>

void con_textattr(int attr);
void con_clrscr();                // fill with blanks in the current attribute, cursor home
void con_gotoxy(int col, int row);  // 1-based
int con_wherex();
int con_wherey();
// "\n" moves the cursor down one row (not to column 1), "\r" to column 1,
// "\b" one column left, "\a" rings; the screen scrolls at the bottom.
int con_cprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int con_cputs(const char* s);
void con_putch(int c);
// Console read without echo: 0 or 224 comes first for an extended key, then its
// scan code on the next call. Waits for a key.
int con_getch();
// Non-zero while a key (or the second byte of an extended key) is waiting.
int con_kbhit();
