// The DAC palette: block loads and reads through the video BIOS, direct
// loads timed to the vertical retrace, fades, and the program's tables.
#include "video/palette.h"

#include "input/keyboard.h"
#include "input/timing.h"
#include "platform/pc.h"

uint8_t title_palette[768];
uint8_t pal_work[768];

// The BIOS's 256-colour table of mode 13h, red, green, blue 0..63 each.
const uint8_t default_palette[768] = {
    // 0: the 16 EGA colours
    0, 0, 0, 0, 0, 42, 0, 42, 0, 0, 42, 42, 42, 0, 0, 42, 0, 42, 42, 21, 0, 42, 42, 42,
    21, 21, 21, 21, 21, 63, 21, 63, 21, 21, 63, 63, 63, 21, 21, 63, 21, 63, 63, 63, 21, 63, 63, 63,
    // 16: 16 grey levels
    0, 0, 0, 5, 5, 5, 8, 8, 8, 11, 11, 11, 14, 14, 14, 17, 17, 17, 20, 20, 20, 24, 24, 24,
    28, 28, 28, 32, 32, 32, 36, 36, 36, 40, 40, 40, 45, 45, 45, 50, 50, 50, 56, 56, 56, 63, 63, 63,
    // 32: hues: bright, full colour
    0, 0, 63, 16, 0, 63, 31, 0, 63, 47, 0, 63, 63, 0, 63, 63, 0, 47, 63, 0, 31, 63, 0, 16,
    63, 0, 0, 63, 16, 0, 63, 31, 0, 63, 47, 0, 63, 63, 0, 47, 63, 0, 31, 63, 0, 16, 63, 0,
    0, 63, 0, 0, 63, 16, 0, 63, 31, 0, 63, 47, 0, 63, 63, 0, 47, 63, 0, 31, 63, 0, 16, 63,
    // 56: bright, half saturated
    31, 31, 63, 39, 31, 63, 47, 31, 63, 55, 31, 63, 63, 31, 63, 63, 31, 55, 63, 31, 47, 63, 31, 39,
    63, 31, 31, 63, 39, 31, 63, 47, 31, 63, 55, 31, 63, 63, 31, 55, 63, 31, 47, 63, 31, 39, 63, 31,
    31, 63, 31, 31, 63, 39, 31, 63, 47, 31, 63, 55, 31, 63, 63, 31, 55, 63, 31, 47, 63, 31, 39, 63,
    // 80: bright, pale
    45, 45, 63, 49, 45, 63, 54, 45, 63, 58, 45, 63, 63, 45, 63, 63, 45, 58, 63, 45, 54, 63, 45, 49,
    63, 45, 45, 63, 49, 45, 63, 54, 45, 63, 58, 45, 63, 63, 45, 58, 63, 45, 54, 63, 45, 49, 63, 45,
    45, 63, 45, 45, 63, 49, 45, 63, 54, 45, 63, 58, 45, 63, 63, 45, 58, 63, 45, 54, 63, 45, 49, 63,
    // 104: dark, full colour
    0, 0, 28, 7, 0, 28, 14, 0, 28, 21, 0, 28, 28, 0, 28, 28, 0, 21, 28, 0, 14, 28, 0, 7,
    28, 0, 0, 28, 7, 0, 28, 14, 0, 28, 21, 0, 28, 28, 0, 21, 28, 0, 14, 28, 0, 7, 28, 0,
    0, 28, 0, 0, 28, 7, 0, 28, 14, 0, 28, 21, 0, 28, 28, 0, 21, 28, 0, 14, 28, 0, 7, 28,
    // 128: dark, half saturated
    14, 14, 28, 17, 14, 28, 21, 14, 28, 24, 14, 28, 28, 14, 28, 28, 14, 24, 28, 14, 21, 28, 14, 17,
    28, 14, 14, 28, 17, 14, 28, 21, 14, 28, 24, 14, 28, 28, 14, 24, 28, 14, 21, 28, 14, 17, 28, 14,
    14, 28, 14, 14, 28, 17, 14, 28, 21, 14, 28, 24, 14, 28, 28, 14, 24, 28, 14, 21, 28, 14, 17, 28,
    // 152: dark, pale
    20, 20, 28, 22, 20, 28, 24, 20, 28, 26, 20, 28, 28, 20, 28, 28, 20, 26, 28, 20, 24, 28, 20, 22,
    28, 20, 20, 28, 22, 20, 28, 24, 20, 28, 26, 20, 28, 28, 20, 26, 28, 20, 24, 28, 20, 22, 28, 20,
    20, 28, 20, 20, 28, 22, 20, 28, 24, 20, 28, 26, 20, 28, 28, 20, 26, 28, 20, 24, 28, 20, 22, 28,
    // 176: dim, full colour
    0, 0, 16, 4, 0, 16, 8, 0, 16, 12, 0, 16, 16, 0, 16, 16, 0, 12, 16, 0, 8, 16, 0, 4,
    16, 0, 0, 16, 4, 0, 16, 8, 0, 16, 12, 0, 16, 16, 0, 12, 16, 0, 8, 16, 0, 4, 16, 0,
    0, 16, 0, 0, 16, 4, 0, 16, 8, 0, 16, 12, 0, 16, 16, 0, 12, 16, 0, 8, 16, 0, 4, 16,
    // 200: dim, half saturated
    8, 8, 16, 10, 8, 16, 12, 8, 16, 14, 8, 16, 16, 8, 16, 16, 8, 14, 16, 8, 12, 16, 8, 10,
    16, 8, 8, 16, 10, 8, 16, 12, 8, 16, 14, 8, 16, 16, 8, 14, 16, 8, 12, 16, 8, 10, 16, 8,
    8, 16, 8, 8, 16, 10, 8, 16, 12, 8, 16, 14, 8, 16, 16, 8, 14, 16, 8, 12, 16, 8, 10, 16,
    // 224: dim, pale
    11, 11, 16, 12, 11, 16, 13, 11, 16, 15, 11, 16, 16, 11, 16, 16, 11, 15, 16, 11, 13, 16, 11, 12,
    16, 11, 11, 16, 12, 11, 16, 13, 11, 16, 15, 11, 16, 16, 11, 15, 16, 11, 13, 16, 11, 12, 16, 11,
    11, 16, 11, 11, 16, 12, 11, 16, 13, 11, 16, 15, 11, 16, 16, 11, 15, 16, 11, 13, 16, 11, 12, 16,
    // 248: black; except 254, the game's own (25, 25, 8)
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 25, 25, 8, 0, 0, 0,
};

