// The game's line drawing: off-screen planes, the dirty rectangle, lines,
// the two ship shapes, and the heading tables.
#pragma once

#include <cstdint>

struct dirty_rect_t {
    uint16_t count;  // 0 = nothing pending
    uint16_t left, right, top, bottom;
};
extern dirty_rect_t dirty_rect;
extern double heading_cos[40], heading_sin[40];

void bpgraf_init();      // the game graphics for settings.vidmode: mode, heading tables, planes, first clear
void bpgraf_free();      // releases the planes
void bpgraf_headings();  // fills the tables from aspect
void bpgraf_dirty(int16_t px, int16_t py);
void bpgraf_pixel(int16_t px, int16_t py, int16_t colour);
void bpgraf_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour);
void bpgraf_putship(int16_t x, int16_t y, int16_t heading, int16_t shiptype, int16_t colour);
void bpgraf_flush();
void bpgraf_clear(int16_t colour);
