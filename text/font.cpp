// Font selection and the five-slot text-state stack around popups.
#include "text/font.h"

#include "platform/dos.h"
#include "text/text.h"

#include <cstring>

int16_t text_stack_level;

namespace {

constexpr int16_t STACK_SLOTS = 5;

struct text_slot {
    char** font;
    int16_t pen_x, pen_y;
    uint16_t color2, fg, bg;
    uint8_t opaque;
    uint16_t random_low, random_high;
    glyph_hook_fn hook;
};

text_slot slots[STACK_SLOTS];

const char* header(char** t, int i) { return t[i] ? t[i] : ""; }

// Text form to cells, in place: ' ' -> 0, '*' -> 1, '.' -> 2, anything else
// kept. The walk stops at the text form's own terminator, so a short or
// empty glyph string is never overrun.
void convert(char* s) {
    for (; *s; ++s) {
        if (*s == ' ') *s = 0;
        else if (*s == '*') *s = 1;
        else if (*s == '.') *s = 2;
    }
}

}  // namespace

void font_select(char** table) {
    if (!table) return;
    font_table = table;
    glyph_width = uint16_t(dos_atol(header(table, 1)));
    glyph_height = uint16_t(dos_atol(header(table, 2)));
    first_code = uint16_t(dos_atol(header(table, 3)));
    glyph_count = uint16_t(dos_atol(header(table, 4)));
    upper_case = std::strchr(header(table, 5), 'U') ? 1 : 0;
    text_bg = 0;
    text_fg = 15;
    text_color2 = 8;
    random_low = 7;
    random_high = 8;
    text_opaque = 0;

    char* status = table[0];
    if (status && status[0] == 'I') return;
    // An empty status string has no character to mark; converting again is
    // harmless, as cells hold no ' ', '*' or '.'.
    if (status && status[0]) status[0] = 'I';
    for (uint16_t k = 0; k < glyph_count; ++k)
        if (char* g = table[10 + k]) convert(g);
}

// A push with all five slots taken saves nothing and leaves the level at 5,
// so the five saved states are never overwritten: after six pushes the first
// pop restores the fifth saved state and the sixth pop finds the stack empty.
void text_state_push() {
    if (text_stack_level < 0) text_stack_level = 0;
    if (text_stack_level >= STACK_SLOTS) {
        text_stack_level = STACK_SLOTS;
        return;
    }
    text_slot& s = slots[text_stack_level];
    s.font = font_table;
    s.pen_x = pen_x;
    s.pen_y = pen_y;
    s.color2 = text_color2;
    s.fg = text_fg;
    s.bg = text_bg;
    s.opaque = text_opaque;
    s.random_low = random_low;
    s.random_high = random_high;
    s.hook = glyph_hook;
    ++text_stack_level;
}

void text_state_pop() {
    if (text_stack_level > STACK_SLOTS) text_stack_level = STACK_SLOTS;
    if (--text_stack_level < 0) {
        text_stack_level = 0;
        return;
    }
    const text_slot& s = slots[text_stack_level];
    // Re-selection brings back the metrics and the fold flag and resets the
    // colours; the slot's colours then overwrite those defaults.
    font_select(s.font);
    pen_x = s.pen_x;
    pen_y = s.pen_y;
    text_color2 = s.color2;
    text_fg = s.fg;
    text_bg = s.bg;
    text_opaque = s.opaque;
    random_low = s.random_low;
    random_high = s.random_high;
    glyph_hook = s.hook;
}
