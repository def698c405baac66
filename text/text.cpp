// Glyph rendering on the 256-colour surface: the pen, the colours, the
// in-band control codes and the string output built on them.
#include "text/text.h"

#include "platform/dos.h"
#include "video/modes.h"

#include <cstdarg>

int16_t pen_x, pen_y;
uint16_t text_fg = 15, text_bg, text_color2 = 8, random_low = 7, random_high = 8;
uint8_t text_opaque;
uint16_t upper_case;
char** font_table;
uint16_t glyph_width = 8, glyph_height = 8, first_code = 32, glyph_count = 96;
glyph_hook_fn glyph_hook = draw_glyph;
uint16_t pending_code;
int16_t previous_byte = 32;

namespace {

// pending_code after code 4's first argument: its second is still to come.
constexpr uint16_t PEN_ROW_PENDING = 9;

void apply_argument(int16_t arg) {
    uint16_t code = pending_code;
    pending_code = 0;
    switch (code) {
        case 1: text_fg = uint16_t(arg); break;
        case 2: text_bg = uint16_t(arg); break;
        case 3: text_opaque = uint8_t(arg); break;
        case 4:
            pen_x = int16_t(arg * glyph_width);
            pending_code = PEN_ROW_PENDING;
            break;
        case PEN_ROW_PENDING: pen_y = int16_t(arg * glyph_height); break;
        default: break;  // 5..8 and the bytes 0x80..0xFF swallow their argument
    }
}

uint16_t glyph_colour() {
    if (text_fg != 0xFFFF) return text_fg;
    int32_t range = int16_t(random_high - random_low + 1);
    if (range < 1) range = 1;
    return uint16_t(random_low + int32_t(dos_rand()) * range / 32768);
}

// One cell at the pen, clipped to the surface: the pen may stand anywhere,
// so only the part of the cell on the 320 x 200 surface is written.
void draw_cell(const uint8_t* cell, uint8_t col) {
    int x0 = pen_x, y0 = pen_y, w = glyph_width, h = glyph_height;
    int i0 = x0 < 0 ? -x0 : 0, i1 = w < screen_width - x0 ? w : screen_width - x0;
    int j0 = y0 < 0 ? -y0 : 0, j1 = h < screen_height - y0 ? h : screen_height - y0;
    if (i0 >= i1 || j0 >= j1) return;
    uint8_t bg = uint8_t(text_bg), col2 = uint8_t(text_color2);
    for (int j = j0; j < j1; ++j) {
        const uint8_t* src = cell + j * w;
        uint8_t* dst = draw_surface + (y0 + j) * screen_width + x0;
        if (text_opaque) {
            for (int i = i0; i < i1; ++i) dst[i] = src[i] ? col : bg;
        } else {
            for (int i = i0; i < i1; ++i) {
                if (src[i] == 1) dst[i] = col;
                else if (src[i] == 2) dst[i] = col2;
            }
        }
    }
}

}  // namespace

void draw_glyph(int16_t ch) {
    if (pending_code) {
        apply_argument(ch);
        return;
    }
    if (ch < 9) {
        pending_code = uint16_t(ch);
        return;
    }
    // The C library's toupper in the C locale, without its undefined
    // behaviour for values outside unsigned char.
    if (upper_case && ch >= 'a' && ch <= 'z') ch = int16_t(ch - 'a' + 'A');
    int32_t first = first_code;
    const char* glyph = nullptr;
    if (font_table && ch >= first && ch < first + glyph_count) glyph = font_table[10 + (ch - first)];
    // A character the font lacks draws nothing but still takes its cell,
    // as text_len counts it.
    if (glyph) draw_cell(reinterpret_cast<const uint8_t*>(glyph), uint8_t(glyph_colour()));
    pen_x = int16_t(pen_x + glyph_width);
}

void set_glyph_hook(glyph_hook_fn hook) { glyph_hook = hook ? hook : draw_glyph; }

void text_puts(const char* s) {
    if (!s) return;
    for (; *s; ++s) {
        int16_t b = int8_t(*s);
        glyph_hook_fn out = glyph_hook ? glyph_hook : draw_glyph;
        if (previous_byte < 8) {
            out(b);  // a control code's argument, whatever its value
        } else {
            switch (b) {
                case 8:
                    if (pen_x != 0) {
                        pen_x = int16_t(pen_x - glyph_width);
                        out(' ');
                        pen_x = int16_t(pen_x - glyph_width);
                    }
                    break;
                case 9: pen_x = int16_t(pen_x + 4 * glyph_width); break;
                case 10:
                case 13:
                    pen_x = 0;
                    pen_y = int16_t(pen_y + glyph_height);
                    break;
                default: out(b); break;
            }
        }
        previous_byte = b;
    }
}

void text_printf(const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    int n = dos_vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return;  // longer output is cut at 255 characters, never beyond the buffer
    text_puts(buf);
}

void text_goto(int16_t column, int16_t row) {
    pen_x = int16_t((column < 1 ? 0 : column - 1) * glyph_width);
    pen_y = int16_t((row < 1 ? 0 : row - 1) * glyph_height);
}

int16_t text_len(const char* s) {
    if (!s) return 0;
    int16_t cells = 0;
    while (*s) {
        char b = *s++;
        int skip = b >= 1 && b <= 3 ? 1 : b == 4 ? 2 : 0;
        if (!skip) ++cells;
        // A string cut inside a control code ends there: never past its zero.
        for (; skip > 0 && *s; --skip) ++s;
    }
    return cells;
}
