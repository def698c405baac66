// The text console's output side: cells written straight into text memory
// at the BIOS cursor, with the current attribute (conio's direct video).
// Key reading (con_getch, con_kbhit) goes through DOS: see dos.cpp.
#include "platform/conio.h"

#include "platform/core/machine.h"
#include "platform/dos/format.h"
#include "platform/pc.h"

#include <string>

namespace {

int attribute = 0x07;

uint8_t* cells() { return mem_base() + 0xB8000; }
uint8_t& col() { return mem_ptr(SEG_BDA, 0x50)[0]; }
uint8_t& row() { return mem_ptr(SEG_BDA, 0x51)[0]; }

void scroll() {
    for (int i = 0; i < 80 * 24 * 2; ++i) cells()[i] = cells()[i + 160];
    for (int c = 0; c < 80; ++c) {
        cells()[(24 * 80 + c) * 2] = ' ';
        cells()[(24 * 80 + c) * 2 + 1] = uint8_t(attribute);
    }
}

void put(uint8_t c) {
    switch (c) {
        case '\a': return;
        case '\b': if (col() > 0) --col(); return;
        case '\n': if (++row() > 24) row() = 24, scroll(); return;
        case '\r': col() = 0; return;
        default: break;
    }
    uint8_t* cell = cells() + (row() * 80 + col()) * 2;
    cell[0] = c;
    cell[1] = uint8_t(attribute);
    if (++col() >= 80) {
        col() = 0;
        if (++row() > 24) row() = 24, scroll();
    }
}

}  // namespace

void con_textattr(int attr) { attribute = attr & 0xFF; }

void con_clrscr() {
    machine_step(COST_CALL_NS);
    machine_host()->display_used();
    for (int i = 0; i < 80 * 25; ++i) {
        cells()[2 * i] = ' ';
        cells()[2 * i + 1] = uint8_t(attribute);
    }
    col() = 0;
    row() = 0;
}

void con_gotoxy(int x, int y) {
    machine_step(COST_CALL_NS);
    if (x < 1 || x > 80 || y < 1 || y > 25) return;  // conio ignores a place off the screen
    col() = uint8_t(x - 1);
    row() = uint8_t(y - 1);
}

int con_wherex() { return col() + 1; }
int con_wherey() { return row() + 1; }

void con_putch(int c) {
    machine_step(COST_CALL_NS);
    machine_host()->display_used();
    put(uint8_t(c));
}

int con_cputs(const char* s) {
    machine_step(COST_CALL_NS);
    machine_host()->display_used();
    for (; *s; ++s) put(uint8_t(*s));
    return 0;
}

int con_cprintf(const char* fmt, ...) {
    std::string text;
    va_list ap;
    va_start(ap, fmt);
    int n = format_text(text, fmt, ap);
    va_end(ap);
    if (n >= 0) con_cputs(text.c_str());  // longer than the screen: it scrolls
    return n;
}

void con_reset() { attribute = 0x07; }
