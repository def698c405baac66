// The game's line drawing. Placeholder until game drawing is built.
#include "game/draw.h"

dirty_rect_t dirty_rect;
double heading_cos[40], heading_sin[40];

void bpgraf_headings() {}
void bpgraf_dirty(int16_t, int16_t) {}
void bpgraf_pixel(int16_t, int16_t, int16_t) {}
void bpgraf_line(int16_t, int16_t, int16_t, int16_t, int16_t) {}
void bpgraf_putship(int16_t, int16_t, int16_t, int16_t, int16_t) {}
void bpgraf_flush() {}
void bpgraf_clear(int16_t) {}
