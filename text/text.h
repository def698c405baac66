// Text on the 256-colour surface: glyphs, in-band control codes, the pen.
#pragma once

#include <cstdint>

using glyph_hook_fn = void (*)(int16_t ch);

extern int16_t pen_x, pen_y;
extern uint16_t text_fg, text_bg, text_color2, random_low, random_high;
extern uint8_t text_opaque;
extern uint16_t upper_case;
extern char** font_table;
extern uint16_t glyph_width, glyph_height, first_code, glyph_count;
extern glyph_hook_fn glyph_hook;
// The control code awaiting its argument, or 0. Code 4 takes column, then row, and leaves 9 here
// in between.
extern uint16_t pending_code;
// Outlives each text_puts call, so a code ending one string takes its argument from the next.
extern int16_t previous_byte;

void draw_glyph(int16_t ch);
void set_glyph_hook(glyph_hook_fn hook);
void text_puts(const char* s);
void text_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void text_goto(int16_t column, int16_t row);
int16_t text_len(const char* s);
