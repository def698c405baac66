// The debug console: diagnostic lines switched on by _DEBUG, silent
// otherwise. _DEBUG's leading number picks where they go:
//   1 monochrome text memory (B000h)   2 colour text memory (B800h)
//   3 the printer                      4 a serial ANSI terminal ("4,port,baud")
//   5 a file ("5,name", default debug.out)
//   6 an off-screen 80 x 25 cell buffer; any other number: like 1.
// Everything starts on the first call of any of these.
#pragma once

#include "platform/dos.h"

#include <cstdint>

struct dbg_record {
    uint16_t initialised;
    uint16_t enabled;      // 0: every output call returns at once
    uint16_t mode;
    uint16_t column, row;  // cursor, 1-based
    uint16_t attribute;
    uint16_t tab_width;
    uint16_t left, top, right, bottom;  // the window, 1-based, inclusive
    uint16_t cursor_char;  // shown at the cursor in screen modes; 0 = none
    uint16_t cursor_nesting;
    uint16_t saved_char;   // the screen character under the block cursor
    uint16_t text_seg;     // paragraph of the 80 x 25 cells written in screen modes
    uint16_t com_port;     // 1-based
    uint16_t com_base;     // I/O address of that port
    uint32_t baud;
    const char* file_name;
    DFILE* file;           // mode 5, opened at the first character
    uint8_t* buffer;       // mode 6's 4000 bytes of cells
};

constexpr uint16_t DBG_MONO = 1, DBG_COLOUR = 2, DBG_PRINTER = 3, DBG_SERIAL = 4, DBG_FILE = 5, DBG_BUFFER = 6;

extern dbg_record dbg_state;
// The record before the first dbg_init, for starting afresh (tests).
extern const dbg_record dbg_state_initial;

void dbg_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));  // up to 255 characters
void dbg_putc(int ch);
void dbg_init();
void dbg_setmode(uint16_t enabled, uint16_t mode);
void dbg_clear();
void dbg_home();
void dbg_scroll();
void dbg_cursor_off();
void dbg_cursor_on();
void dbg_serial_init();
void dbg_serial_putc(uint8_t ch);
void dbg_serial_goto();
void dbg_exit();
