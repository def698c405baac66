// The VESA BIOS extension behind INT 10h function 4Fh.
#include "platform/core/machine.h"
#include "platform/devices/vga_state.h"
#include "platform/pc.h"

#include <cstring>

// VESA calls with the extension fitted (VBE 1.2).
//   4F00h controller information into ES:DI (256 bytes), 4F01h mode
//   information of mode CX, 4F02h set mode BX (bit 15: keep memory), 4F03h
//   current mode. AL = 4Fh: supported; AH = 0: done, 1: failed.
void vga::vesa_call(Regs& r) {
    uint8_t copy[256];
    auto* buf = r.buf ? static_cast<uint8_t*>(r.buf) : copy;
    uint8_t function = r.al();
    auto put16 = [&](int at, uint16_t v) { buf[at] = uint8_t(v), buf[at + 1] = uint8_t(v >> 8); };
    switch (r.al()) {
        case 0x00:
            std::memset(buf, 0, 256);
            std::memcpy(buf, "VESA", 4);
            put16(0x04, 0x0102);  // version 1.2
            put16(0x06, ROM_OEM), put16(0x08, SEG_VIDEO_ROM);
            put16(0x0A, 0), put16(0x0C, 0);  // capabilities: 6-bit DAC
            put16(0x0E, ROM_MODES), put16(0x10, SEG_VIDEO_ROM);
            put16(0x12, 4);  // 256 KB of display memory, in 64 KB blocks
            r.ax = 0x004F;
            break;
        case 0x01:
            std::memset(buf, 0, 256);
            if (r.cx == 0x102) {
                put16(0x00, 0x001F);  // supported, extended information, BIOS output, colour, graphics
                buf[0x02] = 0x07;     // window A: exists, readable, writable
                put16(0x04, 64);      // window granularity, KB
                put16(0x06, 64);      // window size, KB
                put16(0x08, 0xA000);  // window A segment
                put16(0x10, 100);     // bytes per line
                put16(0x12, 800);
                put16(0x14, 600);
                buf[0x16] = 8, buf[0x17] = 16;  // character cell
                buf[0x18] = 4;  // planes
                buf[0x19] = 4;  // bits per pixel
                buf[0x1A] = 1;  // banks
                buf[0x1B] = 3;  // memory model: planar
                buf[0x1E] = 1;  // reserved, always 1
                r.ax = 0x004F;
            } else {
                r.ax = 0x014F;
            }
            break;
        case 0x02: {
            machine_host()->display_used();
            const ModeInfo* m = find_mode(r.bx & 0x1FF);
            if (m) {
                set_mode(m, !(r.bx & 0x8000));
                r.ax = 0x004F;
            } else {
                r.ax = 0x014F;
            }
            break;
        }
        case 0x03:
            r.bx = current ? current->number : 3;
            r.ax = 0x004F;
            break;
        default:
            r.ax = 0x014F;
            break;
    }
    if (!r.buf && (function == 0x00 || function == 0x01)) space_write(linear(r.es, r.di), copy, sizeof copy);
}