namespace {

constexpr uint16_t INPUT_STATUS = 0x3DA;  // bit 3: vertical retrace
constexpr uint16_t DAC_WRITE_INDEX = 0x3C8;
constexpr uint16_t DAC_DATA = 0x3C9;

// The start of a vertical retrace: let a retrace in progress finish, then
// wait for the next one.
void wait_retrace_start() {
    while (port_in8(INPUT_STATUS) & 0x08) {
    }
    while (!(port_in8(INPUT_STATUS) & 0x08)) {
    }
}

}  // namespace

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

// Half the table per retrace: 384 port writes is what a retrace has time for.
void dac_load(const uint8_t* table) {
    wait_retrace_start();
    port_out8(DAC_WRITE_INDEX, 0x00);
    for (int i = 0; i < 384; ++i) port_out8(DAC_DATA, table[i]);
    wait_retrace_start();
    port_out8(DAC_WRITE_INDEX, 0x80);
    for (int i = 384; i < 768; ++i) port_out8(DAC_DATA, table[i]);
}

// Step i loads from + (to - from) * i / steps; the last step stops one short
// of to, which the final load completes.
void pal_fade(const uint8_t* from, const uint8_t* to, int16_t steps, int16_t mode) {
    key_ready();
    dac_load(from);
    for (int16_t i = 0; i < steps; ++i) {
        key_ready();
        for (int c = 0; c < 768; ++c)
            pal_work[c] = uint8_t(int16_t(from[c] + int16_t((to[c] - from[c]) * i) / steps));
        dac_load(pal_work);
        if (mode == 1) wait_tick();
    }
    dac_load(to);
}
