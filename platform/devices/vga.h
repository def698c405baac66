// The VGA (vga.cpp) as the machine's other parts and the hosts see it.
#pragma once

#include "platform/core/machine.h"

#include <cstdint>
#include <string>

class StateHash;

void vga_reset(const MachineConfig& cfg);
void vga_digest(StateHash& h);
uint8_t vga_mode();
bool vga_is_text();
// Text memory as cells (character, attribute), 80 x 25.
const uint8_t* vga_text_cells();
void vga_cursor(int& col, int& row, bool& visible);  // 0-based
// The picture of a graphics mode as colour indices, with the colours in
// force (256 x RGB, 0..255 each). Returns false in text mode.
bool vga_indexed(int& width, int& height, std::string& pixels, uint8_t rgb[768]);
// What the display shows, as 0xRRGGBB pixels: text mode 720 x 400 (9 x 16
// cells), graphics modes at their pixel size. ms: time for blinking.
void vga_render_rgb(int& width, int& height, std::string& rgba, uint64_t ms);
// Brings rgba, the picture this function drew last, up to date: in the
// graphics modes only what display memory changed since the last call is
// drawn again; text, new colours, a new mode and a buffer of another size are
// drawn whole. rect gets the part drawn (x, y, width, height); false when
// nothing changed. For one consumer a process (the window or the page).
bool vga_render_rgb_update(int& width, int& height, std::string& rgba, uint64_t ms, int rect[4]);
uint32_t vga_frame_serial();  // changes whenever display memory, mode or colours change
// The shown picture of a 16-colour mode: plane p holds bit p of each pixel's
// colour index, pixel (x, y) at byte y * bytes_per_line + x / 8 under bit
// 7 - x % 8. False in the other modes. Valid until the next platform call.
struct VgaPlanarView {
    int width, height, bytes_per_line;
    const uint8_t* planes[4];
};
bool vga_planar_view(VgaPlanarView& view);
void vga_teletype(uint8_t ch, uint8_t colour);

// ---- the VGA fonts made at build time (gen/vga_font.cpp) ------------------------------------------
extern const uint8_t vga_font_8x16[256][16];
extern const uint8_t vga_font_8x8[256][8];
// CP437 code -> Unicode code point, for text shots.
extern const uint16_t cp437_unicode[256];
