// Glyph rendering and text output. Placeholder until text is built.
#include "text/text.h"

int16_t pen_x, pen_y;
uint16_t text_fg = 15, text_bg, text_color2 = 8, random_low = 7, random_high = 8;
uint8_t text_opaque;
uint16_t upper_case;
char** font_table;
uint16_t glyph_width = 8, glyph_height = 8, first_code = 32, glyph_count = 96;
glyph_hook_fn glyph_hook = draw_glyph;
uint16_t pending_code;
int16_t previous_byte = 32;

void draw_glyph(int16_t) {}
void set_glyph_hook(glyph_hook_fn hook) { glyph_hook = hook ? hook : draw_glyph; }
void text_puts(const char*) {}
void text_printf(const char*, ...) {}
void text_goto(int16_t column, int16_t row) {
    pen_x = int16_t((column < 1 ? 0 : column - 1) * glyph_width);
    pen_y = int16_t((row < 1 ? 0 : row - 1) * glyph_height);
}
int16_t text_len(const char*) { return 0; }
