// The DAC palette. Placeholder until the display is built: block loads only.
#include "video/palette.h"

#include "platform/pc.h"

uint8_t title_palette[768];
const uint8_t default_palette[768] = {};

void pal_set(const uint8_t* table, int16_t count, int16_t first) {
    Regs r;
    r.ax = 0x1012;
    r.bx = uint16_t(first);
    r.cx = uint16_t(count);
    r.buf = const_cast<uint8_t*>(table);
    int_call(0x10, r);
}

void pal_get(uint8_t* table, int16_t count, int16_t first) {
    Regs r;
    r.ax = 0x1017;
    r.bx = uint16_t(first);
    r.cx = uint16_t(count);
    r.buf = table;
    int_call(0x10, r);
}

void dac_load(const uint8_t* table) { pal_set(table, 256, 0); }
void pal_fade(const uint8_t*, const uint8_t* to, int16_t, int16_t) { dac_load(to); }
