// The VGA's state and helpers shared by its parts: the registers and modes
// (vga.cpp), display memory (vga_memory.cpp), the pictures (vga_render.cpp)
// and its BIOS (bios/int10.cpp, bios/vesa.cpp). Only those include this.
#pragma once

#include "platform/core/machine.h"

#include <cstddef>
#include <cstdint>

namespace vga {

struct ModeInfo {
    uint16_t number;
    bool text, planar;
    int width, height;  // pixels (text: cells)
    int bytes_per_line;
    uint64_t line_ns;   // one scan line, blanking included
    int frame_lines;    // scan lines per frame, blanking included
    int visible_lines;  // lines shown (double-scanned modes count twice)
};

extern const ModeInfo* current;
extern bool vesa;
extern uint8_t planes[4][65536];
extern uint8_t dac[256][3];
extern uint8_t attr_palette[16];  // attribute controller: colour 0..15 -> DAC entry
extern uint8_t seq_index, map_mask, gc_index, read_map;
extern uint8_t dac_write, dac_read, dac_cycle, dac_rcycle;
extern uint32_t serial;

// What changed in display memory since the last vga_render_rgb_update:
// rows and byte columns of the planes, bounds inclusive.
struct Changed {
    bool all, any;
    int top, bottom, left, right;
};
extern Changed changed;

// spread[b]: byte i of the value (i = 0 the leftmost pixel) is bit 7 - i of b.
extern uint64_t spread[256];
// pair_spread[b]: byte k of the value holds the bits of pixels 2k (bit 4)
// and 2k + 1 (bit 0) of b, so four planes make the colours of two pixels
// per byte.
extern uint32_t pair_spread[256];

constexpr uint32_t GFX = 0xA0000, TEXT = 0xB8000;
constexpr uint16_t SEG_VIDEO_ROM = 0xC000;
constexpr uint16_t ROM_OEM = 0x0100, ROM_MODES = 0x0120;

inline uint8_t* bda() { return mem_ptr(SEG_BDA, 0); }

const ModeInfo* find_mode(uint16_t n);
void changed_all();
void changed_bytes(uint32_t off, uint32_t n);
void set_mode(const ModeInfo* m, bool clear);
int text_rows();
int text_cols();

// display memory (vga_memory.cpp), for the device window at A0000h
void gfx_write(uint32_t lin, const uint8_t* src, uint32_t n);
void gfx_read(uint32_t lin, uint8_t* dst, uint32_t n);

// the cursor, kept in the BIOS data area as the BIOS keeps it
uint8_t& cursor_col();
uint8_t& cursor_row();

// the BIOS (bios/int10.cpp, bios/vesa.cpp)
uint32_t linear(uint16_t seg, uint16_t off);
void space_read(uint8_t* dst, uint32_t lin, size_t n);
void space_write(uint32_t lin, const uint8_t* src, size_t n);
void int10(Regs& r);
void vesa_call(Regs& r);

}  // namespace vga
